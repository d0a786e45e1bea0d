#!/bin/sh
# SPDX-License-Identifier: MIT
# How long userbbs list, stats, check, export (to a file) and import take
# on a full-size user file (65535 records from mkusers), in CSV and, for
# export and import, in JSON too, each against a durable copy of the same
# file (copy, then sync the copy); the target is a ratio of at most 3 for
# each.  The import is of an export in which the users who never called
# have a credit of one cent: plain rows, a few of them changed, so that
# the import compares, reports and rewrites.
#
#   bench/userbbs_vs_copy.sh [BUILD_DIR [REPETITIONS]]
#
# Each repetition starts from the same sample file with the page cache warm
# and earlier writes flushed, and runs every subcommand and the copy in
# turn; the ratios are those of the medians.  The last lines read
# "ratio SUBCOMMAND R (target at most 3): met", json_export and json_import
# for the JSON rows.
set -eu

. "$(dirname "$0")/bench_lib.sh"
target=3

cmake --build "$build" --target userbbs mkusers durable_copy >/dev/null
userbbs="$build/bin/userbbs"
enter_sample_folder -s 65

fresh_user_file
"$userbbs" set --never-called credit_cents=1 >/dev/null
mv USER.BBS EDITED
rm -f USER.BAK
"$userbbs" export --file EDITED -o EXPORT.csv
"$userbbs" export --file EDITED --format json -o EXPORT.json

commands="list stats check export import json_export json_import"
copy_times=""
for c in $commands; do eval "times_$c=''"; done
one_run() {
  l=$(time_run "$userbbs" list)
  s=$(time_run "$userbbs" stats)
  k=$(time_run "$userbbs" check || true)
  rm -f OUT.csv
  sync
  e=$(time_run "$userbbs" export -o OUT.csv)
  sync
  m=$(time_run "$userbbs" import EXPORT.csv)
  cmp -s USER.BBS EDITED || { echo "import did not give back the edited file"; exit 1; }
  rm -f OUT.json
  sync
  je=$(time_run "$userbbs" export --format json -o OUT.json)
  fresh_user_file
  ji=$(time_run "$userbbs" import --format json EXPORT.json)
  cmp -s USER.BBS EDITED || { echo "the JSON import did not give back the edited file"; exit 1; }
  c=$(time_durable_copy)
  printf 'run %2d: list %7d  stats %7d  check %7d  export %7d  import %7d  json export %7d  json import %7d  copy %7d us\n' \
    "$1" "$l" "$s" "$k" "$e" "$m" "$je" "$ji" "$c"
  times_list="$times_list $l"
  times_stats="$times_stats $s"
  times_check="$times_check $k"
  times_export="$times_export $e"
  times_import="$times_import $m"
  times_json_export="$times_json_export $je"
  times_json_import="$times_json_import $ji"
  copy_times="$copy_times $c"
}
repeat_runs one_run

copy_median=$(median "$copy_times")
printf '%d records (%d bytes): durable copy median %d us\n' "$records" "$(wc -c <SAMPLE)" "$copy_median"
status=0
for c in $commands; do
  eval "t=\$times_$c"
  m=$(median "$t")
  awk -v name="$c" -v n="$m" -v c="$copy_median" -v t="$target" 'BEGIN {
    ratio = n / c
    printf "ratio %s %.2f (median %d us; target at most %.0f): %s\n", name, ratio, n, t, ratio <= t ? "met" : "NOT met"
    exit ratio <= t ? 0 : 1
  }' || status=1
done
exit $status
