# The Debian package: `cpack -G DEB` in the build directory makes
# userbbs-tools_<version>_<arch>.deb from what `cmake --install` puts in
# place (the four programs and their manual pages), under /usr.

set(CPACK_PACKAGE_NAME "userbbs-tools")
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

# Only what `cmake --install` installs goes into the package; the sample
# generator, the tests and the benchmarks stay in the build tree.
set(CPACK_GENERATOR "DEB")

include(CPack)
