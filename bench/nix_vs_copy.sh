#!/bin/sh
# SPDX-License-Identifier: MIT
# How long a whole RAV_NIX run takes on a full-size user file (65535
# records from mkusers), against a durable copy of the same file (copy, then
# sync the copy).  The target is a ratio of at most 1.15.
#
#   bench/nix_vs_copy.sh [BUILD_DIR [REPETITIONS]]
#
# Each repetition starts from the same sample file with the page cache warm
# and earlier writes flushed, and runs RAV_NIX and the copy in turn; the
# ratio is that of the medians.  NIX_ARGS gives RAV_NIX its arguments
# (default: none, the default retention table).
set -eu

. "$(dirname "$0")/bench_lib.sh"
target=1.15

cmake --build "$build" --target RAV_NIX mkusers durable_copy >/dev/null
nix="$build/bin/RAV_NIX"
enter_sample_folder

nix_times=""
copy_times=""
one_run() {
  # shellcheck disable=SC2086
  n=$(time_run "$nix" ${NIX_ARGS:-})
  c=$(time_durable_copy)
  printf 'run %2d: RAV_NIX %8d us   copy %8d us\n' "$1" "$n" "$c"
  nix_times="$nix_times $n"
  copy_times="$copy_times $c"
}
repeat_runs one_run

nix_median=$(median "$nix_times")
copy_median=$(median "$copy_times")
size=$(wc -c <SAMPLE)

awk -v n="$nix_median" -v c="$copy_median" -v t="$target" -v r="$records" -v s="$size" 'BEGIN {
  ratio = n / c
  printf "%d records (%d bytes): RAV_NIX median %d us, durable copy median %d us\n", r, s, n, c
  printf "ratio %.2f (target at most %.2f): %s\n", ratio, t, ratio <= t ? "met" : "NOT met"
  exit ratio <= t ? 0 : 1
}'
