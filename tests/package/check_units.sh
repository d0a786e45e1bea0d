#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the nightly job's systemd units:
#   - `systemd-analyze verify` accepts an instance of the service and of
#     the timer, for a folder named with `systemd-escape --path`, and says
#     nothing about them (it also finds the manual pages they name);
#   - every setting the service reads is in the settings file;
#   - as root, the service's command lines, expanded as systemd expands
#     them with the settings file filled in for user 65534, run RAV_NIX and
#     RAV_TESK as that user in a folder of its own, and both do their work.
#
#   check_units.sh SYSTEMD_DIR MAN_DIR WORK_DIR [PROGRAM_DIR MKUSERS]
#
# Exit code 77 means the check cannot run here (ctest counts it skipped).
set -u
units=$1 pages=$2 work=$3

if ! command -v systemd-analyze >/dev/null 2>&1 || ! command -v systemd-escape >/dev/null 2>&1; then
  echo "systemd-analyze is not installed (Debian package systemd); skipping"
  exit 77
fi

fail=0
complain() {
  echo "FAIL: $*"
  fail=1
}

rm -rf "$work"
mkdir -p "$work/units" "$work/man/man1"
cp "$units"/userbbs-nightly@.service "$units"/userbbs-nightly@.timer "$work/units/"
cp "$pages"/*.1 "$work/man/man1/"
instance=$(systemd-escape --path /home/bbs/opus)
[ "$instance" = home-bbs-opus ] || complain "systemd-escape --path names /home/bbs/opus $instance"

said=$(cd "$work/units" && MANPATH="$work/man" systemd-analyze verify \
  "./userbbs-nightly@$instance.service" "./userbbs-nightly@$instance.timer" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$said" ]; then
  printf '%s\n' "$said"
  complain "systemd-analyze verify does not accept the units (exit status $status)"
fi

# The names the service expands, ${NAME} or $NAME, and USERBBS_WAIT.
for name in $(grep -oE '\$\{?[A-Z_]+\}?' "$units/userbbs-nightly@.service" | tr -d '${}' | sort -u) USERBBS_WAIT; do
  grep -q "^$name=" "$units/nightly.conf" || complain "nightly.conf does not set $name, which the service uses"
done

# Runs one command line of the service in the folder, with the settings
# in the environment: ${NAME} stays one word, $NAME is split at blanks.
run_command_line() {
  line=$(printf '%s\n' "$1" | sed -e 's/\${\([A-Z_]*\)}/"$\1"/g')
  (cd "$folder" && eval "exec $line")
}

program_dir=${4:+$(cd "$4" && pwd)} mkusers=${5:-}
if [ -n "$program_dir" ] && [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  folder=$work/bbs
  mkdir -p "$folder"
  "$mkusers" -s 7 -o "$folder/USER.BBS" 200 || complain "mkusers failed"
  chown -R 65534:65534 "$folder"
  sed -e 's/^BBS_USER=.*/BBS_USER=65534/' -e 's/^BBS_GROUP=.*/BBS_GROUP=65534/' \
    "$units/nightly.conf" >"$work/nightly.conf"
  # What EnvironmentFile= does: NAME=value lines, the value as it stands.
  while IFS= read -r setting; do
    case $setting in
      [A-Z]*=*) export "${setting%%=*}=${setting#*=}" ;;
    esac
  done <"$work/nightly.conf"
  export PATH="$program_dir:$PATH"
  sed -n 's/^ExecStart=//p' "$units/userbbs-nightly@.service" >"$work/command-lines"
  while IFS= read -r command_line; do
    run_command_line "$command_line" >>"$work/run.log" 2>&1 </dev/null ||
      { cat "$work/run.log"; complain "the service's command line failed: $command_line"; }
  done <"$work/command-lines"
  [ "$(stat -c %u "$folder/USER.BBS")" = 65534 ] || complain "USER.BBS is no longer the folder owner's"
  [ -f "$folder/USER.BAK" ] || complain "the nightly run did not rewrite USER.BBS"
  [ "$(stat -c %u "$folder/USER.BAK")" = 65534 ] || complain "the programs did not run as the folder's owner"
  grep -q ' done\.' "$work/run.log" || { cat "$work/run.log"; complain "the sorter did not finish"; }
fi

[ $fail -eq 0 ] && echo "ok"
exit $fail
