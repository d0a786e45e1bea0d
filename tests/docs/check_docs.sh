#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of the manual pages and of the install rules.
#
#   check_docs.sh render PAGE...
#       every page renders with man's warnings on and says nothing on stderr
#   check_docs.sh synopsis PAGE PROGRAM
#       every option the program's own usage text names is in the page's
#       SYNOPSIS, so the two cannot drift apart
#   check_docs.sh subcommands PAGE PROGRAM SUBCOMMAND...
#       every option that `PROGRAM SUBCOMMAND --help` lists is in the page's
#       SYNOPSIS, for a program with git-style subcommands
#   check_docs.sh install BUILD_DIR BINDIR MANDIR PROGRAM...
#       `cmake --install` of the build puts each program into BINDIR and
#       each page into MANDIR/man1 (both relative to the prefix); neither
#       the installed program nor the one in BUILD_DIR/bin carries the
#       tests' fault plan, which only the copies in BUILD_DIR/test-bin obey
#   check_docs.sh version PACKAGE VERSION PROGRAM...
#       each program answers --version with the one line
#       "NAME (PACKAGE) VERSION"
#   check_docs.sh spdx SOURCE_DIR
#       every source file (*.cpp, *.h, CMakeLists.txt, *.cmake, *.sh) names
#       its licence in an SPDX-License-Identifier: MIT line near its top
#
# Exit code 77 means the check cannot run here (ctest counts it skipped).
set -u

fail=0
complain() {
  echo "FAIL: $*"
  fail=1
}

need_man() {
  if ! command -v man >/dev/null 2>&1; then
    echo "man is not installed; skipping"
    exit 77
  fi
}

# The SYNOPSIS section of a page as plain ASCII text (in a UTF-8 locale a
# roff minus would come out as U+2212): from its heading up to the next
# heading, a line that starts in column 1.
synopsis_text() {
  LC_ALL=C MANWIDTH=80 man -l "$1" 2>/dev/null |
    awk '/^SYNOPSIS/ { on = 1; next } on && /^[^ \t]/ { exit } on { print }'
}

mode=${1:-}
[ $# -gt 0 ] && shift
case $mode in
  render)
    need_man
    for page in "$@"; do
      err=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      status=$?
      if [ $status -ne 0 ] || [ -n "$err" ]; then
        complain "$page (exit status $status)"
        printf '%s\n' "$err"
      fi
    done
    ;;
  synopsis)
    need_man
    page=$1 program=$2
    name=$(basename "$program")
    synopsis=$(synopsis_text "$page")
    [ -n "$synopsis" ] || complain "$page has no SYNOPSIS section"
    # The syntax lines of the usage text are the program's name followed by
    # bracketed options; the options in them are a dash and one letter or
    # sign.
    options=$(cd "${TMPDIR:-/tmp}" && "$program" '?' </dev/null 2>/dev/null |
      grep -E "^ *$name \[" | grep -oE -- '-[A-Za-z$!]' | sort -u)
    [ -n "$options" ] || complain "$name ? printed no usage line naming an option"
    for option in $options; do
      printf '%s\n' "$synopsis" | grep -qF -- "$option" ||
        complain "$page: SYNOPSIS lacks $option, which '$name ?' lists"
    done
    ;;
  subcommands)
    need_man
    page=$1 program=$2
    shift 2
    synopsis=$(synopsis_text "$page")
    [ -n "$synopsis" ] || complain "$page has no SYNOPSIS section"
    for sub in "" "$@"; do
      # shellcheck disable=SC2086
      options=$(cd "${TMPDIR:-/tmp}" && "$program" $sub --help </dev/null 2>/dev/null |
        grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]//' | sort -u)
      [ -n "$options" ] || complain "'$(basename "$program") $sub --help' printed no option"
      for option in $options; do
        printf '%s\n' "$synopsis" | grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" ||
          complain "$page: SYNOPSIS lacks $option, which '$(basename "$program") $sub --help' lists"
      done
      printf '%s\n' "$synopsis" | grep -qF -- "$(basename "$program") $sub" ||
        complain "$page: SYNOPSIS lacks the subcommand '$sub'"
    done
    ;;
  install)
    build=$1 bindir=$2 mandir=$3
    shift 3
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/userbbs-install.XXXXXX") || exit 1
    trap 'rm -rf "$prefix"' EXIT
    if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
      cat "$prefix.log"
      complain "cmake --install failed"
    fi
    rm -f "$prefix.log"
    for program in "$@"; do
      [ -x "$prefix/$bindir/$program" ] || complain "$bindir/$program was not installed"
      for built in "$prefix/$bindir/$program" "$build/bin/$program"; do
        if grep -q USERBBS_FAIL "$built" 2>/dev/null; then
          complain "$built carries the tests' fault plan"
        fi
      done
      ls "$prefix/$mandir/man1/$program.1"* >/dev/null 2>&1 ||
        complain "$mandir/man1/$program.1 was not installed"
    done
    ;;
  version)
    package=$1 version=$2
    shift 2
    for program in "$@"; do
      name=$(basename "$program")
      said=$(cd / && "$program" --version 2>&1)
      [ "$said" = "$name ($package) $version" ] ||
        complain "$name --version says '$said', not '$name ($package) $version'"
    done
    ;;
  spdx)
    top=$1
    # Within the first five lines: after a #! line, a roff preamble or a
    # comment that opens the file.
    files=$(find "$top" -type d \( -name .git -o -name 'build*' -o -name corpus \) -prune -o \
      -type f \( -name '*.cpp' -o -name '*.h' -o -name CMakeLists.txt -o -name '*.cmake' \
      -o -name '*.sh' \) -print | sort)
    for file in $files; do
      head -n 5 "$file" | grep -q 'SPDX-License-Identifier: MIT' ||
        complain "${file#"$top"/} has no SPDX-License-Identifier: MIT line at its top"
    done
    ;;
  *)
    echo "usage: check_docs.sh render|synopsis|subcommands|install|version|spdx ..." >&2
    exit 2
    ;;
esac
[ $fail -eq 0 ] && echo "ok"
exit $fail
