// The sparse layer surface: what it costs empty, where its pixels may lie, and its tiles.
#include "ptvLayerSurface.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace ptv;

TEST(RgbaTiles, AnEmptyLayerOfABigPictureCostsAtMost64KiB) {
    TRgbaTiles layer;
    // Reading every tile of a 4000 × 3000 picture must not make any.
    layer.ForEachTile({0, 0, 4000, 3000}, [](int, int, const TRgbaTiles::TTile&) { ADD_FAILURE(); });
    for (int y = 0; y < 3000; y += 37)
        for (int x = 0; x < 4000; x += 41)
            ASSERT_EQ(layer.Pixel(x, y), TRgba{});
    EXPECT_EQ(layer.TileCount(), 0u);
    EXPECT_LE(layer.ByteCount(), 64u * 1024);
    // Written over and cleared, it is back under the bound.
    for (int y = 0; y < 3000; y += 64)
        for (int x = 0; x < 4000; x += 64)
            layer.SetPixel(x, y, {1, 2, 3, 4});
    EXPECT_EQ(layer.TileCount(), 63u * 47);
    EXPECT_GT(layer.ByteCount(), 63u * 47 * 64 * 64 * 4);
    layer.Clear();
    EXPECT_EQ(layer.TileCount(), 0u);
    EXPECT_LE(layer.ByteCount(), 64u * 1024);
}

TEST(RgbaTiles, PixelsOffTheCanvasAndAtNegativeCoordinatesKeepTheirPlace) {
    TRgbaTiles layer;
    const std::pair<int, int> places[] = {{0, 0},   {-1, -1},      {-64, -65},       {-65, 63},
                                          {63, 64}, {5000, -3000}, {-100000, 100000}};
    std::uint8_t n = 1;
    for (auto [x, y] : places)
        layer.SetPixel(x, y, {n, std::uint8_t(n + 1), std::uint8_t(n + 2), std::uint8_t(n + 3)}), n += 10;
    n = 1;
    for (auto [x, y] : places) {
        EXPECT_EQ(layer.Pixel(x, y),
                  (TRgba{n, std::uint8_t(n + 1), std::uint8_t(n + 2), std::uint8_t(n + 3)}))
            << x << ", " << y;
        n += 10;
        // The neighbours were not written.
        EXPECT_EQ(layer.Pixel(x + 1, y), TRgba{}) << x << ", " << y;
        EXPECT_EQ(layer.Pixel(x, y - 1), TRgba{}) << x << ", " << y;
    }
    EXPECT_EQ(TRgbaTiles::TileOf(-1), -1);
    EXPECT_EQ(TRgbaTiles::TileOf(-64), -1);
    EXPECT_EQ(TRgbaTiles::TileOf(-65), -2);
    EXPECT_EQ(TRgbaTiles::TileOf(63), 0);
    EXPECT_EQ(TRgbaTiles::TileOf(64), 1);
    EXPECT_EQ(layer.PaintedTileBounds(), (TPictureRect{-100032, -3008, 105088, 103040}));
}

TEST(RgbaTiles, ForEachTileVisitsTheWrittenTilesMeetingTheRectangle) {
    TRgbaTiles layer;
    layer.SetPixel(-1, -1, {0, 0, 0, 9});   // tile (-1, -1)
    layer.SetPixel(70, 10, {0, 0, 0, 9});   // tile (1, 0)
    layer.SetPixel(700, 700, {0, 0, 0, 9}); // tile (10, 10)
    for (const TPictureRect rect : {TPictureRect{-1, -1, 72, 12}, TPictureRect{-1000, -1000, 2000, 2000}}) {
        std::set<std::pair<int, int>> seen;
        layer.ForEachTile(rect, [&](int tx, int ty, const TRgbaTiles::TTile& tile) {
            seen.insert({tx, ty});
            EXPECT_EQ(&tile, layer.Tile(tx, ty));
        });
        const bool wide = rect.Width == 2000;
        EXPECT_EQ(seen.size(), wide ? 3u : 2u);
        EXPECT_TRUE(seen.count({-1, -1}) && seen.count({1, 0}));
    }
    // A rectangle ending at a tile's first pixel does not reach that tile.
    int count = 0;
    layer.ForEachTile({0, 0, 64, 64}, [&](int, int, const TRgbaTiles::TTile&) { ++count; });
    EXPECT_EQ(count, 0);
}

TEST(RgbaTiles, TransparentTilesAreDroppedAndTransparentWritesMakeNone) {
    TRgbaTiles layer;
    layer.SetPixel(10, 10, {}); // nothing there: nothing made
    EXPECT_EQ(layer.TileCount(), 0u);
    layer.SetPixel(10, 10, {5, 5, 5, 1});
    layer.SetPixel(200, 10, {5, 5, 5, 0}); // colour with no alpha still makes a tile
    layer.SetPixel(300, 10, {0, 0, 0, 7});
    EXPECT_EQ(layer.TileCount(), 3u);
    layer.SetPixel(300, 10, {0, 0, 0, 0});
    layer.DropTransparentTiles();
    EXPECT_EQ(layer.TileCount(), 1u);
    EXPECT_EQ(layer.Pixel(10, 10), (TRgba{5, 5, 5, 1}));
}
