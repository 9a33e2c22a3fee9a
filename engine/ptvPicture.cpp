#include "ptvPicture.h"

#include <algorithm>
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
}

void TPicture::SaveWholeUndo() {
    FHistory.SaveWhole(FImage);
}

namespace {

bool Changed(const THistory::TChange& change) {
    return change.Whole || !change.Parts.empty() || !change.Empty();
}

} // namespace

THistory::TChange TPicture::Undo() {
    THistory::TChange change = FHistory.Undo(FImage);
    if (Changed(change))
        ++FChanges;
    return change;
}

THistory::TChange TPicture::Redo() {
    THistory::TChange change = FHistory.Redo(FImage);
    if (Changed(change))
        ++FChanges;
    return change;
}

void TPicture::BeginStroke(const TBitmap& tipMask, const TBitmap& tipColours, bool erasing) {
    FTipMask.Assign(tipMask);
    FErasing = erasing;
    if (FErasing)
        EraserColours();
    else
        FTipColors.Assign(tipColours);
    FPickupMask.SetSize(FTipMask.Width(), FTipMask.Height());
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
    std::swap(FImage, changed);
    ++FChanges;
}

void TPicture::SwapCanvas(TBitmap& canvas) {
    std::swap(FImage, canvas);
    ++FChanges;
}

} // namespace ptv
