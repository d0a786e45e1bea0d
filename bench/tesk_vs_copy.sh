#!/bin/sh
# SPDX-License-Identifier: MIT
# How long a whole RAV_TESK run with the built-in keys takes on a full-size
# user file in random order (65535 records from mkusers), against a durable
# copy of the same file (copy, then sync the copy); the target is a ratio
# of at most 2.  Then RAV_TESK's peak memory against its sort data: the run
# may use that table plus a few megabytes, never a copy of the file.  The
# resident set counts the pages of USER.BBS that RAV_TESK maps from the
# page cache; the anonymous part is the program's own memory, and the one
# that must stay far below a second copy of the file.
#
#   bench/tesk_vs_copy.sh [BUILD_DIR [REPETITIONS]]
#
# Each repetition starts from the same sample file with the page cache warm
# and earlier writes flushed, and runs RAV_TESK and the copy in turn; the
# ratio is that of the medians.
set -eu

. "$(dirname "$0")/bench_lib.sh"
target=2

cmake --build "$build" --target RAV_TESK mkusers tesk_peak_rss durable_copy >/dev/null
tesk="$build/bin/RAV_TESK"
peak="$build/bin/tesk_peak_rss"
enter_sample_folder -s 4711

tesk_times=""
copy_times=""
one_run() {
  t=$(time_run "$tesk" 2>/dev/null)
  cmp -s SAMPLE USER.BAK || { echo "RAV_TESK did not rewrite USER.BBS" >&2; exit 2; }
  c=$(time_durable_copy)
  printf 'run %2d: RAV_TESK %8d us   durable copy %8d us\n' "$1" "$t" "$c"
  tesk_times="$tesk_times $t"
  copy_times="$copy_times $c"
}
repeat_runs one_run

tesk_median=$(median "$tesk_times")
copy_median=$(median "$copy_times")
size=$(wc -c <SAMPLE)

# Peak memory of a sorting run, and of a run that stops after the banner,
# which is what the program costs before it holds any data.
fresh_user_file
set -- $("$peak" "$records" "$tesk")
run_rss=$1 table=$2 run_anon=$3 run_file=$4
set -- $("$peak" "$records" "$tesk" --version)
base_rss=$1

awk -v t="$tesk_median" -v c="$copy_median" -v goal="$target" -v r="$records" -v s="$size" \
    -v rss="$run_rss" -v base="$base_rss" -v table="$table" -v anon="$run_anon" \
    -v mapped="$run_file" 'BEGIN {
  mb = 1024 * 1024
  ratio = t / c
  printf "%d records (%d bytes): RAV_TESK median %d us, durable copy median %d us\n", r, s, t, c
  printf "ratio %.2f (target at most %d): %s\n", ratio, goal, ratio <= goal ? "met" : "NOT met"
  printf "peak memory %.1f MB resident (program alone %.1f MB), of which %.1f MB file pages: USER.BBS mapped from the page cache, and the program itself; the file is %.1f MB\n",
         rss / mb, base / mb, mapped / mb, s / mb
  printf "peak anonymous memory %.1f MB: sort data %.1f MB + %.1f MB beyond it (heap, stack, sort entries, write buffers); a second copy of the file would add %.1f MB\n",
         anon / mb, table / mb, (anon - table) / mb, s / mb
  exit ratio <= goal ? 0 : 1
}'
