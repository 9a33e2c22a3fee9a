// Turns and flips: every pixel where the plain formula puts it, on odd and even sizes, single rows
// and columns, and sizes past a block; round trips give back every byte.
#include "ptvTransforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace ptv;

namespace {

// The C++ standard fixes the output of std::mt19937, so a seed gives the same picture on every
// run. Only the 3 * width pixel bytes of a row are filled.
TBitmap Noise(int width, int height, unsigned seed) {
    TBitmap bitmap(width, height, pf24bit);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            bitmap.ScanLine(y)[i] = std::uint8_t(random());
    return bitmap;
}

// Packs the bytes in storage order, the first one lowest: 1, 2, 3 become 0x030201. Two values are
// equal exactly when all three channels are.
std::uint32_t Pixel(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// The sizes are compared first because the loop reads b within the bounds of a. Both surfaces must
// be 24-bit; bytes past the last pixel of a row don't count.
bool Same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), 3 * std::size_t(a.Width())) != 0)
            return false;
    return true;
}

// Width, then height. Apart from 1 x 1 none is square, so a turn that mixes up the two sides shows
// in the result's size.
const std::pair<int, int> Sizes[] = {{1, 1}, {1, 5},   {5, 1},    {2, 3},   {3, 2},
                                     {7, 5}, {64, 33}, {65, 130}, {301, 97}};

} // namespace

TEST(Transforms, EveryPixelGoesWhereTheFormulaPutsIt) {
    for (const auto& [width, height] : Sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const TBitmap source = Noise(width, height, unsigned(width * 1000 + height));
        TBitmap clockwise, counter, half, across, upDown;
        RotateClockwise(source, clockwise);
        RotateCounterClockwise(source, counter);
        half.Assign(source);
        Rotate180(half);
        across.Assign(source);
        FlipHorizontally(across);
        upDown.Assign(source);
        FlipVertically(upDown);
        // A wrong size ends the test here, before the loop reads at coordinates outside the turned
        // surfaces.
        ASSERT_EQ(clockwise.Width(), height);
        ASSERT_EQ(clockwise.Height(), width);
        ASSERT_EQ(counter.Width(), height);
        ASSERT_EQ(counter.Height(), width);
        // Counted rather than checked one by one: 301 x 97 makes 145,985 comparisons, yet a
        // failure is reported once.
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = Pixel(source, x, y);
                // In a picture 3 wide and 2 high, pixel (0, 0) goes to (1, 0) clockwise, the top
                // right corner, and to (0, 2) counterclockwise, the bottom left.
                wrong += Pixel(clockwise, height - 1 - y, x) != p;
                wrong += Pixel(counter, y, width - 1 - x) != p;
                wrong += Pixel(half, width - 1 - x, height - 1 - y) != p;
                wrong += Pixel(across, width - 1 - x, y) != p;
                wrong += Pixel(upDown, x, height - 1 - y) != p;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Transforms, RoundTripsGiveBackEveryByte) {
    for (const auto& [width, height] : Sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const TBitmap source = Noise(width, height, 7);
        TBitmap turned, back;
        turned.Assign(source);
        for (int i = 0; i < 4; ++i) {
            RotateClockwise(turned, back);
            std::swap(turned, back);
        }
        EXPECT_TRUE(Same(turned, source)) << "four quarter turns";
        // Both targets still hold a picture of the other orientation, so for sizes that aren't
        // square these two calls must also change the target's size.
        RotateClockwise(source, turned);
        RotateCounterClockwise(turned, back);
        EXPECT_TRUE(Same(back, source)) << "a quarter turn each way";
        TBitmap twice;
        twice.Assign(source);
        Rotate180(twice);
        Rotate180(twice);
        FlipHorizontally(twice);
        FlipHorizontally(twice);
        FlipVertically(twice);
        FlipVertically(twice);
        EXPECT_TRUE(Same(twice, source)) << "each half turn and flip twice";
        // A half turn is both flips.
        TBitmap half, flips;
        half.Assign(source);
        Rotate180(half);
        flips.Assign(source);
        FlipHorizontally(flips);
        FlipVertically(flips);
        EXPECT_TRUE(Same(half, flips));
    }
}
