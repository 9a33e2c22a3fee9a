// The history's costs on a 4000 x 3000 canvas, beside references measured in the same run: a new
// step against the whole-canvas copy every step used to be (and memcpy of the same bytes); the
// memory and the tracking cost of thin strokes for tiles of 32, 64 and 128 pixels; an undo and a
// redo of one stroke. The document's share (dabs, the view) is in uDocBench.cpp.
#include "ptvHistory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ptv;

namespace {

constexpr int Width = 4000, Height = 3000;
constexpr int DabSide = 75; // the start brush's square

TBitmap& Canvas() {
    static TBitmap canvas = [] {
        TBitmap bitmap(Width, Height);
        for (int y = 0; y < Height; ++y)
            std::memset(bitmap.ScanLine(y), y & 0xFF, 3 * std::size_t(Width));
        return bitmap;
    }();
    return canvas;
}

// A stroke as the history sees it: a straight horizontal line 600 canvas pixels long, a dab's
// square every 2 pixels (what the start brush lays at Spacing 0).
void Stroke(THistory& history, int row) {
    for (int x = 200; x <= 800; x += 2)
        history.AboutToWrite(Canvas(), x - DabSide / 2, row - DabSide / 2, DabSide, DabSide);
}

// HistorySaveUndo/tiles: 0, the whole canvas copied (every step before tiles; the steady state,
// its buffer reused), 1, a step of tiles (nothing copied until the canvas is written).
void BM_HistorySaveUndo(benchmark::State& state) {
    THistory history;
    const bool tiles = state.range(0) != 0;
    for (int i = 0; i < history.Limit() + 1; ++i)
        tiles ? history.SaveUndo(Canvas()) : history.SaveWhole(Canvas());
    for (auto _ : state)
        tiles ? history.SaveUndo(Canvas()) : history.SaveWhole(Canvas());
    state.SetLabel(tiles ? "a step of tiles" : "a whole copy (every step before tiles)");
}
BENCHMARK(BM_HistorySaveUndo)->Arg(0)->Arg(1)->ArgName("tiles")->Unit(benchmark::kMicrosecond);

void BM_HistoryMemcpy36MB(benchmark::State& state) {
    std::vector<char> from(std::size_t(3) * Width * Height, 1), to(from.size(), 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(from.size()));
}
BENCHMARK(BM_HistoryMemcpy36MB)->Unit(benchmark::kMicrosecond);

// A step that comes to hold every tile of a canvas, saved tile by tile as a stroke sweeping all of
// it would save them, against a whole copy of the same canvas in the same run, at 4000 x 3000,
// 8000 x 6000 and 16000 x 12000: the time per tile stays flat as the step grows. Both run in the
// steady state of a painting session: the tiles of the step dropped, or its whole canvas, are
// reused (one round before the timing makes them).
void BM_HistoryEveryTile(benchmark::State& state) {
    const bool tiles = state.range(0) != 0;
    const int width = int(state.range(1)), height = width * 3 / 4;
    TBitmap canvas(width, height);
    for (int y = 0; y < height; ++y)
        std::memset(canvas.ScanLine(y), y & 0xFF, 3 * std::size_t(width));
    THistory history(1);
    const int side = history.TileSide();
    const auto step = [&] {
        if (!tiles) {
            history.SaveWhole(canvas);
            return;
        }
        history.SaveUndo(canvas);
        for (int y = 0; y < height; y += side)
            for (int x = 0; x < width; x += side)
                history.AboutToWrite(canvas, x, y, 1, 1);
    };
    step();
    for (auto _ : state)
        step();
    const double count = double((width + side - 1) / side) * double((height + side - 1) / side);
    state.counters["tiles"] = count;
    state.counters["ns_per_tile"] = benchmark::Counter(
        count * double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(tiles ? "every tile, one at a time" : "a whole copy of the canvas");
}
BENCHMARK(BM_HistoryEveryTile)
    ->ArgsProduct({{0, 1}, {4000, 8000, 16000}})
    ->ArgNames({"tiles", "width"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 30 strokes 100 pixels apart, each its own step: the time per stroke (opening the step and
// saving its tiles as its dabs reach them) and what the history then holds, against 30 copies.
// The pool is cold at the first of them and warm after (each iteration starts a new history).
void BM_HistoryThinStrokes(benchmark::State& state) {
    const int side = int(state.range(0));
    double held = 0;
    for (auto _ : state) {
        THistory history(30, side);
        for (int i = 0; i < 30; ++i) {
            history.SaveUndo(Canvas());
            Stroke(history, 100 + 100 * i);
        }
        held = double(history.StepBytes());
        state.PauseTiming();
        history.Clear();
        state.ResumeTiming();
    }
    const double copies = 30.0 * double(Canvas().BytesPerLine()) * Height;
    state.counters["history_MiB"] = held / (1 << 20);
    state.counters["copies_MiB"] = copies / (1 << 20);
    state.counters["percent"] = 100 * held / copies;
    state.SetItemsProcessed(state.iterations() * 30);
    state.SetLabel("tiles of " + std::to_string(side) + "; items are strokes");
}
BENCHMARK(BM_HistoryThinStrokes)->Arg(32)->Arg(64)->Arg(128)->ArgName("tile")->Unit(benchmark::kMillisecond);

// Undo and Redo of one such stroke: the step's tiles swapped with the canvas's, and back.
void BM_HistoryUndoRedo(benchmark::State& state) {
    THistory history(30, int(state.range(0)));
    history.SaveUndo(Canvas());
    Stroke(history, 1500);
    for (auto _ : state) {
        history.Undo(Canvas());
        history.Redo(Canvas());
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel("one 600-pixel stroke, tiles of " + std::to_string(state.range(0)) +
                   "; items are undos and redos");
}
BENCHMARK(BM_HistoryUndoRedo)->Arg(64)->Arg(128)->ArgName("tile")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
