
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/common/call_date.cpp" "common/CMakeFiles/userfile.dir/call_date.cpp.o" "gcc" "common/CMakeFiles/userfile.dir/call_date.cpp.o.d"
  "/work/main/common/file_io.cpp" "common/CMakeFiles/userfile.dir/file_io.cpp.o" "gcc" "common/CMakeFiles/userfile.dir/file_io.cpp.o.d"
  "/work/main/common/file_set.cpp" "common/CMakeFiles/userfile.dir/file_set.cpp.o" "gcc" "common/CMakeFiles/userfile.dir/file_set.cpp.o.d"
  "/work/main/common/user_record.cpp" "common/CMakeFiles/userfile.dir/user_record.cpp.o" "gcc" "common/CMakeFiles/userfile.dir/user_record.cpp.o.d"
  "/work/main/common/vocabulary.cpp" "common/CMakeFiles/userfile.dir/vocabulary.cpp.o" "gcc" "common/CMakeFiles/userfile.dir/vocabulary.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
