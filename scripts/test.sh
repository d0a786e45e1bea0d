#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the suite and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The dev preset (CMakePresets.json): build/, RelWithDebInfo.
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
# A build that found no test package has no tests; that must not pass (the
# test preset says so).
ctest --preset dev -j "$(nproc)"
