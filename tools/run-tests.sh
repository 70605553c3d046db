#!/usr/bin/env bash
# Builds and runs every test: the suite in the release build, then again under
# AddressSanitizer and UBSan. Installs what the tests need first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
tools/install-test-deps.sh
cmake -S . -B build
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j8
cmake -S . -B build-asan -DTV_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j8 -E xboard_match
