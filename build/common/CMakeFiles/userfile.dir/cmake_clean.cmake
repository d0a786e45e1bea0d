file(REMOVE_RECURSE
  "CMakeFiles/userfile.dir/call_date.cpp.o"
  "CMakeFiles/userfile.dir/call_date.cpp.o.d"
  "CMakeFiles/userfile.dir/file_io.cpp.o"
  "CMakeFiles/userfile.dir/file_io.cpp.o.d"
  "CMakeFiles/userfile.dir/file_set.cpp.o"
  "CMakeFiles/userfile.dir/file_set.cpp.o.d"
  "CMakeFiles/userfile.dir/user_record.cpp.o"
  "CMakeFiles/userfile.dir/user_record.cpp.o.d"
  "CMakeFiles/userfile.dir/vocabulary.cpp.o"
  "CMakeFiles/userfile.dir/vocabulary.cpp.o.d"
  "libuserfile.a"
  "libuserfile.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/userfile.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
