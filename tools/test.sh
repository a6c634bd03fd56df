#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under a virtual display).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
export CCACHE_SLOPPINESS=time_macros
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
tools/with-display.sh ctest --test-dir build --output-on-failure -j "$jobs"
