// TfrmDoc: one open image in a child window of the frame. It holds the canvas, the file identity,
// the modified mark, a 30-step undo and redo history, the surfaces of the current stroke and the
// brush worker that gets queued dabs painted one at a time. The view shows the canvas zoomed and
// scrolled with the tip outline under the pointer; pointer strokes on it become dabs.
//
// Everything runs on the user-interface thread but the worker's own loop (uBrushThread.h).
#pragma once

#include "DoubleBufPB.h"
#include "NumberEdit.h"
#include "ptvHistory.h"
#include "uBrushThread.h"

#include <QImage>
#include <QPrinter>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QScrollBar;
class QTimer;

namespace ptv {

class TfrmDoc : public QWidget, public TDabTarget {
public:
    static constexpr int HistoryLimit = 30;

    explicit TfrmDoc(QWidget* parent = nullptr); // FormCreate
    ~TfrmDoc() override;                         // FormDestroy: the worker first, then the surfaces

    // ---- State and history
    void SetFileName(const QString& name);
    void SetModified(bool value);
    void UpdateCaption();
    // The caption as the painter reads it: the file's full path (or "Untitled Painting"), " *"
    // after it while modified. A "[*]" in the name is shown as it is.
    QString Caption() const;
    // Records the canvas before a stroke: a step of the tiles the stroke's dabs go on to change
    // (PaintDab saves each before painting it); a new step empties the redo list.
    void SaveUndo();
    // Records the whole canvas, size included, before a command changes all of it or its size.
    // A copy that cannot be made raises and leaves the history as it was.
    void SaveWholeUndo();
    // Step through the history; the mark is the caller's business (the frame's commands set it).
    void Undo();
    void Redo();
    // Makes this document the frame's active one, restored and in front, so that the painter sees
    // which picture a question is about.
    void BringToFront();

    // ---- Dabs (called through the worker's hand-over)
    void PaintDab(const TDab& dab) override;
    // Dabs painted by every document since the program started; the soak test counts its work
    // with it. User-interface thread only.
    static inline std::uint64_t PaintedDabs = 0;
    void PickUpPaint(int left, int top, double absorption);
    void ScheduleRedraw() override;

    // ---- Image files
    // Reads FFileName as FFileKind into the canvas; raises on any error and then leaves the canvas
    // as it was.
    void LoadImage();
    // Writes the canvas; asks for a name first when askName is set or the document has none.
    // False when the painter cancelled the name.
    bool SaveImage(bool askName);
    // Asked before the window closes: a modified document asks whether to save its changes.
    bool FormCloseQuery();

    // ---- Printing
    // Prints the canvas as one job on the program's printer (or the one given), cut into page-sized
    // tiles at dpi canvas pixels per inch, the footer below the body of every page. The pages come
    // out from the bottom-right tile to the top-left one. A printer that cannot be opened, or that
    // fails during the job, raises an Exception; the job is ended in every case.
    void PrintImage(const QString& Footer, double Dpi);
    void PrintImage(const QString& Footer, double Dpi, QPrinter& printer);

    // ---- View
    double GetZoom() const;
    void SetZoom(double z);
    int GetScrollX() const;
    int GetScrollY() const;
    void SetScrollX(int value);
    void SetScrollY(int value);
    int ScreenToImageX(double x) const;
    int ScreenToImageY(double y) const;
    int ImageToScreenX(double x) const;
    int ImageToScreenY(double y) const;
    void UpdateScrollRanges();
    void BuildTipOutline();
    void DrawTipOutline(int X, int Y);
    // The tip's settings changed: the outline under the pointer takes them at once.
    void TipChanged();
    // One wheel notch of zoom, in or out, keeping the canvas point under view point at where it
    // is, as far as the scroll ranges allow. Each notch moves the zoom by at least 1 %.
    void ZoomAt(QPointF at, bool in);
    // The canvas was changed as a whole (a command, undo, a new size): convert it anew and repaint.
    void CanvasChanged();
    // The colour a painter takes at a view point: the mean of the 3 x 3 canvas pixels around the
    // canvas point shown there (those off the canvas left out); none when all are off it.
    std::optional<TColor> ColourAt(QPointF position) const;

    // ---- Commands and the dabs still queued
    // Ends a stroke in progress as a mouse-up does.
    void EndStroke();
    // What Escape does: the stroke ends, the queue is cleared and the canvas goes back to the
    // stroke's snapshot (the painted part goes to the redo list). False when nothing was in progress.
    bool CancelStroke();
    // Before a command reads or changes the canvas: ends a stroke in progress and lets the queued
    // dabs be painted. Meanwhile the hourglass shows, the view keeps repainting and the painter's
    // presses, keys and shortcuts are held back, so no stroke starts and no other command runs;
    // Escape cancels the stroke and drops the command. True when the command may run now.
    bool FinishDabs();

    // ---- Handlers
    void pbMouseDown(QMouseEvent* event);
    void pbMouseMove(QMouseEvent* event);
    void pbMouseUp(QMouseEvent* event);
    void pbMouseWheel(QWheelEvent* event);
    void pbTablet(QTabletEvent* event);
    // The pointer left the view: its outline goes with it.
    void pbMouseLeave();
    void tmRedrawTimer();
    void tmAirbrushTimer();
    void sbVertChange();
    void neZoomChange();
    void FormResize();
    // True when the key was consumed.
    bool FormKeyDown(QKeyEvent* event);
    // Space, wherever it is typed in the program's non-modal windows: held with the pointer over
    // the view it readies a pan (an open hand), and a left drag then moves the view. True when
    // the key was taken.
    bool SpaceKey(QKeyEvent* event);

    QString FFileName;
    std::uint8_t FFileKind = 2; // 2 BMP, 3 JPEG, 4 PNG
    // Whether spd has been shown: until then it starts on the entry of the document's kind.
    bool FSaveDialogShown = false;
    bool FModified = false;
    int FLastX = 0, FLastY = 0;
    int FCursorX = 0, FCursorY = 0;
    bool FResizing = false;
    bool FPainting = false;
    bool FOutlineShown = false;
    // The pointer is over the view, so the outline is drawn under it.
    bool FPointerInside = false;
    double FStrokeLength = 0;
    // The pen's pressure at the latest event (0..1); 1 for the mouse.
    double FPressure = 1;
    // With a spacing: canvas pixels of path since the stroke's last dab, carried from move to move.
    std::int64_t FSpacingCarry = 0;
    TBitmap FImage;
    TBitmap FTipMask;
    TBitmap FTipColors;
    TBitmap FDabColors;
    TBitmap FPickupMask;
    std::array<QPoint, 62> FTipOutline{};
    // The undo and redo steps: what each stroke changed, or the whole canvas before a command.
    THistory FHistory{HistoryLimit};
    std::unique_ptr<TBrushThread> FBrushThread;
    // The colour Erase filled the canvas with last; Resize canvas gives new area this colour.
    TColor FFillColor = 0xFFFFFF;

    QScrollBar* sbVert;
    TDoubleBufPB* pb;
    QWidget* Panel1;
    TNumberEdit* neZoom;
    QScrollBar* sbHoriz;
    TDoubleBufPB* pResize;
    QTimer* tmRedraw;
    QTimer* tmAirbrush;
    QFileDialog* spd;

    // The screen image of the view, for tests and benchmarks: rebuilt from the canvas when stale.
    const QImage& ViewImage();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The figure inverted into the view under the pointer: the tip outline, or the X shown while a
    // finished stroke's dabs are still being painted.
    struct TOutlineFigure {
        bool Cross = false;
        QPoint At;
        std::array<QPoint, 62> Points{};
        bool operator==(const TOutlineFigure&) const = default;
    };

    void ShowHistoryChange(const THistory::TChange& change);
    void LayoutControls();
    void pbPaint(QPainter& painter);
    void RebuildView();
    // Brings the view up to date where the canvas rectangle changed, when the rest of it is: only
    // the view pixels that show the rectangle are drawn again (else the whole view, at the next
    // paint).
    void RefreshViewPart(const QRect& canvasRect);
    void UpdateMirror();
    void MarkChanged(int left, int top, int width, int height);
    void InvalidateView();
    // One axis of the view's mapping: the canvas point a view point shows.
    struct TAxisMapping {
        long double HalfView, Zoom, Centre;
        long double ToCanvas(long double v) const { return (v - HalfView) / Zoom + Centre; }
        // The centre that shows canvas point c at view point v.
        long double CentreShowing(long double c, long double v) const { return c - (v - HalfView) / Zoom; }
    };
    TAxisMapping AxisX() const;
    TAxisMapping AxisY() const;
    TOutlineFigure FigureAt(int X, int Y) const;
    void InvertFigure(const TOutlineFigure& figure);
    void ServeHandOver(bool soon);
    QWidget* FrameWindow();

    // The screen's copy of the canvas (RGB32), converted where dabs or commands changed it.
    QImage FMirror;
    QRect FChanged; // canvas pixels not yet converted
    // The view as last drawn; the outline is inverted into it.
    QImage FView;
    bool FViewStale = true;
    // What is inverted into FView now, while FOutlineShown.
    TOutlineFigure FShownFigure;
    // Whether the outline was ever built: before the pointer first moves over the view it is empty.
    bool FOutlineBuilt = false;
    // The canvas column and row each visible view column and row shows, for the view's drawing.
    std::vector<int> FViewCols, FViewRows;
    // The view pixels that show the canvas, as last drawn; FViewCols and FViewRows map them.
    QRect FShown;
    // The pixels of the figure being inverted, kept from one pointer move to the next.
    std::vector<QPoint> FFigurePixels;
    // Panning: a drag with the middle button, or with the left one while Space is held over the
    // view, keeps the canvas point under the pointer at the press under it.
    enum class TPan { Off, Ready, Dragging };
    TPan FPan = TPan::Off;
    bool FSpaceHeld = false;
    Qt::MouseButton FPanButton = Qt::NoButton;
    // A point of the canvas in canvas pixels, between pixels too.
    struct TCanvasPoint {
        long double X = 0, Y = 0;
    };
    TCanvasPoint FPanAnchor;
    // The canvas point shown at the centre of the view pixel that holds view point at.
    TCanvasPoint CanvasPointAt(QPointF at) const;
    // Scrolls so that the canvas point shows at the centre of the view pixel that holds at, to the
    // nearest canvas pixel; the bars keep the positions within their ranges.
    void ScrollToShow(const TCanvasPoint& point, QPointF at);
    void BeginPan(QPointF at, Qt::MouseButton button);
    void PanTo(QPointF at);
    void EndPan();
    // The pointer over the view as the state asks: the tip outline (no system pointer), or a hand
    // while panning.
    void ShowPointer();
    // The stroke input of the mouse and the pen alike; the mouse's pressure is 1.
    void PointerDown(QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                     double pressure);
    void PointerMove(QPointF position, double pressure);
    void PointerUp(Qt::MouseButton button);
    // Sees Space wherever it is typed.
    std::unique_ptr<QObject> FSpaceWatch;
    // Wheel rotation not yet worth a whole notch (touchpads and fine wheels send parts of one).
    int FWheelDelta = 0;
    // The key event the window already acted on through a control, so that the same event passed
    // on to the window itself is not acted on twice.
    const QEvent* FKeySeen = nullptr;
};

} // namespace ptv
