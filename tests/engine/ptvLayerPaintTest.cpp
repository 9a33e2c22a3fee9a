// A dab on a layer: opaque pixels byte for byte as StampDab on the background, transparent ones
// the paint and the dab's alpha, the ones between within a level of the formulas in reals; Lock
// alpha, the eraser, the pick-ups, and which tiles a dab makes. Every path the engine can take
// (plain or widest rows, one thread or the pool) is held to the same bytes.
#include "ptvLayerPaint.h"
#include "BlendTable.h"
#include "PixelPaths.h"
#include "ptvCompositor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace ptv;

namespace {

struct TTip {
    TBitmap Colours, Mask;
};

// A tip of random colours and a random mask, whose bytes lean to the two ends (no effect, full
// effect), as a fibre tip's do.
TTip RandomTip(std::mt19937& rng, int width, int height) {
    TTip tip;
    tip.Colours.SetSize(width, height);
    tip.Mask.SetSize(width, height);
    MakeGrayBitmap(tip.Mask);
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 3);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < 3 * width; ++i)
            tip.Colours.ScanLine(j)[i] = std::uint8_t(byte(rng));
        for (int i = 0; i < width; ++i) {
            const int k = kind(rng);
            tip.Mask.ScanLine(j)[i] = std::uint8_t(k == 0 ? 255 : k == 1 ? 0 : byte(rng));
        }
    }
    return tip;
}

int RandomStrength(std::mt19937& rng) {
    const int strengths[] = {65536, 32768, 1, 257, 300};
    const int k = std::uniform_int_distribution<int>(0, 7)(rng);
    return k < 5 ? strengths[k] : std::uniform_int_distribution<int>(1, 65536)(rng);
}

// The layer's rectangle filled by pixel(x, y).
template <class TFn>
void FillLayer(TRgbaTiles& layer, const TPictureRect& rect, TFn&& pixel) {
    for (int y = rect.Top; y < rect.Top + rect.Height; ++y)
        for (int x = rect.Left; x < rect.Left + rect.Width; ++x)
            layer.SetPixel(x, y, pixel(x, y));
}

// The colour bytes of the layer's rectangle as a canvas (its pixel (0, 0) at rect's top-left).
TBitmap CanvasOf(const TRgbaTiles& layer, const TPictureRect& rect) {
    TBitmap canvas(rect.Width, rect.Height);
    for (int j = 0; j < rect.Height; ++j)
        for (int i = 0; i < rect.Width; ++i) {
            const TRgba p = layer.Pixel(rect.Left + i, rect.Top + j);
            std::uint8_t* c = canvas.ScanLine(j) + 3 * i;
            c[0] = p.B, c[1] = p.G, c[2] = p.R;
        }
    return canvas;
}

// A copy of every written tile.
TRgbaTiles Copy(const TRgbaTiles& layer) {
    TRgbaTiles copy;
    layer.ForEachTile(layer.PaintedTileBounds(), [&](int tx, int ty, const TRgbaTiles::TTile& tile) {
        copy.TileForWriting(tx, ty) = tile;
    });
    return copy;
}

// Every tile of both, pixel for pixel.
::testing::AssertionResult SameLayers(const TRgbaTiles& a, const TRgbaTiles& b) {
    if (a.TileCount() != b.TileCount())
        return ::testing::AssertionFailure() << a.TileCount() << " tiles against " << b.TileCount();
    bool same = true;
    std::string where;
    a.ForEachTile(a.PaintedTileBounds(), [&](int tx, int ty, const TRgbaTiles::TTile& tile) {
        const TRgbaTiles::TTile* other = b.Tile(tx, ty);
        if (same && (!other || *other != tile)) {
            same = false;
            where = std::to_string(tx) + ", " + std::to_string(ty);
        }
    });
    if (!same)
        return ::testing::AssertionFailure() << "tile " << where << " differs";
    return ::testing::AssertionSuccess();
}

int Coverage(const TBitmap& mask, int i, int j) {
    return MaskCoverage(mask.ScanLine(j)[i]);
}

int DabAlpha(int strength, int coverage) {
    return ((255 * strength) >> 16) * coverage >> 8;
}

// The mixed pixel in reals: colour and alpha before rounding.
struct TReal {
    double C[3], A;
};
TReal MixInReals(int mode, const TRgba& layer, const std::uint8_t* paint, int dabAlpha) {
    const double a = dabAlpha / 255.0, ad = layer.A / 255.0;
    const double ao = a + ad * (1 - a);
    const int d[3] = {layer.B, layer.G, layer.R};
    TReal out{};
    for (int k = 0; k < 3; ++k) {
        const double cs = (1 - ad) * paint[k] + ad * ReferenceBlend(mode, d[k], paint[k]);
        out.C[k] = (a * cs + (1 - a) * ad * d[k]) / ao;
    }
    out.A = 255 * ao;
    return out;
}

const TPictureRect Area{-70, -70, 200, 200}; // across tile edges, at negative coordinates too

} // namespace

TEST(LayerPaint, AnOpaqueLayerPaintsByteForByteAsTheBackgroundInEveryMode) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        for (int mode : {0, 1, 2, 3, 4, 5, 6, 9}) {
            for (int trial = 0; trial < 12; ++trial) {
                TRgbaTiles layer;
                FillLayer(layer, Area, [&](int, int) {
                    return TRgba{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                                 255};
                });
                TBitmap canvas = CanvasOf(layer, Area);
                const int side = trial == 0 ? 75 : std::uniform_int_distribution<int>(1, 90)(rng);
                const int width = side, height = trial % 3 ? side : std::max(1, side / 2);
                TTip tip = RandomTip(rng, width, height);
                const int x =
                    std::uniform_int_distribution<int>(Area.Left, Area.Left + Area.Width - width)(rng);
                const int y =
                    std::uniform_int_distribution<int>(Area.Top, Area.Top + Area.Height - height)(rng);
                const int strength = RandomStrength(rng);
                const std::size_t tiles = layer.TileCount();
                StampDabOnLayer(layer, x, y, tip.Colours, tip.Mask, strength, mode, false);
                StampDab(canvas, x - Area.Left, y - Area.Top, tip.Colours, 0, 0, tip.Mask, strength, mode);
                ASSERT_EQ(layer.TileCount(), tiles);
                TRgbaTiles expected;
                FillLayer(expected, Area, [&](int px, int py) {
                    const std::uint8_t* c = canvas.ScanLine(py - Area.Top) + 3 * (px - Area.Left);
                    return TRgba{c[0], c[1], c[2], 255};
                });
                ASSERT_TRUE(SameLayers(layer, expected))
                    << path.Name << ", mode " << mode << ", trial " << trial << ", " << width << " x "
                    << height << " at " << x << ", " << y << ", strength " << strength;
            }
        }
    }
}

// A Size 1000 dab is split between the pool's threads: the same bytes as on one thread and as
// StampDab's on the background.
TEST(LayerPaint, ABigDabOnAnOpaqueLayerIsTheBackgroundsOnEveryPath) {
    std::mt19937 rng(5);
    const int side = 1414;
    TTip tip = RandomTip(rng, side, side);
    const TPictureRect area{-30, -30, side + 60, side + 60};
    TRgbaTiles start;
    FillLayer(start, area, [](int x, int y) {
        return TRgba{std::uint8_t(x * 7 + y), std::uint8_t(x ^ y), std::uint8_t(y * 3), 255};
    });
    TBitmap canvas = CanvasOf(start, area);
    StampDab(canvas, 13, 17, tip.Colours, 0, 0, tip.Mask, 40000, bmColorBurn);
    TRgbaTiles expected;
    FillLayer(expected, area, [&](int x, int y) {
        const std::uint8_t* c = canvas.ScanLine(y - area.Top) + 3 * (x - area.Left);
        return TRgba{c[0], c[1], c[2], 255};
    });
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        TRgbaTiles layer = Copy(start);
        StampDabOnLayer(layer, area.Left + 13, area.Top + 17, tip.Colours, tip.Mask, 40000, bmColorBurn,
                        false);
        EXPECT_TRUE(SameLayers(layer, expected)) << path.Name;
    }
}

TEST(LayerPaint, ATransparentPixelTakesThePaintWithTheDabsAlpha) {
    std::mt19937 rng(12);
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        for (int trial = 0; trial < 30; ++trial) {
            const int mode = trial % 7;
            const int side = std::uniform_int_distribution<int>(1, 90)(rng);
            TTip tip = RandomTip(rng, side, side);
            const int x = std::uniform_int_distribution<int>(-150, 100)(rng);
            const int y = std::uniform_int_distribution<int>(-150, 100)(rng);
            const int strength = RandomStrength(rng);
            // Half the trials on a layer whose tiles are written but clear, their colour bytes
            // left by an eraser: where the dab lays no alpha they stay as they are.
            TRgbaTiles layer;
            const TRgba clear = trial % 2 ? TRgba{7, 8, 9, 0} : TRgba{};
            if (trial % 2)
                FillLayer(layer, {-200, -200, 400, 400}, [&](int, int) { return clear; });
            StampDabOnLayer(layer, x, y, tip.Colours, tip.Mask, strength, mode, false);
            for (int j = -1; j <= side; ++j)
                for (int i = -1; i <= side; ++i) {
                    const bool inside = i >= 0 && j >= 0 && i < side && j < side;
                    const int a = inside ? DabAlpha(strength, Coverage(tip.Mask, i, j)) : 0;
                    TRgba want = clear;
                    if (a > 0) {
                        const std::uint8_t* s = tip.Colours.ScanLine(j) + 3 * i;
                        want = {s[0], s[1], s[2], std::uint8_t(a)};
                    }
                    ASSERT_EQ(layer.Pixel(x + i, y + j), want)
                        << path.Name << ", trial " << trial << ", pixel " << i << ", " << j;
                }
        }
    }
}

// Hand-worked cases beside random ones: the alpha exactly, the colour within one level of the
// formulas in double precision, and nearly always the nearest byte (a colour merely truncated,
// or weights a little off, would be one level off far more often).
TEST(LayerPaint, AHalfTransparentPixelIsSourceOverWithinOneLevelOfReals) {
    struct TCase {
        int Mode;
        TRgba Layer;
        std::uint8_t Paint[3];
        std::uint8_t Mask;
        int Strength;
        TRgba Want;
    };
    const TCase cases[] = {
        // a = 127 / 255 of black over 200 at alpha 128: 255 αo = 191.25, Co = 67.19.
        {bmNormal, {200, 200, 200, 128}, {0, 0, 0}, 0, 32768, {67, 67, 67, 191}},
        // Full alpha: the result is Cs' = (191 s + 64 r) / 255, r = s d / 255 truncated
        // (78, 58, 39): 169.38, 89.46, 47.24.
        {bmMultiply, {100, 150, 200, 64}, {200, 100, 50}, 0, 65536, {169, 89, 47, 255}},
        // Mask 128 (coverage 127): a = 126; Screen's r = (241, 192, 251).
        {bmScreen, {10, 128, 250, 200}, {240, 128, 5}, 128, 65536, {138, 156, 221, 227}},
        // Alpha 1 under the dab's alpha 1: 255 αo = 1.996, Co = (255 s + 254 d) / 509, so
        // 127.75 and 127.25: the paint weighs a little more.
        {bmNormal, {0, 100, 255, 1}, {255, 100, 0}, 0, 258, {128, 100, 127, 2}},
    };
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        for (const TCase& c : cases) {
            TRgbaTiles layer;
            TBitmap colours(9, 1), mask(9, 1);
            MakeGrayBitmap(mask);
            for (int i = 0; i < 9; ++i) {
                layer.SetPixel(i, 0, c.Layer);
                std::memcpy(colours.ScanLine(0) + 3 * i, c.Paint, 3);
                mask.ScanLine(0)[i] = c.Mask;
            }
            StampDabOnLayer(layer, 0, 0, colours, mask, c.Strength, c.Mode, false);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(layer.Pixel(i, 0), c.Want) << path.Name << ", mode " << c.Mode << ", pixel " << i;
        }
    }

    std::mt19937 rng(13);
    std::uniform_int_distribution<int> byte(0, 255), alpha(1, 254);
    std::vector<TRgbaTiles> results;
    int bytes = 0, nearest = 0;
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        rng.seed(13);
        for (int mode = 0; mode < 7; ++mode) {
            const int side = 75;
            TTip tip = RandomTip(rng, side, side);
            TRgbaTiles layer;
            FillLayer(layer, {-10, -10, side, side}, [&](int, int) {
                return TRgba{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                             std::uint8_t(alpha(rng))};
            });
            const TRgbaTiles before = Copy(layer);
            // Strong enough in every mode that the blend's result weighs: a strength of 1 or 257
            // lays alpha 0 or 1, and a wrong blend would still land within a level.
            const int strength = mode % 2 == 0 ? 65536 : 32768;
            StampDabOnLayer(layer, -10, -10, tip.Colours, tip.Mask, strength, mode, false);
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < side; ++i) {
                    const TRgba was = before.Pixel(i - 10, j - 10), got = layer.Pixel(i - 10, j - 10);
                    const int a = DabAlpha(strength, Coverage(tip.Mask, i, j));
                    if (a == 0) {
                        ASSERT_EQ(got, was);
                        continue;
                    }
                    const TReal want = MixInReals(mode, was, tip.Colours.ScanLine(j) + 3 * i, a);
                    ASSERT_EQ(got.A, std::nearbyint(want.A)) << path.Name << ", mode " << mode;
                    const int c[3] = {got.B, got.G, got.R};
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_LE(std::fabs(c[k] - want.C[k]), 1.0)
                            << path.Name << ", mode " << mode << ", pixel " << i << ", " << j << ", byte "
                            << k;
                        ++bytes;
                        nearest += c[k] == std::nearbyint(want.C[k]);
                    }
                }
            results.push_back(std::move(layer));
        }
    }
    EXPECT_GE(nearest, bytes - bytes / 100) << nearest << " of " << bytes << " bytes the nearest";
    // Every path gives the same bytes.
    for (std::size_t k = 7; k < results.size(); ++k)
        EXPECT_TRUE(SameLayers(results[k], results[k % 7])) << "path " << k / 7 << ", mode " << k % 7;
}

// Layers whose alpha runs 0, 1, 128, 254 and 255 pixel by pixel, through every path: all kinds side
// by side in the same eight pixels.
TEST(LayerPaint, EveryPathGivesTheSameBytesOnALayerOfMixedAlpha) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::uint8_t alphas[] = {0, 1, 128, 254, 255, 255, 0, 77};
    for (bool lockAlpha : {false, true})
        for (int mode = 0; mode < 7; ++mode) {
            TTip tip = RandomTip(rng, 90, 70);
            TRgbaTiles start;
            FillLayer(start, {-40, -40, 160, 160}, [&](int x, int y) {
                return TRgba{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                             alphas[(x * 3 + y) & 7]};
            });
            std::vector<TRgbaTiles> results;
            for (const TPathCase& path : PathCases()) {
                const TPathScope scope(path);
                TRgbaTiles layer = Copy(start);
                StampDabOnLayer(layer, -33, -21, tip.Colours, tip.Mask, mode % 2 ? 65536 : 20000, mode,
                                lockAlpha);
                results.push_back(std::move(layer));
            }
            for (std::size_t k = 1; k < results.size(); ++k)
                EXPECT_TRUE(SameLayers(results[k], results[0]))
                    << PathCases()[k].Name << ", mode " << mode << (lockAlpha ? ", lock alpha" : "");
        }
}

TEST(LayerPaint, LockAlphaTakesTheOpaqueStepOnColourAndKeepsEveryAlpha) {
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::uint8_t alphas[] = {0, 1, 100, 254, 255};
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        for (int mode = 0; mode < 7; ++mode) {
            TRgbaTiles layer;
            FillLayer(layer, Area, [&](int, int) {
                return TRgba{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                             alphas[byte(rng) % 5]};
            });
            const TRgbaTiles before = Copy(layer);
            TBitmap canvas = CanvasOf(layer, Area);
            TTip tip = RandomTip(rng, 75, 75);
            const int strength = RandomStrength(rng);
            // The dab reaches past the filled area, over tiles never written: none is made.
            const int x = Area.Left + Area.Width - 40, y = Area.Top - 20;
            const std::size_t tiles = layer.TileCount();
            StampDabOnLayer(layer, x, y, tip.Colours, tip.Mask, strength, mode, true);
            StampDab(canvas, x - Area.Left, y - Area.Top, tip.Colours, 0, 0, tip.Mask, strength, mode);
            EXPECT_EQ(layer.TileCount(), tiles);
            for (int py = Area.Top; py < Area.Top + Area.Height; ++py)
                for (int px = Area.Left; px < Area.Left + Area.Width; ++px) {
                    const TRgba was = before.Pixel(px, py), got = layer.Pixel(px, py);
                    const std::uint8_t* c = canvas.ScanLine(py - Area.Top) + 3 * (px - Area.Left);
                    const TRgba want = was.A == 0 ? was : TRgba{c[0], c[1], c[2], was.A};
                    ASSERT_EQ(got, want) << path.Name << ", mode " << mode << ", at " << px << ", " << py;
                }
        }
    }
}

// The eraser's alpha is StampDab's Normal step toward 0: the step of a grey canvas toward black.
TEST(LayerPaint, TheEraserTakesAlphaByTheNormalStepAndKeepsTheColour) {
    std::mt19937 rng(15);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        for (int trial = 0; trial < 8; ++trial) {
            TRgbaTiles layer;
            FillLayer(layer, Area, [&](int, int) {
                return TRgba{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                             std::uint8_t(trial % 2 ? 255 : byte(rng))};
            });
            const TRgbaTiles before = Copy(layer);
            TBitmap greys(Area.Width, Area.Height), black(Area.Width, Area.Height);
            for (int j = 0; j < Area.Height; ++j)
                for (int i = 0; i < Area.Width; ++i)
                    std::memset(greys.ScanLine(j) + 3 * i, before.Pixel(Area.Left + i, Area.Top + j).A, 3);
            TTip tip = RandomTip(rng, 80, 80);
            const int strength = RandomStrength(rng);
            const int x = Area.Left + Area.Width - 50, y = Area.Top - 30; // past the written tiles too
            const std::size_t tiles = layer.TileCount();
            EraseDabOnLayer(layer, x, y, tip.Mask, strength);
            StampDab(greys, x - Area.Left, y - Area.Top, black, x - Area.Left, y - Area.Top, tip.Mask,
                     strength, bmNormal);
            EXPECT_EQ(layer.TileCount(), tiles);
            for (int py = Area.Top; py < Area.Top + Area.Height; ++py)
                for (int px = Area.Left; px < Area.Left + Area.Width; ++px) {
                    const TRgba was = before.Pixel(px, py);
                    const TRgba want{was.B, was.G, was.R,
                                     greys.ScanLine(py - Area.Top)[3 * (px - Area.Left)]};
                    ASSERT_EQ(layer.Pixel(px, py), want) << path.Name << ", at " << px << ", " << py;
                }
        }
    }
}

namespace {

// The pick-up as a rule: StampDab's Normal step of the tip toward the colours under it, through a
// mask of 255 - α, off the canvas-like surface of those colours.
TBitmap PickedUp(const TBitmap& tipColours, const std::vector<TRgba>& under, int strength) {
    const int width = tipColours.Width(), height = tipColours.Height();
    TBitmap tip, colours(width, height), mask(width, height);
    tip.Assign(tipColours);
    MakeGrayBitmap(mask);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const TRgba p = under[std::size_t(j * width + i)];
            std::uint8_t* c = colours.ScanLine(j) + 3 * i;
            c[0] = p.B, c[1] = p.G, c[2] = p.R;
            mask.ScanLine(j)[i] = std::uint8_t(255 - p.A);
        }
    StampDab(tip, 0, 0, colours, 0, 0, mask, strength, bmNormal);
    return tip;
}

::testing::AssertionResult SameBitmaps(const TBitmap& a, const TBitmap& b) {
    for (int j = 0; j < a.Height(); ++j)
        for (int i = 0; i < 3 * a.Width(); ++i)
            if (a.ScanLine(j)[i] != b.ScanLine(j)[i])
                return ::testing::AssertionFailure()
                       << "byte " << i << " of row " << j << ": " << int(a.ScanLine(j)[i]) << " against "
                       << int(b.ScanLine(j)[i]);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(LayerPaint, PickUpFromTheLayerTakesItsColourByItsAlpha) {
    std::mt19937 rng(16);
    std::uniform_int_distribution<int> byte(0, 255);
    const int side = 75;
    // Transparent, opaque and in-between pixels, and tiles never written (part of the tip's square
    // lies beyond the filled area).
    TRgbaTiles layer;
    FillLayer(layer, {-100, -100, 150, 150}, [&](int x, int) {
        const int k = byte(rng) % 4;
        return TRgba{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                     std::uint8_t(k == 0              ? 0
                                  : k == 1 || x < -90 ? 255
                                                      : byte(rng))};
    });
    const int x = 50 - side + 20, y = -110;
    TTip tip = RandomTip(rng, side, side);
    std::vector<TRgba> under;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            under.push_back(layer.Pixel(x + i, y + j));
    for (const TPathCase& path : PathCases())
        for (int strength : {65536, 40000, 700}) {
            const TPathScope scope(path);
            const TBitmap want = PickedUp(tip.Colours, under, strength);
            TBitmap got;
            got.Assign(tip.Colours);
            PickUpFromLayer(got, layer, x, y, strength);
            EXPECT_TRUE(SameBitmaps(got, want)) << path.Name << ", strength " << strength;
        }
    // Where the layer is opaque the pick-up is the background's, and a transparent layer leaves
    // the paint as it is.
    TRgbaTiles opaque;
    FillLayer(opaque, {0, 0, side, side}, [&](int px, int py) {
        return TRgba{std::uint8_t(px), std::uint8_t(py), std::uint8_t(px + py), 255};
    });
    TBitmap canvas = CanvasOf(opaque, {0, 0, side, side}), allOver(side, side);
    FillGrayBitmap(allOver, 0);
    TBitmap want, got;
    want.Assign(tip.Colours);
    got.Assign(tip.Colours);
    StampDab(want, 0, 0, canvas, 0, 0, allOver, 30000, bmNormal);
    PickUpFromLayer(got, opaque, 0, 0, 30000);
    EXPECT_TRUE(SameBitmaps(got, want));
    PickUpFromLayer(got, TRgbaTiles{}, 0, 0, 65536);
    EXPECT_TRUE(SameBitmaps(got, want));
    // Pixels outside the clip are left alone as off-canvas ones are on the background.
    got.Assign(tip.Colours);
    PickUpFromLayer(got, opaque, 0, 0, 65536, {0, 0, 10, side});
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            ASSERT_EQ(
                std::memcmp(got.ScanLine(j) + 3 * i, (i < 10 ? canvas : tip.Colours).ScanLine(j) + 3 * i, 3),
                0)
                << i << ", " << j;
}

TEST(LayerPaint, PickUpFromTheCompositeTakesItsColourByItsAlpha) {
    std::mt19937 rng(18);
    std::uniform_int_distribution<int> byte(0, 255);
    const int width = 40, height = 30, stride = 47;
    std::vector<TRgba> composite(std::size_t(stride * height));
    std::vector<TRgba> under;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < stride; ++i) {
            const int k = byte(rng) % 3;
            const TRgba p{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                          std::uint8_t(k == 0   ? 0
                                       : k == 1 ? 255
                                                : byte(rng))};
            composite[std::size_t(j * stride + i)] = p;
            if (i < width)
                under.push_back(p);
        }
    TTip tip = RandomTip(rng, width, height);
    const TBitmap want = PickedUp(tip.Colours, under, 50000);
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        TBitmap got;
        got.Assign(tip.Colours);
        PickUpFromComposite(got, composite.data(), stride, 50000);
        EXPECT_TRUE(SameBitmaps(got, want)) << path.Name;
    }
    PickUpFromComposite(tip.Colours, composite.data(), stride, 50000);
    // Strength 0 takes nothing.
    PickUpFromComposite(
        tip.Colours, std::vector<TRgba>(std::size_t(stride * height), TRgba{1, 2, 3, 255}).data(), stride, 0);
    EXPECT_TRUE(SameBitmaps(tip.Colours, want));
}

// A tile is made only where a pixel gets alpha: for every mask byte and a range of strengths, a
// dab of one pixel alone in its tile makes the tile exactly when its alpha is above 0.
TEST(LayerPaint, ATileIsMadeOnlyWherePaintLands) {
    for (const TPathCase& path : PathCases()) {
        const TPathScope scope(path);
        for (int strength : {0, 200, 257, 258, 300, 513, 600, 1000, 1029, 20000, 65535, 65536, 70000}) {
            for (int m = 0; m < 256; ++m) {
                TBitmap colours(1, 1), mask(1, 1);
                FillGrayBitmap(mask, std::uint8_t(m));
                colours.ScanLine(0)[0] = 9;
                TRgbaTiles layer;
                StampDabOnLayer(layer, -65, 130, colours, mask, strength, bmNormal, false);
                const int a = DabAlpha(std::min(strength, 65536), MaskCoverage(std::uint8_t(m)));
                ASSERT_EQ(layer.TileCount(), a > 0 ? 1u : 0u) << "strength " << strength << ", mask " << m;
                if (a > 0) {
                    ASSERT_EQ(layer.Pixel(-65, 130), (TRgba{9, 0, 0, std::uint8_t(a)}));
                }
            }
        }
        // A dab over four tiles whose fibres reach only one: one tile. A dab outside the clip: none.
        std::mt19937 rng(19);
        TTip tip = RandomTip(rng, 40, 40);
        for (int j = 0; j < 40; ++j)
            for (int i = 0; i < 40; ++i)
                if (i < 20 || j < 20)
                    tip.Mask.ScanLine(j)[i] = 255;
        TRgbaTiles layer;
        StampDabOnLayer(layer, -20, -20, tip.Colours, tip.Mask, 65536, bmScreen, false);
        EXPECT_EQ(layer.TileCount(), 1u);
        EXPECT_NE(layer.Tile(0, 0), nullptr);
        StampDabOnLayer(layer, 300, 300, tip.Colours, tip.Mask, 65536, bmNormal, false, {0, 0, 320, 320});
        EXPECT_EQ(layer.TileCount(), 1u);
        // Cut by the clip: only the pixels inside it change.
        TRgbaTiles clipped;
        FillGrayBitmap(tip.Mask, 0);
        StampDabOnLayer(clipped, 0, 0, tip.Colours, tip.Mask, 65536, bmNormal, false, {5, 6, 10, 20});
        for (int y = -1; y < 41; ++y)
            for (int x = -1; x < 41; ++x)
                ASSERT_EQ(clipped.Pixel(x, y).A, x >= 5 && x < 15 && y >= 6 && y < 26 ? 255 : 0)
                    << x << ", " << y;
    }
}

// A dab far off, at the ends of the coordinates, paints where it lands or nowhere, and never wraps.
TEST(LayerPaint, DabsAtTheEndsOfTheCoordinatesStayInBounds) {
    std::mt19937 rng(20);
    TTip tip = RandomTip(rng, 30, 30);
    FillGrayBitmap(tip.Mask, 0);
    TRgbaTiles layer;
    StampDabOnLayer(layer, -1000005, 999990, tip.Colours, tip.Mask, 65536, bmNormal, false);
    EXPECT_EQ(layer.Pixel(-1000005, 999990).A, 255);
    EXPECT_EQ(layer.Pixel(-1000005 + 29, 999990 + 29).A, 255);
    EXPECT_EQ(layer.Pixel(-1000005 + 30, 999990).A, 0);
    const std::size_t tiles = layer.TileCount();
    StampDabOnLayer(layer, 2147483640, -2147483647, tip.Colours, tip.Mask, 65536, bmNormal, false);
    EraseDabOnLayer(layer, 2147483640, 2147483640, tip.Mask, 65536);
    EXPECT_EQ(layer.TileCount(), tiles);
}
