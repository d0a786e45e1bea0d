#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every benchmark of the suite and prints one table of the figures.
#
#   bench/run_all.sh [BUILD_DIR]
#
# The build folder is configured in Release mode when it does not exist yet.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSUITE_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" >/dev/null

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0

section() { printf '\n== %s\n' "$1"; }

section "RAV_NIX against a durable copy (65535 records)"
"$top/bench/nix_vs_copy.sh" "$build" >"$log" 2>&1 || status=1
tail -2 "$log"
nix=$(sed -n 's/^ratio \([0-9.]*\).*/\1/p' "$log")

section "RAV_TESK against a durable copy (65535 records: random order, and many users alike)"
"$top/bench/tesk_vs_copy.sh" "$build" >"$log" 2>&1 || status=1
grep -v '^run' "$log"
tesk=$(sed -n 's/^ratio random \([0-9.]*\).*/\1/p' "$log")
tesk_dup=$(sed -n 's/^ratio duplicates \([0-9.]*\).*/\1/p' "$log")
rss=$(sed -n 's/^peak memory \([0-9.]*\) MB.*/\1/p' "$log")
anon=$(sed -n 's/^peak anonymous memory \([0-9.]*\) MB.*/\1/p' "$log")

section "userbbs against a durable copy (65535 records)"
"$top/bench/userbbs_vs_copy.sh" "$build" >"$log" 2>&1 || status=1
tail -8 "$log"
for c in list stats check export import json_export json_import; do
  eval "ub_$c=\$(sed -n 's/^ratio $c \([0-9.]*\).*/\1/p' \"\$log\")"
done

section "Editor: find over 32767 records"
"$build/bin/search_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >"$log" 2>&1 || status=1
grep -E 'median' "$log" || cat "$log"
search=$(awk '/_median/ { print $2 " " $3; exit }' "$log")

section "Editor: bytes sent per move, full screen against TTY, telnet against serial"
"$build/bin/form_bytes" >"$log" 2>&1 || status=1
tail -15 "$log"
fs=$(awk '$1 == "expanded" && $2 == "full" && $3 == "screen" { print $5 }' "$log")
tty=$(awk '$1 == "expanded" && $2 == "TTY" && $3 != "telnet" { print $4 }' "$log")
telnet=$(awk '$1 == "expanded" && $2 == "TTY" && $3 == "telnet" { print $5 }' "$log")

printf '\n%-52s %-14s %s\n' "figure" "measured" "target"
printf '%-52s %-14s %s\n' "RAV_NIX run / durable copy" "${nix:-?}" "at most 1.15"
printf '%-52s %-14s %s\n' "RAV_TESK run / durable copy, random order" "${tesk:-?}" "at most 1.5"
printf '%-52s %-14s %s\n' "RAV_TESK run / durable copy, many users alike" "${tesk_dup:-?}" "at most 1.5"
printf '%-52s %-14s %s\n' "RAV_TESK peak resident memory (MB)" "${rss:-?}" "-"
printf '%-52s %-14s %s\n' "RAV_TESK peak anonymous memory (MB)" "${anon:-?}" "sort keys + a few MB"
for c in list stats check export import json_export json_import; do
  eval "r=\${ub_$c:-?}"
  printf '%-52s %-14s %s\n' "userbbs $(echo "$c" | tr _ ' ') / durable copy" "$r" "at most 3"
done
printf '%-52s %-14s %s\n' "editor find, 32767 records (median)" "${search:-?}" "-"
printf '%-52s %-14s %s\n' "editor bytes/move, expanded: full screen vs TTY" "${fs:-?} vs ${tty:-?}" "fewer in full screen"
printf '%-52s %-14s %s\n' "editor bytes/move, expanded TTY: telnet vs serial" "${telnet:-?} vs ${tty:-?}" "serial + doubled 255s"
exit $status
