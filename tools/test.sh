#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under a virtual display):
# the Release build, the same suite again under AddressSanitizer + UBSan, the two-thread tests under
# ThreadSanitizer, and a short smoke run of every fuzz target (clang, libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
export CCACHE_SLOPPINESS=time_macros
jobs=$(nproc)

echo "=== Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
tools/with-display.sh ctest --test-dir build --output-on-failure -j "$jobs"

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake --preset asan -DTAMO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tools/with-display.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

echo "=== ThreadSanitizer build and the two-thread tests (only what they need is built)"
cmake --preset tsan
cmake --build build-tsan -j "$jobs" --target thread_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --timeout 900

echo "=== Fuzz targets (smoke run)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMO_FUZZ=ON \
    -DTAMO_BUILD_TESTS=OFF -DTAMO_BUILD_BENCH=OFF -DTAMO_WERROR=OFF
cmake --build build-fuzz -j "$jobs" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
