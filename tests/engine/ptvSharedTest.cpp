/*
 * Checks the engine's colour, bitmap, rounding and random-number routines against values worked
 * out by hand, and Desaturate also against its rule written out plainly. The bitmap tests build a
 * small surface, call a routine and read raw bytes back through ScanLine. There a 24-bit pixel
 * lies blue, green, red, while a TColor keeps red in its lowest byte, so expected bytes often look
 * reversed beside the colour constants. GrayPalette and the random generator are state shared
 * beyond one test, which is why the random tests seed before they draw and compare draw counts by
 * difference.
 */
#include "ptvShared.h"

#include "PixelPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

using namespace ptv;

namespace {

// Takes the channels in memory order, blue first, so pure red is (0, 0, 255). Only the 3 * width
// pixel bytes of a row are set; padding keeps whatever the constructor left there.
TBitmap SolidColor(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    TBitmap bitmap(width, height, pf24bit);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            bitmap.ScanLine(row)[3 * x] = b;
            bitmap.ScanLine(row)[3 * x + 1] = g;
            bitmap.ScanLine(row)[3 * x + 2] = r;
        }
    return bitmap;
}

} // namespace

// The weights 77, 151 and 28 add up to 256, so white gives exactly 255 and any grey gives itself.
// The shift cuts the fraction off: pure blue is 28 * 255 = 7140, and 7140 / 256 = 27.9 gives 27,
// not 28.
TEST(PixelLuma, WeightsOfTheThreeChannels) {
    struct Case {
        std::uint8_t bgr[3];
        int luma;
    } cases[] = {
        {{0, 0, 0}, 0},    {{255, 255, 255}, 255}, {{0, 0, 255}, 76},      {{0, 255, 0}, 150},
        {{255, 0, 0}, 27}, {{1, 1, 1}, 1},         {{100, 150, 200}, 159}, // (77*200 + 151*150 + 28*100) >> 8
                                                                           // = 40850 >> 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelLuma(c.bgr), c.luma) << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
}

// Each channel moves by its gap to grey times amount / 256, the fraction dropped. For red at 128,
// grey is 76: the zero channels rise by 76 * 128 / 256 = 38, and 255 falls by 179 * 128 / 256 =
// 89.5, cut to 89, giving 166. The row with amount 255 would catch rounding, since 1 * 255 / 256
// must come to 0.
TEST(Desaturate, MovesEachChannelTowardGreyTruncated) {
    struct Case {
        int amount;
        std::uint8_t in[3];
        std::uint8_t out[3];
    } cases[] = {
        {128, {0, 0, 255}, {38, 38, 166}},      // pure red, grey 76
        {256, {0, 0, 255}, {76, 76, 76}},       // all the way
        {255, {75, 76, 77}, {75, 76, 77}},      // a gap of 1 does not close below 256
        {256, {75, 76, 77}, {76, 76, 76}},      //   but does at 256
        {0, {10, 200, 30}, {10, 200, 30}},      // nothing moves
        {-40, {10, 200, 30}, {10, 200, 30}},    // below the range acts as 0
        {1000, {0, 0, 255}, {76, 76, 76}},      // above the range acts as 256
        {64, {255, 255, 255}, {255, 255, 255}}, // grey stays grey
    };
    for (const Case& c : cases) {
        TBitmap bitmap = SolidColor(3, 2, c.in[0], c.in[1], c.in[2]);
        Desaturate(bitmap, c.amount);
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(bitmap.ScanLine(row)[3 * x + k], c.out[k])
                        << "amount " << c.amount << " byte " << k;
    }
}

// Against the rule written plainly, on random surfaces wide enough for every path of the loop.
// Every path (plain and widest rows, one thread and the pool), in place and as a copy.
TEST(Desaturate, MatchesThePlainRuleOnRandomSurfaces) {
    for (const TPathCase& path : PathCases()) {
        SCOPED_TRACE(path.Name);
        const TPathScope scope(path);
        // Seeded afresh for each path, so every path meets the same surfaces and amounts, and a
        // failure can be compared across paths.
        std::mt19937 rng(5);
        for (int trial = 0; trial < 64; ++trial) {
            // Every width up to 30, then random ones; the last few tall enough to be split between
            // threads.
            const int width = trial < 30 ? trial + 1 : int(rng() % 600) + 1;
            const int height = trial >= 60 ? 400 + int(rng() % 100) : int(rng() % 4) + 1;
            // The random amount is drawn in each trial, used or not, so the number of draws does
            // not depend on which entry is picked. It is used when trial % 5 is 4.
            const int amounts[] = {1, 128, 255, 256, int(rng() % 257)};
            const int amount = amounts[trial % 5];
            TBitmap bitmap(width, height, pf24bit), expected(width, height, pf24bit);
            for (int row = 0; row < height; ++row)
                for (int i = 0; i < 3 * width; ++i)
                    bitmap.ScanLine(row)[i] = expected.ScanLine(row)[i] = std::uint8_t(rng());
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* p = expected.ScanLine(row) + 3 * x;
                    // Grey is taken before the loop below overwrites p; worked out later it would
                    // mix old and new channels.
                    const int g = (77 * p[2] + 151 * p[1] + 28 * p[0]) / 256;
                    // The gap is kept non-negative on both sides, so division shortens the step in
                    // either direction. With 77, grey 76 and amount 255 the step is 0 and 77
                    // stays; an arithmetic shift of the negative gap, -255 >> 8, would give -1 and
                    // move it.
                    for (int k = 0; k < 3; ++k)
                        p[k] = std::uint8_t(p[k] < g ? p[k] + (g - p[k]) * amount / 256
                                                     : p[k] - (p[k] - g) * amount / 256);
                }
            // Desaturate overwrites bitmap below, so the untouched pixels are kept here for the
            // amount 0 check.
            TBitmap original;
            original.Assign(bitmap);
            TBitmap copy(3, 3, pf8bit); // another size and format: the copy takes the source's
            // Has to run before the in-place call: it reads bitmap as its source, and a second
            // pass over desaturated pixels would not match expected.
            DesaturateCopy(copy, bitmap, amount);
            Desaturate(bitmap, amount);
            ASSERT_EQ(copy.Width(), width);
            ASSERT_EQ(copy.PixelFormat(), pf24bit);
            for (int row = 0; row < height; ++row) {
                ASSERT_TRUE(std::equal(bitmap.ScanLine(row), bitmap.ScanLine(row) + 3 * width,
                                       expected.ScanLine(row)))
                    << "width " << width << " amount " << amount << " row " << row;
                ASSERT_TRUE(
                    std::equal(copy.ScanLine(row), copy.ScanLine(row) + 3 * width, expected.ScanLine(row)))
                    << "copy, width " << width << " amount " << amount << " row " << row;
            }
            // Amount 0 copies.
            DesaturateCopy(copy, original, 0);
            for (int row = 0; row < height; ++row)
                ASSERT_TRUE(
                    std::equal(copy.ScanLine(row), copy.ScanLine(row) + 3 * width, original.ScanLine(row)));
        }
    }
}

// Amount 0 moves no channel, yet an 8-bit surface must still come out as 24-bit. Bytes 9 and 11
// are the blue and red of the last pixel, x = 3, and both carry the level 90 that the grey palette
// gave it.
TEST(Desaturate, ZeroAmountStillForcesColourFormat) {
    TBitmap bitmap(4, 4, pf8bit);
    FillGrayBitmap(bitmap, 90);
    Desaturate(bitmap, 0);
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap.ScanLine(3)[9], 90);
    EXPECT_EQ(bitmap.ScanLine(3)[11], 90);
}

// The swap turns a TColor into a 32-bit pixel whose bytes lie blue, green, red in memory. Reading
// them with memcpy tests that order as stored, which presumes a little-endian machine.
TEST(SwapRB, ExchangesRedAndBlue) {
    const TColor color = 153 | (102 << 8) | (51 << 16); // red 153, green 102, blue 51
    const TColor pixel = SwapRB(color);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &pixel, 4);
    EXPECT_EQ(bytes[0], 51);
    EXPECT_EQ(bytes[1], 102);
    EXPECT_EQ(bytes[2], 153);
    // Swapping twice must restore the value, so the same function converts both ways.
    EXPECT_EQ(SwapRB(SwapRB(0x123456)), 0x123456u);
}

TEST(GrayBitmap, FillWritesEveryPixelAndOnlyPixels) {
    CreateGrayPalette();
    ASSERT_TRUE(GrayPalette);
    // Multiplying by 0x010101 copies the level into all three channels: 128 becomes 0x808080.
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ((*GrayPalette)[std::size_t(i)], TColor(i) * 0x010101u);

    // Starting from a 24-bit surface makes the fill change the format too: its rows take 15 bytes
    // padded to 16, while the 8-bit rows take 8.
    TBitmap bitmap = SolidColor(5, 3, 1, 2, 3); // 8-bit rows of 5 bytes are padded to 8
    FillGrayBitmap(bitmap, 200);
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.Palette(), GrayPalette);
    ASSERT_EQ(bitmap.BytesPerLine(), 8);
    for (int row = 0; row < 3; ++row) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(bitmap.ScanLine(row)[x], 200);
        for (int x = 5; x < 8; ++x)
            EXPECT_NE(bitmap.ScanLine(row)[x], 200) << "padding written";
    }
}

// With no pixel to write, the format and palette must still change and the sizes stay as they
// were, including a side that is not zero.
TEST(GrayBitmap, EmptySurfacesBecomeGreyToo) {
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        TBitmap bitmap(w, h, pf24bit);
        FillGrayBitmap(bitmap, 7);
        EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
        EXPECT_EQ(bitmap.Palette(), GrayPalette);
        EXPECT_EQ(bitmap.Width(), w);
        EXPECT_EQ(bitmap.Height(), h);
    }
}

TEST(TBitmap, FormatChangesKeepThePicture) {
    // 8-bit through a colour palette.
    auto palette = std::make_shared<TPalette>();
    palette->fill(0);
    (*palette)[3] = 0x0000FF; // red
    (*palette)[4] = 0xFF0000; // blue
    TBitmap indexed(2, 1, pf8bit);
    indexed.SetPalette(palette);
    indexed.ScanLine(0)[0] = 3;
    indexed.ScanLine(0)[1] = 4;
    indexed.SetPixelFormat(pf24bit);
    const std::uint8_t* p = indexed.ScanLine(0);
    // Palette entries are TColors and pixels are blue first, so entry 0x0000FF is stored as 0, 0,
    // 255 and 0xFF0000 as 255, 0, 0.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5]}),
              (std::vector<int>{0, 0, 255, 255, 0, 0}));

    // 24-bit to 8-bit by grey level, with the grey palette, and back.
    TBitmap colour = SolidColor(3, 2, 0, 0, 255);
    // Going to 8 bits loses the hue: red becomes 77 * 255 / 256 = 76, and the way back yields grey
    // 76 in each channel, not red.
    colour.SetPixelFormat(pf8bit);
    EXPECT_EQ(colour.Palette(), GrayPalette);
    EXPECT_EQ(colour.ScanLine(1)[2], 76);
    colour.SetPixelFormat(pf24bit);
    EXPECT_EQ(colour.ScanLine(1)[6], 76);
    EXPECT_EQ(colour.ScanLine(1)[8], 76);

    // The same format changes nothing.
    TBitmap same = SolidColor(2, 2, 9, 8, 7);
    same.SetPixelFormat(pf24bit);
    EXPECT_EQ(same.ScanLine(1)[5], 7);
}

TEST(TBitmap, ResizeKeepsTopLeftPixelsAndPadsRows) {
    TBitmap bitmap(3, 3, pf24bit);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 9; ++i)
            bitmap.ScanLine(row)[i] = std::uint8_t(10 * row + i);
    // Rows are padded to a multiple of 4 bytes: 9 becomes 12 here, and 15 becomes 16 after
    // widening. As the row length changes, old rows must be moved to their new offsets; the value
    // 10 * row + i exposes a row read from the wrong place.
    EXPECT_EQ(bitmap.BytesPerLine(), 12);
    bitmap.SetWidth(5);
    bitmap.SetHeight(2);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.BytesPerLine(), 16);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(bitmap.ScanLine(row)[i], 10 * row + i);
    bitmap.SetSize(1, 1);
    EXPECT_EQ(bitmap.ScanLine(0)[2], 2);
    // With the height now 1, row 0 is the sole valid row; an index past either end raises instead
    // of yielding a pointer outside the pixels.
    EXPECT_THROW(bitmap.ScanLine(1), Exception);
    EXPECT_THROW(bitmap.ScanLine(-1), Exception);
}

TEST(TBitmap, AssignIsADeepCopy) {
    TBitmap mask(4, 4, pf24bit);
    FillGrayBitmap(mask, 33);
    TBitmap copy = SolidColor(9, 9, 1, 1, 1);
    // The copy starts with another size and format, so Assign has to replace both along with the
    // pixels.
    copy.Assign(mask);
    EXPECT_EQ(copy.PixelFormat(), pf8bit);
    EXPECT_EQ(copy.Width(), 4);
    EXPECT_EQ(copy.Palette(), GrayPalette);
    // A write to the copy must not reach the mask: shared pixel storage would show up as 0 in the
    // mask.
    copy.ScanLine(2)[2] = 0;
    EXPECT_EQ(mask.ScanLine(2)[2], 33);
    EXPECT_EQ(copy.ScanLine(3)[3], 33);
}

TEST(TBitmap, ImpossibleSizesAreRefusedAndChangeNothing) {
    TBitmap bitmap = SolidColor(2, 2, 5, 5, 5);
    // Besides negative sides, this covers products too large to hold. A 60000 x 60000 surface has
    // harmless-looking sides, but at 3 bytes a pixel it needs 10.8 billion bytes, more than 32
    // bits can count.
    for (auto [w, h] :
         {std::pair{-1, 2}, std::pair{2, -1}, std::pair{INT_MAX, INT_MAX}, std::pair{60000, 60000}}) {
        EXPECT_THROW(bitmap.SetSize(w, h), Exception) << w << "x" << h;
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(bitmap.ScanLine(1)[5], 5);
    }
}

// A half goes to the even neighbour, so 1.5 and 2.5 both give 2, and -0.5 gives 0.
TEST(Numbers, NearestRoundsHalvesToEven) {
    struct Case {
        long double x;
        int n;
    } cases[] = {{0.5L, 0},   {1.5L, 2},    {2.5L, 2},     {-0.5L, 0}, {-1.5L, -2},
                 {74.5L, 74}, {75.39L, 75}, {274.4L, 274}, {-2.6L, -3}};
    for (const Case& c : cases) {
        EXPECT_EQ(NearestInt(c.x), c.n) << double(c.x);
        EXPECT_EQ(Nearest(c.x), c.n) << double(c.x);
    }
    // NearestInt also defines what plain conversion to int leaves undefined: NaN gives 0, and
    // values beyond the range stop at INT_MAX or INT_MIN, finite ones such as 1e300 included.
    EXPECT_EQ(NearestInt(std::numeric_limits<long double>::quiet_NaN()), 0);
    EXPECT_EQ(NearestInt(std::numeric_limits<long double>::infinity()), INT_MAX);
    EXPECT_EQ(NearestInt(-std::numeric_limits<long double>::infinity()), INT_MIN);
    EXPECT_EQ(NearestInt(1e300L), INT_MAX);
}

TEST(Random, SeededSequencesRepeatAndStayInRange) {
    RandSeed(42);
    std::vector<double> first;
    for (int i = 0; i < 100; ++i)
        first.push_back(RandomReal());
    RandSeed(42);
    // The comparison is exact, since the same seed must give bit-identical reals, not merely close
    // ones.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(RandomReal(), first[std::size_t(i)]);
    for (double x : first) {
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }

    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int k = RandomInt(7);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 7);
        seen.insert(k);
    }
    // 2000 draws make it practically certain that each of 0..6 turns up, so a range cut short by
    // one would be noticed.
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(RandomInt(1), 0);
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(RandomInt(-3), 0);

    // Each call counts as one draw, even RandomInt(0), whose answer is fixed. A sequence therefore
    // stays in step whatever bounds are asked for.
    const std::uint64_t before = RandomDrawCount();
    RandomReal();
    RandomInt(10);
    RandomInt(0);
    EXPECT_EQ(RandomDrawCount() - before, 3u);
}

TEST(Random, RealsAreUniform) {
    RandSeed(7);
    int buckets[10] = {};
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        ++buckets[int(RandomReal() * 10)];
    // A bucket expects 10000 hits with a standard deviation of sqrt(100000 * 0.1 * 0.9), about 95,
    // so 500 leaves ample room for chance.
    for (int b : buckets)
        EXPECT_NEAR(b, n / 10, 500); // about 5 standard deviations
}

TEST(FillAndResize, NewAreaTakesTheFillColour) {
    TBitmap bitmap(3, 2, pf24bit);
    FillBitmap(bitmap, 0x0000FF); // red
    EXPECT_EQ(bitmap.ScanLine(1)[3 * 2 + 2], 255);
    EXPECT_EQ(bitmap.ScanLine(1)[3 * 2 + 0], 0);
    ResizeBitmap(bitmap, 5, 4, 0xFF0000); // blue beyond the old corner
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 5; ++x) {
            const bool kept = x < 3 && row < 2;
            EXPECT_EQ(bitmap.ScanLine(row)[3 * x + 0], kept ? 0 : 255) << x << "," << row;
            EXPECT_EQ(bitmap.ScanLine(row)[3 * x + 2], kept ? 255 : 0) << x << "," << row;
        }
    // Nothing is added when shrinking, so green must not appear: the red byte of pixel 1 is still
    // 255.
    ResizeBitmap(bitmap, 2, 1, 0x00FF00); // shrinking cuts at the right and the bottom
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.ScanLine(0)[3 * 1 + 2], 255);
}

// Every output pixel is the source pixel its column and row entries name, whether the row is a
// plain run, repeats the row above, or gathers scattered columns.
TEST(ScaleRgb32, EachPixelFromItsTableEntries) {
    constexpr int SourceWidth = 9, SourceHeight = 6;
    std::vector<std::uint32_t> source(SourceWidth * SourceHeight);
    // The values differ for each pixel, the largest being 53 * 7919 = 419707, which stays below
    // the top byte. A wrong row or column therefore cannot give a matching colour.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0xFF000000u | std::uint32_t(i * 7919);
    // The tables may repeat entries, skip some or go back: the rows 3, 3, 3, 0 end above where
    // they began.
    struct Case {
        const char* name;
        std::vector<int> cols, rows;
    } cases[] = {
        {"run", {2, 3, 4, 5}, {0, 1, 2}},
        {"enlarged", {0, 0, 1, 1, 2, 2}, {4, 4, 5, 5}},
        {"reduced", {0, 3, 6, 8}, {0, 2, 5}},
        {"repeat and skip", {1, 1, 3, 4}, {3, 3, 3, 0}},
        {"one pixel", {8}, {5}},
    };
    for (const Case& c : cases) {
        const int width = int(c.cols.size()), height = int(c.rows.size());
        const int stride = width + 3; // padded rows: only the first width pixels are written
        // The filler's top byte is 0x12 and that of source pixels is 0xFF, so a pixel written past
        // the row's width cannot be mistaken for filler.
        std::vector<std::uint32_t> out(std::size_t(stride * height), 0x12345678u);
        // Both strides are given in bytes, hence the factor 4 on counts of 32-bit pixels.
        ScaleRgb32(source.data(), SourceWidth * 4, c.cols.data(), width, c.rows.data(), height, out.data(),
                   stride * 4);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i)
                EXPECT_EQ(out[std::size_t(j * stride + i)],
                          source[std::size_t(c.rows[std::size_t(j)] * SourceWidth + c.cols[std::size_t(i)])])
                    << c.name << " " << i << "," << j;
            EXPECT_EQ(out[std::size_t(j * stride + width)], 0x12345678u) << c.name << ": beyond the row";
        }
    }
}

// The colour taken at a point: the mean of the 3 x 3 block around it, pixels off the surface left
// out, each channel rounded to nearest with halves to even.
TEST(MeanColorAround, BlockInsideAtTheEdgesAndOff) {
    TBitmap surface(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Channels grow evenly with x and y, so a full block's mean equals its centre pixel:
            // (2, 1) gives 40, 30, 21. At corner (0, 0) four pixels remain, blue averaging 0 and
            // 20 to 10, and red (0 + 7 + 7 + 14) / 4 = 7.
            std::uint8_t* p = surface.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(20 * x);      // blue
            p[1] = std::uint8_t(30 * y);      // green
            p[2] = std::uint8_t(7 * (x + y)); // red
        }
    auto colour = [](int blue, int green, int red) { return TColor(blue << 16 | green << 8 | red); };
    const struct {
        int X, Y;
        std::optional<TColor> Expected;
    } cases[] = {
        {2, 1, colour(40, 30, 21)},       // nine pixels
        {0, 0, colour(10, 15, 7)},        // a corner: four
        {2, 0, colour(40, 15, 18)},       // the top edge: six (red 105 / 6 = 17.5, to even)
        {5, 2, colour(80, 60, 42)},       // beside the right edge: the last column only
        {-1, -1, colour(0, 0, 0)},        // beside a corner: that one pixel
        {6, 2, std::nullopt},             // two columns off: nothing to take
        {INT_MIN, INT_MAX, std::nullopt}, // far off, no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y);
        EXPECT_EQ(MeanColorAround(surface, c.X, c.Y), c.Expected);
    }

    // Two pixels: halves go to the even neighbour.
    TBitmap pair(1, 2);
    const std::uint8_t top[3] = {2, 3, 0}, bottom[3] = {3, 4, 255};
    std::memcpy(pair.ScanLine(0), top, 3);
    std::memcpy(pair.ScanLine(1), bottom, 3);
    // The three halves separate the rounding rules: blue 2.5 to 2 rules out rounding halves up,
    // while green 3.5 to 4 and red 127.5 to 128 rule out truncation.
    EXPECT_EQ(MeanColorAround(pair, 0, 0), colour(2, 4, 128)); // 2.5, 3.5, 127.5

    TBitmap grey(3, 3, pf8bit);
    // An 8-bit surface is refused with an exception, not reported as an empty result, which is
    // kept for points with no pixel near them.
    EXPECT_THROW(MeanColorAround(grey, 1, 1), Exception);
}
