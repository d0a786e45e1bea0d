#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package as a packager would, from a tree of its own
# configured with -DBUILD_TESTING=OFF (so nothing meant for the tests goes
# in), and checks it:
#   - lintian reports no error and no warning;
#   - the newest changelog entry is the package's version, and every
#     manual page names that version;
#   - every program in /usr/bin has its gzipped manual page, and none
#     carries the tests' fault injection;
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

report=$(lintian --fail-on error,warning "$deb" 2>&1)
status=$?
# As root lintian adds a warning about itself that is no finding.
printf '%s\n' "$report" | grep -v 'root privileges'
[ $status -eq 0 ] || complain "lintian reports errors or warnings"

root=$work/root
rm -rf "$root"
dpkg-deb -x "$deb" "$root" || complain "dpkg-deb cannot unpack $deb"
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)

newest=$(gzip -dc "$root/usr/share/doc/$name/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] ||
  complain "the newest changelog entry is ${newest:-missing}, the package is $version"

for program in "$root"/usr/bin/*; do
  grep -q -e USERBBS_FAIL_AT -e USERBBS_PAUSE_AT "$program" &&
    complain "$(basename "$program") carries the tests' fault hooks"
  page=$root/usr/share/man/man1/$(basename "$program").1.gz
  if [ ! -f "$page" ]; then
    complain "$(basename "$program") has no gzipped manual page"
  elif ! gzip -dc "$page" | grep -q "^\.TH .*tools $version\""; then
    complain "$(basename "$page") does not name version $version"
  fi
done

for unit in userbbs-nightly@.service userbbs-nightly@.timer; do
  [ -f "$root/usr/lib/systemd/system/$unit" ] || complain "$unit is not in /usr/lib/systemd/system"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles 2>/dev/null | grep -qx /etc/userbbs-tools/nightly.conf ||
  complain "/etc/userbbs-tools/nightly.conf is not a conffile"

[ $fail -eq 0 ] && echo "ok: $(basename "$deb")"
exit $fail
