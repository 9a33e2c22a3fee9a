#include "ptvLayerTransforms.h"

#include "ptvFilters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace ptv {

namespace {

constexpr int Side = TRgbaTiles::TileSide;
using TTile = TRgbaTiles::TTile;

// Calls fn on every layer of the list and of its groups, at any depth.
template <class TFn>
void ForEachLayer(std::vector<TLayerNode>& list, TFn&& fn) {
    for (TLayerNode& node : list) {
        if (node.Group)
            ForEachLayer(node.Children, fn);
        else if (node.Pixels)
            fn(node);
    }
}

// Every written tile of the surface, with its tile coordinates.
template <class TFn>
void ForEachWrittenTile(const TRgbaTiles& pixels, TFn&& fn) {
    const TPictureRect bounds = pixels.PaintedTileBounds();
    pixels.ForEachTile(bounds, fn);
}

// s / n rounded to nearest, halves to even (n > 0, s >= 0).
int RoundedQuotient(long long s, long long n) {
    long long q = s / n;
    const long long r2 = 2 * (s % n);
    if (r2 > n || (r2 == n && (q & 1)))
        ++q;
    return int(q);
}

} // namespace

std::uint8_t Premultiplied(int c, int a) {
    return std::uint8_t(RoundedQuotient(static_cast<long long>(c) * a, 255));
}

std::uint8_t Unpremultiplied(int p, int a) {
    if (a <= 0)
        return 0;
    return std::uint8_t(std::min(255, RoundedQuotient(static_cast<long long>(p) * 255, a)));
}

// ---- Turns and flips --------------------------------------------------------------------------
//
// Each turn maps surface pixel (sx, sy) to one of (-1 - sy, sx), (sy, -1 - sx), (-1 - sx, -1 - sy),
// (-1 - sx, sy), (sx, -1 - sy), which sends whole tiles onto whole tiles; the new offset puts the
// result where the turned canvas has it. For the clockwise turn, canvas x' = height - 1 - y =
// height - 1 - (offsetY + sy) = (height - offsetY) + (-1 - sy): the new offset is height - offsetY.

TPlacedSurface TurnLayer(const TRgbaTiles& pixels, int offsetX, int offsetY, int width, int height,
                         TLayerTurn turn) {
    TPlacedSurface out;
    out.Pixels = std::make_shared<TRgbaTiles>();
    switch (turn) {
    case ltClockwise:
        out.OffsetX = height - offsetY;
        out.OffsetY = offsetX;
        break;
    case ltCounterClockwise:
        out.OffsetX = offsetY;
        out.OffsetY = width - offsetX;
        break;
    case ltHalf:
        out.OffsetX = width - offsetX;
        out.OffsetY = height - offsetY;
        break;
    case ltFlipHorizontally:
        out.OffsetX = width - offsetX;
        out.OffsetY = offsetY;
        break;
    case ltFlipVertically:
        out.OffsetX = offsetX;
        out.OffsetY = height - offsetY;
        break;
    }
    constexpr int last = Side - 1;
    ForEachWrittenTile(pixels, [&](int tx, int ty, const TTile& tile) {
        auto turned = std::make_unique<TTile>();
        int ntx = tx, nty = ty;
        switch (turn) {
        case ltClockwise:
            ntx = -1 - ty;
            nty = tx;
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    (*turned)[std::size_t(x * Side + last - y)] = tile[std::size_t(y * Side + x)];
            break;
        case ltCounterClockwise:
            ntx = ty;
            nty = -1 - tx;
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    (*turned)[std::size_t((last - x) * Side + y)] = tile[std::size_t(y * Side + x)];
            break;
        case ltHalf:
            ntx = -1 - tx;
            nty = -1 - ty;
            std::reverse_copy(tile.begin(), tile.end(), turned->begin());
            break;
        case ltFlipHorizontally:
            ntx = -1 - tx;
            for (int y = 0; y < Side; ++y)
                std::reverse_copy(tile.begin() + y * Side, tile.begin() + (y + 1) * Side,
                                  turned->begin() + y * Side);
            break;
        case ltFlipVertically:
            nty = -1 - ty;
            for (int y = 0; y < Side; ++y)
                std::copy_n(tile.begin() + y * Side, Side, turned->begin() + (last - y) * Side);
            break;
        }
        out.Pixels->PutTile(ntx, nty, std::move(turned));
    });
    return out;
}

void TurnLayers(TLayerStack& layers, int width, int height, TLayerTurn turn) {
    ForEachLayer(layers.Nodes(), [&](TLayerNode& layer) {
        TPlacedSurface turned = TurnLayer(*layer.Pixels, layer.OffsetX, layer.OffsetY, width, height, turn);
        layer.Pixels = std::move(turned.Pixels);
        layer.OffsetX = turned.OffsetX;
        layer.OffsetY = turned.OffsetY;
    });
}

// ---- Scaling ----------------------------------------------------------------------------------

namespace {

// The cell of size `size` holding canvas coordinate v, rounding toward minus infinity.
long long CellOf(long long v, long long size) {
    return v >= 0 ? v / size : -((-(v + 1)) / size) - 1;
}

} // namespace

TPlacedSurface ScaleLayer(const TRgbaTiles& pixels, int offsetX, int offsetY, int width, int height,
                          int newWidth, int newHeight, TResampleFilter filter) {
    if (width < 1 || height < 1 || newWidth < 1 || newHeight < 1)
        throw Exception(Format("Cannot scale a layer of a %d x %d canvas to %d x %d", width, height, newWidth,
                               newHeight));
    TPlacedSurface out;
    out.Pixels = std::make_shared<TRgbaTiles>();
    const TPictureRect tiles = pixels.PaintedTileBounds();
    // The pixels that hold anything, so that a tile reaching past the canvas's edge does not
    // make the canvas's edge an inner one.
    long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
    pixels.ForEachTile(tiles, [&](int tx, int ty, const TTile& tile) {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                if (tile[std::size_t(y * Side + x)].A != 0) {
                    x0 = std::min(x0, static_cast<long long>(tx) * Side + x);
                    x1 = std::max(x1, static_cast<long long>(tx) * Side + x);
                    y0 = std::min(y0, static_cast<long long>(ty) * Side + y);
                    y1 = std::max(y1, static_cast<long long>(ty) * Side + y);
                }
    });
    if (x0 > x1)
        return out;
    // The canvas cells the layer's pixels meet, in canvas coordinates.
    const long long cx0 = CellOf(x0 + offsetX, width), cx1 = CellOf(x1 + offsetX, width);
    const long long cy0 = CellOf(y0 + offsetY, height), cy1 = CellOf(y1 + offsetY, height);
    const long long across = (cx1 - cx0 + 1) * width, down = (cy1 - cy0 + 1) * height;
    const long long scaledAcross = (cx1 - cx0 + 1) * newWidth, scaledDown = (cy1 - cy0 + 1) * newHeight;
    const long long limit = 1 << 30;
    if (across > limit || down > limit || scaledAcross > limit || scaledDown > limit ||
        cx0 * newWidth < -limit || cy0 * newHeight < -limit)
        throw Exception("Cannot scale a layer whose pixels reach that far beyond the canvas");
    // The premultiplied colour and the alpha (in all three bytes) of the cells as two pictures.
    TBitmap colour{static_cast<int>(across), static_cast<int>(down)};
    TBitmap alpha{static_cast<int>(across), static_cast<int>(down)};
    for (int y = 0; y < colour.Height(); ++y) {
        std::fill_n(colour.ScanLine(y), 3 * colour.Width(), std::uint8_t(0));
        std::fill_n(alpha.ScanLine(y), 3 * alpha.Width(), std::uint8_t(0));
    }
    const long long originX = cx0 * width - offsetX, originY = cy0 * height - offsetY; // surface coords
    pixels.ForEachTile(tiles, [&](int tx, int ty, const TTile& tile) {
        for (int y = 0; y < Side; ++y) {
            const long long row = static_cast<long long>(ty) * Side + y - originY;
            if (row < 0 || row >= down)
                continue; // transparent rows of a tile past the cells
            std::uint8_t* c = colour.ScanLine(int(row));
            std::uint8_t* a = alpha.ScanLine(int(row));
            for (int x = 0; x < Side; ++x) {
                const TRgba p = tile[std::size_t(y * Side + x)];
                const long long column = static_cast<long long>(tx) * Side + x - originX;
                if (p.A == 0)
                    continue; // (and so never past the cells)
                std::uint8_t* cp = c + 3 * column;
                cp[0] = Premultiplied(p.B, p.A);
                cp[1] = Premultiplied(p.G, p.A);
                cp[2] = Premultiplied(p.R, p.A);
                std::uint8_t* ap = a + 3 * column;
                ap[0] = ap[1] = ap[2] = p.A;
            }
        }
    });
    ScaleBitmap(colour, colour, int(scaledAcross), int(scaledDown), filter);
    ScaleBitmap(alpha, alpha, int(scaledAcross), int(scaledDown), filter);
    out.OffsetX = int(cx0 * newWidth);
    out.OffsetY = int(cy0 * newHeight);
    for (int y = 0; y < colour.Height(); ++y) {
        const std::uint8_t* c = colour.ScanLine(y);
        const std::uint8_t* a = alpha.ScanLine(y);
        for (int x = 0; x < colour.Width(); ++x) {
            const int al = a[3 * x];
            if (al == 0)
                continue;
            const std::uint8_t* cp = c + 3 * x;
            out.Pixels->SetPixel(x, y,
                                 {Unpremultiplied(cp[0], al), Unpremultiplied(cp[1], al),
                                  Unpremultiplied(cp[2], al), std::uint8_t(al)});
        }
    }
    return out;
}

void ScaleLayers(TLayerStack& layers, int width, int height, int newWidth, int newHeight,
                 TResampleFilter filter) {
    ForEachLayer(layers.Nodes(), [&](TLayerNode& layer) {
        TPlacedSurface scaled = ScaleLayer(*layer.Pixels, layer.OffsetX, layer.OffsetY, width, height,
                                           newWidth, newHeight, filter);
        layer.Pixels = std::move(scaled.Pixels);
        layer.OffsetX = scaled.OffsetX;
        layer.OffsetY = scaled.OffsetY;
    });
}

// ---- Filters ----------------------------------------------------------------------------------

namespace {

// Invert and Grayscale: pixel by pixel, on the written tiles only (what is missing stays
// transparent).
template <class TFn>
std::shared_ptr<TRgbaTiles> PerPixel(const TRgbaTiles& pixels, TFn&& fn) {
    auto out = std::make_shared<TRgbaTiles>();
    ForEachWrittenTile(pixels, [&](int tx, int ty, const TTile& tile) {
        auto changed = std::make_unique<TTile>(tile);
        for (TRgba& p : *changed)
            if (p.A != 0)
                fn(p);
        out->PutTile(tx, ty, std::move(changed));
    });
    return out;
}

// Sharpen and soften: each output tile from its 66-pixel block (the tile and a ring of one pixel)
// of premultiplied colour and alpha. Only written tiles can come out with anything: a pixel of a
// tile never written has at most three of its nine neighbours in another tile, so its sharpened
// value is at most 0 and its median 0. A tile that comes out all transparent is not kept.
std::shared_ptr<TRgbaTiles> Neighbourhood(const TRgbaTiles& pixels, bool sharpen) {
    std::vector<std::pair<int, int>> wanted;
    ForEachWrittenTile(pixels, [&](int tx, int ty, const TTile&) { wanted.push_back({tx, ty}); });
    constexpr int block = Side + 2;
    // Channel k (blue, green, red premultiplied, then alpha) of block pixel (x, y).
    std::vector<std::array<std::uint8_t, 4>> in(static_cast<std::size_t>(block) * block);
    std::vector<TRgba> row(static_cast<std::size_t>(block));
    auto out = std::make_shared<TRgbaTiles>();
    for (const auto& [tx, ty] : wanted) {
        for (int y = 0; y < block; ++y) {
            pixels.ReadRow(tx * Side - 1, ty * Side - 1 + y, block, row.data());
            for (int x = 0; x < block; ++x) {
                const TRgba p = row[std::size_t(x)];
                in[std::size_t(y * block + x)] = {Premultiplied(p.B, p.A), Premultiplied(p.G, p.A),
                                                  Premultiplied(p.R, p.A), p.A};
            }
        }
        auto tile = std::make_unique<TTile>();
        bool any = false;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const std::size_t centre = std::size_t((y + 1) * block + x + 1);
                std::uint8_t v[4];
                for (int k = 0; k < 4; ++k) {
                    if (sharpen) {
                        const int sum = in[centre - block][k] + in[centre + block][k] + in[centre - 1][k] +
                                        in[centre + 1][k];
                        v[k] = SharpenValue(in[centre][k], sum);
                    } else {
                        std::array<std::uint8_t, 9> nine;
                        int n = 0;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                nine[std::size_t(n++)] =
                                    in[std::size_t(std::ptrdiff_t(centre) + dy * block + dx)][k];
                        std::nth_element(nine.begin(), nine.begin() + 4, nine.end());
                        v[k] = nine[4];
                    }
                }
                TRgba& p = (*tile)[std::size_t(y * Side + x)];
                if (v[3] == 0)
                    continue; // stays transparent
                any = true;
                p = {Unpremultiplied(v[0], v[3]), Unpremultiplied(v[1], v[3]), Unpremultiplied(v[2], v[3]),
                     v[3]};
            }
        if (any)
            out->PutTile(tx, ty, std::move(tile));
    }
    return out;
}

} // namespace

std::shared_ptr<TRgbaTiles> FilledLayer(int width, int height, TRgba pixel) {
    auto out = std::make_shared<TRgbaTiles>();
    for (int ty = 0; ty * Side < height; ++ty)
        for (int tx = 0; tx * Side < width; ++tx) {
            TTile& tile = out->TileForWriting(tx, ty);
            const int w = std::min(Side, width - tx * Side), h = std::min(Side, height - ty * Side);
            for (int y = 0; y < h; ++y)
                std::fill_n(tile.begin() + y * Side, w, pixel);
        }
    return out;
}

std::shared_ptr<TRgbaTiles> FilterLayer(const TRgbaTiles& pixels, TLayerFilter filter) {
    switch (filter) {
    case lfInvert:
        return PerPixel(pixels, [](TRgba& p) {
            p.B = std::uint8_t(255 - p.B);
            p.G = std::uint8_t(255 - p.G);
            p.R = std::uint8_t(255 - p.R);
        });
    case lfGrayscale:
        return PerPixel(pixels, [](TRgba& p) {
            const std::uint8_t bgr[3] = {p.B, p.G, p.R};
            p.B = p.G = p.R = std::uint8_t(PixelLuma(bgr));
        });
    case lfSharpen:
        return Neighbourhood(pixels, true);
    case lfSoften:
        return Neighbourhood(pixels, false);
    }
    return std::make_shared<TRgbaTiles>(pixels);
}

} // namespace ptv
