#include "ptvDocView.h"

#include "DoubleBufPB.h"
#include "NumberEdit.h"
#include "ptvShell.h"
#include "uSettings.h"

#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace ptv {

int LimitedInt(long double x) {
    if (!(x == x))
        return 0;
    return int(std::clamp(x, -CoordinateLimit, CoordinateLimit));
}

QPoint ViewPixel(QPointF position) {
    return QPoint(LimitedInt(std::floor(position.x())), LimitedInt(std::floor(position.y())));
}

TDocView::TDocView(TDocFace& doc, const TDocControls& controls)
    : FDoc(doc), FControls(controls), FPicture(doc.Picture()), FImage(doc.Picture().Canvas()) {}

// ---- Zoom and scroll --------------------------------------------------------------------------

double TDocView::GetZoom() const {
    return FZoom / 100;
}

void TDocView::SetZoom(double z) {
    int percent = NearestInt(static_cast<long double>(z) * 100);
    percent = std::max(std::min(percent, 1000), 1);
    FControls.Zoom->SetValue(percent);
    FZoom = percent; // also when the field already showed it: a typed "-" left the zoom as it was
}

void TDocView::ZoomFieldChanged() {
    double typed = 0;
    if (!TryStrToFloat(FControls.Zoom->text(), typed))
        return;
    FZoom = FControls.Zoom->ClampValue(typed);
    UpdateScrollRanges();
    // The outline takes the new zoom at once, not at the next pointer move.
    if (FOutlineBuilt)
        BuildTipOutline();
    Invalidate();
}

void TDocView::ZoomFieldLeft() {
    FControls.Zoom->SetValue(FZoom);
}

int TDocView::GetScrollX() const {
    return FControls.HorizontalBar->value();
}
int TDocView::GetScrollY() const {
    return FControls.VerticalBar->value();
}
void TDocView::SetScrollX(int value) {
    FControls.HorizontalBar->setValue(value);
}
void TDocView::SetScrollY(int value) {
    FControls.VerticalBar->setValue(value);
}

void TDocView::UpdateScrollRanges() {
    FControls.HorizontalBar->setRange(-(FImage.Width() / 2), FImage.Width() / 2);
    FControls.VerticalBar->setRange(-(FImage.Height() / 2), FImage.Height() / 2);
}

// One notch (120) zooms by 5 %. Touchpads and fine wheels send parts of a notch: they add up, and
// each whole notch makes one step in its direction; turning back starts the count afresh.
// With Ctrl held, the zoom moves about the pointer instead of the view's centre (and is the
// view's alone: the area around the windows does not scroll as well).
void TDocView::Wheel(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    const bool atPointer = event->modifiers() & Qt::ControlModifier;
    if (atPointer)
        event->accept();
    else
        event->ignore(); // not marked as handled
    if (delta == 0)
        return;
    if ((delta > 0) != (FWheelDelta > 0))
        FWheelDelta = 0;
    FWheelDelta += delta;
    for (; FWheelDelta >= 120; FWheelDelta -= 120)
        atPointer ? ZoomAt(event->position(), true) : SetZoom(GetZoom() * 1.05);
    for (; FWheelDelta <= -120; FWheelDelta += 120)
        atPointer ? ZoomAt(event->position(), false) : SetZoom(GetZoom() / 1.05);
}

void TDocView::ZoomAt(QPointF at, bool in) {
    TZoomAnchor& anchor = FZoomAnchor;
    if (!anchor.Valid || anchor.At != at || anchor.Zoom != FZoom || anchor.ScrollX != GetScrollX() ||
        anchor.ScrollY != GetScrollY())
        anchor = {true, at, CanvasPointAt(at)};
    const double before = GetZoom();
    SetZoom(in ? before * 1.05 : before / 1.05);
    if (GetZoom() == before) // at 9 % and below 5 % rounds back to the same whole percent
        SetZoom((NearestInt(before * 100) + (in ? 1 : -1)) / 100.0);
    ScrollToShow(anchor.Point, at);
    anchor.Zoom = FZoom;
    anchor.ScrollX = GetScrollX();
    anchor.ScrollY = GetScrollY();
}

// ---- Mapping ----------------------------------------------------------------------------------

// The view's mapping. Canvas pixel i covers [i, i + 1) and view pixel x covers [x, x + 1); the
// view's centre shows canvas point (W / 2 + sx, H / 2 + sy), and the zoom z stretches around it.
// Each view pixel shows the canvas pixel under its centre, and a press on a view pixel paints
// that same canvas pixel: the drawing and both mappings below come from ToCanvas alone. At 100 %
// every canvas pixel is then exactly one view pixel, for odd and even sizes alike.
//
// Mirrored, the horizontal axis runs the other way, and the view's centre shows W / 2 - sx: the
// view is the plain view of the canvas turned over about its middle column, the scroll included.
TDocView::TAxisMapping TDocView::AxisX() const {
    const long double direction = FMirrored ? -1 : 1;
    return {FControls.View->width() / 2.0L, GetZoom(), direction * GetScrollX() + FImage.Width() / 2.0L,
            direction};
}

TDocView::TAxisMapping TDocView::AxisY() const {
    return {FControls.View->height() / 2.0L, GetZoom(), GetScrollY() + FImage.Height() / 2.0L};
}

namespace {

// The canvas pixel shown in the view pixel that holds view point v.
template <class TMapping>
int CanvasPixelAt(long double v, const TMapping& axis) {
    return LimitedInt(std::floor(axis.ToCanvas(std::floor(v) + 0.5L)));
}

// The first view pixel whose centre shows a canvas point on c's far side in the view's direction:
// c itself or beyond it where the axis runs with the canvas, short of c where it runs against it.
template <class TMapping>
int FirstViewPixel(long double c, const TMapping& axis) {
    long double v =
        std::clamp(std::ceil(axis.Direction * (c - axis.Centre) * axis.Zoom + axis.HalfView - 0.5L),
                   -CoordinateLimit, CoordinateLimit);
    if (!(v == v))
        return 0;
    // Whether view point p's canvas point lies on c's far side.
    const auto past = [&](long double p) {
        return axis.Direction > 0 ? axis.ToCanvas(p) >= c : axis.ToCanvas(p) < c;
    };
    // The estimate and the mapping round differently: a step or two puts them in agreement.
    while (v < CoordinateLimit && !past(v + 0.5L))
        v += 1;
    while (v > -CoordinateLimit && past(v - 0.5L))
        v -= 1;
    return int(v);
}

// The view pixels [first, second) that show canvas pixels from..to - 1, whichever way the axis
// runs.
template <class TMapping>
std::pair<int, int> ViewSpan(long double from, long double to, const TMapping& axis) {
    return axis.Direction > 0 ? std::pair(FirstViewPixel(from, axis), FirstViewPixel(to, axis))
                              : std::pair(FirstViewPixel(to, axis), FirstViewPixel(from, axis));
}

} // namespace

int TDocView::ScreenToImageX(double x) const {
    return CanvasPixelAt(x, AxisX());
}

int TDocView::ScreenToImageY(double y) const {
    return CanvasPixelAt(y, AxisY());
}

int TDocView::ImageToScreenX(double x) const {
    return ViewSpan(x, x + 1, AxisX()).first;
}

int TDocView::ImageToScreenY(double y) const {
    return FirstViewPixel(y, AxisY());
}

TCanvasPoint TDocView::CanvasPointAt(QPointF at) const {
    return {AxisX().ToCanvas(std::floor(at.x()) + 0.5L), AxisY().ToCanvas(std::floor(at.y()) + 0.5L)};
}

TCanvasPoint TDocView::CanvasPoint(QPointF at) const {
    return {AxisX().ToCanvas(at.x()), AxisY().ToCanvas(at.y())};
}

void TDocView::ScrollToShow(const TCanvasPoint& point, QPointF at) {
    const TAxisMapping ax = AxisX();
    SetScrollX(NearestInt(ax.Direction *
                          (ax.CentreShowing(point.X, std::floor(at.x()) + 0.5L) - FImage.Width() / 2.0L)));
    SetScrollY(
        NearestInt(AxisY().CentreShowing(point.Y, std::floor(at.y()) + 0.5L) - FImage.Height() / 2.0L));
}

// ---- Mirror view ------------------------------------------------------------------------------

void TDocView::SetMirrored(bool mirrored) {
    if (mirrored == FMirrored)
        return;
    // The centre's canvas point stays: the scroll turns over with the view. The view is drawn
    // anew, the outline turned over with it.
    FMirrored = mirrored;
    FZoomAnchor.Valid = false;
    SetScrollX(-GetScrollX());
    if (FOutlineBuilt)
        BuildTipOutline();
    Invalidate();
}

// ---- The outline ------------------------------------------------------------------------------

void TDocView::BuildTipOutline() {
    if (!frmSettings)
        return;
    FOutlineBuilt = true;
    const TfrmSettings& settings = *frmSettings;
    const long double a = settings.neTipAngle->GetValue() * std::numbers::pi_v<long double> / 180;
    const long double r = GetZoom() * settings.neTipSize->GetValue() * 0.5L;
    const long double r2 = settings.neTipRoundness->GetValue() * r * 0.01L;
    const long double h = settings.neTipSharpness->GetValue() * 0.01L;
    const TVector A(double(std::cos(a) * r), double(std::sin(a) * r));
    const TVector B(double(-std::sin(a) * r2), double(std::cos(a) * r2));
    for (int i = 0; i <= 30; ++i) {
        const long double t = i / 30.0L * std::numbers::pi_v<long double>;
        const long double k = std::sin(t) * (1 - h) + h;
        // Mirrored, the dab shows turned over, and so does its outline.
        const int x = NearestInt(A.X * k + B.X * std::cos(t));
        const QPoint p(FMirrored ? -x : x, NearestInt(A.Y * k + B.Y * std::cos(t)));
        FTipOutline[std::size_t(i)] = p;
        FTipOutline[std::size_t(i + 31)] = -p;
    }
}

void TDocView::TipChanged() {
    if (!FOutlineBuilt)
        return;
    const bool shown = FOutlineShown;
    if (shown)
        DrawTipOutline(FCursor.x(), FCursor.y());
    BuildTipOutline();
    if (shown)
        DrawTipOutline(FCursor.x(), FCursor.y());
}

void TDocView::PointerAt(QPoint at, bool inside) {
    if (at != FCursor)
        FZoomAnchor.Valid = false; // the pointer moved: the next notch takes the point under it
    FPointerInside = inside;
    if (!FOutlineWanted) {
        FCursor = at; // the hand stands in for the outline
        return;
    }
    if (FOutlineShown)
        DrawTipOutline(FCursor.x(), FCursor.y()); // inverting again takes the old outline away
    BuildTipOutline();
    if (FPointerInside)
        DrawTipOutline(at.x(), at.y());
    FCursor = at;
}

void TDocView::PointerLeft() {
    FPointerInside = false;
    if (FOutlineShown)
        DrawTipOutline(FCursor.x(), FCursor.y());
}

void TDocView::SetOutlineWanted(bool wanted) {
    FOutlineWanted = wanted;
    if (!wanted && FOutlineShown)
        DrawTipOutline(FCursor.x(), FCursor.y()); // taken away
    else if (wanted && FPointerInside && FOutlineBuilt && !FOutlineShown)
        DrawTipOutline(FCursor.x(), FCursor.y());
}

// The outline at (X, Y) as it should look now: while dabs are still queued after a stroke, an X.
// Barred where the stroke's layer (the active one, before a stroke) would take none of it: a group,
// a locked or hidden layer, the hidden background, and for the eraser a layer whose alpha is locked.
TDocView::TOutlineFigure TDocView::FigureAt(int X, int Y) const {
    TOutlineFigure figure;
    figure.At = QPoint(X, Y);
    figure.Cross = !FDoc.Stroking() && FDoc.DabsQueued() > 0;
    if (!figure.Cross) {
        figure.Points = FTipOutline;
        figure.Dashed = FDoc.Stroking() ? FPicture.FErasing : FDoc.EraserOn();
        const TLayerId layer = FDoc.Stroking() ? FPicture.StrokeLayer() : FPicture.Layers().Active();
        const TLayerNode* node = FPicture.Layers().Find(layer);
        figure.Barred = !FPicture.TakesPaint(layer) || (figure.Dashed && node && node->LockAlpha);
    }
    return figure;
}

namespace {

// The pixels of the line from a to b, both ends included.
void AddLinePixels(std::vector<QPoint>& pixels, QPoint a, QPoint b) {
    const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
    const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
    int error = dx + dy;
    for (QPoint p = a;;) {
        pixels.push_back(p);
        if (p == b)
            return;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            p.rx() += sx;
        }
        if (twice <= dx) {
            error += dx;
            p.ry() += sy;
        }
    }
}

} // namespace

// Inverts the pixels under the figure in the view image and shows that part: the same figure
// twice leaves the view as it was. Each pixel is inverted once, however many of the figure's lines
// meet on it (neighbouring points of a small tip fall on one pixel; the X crosses itself): a pen
// drawing line after line would invert such a pixel twice and leave a gap.
void TDocView::InvertFigure(const TOutlineFigure& figure) {
    if (FView.size() != FControls.View->size() || FView.isNull())
        return;
    const QPoint at = figure.At;
    FFigurePixels.clear();
    if (figure.Cross) {
        AddLinePixels(FFigurePixels, at + QPoint(-20, -20), at + QPoint(20, 20));
        AddLinePixels(FFigurePixels, at + QPoint(-20, 20), at + QPoint(20, -20));
    } else {
        for (std::size_t i = 0; i < figure.Points.size(); ++i)
            AddLinePixels(FFigurePixels, at + figure.Points[i],
                          at + figure.Points[(i + 1) % figure.Points.size()]);
        // The eraser's outline: dashes of three pixels along the way round, gaps of three.
        if (figure.Dashed) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < FFigurePixels.size(); ++i)
                if (i / 3 % 2 == 0)
                    FFigurePixels[kept++] = FFigurePixels[i];
            FFigurePixels.resize(kept);
        }
        // A stroke would change nothing: a bar from top-left to bottom-right across the outline, a
        // "no" sign, whole even on a dashed outline and long enough to see on the smallest tip.
        if (figure.Barred) {
            long double reach = 0;
            for (const QPoint& p : figure.Points)
                reach = std::max(reach, std::hypot((long double)p.x(), (long double)p.y()));
            const int k = std::max(5, NearestInt(reach / std::numbers::sqrt2_v<long double>));
            AddLinePixels(FFigurePixels, at + QPoint(-k, -k), at + QPoint(k, k));
        }
    }
    const QRect view = FView.rect();
    std::erase_if(FFigurePixels, [&](const QPoint& p) { return !view.contains(p); });
    std::sort(FFigurePixels.begin(), FFigurePixels.end(), [](const QPoint& a, const QPoint& b) {
        return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
    });
    FFigurePixels.erase(std::unique(FFigurePixels.begin(), FFigurePixels.end()), FFigurePixels.end());
    if (FFigurePixels.empty())
        return;
    QPainter painter(&FView);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPoints(FFigurePixels.data(), int(FFigurePixels.size()));
    painter.end();
    QRect area;
    for (const QPoint& p : FFigurePixels)
        area |= QRect(p, QSize(1, 1));
    FControls.View->update(area);
}

// Draws the outline at (X, Y), or, when it is shown, takes it away. Taking away inverts exactly
// the figure that was drawn, whatever has changed since (the queue drained, the tip or the zoom
// changed), so no ghost is ever left behind.
void TDocView::DrawTipOutline(int X, int Y) {
    if (FOutlineShown) {
        InvertFigure(FShownFigure);
        FOutlineShown = false;
        return;
    }
    FShownFigure = FigureAt(X, Y);
    InvertFigure(FShownFigure);
    FOutlineShown = true;
    if (FShownFigure.Cross)
        ScheduleRedraw(); // the tick turns the X back into the outline once the queue is empty
}

// ---- The screen copy --------------------------------------------------------------------------

namespace {

// A buffer of the view (RGB32), held to the bound a canvas is held to and refused as a canvas is
// when its memory cannot be had: a null one would show nothing and say nothing.
QImage ViewBuffer(QSize size) {
    if (size.isEmpty())
        return QImage();
    QImage image;
    if (std::int64_t(4) * size.width() * size.height() <= BitmapByteLimit())
        image = QImage(size, QImage::Format_RGB32);
    if (image.isNull())
        throw Exception(
            Format("Not enough memory for an image of %d x %d pixels", size.width(), size.height()));
    return image;
}

} // namespace

// Every change of the canvas comes through here, a whole one included (the picture counts them).
void TDocView::MarkChanged(int left, int top, int width, int height) {
    if (FCompositor)
        FCompositor->PixelsChanged({left, top, width, height});
    FChanged |= QRect(left, top, width, height) & QRect(0, 0, FImage.Width(), FImage.Height());
    JoinChanged();
}

// A stroke's dabs each add a step to the outline: past a few, the rectangle around them. Composited,
// the rectangle around the dabs in view and what waits outside it (the rest of a whole canvas
// marked, say) are joined apart: joined whole, every frame would composite the view's whole canvas.
void TDocView::JoinChanged() {
    if (FChanged.rectCount() <= 16)
        return;
    if (FCompositor) {
        const QRect visible = VisibleCanvas();
        FChanged = (FChanged - visible) | (FChanged & visible).boundingRect();
    }
    if (FChanged.rectCount() > 16)
        FChanged = FChanged.boundingRect();
}

void TDocView::MarkLayerChanged(TLayerId layer, int left, int top, int width, int height) {
    if (!FCompositor || layer != FPicture.Layers().Active()) {
        MarkChanged(left, top, width, height);
        return;
    }
    FCompositor->LayerChanged({left, top, width, height});
    FChanged |= QRect(left, top, width, height) & QRect(0, 0, FImage.Width(), FImage.Height());
    JoinChanged();
}

void TDocView::LayersChanged() {
    SyncCompositor();
    if (FCompositor)
        FCompositor->Invalidate();
    FChanged = QRect(0, 0, FImage.Width(), FImage.Height());
    Invalidate();
}

bool TDocView::Layered() const {
    return FPicture.HasLayers() || !FPicture.Layers().BackgroundVisible;
}

bool TDocView::SyncCompositor() {
    if (Layered() == bool(FCompositor))
        return false;
    if (FCompositor) {
        FCompositor.reset();
        FComposed = {};
    } else {
        FCompositor = std::make_unique<TStackCompositor>(FImage, FPicture.Layers());
    }
    return true;
}

// Both buffers of the view are had here, where a failure can be reported (and a window that could
// not show its canvas is not made); the view is brought up to date before the failure is raised.
void TDocView::CanvasChanged() {
    std::exception_ptr refused;
    try {
        if (FScreenCopy.size() != QSize(FImage.Width(), FImage.Height())) {
            FScreenCopy = QImage(); // the old size is of no use: its memory goes to the new one
            FScreenCopy = ViewBuffer(QSize(FImage.Width(), FImage.Height()));
        }
        if (FView.size() != FControls.View->size()) {
            FViewRefused = FControls.View->size(); // said here, not again at the paint
            FView = ViewBuffer(FControls.View->size());
            FViewRefused = QSize();
        }
    } catch (const std::exception&) {
        refused = std::current_exception();
    }
    SyncCompositor();
    if (FCompositor)
        FCompositor->Invalidate();
    FChanged = QRegion();
    MarkChanged(0, 0, FImage.Width(), FImage.Height());
    UpdateScrollRanges();
    Invalidate();
    if (refused)
        std::rethrow_exception(refused);
}

void TDocView::UpdateScreenCopy(const QRect& needed) {
    if (FScreenCopy.size() != QSize(FImage.Width(), FImage.Height())) {
        // Only when CanvasChanged could not have it, and said so: tried again at each paint.
        try {
            FScreenCopy = ViewBuffer(QSize(FImage.Width(), FImage.Height()));
        } catch (const std::exception&) {
            FScreenCopy = QImage();
        }
        FChanged = QRect(0, 0, FImage.Width(), FImage.Height());
    }
    // Layers came or went without a word: all is shown anew.
    if (SyncCompositor())
        FChanged = QRect(0, 0, FImage.Width(), FImage.Height());
    const QRegion now = FChanged & needed;
    if (now.isEmpty() || FScreenCopy.isNull())
        return;
    for (const QRect& part : now)
        if (FCompositor)
            ComposeToScreenCopy(part);
        else
            CopyToRgb32(FImage, part.x(), part.y(), part.width(), part.height(),
                        reinterpret_cast<std::uint32_t*>(FScreenCopy.scanLine(part.y())) + part.x(),
                        FScreenCopy.bytesPerLine());
    FChanged -= now;
}

// The composite in bands of rows, so that a whole canvas needs no second canvas of memory; each
// row over the checkerboard fixed to the canvas.
void TDocView::ComposeToScreenCopy(const QRect& part) {
    constexpr int band = TStackCompositor::TileSide;
    FComposed.resize(std::size_t(part.width()) * band);
    for (int top = part.top(), rows = 0; top <= part.bottom(); top += rows) {
        rows = std::min(band - top % band, part.bottom() + 1 - top); // tile rows whole
        FCompositor->Compose({part.x(), top, part.width(), rows}, FComposed.data(), part.width());
        for (int r = 0; r < rows; ++r) {
            auto* row = reinterpret_cast<std::uint32_t*>(FScreenCopy.scanLine(top + r)) + part.x();
            RgbaRowOverCheckerToRgb32(row, FComposed.data() + std::size_t(r) * std::size_t(part.width()),
                                      part.width(), part.x(), top + r);
        }
    }
}

QRect TDocView::VisibleCanvas() const {
    if (FShown.isEmpty() || FViewCols.empty() || FViewRows.empty())
        return QRect();
    // Mirrored, the columns run from the canvas's right to its left.
    const auto [left, right] = std::minmax(FViewCols.front(), FViewCols.back());
    return QRect(QPoint(left, FViewRows.front()), QPoint(right, FViewRows.back()));
}

void TDocView::RefreshViewPart(const QRect& canvasRect) {
    if (FViewStale || FView.isNull() || FView.size() != FControls.View->size() || FShown.isEmpty() ||
        FScreenCopy.size() != QSize(FImage.Width(), FImage.Height())) {
        Invalidate();
        return;
    }
    UpdateScreenCopy(VisibleCanvas());
    // The view pixels showing the rectangle's canvas pixels.
    const auto [left, right] = ViewSpan(canvasRect.left(), canvasRect.right() + 1, AxisX());
    const auto [top, bottom] = ViewSpan(canvasRect.top(), canvasRect.bottom() + 1, AxisY());
    const QRect part = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & FShown;
    if (part.isEmpty())
        return;
    // The outline is taken off and put back: inverting is its own undoing.
    if (FOutlineShown)
        InvertFigure(FShownFigure);
    ScaleRgb32(reinterpret_cast<const std::uint32_t*>(FScreenCopy.constBits()), FScreenCopy.bytesPerLine(),
               FViewCols.data() + (part.left() - FShown.left()), part.width(),
               FViewRows.data() + (part.top() - FShown.top()), part.height(),
               reinterpret_cast<std::uint32_t*>(FView.scanLine(part.top())) + part.left(),
               FView.bytesPerLine());
    if (FOutlineShown)
        InvertFigure(FShownFigure);
    FControls.View->update(part);
}

void TDocView::Invalidate() {
    FViewStale = true;
    FControls.View->update();
}

// The view image from the canvas: the canvas stretched without smoothing into its place, a black
// frame around it, the background elsewhere, and the outline where the pointer was last seen.
void TDocView::RebuildView() {
    if (FView.size() != FControls.View->size() && FControls.View->size() != FViewRefused) {
        try {
            FView = ViewBuffer(FControls.View->size());
            FViewRefused = QSize();
        } catch (const std::exception& error) {
            // A paint cannot stop for a box: the last view image stays, showing what it can, and
            // the failure is said once for this size, after the paint.
            FViewRefused = FControls.View->size();
            QTimer::singleShot(0, FControls.Window,
                               [message = std::string(error.what())] { ShowException(Exception(message)); });
        }
    }
    FOutlineShown = false;
    if (FView.isNull())
        return;
    UpdateScreenCopy(QRect()); // the copy at the canvas's size
    const int w = FView.width(), h = FView.height();
    const TAxisMapping ax = AxisX(), ay = AxisY();
    // Far edges are held just outside the view, so that no width overflows.
    const auto [left, right] = ViewSpan(0, FImage.Width(), ax);
    const auto [top, bottom] = ViewSpan(0, FImage.Height(), ay);
    const int l = std::clamp(left, -2, w + 2), t = std::clamp(top, -2, h + 2);
    const int r = std::clamp(right, -2, w + 2), b = std::clamp(bottom, -2, h + 2);
    // The visible part of the canvas: each of its view pixels takes the canvas pixel the mapping
    // gives it. The canvas never comes nearer the view's edge than the margin: a press just off
    // its visible edge still lands on the view, not on the window's border.
    const QRect inner = FView.rect().adjusted(ViewMargin, ViewMargin, -ViewMargin, -ViewMargin);
    QRect shown;
    if (r > l && b > t && !FScreenCopy.isNull())
        shown = QRect(QPoint(l, t), QPoint(r - 1, b - 1)) & inner;
    FShown = shown;
    if (!shown.isEmpty()) {
        FViewCols.resize(std::size_t(shown.width()));
        FViewRows.resize(std::size_t(shown.height()));
        for (int x = shown.left(); x <= shown.right(); ++x)
            FViewCols[std::size_t(x - shown.left())] =
                std::clamp(CanvasPixelAt(x, ax), 0, FImage.Width() - 1);
        for (int y = shown.top(); y <= shown.bottom(); ++y)
            FViewRows[std::size_t(y - shown.top())] =
                std::clamp(CanvasPixelAt(y, ay), 0, FImage.Height() - 1);
        // Only what the view shows is converted now; changes beyond it wait for a scroll.
        UpdateScreenCopy(VisibleCanvas());
        FChangesInView = FPicture.Changes();
        ScaleRgb32(reinterpret_cast<const std::uint32_t*>(FScreenCopy.constBits()),
                   FScreenCopy.bytesPerLine(), FViewCols.data(), shown.width(), FViewRows.data(),
                   shown.height(),
                   reinterpret_cast<std::uint32_t*>(FView.scanLine(shown.top())) + shown.left(),
                   FView.bytesPerLine());
    }
    // The background around it (only there: a full view is written once), then the frame.
    QPainter painter(&FView);
    const QColor background = FControls.Window->palette().color(QPalette::Window);
    if (shown.isEmpty()) {
        painter.fillRect(FView.rect(), background);
    } else {
        painter.fillRect(0, 0, w, shown.top(), background);
        painter.fillRect(0, shown.bottom() + 1, w, h - shown.bottom() - 1, background);
        painter.fillRect(0, shown.top(), shown.left(), shown.height(), background);
        painter.fillRect(shown.right() + 1, shown.top(), w - shown.right() - 1, shown.height(), background);
    }
    // The frame lies one pixel outside each canvas edge the view shows, and only beside the part
    // shown: where the canvas runs on under the margin, the margin stays plain.
    if (!shown.isEmpty()) {
        const QRect framed(
            QPoint(shown.left() - (l >= inner.left()), shown.top() - (t >= inner.top())),
            QPoint(shown.right() + (r - 1 <= inner.right()), shown.bottom() + (b - 1 <= inner.bottom())));
        painter.setClipRect(framed);
        painter.fillRect(l - 1, t - 1, r - l + 2, 1, Qt::black);
        painter.fillRect(l - 1, b, r - l + 2, 1, Qt::black);
        painter.fillRect(l - 1, t, 1, b - t, Qt::black);
        painter.fillRect(r, t, 1, b - t, Qt::black);
    }
    painter.end();
    if (FPointerInside && FOutlineWanted)
        DrawTipOutline(FCursor.x(), FCursor.y());
    FViewStale = false;
}

void TDocView::Paint(QPainter& painter) {
    painter.drawImage(QPoint(0, 0), Image());
}

const QImage& TDocView::Image() {
    if (FViewStale || FView.size() != FControls.View->size())
        RebuildView();
    return FView;
}

int TDocView::RedrawInterval(double refreshRate) {
    if (!(refreshRate > 0))
        refreshRate = 60;
    return std::clamp(int(std::lround(1000 / refreshRate)), 8, 40);
}

// The tick follows the refresh of the screen the view is on, read as it starts: paint reaches the
// screen within a frame of the dab, never faster than the screen can show it.
void TDocView::ScheduleRedraw() {
    if (FControls.RedrawTimer->isActive())
        return;
    const QScreen* screen = FControls.Window->screen();
    FControls.RedrawTimer->setInterval(RedrawInterval(screen ? screen->refreshRate() : 0));
    FControls.RedrawTimer->start();
}

// Every display frame (see ScheduleRedraw) once the first dab was painted; a repaint only when something
// changed since: the canvas, or the figure under the pointer (the X becomes the outline once the queue is
// empty).
//
// With nothing to repaint, nothing queued and no X waiting to turn back into the outline, the
// timer stops: an idle document costs nothing. The next dab (ScheduleRedraw) or X starts it again;
// the outline itself changes only with the pointer, which draws it at once.
void TDocView::RedrawTick() {
    // Changes the view does not show wait for the view that shows them.
    if (!(FChanged & VisibleCanvas()).isEmpty() || FViewStale) {
        FViewStale = true;
        FControls.View->repaint();
        return;
    }
    if (FOutlineShown && !(FShownFigure == FigureAt(FCursor.x(), FCursor.y()))) {
        DrawTipOutline(FCursor.x(), FCursor.y());
        DrawTipOutline(FCursor.x(), FCursor.y());
        FControls.View->repaint();
        return;
    }
    if (FDoc.DabsQueued() == 0 && !(FOutlineShown && FShownFigure.Cross))
        FControls.RedrawTimer->stop();
}

} // namespace ptv
