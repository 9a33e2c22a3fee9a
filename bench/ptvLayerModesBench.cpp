// The layer modes: one 4000-pixel row of a layer onto a straight-alpha row and onto the opaque
// background, the fast rows (on AVX2 and on the plain path) beside the double-precision reference
// rows they are held to and beside a copy of the same bytes; and the rows that show a layer's row
// over the checkerboard and over white.
#include "BrushPaths.h"
#include "ptvLayerModes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace ptv;

namespace {

constexpr int Width = 4000;

// What the rows hold: random bytes everywhere, or one of the cases a painted layer mostly is.
enum TContent : int {
    ctRandom,        // every alpha and colour at random
    ctOpaqueLayer,   // an opaque source over a random backdrop
    ctClearLayer,    // a transparent source (an empty part of a layer)
    ctClearBackdrop, // a random source over a transparent backdrop
    ctHalfOverHalf,  // a source of alpha 128 over a backdrop of alpha 128, as glazes over glazes
};

struct TRows {
    std::vector<TRgba> Src, Backdrop, Out;
    std::vector<std::uint8_t> Bgr;
    explicit TRows(int content = ctRandom) : Src(Width), Backdrop(Width), Out(Width), Bgr(3 * Width) {
        std::mt19937 random(1);
        auto pixel = [&] {
            return TRgba{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                         std::uint8_t(random())};
        };
        for (int i = 0; i < Width; ++i) {
            Src[i] = pixel();
            Backdrop[i] = pixel();
            switch (content) {
            case ctOpaqueLayer:
                Src[i].A = 255;
                break;
            case ctClearLayer:
                Src[i].A = 0;
                break;
            case ctClearBackdrop:
                Backdrop[i].A = 0;
                break;
            case ctHalfOverHalf:
                Src[i].A = Backdrop[i].A = 128;
                break;
            default:
                break;
            }
        }
        for (auto& b : Bgr)
            b = std::uint8_t(random());
    }
};

// The three ways through a mode: the program's (the widest rows), the plain rows, the reference.
enum TWay : int { wayWidest, wayPlain, wayReference };

void BM_LayerRow(benchmark::State& state) {
    const int mode = int(state.range(0)), way = int(state.range(1)), opacity = int(state.range(3));
    const bool clip = state.range(4) != 0;
    TRows rows(int(state.range(2)));
    TBrushPaths path(way == wayPlain);
    for (auto _ : state) {
        rows.Out = rows.Backdrop;
        (way == wayReference ? CompositeLayerRowReference : CompositeLayerRow)(
            rows.Out.data(), rows.Src.data(), Width, std::uint8_t(opacity), mode, clip);
        benchmark::DoNotOptimize(rows.Out.data());
    }
    state.SetItemsProcessed(state.iterations() * Width);
}

void BM_LayerRowOnOpaque(benchmark::State& state) {
    const int mode = int(state.range(0)), way = int(state.range(1)), opacity = int(state.range(3));
    TRows rows(int(state.range(2)));
    TBrushPaths path(way == wayPlain);
    for (auto _ : state) {
        (way == wayReference ? CompositeLayerRowOnOpaqueReference : CompositeLayerRowOnOpaque)(
            rows.Out.data(), rows.Bgr.data(), rows.Src.data(), Width, std::uint8_t(opacity), mode, false);
        benchmark::DoNotOptimize(rows.Out.data());
    }
    state.SetItemsProcessed(state.iterations() * Width);
}

void ModeArgs(benchmark::internal::Benchmark* b, bool clipToo) {
    b->ArgNames({"mode", "way", "content", "opacity", "clip"});
    for (const int mode : {lmNormal, lmMultiply, lmScreen, lmDarken, lmLighten, lmDifference, lmLinearDodge,
                           lmLinearBurn, lmErase})
        for (const int way : {wayWidest, wayPlain, wayReference})
            b->Args({mode, way, ctRandom, 200, 0});
    // The modes that take the reference rows whichever way.
    for (const int mode : {lmSoftLight, lmHue})
        b->Args({mode, wayWidest, ctRandom, 200, 0});
    // Normal at full opacity, as most layers are, and on what a painted layer mostly holds.
    for (const int way : {wayWidest, wayPlain, wayReference})
        b->Args({lmNormal, way, ctRandom, 255, 0});
    for (const int content : {ctOpaqueLayer, ctClearLayer, ctClearBackdrop, ctHalfOverHalf})
        for (const int way : {wayWidest, wayReference})
            b->Args({lmNormal, way, content, 255, 0});
    if (clipToo)
        for (const int opacity : {200, 255})
            for (const int way : {wayWidest, wayPlain, wayReference})
                b->Args({lmNormal, way, ctRandom, opacity, 1});
}

BENCHMARK(BM_LayerRow)->Apply([](benchmark::internal::Benchmark* b) { ModeArgs(b, true); });
BENCHMARK(BM_LayerRowOnOpaque)->Apply([](benchmark::internal::Benchmark* b) { ModeArgs(b, false); });

// The reference: a copy of the layer row's bytes onto the backdrop row.
void BM_MemcpyLayerRow(benchmark::State& state) {
    TRows rows;
    for (auto _ : state) {
        std::memcpy(rows.Out.data(), rows.Src.data(), Width * sizeof(TRgba));
        benchmark::DoNotOptimize(rows.Out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Width);
}
BENCHMARK(BM_MemcpyLayerRow);

// A row of the picture for the screen, over the checkerboard, beside the reference rows onto a
// row of the checkerboard's colours (which then still lack the conversion to 32-bit words).
void BM_RowOverChecker(benchmark::State& state) {
    TRows rows;
    std::vector<std::uint32_t> out(Width);
    for (auto _ : state) {
        RgbaRowOverCheckerToRgb32(out.data(), rows.Src.data(), Width, -3, 5);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Width);
}
BENCHMARK(BM_RowOverChecker);

void BM_RowOverWhite(benchmark::State& state) {
    TRows rows;
    for (auto _ : state) {
        RgbaRowOverWhiteToBgr(rows.Bgr.data(), rows.Src.data(), Width);
        benchmark::DoNotOptimize(rows.Bgr.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Width);
}
BENCHMARK(BM_RowOverWhite);

void BM_RowOverCheckerReference(benchmark::State& state) {
    TRows rows;
    for (int i = 0; i < Width; ++i)
        std::memset(&rows.Bgr[3 * i],
                    ((i + 5) / 8 + 0) % 2 ? int(CheckerDark & 0xFF) : int(CheckerLight & 0xFF), 3);
    for (auto _ : state) {
        CompositeLayerRowOnOpaqueReference(rows.Out.data(), rows.Bgr.data(), rows.Src.data(), Width, 255,
                                           lmNormal, false);
        benchmark::DoNotOptimize(rows.Out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Width);
}
BENCHMARK(BM_RowOverCheckerReference);

} // namespace

BENCHMARK_MAIN();
