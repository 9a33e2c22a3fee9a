#include "ptvPicture.h"

#include "ptvLayerOps.h"
#include "ptvLayerPaint.h"

#include <algorithm>
#include <climits>
#include <unordered_set>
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
    KeepToBudget();
}

void TPicture::SetHistoryBudget(std::size_t bytes) {
    FBudget = bytes;
    KeepToBudget();
}

// A stroke step's layer tiles: the tile and its entries in the step's lists.
std::size_t TPicture::TileBytes(const TLayerStep& step) {
    constexpr std::size_t entry = sizeof(TLayerStep::TSavedTile) + 4 * sizeof(void*);
    return step.Saved.size() * entry + step.Held * sizeof(TRgbaTiles::TTile);
}

// Each step back, newest first: its canvas part, its layer tiles, and its stack's tree with the
// surfaces that neither the picture nor a newer step holds. Dropping the oldest steps first, each
// frees what it is counted here.
std::vector<std::size_t> TPicture::StepBytes() const {
    std::unordered_set<const TRgbaTiles*> held;
    std::function<void(const std::vector<TLayerNode>&, std::size_t*)> walk =
        [&](const std::vector<TLayerNode>& list, std::size_t* bytes) {
            for (const TLayerNode& node : list) {
                if (bytes)
                    *bytes += sizeof(TLayerNode) + node.Name.capacity();
                if (node.Pixels && held.insert(node.Pixels.get()).second && bytes)
                    *bytes += node.Pixels->ByteCount();
                walk(node.Children, bytes);
            }
        };
    walk(FLayers.Nodes(), nullptr);
    const std::size_t count = std::size_t(FHistory.UndoCount());
    const bool paired = FLayerUndo.size() == count;
    std::vector<std::size_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = FHistory.UndoStepBytes(int(i));
        if (!paired)
            continue;
        const TLayerStep& step = FLayerUndo[i];
        bytes[i] += TileBytes(step);
        if (step.Stack) {
            bytes[i] += sizeof(TLayerStack);
            walk(step.Stack->Nodes(), &bytes[i]);
        }
    }
    return bytes;
}

std::size_t TPicture::HistoryBytes() const {
    std::size_t total = 0;
    for (const std::size_t bytes : StepBytes())
        total += bytes;
    return total;
}

bool TPicture::OverBudget() const {
    std::size_t newest = FHistory.UndoStepBytes(0) + FNewestStackBytes;
    if (!FLayerUndo.empty() && FLayerUndo.size() == std::size_t(FHistory.UndoCount()))
        newest += TileBytes(FLayerUndo.front());
    return FHistory.UndoCount() > 1 && FOlderBytes + newest > FBudget;
}

void TPicture::KeepToBudget() {
    std::vector<std::size_t> bytes = StepBytes();
    std::size_t total = 0;
    for (const std::size_t b : bytes)
        total += b;
    while (bytes.size() > 1 && total > FBudget) {
        total -= bytes.back();
        bytes.pop_back();
        FHistory.DropOldestUndo();
        if (FLayerUndo.size() > bytes.size())
            FLayerUndo.pop_back();
    }
    FOlderBytes = bytes.empty() ? 0 : total - bytes.front();
    FNewestStackBytes = 0;
    if (!bytes.empty()) {
        FNewestStackBytes = bytes.front() - FHistory.UndoStepBytes(0);
        if (FLayerUndo.size() == bytes.size())
            FNewestStackBytes -= TileBytes(FLayerUndo.front());
    }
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
        change = Joined(std::move(change), SwapLayerStep(step, undo));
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
// picture back the other way. Tiles a stroke saved in a step of the stack (dabs that drained after
// a change of the layers) belong to the stack the step made: undo puts them back before the stack
// goes, redo after it came.
THistory::TChange TPicture::SwapLayerStep(TLayerStep& step, bool undo) {
    THistory::TChange change;
    if (undo)
        change = SwapLayerTiles(step);
    if (step.Stack) {
        const TLayerId active = FLayers.Active();
        const TLayerId next = FLayers.NextId();
        std::swap(*step.Stack, FLayers);
        FLayers.ReserveIds(next);
        // The layer chosen stays chosen while it is there: choosing is no step.
        FLayers.SetActive(active);
        change.Whole = true;
    }
    if (!undo)
        change = Joined(std::move(change), SwapLayerTiles(step));
    return change;
}

THistory::TChange TPicture::SwapLayerTiles(TLayerStep& step) {
    THistory::TChange change;
    if (step.Layer == BackgroundId || step.Tiles.empty())
        return change;
    TLayerNode* layer = FLayers.Find(step.Layer);
    if (!layer || !layer->Pixels)
        return change;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    constexpr int side = TRgbaTiles::TileSide;
    for (TLayerStep::TSavedTile& saved : step.Tiles) {
        std::unique_ptr<TRgbaTiles::TTile> now = layer->Pixels->TakeTile(saved.TX, saved.TY);
        step.Held += std::size_t(now != nullptr) - std::size_t(saved.Tile != nullptr);
        layer->Pixels->PutTile(saved.TX, saved.TY, std::move(saved.Tile));
        saved.Tile = std::move(now);
        const int left = saved.TX * side + layer->OffsetX, top = saved.TY * side + layer->OffsetY;
        change.Parts.push_back({left, top, side, side});
        x0 = std::min(x0, left);
        y0 = std::min(y0, top);
        x1 = std::max(x1, left + side);
        y1 = std::max(y1, top + side);
    }
    change.Left = x0;
    change.Top = y0;
    change.Width = x1 - x0;
    change.Height = y1 - y0;
    return change;
}

// The tiles of the stroke's layer under the rectangle (canvas pixels) that the newest step has not
// saved yet are saved as they are. False when no step can keep them (none open, a step undone
// since, or one holding another layer's tiles): the layer must then not be written.
bool TPicture::SaveLayerTiles(TLayerNode& layer, const TPictureRect& rect) {
    if (FLayerUndo.empty() || FLayerUndo.size() != std::size_t(FHistory.UndoCount()) || !FLayerRedo.empty() ||
        FHistory.RedoCount() != 0 || !layer.Pixels)
        return false;
    TLayerStep& step = FLayerUndo.front();
    if (step.Layer != layer.Id && !step.Tiles.empty())
        return false;
    if (rect.Empty())
        return true;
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
                step.Held += tile != nullptr;
            } catch (...) {
                step.Saved.erase(key);
                throw;
            }
        }
    return true;
}

bool TPicture::TakesPaint(TLayerId id) const {
    // A layer must also have its surface to take a stroke.
    if (id != BackgroundId) {
        const TLayerNode* node = FLayers.Find(id);
        if (node && !node->Pixels)
            return false;
    }
    return FLayers.TakesPaint(id);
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
    // A layer that cannot take the stroke (locked, hidden, a group, gone) takes none of its dabs.
    TLayerNode* layer = FStrokeLayer == BackgroundId ? nullptr : FLayers.Find(FStrokeLayer);
    if (FStrokeLayer != BackgroundId && (!layer || !TakesPaint(FStrokeLayer)))
        return {};
    if (FStrokeLayer == BackgroundId && !FLayers.BackgroundVisible)
        return {};
    // The eraser on a layer takes its alpha; on a layer whose alpha is locked it does nothing.
    if (layer && FErasing && layer->LockAlpha)
        return {};
    if (FErasing) {
        if (!layer && (FTipColors.Width() != FTipMask.Width() || FTipColors.Height() != FTipMask.Height()))
            EraserColours(); // a dynamic stamp of a new size
    } else {
        PickUpPaint(left, top, settings.Absorption, settings.PickUpAllLayers);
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
    if (layer)
        return PaintDabOnLayer(*layer, left, top, *colours, dab.Strength, settings.BlendMode);
    // The tiles the dab lies on are saved for Undo before it is painted; without them it raises
    // here, with the canvas untouched.
    FHistory.AboutToWrite(FImage, left, top, FTipMask.Width(), FTipMask.Height());
    StampDab(FImage, left, top, *colours, 0, 0, FTipMask, dab.Strength,
             FErasing ? bmNormal : settings.BlendMode);
    ++FChanges;
    if (OverBudget())
        KeepToBudget();
    return {left, top, FTipMask.Width(), FTipMask.Height()};
}

namespace {

// The part of a rectangle on the canvas.
TPictureRect OnCanvas(const TPictureRect& rect, int width, int height) {
    const std::int64_t l = std::max(rect.Left, 0), t = std::max(rect.Top, 0);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t(rect.Left) + rect.Width, width);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t(rect.Top) + rect.Height, height);
    if (l >= r || t >= b)
        return {};
    return {int(l), int(t), int(r - l), int(b - t)};
}

} // namespace

// A dab on a layer, in its own coordinates (the canvas's less its offset). The layer takes paint
// only on the canvas, so a stroke past its edges grows no tiles nobody sees; the tiles under the
// dab are saved for Undo first, and raise, with the layer untouched, when they cannot be had.
TPictureRect TPicture::PaintDabOnLayer(TLayerNode& layer, int left, int top, const TBitmap& colours,
                                       int strength, int mode) {
    const TPictureRect dab{left, top, FTipMask.Width(), FTipMask.Height()};
    const TPictureRect open = OnCanvas(dab, FImage.Width(), FImage.Height());
    if (open.Empty())
        return {};
    if (!SaveLayerTiles(layer, open))
        return {};
    const TPictureRect clip{-layer.OffsetX, -layer.OffsetY, FImage.Width(), FImage.Height()};
    const int x = left - layer.OffsetX, y = top - layer.OffsetY;
    if (FErasing)
        EraseDabOnLayer(*layer.Pixels, x, y, FTipMask, strength, clip);
    else
        StampDabOnLayer(*layer.Pixels, x, y, colours, FTipMask, strength, mode, layer.LockAlpha, clip);
    ++FChanges;
    // A stroke's step grows with its dabs: past the budget, the oldest steps go now.
    if (OverBudget())
        KeepToBudget();
    return dab;
}

void TPicture::PickUpPaint(int left, int top, double absorption, bool allLayers) {
    const int strength = NearestInt(absorption * 65536);
    if (allLayers && HasLayers()) {
        PickUpFromAll(left, top, strength);
        return;
    }
    const TLayerNode* layer = FStrokeLayer == BackgroundId ? nullptr : FLayers.Find(FStrokeLayer);
    if (layer && layer->Pixels) {
        const TPictureRect clip{-layer->OffsetX, -layer->OffsetY, FImage.Width(), FImage.Height()};
        PickUpFromLayer(FTipColors, *layer->Pixels, left - layer->OffsetX, top - layer->OffsetY, strength,
                        clip);
        return;
    }
    FillGrayBitmap(FPickupMask, 0);
    StampDab(FTipColors, 0, 0, FImage, left, top, FPickupMask, strength, bmNormal);
}

// The picture as shown under the tip, as it stands now (never the screen's copy, so a recorded
// stroke paints the same again); off the canvas there is nothing to take.
void TPicture::PickUpFromAll(int left, int top, int strength) {
    const int width = FTipColors.Width(), height = FTipColors.Height();
    if (width <= 0 || height <= 0)
        return;
    FPickupComposite.assign(std::size_t(width) * std::size_t(height), TRgba{});
    const TPictureRect open = OnCanvas({left, top, width, height}, FImage.Width(), FImage.Height());
    if (!open.Empty())
        Composite(open,
                  FPickupComposite.data() + std::size_t(open.Top - top) * std::size_t(width) +
                      std::size_t(open.Left - left),
                  width);
    PickUpFromComposite(FTipColors, FPickupComposite.data(), width, strength);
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
    FlattenedBackground(FImage, FLayers, out);
}

TColor TPicture::ShownColorAt(int x, int y) const {
    TRgba p;
    Composite({x, y, 1, 1}, &p, 1);
    return TColor(OverWhite(p.R, p.A)) | TColor(OverWhite(p.G, p.A)) << 8 | TColor(OverWhite(p.B, p.A)) << 16;
}

} // namespace ptv
