#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under a virtual display):
# the Release build, the same suite again under AddressSanitizer + UBSan, the two-thread tests under
# ThreadSanitizer, and a short smoke run of every fuzz target (clang, libFuzzer). Each phase ends
# with its wall-clock and CPU time, so a CI log shows where the time goes.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
jobs=$(nproc)

# The cache hits across clones in other folders and across compiler reinstalls: paths below the
# checkout are hashed relative to it, and the compiler by its contents, not its time stamp.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_COMPILERCHECK=content
export CCACHE_SLOPPINESS=time_macros

# CPU seconds of every finished child of this script (user + system).
children_cpu()
{
    local stat
    read -r -a stat < "/proc/$$/stat"
    echo $(( (stat[15] + stat[16]) / $(getconf CLK_TCK) ))
}

phase_name=""
phase_start=0
phase_cpu=0
run_start=$SECONDS
end_phase()
{
    [[ -n $phase_name ]] || return 0
    echo "=== $phase_name: $((SECONDS - phase_start)) s wall, $(( $(children_cpu) - phase_cpu )) s CPU"
    phase_name=""
}
phase()
{
    end_phase
    phase_name=$1
    phase_start=$SECONDS
    phase_cpu=$(children_cpu)
    echo "=== $phase_name"
}
trap 'end_phase; echo "=== tools/test.sh: $((SECONDS - run_start)) s wall, $(children_cpu) s CPU"' EXIT

phase "Release build"
cmake --preset release
cmake --build build -j "$jobs"
phase "Release tests"
tools/with-display.sh ctest --test-dir build --output-on-failure -j "$jobs"

# The sanitizer builds use -O1 with line tables only (their presets): reports keep every file and
# line, and the builds take little more than half the time of -O2 with full debug information.
phase "AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake --preset asan -DTAMO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
phase "AddressSanitizer + UndefinedBehaviorSanitizer tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tools/with-display.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

phase "ThreadSanitizer build (only what the two-thread tests need)"
cmake --preset tsan
cmake --build build-tsan -j "$jobs" --target thread_tests
phase "ThreadSanitizer tests"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --timeout 900

phase "Fuzz targets build (clang, libFuzzer)"
cmake --preset fuzz
cmake --build build-fuzz -j "$jobs" --target fuzzers
phase "Fuzz targets smoke run"
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
