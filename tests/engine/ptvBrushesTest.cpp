#include "ptvBrushes.h"
#include "ptvCompositor.h"
#include "ptvSimd.h"

#include "BlendTable.h"
#include "PixelPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ptv;

namespace {

TBitmap Solid(int width, int height, std::uint8_t level) {
    TBitmap bitmap(width, height, pf24bit);
    for (int row = 0; row < height; ++row)
        std::fill_n(bitmap.ScanLine(row), 3 * width, level);
    return bitmap;
}

TBitmap Mask(int width, int height, std::uint8_t level) {
    TBitmap mask(width, height, pf8bit);
    FillGrayBitmap(mask, level);
    return mask;
}

std::vector<std::uint8_t> Pixels(const TBitmap& bitmap) {
    const int bytes = bitmap.PixelFormat() == pf24bit ? 3 : 1;
    std::vector<std::uint8_t> all;
    for (int row = 0; row < bitmap.Height(); ++row)
        all.insert(all.end(), bitmap.ScanLine(row), bitmap.ScanLine(row) + bytes * bitmap.Width());
    return all;
}

// A plain, obviously correct compositor: every mask pixel, every check, every byte one by one.
void ReferenceStamp(TBitmap& dest, int X, int Y, const TBitmap& src, int srcX, int srcY, const TBitmap& mask,
                    int strength, int mode) {
    if (strength == 0)
        return;
    for (int j = 0; j < mask.Height(); ++j)
        for (int i = 0; i < mask.Width(); ++i) {
            const long x = long(X) + i, y = long(Y) + j, sx = long(srcX) + i, sy = long(srcY) + j;
            if (x < 0 || x >= dest.Width() || y < 0 || y >= dest.Height() || sx < 0 || sx >= src.Width() ||
                sy < 0 || sy >= src.Height())
                continue;
            const int v = 255 - mask.ScanLine(j)[i];
            const int c = v >= 128 ? v + 1 : v;
            for (int k = 0; k < 3; ++k) {
                std::uint8_t& d = dest.ScanLine(int(y))[3 * x + k];
                const int s = src.ScanLine(int(sy))[3 * sx + k];
                const int delta = ReferenceBlend(mode, d, s) - d;
                const int step = (((std::abs(delta) * strength) >> 16) * c) >> 8;
                d = std::uint8_t(delta > 0 ? d + step : d - step);
            }
        }
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

} // namespace

// ---- Compositor -------------------------------------------------------------------------------

TEST(StampDab, CoverageFromMaskBytes) {
    EXPECT_EQ(MaskCoverage(0), 256);
    EXPECT_EQ(MaskCoverage(127), 129);
    EXPECT_EQ(MaskCoverage(128), 127);
    EXPECT_EQ(MaskCoverage(255), 0);
    for (int m = 0; m < 256; ++m)
        EXPECT_NE(MaskCoverage(std::uint8_t(m)), 128);
}

// Each case is laid on a row 1 pixel wide (the byte-by-byte path) and 8 pixels wide (sixteen
// bytes at a time plus a tail), so both paths of the compositor are held to the same values.
TEST(StampDab, BlendValuesAtFullAndHalfStrength) {
    struct Case {
        int mode;
        int strength;
        std::uint8_t m, d, s, expected;
    } cases[] = {
        {bmNormal, 65536, 0, 100, 200, 200},
        {bmNormal, 65536, 128, 100, 200, 149},
        {bmNormal, 65536, 127, 100, 200, 150},
        {bmNormal, 65536, 255, 100, 200, 100},
        {bmNormal, 32768, 0, 100, 200, 150},
        {bmNormal, 32768, 0, 200, 100, 150},
        {bmNormal, 32768, 0, 0, 3, 1},
        {bmNormal, 32768, 0, 3, 0, 2},
        {bmScreen, 65536, 0, 100, 200, 222},
        {bmColorDodge, 65536, 0, 100, 200, 255},
        {bmLinearDodge, 65536, 0, 100, 200, 255},
        {bmMultiply, 65536, 0, 100, 200, 78},
        {bmColorBurn, 65536, 0, 100, 200, 57},
        {bmLinearBurn, 65536, 0, 100, 200, 45},
        {bmColorDodge, 65536, 0, 100, 100, 164},
        {bmColorBurn, 65536, 0, 100, 100, 0},
        {bmLinearBurn, 65536, 0, 100, 100, 0},
        {bmColorDodge, 65536, 0, 0, 255, 255},
        {bmColorDodge, 65536, 0, 37, 255, 255},
        {bmColorBurn, 65536, 0, 255, 0, 0},
        {bmColorBurn, 65536, 0, 90, 0, 0},
        {bmNormal, 66, 0, 0, 255, 0}, // too weak to move even the largest difference
        {bmNormal, 66, 0, 255, 0, 255},
        {bmMultiply, 66, 0, 255, 0, 255},
    };
    for (const Case& c : cases)
        for (int width : {1, 8}) {
            TBitmap dest = Solid(width, 2, c.d);
            TBitmap src = Solid(width, 2, c.s);
            TBitmap mask = Mask(width, 2, c.m);
            StampDab(dest, 0, 0, src, 0, 0, mask, c.strength, c.mode);
            for (std::uint8_t b : Pixels(dest))
                ASSERT_EQ(b, c.expected)
                    << "mode " << c.mode << " strength " << c.strength << " m " << int(c.m) << " d "
                    << int(c.d) << " s " << int(c.s) << " width " << width;
        }
}

TEST(StampDab, MaskByte255LeavesEveryModeAlone) {
    for (int mode = 0; mode < BlendModeCount; ++mode) {
        TBitmap dest = Solid(20, 3, 77);
        TBitmap src = Solid(20, 3, 250);
        TBitmap mask = Mask(20, 3, 255);
        StampDab(dest, 0, 0, src, 0, 0, mask, 65536, mode);
        EXPECT_EQ(Pixels(dest), Pixels(Solid(20, 3, 77))) << "mode " << mode;
    }
}

TEST(StampDab, ZeroStrengthTouchesNothingNotEvenFormats) {
    TBitmap dest = Mask(6, 6, 10); // 8-bit where 24-bit is expected
    TBitmap src = Mask(6, 6, 200);
    TBitmap mask = Solid(6, 6, 0); // 24-bit where 8-bit is expected
    for (int strength : {0, -1, INT_MIN}) {
        StampDab(dest, 0, 0, src, 0, 0, mask, strength, bmNormal);
        EXPECT_EQ(dest.PixelFormat(), pf8bit);
        EXPECT_EQ(src.PixelFormat(), pf8bit);
        EXPECT_EQ(mask.PixelFormat(), pf24bit);
        EXPECT_EQ(Pixels(dest), Pixels(Mask(6, 6, 10)));
    }
    // Any real stamp converts all three.
    StampDab(dest, 0, 0, src, 0, 0, mask, 65536, bmNormal);
    EXPECT_EQ(dest.PixelFormat(), pf24bit);
    EXPECT_EQ(src.PixelFormat(), pf24bit);
    EXPECT_EQ(mask.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(dest), Pixels(Solid(6, 6, 200)));
}

// Every (d, s) pair of every mode, through the sixteen-byte path (rows of 256 pixels) and the
// byte path (rows of 5 pixels), at full strength and at a partial one with varied coverage.
TEST(StampDab, EveryBytePairOfEveryModeMatchesTheTable) {
    for (int width : {256, 5}) {
        const int rows = (65536 + 3 * width - 1) / (3 * width);
        TBitmap destStart(width, rows, pf24bit), src(width, rows, pf24bit), mask(width, rows, pf8bit);
        MakeGrayBitmap(mask);
        for (int row = 0; row < rows; ++row)
            for (int b = 0; b < 3 * width; ++b) {
                const int pair = row * 3 * width + b;
                destStart.ScanLine(row)[b] = std::uint8_t(pair);
                src.ScanLine(row)[b] = std::uint8_t(pair >> 8);
                if (b % 3 == 0)
                    mask.ScanLine(row)[b / 3] = std::uint8_t(pair * 7 + row);
            }
        TBitmap full = Mask(width, rows, 0);
        for (int mode = 0; mode < BlendModeCount; ++mode) {
            TBitmap dest;
            dest.Assign(destStart);
            StampDab(dest, 0, 0, src, 0, 0, full, 65536, mode);
            for (int row = 0; row < rows; ++row)
                for (int b = 0; b < 3 * width; ++b) {
                    const int pair = row * 3 * width + b;
                    ASSERT_EQ(dest.ScanLine(row)[b], ReferenceBlend(mode, pair & 255, (pair >> 8) & 255))
                        << "mode " << mode << " d " << (pair & 255) << " s " << ((pair >> 8) & 255)
                        << " width " << width;
                }

            for (int strength : {40000, 1000}) {
                TBitmap expected, actual;
                expected.Assign(destStart);
                actual.Assign(destStart);
                ReferenceStamp(expected, 0, 0, src, 0, 0, mask, strength, mode);
                StampDab(actual, 0, 0, src, 0, 0, mask, strength, mode);
                ASSERT_EQ(Pixels(actual), Pixels(expected)) << "mode " << mode << " strength " << strength;
            }
        }
    }
}

// A 10 x 10 stamp of 200 on a 10 x 10 canvas of 0, moved so that it hangs over each border of
// the destination or has its source rectangle run off Src: only the listed rectangle changes.
TEST(StampDab, ClipsAtEveryBorderOfDestAndSrc) {
    struct Case {
        int x, y, srcX, srcY;
        int left, top, right, bottom; // changed destination pixels, right and bottom exclusive
    } cases[] = {
        {-5, -5, 0, 0, 0, 0, 5, 5}, // only the mask's lower-right quarter lands
        {5, -5, 0, 0, 5, 0, 10, 5},
        {-5, 5, 0, 0, 0, 5, 5, 10},
        {5, 5, 0, 0, 5, 5, 10, 10},
        {0, 0, 4, 0, 0, 0, 6, 10},   // source runs off Src's right border
        {0, 0, -4, 0, 4, 0, 10, 10}, // ... its left border
        {0, 0, 0, 3, 0, 0, 10, 7},   // ... its bottom
        {0, 0, 0, -3, 0, 3, 10, 10}, // ... its top
        {-2, 1, 3, -4, 0, 5, 5, 10}, // both at once
        {10, 0, 0, 0, 0, 0, 0, 0},   // wholly outside
        {0, -10, 0, 0, 0, 0, 0, 0},
        {0, 0, 10, 0, 0, 0, 0, 0},
        {INT_MAX, INT_MIN, 0, 0, 0, 0, 0, 0},
        {0, 0, INT_MIN, INT_MAX, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TBitmap dest = Solid(10, 10, 0);
        TBitmap src = Solid(10, 10, 200);
        TBitmap mask = Mask(10, 10, 0);
        StampDab(dest, c.x, c.y, src, c.srcX, c.srcY, mask, 65536, bmNormal);
        for (int row = 0; row < 10; ++row)
            for (int x = 0; x < 10; ++x) {
                const bool inside = x >= c.left && x < c.right && row >= c.top && row < c.bottom;
                ASSERT_EQ(dest.ScanLine(row)[3 * x + 1], inside ? 200 : 0)
                    << "stamp at " << c.x << "," << c.y << " from " << c.srcX << "," << c.srcY << " pixel "
                    << x << "," << row;
            }
    }
}

// The compositor against the plain reference on random surfaces, masks, offsets, strengths and
// all seven modes; modes beyond the seven must composite as Normal.
TEST(StampDab, MatchesThePlainReferenceOnRandomSurfaces) {
    // Every path: the plain rows and the widest the processor has, on one thread and on the pool.
    for (const TPathCase& path : PathCases()) {
        SCOPED_TRACE(path.Name);
        const TPathScope scope(path);
        std::mt19937 rng(20261215);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto randomColour = [&](int w, int h) {
            TBitmap b(w, h, pf24bit);
            for (int row = 0; row < h; ++row)
                for (int i = 0; i < 3 * w; ++i)
                    b.ScanLine(row)[i] = std::uint8_t(uniform(0, 255));
            return b;
        };
        const int strengths[] = {65536, 32768, 1, 65535, 300};
        for (int trial = 0; trial < 600; ++trial) {
            const bool wide = trial % 20 == 0; // now and then a row longer than the compositor's chunks
            // and now and then a dab big enough to be split between threads, clipped or not
            const bool big = trial % 100 == 50;
            const int mw = big ? uniform(420, 520) : wide ? uniform(250, 300) : uniform(1, 40);
            const int mh = big ? uniform(300, 420) : uniform(1, 12);
            const int dw = big ? uniform(400, 560) : wide ? uniform(200, 320) : uniform(1, 48);
            const int dh = big ? uniform(300, 460) : uniform(1, 16);
            const int sw = big ? uniform(400, 560) : uniform(1, wide ? 320 : 48),
                      sh = big ? uniform(300, 460) : uniform(1, 16);
            TBitmap dest = randomColour(dw, dh);
            TBitmap src = randomColour(sw, sh);
            TBitmap mask(mw, mh, pf8bit);
            MakeGrayBitmap(mask);
            for (int row = 0; row < mh; ++row)
                for (int i = 0; i < mw; ++i) {
                    const int pick = uniform(0, 3);
                    mask.ScanLine(row)[i] = std::uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : uniform(0, 255));
                }
            const int x = uniform(-mw, dw), y = uniform(-mh, dh);
            const int sx = uniform(-mw, sw), sy = uniform(-mh, sh);
            const int strength = trial % 3 == 0 ? uniform(1, 65536) : strengths[trial % 5];
            int mode = trial % BlendModeCount;
            const int referenceMode = mode;
            if (trial % 50 == 7)
                mode = std::vector<int>{7, -1, 1000, INT_MIN}[std::size_t(trial / 50 % 4)];

            TBitmap expected;
            expected.Assign(dest);
            ReferenceStamp(expected, x, y, src, sx, sy, mask, strength,
                           mode == referenceMode ? mode : bmNormal);
            const auto srcBefore = Pixels(src), maskBefore = Pixels(mask);
            StampDab(dest, x, y, src, sx, sy, mask, strength, mode);
            ASSERT_EQ(Pixels(dest), Pixels(expected))
                << "trial " << trial << " mode " << mode << " strength " << strength;
            ASSERT_EQ(Pixels(src), srcBefore);
            ASSERT_EQ(Pixels(mask), maskBefore);
        }
    }
}

// ---- Tip generator ----------------------------------------------------------------------------

TEST(RenderBrushTip, GeometryOfListedParameterSets) {
    struct Case {
        TBrushTipParams params;
        int side, count;
        double L, A;
    } cases[] = {
        {{70, 0.4, 0.67, 0.7, 0.2, -0.1745}, 75, 274, 23.45, 11.55},
        {{10, 1, 0.67, 1, 0.2, 0}, 14, 20, 3.35, 1.65},
        {{1, 0.01, 0.5, 1, 0.2, 0}, 1, 0, 0.25, 0.25},
        {{1000, 1, 1, 1, 1, 0}, 1414, 200000, 500, 0},
        {{100, 0.5, 0, 0.5, 0.2, 0}, 112, 500, 0, 50},
    };
    for (const Case& c : cases) {
        const TBrushTipGeometry g = BrushTipGeometry(c.params);
        EXPECT_EQ(g.Side, c.side) << c.params.Size;
        EXPECT_EQ(g.Count, c.count) << c.params.Size;
        EXPECT_NEAR(g.L, c.L, 1e-12) << c.params.Size;
        EXPECT_NEAR(g.A, c.A, 1e-12) << c.params.Size;
        EXPECT_NEAR(g.W, c.params.Size * c.params.Roundness, 1e-12);

        TBitmap mask = Solid(3, 3, 0);
        RenderBrushTip(mask, c.params);
        EXPECT_EQ(mask.PixelFormat(), pf8bit);
        EXPECT_EQ(mask.Palette(), GrayPalette);
        EXPECT_EQ(mask.Width(), c.side);
        EXPECT_EQ(mask.Height(), c.side);
        if (c.count == 0) {
            EXPECT_EQ(Pixels(mask), std::vector<std::uint8_t>(std::size_t(c.side * c.side), 255));
        }
    }
}

TEST(RenderBrushTip, OneFibreOnAPixelCentre) {
    TBitmap mask = Mask(9, 9, 255);
    DrawFibre(mask, 4, 4, 2, 0.2);
    for (int row = 0; row < 9; ++row)
        for (int x = 0; x < 9; ++x) {
            const int d2 = (x - 4) * (x - 4) + (row - 4) * (row - 4);
            const int expected = d2 == 0 ? 245 : d2 == 1 ? 247 : d2 == 2 ? 250 : 255;
            EXPECT_EQ(mask.ScanLine(row)[x], expected) << x << "," << row;
        }
}

TEST(RenderBrushTip, DarkeningStallsAndNeverReachesZero) {
    for (auto [flow, floor] : {std::pair{0.2, 12}, std::pair{1.0, 2}}) {
        TBitmap mask = Mask(9, 9, 255);
        for (int i = 0; i < 500; ++i)
            DrawFibre(mask, 4, 4, 2, flow);
        EXPECT_EQ(mask.ScanLine(4)[4], floor) << "flow " << flow;
        // Starting just above the floor lands on it, and it holds.
        mask.ScanLine(4)[4] = std::uint8_t(floor + 1);
        DrawFibre(mask, 4, 4, 2, flow);
        EXPECT_EQ(mask.ScanLine(4)[4], floor);
    }
}

namespace {

// One fibre exactly as written: every quantity carried in extended precision and stored as a
// double, the level rounded to nearest with halves to even.
void ReferenceFibre(TBitmap& mask, double X, double Y, double R, double Flow) {
    const int col0 = std::max(int(std::nearbyint(static_cast<long double>(X) - R)), 0);
    const int col1 = std::min(int(std::nearbyint(static_cast<long double>(X) + R)), mask.Width() - 1);
    const int row0 = std::max(int(std::nearbyint(static_cast<long double>(Y) - R)), 0);
    const int row1 = std::min(int(std::nearbyint(static_cast<long double>(Y) + R)), mask.Height() - 1);
    for (int row = row0; row <= row1; ++row)
        for (int col = col0; col <= col1; ++col) {
            const long double dx = col - static_cast<long double>(X), dy = row - static_cast<long double>(Y);
            const double d2 = double(dx * dx + dy * dy);
            const double coverage = double(std::max(1 - d2 / (static_cast<long double>(R) * R), 0.0L));
            const double factor = double(std::min(coverage * 0.2L * Flow, 1.0L));
            std::uint8_t& b = mask.ScanLine(row)[col];
            b = std::uint8_t(std::nearbyint((1 - static_cast<long double>(factor)) * b));
        }
}

} // namespace

// Fibres on pixel centres, half pixels and anywhere, on random levels: the fast fibre gives
// exactly what the extended-precision formula gives, halves included.
TEST(RenderBrushTip, FibreMatchesTheExtendedPrecisionFormula) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0, 1);
    const double radii[] = {0.5, 1, 1.5, 2, 2.5, 3, 3.25};
    const double flows[] = {0.2, 1, 0.5, 0.25, 0.125, 0.7};
    for (int trial = 0; trial < 3000; ++trial) {
        TBitmap expected(12, 12, pf8bit), actual;
        MakeGrayBitmap(expected);
        for (int row = 0; row < 12; ++row)
            for (int col = 0; col < 12; ++col)
                expected.ScanLine(row)[col] = std::uint8_t(rng() % 256);
        actual.Assign(expected);
        const int kind = trial % 3;
        auto place = [&] {
            const double p = unit(rng) * 14 - 1;
            return kind == 0 ? std::floor(p) : kind == 1 ? std::floor(p) + 0.5 : p;
        };
        const double X = place(), Y = place();
        const double R = trial % 2 ? radii[trial / 2 % 7] : 3 * unit(rng) + 0.5;
        const double flow = trial % 4 ? flows[trial / 4 % 6] : unit(rng);
        ReferenceFibre(expected, X, Y, R, flow);
        DrawFibre(actual, X, Y, R, flow);
        ASSERT_EQ(Pixels(actual), Pixels(expected)) << X << "," << Y << " R " << R << " flow " << flow;
    }
}

TEST(RenderBrushTip, FibresAreClippedAtTheBorders) {
    for (auto [x, y] : {std::pair{0.0, 4.0}, std::pair{8.0, 4.0}, std::pair{4.0, 0.0}, std::pair{4.0, 8.0},
                        std::pair{-1.0, -1.0}, std::pair{9.5, 9.5}}) {
        TBitmap mask = Mask(9, 9, 255);
        DrawFibre(mask, x, y, 3.4, 1);
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 9; ++col) {
                const double d2 = (col - x) * (col - x) + (row - y) * (row - y);
                if (d2 < 3.4 * 3.4) {
                    EXPECT_LT(mask.ScanLine(row)[col], 255);
                } else {
                    EXPECT_EQ(mask.ScanLine(row)[col], 255);
                }
            }
    }
}

TEST(RenderBrushTip, DrawsThreeNumbersPerFibreAttempt) {
    const TBrushTipParams sets[] = {{70, 0.4, 0.67, 0.7, 0.2, -0.1745},
                                    {10, 1, 1, 1, 0.2, 0},
                                    {50, 1, 0, 1, 0.5, 1},
                                    {1, 0.01, 0.5, 1, 0.2, 0}};
    for (const TBrushTipParams& params : sets) {
        TBitmap mask;
        const std::uint64_t before = RandomDrawCount();
        RenderBrushTip(mask, params);
        EXPECT_EQ(RandomDrawCount() - before, 3u * std::uint64_t(BrushTipGeometry(params).Count))
            << params.Size;
    }
}

namespace {

// How far (along, across) lies outside the ellipse with semi-axes a and b; 0 inside.
double DistanceOutsideEllipse(double along, double across, double a, double b) {
    if ((along / a) * (along / a) + (across / b) * (across / b) < 1)
        return 0;
    double best = INFINITY;
    for (int i = 0; i < 4000; ++i) {
        const double t = i * 2 * std::numbers::pi / 4000;
        best = std::min(best, std::hypot(along - a * std::cos(t), across - b * std::sin(t)));
    }
    return best;
}

} // namespace

// Fibres land inside the outline: darkened pixels lie within the fibres' largest radius (3.5)
// of it, for the ellipse and the rectangle, and the long axis follows the angle.
TEST(RenderBrushTip, FibresStayInsideTheTurnedOutline) {
    struct Case {
        double sharpness, angle;
    } cases[] = {{0, 0}, {1, 0}, {0, std::numbers::pi / 2}, {1, std::numbers::pi / 2}};
    for (const Case& c : cases) {
        RandSeed(11);
        TBitmap mask;
        const TBrushTipParams params{80, 0.25, c.sharpness, 1, 0.5, c.angle};
        RenderBrushTip(mask, params);
        const double centre = mask.Width() * 0.5;
        const bool vertical = c.angle != 0;
        double longest = 0, widest = 0;
        for (int row = 0; row < mask.Height(); ++row)
            for (int col = 0; col < mask.Width(); ++col) {
                if (mask.ScanLine(row)[col] == 255)
                    continue;
                const double along = vertical ? row - centre : col - centre;
                const double across = vertical ? col - centre : row - centre;
                longest = std::max(longest, std::fabs(along));
                widest = std::max(widest, std::fabs(across));
                if (c.sharpness == 0) {
                    EXPECT_LT(DistanceOutsideEllipse(along, across, 40, 10), 3.5) << col << "," << row;
                }
            }
        EXPECT_LE(longest, 40 + 3.5);
        EXPECT_LE(widest, 10 + 3.5);
        EXPECT_GT(longest, 35) << "the long axis lies " << (vertical ? "vertically" : "horizontally");
        EXPECT_LT(widest, 14);
    }
}

TEST(RenderBrushTip, SeededTipIsReproducible) {
    RandSeed(2024);
    TBitmap first;
    RenderBrushTip(first, TBrushTipParams{});
    RandSeed(2024);
    TBitmap second;
    RenderBrushTip(second, TBrushTipParams{});
    EXPECT_EQ(Pixels(first), Pixels(second));

    // Pinned: the default tip (75 x 75) after seeding the generator with 2024.
    EXPECT_EQ(Fnv1a(Pixels(first)), 13784732664413696993ull);

    RandSeed(2025);
    TBitmap other;
    RenderBrushTip(other, TBrushTipParams{});
    EXPECT_NE(Pixels(first), Pixels(other));
}

// The draws worked out four at a time in double precision give, bit for bit, the fibres that
// extended precision gives, over a million draws of tips of every kind: whole and fractional
// sizes, every roundness and sharpness (the ends' test included: a round tip has no middle),
// axis-aligned and turned, and the numbers at the ends of their range.
TEST(RenderBrushTip, FourDrawsAtOnceGiveTheExactFibres) {
    std::mt19937_64 rng(1612);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const double pi = std::numbers::pi;
    struct Case {
        double Size, Roundness, Sharpness, Angle; // below 0 (angle: NaN): random
    } cases[] = {
        {1000, 1, 0.67, 0},
        {600, 0.4, 0.67, -0.17453292519943295},
        {70, 0.4, 0.67, NAN},
        {-1, -1, -1, NAN},
        {-1, -1, 0, NAN},
        {-1, -1, 1, NAN},
        {333.3, 0.123, 0.5, pi / 2},
        {999.99, 1, 0, pi},
        {1, 1, 0.3, -pi / 2},
        {-1, 0.01, -1, NAN},
    };
    const int draws = 100000;
    int differ = 0;
    for (const Case& c : cases) {
        const TBrushTipParams tip{c.Size < 0 ? real(1, 1000) : c.Size,
                                  c.Roundness < 0 ? real(0.01, 1) : c.Roundness,
                                  c.Sharpness < 0 ? real(0, 1) : c.Sharpness,
                                  0.5,
                                  0.2,
                                  std::isnan(c.Angle) ? real(-3.2, 3.2) : c.Angle};
        SCOPED_TRACE(testing::Message() << "size " << tip.Size << " roundness " << tip.Roundness
                                        << " sharpness " << tip.Sharpness << " angle " << tip.Angle);
        // Numbers as the generator makes them, multiples of 2^-53; a few at 0, 1/2 and the top.
        std::vector<double> numbers(3 * std::size_t(draws));
        for (double& n : numbers)
            n = double(rng() >> 11) * 0x1.0p-53;
        const double ends[] = {0, 0.5, 1 - 0x1.0p-53, 0.25, 0.75};
        for (std::size_t k = 0; k < 60; ++k)
            numbers[k] = ends[k % 5];
        std::vector<TFibreDraw> fast(draws), exact(draws);
        TipFibres(tip, numbers.data(), draws, fast.data(), false);
        TipFibres(tip, numbers.data(), draws, exact.data(), true);
        for (int i = 0; i < draws; ++i) {
            const TFibreDraw& f = fast[std::size_t(i)];
            const TFibreDraw& e = exact[std::size_t(i)];
            const bool same = f.Inside == e.Inside && std::memcmp(&f.R, &e.R, sizeof(double)) == 0 &&
                              (!e.Inside || (std::memcmp(&f.X, &e.X, sizeof(double)) == 0 &&
                                             std::memcmp(&f.Y, &e.Y, sizeof(double)) == 0));
            if (!same && ++differ <= 5)
                ADD_FAILURE() << "draw " << i << ": " << std::hexfloat << f.X << " " << f.Y << " " << f.R
                              << " " << f.Inside << " against " << e.X << " " << e.Y << " " << e.R << " "
                              << e.Inside;
        }
    }
    EXPECT_EQ(differ, 0);
}

// The render in bands on the pool, and the one-thread render on the widest rows, give the kept
// render's bytes and take the same random draws, on tips below, around and well above the size
// where bands start, at every border and angle.
TEST(RenderBrushTip, BandsGiveTheBytesOfTheKeptRender) {
    std::mt19937 rng(1216);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    struct Case {
        double Size;
        double Density;
        double Sharpness; // below 0: random
        double Angle;     // NaN: random
    } cases[] = {
        {20, 1, -1, NAN},
        {300, 0.5, -1, NAN},
        {330, 1, -1, NAN},
        {450, 0.3, -1, NAN},
        {700, 0.2, -1, NAN},
        {1000, 1, -1, NAN},
        {400, 1, 1, NAN},           // a rectangle: ends of length 0
        {400, 1, 0.999999999, NAN}, // ends of almost no length
        {400, 1, 0, 0},             // axis-aligned
        {400, 1, 0.5, std::numbers::pi / 2},
        {1000, 0.7, 0.67, -0.17453292519943295}, // the start brush at Size 1000
    };
    // The kept render on the plain rows, one thread, is the reference for every path.
    struct Reference {
        TBrushTipParams Tip;
        std::uint64_t Seed;
        std::vector<std::uint8_t> Bytes;
        std::uint64_t Draws;
    };
    std::vector<Reference> references;
    {
        const TPathScope plain(PathCases().front());
        for (const Case& c : cases) {
            const TBrushTipParams tip{
                c.Size,    real(0.01, 1), c.Sharpness < 0 ? real(0, 1) : c.Sharpness,
                c.Density, real(0.05, 1), std::isnan(c.Angle) ? real(-3.2, 3.2) : c.Angle};
            const std::uint64_t seed = rng();
            RandSeed(seed);
            TBitmap kept;
            const std::uint64_t before = RandomDrawCount();
            RenderBrushTipSerial(kept, tip);
            references.push_back({tip, seed, Pixels(kept), RandomDrawCount() - before});
        }
    }
    for (const TPathCase& path : PathCases()) {
        SCOPED_TRACE(path.Name);
        const TPathScope scope(path);
        for (const Reference& r : references) {
            SCOPED_TRACE(testing::Message() << "size " << r.Tip.Size << " roundness " << r.Tip.Roundness);
            // The program's render (bands on the pool for a big tip), and the one-thread render
            // on this path's rows.
            for (const bool banded : {true, false}) {
                RandSeed(r.Seed);
                TBitmap tip;
                const std::uint64_t before = RandomDrawCount();
                if (banded)
                    RenderBrushTip(tip, r.Tip);
                else
                    RenderBrushTipSerial(tip, r.Tip);
                EXPECT_EQ(RandomDrawCount() - before, r.Draws);
                EXPECT_TRUE(Pixels(tip) == r.Bytes) << (banded ? "program's render" : "one-thread render");
            }
        }
    }
}

// ---- Tip colour map ---------------------------------------------------------------------------

namespace {

// Slot i of this paint has red i, so a pixel's red byte is its slot.
TPaintColors IndexPaint() {
    TPaintColors paint;
    for (int i = 0; i < 64; ++i)
        paint[std::size_t(i)] = TColor(i) | 0x00C00000u;
    return paint;
}

} // namespace

TEST(RenderTipColors, SlotsAlongTheAxisAtAngleZero) {
    TBitmap colours = Mask(14, 14, 0); // 8-bit: the map makes it a colour surface
    RenderTipColors(colours, {10, 1, 0.5, 1, 0.2, 0}, IndexPaint());
    ASSERT_EQ(colours.PixelFormat(), pf24bit);
    const int expected[14] = {0, 0, 0, 6, 13, 19, 25, 32, 38, 44, 50, 57, 63, 63};
    for (int row = 0; row < 14; ++row)
        for (int col = 0; col < 14; ++col) {
            EXPECT_EQ(colours.ScanLine(row)[3 * col + 2], expected[col]) << col << "," << row;
            EXPECT_EQ(colours.ScanLine(row)[3 * col + 0], 0xC0); // blue byte first
        }
}

TEST(RenderTipColors, AQuarterTurnRunsTopToBottom) {
    TBitmap colours(14, 14, pf24bit);
    RenderTipColors(colours, {10, 1, 0.5, 1, 0.2, std::numbers::pi / 2}, IndexPaint());
    for (int col = 0; col < 14; ++col) {
        EXPECT_EQ(colours.ScanLine(0)[3 * col + 2], 0);
        EXPECT_EQ(colours.ScanLine(13)[3 * col + 2], 63);
        for (int row = 1; row < 14; ++row)
            EXPECT_GE(colours.ScanLine(row)[3 * col + 2], colours.ScanLine(row - 1)[3 * col + 2]);
    }
    EXPECT_EQ(colours.ScanLine(4)[3 * 5 + 2], 13);
}

TEST(RenderTipColors, OnePaintColourFillsEverythingAndOnePixelTakesSlotZero) {
    TPaintColors same;
    same.fill(0x00336699);
    TBitmap colours(20, 20, pf24bit);
    RenderTipColors(colours, {17, 1, 0, 1, 0, 0.3}, same);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col) {
            const std::uint8_t* p = colours.ScanLine(row) + 3 * col;
            ASSERT_TRUE(p[0] == 0x33 && p[1] == 0x66 && p[2] == 0x99) << col << "," << row;
        }

    TBitmap one(1, 1, pf24bit);
    RenderTipColors(one, {1, 1, 0, 1, 0, 0}, IndexPaint());
    EXPECT_EQ(one.ScanLine(0)[2], 0);
}

// ---- Bad parameters ---------------------------------------------------------------------------

// Whatever the numbers, the engine stays inside its surfaces, converts no non-finite number and
// finishes. Run under the sanitizers, this is the proof; the checks keep the sizes bounded.
TEST(BrushEngine, SurvivesAnyTipParameters) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0, -1, -1e300, 1e300, nan, inf, -inf, 1e-300, 5e-324};
    TPaintColors paint = IndexPaint();
    for (double v : values)
        for (int field = 0; field < 6; ++field) {
            TBrushTipParams params;
            double* slots[] = {&params.Size,    &params.Roundness, &params.Sharpness,
                               &params.Density, &params.Flow,      &params.Angle};
            *slots[field] = v;
            TBitmap mask, colours;
            RenderBrushTip(mask, params);
            ASSERT_GE(mask.Width(), 1);
            ASSERT_LE(mask.Width(), 1415);
            colours.SetSize(mask.Width(), mask.Height());
            RenderTipColors(colours, params, paint);
            TBitmap canvas = Solid(50, 50, 128);
            StampDab(canvas, -10, 20, colours, 0, 0, mask, 65536, field);
        }
    TBitmap mask = Mask(5, 5, 255);
    for (double v : values) {
        DrawFibre(mask, v, 2, 2, 1);
        DrawFibre(mask, 2, v, 2, 1);
        DrawFibre(mask, 2, 2, v, 1);
        DrawFibre(mask, 2, 2, 2, v);
    }
    TBitmap big(7, 7, pf24bit);
    RenderTipColors(big, {nan, 1, 1, 1, 1, nan}, paint);
    TBitmap canvas = Solid(8, 8, 9), src = Solid(8, 8, 200), all = Mask(8, 8, 0);
    StampDab(canvas, 0, 0, src, 0, 0, all, INT_MAX, -7); // limited to full strength, Normal
    EXPECT_EQ(Pixels(canvas), Pixels(Solid(8, 8, 200)));
}

// The processor checks every vector path asks answer as the kernel's flags say: a misspelt feature
// name would quietly keep every unit on its plain rows (or send one to rows the processor lacks),
// which the tests holding the paths' bytes to each other cannot see.
TEST(ProcessorChecks, AnswerAsTheKernelsFlagsSay) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty())
        GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags{std::istream_iterator<std::string>(words),
                                std::istream_iterator<std::string>()};
    const bool avx2 = flags.count("avx2") > 0;
    EXPECT_EQ(HasAvx2(), avx2);
    EXPECT_EQ(HasFma(), flags.count("fma") > 0);
    EXPECT_EQ(HasAvx512(), avx2 && flags.count("avx512bw") > 0 && flags.count("avx512_vbmi2") > 0);
    EXPECT_EQ(BrushPathHasAvx2(), avx2);
    {
        TPathScope plain({"plain rows", TBrushPath::Plain, 0});
        EXPECT_FALSE(UseAvx2()) << "the plain path keeps AVX2 off";
    }
    EXPECT_EQ(UseAvx2(), avx2);
}
