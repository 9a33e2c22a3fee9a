// The ways the engine can run a pixel job, for tests that must give the same bytes on each: the
// plain SSE2 rows or the widest the processor has, on the calling thread alone or on the pool.
#pragma once

#include "ptvBrushes.h"
#include "ptvParallel.h"

#include <vector>

struct TPathCase {
    const char* Name;
    ptv::TBrushPath Path;
    int Threads; // 1, or 0 for every thread of the pool
};

inline std::vector<TPathCase> PathCases() {
    return {
        {"plain rows, one thread", ptv::TBrushPath::Plain, 1},
        {"plain rows, the pool", ptv::TBrushPath::Plain, 0},
        {"widest rows, one thread", ptv::TBrushPath::Widest, 1},
        {"widest rows, the pool", ptv::TBrushPath::Widest, 0},
    };
}

// Sets a path for one scope and puts the program's path back after it.
class TPathScope {
public:
    explicit TPathScope(const TPathCase& path) {
        ptv::SetBrushPath(path.Path);
        ptv::SetParallelThreads(path.Threads);
    }
    ~TPathScope() {
        ptv::SetBrushPath(ptv::TBrushPath::Widest);
        ptv::SetParallelThreads(0);
    }
    TPathScope(const TPathScope&) = delete;
    TPathScope& operator=(const TPathScope&) = delete;
};
