#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs after the main tests: the programs built alone, as a packager or a
# sysop builds them, without any test package; everything built for release
# with g++ and with clang++, warnings as errors; the whole test suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer; the import whose
# rows threads read ahead, CSV and JSON, and the sort whose keys threads
# encode, under ThreadSanitizer; then every
# libFuzzer target for a short time from its seeds in tests/fuzz/corpus.
# Each build is a preset of CMakePresets.json.
#
# One clang build in build-asan serves both: the suite's libraries carry
# the fuzzers' coverage counters as well, so nothing is compiled twice.
#
#   FUZZ_SECONDS  seconds per fuzz target (default 15)
#   FUZZ_JOBS     fuzz targets run side by side (default: the processors)
set -eu
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-15}
fuzz_jobs=${FUZZ_JOBS:-$jobs}
build=build-asan

# The programs alone, in a tree of their own configured from scratch: each
# program it installs must answer --version, and none may carry the tests'
# fault plan.
plain=build-plain
rm -rf "$plain"
cmake --preset plain
cmake --build --preset plain -j "$jobs"
prefix=$(mktemp -d)
mkdir "$prefix/empty"
plain_failed=0
cmake --install "$plain" --prefix "$prefix" >/dev/null || plain_failed=1
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  # In an empty folder, so that nothing a program might touch is there.
  if ! (cd "$prefix/empty" && "$program" --version >/dev/null); then
    echo "plain build: $name --version failed"
    plain_failed=1
  fi
  if grep -q -e USERBBS_FAIL -e USERBBS_PAUSE_AT "$program"; then
    echo "plain build: $name carries the tests' fault plan"
    plain_failed=1
  fi
done
rm -rf "$prefix"
[ "$plain_failed" -eq 0 ] || exit 1
echo "plain build: the programs build without the test packages and answer --version"

# The programs, tests and benchmarks for release (-O3) with each compiler,
# where warnings appear that the lighter optimisation of the other builds
# does not show; built only, the runs below test the code.
for preset in release-gcc release-clang; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  echo "$preset: built clean under -Werror"
done

# The sanitizer preset: -O1 with line tables only, so that a sanitizer
# report still names the line and the build takes half the time of a full
# debug build.
cmake --preset sanitizer
cmake --build --preset sanitizer -j "$jobs"

# A build with the tests runs test copies of the programs (test-bin/) that
# obey the fault plan; the programs in its bin/, which a sysop may put on
# PATH, must not.
for program in RAV_KOLM RAV_TESK RAV_NIX userbbs; do
  if grep -q USERBBS_FAIL "$build/bin/$program"; then
    echo "$build/bin/$program carries the tests' fault plan"
    exit 1
  fi
done

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS UBSAN_OPTIONS
# The package test builds and checks a plain tree of its own, which the
# main run has done already; the sanitizers have nothing to add to it.
# (The sanitizer test preset leaves it out.)
ctest --preset sanitizer -j "$jobs"

# ThreadSanitizer over the import whose rows threads read ahead: the tests
# that hold those rows to the rows read one by one, and the large imports
# that read ahead as a run of the program does.  Then over the sort whose
# keys threads encode, each a part of the file.
cmake --preset thread-sanitizer
cmake --build --preset thread-sanitizer -j "$jobs" --target report_tests sorter_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  build-tsan/bin/report_tests --gtest_filter='JsonReaders.*:LargeImportTest.*'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  build-tsan/bin/sorter_tests --gtest_filter='SortRange.*'
echo "thread-sanitizer: the import read ahead and the sort keys encoded by threads are free of races"

# Each target works on a copy of its seeds, so that the committed corpus
# only changes when someone chooses to add to it.
work="$build/fuzz-work"
rm -rf "$work"
mkdir -p "$work"
for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target")
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  if [ -d "tests/fuzz/corpus/$name" ]; then
    cp tests/fuzz/corpus/"$name"/* "$work/$name/corpus/" 2>/dev/null || true
  fi
  echo "$name"
done > "$work/targets"

run_target() {
  name=$1
  dir=$(pwd)/$work/$name
  if "$build/fuzz/$name" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" \
      > "$dir/log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    echo "fuzz $name: ${runs:-?} runs, corpus $(ls "$dir/corpus" | wc -l) inputs, no fault"
  else
    echo "fuzz $name FAILED:"
    tail -n 60 "$dir/log"
    return 1
  fi
}

failed=0
# Side by side, up to fuzz_jobs at a time.
running=0
pids=""
for name in $(cat "$work/targets"); do
  run_target "$name" > "$work/$name.result" 2>&1 &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$fuzz_jobs" ]; then
    for pid in $pids; do wait "$pid" || failed=1; done
    pids=""
    running=0
  fi
done
for pid in $pids; do wait "$pid" || failed=1; done
for name in $(cat "$work/targets"); do cat "$work/$name.result"; done

total=$(wc -l < "$work/targets")
bad=$(cat "$work"/*.result | grep -c "FAILED" || true)
echo "fuzzing: $total targets, $fuzz_seconds s each"
echo "fuzzing: $((total - bad)) passed, $bad failed"
if [ "$failed" -ne 0 ]; then
  exit 1
fi
