/*
 * Keeps pixels in 64 by 64 tiles, held in a hash table under their packed tile coordinates, so
 * only written areas take tile memory. Reads treat a missing tile as transparent; SetPixel creates
 * one through TileForWriting when it has something to store. Each tile is owned by its table
 * entry, and a tile that goes takes its entry with it, because copying and walking the table
 * dereference the entries without a null test.
 */
#include "ptvLayerSurface.h"

#include <algorithm>
#include <climits>

namespace ptv {

TRgbaTiles::TRgbaTiles(const TRgbaTiles& other) {
    FTiles.reserve(other.FTiles.size());
    for (const auto& [key, tile] : other.FTiles)
        FTiles.emplace(key, std::make_unique<TTile>(*tile));
}

TRgbaTiles& TRgbaTiles::operator=(const TRgbaTiles& other) {
    if (this != &other) {
        // The copy is finished before the swap, so a failed allocation leaves this surface as it
        // was; the old tiles go with the temporary.
        TRgbaTiles copy(other);
        std::swap(FTiles, copy.FTiles);
    }
    return *this;
}

std::unique_ptr<TRgbaTiles::TTile> TRgbaTiles::TakeTile(int tx, int ty) {
    const auto it = FTiles.find(Key(tx, ty));
    if (it == FTiles.end())
        return nullptr;
    std::unique_ptr<TTile> tile = std::move(it->second);
    FTiles.erase(it);
    return tile;
}

void TRgbaTiles::PutTile(int tx, int ty, std::unique_ptr<TTile> tile) {
    if (tile)
        FTiles[Key(tx, ty)] = std::move(tile);
    else
        FTiles.erase(Key(tx, ty));
}

// Walks the row tile by tile: x 60 and count 10 take 4 pixels from tile 0 and 6 from tile 1. Row
// -1 is row 63 of tile -1. The result tells that a tile exists, not that it holds any alpha.
bool TRgbaTiles::ReadRow(int x, int y, int count, TRgba* dest) const {
    const int ty = TileOf(y), ly = y - ty * TileSide;
    bool any = false;
    while (count > 0) {
        const int tx = TileOf(x), lx = x - tx * TileSide;
        const int n = std::min(count, TileSide - lx);
        if (const TTile* tile = Tile(tx, ty)) {
            std::copy_n(tile->data() + ly * TileSide + lx, n, dest);
            any = true;
        } else {
            std::fill_n(dest, n, TRgba{});
        }
        dest += n;
        x += n;
        count -= n;
    }
    return any;
}

TRgba TRgbaTiles::Pixel(int x, int y) const {
    const TTile* tile = Tile(TileOf(x), TileOf(y));
    if (!tile)
        return {};
    const int lx = x - TileOf(x) * TileSide, ly = y - TileOf(y) * TileSide;
    return (*tile)[ly * TileSide + lx];
}

void TRgbaTiles::SetPixel(int x, int y, TRgba pixel) {
    const int tx = TileOf(x), ty = TileOf(y);
    // Writing transparency where nothing is keeps the surface empty there.
    if (pixel == TRgba{} && !Tile(tx, ty))
        return;
    TileForWriting(tx, ty)[(y - ty * TileSide) * TileSide + (x - tx * TileSide)] = pixel;
}

const TRgbaTiles::TTile* TRgbaTiles::Tile(int tx, int ty) const {
    const auto it = FTiles.find(Key(tx, ty));
    return it == FTiles.end() ? nullptr : it->second.get();
}

// The tile has its own allocation, so the reference outlives a rehash of the table; it ends when
// the tile is replaced or dropped.
TRgbaTiles::TTile& TRgbaTiles::TileForWriting(int tx, int ty) {
    auto& slot = FTiles[Key(tx, ty)];
    if (!slot)
        slot = std::make_unique<TTile>(); // value-initialised: every pixel transparent
    return *slot;
}

TPictureRect TRgbaTiles::PaintedTileBounds() const {
    if (FTiles.empty())
        return {};
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const auto& entry : FTiles) {
        x0 = std::min(x0, KeyX(entry.first));
        x1 = std::max(x1, KeyX(entry.first));
        y0 = std::min(y0, KeyY(entry.first));
        y1 = std::max(y1, KeyY(entry.first));
    }
    // Tiles (-1, 0) and (2, 0) give Left -64, Top 0, Width 256 and Height 64.
    return {x0 * TileSide, y0 * TileSide, (x1 - x0 + 1) * TileSide, (y1 - y0 + 1) * TileSide};
}

void TRgbaTiles::Clear() {
    // A new table, not clear(): clear() keeps the buckets a big layer had grown.
    std::unordered_map<std::uint64_t, std::unique_ptr<TTile>>().swap(FTiles);
}

void TRgbaTiles::DropTransparentTiles() {
    // Only alpha is tested, so colour left under alpha 0 is lost with the tile.
    std::erase_if(FTiles, [](const auto& entry) {
        return std::all_of(entry.second->begin(), entry.second->end(), [](TRgba p) { return p.A == 0; });
    });
}

std::size_t TRgbaTiles::ByteCount() const {
    // Each entry: its node (key, pointer, the next link and the cached hash) and the tile.
    const std::size_t node =
        sizeof(void*) + sizeof(std::uint64_t) + sizeof(std::unique_ptr<TTile>) + sizeof(std::size_t);
    return sizeof(*this) + FTiles.bucket_count() * sizeof(void*) + FTiles.size() * (node + sizeof(TTile));
}

} // namespace ptv
