#!/usr/bin/env bash
# Builds Pintavel (Release) and starts it, with data/ (splash.bmp, Presets/) as its working folder
# and the help pages beside the executable. Installs what it needs with apt-get.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ptv_install_packages "${PTV_BUILD_PACKAGES[@]}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to show Pintavel on: start it under a virtual X server, e.g. xvfb-run -s '-screen 0 1600x1000x24' ./run.sh" >&2
    exit 1
fi

cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DPTV_BUILD_TESTS=OFF -DPTV_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target pintavel
cd data
exec ../build-run/app/pintavel
