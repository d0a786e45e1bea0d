# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build directory makes
# userbbs-tools_<version>_<arch>.deb from what `cmake --install` puts in
# place under /usr: the programs and their manual pages (each program's
# folder and man/ hold their install rules), and the copyright and
# changelog installed here.  Nothing meant for the tests is installed, so a
# tree built with the tests makes the same package as one without them
# (the tests' copies of the programs in test-bin/ have no install rules).

set(CPACK_PACKAGE_NAME "${SUITE_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "USER.BBS tools maintainers")
set(CPACK_PACKAGE_CONTACT "USER.BBS tools maintainers <maintainers@users.noreply.c-seed-d254efee.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance tools for the user file of an Opus BBS")
set(CPACK_PACKAGE_DESCRIPTION
"Programs that look after USER.BBS, the user file of an Opus
bulletin-board system, in the BBS directory: RAV_KOLM edits the records
at the console or for a caller on a serial line, RAV_TESK sorts them and
renames the #.BBS message files to follow their users, RAV_NIX deletes
users whose last call is older than a retention period per privilege level,
and userbbs lists, counts and checks the users and exports them to CSV or
JSON and back.  Every rewrite keeps the previous file as USER.BAK.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The control files get the modes dpkg expects (0644, scripts 0755)
# whatever the umask of the build was.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The tools themselves use socat only in the examples of their manual pages,
# so it is a suggestion, not a dependency.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "socat")

# dpkg-shlibdeps (package dpkg-dev) reads the libraries the programs really
# link; without it the package names the C and C++ runtimes of the release
# it was built on.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

# /usr/share/doc/<package>: the licence in the machine-readable copyright
# format, made from LICENSE so that the two never differ, and the history of
# the releases.  Debian calls the MIT licence of LICENSE "Expat".
set(SUITE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
set(SUITE_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license "${license}")
string(STRIP "${license}" license)
# In the copyright format a licence text is indented by one blank, and an
# empty line is written as " .".
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license "${license}")
set(SUITE_LICENSE_TEXT " ${license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${SUITE_DOC_DIR})
suite_install_gzipped(package_changelog ${SUITE_DOC_DIR} ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)

# The nightly job's settings are the sysop's once edited: an upgrade asks
# before it replaces them.
file(WRITE ${CMAKE_BINARY_DIR}/conffiles "/etc/userbbs-tools/nightly.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/conffiles)

# The stripped programs of the package lose the .comment section too, as
# dh_strip does it: it names the compiler of each object, which a program
# has no use for.  `strip` alone keeps it.
find_program(SUITE_STRIP_PROGRAM NAMES ${CMAKE_STRIP} strip)
foreach(program RAV_KOLM RAV_TESK RAV_NIX userbbs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${SUITE_STRIP_PROGRAM}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

# What lintian takes for a missing hardening flag where there is none
# (cmake/debian/lintian-overrides says why), so that a real finding stands
# out.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})

# Only what `cmake --install` installs goes into the package; the sample
# generator, the tests and the benchmarks stay in the build tree.
set(CPACK_GENERATOR "DEB")

include(CPack)
