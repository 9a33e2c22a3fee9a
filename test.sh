#!/usr/bin/env bash
# Builds Pintavel and runs every test: first a normal optimised build, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the brush worker's and the windows' tests
# under ThreadSanitizer, then a minute of fuzzing for each reader of outside data. Installs what it
# needs with apt-get.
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

echo "== build and test the brush worker, the engine's thread pool and the windows under ThreadSanitizer"
# The worker's own tests have no Qt in them and run with no suppression at all. The window tests
# (documents opened, painted and closed while their workers run) go through Qt, whose libraries
# are not instrumented: tests/tsan/qt.supp ignores the memory calls made from inside Qt and the
# one hand-over through Qt's event queue, nothing of ours. QT_NO_GLIB keeps Qt on its own event
# dispatcher, so that GLib's uninstrumented allocator stays out of the run too. The help tests start
# a launcher process; die_after_fork=0 lets that child run with the window tests' threads about.
# Qt starts it with vfork semantics (the child shares the parent's memory until its exec), which
# ThreadSanitizer does not follow: the child's steps land in the parent's record of its main
# thread, and later jobs of the engine's pool read main-thread memory that then looks written
# after the job began. The help tests, and the recovery test that starts a process holding a lock,
# therefore run in a process of their own.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DPTV_WERROR=ON -DPTV_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target ptv_worker_tests ptv_windows_tests ptv_engine_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/windows/ptv_worker_tests
# The engine's thread pool, and the pixel jobs it splits (every path, big surfaces included).
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/engine/ptv_engine_tests \
    --gtest_filter='ParallelFor.*:StampDab.MatchesThePlainReferenceOnRandomSurfaces:Desaturate.MatchesThePlainRuleOnRandomSurfaces:RenderBrushTip.BandsGiveTheBytesOfTheKeptRender:Resample.AWholeFactorBoxIsTheExactBlockAverage'
for tests in '-TFrameFixture.Help*:TRecoveryFixture.ALiveProcess*' 'TFrameFixture.Help*:TRecoveryFixture.ALiveProcess*'; do
    QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan/qt.supp" \
        build-tsan/tests/windows/ptv_windows_tests --gtest_filter="$tests"
done

# Every reader of outside data under libFuzzer (clang, ASan + UBSan), for a bounded time each, from
# its committed seeds; what it finds new is kept in build-fuzz/corpus-<name>. A crash, leak,
# sanitizer report or an input running past 10 s fails the run and leaves the input in
# build-fuzz/findings/<name>/. PTV_FUZZ_SECONDS sets the time per target.
fuzz_seconds=${PTV_FUZZ_SECONDS:-60}
echo "== fuzz the file readers, ${fuzz_seconds} s each"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DPTV_FUZZ=ON -DPTV_WERROR=ON -DPTV_BUILD_TESTS=OFF -DPTV_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target ptv_fuzz_targets
for target in bmp jpeg png ini paint; do
    mkdir -p "build-fuzz/corpus-$target" "build-fuzz/findings/$target"
    log="build-fuzz/findings/$target/log.txt"
    status=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "build-fuzz/fuzz/ptv_fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target/" \
        "build-fuzz/corpus-$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" || echo 'no summary') $(grep -E '^stat::peak_rss_mb' "$log" | tr -s ' ')"
    if [ "$status" -ne 0 ]; then
        grep -E 'ERROR|SUMMARY|Test unit written|#[0-9]' "$log" | tail -40 >&2
        echo "fuzzing $target found a fault (exit $status): see $log" >&2
        exit 1
    fi
done

echo "== all tests passed"
