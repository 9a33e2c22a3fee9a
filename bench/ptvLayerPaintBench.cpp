// A dab on a layer beside the same dab on the background, in the same run: StampDab on a 24-bit
// canvas is the reference, then the dab on an opaque layer, a transparent one (its tiles written,
// their alpha 0), a half-transparent one (alpha 128 throughout) and an empty one (the dab makes
// its tiles). Read as a ratio to the background's figure of the same mode and strength.
#include "ptvBrushes.h"
#include "ptvCompositor.h"
#include "ptvLayerPaint.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace ptv;

namespace {

TPaintColors StartPaint() {
    TPaintColors paint;
    for (int i = 0; i < 64; ++i)
        paint[std::size_t(i)] = 0xFF0000u + TColor(i) * 1024u;
    return paint;
}

enum TSurface { sfBackground, sfOpaque, sfTransparent, sfHalf, sfEmpty };
const char* const SurfaceNames[] = {"background (StampDab)", "opaque layer", "transparent layer",
                                    "half-transparent layer", "empty layer"};

constexpr int Side = 1024;
constexpr int Spacing = 80; // the dabs of a sweep do not overlap: each finds the surface as made

std::uint8_t PatternByte(int x, int y, int k) {
    return std::uint8_t(((3 * x + k) * 7 + y * 13) & 255);
}

struct TLayerDabFixture {
    TBitmap Canvas, Mask, Colours, FreshCanvas;
    TRgbaTiles Layer, FreshLayer;
    TLayerDabFixture(const TBrushTipParams& tip, TSurface surface) {
        RandSeed(1);
        RenderBrushTip(Mask, tip);
        Colours.SetSize(Mask.Width(), Mask.Height());
        RenderTipColors(Colours, tip, StartPaint());
        Make(surface);
        FreshCanvas.Assign(Canvas);
        Copy(Layer, FreshLayer);
    }
    static void Copy(const TRgbaTiles& from, TRgbaTiles& to) {
        to.Clear();
        from.ForEachTile(from.PaintedTileBounds(), [&](int tx, int ty, const TRgbaTiles::TTile& tile) {
            to.TileForWriting(tx, ty) = tile;
        });
    }
    // Back to the surface as made, for the next sweep.
    void Restore() {
        Canvas.Assign(FreshCanvas);
        Copy(FreshLayer, Layer);
    }
    // The surface as every sweep starts on it: the same colour bytes on the canvas and the layers.
    void Make(TSurface surface) {
        const int side = std::max(Side, Mask.Width() + 64);
        if (surface == sfBackground) {
            Canvas.SetSize(side, side);
            for (int row = 0; row < side; ++row)
                for (int i = 0; i < 3 * side; ++i)
                    Canvas.ScanLine(row)[i] = PatternByte(i / 3, row, i % 3);
            return;
        }
        Layer.Clear();
        if (surface == sfEmpty)
            return;
        const std::uint8_t alpha = surface == sfOpaque ? 255 : surface == sfHalf ? 128 : 0;
        for (int ty = 0; ty * TRgbaTiles::TileSide < side; ++ty)
            for (int tx = 0; tx * TRgbaTiles::TileSide < side; ++tx) {
                TRgbaTiles::TTile& tile = Layer.TileForWriting(tx, ty);
                for (int j = 0; j < TRgbaTiles::TileSide; ++j)
                    for (int i = 0; i < TRgbaTiles::TileSide; ++i) {
                        const int x = tx * TRgbaTiles::TileSide + i, y = ty * TRgbaTiles::TileSide + j;
                        tile[std::size_t(j * TRgbaTiles::TileSide + i)] = {
                            PatternByte(x, y, 0), PatternByte(x, y, 1), PatternByte(x, y, 2), alpha};
                    }
            }
    }
};

enum TAction { acPaint, acErase, acPickUp };

// Dabs on a grid of places, the surface made again (outside the timing) after each sweep.
void DabLoop(benchmark::State& state, const TBrushTipParams& tip, TAction action) {
    const int mode = int(state.range(0));
    const auto surface = TSurface(state.range(1));
    const int strength = int(state.range(2));
    TLayerDabFixture f(tip, surface);
    const int places = std::max(1, (std::max(Side, f.Mask.Width() + 64) - f.Mask.Width()) / Spacing);
    // The eraser on the background lays the fill colour in Normal; a pick-up there is StampDab
    // from the canvas through a mask of 0s, as the picture's.
    TBitmap fill(f.Mask.Width(), f.Mask.Height()), allOver(f.Mask.Width(), f.Mask.Height());
    FillBitmap(fill, 0xFFFFFF);
    FillGrayBitmap(allOver, 0);
    int k = 0;
    for (auto _ : state) {
        const int x = 16 + (k % places) * Spacing, y = 16 + (k / places) * Spacing;
        if (action == acPaint && surface == sfBackground)
            StampDab(f.Canvas, x, y, f.Colours, 0, 0, f.Mask, strength, mode);
        else if (action == acPaint)
            StampDabOnLayer(f.Layer, x, y, f.Colours, f.Mask, strength, mode, false);
        else if (action == acErase && surface == sfBackground)
            StampDab(f.Canvas, x, y, fill, 0, 0, f.Mask, strength, bmNormal);
        else if (action == acErase)
            EraseDabOnLayer(f.Layer, x, y, f.Mask, strength);
        else if (surface == sfBackground)
            StampDab(f.Colours, 0, 0, f.Canvas, x, y, allOver, strength, bmNormal);
        else
            PickUpFromLayer(f.Colours, f.Layer, x, y, strength);
        benchmark::ClobberMemory();
        if (++k == places * places) {
            state.PauseTiming();
            k = 0;
            f.Restore();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(SurfaceNames[surface]);
}

// LayerDab/mode/surface/strength: the default 75-pixel tip.
void BM_LayerDab(benchmark::State& state) {
    DabLoop(state, TBrushTipParams{}, acPaint);
}
BENCHMARK(BM_LayerDab)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6},
                   {sfBackground, sfOpaque, sfTransparent, sfHalf, sfEmpty},
                   {65536, 32768}})
    ->ArgNames({"mode", "surface", "strength"});

// The Size 1000 tip (1414 pixels square), its rows split between the threads as on the background.
void BM_LayerDab1000(benchmark::State& state) {
    DabLoop(state, TBrushTipParams{1000, 1, 0.67, 1, 0.2, 0}, acPaint);
}
BENCHMARK(BM_LayerDab1000)
    ->ArgsProduct({{0, 4}, {sfBackground, sfOpaque, sfTransparent, sfHalf}, {65536}})
    ->ArgNames({"mode", "surface", "strength"})
    ->Unit(benchmark::kMicrosecond);

// LayerErase/0/surface/strength: the eraser's 75-pixel dab; on the background it lays the fill
// colour with StampDab.
void BM_LayerErase(benchmark::State& state) {
    DabLoop(state, TBrushTipParams{}, acErase);
}
BENCHMARK(BM_LayerErase)
    ->ArgsProduct({{0}, {sfBackground, sfOpaque, sfHalf}, {65536}})
    ->ArgNames({"mode", "surface", "strength"});

// LayerPickUp/0/surface/strength: the tip's colours taking up what lies under the 75-pixel tip,
// at absorption 0.5; on the background StampDab from the canvas.
void BM_LayerPickUp(benchmark::State& state) {
    DabLoop(state, TBrushTipParams{}, acPickUp);
}
BENCHMARK(BM_LayerPickUp)
    ->ArgsProduct({{0}, {sfBackground, sfOpaque, sfHalf, sfEmpty}, {32768}})
    ->ArgNames({"mode", "surface", "strength"});

} // namespace

BENCHMARK_MAIN();
