// TPointerInput: what the pointer is doing over one document's view, as one named state with its
// transitions written in one place (Enter). Mouse and pen events become strokes (sampled into the
// document's dab queue), pans of the view, or a colour taken from the canvas.
//
//   Idle      nothing in progress
//   Stroking  a stroke's button is held: moves queue dabs, the airbrush repeats
//   Draining  the stroke ended, its dabs are still being painted (presses are ignored)
//   Picking   a Ctrl+press took the canvas colour; the button is still held
//   PanReady  Space is held somewhere in the program: a left drag here pans (an open hand)
//   Panning   a middle drag, or a left one with Space held, keeps the canvas point under the
//             pointer (a closed hand)
//   Resizing  the window's resize grip is dragged: the window's bottom-right corner follows the
//             pointer
//   MovingLayer  a Ctrl+Shift+left drag moves the active layer's pixels: the canvas pixel under
//             the press stays under the pointer; leaving the state, however it is left (release,
//             the pointer lost, Escape, the window closing), makes the drag's one undo step
//
// It asks the document through TDocFace (queue a dab, start a stroke, take up paint, the colour
// at a point) and never writes the picture itself.
//
// A press on the view of a document that is not the frame's current one only makes it current:
// the painter sees which picture the next press works on before it does.
//
// Every way the pointer can be lost — its release taken by a dialog or another window, a modal
// box or a pop-up opening, the window or the program losing activation, the window closing or
// going — ends the state through one path, Lose(): a stroke ends as a mouse-up does (its queued
// dabs are still painted), a pan ends where it is.
//
// User-interface thread only.
#pragma once

#include "ptvDocView.h"

#include <QPoint>
#include <QPointF>

#include <chrono>
#include <cstdint>
#include <memory>

class QKeyEvent;

namespace ptv {

enum class TPointerState { Idle, Stroking, Draining, Picking, PanReady, Panning, Resizing, MovingLayer };

class TPointerInput {
public:
    TPointerInput(TDocFace& doc, TDocView& view, const TDocControls& controls);
    ~TPointerInput();
    TPointerInput(const TPointerInput&) = delete;
    TPointerInput& operator=(const TPointerInput&) = delete;

    // The state now: a drained Draining reads as Idle.
    TPointerState State() const;
    bool Stroking() const { return FState == TPointerState::Stroking; }

    // Pointer events in view coordinates; the mouse's pressure is 1. A pen's position lies between
    // pixels; the mouse's is a whole pixel, whose centre is the point it stands for.
    void Press(QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, double pressure,
               bool pen);
    void Move(QPointF position, Qt::MouseButtons buttons, double pressure, bool pen);
    void Release(Qt::MouseButton button);
    void Leave();
    // A press on the view with the given time stamp: false when it only made this document the
    // frame's current one (it was not the current one as the press came), and nothing else is to
    // come of it. A press that did not come through the program's windows is judged by the
    // document's standing now.
    bool TakePress(std::uint64_t timestamp);
    // The resize grip, in screen coordinates: a press starts resizing the window, a move with the
    // button held puts its bottom-right corner at the same distance from the pointer as at the
    // press, a release (or a move without the button, or the pointer lost) ends it.
    void GripPress(QPoint global, Qt::MouseButton button);
    void GripMove(QPoint global, Qt::MouseButtons buttons);
    void GripRelease(Qt::MouseButton button);
    void AirbrushTick();
    // Which end of a pen the latest event came from: the eraser end's strokes erase. Mouse events
    // set it back to false.
    void SetEraserEnd(bool eraserEnd) { FEraserEnd = eraserEnd; }
    bool EraserEnd() const { return FEraserEnd; }

    // Ends a stroke in progress as a mouse-up does; nothing else changes.
    void EndStroke();
    // The one way out of whatever the pointer is doing when it is lost.
    void Lose();
    // Space held anywhere in the program changed (see TSpaceKey in the unit).
    void SpaceChanged(bool held);

    // The stroke's last point in canvas pixels, where the airbrush lays its dabs.
    int LastX() const { return FLastX; }
    int LastY() const { return FLastY; }
    double StrokeLength() const { return FStrokeLength; }

private:
    // The one place of the transitions: what leaving the old state and entering the new one do.
    void Enter(TPointerState next);
    // Where the pointer rests when nothing is held: a pan ready while Space is held, else
    // draining while dabs are queued, else idle.
    TPointerState Rest() const;
    void BeginStroke(QPointF position, double pressure, bool pen);
    void Sample(QPointF position, double pressure, bool pen);
    void SampleSpaced(const TCanvasPoint& to, double startPressure, double pressure);
    void BeginPan(QPointF at, Qt::MouseButton button, const TCanvasPoint& anchor);
    // The pointer as the state asks: the tip outline (no system pointer), or a hand.
    void ShowPointer();
    // The document is the frame's current one (or in no frame at all).
    bool IsCurrent() const;
    // The centre of what a pointer position stands for: a mouse's pixel, a pen's point.
    static QPointF PointOf(QPointF position, bool pen);

    TDocFace& FDoc;
    TDocControls FControls;
    TDocView& FView;
    TPointerState FState = TPointerState::Idle;
    // The button that started the stroke, the pick or the pan.
    Qt::MouseButton FButton = Qt::NoButton;
    int FLastX = 0, FLastY = 0;
    // The stroke's last point between pixels, for the spacing's path.
    TCanvasPoint FLastPoint;
    double FStrokeLength = 0;
    // The pen's pressure at the latest event (0..1); 1 for the mouse.
    double FPressure = 1;
    // With a spacing: the point of the stroke's last dab (the press's, or the last one dropped).
    TCanvasPoint FSpacingDab;
    // The canvas point a pan keeps under the pointer.
    TCanvasPoint FPanAnchor;
    // A layer's move: the layer, its offset at the press, the canvas pixel pressed on, and the
    // offset it is shown at now.
    struct TLayerMove {
        TLayerId Layer = BackgroundId;
        int FromX = 0, FromY = 0;
        int AnchorX = 0, AnchorY = 0;
        int X = 0, Y = 0;
    } FMove;
    void BeginLayerMove(QPointF position, Qt::MouseButton button);
    void DragLayer(QPointF position);
    // A left drag's pan that a Space release ended, kept for a moment: a key repeat the platform
    // failed to mark comes as a release and a press at once, and the pan goes on with its anchor.
    struct TBrokenPan {
        bool Valid = false;
        TCanvasPoint Anchor;
        std::chrono::steady_clock::time_point At;
    } FBrokenPan;
    bool FEraserEnd = false;
    // The buttons held at the latest pointer event.
    Qt::MouseButtons FButtons = Qt::NoButton;
    // While resizing: the pointer's offset from the window's bottom-right corner.
    QPoint FGripOffset;
    // The latest press on any window of the program, as it came in, before any widget (and so
    // before the frame made the document under it current): its time stamp, and whether this
    // document was the current one then.
    struct TPressSeen {
        bool Valid = false;
        std::uint64_t Timestamp = 0;
        bool WasCurrent = true;
    } FPressSeen;
    // Sees the interruptions (a modal box, lost activation, a pop-up) everywhere in the program.
    std::unique_ptr<QObject> FWatch;
};

} // namespace ptv
