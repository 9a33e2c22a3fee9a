#include "ptvPicture.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace ptv {

namespace {

// A dab's corner held within the range where a rectangle around it cannot overflow.
int HeldCorner(long double x) {
    constexpr long double limit = 1 << 30;
    return int(std::clamp(x, -limit, limit));
}

} // namespace

TPicture::TPicture() {
    FImage.SetSize(640, 480);
    for (int row = 0; row < FImage.Height(); ++row)
        std::fill_n(FImage.ScanLine(row), 3 * FImage.Width(), std::uint8_t(255));
    MakeGrayBitmap(FPickupMask);
}

void TPicture::SaveUndo() {
    FHistory.SaveUndo(FImage);
    PushLayerStep({});
}

void TPicture::SaveWholeUndo() {
    FHistory.SaveWhole(FImage);
    PushLayerStep({});
}

// The layers' part of the step the history has just pushed. The history drops its oldest steps
// beyond the limit, and may have been cleared by the window: the oldest here beyond its count go.
void TPicture::PushLayerStep(TLayerStep step) {
    FLayerRedo.clear();
    FLayerUndo.push_front(std::move(step));
    while (FLayerUndo.size() > std::size_t(FHistory.UndoCount()))
        FLayerUndo.pop_back();
}

namespace {

bool Changed(const THistory::TChange& change) {
    return change.Whole || !change.Parts.empty() || !change.Empty();
}

// Both changes as one: whole when either is, else the parts of both and their bounds.
THistory::TChange Joined(THistory::TChange a, const THistory::TChange& b) {
    if (a.Whole || b.Whole) {
        a.Whole = true;
        return a;
    }
    if (b.Empty())
        return a;
    if (a.Empty())
        return b;
    const int left = std::min(a.Left, b.Left), top = std::min(a.Top, b.Top);
    const int right = std::max(a.Left + a.Width, b.Left + b.Width);
    const int bottom = std::max(a.Top + a.Height, b.Top + b.Height);
    a.Parts.insert(a.Parts.end(), b.Parts.begin(), b.Parts.end());
    a.Left = left;
    a.Top = top;
    a.Width = right - left;
    a.Height = bottom - top;
    return a;
}

} // namespace

THistory::TChange TPicture::Step(bool undo) {
    auto& from = undo ? FLayerUndo : FLayerRedo;
    auto& to = undo ? FLayerRedo : FLayerUndo;
    // Steps the history no longer has (it was cleared) are no part of it.
    while (FLayerUndo.size() > std::size_t(FHistory.UndoCount()))
        FLayerUndo.pop_back();
    while (FLayerRedo.size() > std::size_t(FHistory.RedoCount()))
        FLayerRedo.pop_back();
    const bool paired = from.size() == std::size_t(undo ? FHistory.UndoCount() : FHistory.RedoCount());
    THistory::TChange change = undo ? FHistory.Undo(FImage) : FHistory.Redo(FImage);
    if (paired && !from.empty()) {
        TLayerStep step = std::move(from.front());
        from.pop_front();
        change = Joined(std::move(change), SwapLayerStep(step));
        to.push_front(std::move(step));
    }
    if (Changed(change))
        ++FChanges;
    return change;
}

THistory::TChange TPicture::Undo() {
    return Step(true);
}

THistory::TChange TPicture::Redo() {
    return Step(false);
}

// Swaps what the step keeps of the layers with the picture's: then it holds what takes the
// picture back the other way.
THistory::TChange TPicture::SwapLayerStep(TLayerStep& step) {
    THistory::TChange change;
    if (step.Stack) {
        const TLayerId active = FLayers.Active();
        const TLayerId next = FLayers.NextId();
        std::swap(*step.Stack, FLayers);
        FLayers.ReserveIds(next);
        // The layer chosen stays chosen while it is there: choosing is no step.
        FLayers.SetActive(active);
        change.Whole = true;
    }
    if (step.Layer == BackgroundId || step.Tiles.empty())
        return change;
    TLayerNode* layer = FLayers.Find(step.Layer);
    if (!layer || !layer->Pixels)
        return change;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    constexpr int side = TRgbaTiles::TileSide;
    for (TLayerStep::TSavedTile& saved : step.Tiles) {
        std::unique_ptr<TRgbaTiles::TTile> now = layer->Pixels->TakeTile(saved.TX, saved.TY);
        layer->Pixels->PutTile(saved.TX, saved.TY, std::move(saved.Tile));
        saved.Tile = std::move(now);
        const int left = saved.TX * side + layer->OffsetX, top = saved.TY * side + layer->OffsetY;
        change.Parts.push_back({left, top, side, side});
        x0 = std::min(x0, left);
        y0 = std::min(y0, top);
        x1 = std::max(x1, left + side);
        y1 = std::max(y1, top + side);
    }
    if (!change.Whole) {
        change.Left = x0;
        change.Top = y0;
        change.Width = x1 - x0;
        change.Height = y1 - y0;
    }
    return change;
}

// The tiles of the stroke's layer under the rectangle (canvas pixels) that the stroke's step has
// not saved yet are saved as they are.
void TPicture::SaveLayerTiles(TLayerNode& layer, const TPictureRect& rect) {
    if (FLayerUndo.empty() || rect.Empty())
        return;
    TLayerStep& step = FLayerUndo.front();
    step.Layer = layer.Id;
    const int tx0 = TRgbaTiles::TileOf(rect.Left - layer.OffsetX);
    const int tx1 = TRgbaTiles::TileOf(rect.Left + rect.Width - 1 - layer.OffsetX);
    const int ty0 = TRgbaTiles::TileOf(rect.Top - layer.OffsetY);
    const int ty1 = TRgbaTiles::TileOf(rect.Top + rect.Height - 1 - layer.OffsetY);
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            const std::uint64_t key = (std::uint64_t(std::uint32_t(tx)) << 32) | std::uint32_t(ty);
            if (!step.Saved.insert(key).second)
                continue;
            const TRgbaTiles::TTile* tile = layer.Pixels->Tile(tx, ty);
            try {
                step.Tiles.push_back({tx, ty, tile ? std::make_unique<TRgbaTiles::TTile>(*tile) : nullptr});
            } catch (...) {
                step.Saved.erase(key);
                throw;
            }
        }
}

void TPicture::BeginStroke(const TBitmap& tipMask, const TBitmap& tipColours, bool erasing) {
    FTipMask.Assign(tipMask);
    FErasing = erasing;
    if (FErasing)
        EraserColours();
    else
        FTipColors.Assign(tipColours);
    FPickupMask.SetSize(FTipMask.Width(), FTipMask.Height());
    FStrokeLayer = FLayers.Active();
    SaveUndo();
}

TPictureRect TPicture::PaintDab(const TDab& dab, const TDabSettings& settings) {
    // The tip's size before a fresh render places the dab: a 75-pixel tip puts the centre 37
    // pixels from its left edge.
    const int left = HeldCorner(static_cast<long double>(dab.X) - FTipMask.Width() / 2);
    const int top = HeldCorner(static_cast<long double>(dab.Y) - FTipMask.Height() / 2);
    if (settings.DynamicStamp)
        RenderBrushTip(FTipMask, settings.Tip);
    // An eraser takes paint away whether the brush lays paint or not.
    if (!settings.Paint && !FErasing)
        return {};
    if (FErasing) {
        if (FTipColors.Width() != FTipMask.Width() || FTipColors.Height() != FTipMask.Height())
            EraserColours(); // a dynamic stamp of a new size
    } else {
        PickUpPaint(left, top, settings.Absorption);
    }
    // Under saturation jitter the dab lays a desaturated copy of the tip's colours, made in one
    // pass; without it, the tip's colours themselves.
    TBitmap* colours = &FTipColors;
    const double jitter = FErasing ? 0 : settings.SaturationJitter;
    if (jitter != 0) {
        const int k = RandomInt(NearestInt(jitter) + 1);
        DesaturateCopy(FDabColors, FTipColors, k * 256 / 100);
        colours = &FDabColors;
    }
    // The tiles the dab lies on are saved for Undo before it is painted; without them it raises
    // here, with the canvas untouched.
    FHistory.AboutToWrite(FImage, left, top, FTipMask.Width(), FTipMask.Height());
    StampDab(FImage, left, top, *colours, 0, 0, FTipMask, dab.Strength,
             FErasing ? bmNormal : settings.BlendMode);
    ++FChanges;
    return {left, top, FTipMask.Width(), FTipMask.Height()};
}

void TPicture::PickUpPaint(int left, int top, double absorption) {
    FillGrayBitmap(FPickupMask, 0);
    StampDab(FTipColors, 0, 0, FImage, left, top, FPickupMask, NearestInt(absorption * 65536), bmNormal);
}

void TPicture::EraserColours() {
    FTipColors.SetPixelFormat(pf24bit);
    FTipColors.SetSize(FTipMask.Width(), FTipMask.Height());
    FillBitmap(FTipColors, FFillColor);
}

void TPicture::ChangeWhole(const TWholeChange& change) {
    TBitmap changed;
    change(FImage, changed);
    FHistory.SaveWhole(FImage);
    PushLayerStep({});
    std::swap(FImage, changed);
    ++FChanges;
}

void TPicture::SwapCanvas(TBitmap& canvas) {
    TLayerStack none;
    SwapCanvas(canvas, none);
}

void TPicture::SwapCanvas(TBitmap& canvas, TLayerStack& layers) {
    const TLayerId next = FLayers.NextId();
    std::swap(FImage, canvas);
    std::swap(FLayers, layers);
    FLayers.ReserveIds(next);
    ++FChanges;
}

void TPicture::ChangeWhole(const TWholeChange& change, const TLayersChange& layersChange) {
    TBitmap changed;
    change(FImage, changed);
    TLayerStack layers = FLayers;
    layersChange(layers);
    FHistory.SaveWhole(FImage);
    TLayerStep step;
    step.Stack = std::move(layers);
    PushLayerStep(std::move(step));
    // The step holds the new stack until it is swapped in: then it holds the old one.
    std::swap(*FLayerUndo.front().Stack, FLayers);
    std::swap(FImage, changed);
    ++FChanges;
}

bool TPicture::ChangeLayers(const std::function<bool(TLayerStack& layers)>& change) {
    TLayerStack before = FLayers;
    try {
        if (!change(FLayers)) {
            FLayers = std::move(before);
            return false;
        }
        FHistory.SaveUndo(FImage);
    } catch (...) {
        FLayers = std::move(before);
        throw;
    }
    TLayerStep step;
    step.Stack = std::move(before);
    PushLayerStep(std::move(step));
    ++FChanges;
    return true;
}

void TPicture::Composite(const TPictureRect& rect, TRgba* dest, std::ptrdiff_t destStride) const {
    FLayers.Composite(FImage, rect, dest, destStride);
}

namespace {

// A straight-alpha colour byte over white, to the nearest (never a half: 2n is even, 255 odd).
std::uint8_t OverWhite(int c, int a) {
    const int n = a * c + (255 - a) * 255;
    return std::uint8_t((2 * n + 255) / 510);
}

} // namespace

void TPicture::Flattened(TBitmap& out) const {
    if (!HasLayers() && FLayers.BackgroundVisible) {
        out.Assign(FImage);
        return;
    }
    TBitmap flat(FImage.Width(), FImage.Height(), pf24bit);
    std::vector<TRgba> row(std::size_t(std::max(FImage.Width(), 1)));
    for (int y = 0; y < FImage.Height(); ++y) {
        Composite({0, y, FImage.Width(), 1}, row.data(), 0);
        std::uint8_t* dest = flat.ScanLine(y);
        for (int x = 0; x < FImage.Width(); ++x, dest += 3) {
            const TRgba p = row[std::size_t(x)];
            dest[0] = OverWhite(p.B, p.A);
            dest[1] = OverWhite(p.G, p.A);
            dest[2] = OverWhite(p.R, p.A);
        }
    }
    std::swap(out, flat);
}

TColor TPicture::ShownColorAt(int x, int y) const {
    TRgba p;
    Composite({x, y, 1, 1}, &p, 1);
    return TColor(OverWhite(p.R, p.A)) | TColor(OverWhite(p.G, p.A)) << 8 | TColor(OverWhite(p.B, p.A)) << 16;
}

} // namespace ptv
