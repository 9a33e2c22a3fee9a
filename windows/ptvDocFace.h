// What the rooms of a document window (the view, the pointer) have of the window: its controls, and
// a few named calls of the document. TfrmDoc answers them; the rooms see this and the picture, never
// the window's own header, which includes theirs.
//
// User-interface thread only.
#pragma once

#include "ptvPicture.h"

#include <QPointF>

#include <optional>

class QScrollBar;
class QTimer;
class QWidget;

namespace ptv {

class TDoubleBufPB;
class TNumberEdit;

// The window's controls the rooms show in and listen to.
struct TDocControls {
    QWidget* Window = nullptr; // the document window itself: its palette, screen and frame
    TDoubleBufPB* View = nullptr;
    QScrollBar* HorizontalBar = nullptr;
    QScrollBar* VerticalBar = nullptr;
    TNumberEdit* Zoom = nullptr;
    QTimer* RedrawTimer = nullptr;
    QTimer* AirbrushTimer = nullptr;
};

class TDocFace {
public:
    // The picture the window shows: read only, the document paints it.
    virtual const TPicture& Picture() const = 0;
    // A stroke is in progress.
    virtual bool Stroking() const = 0;
    // Dabs queued for the worker and not painted yet.
    virtual int DabsQueued() const = 0;
    virtual void AddDab(int x, int y, int strength) = 0;
    // What the next stroke would do, as the outline shows it: erase or paint.
    virtual bool EraserOn() const = 0;
    // Starts a stroke with the brush's tip and colours, erasing or not: the stroke's undo step,
    // and the modified mark.
    virtual void BeginStroke(bool erasing) = 0;
    // The tip, centred on canvas pixel (x, y), takes the canvas under it as its paint.
    virtual void PickUpAtTip(int x, int y) = 0;
    // The colour a painter takes at a view point (TfrmDoc::ColourAt).
    virtual std::optional<TColor> ColourAt(QPointF position) const = 0;
    virtual void BringToFront() = 0;
    // The window the resize grip resizes.
    virtual QWidget* FrameWindow() = 0;
    // Moving a layer's pixels (Ctrl+Shift+drag): whether the active layer may move (a layer, not
    // locked, shown; never the background or a group), and false with a beep when it may not;
    // the layer shown at an offset while the drag goes (no step); and the drag's one undo step,
    // from the offset it had to the one it has (none when they are the same).
    virtual bool ActiveLayerMoves() = 0;
    virtual void ShowLayerAt(TLayerId id, int offsetX, int offsetY) = 0;
    virtual void LayerMoved(TLayerId id, int fromX, int fromY) = 0;

protected:
    ~TDocFace() = default;
};

} // namespace ptv
