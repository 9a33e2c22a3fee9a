// A layer's pixels: 8-bit straight-alpha colour kept in sparse square tiles, so that memory follows
// what is painted. A tile never written reads as transparent and costs nothing; pixels may lie
// anywhere, off the canvas and at negative coordinates included (a pasted picture, a file from
// another program). A type of its own beside TBitmap, so that no 24-bit function can be handed a
// layer. Standard library only; one thread.
#pragma once

#include "ptvShared.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace ptv {

// One pixel, in the canvas's byte order (blue, green, red) and then alpha, not premultiplied.
struct TRgba {
    std::uint8_t B = 0;
    std::uint8_t G = 0;
    std::uint8_t R = 0;
    std::uint8_t A = 0;
    friend bool operator==(const TRgba&, const TRgba&) = default;
};

class TRgbaTiles {
public:
    // 64 pixels square, as the undo history's tiles, so that a step and a layer cut alike.
    static constexpr int TileSide = 64;
    using TTile = std::array<TRgba, TileSide * TileSide>;

    TRgbaTiles() = default;
    // A copy holds tiles of its own.
    TRgbaTiles(const TRgbaTiles& other);
    TRgbaTiles& operator=(const TRgbaTiles& other);
    TRgbaTiles(TRgbaTiles&&) noexcept = default;
    TRgbaTiles& operator=(TRgbaTiles&&) noexcept = default;

    TRgba Pixel(int x, int y) const;
    void SetPixel(int x, int y, TRgba pixel);

    // The tile holding pixel (TX × 64, TY × 64) at its top-left, or null when it was never written.
    const TTile* Tile(int tx, int ty) const;
    // The same tile, made transparent first when it was missing: its rows are TileSide pixels apart.
    TTile& TileForWriting(int tx, int ty);

    // Takes the tile out (null when it was never written), and puts one in its place (null:
    // the tile goes), for the undo history, which keeps a layer's tiles as they were.
    std::unique_ptr<TTile> TakeTile(int tx, int ty);
    void PutTile(int tx, int ty, std::unique_ptr<TTile> tile);

    // Count pixels of row Y from X on, into Dest (transparent where no tile is); false when no
    // written tile meets them (Dest is still filled).
    bool ReadRow(int x, int y, int count, TRgba* dest) const;

    // Calls Fn(TX, TY, Tile) for every written tile that meets Rect (a tile's pixels start at
    // TX × 64, TY × 64), in no fixed order. Missing tiles are transparent and skipped.
    template <class TFn>
    void ForEachTile(const TPictureRect& rect, TFn&& fn) const {
        if (rect.Empty())
            return;
        const int tx0 = TileOf(rect.Left), tx1 = TileOf(rect.Left + rect.Width - 1);
        const int ty0 = TileOf(rect.Top), ty1 = TileOf(rect.Top + rect.Height - 1);
        // A wide rectangle over a few tiles walks the tiles; a small one looks up its own.
        const long long area = (long long)(tx1 - tx0 + 1) * (ty1 - ty0 + 1);
        if (area > (long long)FTiles.size()) {
            for (const auto& [key, tile] : FTiles) {
                const int tx = KeyX(key), ty = KeyY(key);
                if (tx >= tx0 && tx <= tx1 && ty >= ty0 && ty <= ty1)
                    fn(tx, ty, *tile);
            }
            return;
        }
        for (int ty = ty0; ty <= ty1; ++ty)
            for (int tx = tx0; tx <= tx1; ++tx)
                if (const TTile* tile = Tile(tx, ty))
                    fn(tx, ty, *tile);
    }

    // The smallest rectangle of whole tiles holding every written tile; empty when there is none.
    TPictureRect PaintedTileBounds() const;
    std::size_t TileCount() const { return FTiles.size(); }
    // Makes the surface transparent and gives its tiles back.
    void Clear();
    // Gives back the tiles every pixel of which has alpha 0, so an erased area costs nothing again.
    void DropTransparentTiles();
    // What the surface holds in memory: itself, the table's buckets, and each tile with its entry.
    std::size_t ByteCount() const;

    // The tile a pixel coordinate falls in, rounding toward minus infinity.
    static constexpr int TileOf(int v) { return v >= 0 ? v / TileSide : -((-(v + 1)) / TileSide) - 1; }

private:
    static std::uint64_t Key(int tx, int ty) {
        return (std::uint64_t(std::uint32_t(tx)) << 32) | std::uint32_t(ty);
    }
    static int KeyX(std::uint64_t key) { return int(std::int32_t(std::uint32_t(key >> 32))); }
    static int KeyY(std::uint64_t key) { return int(std::int32_t(std::uint32_t(key))); }

    std::unordered_map<std::uint64_t, std::unique_ptr<TTile>> FTiles;
};

} // namespace ptv
