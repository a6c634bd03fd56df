#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs that are not installed yet.
# Usage: tools/install-deps.sh [run|test|peers]   (test also brings the virtual display, JACK and
# tools; peers brings, for the benchmarks only, the other synthesizers' LV2 plug-ins that
# tamo_peer_bench measures ours against)
set -euo pipefail

packages=(juce-modules-source build-essential cmake ninja-build pkg-config libjack-jackd2-dev
          libxcursor-dev fonts-liberation ccache)
if [[ "${1:-run}" == test ]]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox x11-utils xdotool
               imagemagick jackd2 lv2-dev lilv-utils sordi clang libclang-rt-14-dev)
elif [[ "${1:-run}" == peers ]]; then
    packages+=(libbenchmark-dev synthv1-lv2 zynaddsubfx-lv2 mda-lv2)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
