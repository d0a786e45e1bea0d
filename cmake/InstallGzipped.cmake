# SPDX-License-Identifier: MIT
# suite_install_gzipped(TARGET DESTINATION FILE...): installs each file
# gzipped, as Debian ships manual pages and changelogs.  -n keeps the name
# and time stamp out of the archive, so the package builds the same bytes
# every time.  Without gzip the files go in plain, which man and a reader
# take just as well.
function(suite_install_gzipped target destination)
  find_program(GZIP_PROGRAM gzip)
  set(outputs)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME)
    if(GZIP_PROGRAM)
      set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_CURRENT_BINARY_DIR}/${name}
        COMMAND ${GZIP_PROGRAM} -9 -n -f ${CMAKE_CURRENT_BINARY_DIR}/${name}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
    else()
      set(output ${source})
    endif()
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  install(FILES ${outputs} DESTINATION ${destination})
endfunction()
