// Scaling a picture: every filter within one of the plain formula, summed in double over both axes
// at once, on sharp edges, gradients and noise, reductions and enlargements, whole and broken
// factors; the same size gives back every byte; a whole-factor box is the exact block average,
// halves to even; ringing is limited to 0..255; impossible sizes raise and leave the target alone.
#include "ptvResample.h"

#include "PixelPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <numbers>
#include <random>
#include <vector>

using namespace ptv;

namespace {

using Byte = std::uint8_t;

const TResampleFilter Filters[] = {rfBox, rfBicubic, rfLanczos3};

const char* Name(TResampleFilter filter) {
    return filter == rfBox ? "box" : filter == rfBicubic ? "bicubic" : "Lanczos-3";
}

// ---- The plain formula ------------------------------------------------------------------------

double Kernel(TResampleFilter filter, double t) {
    const double a = std::fabs(t);
    if (filter == rfBicubic) {
        if (a < 1)
            return 1.5 * a * a * a - 2.5 * a * a + 1;
        if (a < 2)
            return -0.5 * a * a * a + 2.5 * a * a - 4 * a + 2;
        return 0;
    }
    if (a == 0)
        return 1;
    if (a >= 3)
        return 0;
    const double pt = std::numbers::pi * t;
    return std::sin(pt) / pt * (std::sin(pt / 3) / (pt / 3));
}

// The weight source pixel i has in output pixel x along one axis, not normalised, and the source
// pixels that can have one.
struct TAxisFormula {
    TResampleFilter Filter;
    int In, Out;

    double Scale() const { return double(In) / Out; }

    double Weight(int x, int i) const {
        const double s = Scale();
        if (Filter == rfBox) {
            const double from = x * s, to = (x + 1) * s;
            return std::max(0.0, std::min<double>(i + 1, to) - std::max<double>(i, from));
        }
        const double widen = std::max(1.0, s);
        const double centre = (x + 0.5) * s;
        return Kernel(Filter, (i + 0.5 - centre) / widen);
    }

    std::pair<int, int> Window(int x) const {
        const double s = Scale(), reach = (Filter == rfBox       ? 1
                                           : Filter == rfBicubic ? 2
                                                                 : 3) *
                                              std::max(1.0, s) +
                                          1;
        const double centre = (x + 0.5) * s;
        return {std::max(0, int(centre - reach)), std::min(In, int(centre + reach) + 1)};
    }
};

// Every channel of every target pixel, unrounded and unlimited: the sum over the source pixels of
// both axes of the product of their weights, over the sum of those products.
std::vector<double> Formula(const TBitmap& source, int width, int height, TResampleFilter filter) {
    const TAxisFormula across{filter, source.Width(), width}, down{filter, source.Height(), height};
    // Each target column's weights over its window, worked out once.
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        for (int i = across.Window(x).first; i < across.Window(x).second; ++i)
            columns[std::size_t(x)].push_back(across.Weight(x, i));
    std::vector<double> values(3 * std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto [top, bottom] = down.Window(y);
        std::vector<double> rows;
        for (int j = top; j < bottom; ++j)
            rows.push_back(down.Weight(y, j));
        for (int x = 0; x < width; ++x) {
            const int left = across.Window(x).first;
            const std::vector<double>& column = columns[std::size_t(x)];
            double sum[3] = {}, total = 0;
            for (int j = top; j < bottom; ++j)
                for (int i = left; i < left + int(column.size()); ++i) {
                    const double w = column[std::size_t(i - left)] * rows[std::size_t(j - top)];
                    const Byte* p = source.ScanLine(j) + 3 * i;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * p[c];
                    total += w;
                }
            for (int c = 0; c < 3; ++c)
                values[(std::size_t(y) * width + x) * 3 + c] = sum[c] / total;
        }
    }
    return values;
}

Byte Rounded(double value) {
    return Byte(std::clamp(std::nearbyint(value), 0.0, 255.0));
}

// ---- Pictures ---------------------------------------------------------------------------------

TBitmap Picture(int width, int height, const std::function<Byte(int x, int y, int c)>& value) {
    TBitmap bitmap(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bitmap.ScanLine(y)[3 * x + c] = value(x, y, c);
    return bitmap;
}

TBitmap Checkerboard(int width, int height) {
    return Picture(width, height, [](int x, int y, int c) { return Byte((x / 3 + y / 2 + c) % 2 * 255); });
}

TBitmap Gradient(int width, int height) {
    return Picture(width, height, [&](int x, int y, int c) {
        const int span[3] = {width - 1, height - 1, width + height - 2};
        const int at[3] = {x, y, x + y};
        return Byte(span[c] == 0 ? 128 : at[c] * 255 / span[c]);
    });
}

TBitmap Noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    return Picture(width, height, [&](int, int, int) { return Byte(random()); });
}

bool Same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), 3 * std::size_t(a.Width())) != 0)
            return false;
    return true;
}

struct TSizes {
    int InWidth, InHeight, Width, Height;
};

} // namespace

TEST(Resample, EveryFilterIsWithinOneOfThePlainFormula) {
    // Reductions by whole and broken factors, to a point, along a row; enlargements; one side
    // staying; one side of each. Then sizes split between the threads, the last two in strips of
    // columns: down first with many taps, and across first.
    const TSizes sizes[] = {
        {37, 23, 12, 7},      {64, 64, 21, 21},     {64, 48, 32, 24},    {60, 45, 20, 15},
        {37, 23, 1, 1},       {100, 80, 13, 9},     {13, 1, 5, 1},       {7, 5, 23, 17},
        {1, 1, 4, 3},         {3, 2, 16, 9},        {37, 23, 37, 11},    {37, 23, 50, 23},
        {23, 1, 70, 1},       {17, 13, 9, 31},      {31, 9, 10, 29},     {520, 400, 257, 197},
        {230, 170, 500, 400}, {520, 400, 260, 200}, {1000, 300, 900, 2}, {2, 4, 44000, 13}};
    for (const TSizes& s : sizes) {
        const bool big = std::max(s.InWidth * s.InHeight, s.Width * s.Height) > 50000;
        std::vector<std::pair<const char*, TBitmap>> pictures;
        pictures.emplace_back("noise", Noise(s.InWidth, s.InHeight, unsigned(s.InWidth + s.Width)));
        if (!big) {
            pictures.emplace_back("checkerboard", Checkerboard(s.InWidth, s.InHeight));
            pictures.emplace_back("gradient", Gradient(s.InWidth, s.InHeight));
        }
        for (const auto& [pictureName, source] : pictures)
            for (TResampleFilter filter : Filters) {
                SCOPED_TRACE(testing::Message()
                             << s.InWidth << " x " << s.InHeight << " -> " << s.Width << " x " << s.Height
                             << ", " << pictureName << ", " << Name(filter));
                const std::vector<double> formula = Formula(source, s.Width, s.Height, filter);
                TBitmap first;
                for (const TPathCase& path : PathCases()) {
                    SCOPED_TRACE(path.Name);
                    const TPathScope scope(path);
                    TBitmap scaled;
                    ScaleBitmap(source, scaled, s.Width, s.Height, filter);
                    ASSERT_EQ(scaled.Width(), s.Width);
                    ASSERT_EQ(scaled.Height(), s.Height);
                    ASSERT_EQ(scaled.PixelFormat(), pf24bit);
                    int worst = 0, off = 0;
                    double furthest = 0; // how far from a half the formula is where a byte is off
                    for (int y = 0; y < s.Height; ++y)
                        for (int i = 0; i < 3 * s.Width; ++i) {
                            const double f = formula[std::size_t(y) * 3 * s.Width + i];
                            const int d = std::abs(scaled.ScanLine(y)[i] - Rounded(f));
                            worst = std::max(worst, d);
                            if (d != 0) {
                                ++off;
                                furthest = std::max(furthest, std::fabs(f - std::floor(f) - 0.5));
                            }
                        }
                    // The float sums land a rounding error away from the formula: a byte may be
                    // one off only where the formula is that close to a half.
                    EXPECT_LE(worst, 1);
                    EXPECT_LT(furthest, 1e-3) << off << " of " << formula.size() << " bytes off";
                    // Every path gives the same bytes.
                    if (first.Width() == 0)
                        first = std::move(scaled);
                    else
                        EXPECT_TRUE(Same(scaled, first));
                }
            }
    }
}

TEST(Resample, TheSameSizeGivesBackEveryByte) {
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {64, 33}, {301, 97}, {700, 300}};
    for (const auto& [width, height] : sizes)
        for (TResampleFilter filter : Filters) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << Name(filter));
            const TBitmap source = Noise(width, height, unsigned(width * height));
            TBitmap scaled;
            ScaleBitmap(source, scaled, width, height, filter);
            EXPECT_TRUE(Same(scaled, source));
            // An 8-bit picture is made 24-bit first: the same size gives its colours.
            TBitmap grey = source;
            MakeGrayBitmap(grey);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    grey.ScanLine(y)[x] = Byte(x * 7 + y * 13);
            TBitmap colour = grey;
            colour.SetPixelFormat(pf24bit);
            ScaleBitmap(grey, scaled, width, height, filter);
            EXPECT_TRUE(Same(scaled, colour));
            // ... and any other size what its 24-bit picture gives.
            TBitmap fromGrey, fromColour;
            ScaleBitmap(grey, fromGrey, width / 2 + 3, height + 2, filter);
            ScaleBitmap(colour, fromColour, width / 2 + 3, height + 2, filter);
            EXPECT_TRUE(Same(fromGrey, fromColour));
        }
}

// A block average by hand: the block's sum over its size, halves to even.
TEST(Resample, AWholeFactorBoxIsTheExactBlockAverage) {
    // 2 x 2 blocks whose means fall on halves, and their even neighbours: (top left, top right,
    // bottom left, bottom right) and the mean.
    struct TBlock {
        Byte P[4];
        Byte Mean;
    };
    const TBlock blocks[] = {
        {{0, 1, 0, 1}, 0},      {{1, 1, 2, 2}, 2},           {{2, 3, 3, 2}, 2},
        {{4, 3, 3, 4}, 4},      {{5, 5, 4, 4}, 4},           {{0, 0, 0, 1}, 0},
        {{0, 1, 1, 1}, 1},      {{254, 255, 254, 255}, 254}, {{255, 253, 255, 253}, 254},
        {{100, 0, 0, 101}, 50}, {{100, 0, 0, 103}, 51},      {{255, 255, 255, 255}, 255},
        {{9, 0, 0, 0}, 2},      {{10, 0, 0, 0}, 2},          {{11, 0, 0, 0}, 3},
        {{14, 0, 0, 0}, 4},
    };
    constexpr int Count = int(std::size(blocks));
    // 26 target pixels, their channels running through the blocks in different orders, so that
    // neighbouring blocks differ and the vector rows meet their ends.
    const int width = 26;
    TBitmap source(2 * width, 2, pf24bit);
    auto blockOf = [&](int x, int c) { return (x * 5 + c * 7) % Count; };
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
            const Byte* p = blocks[blockOf(x, c)].P;
            source.ScanLine(0)[6 * x + c] = p[0];
            source.ScanLine(0)[6 * x + 3 + c] = p[1];
            source.ScanLine(1)[6 * x + c] = p[2];
            source.ScanLine(1)[6 * x + 3 + c] = p[3];
        }
    for (const TPathCase& path : PathCases()) {
        SCOPED_TRACE(path.Name);
        const TPathScope scope(path);
        TBitmap halved;
        ScaleBitmap(source, halved, width, 1, rfBox);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(halved.ScanLine(0)[3 * x + c], blocks[blockOf(x, c)].Mean)
                    << "pixel " << x << '.' << c;
    }

    // Noise in blocks of every shape the rows take apart: powers of two, odd, mixed, one side
    // staying, blocks too big for the table of means or for 16-bit row sums; target widths on both
    // sides of the vector rows' ends, and a size split between the threads.
    const TSizes sizes[] = {{2, 2, 1, 1},    {18, 4, 9, 2},        {20, 6, 10, 3}, {22, 2, 11, 1},
                            {52, 8, 26, 4},  {640, 480, 320, 240}, {3, 3, 1, 1},   {27, 6, 9, 2},
                            {78, 9, 26, 3},  {600, 480, 200, 160}, {8, 9, 4, 3},   {44, 5, 11, 5},
                            {11, 10, 11, 5}, {80, 80, 5, 5},       {40, 20, 2, 1}, {2, 520, 1, 2},
                            {26, 40, 26, 40}};
    for (const TSizes& s : sizes) {
        const int kx = s.InWidth / s.Width, ky = s.InHeight / s.Height;
        SCOPED_TRACE(testing::Message()
                     << s.InWidth << " x " << s.InHeight << " in " << kx << " x " << ky << " blocks");
        const TBitmap source = Noise(s.InWidth, s.InHeight, unsigned(s.InWidth * 31 + s.InHeight));
        TBitmap expected(s.Width, s.Height, pf24bit);
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x)
                for (int c = 0; c < 3; ++c) {
                    long sum = 0;
                    for (int j = 0; j < ky; ++j)
                        for (int i = 0; i < kx; ++i)
                            sum += source.ScanLine(ky * y + j)[3 * (kx * x + i) + c];
                    expected.ScanLine(y)[3 * x + c] = Byte(std::nearbyint(double(sum) / (kx * ky)));
                }
        for (const TPathCase& path : PathCases()) {
            SCOPED_TRACE(path.Name);
            const TPathScope scope(path);
            TBitmap scaled;
            ScaleBitmap(source, scaled, s.Width, s.Height, rfBox);
            EXPECT_TRUE(Same(scaled, expected));
        }
        // A bitmap scaled into itself.
        TBitmap same = source;
        ScaleBitmap(same, same, s.Width, s.Height, rfBox);
        EXPECT_TRUE(Same(same, expected));
    }
}

// A hard edge enlarged rings on both sides of it: the formula runs past 0 and 255, the result
// stops there, and the edge itself still passes through the values between.
TEST(Resample, RingingIsLimitedTo0To255) {
    const TBitmap edge = Picture(16, 3, [](int x, int, int) { return Byte(x < 8 ? 0 : 255); });
    for (TResampleFilter filter : {rfBicubic, rfLanczos3}) {
        SCOPED_TRACE(Name(filter));
        const std::vector<double> formula = Formula(edge, 80, 5, filter);
        for (const TPathCase& path : PathCases()) {
            SCOPED_TRACE(path.Name);
            const TPathScope scope(path);
            TBitmap scaled;
            ScaleBitmap(edge, scaled, 80, 5, filter);
            int under = 0, over = 0, between = 0;
            for (int y = 0; y < 5; ++y)
                for (int i = 0; i < 3 * 80; ++i) {
                    const double f = formula[std::size_t(y) * 240 + i];
                    const Byte v = scaled.ScanLine(y)[i];
                    if (f < -0.5) {
                        ++under;
                        EXPECT_EQ(v, 0) << "byte " << i << " of row " << y;
                    } else if (f > 255.5) {
                        ++over;
                        EXPECT_EQ(v, 255) << "byte " << i << " of row " << y;
                    }
                    between += v > 0 && v < 255;
                }
            EXPECT_GT(under, 0);
            EXPECT_GT(over, 0);
            EXPECT_GE(between, 5 * 3 * 4); // at least four pixels a row across the edge
        }
    }
}

TEST(Resample, ImpossibleSizesRaiseAndLeaveTheTarget) {
    const TBitmap source = Noise(12, 9, 3);
    const TBitmap before = Noise(5, 4, 4);
    const std::pair<int, int> sizes[] = {{0, 5}, {5, 0}, {-3, 4}, {4, -1}, {70000, 1}, {1, 65537}};
    for (const auto& [width, height] : sizes)
        for (TResampleFilter filter : Filters) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << Name(filter));
            TBitmap target = before;
            EXPECT_THROW(ScaleBitmap(source, target, width, height, filter), Exception);
            EXPECT_TRUE(Same(target, before));
        }
    // A target beyond the memory a bitmap may take.
    const std::int64_t limit = BitmapByteLimit();
    SetBitmapByteLimit(100000);
    TBitmap target = before;
    EXPECT_THROW(ScaleBitmap(source, target, 200, 200, rfLanczos3), Exception);
    SetBitmapByteLimit(limit);
    EXPECT_TRUE(Same(target, before));
    // An empty picture has nothing to scale, and there are three filters.
    EXPECT_THROW(ScaleBitmap(TBitmap(), target, 3, 3, rfBox), Exception);
    EXPECT_THROW(ScaleBitmap(source, target, 3, 3, TResampleFilter(3)), Exception);
    EXPECT_TRUE(Same(target, before));
}
