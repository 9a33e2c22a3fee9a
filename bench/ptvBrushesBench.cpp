// The hot paths of one dab, each beside a reference measured in the same run: memcpy of the
// same bytes, and libmypaint's dab of about the same size on its fixed tiled surface.
#include "BrushPaths.h"
#include "ptvBrushes.h"
#include "ptvCompositor.h"
#include "ptvParallel.h"

#include <benchmark/benchmark.h>
#include <libmypaint/mypaint-fixed-tiled-surface.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" void omp_set_num_threads(int);

using namespace ptv;

namespace {

TPaintColors StartPaint() {
    TPaintColors paint;
    for (int i = 0; i < 64; ++i)
        paint[std::size_t(i)] = 0xFF0000u + TColor(i) * 1024u;
    return paint;
}

// A dab of the given tip on a 1024 x 1024 canvas, as the document lays it.
struct TDabFixture {
    TBitmap Canvas, Mask, Colours;
    explicit TDabFixture(const TBrushTipParams& tip) {
        RandSeed(1);
        RenderBrushTip(Mask, tip);
        Colours.SetSize(Mask.Width(), Mask.Height());
        RenderTipColors(Colours, tip, StartPaint());
        Canvas.SetSize(std::max(1024, Mask.Width() + 64), std::max(1024, Mask.Height() + 64));
        for (int row = 0; row < Canvas.Height(); ++row)
            for (int i = 0; i < 3 * Canvas.Width(); ++i)
                Canvas.ScanLine(row)[i] = std::uint8_t((i * 7 + row * 13) & 255);
    }
};

const TBrushTipParams DefaultTip{};
const TBrushTipParams BigTip{1000, 1, 0.67, 1, 0.2, 0};

// Dabs 2 px apart along a row of the canvas. Dabs pile up on the same pixels and some modes drive
// them to 0 or 255, so the canvas is put back (outside the timing) at the end of every sweep:
// each mode is measured on the same kind of pixels.
void StampLoop(benchmark::State& state, const TBrushTipParams& tip, int strength, int mode) {
    TDabFixture f(tip);
    TBitmap fresh;
    fresh.Assign(f.Canvas);
    int x = 0;
    const int span = f.Canvas.Width() - f.Mask.Width();
    for (auto _ : state) {
        StampDab(f.Canvas, x, 16, f.Colours, 0, 0, f.Mask, strength, mode);
        benchmark::ClobberMemory();
        x += 2;
        if (x >= span) {
            state.PauseTiming();
            x = 0;
            f.Canvas.Assign(fresh);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 3 * std::int64_t(f.Mask.Width()) * f.Mask.Height());
}

// StampDab/mode/strength, default 75 x 75 tip.
void BM_StampDab(benchmark::State& state) {
    StampLoop(state, DefaultTip, int(state.range(1)), int(state.range(0)));
}
BENCHMARK(BM_StampDab)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {65536, 32768}})->ArgNames({"mode", "strength"});

// StampDab1000/mode: the Size 1000 tip (1414 pixels square) in each blend mode, at full strength;
// mode 0 (Normal) is the reference the others are held to.
void BM_StampDab1000(benchmark::State& state) {
    StampLoop(state, BigTip, 65536, int(state.range(0)));
}
BENCHMARK(BM_StampDab1000)->DenseRange(0, 6)->ArgName("mode")->Unit(benchmark::kMicrosecond);

void BM_StampDab1414(benchmark::State& state) {
    const TBrushPaths path(state.range(0) == 0);
    StampLoop(state, BigTip, 65536, bmNormal);
    state.SetLabel(state.range(0) == 0 ? "kept path" : "program's path");
}
BENCHMARK(BM_StampDab1414)->Arg(0)->Arg(1)->ArgName("new")->Unit(benchmark::kMicrosecond);

// StampDab/side/threads: a round tip whose square mask is side pixels across, on one thread and
// on every thread of the pool (0). Where the two meet, with BM_ParallelForOverhead, is where a
// dab starts to split its rows.
void BM_StampDabThreads(benchmark::State& state) {
    const double size = state.range(0) == 1414 ? 1000.0 : double(state.range(0)) / 1.4142135623730951;
    SetParallelThreads(int(state.range(1)));
    SetBrushPath(state.range(2) ? TBrushPath::Widest : TBrushPath::Plain);
    StampLoop(state, TBrushTipParams{size, 1, 0.67, 1, 0.2, 0}, 65536, bmNormal);
    SetBrushPath(TBrushPath::Widest);
    SetParallelThreads(0);
}
BENCHMARK(BM_StampDabThreads)
    ->ArgsProduct({{150, 200, 300, 400, 600, 1414}, {1, 0}, {0, 1}})
    ->ArgNames({"side", "threads", "widest"})
    ->Unit(benchmark::kMicrosecond);

// What one fork and join costs: two parts that do nothing.
void BM_ParallelForOverhead(benchmark::State& state) {
    for (auto _ : state)
        ParallelFor(2, 1, [](int first, int last) { benchmark::DoNotOptimize(first + last); });
    state.SetLabel(std::to_string(ParallelThreads()) + " threads");
}
BENCHMARK(BM_ParallelForOverhead)->Unit(benchmark::kMicrosecond);

// The reference for a dab: memcpy of the bytes the dab covers, row by row as the dab walks them.
void BM_MemcpyDab(benchmark::State& state) {
    const int side = int(state.range(0));
    const std::size_t row = std::size_t(3 * side);
    std::vector<std::uint8_t> from(row * std::size_t(side), 1), to(row * std::size_t(side) + 64, 2);
    for (auto _ : state) {
        for (int r = 0; r < side; ++r)
            std::memcpy(to.data() + r * row, from.data() + r * row, row);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(row) * side);
}
BENCHMARK(BM_MemcpyDab)->Arg(75)->Arg(1414);

// libmypaint: a radius-35 dab (70 px across) on its fixed tiled surface, dabs 2 px apart, each
// rendered into the tiles (end_atomic) inside the timed loop.
void BM_MyPaintDab(benchmark::State& state) {
    omp_set_num_threads(1);
    MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(1024, 1024);
    MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
    float x = 40;
    for (auto _ : state) {
        mypaint_surface_begin_atomic(surface);
        mypaint_surface_draw_dab(surface, x, 512, 35, 0.1f, 0.5f, 0.9f, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f,
                                 0.0f);
        MyPaintRectangle roi;
        mypaint_surface_end_atomic(surface, &roi);
        x = x + 2 < 980 ? x + 2 : 40;
    }
    state.SetItemsProcessed(state.iterations());
    mypaint_surface_unref(surface);
}
BENCHMARK(BM_MyPaintDab);

// RenderBrushTip/tip/new: the default 75 x 75 tip (0) or Size 1000, Roundness 1, Density 1 (1);
// the kept render, one thread on the plain rows, each fibre laid as it is drawn (0), and the
// program's (1): fibres laid on the widest rows, and for a big tip the draws worked out and the
// mask laid in bands on the pool.
void BM_RenderBrushTip(benchmark::State& state) {
    const TBrushTipParams tip = state.range(0) == 0 ? DefaultTip : TBrushTipParams{1000, 1, 0.67, 1, 0.2, 0};
    const bool kept = state.range(1) == 0;
    const TBrushPaths path(kept);
    RandSeed(5);
    TBitmap mask;
    for (auto _ : state) {
        if (kept)
            RenderBrushTipSerial(mask, tip);
        else
            RenderBrushTip(mask, tip);
        benchmark::ClobberMemory();
    }
    state.SetLabel(
        std::string(state.range(0) == 0 ? "default 75x75, 274 draws" : "Size 1000, Roundness 1, Density 1") +
        (kept ? ", kept path" : ", program's path"));
}
BENCHMARK(BM_RenderBrushTip)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"tip", "new"})
    ->Unit(benchmark::kMicrosecond);

void BM_RenderTipColors(benchmark::State& state) {
    const TBrushTipParams tip = state.range(0) == 75 ? DefaultTip : BigTip;
    TBitmap colours(int(state.range(0)), int(state.range(0)), pf24bit);
    const TPaintColors paint = StartPaint();
    for (auto _ : state) {
        RenderTipColors(colours, tip, paint);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 3 * state.range(0) * state.range(0));
}
BENCHMARK(BM_RenderTipColors)->Arg(75)->Arg(1414)->Unit(benchmark::kMicrosecond);

// A dab's colours as the document makes them under saturation jitter: the kept way (a copy of the
// tip colours, then Desaturate, plain rows on one thread) and the program's (DesaturateCopy: one
// pass, the widest rows, the pool). BM_MemcpyDab of the same side is the copy alone.
void BM_Desaturate(benchmark::State& state) {
    const bool kept = state.range(1) == 0;
    const TBrushPaths path(kept);
    TDabFixture f(state.range(0) == 75 ? DefaultTip : BigTip);
    TBitmap work;
    int amount = 1;
    for (auto _ : state) {
        if (kept) {
            work.Assign(f.Colours);
            Desaturate(work, amount);
        } else {
            DesaturateCopy(work, f.Colours, amount);
        }
        amount = amount >= 251 ? 1 : amount + 5;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 3 * state.range(0) * state.range(0));
    state.SetLabel(kept ? "copy, then Desaturate; kept path" : "DesaturateCopy; program's path");
}
BENCHMARK(BM_Desaturate)
    ->ArgsProduct({{75, 1414}, {0, 1}})
    ->ArgNames({"side", "new"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
