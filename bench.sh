#!/usr/bin/env bash
# Builds Release and runs the benchmarks in bench/, each beside its reference. Extra arguments go
# to every benchmark program (for example --benchmark_filter=StampDab).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ptv_install_packages "${PTV_BUILD_PACKAGES[@]}" "${PTV_BENCH_PACKAGES[@]}"

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPTV_BUILD_TESTS=OFF -DPTV_BUILD_BENCH=ON
cmake --build build-release -j "$(nproc)"
# One thread, references included: libmypaint would otherwise spread its work over OpenMP threads.
export OMP_NUM_THREADS=1
for program in build-release/bench/ptv_*_bench; do
    echo "== $program"
    "$program" --benchmark_counters_tabular=true "$@"
done
# Start-up as a painter sees it, timed from outside under an X server of its own.
echo "== bench/StartupTime.sh"
bash bench/StartupTime.sh build-release/app/pintavel build-release/bench/ptv_empty_window data
# What the program costs while nothing happens, the same way.
echo "== bench/IdleCpu.sh"
bash bench/IdleCpu.sh build-release/app/pintavel build-release/bench/ptv_empty_window data
