#!/bin/sh
# SPDX-License-Identifier: MIT
# How long a whole RAV_TESK run with the built-in keys takes on a full-size
# user file against a durable copy of the same file (copy, then sync the
# copy), on two boards: one in random order (65535 records from mkusers),
# and one where many users share every key (its first 2000 records
# repeated).  The target is a ratio of at most 1.5 on each.  Then RAV_TESK's
# peak memory against its sort data: the run may use that plus a few
# megabytes, never a copy of the file.  The resident set counts the pages of
# USER.BBS that RAV_TESK maps from the page cache; the anonymous part is the
# program's own memory, and the one that must stay far below a second copy
# of the file.
#
#   bench/tesk_vs_copy.sh [BUILD_DIR [REPETITIONS]]
#
# Each repetition starts from the same sample file with the page cache warm
# and earlier writes flushed, and runs RAV_TESK and the copy in turn; the
# ratio is that of the medians.  The lines "ratio random R ..." and "ratio
# duplicates R ..." give the two figures.
set -eu

. "$(dirname "$0")/bench_lib.sh"
target=1.5

cmake --build "$build" --target RAV_TESK mkusers tesk_peak_rss durable_copy >/dev/null
tesk="$build/bin/RAV_TESK"
peak="$build/bin/tesk_peak_rss"
enter_sample_folder -s 4711

one_run() {
  t=$(time_run "$tesk" 2>/dev/null)
  cmp -s SAMPLE USER.BAK || { echo "RAV_TESK did not rewrite USER.BBS" >&2; exit 2; }
  c=$(time_durable_copy)
  printf 'run %2d: RAV_TESK %8d us   durable copy %8d us\n' "$1" "$t" "$c"
  tesk_times="$tesk_times $t"
  copy_times="$copy_times $c"
}

status=0
# Times every repetition on the board in SAMPLE and prints its ratio line.
measure_board() {
  tesk_times=""
  copy_times=""
  repeat_runs one_run
  awk -v name="$1" -v t="$(median "$tesk_times")" -v c="$(median "$copy_times")" -v goal="$target" \
      -v r="$records" -v s="$(wc -c <SAMPLE)" 'BEGIN {
    ratio = t / c
    printf "%s, %d records (%d bytes): RAV_TESK median %d us, durable copy median %d us\n", name, r, s, t, c
    printf "ratio %s %.2f (target at most %.1f): %s\n", name, ratio, goal, ratio <= goal ? "met" : "NOT met"
    exit ratio <= goal ? 0 : 1
  }' || status=1
}

measure_board random
size=$(wc -c <SAMPLE)

# Peak memory of a sorting run, and of a run that stops after the banner,
# which is what the program costs before it holds any data.
fresh_user_file
set -- $("$peak" "$records" "$tesk")
run_rss=$1 table=$2 run_anon=$3 run_file=$4
set -- $("$peak" "$records" "$tesk" --version)
base_rss=$1

make_duplicate_heavy 2000
measure_board duplicates

awk -v s="$size" -v rss="$run_rss" -v base="$base_rss" -v table="$table" -v anon="$run_anon" \
    -v mapped="$run_file" 'BEGIN {
  mb = 1024 * 1024
  printf "peak memory %.1f MB resident (program alone %.1f MB), of which %.1f MB file pages: USER.BBS mapped from the page cache, and the program itself; the file is %.1f MB\n",
         rss / mb, base / mb, mapped / mb, s / mb
  printf "peak anonymous memory %.1f MB: sort data %.1f MB + %.1f MB beyond it (heap, stack, write buffers); a second copy of the file would add %.1f MB\n",
         anon / mb, table / mb, (anon - table) / mb, s / mb
}'
exit $status
