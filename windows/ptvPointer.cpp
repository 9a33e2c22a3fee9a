#include "ptvPointer.h"

#include "DoubleBufPB.h"
#include "uBrushThread.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

namespace ptv {

namespace {

// Shows a function every event of the program, before its receiver; the function says whether it
// took the event.
class TEventWatch : public QObject {
public:
    explicit TEventWatch(std::function<bool(QObject*, QEvent*)> watch) : FWatch(std::move(watch)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return FWatch(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> FWatch;
};

// Space, wherever it is typed in the program's non-modal windows. It is the program's, not one
// view's: held while the pointer is over any view (outside a stroke, with no dialog or menu open),
// it readies a pan on every view, and the left drag pans whichever view it starts on. Elsewhere
// it presses the focused button as ever. One for the whole program, made with the first view.
class TSpaceKey : public QObject {
public:
    static TSpaceKey& Instance() {
        if (!Made()) {
            Made() = new TSpaceKey; // owned by the application object
            qApp->installEventFilter(Made());
        }
        return *Made();
    }
    // The one made, if it is still there.
    static QPointer<TSpaceKey>& Made() {
        static QPointer<TSpaceKey> instance;
        return instance;
    }
    bool Held() const { return FHeld; }
    void Add(TPointerInput* input, std::function<bool()> takesSpace) {
        FInputs.push_back({input, std::move(takesSpace)});
    }
    void Remove(TPointerInput* input) {
        std::erase_if(FInputs, [&](const TView& view) { return view.Input == input; });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            return key->key() == Qt::Key_Space && Key(*key);
        }
        case QEvent::ApplicationDeactivate:
            // Another program has the keyboard now: the release would never come here.
            SetHeld(false);
            return false;
        default:
            return false;
        }
    }

private:
    TSpaceKey() : QObject(qApp) {}

    bool Key(const QKeyEvent& key) {
        if (key.isAutoRepeat())
            return FHeld; // held already: the repeats change nothing
        if (key.type() == QEvent::KeyRelease) {
            if (!FHeld)
                return false;
            SetHeld(false);
            return true;
        }
        if (FHeld)
            return true;
        if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget() ||
            std::none_of(FInputs.begin(), FInputs.end(), [](const TView& view) { return view.TakesSpace(); }))
            return false;
        SetHeld(true);
        return true;
    }

    void SetHeld(bool held) {
        if (held == FHeld)
            return;
        FHeld = held;
        const std::vector<TView> inputs = FInputs; // a view may go meanwhile
        for (const TView& view : inputs)
            if (std::any_of(FInputs.begin(), FInputs.end(),
                            [&](const TView& v) { return v.Input == view.Input; }))
                view.Input->SpaceChanged(held);
    }

    struct TView {
        TPointerInput* Input;
        // The pointer is over this view and no stroke is in progress there.
        std::function<bool()> TakesSpace;
    };
    std::vector<TView> FInputs;
    bool FHeld = false;
};

// A dab's strength under a pen's pressure p (0..1), rounded as strengths are: at 1, unchanged.
int Pressed(int strength, double p) {
    return NearestInt(static_cast<long double>(strength) * p);
}

// A Space release and the press of a repeat come together; a real release is followed by a new
// press much later than this.
constexpr auto RepeatPair = std::chrono::milliseconds(100);

} // namespace

TPointerInput::TPointerInput(TDocFace& doc, TDocView& view, const TDocControls& controls)
    : FDoc(doc), FControls(controls), FView(view) {
    TSpaceKey::Instance().Add(this, [this] {
        return FView.PointerInside() && FState != TPointerState::Stroking &&
               FState != TPointerState::Panning && FState != TPointerState::Picking &&
               FState != TPointerState::Resizing && FState != TPointerState::MovingLayer;
    });
    FWatch = std::make_unique<TEventWatch>([this](QObject* watched, QEvent* event) {
        switch (event->type()) {
        case QEvent::WindowBlocked:    // a modal box or dialog opened over the view
        case QEvent::WindowDeactivate: // another window has the pointer and the keys now
        case QEvent::Hide:             // the view, or its window, went out of sight
            if (watched == FControls.View)
                Lose();
            break;
        case QEvent::ApplicationDeactivate:
            Lose();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TabletPress:
            // A press reaches the program's window first, then the widget under it; on its way
            // the frame makes the document it falls on current. Seen here, it is still as it was.
            if (watched->isWindowType())
                FPressSeen = {true, static_cast<QInputEvent*>(event)->timestamp(), IsCurrent()};
            break;
        case QEvent::Show:
            // A menu or another pop-up takes the pointer.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && widget->isWindow() && widget->windowType() == Qt::Popup)
                Lose();
            break;
        default:
            break;
        }
        return false;
    });
}

TPointerInput::~TPointerInput() {
    FWatch.reset();
    if (TSpaceKey* space = TSpaceKey::Made())
        space->Remove(this);
}

TPointerState TPointerInput::State() const {
    if (FState == TPointerState::Draining && FDoc.DabsQueued() == 0)
        return TPointerState::Idle;
    return FState;
}

TPointerState TPointerInput::Rest() const {
    if (TSpaceKey::Instance().Held())
        return TPointerState::PanReady;
    return FDoc.DabsQueued() > 0 ? TPointerState::Draining : TPointerState::Idle;
}

void TPointerInput::Enter(TPointerState next) {
    const TPointerState from = std::exchange(FState, next);
    if (from == TPointerState::Stroking && next != TPointerState::Stroking) {
        // The stroke's end: the airbrush stops and the view is repainted at once, the X shown while
        // its dabs drain.
        FControls.AirbrushTimer->stop();
        FView.Invalidate();
        FControls.View->repaint();
    }
    if (next == TPointerState::Stroking && from != TPointerState::Stroking)
        FControls.AirbrushTimer->start(); // runs during a stroke only: an idle document costs nothing
    if (from == TPointerState::MovingLayer && next != TPointerState::MovingLayer) {
        // The move's one exit: whatever ended it, the layer stays where it is shown, as one step.
        ShowPointer();
        FDoc.LayerMoved(FMove.Layer, FMove.FromX, FMove.FromY);
        return;
    }
    if (next == TPointerState::Stroking || next == TPointerState::Picking)
        FBrokenPan.Valid = false; // the button started something else
    ShowPointer();
}

void TPointerInput::ShowPointer() {
    switch (FState) {
    case TPointerState::PanReady:
        FControls.View->setCursor(Qt::OpenHandCursor);
        FView.SetOutlineWanted(false);
        break;
    case TPointerState::Panning:
        FControls.View->setCursor(Qt::ClosedHandCursor);
        FView.SetOutlineWanted(false);
        break;
    default:
        FControls.View->setCursor(Qt::BlankCursor);
        FView.SetOutlineWanted(true);
        break;
    }
}

bool TPointerInput::IsCurrent() const {
    const auto* sub = qobject_cast<const QMdiSubWindow*>(FControls.Window->parentWidget());
    const QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    // currentSubWindow, not activeSubWindow: the current document stays current while another
    // program has the focus, and a press that brings the program back works on it.
    return !area || area->currentSubWindow() == sub;
}

QPointF TPointerInput::PointOf(QPointF position, bool pen) {
    return pen ? position : QPointF(std::floor(position.x()) + 0.5, std::floor(position.y()) + 0.5);
}

// ---- Events -----------------------------------------------------------------------------------

void TPointerInput::Press(QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                          double pressure, bool pen) {
    FButtons |= button;
    switch (State()) {
    case TPointerState::Panning:
        return; // another button during a pan changes nothing
    case TPointerState::Stroking:
        if (button != Qt::LeftButton)
            return; // a middle press during a stroke is ignored
        Lose();     // a second press of the stroke's button: its release was lost
        break;
    case TPointerState::Picking:
    case TPointerState::Resizing:
    case TPointerState::MovingLayer:
        Lose();
        break;
    default:
        break;
    }
    // A middle drag pans, except during a stroke; a left one does while Space is held. Either
    // works while a stroke's dabs are still being painted.
    if (button == Qt::MiddleButton || (button == Qt::LeftButton && FState == TPointerState::PanReady)) {
        BeginPan(position, button, FView.CanvasPointAt(position));
        return;
    }
    if (button != Qt::LeftButton || FDoc.DabsQueued() != 0 || !frmSettings)
        return; // dabs of an earlier stroke still queued: ignored
    // Ctrl+Shift+drag moves the active layer's pixels; on the background it picks as Ctrl+click.
    if ((modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) ==
            (Qt::ControlModifier | Qt::ShiftModifier) &&
        FDoc.Picture().Layers().Active() != BackgroundId) {
        BeginLayerMove(position, button);
        return;
    }
    // Ctrl+click takes the colour under the pointer as the whole paint: no stroke.
    if (modifiers & Qt::ControlModifier) {
        if (const std::optional<TColor> colour = FDoc.ColourAt(position))
            frmSettings->FillPaint(*colour);
        FButton = button;
        Enter(TPointerState::Picking);
        return;
    }
    BeginStroke(position, pressure, pen);
}

void TPointerInput::BeginStroke(QPointF position, double pressure, bool pen) {
    TfrmSettings& settings = *frmSettings;
    // What needs memory comes first: a stroke that cannot start leaves the canvas, the history and
    // the modified mark as they were.
    settings.RenderTip();
    // An eraser lays the document's fill colour where the brush would lay its paint.
    FDoc.BeginStroke(FEraserEnd || settings.cbEraser->isChecked());
    const QPoint at = ViewPixel(position);
    FLastX = FView.ScreenToImageX(at.x());
    FLastY = FView.ScreenToImageY(at.y());
    FLastPoint = FView.CanvasPoint(PointOf(position, pen));
    FPressure = pressure;
    FDoc.AddDab(FLastX, FLastY, Pressed(65536, pressure));
    if (settings.cbSticky->isChecked()) {
        for (int i = 0; i < 4; ++i)
            FDoc.AddDab(FLastX, FLastY, Pressed(65536, pressure));
        Enter(Rest()); // no stroke: dragging on paints nothing
        return;
    }
    FButton = Qt::LeftButton;
    FStrokeLength = 0;
    FSpacingDab = FLastPoint;
    Enter(TPointerState::Stroking);
    if (settings.cbPush->isChecked() && !FDoc.Picture().FErasing) {
        // The tip takes the canvas under the first dab as its paint; where the tip reaches past
        // the canvas it keeps the paint it had.
        FDoc.PickUpAtTip(FLastX, FLastY);
    }
}

void TPointerInput::Move(QPointF position, Qt::MouseButtons buttons, double pressure, bool pen) {
    FButtons = buttons;
    // A move without the button that started a stroke, a pick or a pan: its release went
    // elsewhere (a dialog, another window), and what the button started ends here.
    const TPointerState state = State();
    if ((state == TPointerState::Stroking || state == TPointerState::Picking ||
         state == TPointerState::Panning || state == TPointerState::Resizing ||
         state == TPointerState::MovingLayer) &&
        !(buttons & FButton))
        Lose();
    const QPoint at = ViewPixel(position);
    const bool held = FState == TPointerState::Stroking || FState == TPointerState::Panning ||
                      FState == TPointerState::Picking || FState == TPointerState::MovingLayer;
    if (FState == TPointerState::Panning)
        FView.ScrollToShow(FPanAnchor, position); // the press's canvas point back under the pointer
    if (FState == TPointerState::MovingLayer)
        DragLayer(position);
    // The pressure at the last event, where this move's segment starts.
    const double startPressure = std::exchange(FPressure, pressure);
    FView.PointerAt(at, FControls.View->rect().contains(at) || held);
    if (FState == TPointerState::Stroking && frmSettings)
        Sample(position, startPressure, pen);
}

void TPointerInput::Release(Qt::MouseButton button) {
    FButtons &= ~button;
    switch (State()) {
    case TPointerState::Panning:
        if (button == FButton)
            Enter(Rest());
        return;
    case TPointerState::Stroking:
        EndStroke(); // any button ends the stroke
        return;
    case TPointerState::Picking:
    case TPointerState::MovingLayer:
        if (button == FButton)
            Enter(Rest());
        return;
    default:
        return;
    }
}

void TPointerInput::Leave() {
    const TPointerState state = State();
    if (state == TPointerState::Stroking || state == TPointerState::Panning ||
        state == TPointerState::Picking || state == TPointerState::MovingLayer)
        return; // the pointer is captured while the button is held: the outline follows it still
    FView.PointerLeft();
}

bool TPointerInput::TakePress(std::uint64_t timestamp) {
    const bool wasCurrent =
        FPressSeen.Valid && FPressSeen.Timestamp == timestamp ? FPressSeen.WasCurrent : IsCurrent();
    FPressSeen.Valid = false;
    if (wasCurrent)
        return true;
    // A pen's press gives no focus, so nothing has made the document current yet.
    FDoc.BringToFront();
    return false;
}

// ---- The resize grip --------------------------------------------------------------------------

void TPointerInput::GripPress(QPoint global, Qt::MouseButton button) {
    Lose(); // whatever was under way on the view: its release was lost
    const QWidget* window = FDoc.FrameWindow();
    FGripOffset = QPoint(window->width(), window->height()) - global;
    FButton = button;
    Enter(TPointerState::Resizing);
}

void TPointerInput::GripMove(QPoint global, Qt::MouseButtons buttons) {
    if (FState != TPointerState::Resizing)
        return;
    if (!(buttons & FButton)) {
        Lose(); // the release went elsewhere (a dialog, another window)
        return;
    }
    const QPoint corner = global + FGripOffset;
    FDoc.FrameWindow()->resize(corner.x(), corner.y());
}

void TPointerInput::GripRelease(Qt::MouseButton button) {
    if (FState == TPointerState::Resizing && button == FButton)
        Enter(Rest());
}

void TPointerInput::EndStroke() {
    if (FState == TPointerState::Stroking)
        Enter(Rest());
}

void TPointerInput::Lose() {
    switch (FState) {
    case TPointerState::Stroking:
        EndStroke();
        break;
    case TPointerState::Panning:
    case TPointerState::Picking:
    case TPointerState::Resizing:
    case TPointerState::MovingLayer:
        Enter(Rest()); // a pan ends where it is, the window keeps the size it has, a layer stays
        break;
    default:
        break;
    }
}

void TPointerInput::AirbrushTick() {
    if (FState == TPointerState::Stroking && frmSettings && frmSettings->cbAirbrush->isChecked())
        FDoc.AddDab(FLastX, FLastY, Pressed(65536, FPressure));
}

// ---- Panning ----------------------------------------------------------------------------------

void TPointerInput::BeginPan(QPointF at, Qt::MouseButton button, const TCanvasPoint& anchor) {
    FButton = button;
    FPanAnchor = anchor;
    FBrokenPan.Valid = false;
    Enter(TPointerState::Panning);
    FView.PointerAt(ViewPixel(at), true);
}

void TPointerInput::SpaceChanged(bool held) {
    const TPointerState state = State();
    if (held) {
        if (state == TPointerState::Idle || state == TPointerState::Draining) {
            Enter(TPointerState::PanReady);
            // A release and a press of a held key that came together: the pan it broke goes on.
            if (FBrokenPan.Valid && (FButtons & Qt::LeftButton) &&
                std::chrono::steady_clock::now() - FBrokenPan.At < RepeatPair)
                BeginPan(QPointF(FView.Cursor()), Qt::LeftButton, FBrokenPan.Anchor);
        }
        return;
    }
    // Letting go of Space ends a left drag's pan; a middle drag goes on.
    if (state == TPointerState::Panning && FButton == Qt::LeftButton) {
        const TCanvasPoint anchor = FPanAnchor;
        Enter(Rest());
        FBrokenPan = {true, anchor, std::chrono::steady_clock::now()};
    } else if (state == TPointerState::PanReady) {
        Enter(Rest());
    }
}

// ---- Moving a layer ---------------------------------------------------------------------------

void TPointerInput::BeginLayerMove(QPointF position, Qt::MouseButton button) {
    if (!FDoc.ActiveLayerMoves())
        return; // it said why
    const TLayerNode* layer = FDoc.Picture().Layers().ActiveNode();
    const TCanvasPoint anchor = FView.CanvasPointAt(position);
    FMove.Layer = layer->Id;
    FMove.FromX = FMove.X = layer->OffsetX;
    FMove.FromY = FMove.Y = layer->OffsetY;
    FMove.AnchorX = LimitedInt(std::floor(anchor.X));
    FMove.AnchorY = LimitedInt(std::floor(anchor.Y));
    FButton = button;
    Enter(TPointerState::MovingLayer);
    FView.PointerAt(ViewPixel(position), true);
}

// The layer moves by whole canvas pixels, as far as the canvas pixel under the pointer is from the
// one pressed on: that pixel of the layer stays under the pointer.
void TPointerInput::DragLayer(QPointF position) {
    const TCanvasPoint at = FView.CanvasPointAt(position);
    const long long x = static_cast<long long>(FMove.FromX) + LimitedInt(std::floor(at.X)) - FMove.AnchorX;
    const long long y = static_cast<long long>(FMove.FromY) + LimitedInt(std::floor(at.Y)) - FMove.AnchorY;
    const int nx = int(std::clamp<long long>(x, INT_MIN / 2, INT_MAX / 2));
    const int ny = int(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2));
    if (nx == FMove.X && ny == FMove.Y)
        return;
    FMove.X = nx;
    FMove.Y = ny;
    FDoc.ShowLayerAt(FMove.Layer, nx, ny);
}

// ---- Sampling ---------------------------------------------------------------------------------

void TPointerInput::Sample(QPointF position, double startPressure, bool pen) {
    const double pressure = FPressure;
    const QPoint at = ViewPixel(position);
    const int px = FView.ScreenToImageX(at.x());
    const int py = FView.ScreenToImageY(at.y());
    const double spacing = frmSettings->neSpacing->GetValue();
    if (spacing > 0) {
        SampleSpaced(FView.CanvasPoint(PointOf(position, pen)), startPressure, pressure);
        FLastX = px;
        FLastY = py;
        return;
    }
    // Without a spacing every second one-pixel step gets a dab, counted afresh from the start of
    // each move. Both points lie within the coordinate limit, so neither the difference nor a dab
    // between them overflows.
    const std::int64_t dx = std::int64_t(px) - FLastX, dy = std::int64_t(py) - FLastY;
    const double d = std::max(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)), 1.0);
    const double ux = double(dx) / d, uy = double(dy) / d;
    const std::int64_t n = std::llrint(d);
    const bool fade = frmSettings->cbFadeOut->isChecked();
    const double length = frmSettings->neFadeOut->GetValue();
    for (std::int64_t k = 2; k <= n; k += 2) {
        if (FDoc.DabsQueued() >= TBrushThread::QueueSize) {
            // A full queue drops every further dab of this move: the path length advances as if
            // they had been queued, without walking a path of any length dab by dab.
            FStrokeLength += 2.0 * double((n - k) / 2 + 1);
            break;
        }
        int strength = 65536;
        if (fade && length != 0)
            strength =
                std::max(0, NearestInt((1 - static_cast<long double>(FStrokeLength) / length) * 65536));
        // The pressure runs linearly from the last event's to this one's along the segment.
        const double along = std::min(1.0, double(k) / d);
        strength = Pressed(strength, startPressure + (pressure - startPressure) * along);
        FDoc.AddDab(NearestInt(FLastX + k * static_cast<long double>(ux)),
                    NearestInt(FLastY + k * static_cast<long double>(uy)), strength);
        FStrokeLength += 2.0;
    }
    FLastX = px;
    FLastY = py;
}

// With a spacing, s = max(2, nearest(spacing % of the tip's size)), each next dab lies where the
// pointer's path, followed event by event, first comes a straight distance s from the last dab: the
// same on a mouse's staircase of pixel centres as on a pen's line between pixels, so that the same
// drag lays the same dabs at every zoom, with the mouse or a pen, and on any slope (a staircase is
// longer than its line, and counting its path would crowd the dabs). The path is taken between the
// points the pointer stood for in canvas coordinates and never goes back along a segment; a move that
// does not move adds nothing. Each dab lands on the canvas pixel under its point.
void TPointerInput::SampleSpaced(const TCanvasPoint& to, double startPressure, double pressure) {
    const long double dx = to.X - FLastPoint.X, dy = to.Y - FLastPoint.Y;
    const long double d = std::sqrt(dx * dx + dy * dy);
    const TCanvasPoint from = FLastPoint;
    FLastPoint = to;
    if (!(d > 0) || !std::isfinite(static_cast<double>(d)))
        return;
    const std::int64_t step = std::max<std::int64_t>(
        2, NearestInt(frmSettings->neSpacing->GetValue() / 100 * frmSettings->neTipSize->GetValue()));
    const long double s = static_cast<long double>(step);
    const bool fade = frmSettings->cbFadeOut->isChecked();
    const double length = frmSettings->neFadeOut->GetValue();
    // The first t along the segment, from + t (dx, dy) / d, at distance s from the last dab: the one
    // root of t^2 + 2 b t - c = 0 past 0, as the segment starts inside that circle (c > 0). The form
    // of the root that adds two positive terms keeps its precision.
    const long double ux = dx / d, uy = dy / d;
    const long double wx = from.X - FSpacingDab.X, wy = from.Y - FSpacingDab.Y;
    const long double b = ux * wx + uy * wy, c = s * s - (wx * wx + wy * wy);
    long double t = 0; // (the start itself when the tip's size shrank since the last dab)
    if (c > 0) {
        const long double root = std::sqrt(b * b + c);
        t = b > 0 ? c / (root + b) : root - b;
    }
    // From a dab on the segment the next one along it lies s further on.
    for (; t <= d; t += s) {
        if (FDoc.DabsQueued() >= TBrushThread::QueueSize) {
            // A full queue drops the rest of this move's dabs; the last dropped one is the last dab.
            const long double dropped = std::floor((d - t) / s) + 1;
            FStrokeLength += double(step) * double(dropped);
            t += s * (dropped - 1);
            FSpacingDab = {from.X + ux * t, from.Y + uy * t};
            break;
        }
        int strength = 65536;
        if (fade && length != 0)
            strength =
                std::max(0, NearestInt((1 - static_cast<long double>(FStrokeLength) / length) * 65536));
        const long double along = t / d;
        strength = Pressed(strength, startPressure + (pressure - startPressure) * double(along));
        FSpacingDab = {from.X + ux * t, from.Y + uy * t};
        FDoc.AddDab(LimitedInt(std::floor(FSpacingDab.X)), LimitedInt(std::floor(FSpacingDab.Y)), strength);
        FStrokeLength += double(step); // the fade-out counts s a dab
    }
}

} // namespace ptv
