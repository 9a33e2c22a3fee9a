// The kept path (plain SSE2 rows on one thread, as before the pool) or the program's (the widest
// vector rows, every thread of the pool) for one benchmark; the program's path again after it.
#pragma once

#include "ptvBrushes.h"
#include "ptvParallel.h"

struct TBrushPaths {
    explicit TBrushPaths(bool kept) {
        ptv::SetBrushPath(kept ? ptv::TBrushPath::Plain : ptv::TBrushPath::Widest);
        ptv::SetParallelThreads(kept ? 1 : 0);
    }
    ~TBrushPaths() {
        ptv::SetBrushPath(ptv::TBrushPath::Widest);
        ptv::SetParallelThreads(0);
    }
    TBrushPaths(const TBrushPaths&) = delete;
    TBrushPaths& operator=(const TBrushPaths&) = delete;
};
