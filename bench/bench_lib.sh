# SPDX-License-Identifier: MIT
# Shared by the benchmark scripts that time a whole program run against a
# durable copy of the same user file.  Sourced first, with the script's own
# arguments:
#
#   SCRIPT [BUILD_DIR [REPETITIONS]]
#
# BENCH_RECORDS sets the sample's size (default 65535, a full user file); a
# small one checks that a script works without the cost of a real run.
# REPETITIONS defaults to 21: on a shared machine a single run, the copy's
# above all, can take a fifth longer or shorter than the next, and the
# median of nine still moved by a tenth from one run of a script to the
# next.

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
reps=${2:-21}
records=${BENCH_RECORDS:-65535}

now() { date +%s%N; }

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Microseconds of one run of the given command, its output dropped.
time_run() {
  run_start=$(now)
  "$@" >/dev/null
  run_end=$(now)
  echo $(( (run_end - run_start) / 1000 ))
}

# Makes a scratch folder holding SAMPLE, a generated user file of $records
# records (further arguments go to mkusers), and works in it; the folder
# goes when the script ends.
enter_sample_folder() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT INT TERM
  cd "$scratch"
  "$build/bin/mkusers" "$@" -o SAMPLE "$records"
}

# Replaces SAMPLE by a board where many users share every key: its first
# DISTINCT records (default 2000) repeated to the same size, so that each
# user is there some thirty times.
make_duplicate_heavy() {
  distinct=${1:-2000}
  head -c $((distinct * 180)) SAMPLE >ONE_ROUND
  : >SAMPLE
  while [ "$(wc -c <SAMPLE)" -lt $((records * 180)) ]; do cat ONE_ROUND >>SAMPLE; done
  truncate -s $((records * 180)) SAMPLE
  rm -f ONE_ROUND
}

# USER.BBS afresh from SAMPLE, with the page cache warm and earlier writes
# flushed, so that every repetition starts alike.
fresh_user_file() {
  rm -f USER.BBS USER.BAK USER.OLD 'USER.$$$'
  cp SAMPLE USER.BBS
  cat USER.BBS SAMPLE >/dev/null
  sync
}

# Microseconds that a durable copy of SAMPLE takes.
time_durable_copy() {
  rm -f COPY
  sync
  time_run "$build/bin/durable_copy" SAMPLE COPY
}

# Calls the named function $reps times with the repetition's number, each
# time on a fresh USER.BBS.
repeat_runs() {
  rep=0
  while [ "$rep" -lt "$reps" ]; do
    rep=$((rep + 1))
    fresh_user_file
    "$1" "$rep"
  done
}
