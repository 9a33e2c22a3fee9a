#include "ptvParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ptv;

namespace {

// Every index of a job is visited exactly once, in ranges that follow each other, whatever the
// count, the least a part takes and the threads allowed.
TEST(ParallelFor, CoversEveryIndexOnceInConsecutiveRanges) {
    for (int threads : {0, 1, 2, 3}) {
        SetParallelThreads(threads);
        for (int count : {0, 1, 2, 7, 100, 1001}) {
            for (int minPerPart : {0, 1, 3, 50, 5000}) {
                SCOPED_TRACE(testing::Message()
                             << threads << " threads, " << count << " items, parts of " << minPerPart);
                std::vector<std::atomic<int>> visits(std::size_t(count) + 1);
                std::atomic<int> calls{0};
                ParallelFor(count, minPerPart, [&](int first, int last) {
                    ++calls;
                    EXPECT_LT(first, last);
                    for (int i = first; i < last; ++i)
                        ++visits[std::size_t(i)];
                });
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(visits[std::size_t(i)].load(), 1) << "index " << i;
                EXPECT_LE(calls.load(), std::max(1, ParallelThreads()));
                if (count == 0) {
                    EXPECT_EQ(calls.load(), 0);
                }
            }
        }
    }
    SetParallelThreads(0);
}

// A range that throws: the first error is raised in the caller once every range is done, and the
// pool serves the next job as usual.
TEST(ParallelFor, RaisesARangesErrorAfterTheJob) {
    std::atomic<int> done{0};
    EXPECT_THROW(ParallelFor(1000, 1,
                             [&](int first, int last) {
                                 if (first == 0)
                                     throw std::runtime_error("first range");
                                 done += last - first;
                             }),
                 std::runtime_error);
    std::atomic<int> total{0};
    ParallelFor(1000, 1, [&](int first, int last) { total += last - first; });
    EXPECT_EQ(total.load(), 1000);
}

// Callers on several threads take turns; each gets its own job's ranges.
TEST(ParallelFor, CallersOnSeveralThreadsTakeTurns) {
    constexpr int Callers = 4, Jobs = 200;
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < Callers; ++c)
        callers.emplace_back([&, c] {
            for (int job = 0; job < Jobs; ++job) {
                const int count = 50 + c * 7 + job % 13;
                std::vector<int> seen(std::size_t(count), 0);
                ParallelFor(count, 1, [&](int first, int last) {
                    for (int i = first; i < last; ++i)
                        ++seen[std::size_t(i)];
                });
                for (int s : seen)
                    if (s != 1)
                        ++wrong;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
