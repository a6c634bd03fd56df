#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the stand-alone synthesizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh run
export CCACHE_SLOPPINESS=time_macros
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMO_BUILD_TESTS=OFF -DTAMO_BUILD_BENCH=OFF
cmake --build build --target TamoSynth2_Standalone
exec "build/TamoSynth2_artefacts/Release/Standalone/Tamo Synth 2"
