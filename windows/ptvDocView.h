// TDocView: how a document window shows its canvas. It holds the zoom and the scroll, the mapping
// between view and canvas points, the screen's copy of the canvas (converted only where dabs or
// commands changed it), the view image stretched from it, and the tip outline inverted into that
// image under the pointer. It reads the picture (its size, its canvas, its count of changes) and
// the document's controls (TDocFace, TDocControls); it changes neither the picture nor the
// pointer's state.
//
// User-interface thread only.
#pragma once

#include "ptvDocFace.h"
#include "ptvPicture.h"
#include "ptvShared.h"
#include "ptvStackCompositor.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <array>
#include <memory>
#include <vector>

class QPainter;
class QWheelEvent;

namespace ptv {

// The band inside the view's edges, in view pixels, where the canvas is never drawn: the view's
// background shows there, and a press there is a press on the view (off the canvas), never on the
// window's resize border. The fit zooms leave it free on both sides.
inline constexpr int ViewMargin = 8;

// Canvas and view coordinates are kept within this magnitude: far beyond any canvas or screen, and
// far enough inside the int range that a difference of two of them, or a dab's rectangle around
// one, cannot overflow.
inline constexpr long double CoordinateLimit = 1 << 30;
// x held within the coordinate limit and truncated; 0 for a NaN.
int LimitedInt(long double x);
// The view pixel that holds a pointer position: a pen reports positions between pixels, and the
// pixel under it is the one whose canvas pixel it paints and whose colour it takes.
QPoint ViewPixel(QPointF position);

// A point of the canvas in canvas pixels, between pixels too: canvas pixel i covers [i, i + 1).
struct TCanvasPoint {
    long double X = 0, Y = 0;
};

class TDocView {
public:
    TDocView(TDocFace& doc, const TDocControls& controls);

    // ---- Zoom and scroll
    double GetZoom() const;
    void SetZoom(double z);
    int GetScrollX() const;
    int GetScrollY() const;
    void SetScrollX(int value);
    void SetScrollY(int value);
    void UpdateScrollRanges();
    // The zoom field's text changed: a number takes effect (held to 1-1000 %); an empty field, a
    // sign alone or anything else that is no number leaves the zoom as it is.
    void ZoomFieldChanged();
    // The zoom field lost the focus: it shows the zoom in force.
    void ZoomFieldLeft();
    // Wheel notches: zoom by 5 % about the view's centre, or with Ctrl about the pointer.
    void Wheel(QWheelEvent* event);
    // One notch about the pointer. The canvas point under the pointer at the first of a run of
    // notches stays under it (to the nearest canvas pixel, as far as the bars allow) until the
    // pointer moves or another zoom or scroll happens: rounding never adds up from notch to notch.
    void ZoomAt(QPointF at, bool in);

    // ---- Mapping
    int ScreenToImageX(double x) const;
    int ScreenToImageY(double y) const;
    int ImageToScreenX(double x) const;
    int ImageToScreenY(double y) const;
    // The canvas point shown at the centre of the view pixel that holds view point at.
    TCanvasPoint CanvasPointAt(QPointF at) const;
    // The canvas point shown at view point at itself, between pixels too.
    TCanvasPoint CanvasPoint(QPointF at) const;
    // Scrolls so that the canvas point shows at the centre of the view pixel that holds at, to the
    // nearest canvas pixel; the bars keep the positions within their ranges.
    void ScrollToShow(const TCanvasPoint& point, QPointF at);

    // ---- Mirror view
    // The view shows the canvas flipped left to right. It is the mapping's alone: drawing,
    // presses, the outline, picking, panning and zooming all go through it and agree. The scroll
    // keeps its screen sense (a larger value shows more of what is on the screen's right), and the
    // canvas point at the view's centre stays there as the view turns over.
    bool Mirrored() const { return FMirrored; }
    void SetMirrored(bool mirrored);

    // ---- The outline under the pointer
    void BuildTipOutline();
    // Draws the outline at (X, Y), or, when it is shown, takes it away.
    void DrawTipOutline(int X, int Y);
    // The tip's settings, or what the active layer takes, changed: the outline under the pointer
    // shows it at once.
    void TipChanged();
    // The pointer is at view pixel at (over the view or not): the outline follows it.
    void PointerAt(QPoint at, bool inside);
    // The pointer left the view: its outline goes with it.
    void PointerLeft();
    // Whether the outline stands in for the system pointer (not while a hand does).
    void SetOutlineWanted(bool wanted);
    bool OutlineShown() const { return FOutlineShown; }
    bool PointerInside() const { return FPointerInside; }
    QPoint Cursor() const { return FCursor; }
    const std::array<QPoint, 62>& TipOutline() const { return FTipOutline; }

    // ---- The screen copy
    // A picture with layers (or its background hidden) shows the picture as shown, its transparent
    // parts over a checkerboard fixed to the canvas; one without shows the canvas as it is.
    // Pixels of the canvas, or of any layer, changed in the canvas rectangle.
    void MarkChanged(int left, int top, int width, int height);
    // The pixels of one layer changed there (a dab): the active layer's keep what is composited
    // around it.
    void MarkLayerChanged(TLayerId layer, int left, int top, int width, int height);
    // The layers' tree, a setting, a surface or the active layer changed: shown anew as a whole.
    void LayersChanged();
    // Bytes the view keeps for the layers' composite (none without layers).
    std::size_t CacheBytes() const {
        return FCompositor ? FCompositor->CacheBytes() + FComposed.capacity() * sizeof(TRgba) : 0;
    }
    // The canvas was changed as a whole (a command, undo, a new size): convert it anew and repaint.
    void CanvasChanged();
    // Brings the view up to date where the canvas rectangle changed, when the rest of it is: only
    // the view pixels that show the rectangle are drawn again (else the whole view, at the next
    // paint).
    void RefreshViewPart(const QRect& canvasRect);
    void Invalidate();
    void Paint(QPainter& painter);
    // The screen image of the view, rebuilt from the canvas when stale.
    const QImage& Image();
    // The repaint timer's tick: a repaint when the canvas or the figure under the pointer changed;
    // with nothing left to show, the timer stops.
    void RedrawTick();
    void ScheduleRedraw();
    // The repaint tick's period for a screen refreshing refreshRate times a second: one frame,
    // held between 8 and 40 ms (a screen that says nothing is taken as 60 Hz).
    static int RedrawInterval(double refreshRate);
    // The picture's change count as of the last time the view image was drawn from the
    // canvas: every change up to it is on the screen once that image is painted.
    std::uint64_t ChangesInView() const { return FChangesInView; }

private:
    // The figure inverted into the view under the pointer: the tip outline (dashed while the next
    // stroke would erase; barred across while it would change nothing), or the X shown while a
    // finished stroke's dabs are still being painted.
    struct TOutlineFigure {
        bool Cross = false;
        bool Dashed = false;
        bool Barred = false;
        QPoint At;
        std::array<QPoint, 62> Points{};
        bool operator==(const TOutlineFigure&) const = default;
    };
    // One axis of the view's mapping: the canvas point a view point shows. Direction is 1, or -1
    // where the view runs against the canvas (the mirror view's horizontal axis); the view's centre
    // shows Centre.
    struct TAxisMapping {
        long double HalfView, Zoom, Centre, Direction = 1;
        long double ToCanvas(long double v) const { return Direction * (v - HalfView) / Zoom + Centre; }
        // The centre that shows canvas point c at view point v.
        long double CentreShowing(long double c, long double v) const {
            return c - Direction * (v - HalfView) / Zoom;
        }
    };
    TAxisMapping AxisX() const;
    TAxisMapping AxisY() const;
    TOutlineFigure FigureAt(int X, int Y) const;
    void InvertFigure(const TOutlineFigure& figure);
    void RebuildView();
    // Converts what changed of the canvas within needed (canvas pixels) into the screen copy; the
    // rest of the changes stay pending until a view shows them.
    void UpdateScreenCopy(const QRect& needed);
    // The canvas pixels the view shows, as last drawn (empty when it shows none).
    QRect VisibleCanvas() const;
    // Whether the screen copy shows a composite (else the canvas, converted as it is).
    bool Layered() const;
    // The compositor had when the picture is layered, none when it is not; true when that changed.
    bool SyncCompositor();
    void ComposeToScreenCopy(const QRect& part);
    // Keeps the pending changes to a few rectangles.
    void JoinChanged();

    TDocFace& FDoc;
    TDocControls FControls;
    // What the view shows: the picture's canvas, its size and its count of changes.
    const TPicture& FPicture;
    const TBitmap& FImage;
    // The zoom in force, in percent: the zoom field's last number.
    double FZoom = 100;
    bool FMirrored = false;
    // Wheel rotation not yet worth a whole notch (touchpads and fine wheels send parts of one).
    int FWheelDelta = 0;
    // The canvas point a run of Ctrl+wheel notches keeps under the pointer, and the view it left:
    // a different pointer place, zoom or scroll starts a new run.
    struct TZoomAnchor {
        bool Valid = false;
        QPointF At;
        TCanvasPoint Point;
        double Zoom = 0;
        int ScrollX = 0, ScrollY = 0;
    } FZoomAnchor;

    // The screen's copy of the canvas (RGB32), converted where dabs or commands changed it.
    QImage FScreenCopy;
    // The picture as shown around its active layer, while it has layers; and a band of its rows.
    std::unique_ptr<TStackCompositor> FCompositor;
    std::vector<TRgba> FComposed;
    // Canvas pixels not yet converted: a few rectangles (many are joined into the one around them).
    QRegion FChanged;
    // The view as last drawn; the outline is inverted into it.
    QImage FView;
    // A size of the view for which no view image could be had (said once): the last one stays.
    QSize FViewRefused;
    bool FViewStale = true;
    std::uint64_t FChangesInView = 0;
    // The canvas column and row each visible view column and row shows, for the view's drawing.
    std::vector<int> FViewCols, FViewRows;
    // The view pixels that show the canvas, as last drawn; FViewCols and FViewRows map them.
    QRect FShown;

    std::array<QPoint, 62> FTipOutline{};
    // Whether the outline was ever built: before the pointer first moves over the view it is empty.
    bool FOutlineBuilt = false;
    bool FOutlineShown = false;
    bool FOutlineWanted = true;
    // What is inverted into FView now, while FOutlineShown.
    TOutlineFigure FShownFigure;
    // The pixels of the figure being inverted, kept from one pointer move to the next.
    std::vector<QPoint> FFigurePixels;
    // The last pointer position in view pixels, where the outline is drawn.
    QPoint FCursor;
    // The pointer is over the view (or captured by it), so the outline is drawn under it.
    bool FPointerInside = false;
};

} // namespace ptv
