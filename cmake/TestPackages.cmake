# SPDX-License-Identifier: MIT
# The packages that only the tests and the benchmarks need.  The programs
# need only the compiler, its standard library and the two header-only
# libraries of userbbs (report/CMakeLists.txt refuses to configure without
# those), so a missing test package never stops the programs from building:
# configuring names it and the line that installs it, and leaves the tests
# out.  suite_report_missing serves both.
#
# Sets SUITE_WITH_TESTS (tests/ is built) and SUITE_WITH_BENCH (bench/ is
# built).  The benchmarks come with the tests, or alone with SUITE_BENCH=ON.

# missing: "what (Debian package ...)" lines; debs: the package names.
set(suite_missing_for_tests)
set(suite_missing_debs)
macro(suite_missing what debs)
  list(APPEND suite_missing_for_tests "${what} (Debian: ${debs})")
  list(APPEND suite_missing_debs ${debs})
endmacro()

function(suite_report_missing lines debs consequence mode)
  list(JOIN lines "\n    " listed)
  list(JOIN debs " " apt_line)
  message(${mode} "Not installed:\n    ${listed}\n"
    "${consequence}  Install with scripts/install-deps.sh (as root) or\n"
    "    sudo apt-get install ${apt_line}\n"
    "and configure again.")
endfunction()

set(SUITE_WITH_TESTS OFF)
if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(NOT TARGET GTest::gtest_main)
    suite_missing("GoogleTest" "libgtest-dev")
  endif()
  if(NOT TARGET GTest::gmock)
    suite_missing("GoogleMock" "libgmock-dev")
  endif()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
    if(NOT VTERM_FOUND)
      suite_missing("libvterm" "libvterm-dev")
    endif()
  else()
    suite_missing("pkg-config, which finds libvterm" "pkg-config libvterm-dev")
  endif()
  find_package(Threads REQUIRED)

  if(suite_missing_for_tests)
    suite_report_missing("${suite_missing_for_tests}" "${suite_missing_debs}"
      "The tests are left out of this build (configure with -DBUILD_TESTING=OFF to build \
the programs without this warning)."
      WARNING)
  else()
    set(SUITE_WITH_TESTS ON)
    # Tools the tests run rather than link: without them those tests are
    # counted as skipped, not failed.
    foreach(tool tmux:tmux man:man-db lintian:lintian)
      string(REPLACE ":" ";" pair ${tool})
      list(GET pair 0 program)
      list(GET pair 1 deb)
      find_program(SUITE_TOOL_${program} ${program})
      if(NOT SUITE_TOOL_${program})
        message(STATUS "${program} is missing: the tests that run it will be skipped "
                       "(Debian package ${deb}; scripts/install-deps.sh installs it)")
      endif()
    endforeach()
  endif()
endif()

set(SUITE_WITH_BENCH OFF)
if(SUITE_WITH_TESTS OR SUITE_BENCH)
  find_package(benchmark QUIET)
  if(TARGET benchmark::benchmark)
    set(SUITE_WITH_BENCH ON)
  elseif(SUITE_BENCH)
    suite_report_missing("Google Benchmark (Debian: libbenchmark-dev)" "libbenchmark-dev"
      "SUITE_BENCH=ON asks for the benchmarks, which need it." FATAL_ERROR)
  else()
    suite_report_missing("Google Benchmark (Debian: libbenchmark-dev)" "libbenchmark-dev"
      "The benchmarks (bench/) are left out of this build; the tests are built." WARNING)
  endif()
endif()
