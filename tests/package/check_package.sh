#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package as a packager would, from a tree of its own
# configured with -DBUILD_TESTING=OFF (so nothing meant for the tests goes
# in), and checks it:
#   - lintian reports no error and no warning;
#   - the newest changelog entry is the package's version, and every
#     manual page names that version;
#   - every program in /usr/bin has its gzipped manual page, and none
#     carries the tests' fault plan;
#   - every program is hardened: position-independent, relocations read-only
#     and bound at start, a stack protector, and checked libc functions
#     (the tree compiled every source with _FORTIFY_SOURCE, and the
#     programs call the checked variants); lintian, which says so only at
#     its info level, finds nothing missing, nor a section a package should
#     not carry;
#   - the nightly job's units are in /usr/lib/systemd/system, and its
#     settings file is a conffile.
#
#   check_package.sh SOURCE_DIR WORK_DIR CXX_COMPILER
#
# Exit code 77 means the check cannot run here (ctest counts it skipped).
set -u
source_dir=$1 work=$2 compiler=$3

if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed (Debian package lintian; scripts/install-deps.sh installs it); skipping"
  exit 77
fi

fail=0
complain() {
  echo "FAIL: $*"
  fail=1
}

mkdir -p "$work"
tree=$work/tree
if ! { cmake -S "$source_dir" -B "$tree" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_CXX_COMPILER="$compiler" >"$work.log" 2>&1 &&
       cmake --build "$tree" -j "${PACKAGE_BUILD_JOBS:-4}" >>"$work.log" 2>&1 &&
       rm -f "$tree"/*.deb &&
       (cd "$tree" && cpack -G DEB) >>"$work.log" 2>&1; }; then
  cat "$work.log"
  echo "FAIL: the package could not be built"
  exit 1
fi
deb=$(ls "$tree"/*.deb)

report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1)
status=$?
# As root lintian adds a warning about itself that is no finding.
printf '%s\n' "$report" | grep -v 'root privileges'
[ $status -eq 0 ] || complain "lintian reports errors or warnings"
if printf '%s\n' "$report" | grep -E -q ': (hardening-[a-z-]*|binary-has-unneeded-section) '; then
  complain "lintian finds a program not hardened or carrying an unneeded section"
fi

# Every compile of the tree had the checks of glibc and the stack
# protector; a program whose libc calls have no size to check calls no
# checked variant, so the binaries show only that some do.
commands=$tree/compile_commands.json
if [ ! -s "$commands" ]; then
  complain "the tree has no compile_commands.json"
else
  compiles=$(grep -c '"command":' "$commands")
  hardened=$(grep '"command":' "$commands" | grep -- '-D_FORTIFY_SOURCE=2' |
             grep -c -- '-fstack-protector-strong')
  [ "$compiles" -eq "$hardened" ] ||
    complain "$((compiles - hardened)) of $compiles compiles lack _FORTIFY_SOURCE=2 or the stack protector"
fi

root=$work/root
rm -rf "$root"
dpkg-deb -x "$deb" "$root" || complain "dpkg-deb cannot unpack $deb"
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)

newest=$(gzip -dc "$root/usr/share/doc/$name/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] ||
  complain "the newest changelog entry is ${newest:-missing}, the package is $version"

checked_calls=0
for program in "$root"/usr/bin/*; do
  program_name=$(basename "$program")
  grep -q -e USERBBS_FAIL -e USERBBS_PAUSE_AT "$program" && complain "$program_name carries the tests' fault plan"
  readelf -hW "$program" | grep -q 'Type: *DYN' && readelf -dW "$program" | grep -q 'FLAGS_1.*PIE' ||
    complain "$program_name is not a position-independent executable"
  readelf -lW "$program" | grep -q GNU_RELRO || complain "$program_name has no read-only relocations"
  readelf -dW "$program" | grep -q 'FLAGS_1.*NOW' || complain "$program_name binds its symbols lazily"
  symbols=$(readelf --dyn-syms -W "$program")
  printf '%s\n' "$symbols" | grep -q '__stack_chk_fail' || complain "$program_name has no stack protector"
  printf '%s\n' "$symbols" | grep -v __stack_chk_fail | grep -q '__[a-z0-9_]*_chk@' &&
    checked_calls=$((checked_calls + 1))
  readelf -SW "$program" | grep -q '\.comment' && complain "$program_name keeps its .comment section"
  page=$root/usr/share/man/man1/$program_name.1.gz
  if [ ! -f "$page" ]; then
    complain "$program_name has no gzipped manual page"
  elif ! gzip -dc "$page" | grep -q "^\.TH .*tools $version\""; then
    complain "$(basename "$page") does not name version $version"
  fi
done

[ "$checked_calls" -gt 0 ] || complain "no program calls a checked libc function"

for unit in userbbs-nightly@.service userbbs-nightly@.timer; do
  [ -f "$root/usr/lib/systemd/system/$unit" ] || complain "$unit is not in /usr/lib/systemd/system"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles 2>/dev/null | grep -qx /etc/userbbs-tools/nightly.conf ||
  complain "/etc/userbbs-tools/nightly.conf is not a conffile"

[ $fail -eq 0 ] && echo "ok: $(basename "$deb")"
exit $fail
