#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing the suite need.
# As root it runs apt-get; otherwise it prints the apt-get line to run.
set -eu

PACKAGES="cmake make g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
libvterm-dev tmux socat telnet inetutils-telnet telnet-ssl putty-tools picocom minicom strace man-db groff-base \
libclang-rt-14-dev lintian dpkg-dev nlohmann-json3-dev libcli11-dev dosbox nasm gnumeric libreoffice-calc-nogui"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "These packages are missing; install them with:"
  echo "  sudo apt-get install$missing"
  exit 1
fi
