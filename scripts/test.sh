#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the suite and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
# A build that found no test package has no tests; that must not pass.
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
