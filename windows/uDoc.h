// TfrmDoc: one open image in a child window of the frame. It holds the picture (TPicture,
// engine/ptvPicture.h: the canvas, a 30-step undo and redo history, the change count, the fill
// colour and the surfaces of the current stroke), the file identity, the modified mark and the
// brush worker that gets queued dabs painted one at a time; it loads, saves and prints itself.
//
// The window's other concerns live in rooms of their own, each readable alone:
//   TDocView       (ptvDocView)      the view: zoom, scroll, the mapping, the screen copy, the outline
//   TPointerInput  (ptvPointer)      what the pointer is doing: strokes, sampling, pans, picking, Space
//   PrepareCommand (ptvCommandWait)  the program-wide wait of a command for the queued dabs
//   uDocLayers.cpp                   its commands on the layers (each one step), the refusals of a
//                                    layer that takes nothing, the move of a layer's pixels
// TfrmDoc is their face: its handlers and queries carry the names the rest of the program, the
// tests and the text know (pbMouseDown, ScreenToImageX, FPainting, ...), and pass on to the room.
//
// A pointer event walks: pb (TDoubleBufPB) -> pbMouseDown/pbMouseMove/pbMouseUp/pbTablet here ->
// TPointerInput (state transition; dabs into FBrushThread; view changes through TDocView) -> the
// worker hands each dab back to PaintDab here, which reads the brush's settings into a TDabSettings
// -> TPicture::PaintDab paints it and returns the rectangle it changed -> TDocView converts and
// shows that part.
//
// Everything runs on the user-interface thread but the worker's own loop (uBrushThread.h).
#pragma once

#include "DoubleBufPB.h"
#include "NumberEdit.h"
#include "ptvDocView.h"
#include "ptvHistory.h"
#include "ptvImageKind.h"
#include "ptvPicture.h"
#include "ptvPointer.h"
#include "ptvShell.h"
#include "uBrushThread.h"

#include <QImage>
#include <QPrinter>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QScrollBar;
class QTimer;

namespace ptv {

class TfrmDoc : public QWidget, public TDabTarget, public TDocFace {
public:
    static constexpr int HistoryLimit = TPicture::HistoryLimit;

    explicit TfrmDoc(QWidget* parent = nullptr); // FormCreate
    ~TfrmDoc() override;                         // FormDestroy: the pointer's state, the worker, the surfaces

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
    void BringToFront() override;

    // ---- Dabs (called through the worker's hand-over)
    // Paints the dab on the picture with the brush's settings as they stand, and shows the part it
    // changed.
    void PaintDab(const TDab& dab) override;
    // The brush's settings a dab needs, read from the settings window's controls (their storage).
    static TDabSettings DabSettings();
    // Starts a stroke with the settings window's tip and colours: the picture takes them and opens
    // the stroke's undo step, and the document is marked modified.
    void BeginStroke(bool erasing) override;
    // Dabs painted by every document since the program started; the soak test counts its work
    // with it. User-interface thread only.
    static inline std::uint64_t PaintedDabs = 0;
    void PickUpPaint(int left, int top, double absorption);
    void PickUpAtTip(int x, int y) override;
    void ScheduleRedraw() override;

    // ---- Image files
    // Reads FFileName as FFileKind into the canvas; raises on any error and then leaves the canvas
    // as it was.
    void LoadImage();
    // Reads FFileName as the kind its first bytes say into image, and takes that kind; false for a
    // kind that cannot be read (nothing changes then). Raises on any error of the file.
    bool ReadImageFile(TBitmap& image);
    // Writes the canvas; asks for a name first when askName is set or the document has none.
    // False when the painter cancelled the name.
    bool SaveImage(bool askName);
    // Asked before the window closes: a stroke in progress ends first, then a modified document
    // asks whether to save its changes.
    bool FormCloseQuery();

    // ---- Printing
    // Prints the canvas as one job on the program's printer (or the one given), cut into page-sized
    // tiles at dpi canvas pixels per inch, the footer below the body of every page. The pages come
    // out from the bottom-right tile to the top-left one. A printer that cannot be opened, or that
    // fails during the job, raises an Exception; the job is ended in every case.
    void PrintImage(const QString& Footer, double Dpi);
    void PrintImage(const QString& Footer, double Dpi, QPrinter& printer);

    // ---- View (TDocView)
    double GetZoom() const { return FDocView->GetZoom(); }
    void SetZoom(double z) { FDocView->SetZoom(z); }
    int GetScrollX() const { return FDocView->GetScrollX(); }
    int GetScrollY() const { return FDocView->GetScrollY(); }
    void SetScrollX(int value) { FDocView->SetScrollX(value); }
    void SetScrollY(int value) { FDocView->SetScrollY(value); }
    int ScreenToImageX(double x) const { return FDocView->ScreenToImageX(x); }
    int ScreenToImageY(double y) const { return FDocView->ScreenToImageY(y); }
    int ImageToScreenX(double x) const { return FDocView->ImageToScreenX(x); }
    int ImageToScreenY(double y) const { return FDocView->ImageToScreenY(y); }
    void UpdateScrollRanges() { FDocView->UpdateScrollRanges(); }
    // The view turned over left to right (the canvas stays as it is); the caption says so. A stroke
    // in progress ends as a mouse-up ends it.
    bool Mirrored() const { return FDocView->Mirrored(); }
    void SetMirrored(bool mirrored);
    void BuildTipOutline() { FDocView->BuildTipOutline(); }
    void DrawTipOutline(int X, int Y) { FDocView->DrawTipOutline(X, Y); }
    // The tip's settings changed: the outline under the pointer takes them at once.
    void TipChanged() { FDocView->TipChanged(); }
    // One wheel notch of zoom, in or out, keeping the canvas point under view point at where it
    // is, as far as the scroll ranges allow. Each notch moves the zoom by at least 1 %.
    void ZoomAt(QPointF at, bool in) { FDocView->ZoomAt(at, in); }
    // The canvas was changed as a whole from outside the picture's own calls: the picture's count
    // advances, and the view converts the canvas anew and repaints.
    void CanvasChanged() {
        FPicture.CanvasChanged();
        FDocView->CanvasChanged();
    }
    // The colour a painter takes at a view point: the mean of the 3 x 3 canvas pixels around the
    // canvas point shown there (those off the canvas left out); none when all are off it.
    std::optional<TColor> ColourAt(QPointF position) const override;
    // The screen image of the view, for tests and benchmarks: rebuilt from the canvas when stale.
    const QImage& ViewImage() { return FDocView->Image(); }
    bool FOutlineShown() const { return FDocView->OutlineShown(); }
    const std::array<QPoint, 62>& FTipOutline() const { return FDocView->TipOutline(); }
    int FCursorX() const { return FDocView->Cursor().x(); }
    int FCursorY() const { return FDocView->Cursor().y(); }

    // ---- What the rooms ask of the document (TDocFace)
    const TPicture& Picture() const override { return FPicture; }
    bool Stroking() const override { return FPainting(); }
    int DabsQueued() const override;
    void AddDab(int x, int y, int strength) override;

    // ---- The pointer (TPointerInput)
    // A stroke is in progress.
    bool FPainting() const { return FPointer->Stroking(); }
    TPointerState PointerState() const { return FPointer->State(); }
    // The resize grip is being dragged.
    bool FResizing() const { return FPointer->State() == TPointerState::Resizing; }
    // The window the grip resizes: the frame's sub-window around the document, or the document.
    QWidget* FrameWindow() override;
    bool ActiveLayerMoves() override;
    void ShowLayerAt(TLayerId id, int offsetX, int offsetY) override;
    void LayerMoved(TLayerId id, int fromX, int fromY) override;
    int FLastX() const { return FPointer->LastX(); }
    int FLastY() const { return FPointer->LastY(); }
    double FStrokeLength() const { return FPointer->StrokeLength(); }

    // ---- Commands and the dabs still queued
    // The shape of every command that changes the whole canvas: the stroke ends, the command's
    // dialog (when it has one) runs and the queued dabs are painted; then the picture runs the
    // change (TPicture::ChangeWhole: the new canvas, the whole undo step), the document is marked
    // modified (or not, for a revert to the file) and the view shows the new canvas. A change that
    // raises leaves the picture, the history and the mark as they were. False when the command
    // was dropped.
    bool ChangeWholeCanvas(const std::function<bool()>& dialog, const TPicture::TWholeChange& change,
                           bool modified = true);
    // The same for a command that changes every layer with the background (Rotate, Flip, Scale
    // image, Resize canvas): layersChange gives each layer its new surface and offset, in the
    // same step. A picture with no layer but the background runs the command above.
    bool ChangeWholeCanvas(const std::function<bool()>& dialog, const TPicture::TWholeChange& change,
                           const TPicture::TLayersChange& layersChange, bool modified = true);
    // A command on the active layer's pixels (a filter, Erase) when that is a layer: false, with a
    // message saying why, when it takes none (locked, hidden, a group), and false when the dialog
    // drops it; else the dialog runs, the queued dabs are painted, make gives the layer its new
    // surface as one undo step, and the document is marked and shown anew.
    bool ChangeActiveLayer(const std::function<bool()>& dialog,
                           const std::function<std::shared_ptr<TRgbaTiles>(const TLayerNode& layer)>& make);
    // Why the active layer or background takes no filter or Erase; empty when it takes them.
    QString RefusalOfActive() const;
    // Ctrl+Shift+arrow: the active layer one canvas pixel along, one undo step (a beep where it
    // may not move). The arrow is the way it goes on screen, in a mirrored view too.
    void NudgeActiveLayer(int dx, int dy);
    // The picture as shown over white (Copy, Print, the files, the recovery copies): the canvas
    // itself without layers, else made in scratch.
    const TBitmap& PictureAsShown(TBitmap& scratch) const;
    // The view shows the layers anew after a change of them (the one place that does).
    void LayersChanged();
    // The shape of every change of the layers (the Layers window, the Layer menu): the stroke ends
    // and the queued dabs are painted, then the picture runs the change as one undo step
    // (TPicture::ChangeLayers), the document is marked modified and the view shows the new
    // picture. False when the change was refused (nothing changed) or the command dropped.
    bool ChangeLayers(const std::function<bool(TLayerStack& layers)>& change);
    // The same for a change of the background and the layers together (Merge down into the
    // background, Flatten image, Clear layer on the background): one step of both
    // (TPicture::ChangeWhole).
    bool ChangeBackgroundAndLayers(const TPicture::TWholeChange& change,
                                   const TPicture::TLayersChange& layers);
    // A change of a layer's settings that goes on within the step a ChangeLayers began (an
    // opacity being dragged): no step of its own; the picture's count advances and the view shows
    // it. The step's stack holds the settings from before the first change, so Undo takes the
    // whole drag back.
    void AdjustLayers(const std::function<void(TLayerStack& layers)>& change);
    // Chooses the layer strokes go to: no step, the document not marked.
    bool SetActiveLayer(TLayerId id);
    // A new canvas in place of the present one (a new picture, a load, a recovered copy): the
    // picture takes it, the old one comes back in canvas, and the view shows it. The history and
    // the mark are the caller's.
    void TakeCanvas(TBitmap& canvas);
    // Ends a stroke in progress as a mouse-up does.
    void EndStroke();
    // What Escape does: the stroke ends, the queue is cleared and the canvas goes back to the
    // stroke's snapshot (the painted part goes to the redo list). False when nothing was in progress.
    bool CancelStroke();
    // Before a command reads or changes the canvas: ends a stroke in progress and lets the queued
    // dabs be painted (PrepareCommand, ptvCommandWait.h). True when the command may run now.
    bool FinishDabs();
    // The same with the command's dialog between the stroke's end and the wait: a dialog that
    // returns false drops the command.
    bool PrepareCommand(const std::function<bool()>& dialog);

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

    QString FFileName;
    TImageKind FFileKind = ikBmp;
    // Whether spd has been shown: until then it starts on the entry of the document's kind.
    bool FSaveDialogShown = false;
    // The painter agreed, in this window, that a picture with layers be saved as shown, flat.
    bool FFlatSaveAgreed = false;
    bool FModified = false;
    // The picture this window shows and paints (engine/ptvPicture.h); the names below are its
    // parts as the rest of the program and the tests know them.
    TPicture FPicture;
    TBitmap& FImage = FPicture.Canvas();
    TBitmap& FTipMask = FPicture.FTipMask;
    TBitmap& FTipColors = FPicture.FTipColors;
    TBitmap& FDabColors = FPicture.FDabColors;
    TBitmap& FPickupMask = FPicture.FPickupMask;
    // The undo and redo steps: what each stroke changed, or the whole canvas before a command.
    THistory& FHistory = FPicture.History();
    std::unique_ptr<TBrushThread> FBrushThread;
    // Advanced by every change of the canvas (a dab, a command, Undo, Redo, a load): the recovery
    // copies tell by it whether a picture changed since its last copy.
    std::uint64_t FChanges() const { return FPicture.Changes(); }
    // The colour Erase filled the canvas with last; Resize canvas gives new area this colour.
    TColor& FFillColor = FPicture.FFillColor;
    // The stroke being painted (or drained) erases: its dabs lay FFillColor in Normal blend,
    // without pick-up or jitter.
    bool& FErasing = FPicture.FErasing;
    // FTipColors as the eraser's: the fill colour, at the tip mask's size.
    void EraserColours();
    // What the next stroke would do, as the outline shows it: erase (the brush's Eraser box, or a
    // pen's eraser end over the view) or paint.
    bool EraserOn() const override;

    QScrollBar* sbVert;
    TDoubleBufPB* pb;
    QWidget* Panel1;
    TNumberEdit* neZoom;
    QScrollBar* sbHoriz;
    TDoubleBufPB* pResize;
    QTimer* tmRedraw;
    QTimer* tmAirbrush;
    TMadeOnUse<QFileDialog> spd{[this] { return MakeSaveDialog(); }};

    // The rooms.
    std::unique_ptr<TDocView> FDocView;
    std::unique_ptr<TPointerInput> FPointer;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFileDialog* MakeSaveDialog();
    void ShowHistoryChange(const THistory::TChange& change);
    void LayoutControls();
    void ServeHandOver(bool soon);

    // The key event the window already acted on through a control, so that the same event passed
    // on to the window itself is not acted on twice.
    const QEvent* FKeySeen = nullptr;
};

} // namespace ptv
