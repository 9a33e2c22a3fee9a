// Both cores on big pixel jobs: a small pool of worker threads, made on first use and kept for the
// program's run, and a fork-join over row ranges. The caller works on the job too and returns only
// when every range is done, so to whoever calls it a parallel call is an ordinary call: the same
// surfaces, the same results bit for bit, just sooner. Nothing of the job outlives the call.
//
// One job runs at a time: callers on several threads take turns. A body must not start another
// parallel job. Standard library only.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

namespace ptv {

// How many threads a job can use: the caller and the pool's workers.
int ParallelThreads();

// Tests and benchmarks: at most this many threads a job (1 runs everything on the caller, 0 goes
// back to every thread the pool has).
void SetParallelThreads(int threads);

namespace detail {
using TRangeBody = void (*)(const void* body, int first, int last);
void RunParallel(int count, int parts, TRangeBody invoke, const void* body);
} // namespace detail

// The rows of a part of a surface job: at least this many pixels, below which waking a worker
// costs more than the part saves (bench/ptvBrushesBench.cpp, BM_StampDabThreads: a 400 x 400 dab
// gains nothing from a second thread, a 600 x 600 one a third of its time).
constexpr int ParallelPixels = 96 * 1024;
constexpr int RowsPerPart(int pixelsPerRow) {
    return pixelsPerRow <= 0 ? ParallelPixels : (ParallelPixels + pixelsPerRow - 1) / pixelsPerRow;
}

// Calls body(first, last) on consecutive ranges that cover [0, count) once each, in parallel when
// count is at least 2 × minPerPart and the pool has threads; otherwise body(0, count) on the
// caller. The first exception a range raised is raised here once all ranges are done.
template <class TBody>
void ParallelFor(int count, int minPerPart, const TBody& body) {
    if (count <= 0)
        return;
    const int threads = ParallelThreads();
    const int byWork = minPerPart > 0 ? count / minPerPart : count;
    const int parts = byWork < threads ? byWork : threads;
    if (parts <= 1) {
        body(0, count);
        return;
    }
    detail::RunParallel(
        count, parts,
        [](const void* b, int first, int last) { (*static_cast<const TBody*>(b))(first, last); }, &body);
}

} // namespace ptv
