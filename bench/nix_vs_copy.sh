#!/bin/sh
# How long a whole RAV_NIX run takes on a full-size user file (65535
# records from mkusers), against a durable copy of the same file (copy, then
# sync the copy).  The target is a ratio of at most 1.2.
#
#   bench/nix_vs_copy.sh [BUILD_DIR [REPETITIONS]]
#
# Each repetition starts from the same sample file with the page cache warm
# and earlier writes flushed, and runs RAV_NIX and the copy in turn; the
# ratio is that of the medians.  NIX_ARGS gives RAV_NIX its arguments
# (default: none, the default retention table).
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
reps=${2:-9}
records=65535
target=1.2

cmake --build "$build" --target RAV_NIX mkusers durable_copy >/dev/null
nix="$build/bin/RAV_NIX"
. "$top/bench/bench_lib.sh"
enter_sample_folder

nix_times=""
copy_times=""
i=0
while [ "$i" -lt "$reps" ]; do
  i=$((i + 1))
  fresh_user_file
  t0=$(now)
  # shellcheck disable=SC2086
  "$nix" ${NIX_ARGS:-} >/dev/null
  t1=$(now)
  c=$(time_durable_copy)

  n=$(( (t1 - t0) / 1000 ))
  printf 'run %2d: RAV_NIX %8d us   copy %8d us\n' "$i" "$n" "$c"
  nix_times="$nix_times $n"
  copy_times="$copy_times $c"
done

nix_median=$(median "$nix_times")
copy_median=$(median "$copy_times")
size=$(wc -c <SAMPLE)

awk -v n="$nix_median" -v c="$copy_median" -v t="$target" -v r="$records" -v s="$size" 'BEGIN {
  ratio = n / c
  printf "%d records (%d bytes): RAV_NIX median %d us, durable copy median %d us\n", r, s, n, c
  printf "ratio %.2f (target at most %.1f): %s\n", ratio, t, ratio <= t ? "met" : "NOT met"
  exit ratio <= t ? 0 : 1
}'
