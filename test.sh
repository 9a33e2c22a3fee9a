#!/usr/bin/env bash
# Builds Pintavel and runs every test: first a normal optimised build, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the brush worker's tests under
# ThreadSanitizer. Installs what it needs with apt-get.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ptv_install_packages "${PTV_BUILD_PACKAGES[@]}"

jobs=$(nproc)

echo "== formatting"
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find engine tests bench -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror $files

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPTV_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DPTV_WERROR=ON -DPTV_SANITIZE=ON -DPTV_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build and test the brush worker under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DPTV_WERROR=ON -DPTV_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target ptv_worker_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/windows/ptv_worker_tests

echo "== all tests passed"
