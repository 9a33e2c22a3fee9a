// The turns, flips and scaling of a layer with its canvas, and the filters on a layer, each against
// a plain per-pixel reference or the background's own command on the same colours.
#include "ptvLayerTransforms.h"
#include "ptvFilters.h"
#include "ptvResample.h"
#include "ptvTransforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace ptv;

namespace {

constexpr int W = 150, H = 97; // not a whole number of tiles either way

// Every pixel of a surface with alpha, as canvas coordinates of a layer at the offset.
struct TPlaced {
    int X, Y;
    TRgba P;
};
std::vector<TPlaced> Pixels(const TRgbaTiles& tiles, int ox, int oy) {
    std::vector<TPlaced> all;
    const TPictureRect b = tiles.PaintedTileBounds();
    for (int y = b.Top; y < b.Top + b.Height; ++y)
        for (int x = b.Left; x < b.Left + b.Width; ++x)
            if (const TRgba p = tiles.Pixel(x, y); p.A != 0)
                all.push_back({x + ox, y + oy, p});
    return all;
}

// Random pixels of random alpha scattered on the canvas and off it on every side (negative
// coordinates too), with a few dense blocks across tile edges.
TRgbaTiles Scattered(unsigned seed) {
    std::mt19937 random(seed);
    TRgbaTiles tiles;
    auto any = [&] {
        return TRgba{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                     std::uint8_t(1 + random() % 255)};
    };
    for (int i = 0; i < 3000; ++i)
        tiles.SetPixel(int(random() % 400) - 150, int(random() % 300) - 120, any());
    for (int y = 55; y < 75; ++y)
        for (int x = -10; x < 70; ++x)
            tiles.SetPixel(x, y, any());
    return tiles;
}

// Where each turn sends canvas pixel (x, y) of a W x H canvas.
struct TTurnCase {
    TLayerTurn Turn;
    const char* Name;
    std::function<std::pair<int, int>(int x, int y)> Map;
    std::function<void(const TBitmap&, TBitmap&)> Background;
};
const std::vector<TTurnCase>& TurnCases() {
    static const std::vector<TTurnCase> cases = {
        {ltClockwise, "clockwise",
         [](int x, int y) {
             return std::pair{H - 1 - y, x};
         },
         [](const TBitmap& s, TBitmap& t) { RotateClockwise(s, t); }},
        {ltCounterClockwise, "counter-clockwise",
         [](int x, int y) {
             return std::pair{y, W - 1 - x};
         },
         [](const TBitmap& s, TBitmap& t) { RotateCounterClockwise(s, t); }},
        {ltHalf, "half",
         [](int x, int y) {
             return std::pair{W - 1 - x, H - 1 - y};
         },
         [](const TBitmap& s, TBitmap& t) {
             t.Assign(s);
             Rotate180(t);
         }},
        {ltFlipHorizontally, "flip horizontally",
         [](int x, int y) {
             return std::pair{W - 1 - x, y};
         },
         [](const TBitmap& s, TBitmap& t) {
             t.Assign(s);
             FlipHorizontally(t);
         }},
        {ltFlipVertically, "flip vertically",
         [](int x, int y) {
             return std::pair{x, H - 1 - y};
         },
         [](const TBitmap& s, TBitmap& t) {
             t.Assign(s);
             FlipVertically(t);
         }},
    };
    return cases;
}

TBitmap RandomBitmap(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    TBitmap bitmap(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            bitmap.ScanLine(y)[x] = std::uint8_t(random());
    return bitmap;
}

// An opaque layer holding the bitmap's colours on the canvas.
TRgbaTiles OpaqueOf(const TBitmap& bitmap) {
    TRgbaTiles tiles;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            tiles.SetPixel(x, y, {p[0], p[1], p[2], 255});
        }
    return tiles;
}

} // namespace

// Every pixel, on the canvas or off it, lands where the turned canvas puts that canvas pixel, and
// nothing else appears; the source surface stays as it was.
TEST(LayerTransforms, TurnsAndFlipsMoveEveryPixelWhereTheCanvasGoes) {
    const TRgbaTiles source = Scattered(7);
    const int ox = 13, oy = -21;
    const std::vector<TPlaced> before = Pixels(source, ox, oy);
    ASSERT_GT(before.size(), 2000u);
    for (const TTurnCase& c : TurnCases()) {
        SCOPED_TRACE(c.Name);
        const TPlacedSurface turned = TurnLayer(source, ox, oy, W, H, c.Turn);
        ASSERT_NE(turned.Pixels.get(), &source);
        for (const TPlaced& p : before) {
            const auto [x, y] = c.Map(p.X, p.Y);
            ASSERT_EQ(turned.Pixels->Pixel(x - turned.OffsetX, y - turned.OffsetY), p.P) << p.X << "," << p.Y;
        }
        EXPECT_EQ(Pixels(*turned.Pixels, 0, 0).size(), before.size());
    }
    EXPECT_EQ(Pixels(source, ox, oy).size(), before.size());
}

// The mapping above is the background's: an opaque layer holding the canvas turns into the turned
// canvas, byte for byte; four quarter turns, two half turns and two flips give back every pixel.
TEST(LayerTransforms, TurnsAgreeWithTheBackgroundsAndComeBackExactly) {
    const TBitmap canvas = RandomBitmap(W, H, 3);
    const TRgbaTiles layer = OpaqueOf(canvas);
    for (const TTurnCase& c : TurnCases()) {
        SCOPED_TRACE(c.Name);
        TBitmap turned;
        c.Background(canvas, turned);
        const TPlacedSurface l = TurnLayer(layer, 0, 0, W, H, c.Turn);
        for (int y = 0; y < turned.Height(); ++y)
            for (int x = 0; x < turned.Width(); ++x) {
                const std::uint8_t* p = turned.ScanLine(y) + 3 * x;
                ASSERT_EQ(l.Pixels->Pixel(x - l.OffsetX, y - l.OffsetY), (TRgba{p[0], p[1], p[2], 255}))
                    << x << "," << y;
            }
        EXPECT_EQ(Pixels(*l.Pixels, l.OffsetX, l.OffsetY).size(), std::size_t(W) * H);
    }
    const TRgbaTiles scattered = Scattered(11);
    const std::vector<TPlaced> before = Pixels(scattered, 5, 9);
    TPlacedSurface s{std::make_shared<TRgbaTiles>(scattered), 5, 9};
    int w = W, h = H;
    for (int i = 0; i < 4; ++i) {
        s = TurnLayer(*s.Pixels, s.OffsetX, s.OffsetY, w, h, ltClockwise);
        std::swap(w, h);
    }
    EXPECT_EQ(s.OffsetX, 5);
    EXPECT_EQ(s.OffsetY, 9);
    const std::vector<TPlaced> after = Pixels(*s.Pixels, s.OffsetX, s.OffsetY);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_TRUE(after[i].X == before[i].X && after[i].Y == before[i].Y && after[i].P == before[i].P);
}

// TurnLayers reaches the layers inside groups and leaves groups without pixels.
TEST(LayerTransforms, EveryLayerOfTheStackTurns) {
    TLayerStack stack;
    const TLayerId a = stack.NewLayer("A");
    const TLayerId g = stack.NewGroup("G");
    const TLayerId b = stack.NewLayer("B");
    ASSERT_TRUE(stack.MoveTo(b, g, 0));
    stack.Find(a)->Pixels->SetPixel(0, 0, {1, 2, 3, 255});
    stack.Find(b)->Pixels->SetPixel(2, 1, {4, 5, 6, 200});
    const auto oldA = stack.Find(a)->Pixels, oldB = stack.Find(b)->Pixels;
    TurnLayers(stack, W, H, ltHalf);
    EXPECT_NE(stack.Find(a)->Pixels, oldA);
    EXPECT_NE(stack.Find(b)->Pixels, oldB);
    EXPECT_EQ(stack.Find(a)->PixelAt(W - 1, H - 1), (TRgba{1, 2, 3, 255}));
    EXPECT_EQ(stack.Find(b)->PixelAt(W - 3, H - 2), (TRgba{4, 5, 6, 200}));
    EXPECT_EQ(oldA->Pixel(0, 0), (TRgba{1, 2, 3, 255})); // the old surface is the undo step's
}

// An opaque layer over the whole canvas scales as the canvas does, byte for byte, alpha 255, with
// each of the filters, down and up.
TEST(LayerTransforms, AnOpaqueLayerScalesAsTheBackground) {
    const TBitmap canvas = RandomBitmap(W, H, 5);
    const TRgbaTiles layer = OpaqueOf(canvas);
    struct TSize {
        int W, H;
    };
    for (const TResampleFilter filter : {rfBox, rfBicubic, rfLanczos3})
        for (const TSize size : {TSize{75, 40}, TSize{301, 120}, TSize{W, 50}}) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << ", " << size.W << " x " << size.H);
            TBitmap scaled;
            ScaleBitmap(canvas, scaled, size.W, size.H, filter);
            const TPlacedSurface l = ScaleLayer(layer, 0, 0, W, H, size.W, size.H, filter);
            for (int y = 0; y < size.H; ++y)
                for (int x = 0; x < size.W; ++x) {
                    const std::uint8_t* p = scaled.ScanLine(y) + 3 * x;
                    ASSERT_EQ(l.Pixels->Pixel(x - l.OffsetX, y - l.OffsetY), (TRgba{p[0], p[1], p[2], 255}))
                        << x << "," << y;
                }
            EXPECT_EQ(Pixels(*l.Pixels, l.OffsetX, l.OffsetY).size(), std::size_t(size.W) * size.H);
        }
}

// A red shape on transparent keeps its red where the filter spreads it: transparent pixels lend
// it no black (straight-alpha sums would darken every edge pixel).
TEST(LayerTransforms, ScalingLendsNoColourFromTransparentPixels) {
    TRgbaTiles layer;
    for (int y = 20; y < 60; ++y)
        for (int x = 30; x < 90; ++x)
            layer.SetPixel(x, y, {0, 0, 255, 255});
    for (const TResampleFilter filter : {rfBox, rfBicubic, rfLanczos3}) {
        SCOPED_TRACE(filter);
        const TPlacedSurface l = ScaleLayer(layer, 0, 0, W, H, 211, 133, filter);
        int partial = 0;
        for (const TPlaced& p : Pixels(*l.Pixels, l.OffsetX, l.OffsetY)) {
            EXPECT_GE(p.P.R, 254) << p.X << "," << p.Y;
            EXPECT_LE(p.P.B + p.P.G, 1) << p.X << "," << p.Y;
            partial += p.P.A < 255;
        }
        EXPECT_GT(partial, 100); // the edges did blend into transparency
    }
}

// A pixel through premultiplied bytes and back, as scaling keeps it where nothing mixes.
TRgba RoundTrip(TRgba p) {
    return {Unpremultiplied(Premultiplied(p.B, p.A), p.A), Unpremultiplied(Premultiplied(p.G, p.A), p.A),
            Unpremultiplied(Premultiplied(p.R, p.A), p.A), p.A};
}

// Off-canvas pixels scale with the canvas: twice the size by Box is each pixel doubled, wherever it
// lies, at negative coordinates and on the far side of the canvas too.
TEST(LayerTransforms, PixelsOffTheCanvasScaleWithIt) {
    const TRgbaTiles source = Scattered(19);
    const int ox = -40, oy = 30;
    const TPlacedSurface l = ScaleLayer(source, ox, oy, W, H, 2 * W, 2 * H, rfBox);
    const std::vector<TPlaced> before = Pixels(source, ox, oy);
    for (const TPlaced& p : before)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                ASSERT_EQ(l.Pixels->Pixel(2 * p.X + dx - l.OffsetX, 2 * p.Y + dy - l.OffsetY), RoundTrip(p.P))
                    << p.X << "," << p.Y;
    EXPECT_EQ(Pixels(*l.Pixels, 0, 0).size(), 4 * before.size());
}

TEST(LayerTransforms, PremultipliedRoundTrip) {
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const int p = Premultiplied(c, a);
            ASSERT_EQ(p, int(std::nearbyint(c * a / 255.0))) << c << " " << a;
            // Back within what the byte of p can tell apart.
            ASSERT_LE(std::abs(Unpremultiplied(p, a) - c), 128 / a + 1) << c << " " << a;
        }
    EXPECT_EQ(Unpremultiplied(200, 255), 200);
    EXPECT_EQ(Unpremultiplied(9, 0), 0);
    EXPECT_EQ(Unpremultiplied(100, 50), 255); // held to a byte
}

// Invert and Grayscale change the colour as the background's filters do and keep every alpha.
TEST(LayerTransforms, InvertAndGrayscaleKeepAlpha) {
    const TRgbaTiles source = Scattered(23);
    const std::vector<TPlaced> before = Pixels(source, 0, 0);
    const struct {
        TLayerFilter Filter;
        std::function<void(TBitmap&)> Background;
    } cases[] = {{lfInvert, [](TBitmap& b) { InvertImage(b); }},
                 {lfGrayscale, [](TBitmap& b) { GrayscaleImage(b); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Filter);
        const std::shared_ptr<TRgbaTiles> filtered = FilterLayer(source, c.Filter);
        // The same colours through the background's filter, one pixel a column.
        TBitmap colours(int(before.size()), 1, pf24bit);
        for (std::size_t i = 0; i < before.size(); ++i) {
            std::uint8_t* p = colours.ScanLine(0) + 3 * i;
            p[0] = before[i].P.B;
            p[1] = before[i].P.G;
            p[2] = before[i].P.R;
        }
        c.Background(colours);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::uint8_t* p = colours.ScanLine(0) + 3 * i;
            ASSERT_EQ(filtered->Pixel(before[i].X, before[i].Y), (TRgba{p[0], p[1], p[2], before[i].P.A}));
        }
        EXPECT_EQ(Pixels(*filtered, 0, 0).size(), before.size());
    }
}

namespace {

// The plain reference of sharpen and soften on a layer: every channel premultiplied (alpha as it
// is), the background's formula on the 3 x 3 neighbourhood, transparent outside the layer's pixels,
// then divided back.
TRgba NeighbourhoodReference(const TRgbaTiles& s, int x, int y, bool sharpen) {
    auto channel = [&](int px, int py, int k) {
        const TRgba p = s.Pixel(px, py);
        const int c[4] = {p.B, p.G, p.R, p.A};
        return k == 3 ? c[3] : int(Premultiplied(c[k], p.A));
    };
    int v[4];
    for (int k = 0; k < 4; ++k) {
        if (sharpen) {
            v[k] = SharpenValue(channel(x, y, k), channel(x - 1, y, k) + channel(x + 1, y, k) +
                                                      channel(x, y - 1, k) + channel(x, y + 1, k));
        } else {
            std::int32_t nine[9];
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    nine[n++] = channel(x + dx, y + dy, k);
            v[k] = MedianOf(nine, 8);
        }
    }
    if (v[3] == 0)
        return {};
    return {Unpremultiplied(v[0], v[3]), Unpremultiplied(v[1], v[3]), Unpremultiplied(v[2], v[3]),
            std::uint8_t(v[3])};
}

} // namespace

// Sharpen and soften on a layer of random alpha, across tile edges and off the canvas, against the
// plain reference, one ring of pixels around everything painted included (a soften fills holes).
TEST(LayerTransforms, SharpenAndSoftenWorkOnPremultipliedColour) {
    const TRgbaTiles source = Scattered(29);
    for (const bool sharpen : {true, false}) {
        SCOPED_TRACE(sharpen ? "sharpen" : "soften");
        const std::shared_ptr<TRgbaTiles> filtered = FilterLayer(source, sharpen ? lfSharpen : lfSoften);
        const TPictureRect b = source.PaintedTileBounds();
        for (int y = b.Top - 2; y < b.Top + b.Height + 2; ++y)
            for (int x = b.Left - 2; x < b.Left + b.Width + 2; ++x)
                ASSERT_EQ(filtered->Pixel(x, y), NeighbourhoodReference(source, x, y, sharpen))
                    << x << "," << y;
    }
}

// Where the layer is opaque all around, the colour is the background filter's byte for byte.
TEST(LayerTransforms, SharpenAndSoftenOfAnOpaqueLayerAreTheBackgrounds) {
    const TBitmap canvas = RandomBitmap(W, H, 31);
    const TRgbaTiles layer = OpaqueOf(canvas);
    for (const std::uint8_t mode : {std::uint8_t(0), std::uint8_t(1)}) {
        SCOPED_TRACE(int(mode));
        TBitmap filtered;
        filtered.Assign(canvas);
        NeighbourhoodFilter(filtered, mode);
        const std::shared_ptr<TRgbaTiles> l = FilterLayer(layer, mode == 0 ? lfSharpen : lfSoften);
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x) {
                const std::uint8_t* p = filtered.ScanLine(y) + 3 * x;
                ASSERT_EQ(l->Pixel(x, y), (TRgba{p[0], p[1], p[2], 255})) << x << "," << y;
            }
    }
}
