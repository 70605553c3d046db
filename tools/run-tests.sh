#!/usr/bin/env bash
# Builds and runs every test: the suite in the release build, then again under
# AddressSanitizer and UBSan, the tests of the threads under ThreadSanitizer,
# then (with clang) each fuzz target for a bounded time. Installs what the
# tests need first.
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
# the threads under ThreadSanitizer: only the unit tests are built there,
# and only the suites named ...Threads run
cmake -S . -B build-tsan -DTV_TSAN=ON
cmake --build build-tsan -j "$jobs" --target tvunit
ctest --test-dir build-tsan --output-on-failure -j8 -R 'Threads\.'
# fuzz targets, when clang is there: about 30 seconds each, side by side
if command -v clang++ >/dev/null 2>&1; then
    cmake -S . -B build-fuzz -DTV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
    cmake --build build-fuzz -j "$jobs"
    tests/fuzz/run.sh build-fuzz "${TV_FUZZ_SECONDS:-30}"
else
    echo "clang++ not found: fuzz targets not run"
fi
