#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the suite and starts the editor on a generated sample USER.BBS in a
# scratch folder; the folder's files are listed before and after.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
top=$(pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/userbbs-demo.XXXXXX")
cd "$scratch"
"$top/build/bin/mkusers" -o USER.BBS 200
echo "Sample user file in $scratch:"
ls -l
if [ -x "$top/build/bin/RAV_KOLM" ]; then
  "$top/build/bin/RAV_KOLM" -F || true
else
  "$top/build/bin/RAV_NIX"
fi
echo "Afterwards:"
ls -l
