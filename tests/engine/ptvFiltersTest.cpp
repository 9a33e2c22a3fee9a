/*
 * Checks the image filters (invert, greyscale, sharpen, soften) and the per-value functions
 * MedianOf and SharpenValue, byte for byte. Most tests build a canvas, keep an untouched copy,
 * filter the canvas in place and compare the result with values worked out here by slower, plainer
 * code. The chain of proof starts small: MedianOf is checked against sorting and SharpenValue
 * against extended precision, and the canvas tests then rely on the same rules through
 * ReferenceFilter and ExtendedSharpen. Tests that loop over Paths() demand the same answer from
 * every path the machine offers, so a change to one path has to keep its rounding identical to the
 * others.
 */
#include "ptvFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace ptv;

namespace {

using Byte = std::uint8_t;

// Every way the filters can run on this machine: the plain path always, the vector ones where the
// processor has them.
std::vector<TFilterPath> Paths() {
    return AvailableFilterPaths();
}

const char* Name(TFilterPath path) {
    return path == TFilterPath::Avx512 ? "AVX-512" : path == TFilterPath::Avx2 ? "AVX2" : "plain";
}

// Draws one random number for each byte, row by row, and leaves any row padding unset. The
// generator is passed by reference, so successive canvases in a test differ while a fixed seed
// keeps the whole run repeatable.
TBitmap RandomCanvas(int width, int height, std::mt19937& random) {
    TBitmap canvas(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            canvas.ScanLine(y)[i] = Byte(random());
    return canvas;
}

// The offset 3 * x + c holds only for 24-bit canvases, with channels in the order blue, green,
// red. The 8-bit tests index ScanLine directly until the canvas has been converted.
Byte& At(TBitmap& canvas, int x, int y, int c) {
    return canvas.ScanLine(y)[3 * x + c];
}
Byte At(const TBitmap& canvas, int x, int y, int c) {
    return canvas.ScanLine(y)[3 * x + c];
}

void SetPixel(TBitmap& canvas, int x, int y, Byte b, Byte g, Byte r) {
    At(canvas, x, y, 0) = b;
    At(canvas, x, y, 1) = g;
    At(canvas, x, y, 2) = r;
}

// Pixel bytes only: row padding is not part of the picture.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    // Size and format must match before any row is read, because the row length below comes from
    // one canvas and is used to read both.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const int rowBytes = a.PixelFormat() == pf24bit ? 3 * a.Width() : a.Width();
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.ScanLine(y), a.ScanLine(y) + rowBytes, b.ScanLine(y)))
            return false;
    return true;
}

// The sharpened byte as the formula reads, in extended precision.
Byte ExtendedSharpen(int centre, int sum) {
    // The weights cancel on an even area: with sum = 4 * centre the value is 2.2 * centre - 1.2 *
    // centre = centre. Rounding comes before limiting, and nearbyint follows the current rounding
    // mode, by default to the nearest integer with exact halves to even.
    const long double value = 2.2L * centre - 0.3L * sum;
    return Byte(std::clamp(std::nearbyint(value), 0.0L, 255.0L));
}

// The neighbourhood filters written out plainly: every inner byte from a full copy of the canvas,
// soften through MedianOf with the nine values in the order centre, above, below, left,
// above-left, below-left, right, above-right, below-right.
TBitmap ReferenceFilter(const TBitmap& original, int mode) {
    // The copy supplies the border pixels, which the loops never visit. A canvas less than 3
    // pixels wide or high has no inner pixel and comes back unchanged.
    TBitmap out;
    out.Assign(original);
    for (int x = 1; x < original.Width() - 1; ++x)
        for (int y = 1; y < original.Height() - 1; ++y)
            for (int c = 0; c < 3; ++c) {
                // Reads from the original and never from out, so a pixel already filtered cannot
                // influence its neighbours. A filter working in place has to give the same effect.
                auto s = [&](int dx, int dy) { return At(original, x + dx, y + dy, c); };
                if (mode == 0) {
                    At(out, x, y, c) = ExtendedSharpen(s(0, 0), s(0, -1) + s(0, 1) + s(-1, 0) + s(1, 0));
                } else {
                    const std::int32_t block[9] = {s(0, 0),  s(0, -1), s(0, 1),  s(-1, 0), s(-1, -1),
                                                   s(-1, 1), s(1, 0),  s(1, -1), s(1, 1)};
                    // The second argument is the last index, not the count: 8 stands for nine
                    // values, and the result is the fifth smallest.
                    At(out, x, y, c) = Byte(MedianOf(block, 8));
                }
            }
    return out;
}

} // namespace

// The expected value sits at index n / 2 after sorting, so an even count takes the upper of the
// two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and index 2 gives 3.
TEST(MedianOf, PositionHalfOfTheSortedValues) {
    struct Case {
        std::vector<std::int32_t> values;
        std::int32_t expected;
    } cases[] = {{{3, 1, 2}, 2}, {{5, 5, 1}, 5}, {{4, 1, 3, 2}, 3},
                 {{7}, 7},       {{-5, 9}, 9},   {{2, 2, 2, 2, 2}, 2}};
    for (const Case& c : cases) {
        const std::vector<std::int32_t> before = c.values;
        EXPECT_EQ(MedianOf(c.values.data(), int(c.values.size()) - 1), c.expected);
        EXPECT_EQ(c.values, before) << "the caller's values are left alone";
    }
}

TEST(MedianOf, AgreesWithSortingForEveryCount) {
    std::mt19937 random(11);
    for (int n = 1; n <= 21; ++n)
        for (int trial = 0; trial < 200; ++trial) {
            // Even trials draw from just seven values, -3 to 3, so ties are certain once n passes
            // 7; odd trials add a full random number and spread the values widely.
            std::vector<std::int32_t> values(static_cast<std::size_t>(n));
            for (std::int32_t& v : values)
                v = std::int32_t(random() % 7) - 3 +
                    (trial % 2 ? std::int32_t(random()) : 0); // many equal values
            std::vector<std::int32_t> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(MedianOf(values.data(), n - 1), sorted[std::size_t(n / 2)]) << "n = " << n;
        }
}

TEST(MedianOf, RefusesCountsOutsideOneToTwentyOne) {
    // The limits are tested on the last index: -1 means no values, 20 means 21 values and 21 means
    // 22. The array holds 22 so that even the refused upper index lies inside it.
    const std::int32_t values[22] = {};
    EXPECT_THROW(MedianOf(values, -1), Exception);
    EXPECT_THROW(MedianOf(values, 21), Exception);
    EXPECT_NO_THROW(MedianOf(values, 20));
}

// A row is 37 * 3 = 111 bytes, not a multiple of 4, 16 or 32, so leftover bytes at the row end are
// checked as well. The second call must restore the original because 255 - (255 - v) = v.
TEST(InvertImage, ComplementsEveryByteAndTwiceRestores) {
    std::mt19937 random(1);
    const TBitmap original = RandomCanvas(37, 11, random);
    TBitmap canvas;
    canvas.Assign(original);
    InvertImage(canvas);
    for (int y = 0; y < canvas.Height(); ++y)
        for (int i = 0; i < 3 * canvas.Width(); ++i)
            ASSERT_EQ(canvas.ScanLine(y)[i], 255 - original.ScanLine(y)[i]);
    InvertImage(canvas);
    EXPECT_TRUE(SamePixels(canvas, original));
}

// Inverting stays in 8 bits and changes the stored indices, whereas GrayscaleImage and
// NeighbourhoodFilter turn an 8-bit canvas into a 24-bit one. The largest index written is 18 * 13
// + 4 = 238, so no value wraps.
TEST(InvertImage, EightBitCanvasKeepsItsFormatAndComplementsIndices) {
    CreateGrayPalette();
    TBitmap canvas(19, 5, pf8bit);
    MakeGrayBitmap(canvas);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 19; ++x)
            canvas.ScanLine(y)[x] = Byte(x * 13 + y);
    InvertImage(canvas);
    EXPECT_EQ(canvas.PixelFormat(), pf8bit);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(canvas.ScanLine(y)[x], Byte(255 - Byte(x * 13 + y)));
}

TEST(GrayscaleImage, WeightsOfTheThreeChannels) {
    struct Case {
        // The weights are 77 for red, 151 for green and 28 for blue, out of 256, with the fraction
        // dropped: pure red gives 77 * 255 / 256 = 76.7, so 76, and pure blue gives 27.9, so 27.
        Byte b, g, r, grey;
    } cases[] = {{0, 0, 255, 76},      {0, 255, 0, 150}, {255, 0, 0, 27},
                 {255, 255, 255, 255}, {0, 0, 0, 0},     {1, 1, 1, 1}};
    for (TFilterPath path : Paths()) {
        // 20 pixels a row, so that the vector path meets each colour in a full block and in the tail.
        TBitmap canvas(20, std::size(cases), pf24bit);
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < 20; ++x)
                SetPixel(canvas, x, y, cases[y].b, cases[y].g, cases[y].r);
        GrayscaleImage(canvas, path);
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < 20; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(At(canvas, x, y, c), cases[y].grey) << Name(path) << " row " << y << " x " << x;
    }
}

TEST(GrayscaleImage, EqualsTheShiftedDifferenceRuleOnRandomCanvases) {
    std::mt19937 random(2);
    // Widths 15, 16 and 17 lie just below, on and above a multiple of 16, 33 is one past two such
    // blocks, and 1 is nothing but a tail.
    for (TFilterPath path : Paths())
        for (int width : {1, 15, 16, 17, 33, 101}) {
            const TBitmap original = RandomCanvas(width, 7, random);
            TBitmap canvas;
            canvas.Assign(original);
            GrayscaleImage(canvas, path);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < width; ++x) {
                    const int b = At(original, x, y, 0), g = At(original, x, y, 1), r = At(original, x, y, 2);
                    // The shift must round downwards for negative differences too. For pure blue
                    // the sum is 228 * -255 = -58140, which shifts to -228, and 255 - 228 = 27;
                    // rounding towards zero would give 28.
                    const Byte grey = Byte(b + ((77 * (r - b) + 151 * (g - b)) >> 8));
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(At(canvas, x, y, c), grey) << Name(path) << " width " << width;
                }
        }
}

TEST(GrayscaleImage, EightBitCanvasBecomesColour) {
    CreateGrayPalette();
    TBitmap canvas(5, 2, pf8bit);
    MakeGrayBitmap(canvas);
    canvas.ScanLine(0)[0] = 200;
    GrayscaleImage(canvas);
    EXPECT_EQ(canvas.PixelFormat(), pf24bit);
    for (int c = 0; c < 3; ++c) // a grey pixel keeps its level: the weights add up to 256
        EXPECT_EQ(At(canvas, 0, 0, c), 200);
    // Nothing here writes this pixel, so the check relies on a new grey 8-bit canvas starting at
    // index 0.
    EXPECT_EQ(At(canvas, 1, 0, 0), 0);
}

// The ranges are complete: a centre is one byte and four neighbours add up to at most 4 * 255 =
// 1020, which makes 256 * 1021 pairs.
TEST(SharpenValue, ExtendedPrecisionForEveryCentreAndNeighbourSum) {
    for (int centre = 0; centre <= 255; ++centre)
        for (int sum = 0; sum <= 1020; ++sum)
            ASSERT_EQ(SharpenValue(centre, sum), ExtendedSharpen(centre, sum)) << centre << " " << sum;
}

// The first two cases pin ties that exact arithmetic would settle the other way. Halves to even
// would turn 3.5 into 4 and 10.5 into 10, but the expected bytes are 3 and 11, so replacing the
// formula with exact integer rounding fails here.
TEST(SharpenValue, HalvesEvenAreasAndLimits) {
    struct Case {
        int centre, sum;
        Byte expected;
    } cases[] = {
        {5, 25, 3},    // 3.5 exactly, a hair below it in extended precision
        {6, 9, 11},    // 10.5 exactly, a hair above
        {100, 800, 0}, // 220 - 240, limited
        {200, 400, 255}, {0, 0, 0}, {255, 1020, 255}, {77, 308, 77}, // an even area keeps its value
    };
    for (const Case& c : cases)
        EXPECT_EQ(SharpenValue(c.centre, c.sum), c.expected) << c.centre << " " << c.sum;
    // Each argument is one past its largest legal value, and must raise an exception rather than
    // be limited.
    EXPECT_THROW(SharpenValue(256, 0), Exception);
    EXPECT_THROW(SharpenValue(0, 1021), Exception);
}

// Every (centre, neighbour sum) pair through the whole filter: each 3 × 3 cell of the canvas holds
// one plus-shaped pattern per channel whose centre and four neighbours give that pair.
TEST(NeighbourhoodFilter, SharpenMeetsEveryCentreAndNeighbourSumOnACanvas) {
    constexpr int Pairs = 256 * 1021;
    // Rounded up, since three pairs share a cell, one for each channel: 261376 pairs need 87126
    // cells, laid out as 301 across and 290 down. Channels and cells left over at the end are
    // never checked.
    constexpr int Cells = (Pairs + 2) / 3;
    constexpr int Across = 301;
    constexpr int Down = (Cells + Across - 1) / Across;
    TBitmap original(3 * Across, 3 * Down, pf24bit);
    for (int pair = 0; pair < Pairs; ++pair) {
        const int cell = pair / 3, c = pair % 3;
        // The centre lies one pixel inside its cell, so it is never on the canvas border and its
        // plus shape touches no other cell. Pair 5130, for example, is centre 5 and sum 25, held
        // in channel 0 of cell 1710 at x = 616, y = 16.
        const int x = 3 * (cell % Across) + 1, y = 3 * (cell / Across) + 1;
        const int centre = pair / 1021, sum = pair % 1021;
        At(original, x, y, c) = Byte(centre);
        const int neighbours[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        // Splits the sum as evenly as possible, the first sum % 4 neighbours taking one more: 25
        // becomes 7, 6, 6, 6. No share exceeds 255, even for a sum of 1020. The cell corners stay
        // unset because sharpening does not read them.
        for (int k = 0; k < 4; ++k)
            At(original, x + neighbours[k][0], y + neighbours[k][1], c) = Byte(sum / 4 + (k < sum % 4));
    }
    for (TFilterPath path : Paths()) {
        TBitmap canvas;
        // The filter overwrites its canvas, so each path starts from a fresh copy of the pattern.
        canvas.Assign(original);
        NeighbourhoodFilter(canvas, 0, path);
        for (int pair = 0; pair < Pairs; ++pair) {
            const int cell = pair / 3;
            const int x = 3 * (cell % Across) + 1, y = 3 * (cell / Across) + 1;
            ASSERT_EQ(At(canvas, x, y, pair % 3), ExtendedSharpen(pair / 1021, pair % 1021))
                << Name(path) << " centre " << pair / 1021 << " sum " << pair % 1021;
        }
    }
}

TEST(NeighbourhoodFilter, EqualsThePlainReferenceOnRandomCanvases) {
    std::mt19937 random(3);
    // Odd sizes, narrow ones that never fill a vector block, and one row wider than 65535 bytes.
    const std::pair<int, int> sizes[] = {{3, 3},  {5, 4},   {7, 9},    {13, 5},
                                         {17, 3}, {61, 17}, {129, 31}, {22001, 4}};
    for (TFilterPath path : Paths())
        for (int mode : {0, 1})
            for (auto [width, height] : sizes) {
                TBitmap original = RandomCanvas(width, height, random);
                // In bytes, the first 90 (30 pixels) become a flat 40 and the next 30 (10 pixels)
                // a flat 255, while the rest of the row stays random. It must happen before the
                // copy is taken, since the reference is computed from this canvas.
                if (width == 61) // even areas and hard edges too
                    for (int y = 0; y < height; ++y)
                        for (int i = 0; i < 3 * width; ++i)
                            original.ScanLine(y)[i] = i < 90 ? 40 : i < 120 ? 255 : original.ScanLine(y)[i];
                TBitmap canvas;
                canvas.Assign(original);
                NeighbourhoodFilter(canvas, std::uint8_t(mode), path);
                EXPECT_TRUE(SamePixels(canvas, ReferenceFilter(original, mode)))
                    << Name(path) << " mode " << mode << " " << width << " x " << height;
            }
}

TEST(NeighbourhoodFilter, SoftenRemovesALoneSpeckAndKeepsAStraightEdge) {
    for (TFilterPath path : Paths()) {
        TBitmap speck(41, 9, pf24bit);
        FillBitmap(speck, 0);
        // Any 3 × 3 block holds at most one white pixel against eight black ones, so the fifth
        // smallest value is 0.
        SetPixel(speck, 20, 4, 255, 255, 255);
        NeighbourhoodFilter(speck, 1, path);
        EXPECT_EQ(At(speck, 20, 4, 0), 0) << Name(path);
        EXPECT_EQ(At(speck, 20, 4, 2), 0) << Name(path);

        // Beside the edge, six of the nine values belong to the pixel's own side and three to the
        // other, so the median keeps the pixel's value. In blue, column 16 sees six 10s and three
        // 230s and stays 10; column 17 sees the reverse and stays 230.
        TBitmap edge(41, 9, pf24bit);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 41; ++x)
                SetPixel(edge, x, y, x < 17 ? 10 : 230, x < 17 ? 20 : 220, x < 17 ? 30 : 210);
        TBitmap before;
        before.Assign(edge);
        NeighbourhoodFilter(edge, 1, path);
        EXPECT_TRUE(SamePixels(edge, before)) << Name(path);
    }
}

TEST(NeighbourhoodFilter, ThinCanvasesOnlyBecomeColourAndTinyOnesChangeOnlyTheCentre) {
    CreateGrayPalette();
    for (int mode : {0, 1})
        for (auto [width, height] : {std::pair{2, 7}, std::pair{9, 2}, std::pair{1, 1}}) {
            TBitmap canvas(width, height, pf8bit);
            MakeGrayBitmap(canvas);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    canvas.ScanLine(y)[x] = Byte(40 * x + 7 * y);
            // The expected picture is made by format conversion alone, before filtering: with a
            // side under 3 there is no inner pixel, yet the canvas must still end up 24-bit.
            TBitmap expected;
            expected.Assign(canvas);
            expected.SetPixelFormat(pf24bit);
            NeighbourhoodFilter(canvas, std::uint8_t(mode));
            EXPECT_EQ(canvas.PixelFormat(), pf24bit);
            EXPECT_TRUE(SamePixels(canvas, expected)) << "mode " << mode << " " << width << " x " << height;
        }

    std::mt19937 random(4);
    for (int mode : {0, 1}) {
        const TBitmap original = RandomCanvas(3, 3, random);
        TBitmap canvas;
        canvas.Assign(original);
        NeighbourhoodFilter(canvas, std::uint8_t(mode));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 3; ++c)
                    if (x != 1 || y != 1) {
                        // Compares the border with the original directly, independent of
                        // ReferenceFilter; the comparison after the loops adds the single inner
                        // pixel.
                        ASSERT_EQ(At(canvas, x, y, c), At(original, x, y, c));
                    }
        EXPECT_TRUE(SamePixels(canvas, ReferenceFilter(original, mode)));
    }
}

TEST(NeighbourhoodFilter, SharpenKeepsEvenAreasAndLimits) {
    for (TFilterPath path : Paths()) {
        TBitmap canvas(35, 5, pf24bit);
        FillBitmap(canvas, 0x00336699);
        TBitmap before;
        before.Assign(canvas);
        NeighbourhoodFilter(canvas, 0, path);
        EXPECT_TRUE(SamePixels(canvas, before)) << Name(path);

        // The single pixel goes past both limits: 2.2 * 100 - 0.3 * 800 = -20 is held at 0, and
        // 2.2 * 200 - 0.3 * 400 = 320 is held at 255. A path that wrapped instead of limiting
        // would give 236 and 64.
        TBitmap dark(35, 5, pf24bit), bright(35, 5, pf24bit);
        FillBitmap(dark, 0x00C8C8C8);         // 200 around ...
        SetPixel(dark, 17, 2, 100, 100, 100); // ... a centre of 100 gives 0
        FillBitmap(bright, 0x00646464);
        SetPixel(bright, 17, 2, 200, 200, 200); // 200 in 100 gives 255
        NeighbourhoodFilter(dark, 0, path);
        NeighbourhoodFilter(bright, 0, path);
        EXPECT_EQ(At(dark, 17, 2, 1), 0) << Name(path);
        EXPECT_EQ(At(bright, 17, 2, 1), 255) << Name(path);
    }
}
