file(REMOVE_RECURSE
  "../bin/mkusers"
  "../bin/mkusers.pdb"
  "CMakeFiles/mkusers.dir/mkusers.cpp.o"
  "CMakeFiles/mkusers.dir/mkusers.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/mkusers.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
