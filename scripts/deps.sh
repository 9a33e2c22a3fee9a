#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that are not there yet. Sourced by the project's
# scripts: ptv_install_packages pkg...
ptv_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { echo "need root to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What the default build (library, tests and benchmarks) needs; xset and xwd (x11-xserver-utils,
# x11-apps) set the key repeat and take the screenshots of the end-to-end tests.
PTV_BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    libgtest-dev libgmock-dev
    libbenchmark-dev libmypaint-dev
    qt6-base-dev fonts-liberation libfontconfig-dev libxcb1-dev
    libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev
    clang-format
    clang libclang-rt-14-dev
    xvfb xauth xdotool x11-utils openbox
    x11-xserver-utils x11-apps
)

# The installed desktop program: QtSvg renders the icon's sizes at build time; the menu entry and
# the AppStream file are checked with their validators by the install test; xdg-open shows the
# help pages.
PTV_BUILD_PACKAGES+=(qt6-svg-dev desktop-file-utils appstream xdg-utils)

# What ./bench.sh adds: OpenCV, the reference of the filter benchmarks.
PTV_BENCH_PACKAGES=(libopencv-core-dev libopencv-imgproc-dev)
