#include "ptvLayerOps.h"

#include "ptvLayerModes.h"

#include <algorithm>
#include <vector>

namespace ptv {

namespace {

// A straight-alpha colour byte over white, to the nearest (never a half: 2n is even, 255 odd).
std::uint8_t OverWhite(int c, int a) {
    const int n = a * c + (255 - a) * 255;
    return std::uint8_t((2 * n + 255) / 510);
}

// a × o / 255 to the nearest (never a half, as above).
std::uint8_t Scaled(int a, int o) {
    return std::uint8_t((2 * a * o + 255) / 510);
}

bool MaskMode(int mode) {
    return mode == lmDestinationIn || mode == lmDestinationAtop;
}

// The canvas rectangle a layer's written tiles cover (empty for a layer with none).
TPictureRect PaintedBounds(const TLayerNode& node) {
    if (!node.Pixels)
        return {};
    TPictureRect bounds = node.Pixels->PaintedTileBounds();
    bounds.Left += node.OffsetX;
    bounds.Top += node.OffsetY;
    return bounds;
}

TPictureRect Union(const TPictureRect& a, const TPictureRect& b) {
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    const int left = std::min(a.Left, b.Left), top = std::min(a.Top, b.Top);
    const int right = std::max(a.Left + a.Width, b.Left + b.Width);
    const int bottom = std::max(a.Top + a.Height, b.Top + b.Height);
    return {left, top, right - left, bottom - top};
}

TPictureRect Intersection(const TPictureRect& a, const TPictureRect& b) {
    const int left = std::max(a.Left, b.Left), top = std::max(a.Top, b.Top);
    const int right = std::min(a.Left + a.Width, b.Left + b.Width);
    const int bottom = std::min(a.Top + a.Height, b.Top + b.Height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

} // namespace

TMergeTarget MergeDownTarget(const TLayerStack& stack, TLayerId id) {
    // PlaceOf is not const: the place is only looked at here.
    TLayerPlace place = const_cast<TLayerStack&>(stack).PlaceOf(id);
    if (!place || id == BackgroundId)
        return mtRefused;
    const TLayerNode& node = place.Node();
    if (node.Group || !node.Visible)
        return mtRefused;
    if (place.Index == 0)
        return place.Parent == nullptr && stack.BackgroundVisible ? mtBackground : mtRefused;
    const TLayerNode& below = (*place.List)[std::size_t(place.Index - 1)];
    if (below.Group || !below.Visible || below.Locked)
        return mtRefused;
    return mtLayer;
}

bool MergeDownIntoLayer(TLayerStack& stack, TLayerId id) {
    if (MergeDownTarget(stack, id) != mtLayer)
        return false;
    TLayerPlace place = stack.PlaceOf(id);
    const TLayerNode& upper = place.Node();
    TLayerNode& lower = (*place.List)[std::size_t(place.Index - 1)];
    // Where either has pixels: elsewhere both are transparent, and so is what they make (a mask
    // mode over a transparent backdrop leaves it transparent).
    const TPictureRect bounds = Union(PaintedBounds(lower), PaintedBounds(upper));
    // An upper layer clipped to below shows where the backdrop in its list has alpha. At the top
    // level over the shown background that is everywhere, so it merges unclipped; elsewhere it
    // is clipped to the lower layer, which is exact when nothing lies under that in its group.
    const bool clip = upper.ClipToBelow && !(place.Parent == nullptr && stack.BackgroundVisible);
    auto merged = std::make_shared<TRgbaTiles>();
    std::vector<TRgba> row(std::size_t(std::max(bounds.Width, 1))), source(row.size());
    for (int r = 0; r < bounds.Height; ++r) {
        const int y = bounds.Top + r;
        stack.NodeRow(lower, bounds.Left, y, bounds.Width, row.data());
        // The lower layer's opacity goes into its alpha: a Normal layer at opacity o shows as the
        // same layer at 255 with its alpha scaled, and the upper one then lays onto what it shows.
        if (lower.Opacity != 255)
            for (TRgba& p : row)
                p.A = Scaled(p.A, lower.Opacity);
        stack.NodeRow(upper, bounds.Left, y, bounds.Width, source.data());
        CompositeLayerRow(row.data(), source.data(), bounds.Width, upper.Opacity, upper.Mode, clip);
        for (int x = 0; x < bounds.Width; ++x)
            if (row[std::size_t(x)].A != 0)
                merged->SetPixel(bounds.Left + x - lower.OffsetX, y - lower.OffsetY, row[std::size_t(x)]);
    }
    lower.Pixels = std::move(merged);
    lower.Opacity = 255;
    const TLayerId into = lower.Id;
    stack.Delete(id);
    stack.SetActive(into);
    return true;
}

void MergedBackground(const TBitmap& background, const TLayerStack& stack, TLayerId id, TBitmap& out) {
    TBitmap merged;
    merged.Assign(background);
    const TLayerNode* node = stack.Find(id);
    if (node && node->Visible) {
        const TPictureRect canvas{0, 0, background.Width(), background.Height()};
        // A mask mode changes the backdrop where the layer has no pixels too.
        const TPictureRect rect = MaskMode(node->Mode) ? canvas : Intersection(canvas, PaintedBounds(*node));
        std::vector<TRgba> row(std::size_t(std::max(rect.Width, 1))), source(row.size());
        for (int r = 0; r < rect.Height; ++r) {
            const int y = rect.Top + r;
            std::uint8_t* line = merged.ScanLine(y) + 3 * rect.Left;
            for (int x = 0; x < rect.Width; ++x)
                row[std::size_t(x)] = {line[3 * x], line[3 * x + 1], line[3 * x + 2], 255};
            stack.NodeRow(*node, rect.Left, y, rect.Width, source.data());
            CompositeLayerRow(row.data(), source.data(), rect.Width, node->Opacity, node->Mode,
                              node->ClipToBelow);
            for (int x = 0; x < rect.Width; ++x) {
                const TRgba p = row[std::size_t(x)];
                line[3 * x] = OverWhite(p.B, p.A);
                line[3 * x + 1] = OverWhite(p.G, p.A);
                line[3 * x + 2] = OverWhite(p.R, p.A);
            }
        }
    }
    std::swap(out, merged);
}

void MergeDownIntoBackgroundStack(TLayerStack& stack, TLayerId id) {
    stack.Delete(id);
    stack.SetActive(BackgroundId);
}

void FlattenedBackground(const TBitmap& background, const TLayerStack& stack, TBitmap& out) {
    TBitmap flat(background.Width(), background.Height(), pf24bit);
    std::vector<TRgba> row(std::size_t(std::max(background.Width(), 1)));
    for (int y = 0; y < background.Height(); ++y) {
        stack.Composite(background, {0, y, background.Width(), 1}, row.data(), 0);
        std::uint8_t* dest = flat.ScanLine(y);
        for (int x = 0; x < background.Width(); ++x, dest += 3) {
            const TRgba p = row[std::size_t(x)];
            dest[0] = OverWhite(p.B, p.A);
            dest[1] = OverWhite(p.G, p.A);
            dest[2] = OverWhite(p.R, p.A);
        }
    }
    std::swap(out, flat);
}

void FlattenStack(TLayerStack& stack) {
    TLayerStack flat;
    flat.BackgroundName = stack.BackgroundName;
    flat.ReserveIds(stack.NextId()); // ids once handed out are never handed out again
    stack = std::move(flat);
}

bool ClearActiveLayer(TLayerStack& stack) {
    TLayerNode* node = stack.ActiveNode();
    if (!node || !node->Pixels || !stack.ActiveTakesPaint())
        return false;
    node->Pixels = std::make_shared<TRgbaTiles>();
    return true;
}

TLayerId PasteAsNewLayer(TLayerStack& stack, std::shared_ptr<TRgbaTiles> pixels, int x, int y) {
    const TLayerId id = stack.NewLayer();
    if (id == BackgroundId)
        return id;
    TLayerNode* node = stack.Find(id);
    node->Pixels = std::move(pixels);
    node->OffsetX = x;
    node->OffsetY = y;
    return id;
}

std::shared_ptr<TRgbaTiles> SurfaceOfPixels(const std::uint8_t* bgra, int width, int height,
                                            std::ptrdiff_t stride) {
    auto surface = std::make_shared<TRgbaTiles>();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = bgra + y * stride;
        for (int x = 0; x < width; ++x, p += 4)
            if (p[3] != 0)
                surface->SetPixel(x, y, {p[0], p[1], p[2], p[3]});
    }
    return surface;
}

std::shared_ptr<TRgbaTiles> SurfaceOfBackground(const TBitmap& canvas) {
    auto surface = std::make_shared<TRgbaTiles>();
    for (int y = 0; y < canvas.Height(); ++y) {
        const std::uint8_t* p = canvas.ScanLine(y);
        for (int x = 0; x < canvas.Width(); ++x, p += 3)
            surface->SetPixel(x, y, {p[0], p[1], p[2], 255});
    }
    return surface;
}

void NodeThumbnail(const TLayerStack& stack, const TBitmap& canvas, const TLayerNode* node, int width,
                   int height, std::uint32_t margin, std::uint32_t* out) {
    std::fill_n(out, std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), margin);
    const int w = std::max(canvas.Width(), 1), h = std::max(canvas.Height(), 1);
    const double scale = std::min(double(width) / w, double(height) / h);
    const int tw = std::clamp(int(w * scale), 1, std::max(width, 1));
    const int th = std::clamp(int(h * scale), 1, std::max(height, 1));
    const int left = (width - tw) / 2, top = (height - th) / 2;
    for (int y = 0; y < th && top + y < height; ++y) {
        const int cy = std::min(h - 1, int((y + 0.5) / scale));
        for (int x = 0; x < tw && left + x < width; ++x) {
            const int cx = std::min(w - 1, int((x + 0.5) / scale));
            TRgba p;
            if (!node) {
                const std::uint8_t* c = canvas.ScanLine(cy) + 3 * cx;
                p = {c[0], c[1], c[2], 255};
            } else if (node->Pixels) {
                p = node->PixelAt(cx, cy);
            } else {
                stack.NodeRow(*node, cx, cy, 1, &p);
            }
            const int under = ((x / 4 + y / 4) & 1) ? 0xCC : 0xFF;
            const auto mix = [&](int c) {
                return std::uint32_t((2 * (c * p.A + under * (255 - p.A)) + 255) / 510);
            };
            out[std::size_t(top + y) * std::size_t(width) + std::size_t(left + x)] =
                0xFF000000u | mix(p.R) << 16 | mix(p.G) << 8 | mix(p.B);
        }
    }
}

} // namespace ptv
