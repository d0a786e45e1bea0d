# Shared by the benchmark scripts that time a whole program run against a
# durable copy of the same user file.  Sourced after top, build and records
# are set.

now() { date +%s%N; }

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Makes a scratch folder holding SAMPLE, a generated user file of $records
# records (further arguments go to mkusers), and works in it; the folder
# goes when the script ends.
enter_sample_folder() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT INT TERM
  cd "$scratch"
  "$build/bin/mkusers" "$@" -o SAMPLE "$records"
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
  copy_start=$(now)
  "$build/bin/durable_copy" SAMPLE COPY
  copy_end=$(now)
  echo $(( (copy_end - copy_start) / 1000 ))
}
