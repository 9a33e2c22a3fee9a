#include "uDoc.h"

#include "ptvDesktop.h"
#include "ptvImageFiles.h"
#include "ptvRecovery.h"
#include "ptvShell.h"
#include "uPrint.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace ptv {

namespace {

constexpr int StripHeight = 17;
constexpr int ZoomWidth = 57;
constexpr int GripWidth = 19;
// Canvas and view coordinates are kept within this magnitude: far beyond any canvas or screen, and
// far enough inside the int range that a difference of two of them, or a dab's rectangle around
// one, cannot overflow.
constexpr long double CoordinateLimit = 1 << 30;

// The save dialog's entries: the first BMP (kind 2), the second JPEG (kind 3), the third PNG
// (kind 4).
const QStringList& SaveFilters() {
    static const QStringList filters = {QStringLiteral("Bitmaps (*.bmp)"),
                                        QStringLiteral("JPEG Files (*.jpg *.jpeg *.jpe)"),
                                        QStringLiteral("PNG images (*.png)")};
    return filters;
}

int LimitedInt(long double x) {
    if (!(x == x))
        return 0;
    return int(std::clamp(x, -CoordinateLimit, CoordinateLimit));
}

// Holds back the painter's input while a command waits for a document's dabs, so that no stroke
// starts and no second command runs in the middle of the first: presses go nowhere, no window
// closes, and keys (shortcuts included) are kept and typed again, in order, once the wait is over,
// so Ctrl+Z followed at once by Ctrl+S undoes and then saves. Pointer moves and releases, the
// wheel, paints and timers pass: the outline follows the pointer and the view keeps repainting.
// Escape, wherever it is pressed, goes to onEscape, and the keys kept so far are dropped.
class TInputHold : public QObject {
public:
    explicit TInputHold(std::function<void()> onEscape) : FOnEscape(std::move(onEscape)) {
        qApp->installEventFilter(this);
    }
    ~TInputHold() override { qApp->removeEventFilter(this); }

    // Types the kept keys again, to the controls they were meant for.
    void Replay() {
        for (THeldKey& held : FHeld)
            if (held.Receiver)
                QCoreApplication::postEvent(held.Receiver, held.Event.release());
        FHeld.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed for the control, so that the key comes as a key press and is kept.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                if (event->type() == QEvent::KeyPress && FOnEscape) {
                    FHeld.clear();
                    std::exchange(FOnEscape, nullptr)();
                }
                return true;
            }
            if (FOnEscape)
                FHeld.push_back(
                    {watched, std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(),
                                                          key->nativeScanCode(), key->nativeVirtualKey(),
                                                          key->nativeModifiers(), key->text(),
                                                          key->isAutoRepeat(), key->count())});
            return true;
        }
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            return true;
        case QEvent::Close:
            if (!event->spontaneous())
                return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    struct THeldKey {
        QPointer<QObject> Receiver;
        std::unique_ptr<QKeyEvent> Event;
    };
    std::function<void()> FOnEscape;
    std::vector<THeldKey> FHeld;
};

// Shows a function every event of the program, before its receiver; the function says whether it
// took the event.
class TEventWatch : public QObject {
public:
    explicit TEventWatch(std::function<bool(QEvent*)> watch) : FWatch(std::move(watch)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return FWatch(event); }

private:
    std::function<bool(QEvent*)> FWatch;
};

} // namespace

// ---- Creation and destruction -----------------------------------------------------------------

TfrmDoc::TfrmDoc(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    sbVert = new QScrollBar(Qt::Vertical, this);
    pb = new TDoubleBufPB(this);
    pb->FillBackground = false; // the view image covers every pixel
    Panel1 = new QWidget(this);
    neZoom = new TNumberEdit(Panel1);
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPixelSize(11);
    neZoom->setFont(verdana);
    neZoom->setText(QStringLiteral("100"));
    // A typed zoom is held to what the zoom commands reach: an empty field or a 0 would put the
    // canvas infinitely far away.
    neZoom->SetMin(1);
    neZoom->SetMax(1000);
    neZoom->setToolTip(QStringLiteral("Zooming factor (%), right click to menu"));
    sbHoriz = new QScrollBar(Qt::Horizontal, Panel1);
    pResize = new TDoubleBufPB(Panel1);
    pResize->setCursor(Qt::SizeFDiagCursor);
    pResize->setToolTip(QStringLiteral("Resize window"));
    pResize->OnPaint = [this](QPainter& painter) {
        painter.setPen(palette().color(QPalette::Dark));
        for (int k = 4; k < 16; k += 4)
            painter.drawLine(pResize->width() - 2, pResize->height() - k, pResize->width() - k,
                             pResize->height() - 2);
    };
    for (QScrollBar* bar : {sbVert, sbHoriz}) {
        bar->setPageStep(0);
        bar->setSingleStep(1);
    }
    tmRedraw = new QTimer(this);
    tmRedraw->setInterval(40);
    tmAirbrush = new QTimer(this);
    tmAirbrush->setInterval(30);
    spd = new QFileDialog(this);
    PrepareFileDialog(spd);
    spd->setAcceptMode(QFileDialog::AcceptSave); // asks before overwriting; adds no extension
    spd->setFileMode(QFileDialog::AnyFile);
    spd->setNameFilters(SaveFilters());

    // Over the view the tip outline stands in for the system pointer.
    pb->setCursor(Qt::BlankCursor);

    FModified = false;
    FFileName.clear();
    FFileKind = 2;
    UpdateCaption();
    FImage.SetSize(640, 480);
    for (int row = 0; row < FImage.Height(); ++row)
        std::fill_n(FImage.ScanLine(row), 3 * FImage.Width(), std::uint8_t(255));
    MakeGrayBitmap(FPickupMask);

    // The worker wakes this window through its event queue; an event still queued when the
    // window goes is dropped with it.
    FBrushThread = std::make_unique<TBrushThread>(this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { ServeHandOver(false); }, Qt::QueuedConnection);
    });
    FResizing = FPainting = FOutlineShown = false;

    pb->OnPaint = [this](QPainter& painter) { pbPaint(painter); };
    pb->OnMouseDown = [this](QMouseEvent* e) { Guarded([&] { pbMouseDown(e); }); };
    pb->OnMouseMove = [this](QMouseEvent* e) { Guarded([&] { pbMouseMove(e); }); };
    pb->OnMouseUp = [this](QMouseEvent* e) { Guarded([&] { pbMouseUp(e); }); };
    pb->OnMouseWheel = [this](QWheelEvent* e) { Guarded([&] { pbMouseWheel(e); }); };
    pb->OnTablet = [this](QTabletEvent* e) { Guarded([&] { pbTablet(e); }); };
    pb->OnMouseLeave = [this] { pbMouseLeave(); };
    pResize->OnMouseDown = [this](QMouseEvent* e) {
        QWidget* frame = FrameWindow();
        FResizing = true;
        FLastX = frame->width() - e->globalPosition().toPoint().x();
        FLastY = frame->height() - e->globalPosition().toPoint().y();
    };
    pResize->OnMouseMove = [this](QMouseEvent* e) {
        if (!FResizing)
            return;
        QWidget* frame = FrameWindow();
        frame->resize(e->globalPosition().toPoint().x() + FLastX, e->globalPosition().toPoint().y() + FLastY);
    };
    pResize->OnMouseUp = [this](QMouseEvent*) { FResizing = false; };
    connect(sbVert, &QScrollBar::valueChanged, this, [this] { sbVertChange(); });
    connect(sbHoriz, &QScrollBar::valueChanged, this, [this] { sbVertChange(); });
    connect(neZoom, &QLineEdit::textChanged, this, [this] { neZoomChange(); });
    connect(tmRedraw, &QTimer::timeout, this, [this] { tmRedrawTimer(); });
    connect(tmAirbrush, &QTimer::timeout, this, [this] { tmAirbrushTimer(); });
    for (QWidget* child : std::initializer_list<QWidget*>{pb, neZoom, sbVert, sbHoriz, pResize})
        child->installEventFilter(this); // the window sees keys before its controls
    // Space is the pointer's business, not the focused control's: it is seen wherever it is typed.
    FSpaceWatch = std::make_unique<TEventWatch>([this](QEvent* event) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            return key->key() == Qt::Key_Space && SpaceKey(key);
        }
        case QEvent::ApplicationDeactivate:
            // Another program has the keyboard now: the release would never come here.
            if (FSpaceHeld) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
                SpaceKey(&release);
            }
            return false;
        default:
            return false;
        }
    });

    resize(480, 360);
    LayoutControls();
    UpdateScrollRanges();
    CanvasChanged();
}

TfrmDoc::~TfrmDoc() {
    FSpaceWatch.reset();
    // The worker goes first: a dab it has handed over is painted while every surface is intact.
    FBrushThread.reset();
}

// Runs the dab the worker handed over. While a stroke drains, this thread takes the next dabs as
// the worker hands them over, one dab per hand-over, for at most a millisecond, and then comes
// back through its event loop: pointer and paint events still get their turn within a
// millisecond, and no dab waits for a thread to be woken or for a turn of the event loop.
void TfrmDoc::ServeHandOver(bool soon) {
    if (!FBrushThread)
        return;
    using namespace std::chrono;
    THandOver& handOver = FBrushThread->HandOver();
    bool ran = soon ? handOver.ServeSoon(microseconds(50)) : handOver.Serve();
    const auto end = steady_clock::now() + milliseconds(1);
    while (ran && FBrushThread->QueueCount() > 0 && steady_clock::now() < end) {
        handOver.ExpectNext();
        ran = handOver.ServeSoon(microseconds(50));
    }
    if (ran && FBrushThread->QueueCount() > 0) {
        handOver.ExpectNext();
        QMetaObject::invokeMethod(
            this, [this] { ServeHandOver(true); }, Qt::QueuedConnection);
    }
}

QWidget* TfrmDoc::FrameWindow() {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    return sub ? static_cast<QWidget*>(sub) : this;
}

// ---- Caption and history ----------------------------------------------------------------------

void TfrmDoc::SetFileName(const QString& name) {
    FFileName = name;
    UpdateCaption();
}

void TfrmDoc::SetModified(bool value) {
    FModified = value;
    UpdateCaption();
    if (!value)
        DropRecoveryCopy(this); // saved or reverted: nothing left to recover
}

void TfrmDoc::BringToFront() {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!sub)
        return;
    if (sub->isMinimized())
        sub->showNormal();
    if (QMdiArea* area = sub->mdiArea())
        area->setActiveSubWindow(sub);
    sub->raise();
}

QString TfrmDoc::Caption() const {
    QString caption = FFileName.isEmpty() ? QStringLiteral("Untitled Painting") : FFileName;
    if (FModified)
        caption += QStringLiteral(" *");
    return caption;
}

// Qt reads "[*]" in a title as the place of its own modified mark and drops it; a doubled one
// stands for itself, in the sub-window's title bar and in the frame's title alike.
void TfrmDoc::UpdateCaption() {
    setWindowTitle(Caption().replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void TfrmDoc::SaveUndo() {
    FHistory.SaveUndo(FImage);
}

void TfrmDoc::SaveWholeUndo() {
    FHistory.SaveWhole(FImage);
}

// Only what the step changed is converted and repainted; a whole step may also bring back
// another size.
void TfrmDoc::ShowHistoryChange(const THistory::TChange& change) {
    if (change.Whole) {
        CanvasChanged();
    } else if (!change.Empty()) {
        MarkChanged(change.Left, change.Top, change.Width, change.Height);
        RefreshViewPart(QRect(change.Left, change.Top, change.Width, change.Height));
    }
}

void TfrmDoc::Undo() {
    ShowHistoryChange(FHistory.Undo(FImage));
}

void TfrmDoc::Redo() {
    ShowHistoryChange(FHistory.Redo(FImage));
}

// ---- Image files ------------------------------------------------------------------------------

void TfrmDoc::LoadImage() {
    if (FFileKind != ikBmp && FFileKind != ikJpeg && FFileKind != ikPng)
        return;
    TBitmap loaded;
    LoadImageFile(FFileName, FFileKind, loaded);
    std::swap(FImage, loaded);
    CanvasChanged();
}

bool TfrmDoc::SaveImage(bool askName) {
    EndStroke();
    QString name = FFileName;
    std::uint8_t kind = FFileKind;
    if (askName || FFileName.isEmpty()) {
        BringToFront();
        spd->setDirectory(PictureFolder());
        // The first time, on the format the picture came in, so that a PNG saved under a new name
        // stays a PNG; afterwards on whatever was chosen last in this window.
        if (!FSaveDialogShown && FFileKind >= ikBmp && FFileKind <= ikPng)
            spd->selectNameFilter(SaveFilters().at(FFileKind - ikBmp));
        FSaveDialogShown = true;
        if (spd->exec() != QDialog::Accepted || spd->selectedFiles().isEmpty())
            return false;
        name = spd->selectedFiles().first();
        // The format follows the chosen filter entry alone, whatever the name's extension; an
        // entry that names no format of ours writes nothing, so it is no save.
        const qsizetype entry = SaveFilters().indexOf(spd->selectedNameFilter());
        if (entry < 0)
            throw Exception("Cannot save \"" + name.toStdString() + "\": the file type \"" +
                            spd->selectedNameFilter().toStdString() + "\" is not one of the list");
        kind = std::uint8_t(entry + 2);
    }
    // The file gets the whole stroke; Escape meanwhile drops the save and changes nothing.
    if (!FinishDabs())
        return false;
    if (name != FFileName)
        SetFileName(name);
    FFileKind = kind;
    SaveImageFile(FFileName, FFileKind, FImage);
    RememberPictureFolder(FFileName);
    SetModified(false);
    return true;
}

bool TfrmDoc::FormCloseQuery() {
    if (!FModified)
        return true;
    BringToFront();
    switch (
        AskYesNoCancel(this, QStringLiteral("Would you like to save changes to \"%1\"?").arg(FFileName))) {
    case anYes: {
        bool saved = false;
        Guarded([&] { saved = SaveImage(false); });
        return saved;
    }
    case anNo:
        return true;
    default:
        return false;
    }
}

void TfrmDoc::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

// ---- Dabs -------------------------------------------------------------------------------------

void TfrmDoc::PaintDab(const TDab& dab) {
    const TfrmSettings* settings = frmSettings;
    if (!settings)
        return;
    ++PaintedDabs;
    // The tip's size before a fresh render places the dab: a 75-pixel tip puts the centre 37
    // pixels from its left edge.
    const int left = LimitedInt(static_cast<long double>(dab.X) - FTipMask.Width() / 2);
    const int top = LimitedInt(static_cast<long double>(dab.Y) - FTipMask.Height() / 2);
    if (settings->cbDynStamp->isChecked())
        RenderBrushTip(FTipMask, settings->FTip);
    if (!settings->cbPaint->isChecked())
        return;
    PickUpPaint(left, top, settings->neAbsorb->GetValue() * 0.001);
    // Under saturation jitter the dab lays a desaturated copy of the tip's colours, made in one
    // pass; without it, the tip's colours themselves.
    TBitmap* colours = &FTipColors;
    const double jitter = settings->neSatJitter->GetValue();
    if (jitter != 0) {
        const int k = RandomInt(NearestInt(jitter) + 1);
        DesaturateCopy(FDabColors, FTipColors, k * 256 / 100);
        colours = &FDabColors;
    }
    // The tiles the dab lies on are saved for Undo before it is painted. Without the memory for
    // them the stroke stops here: this dab is not painted, the queue is cleared, one message is
    // shown, and Undo still brings back the canvas as it was before the stroke.
    try {
        FHistory.AboutToWrite(FImage, left, top, FTipMask.Width(), FTipMask.Height());
    } catch (const std::bad_alloc&) {
        EndStroke();
        FBrushThread->ClearQueue();
        QTimer::singleShot(0, this, [] {
            ShowException(
                Exception("Not enough memory to keep the stroke for Undo: it was stopped here. Undo "
                          "takes back what it painted."));
        });
        return;
    }
    StampDab(FImage, left, top, *colours, 0, 0, FTipMask, dab.Strength,
             settings->cbBlendMode->currentIndex());
    MarkChanged(left, top, FTipMask.Width(), FTipMask.Height());
}

void TfrmDoc::PickUpPaint(int left, int top, double absorption) {
    FillGrayBitmap(FPickupMask, 0);
    StampDab(FTipColors, 0, 0, FImage, left, top, FPickupMask, NearestInt(absorption * 65536), bmNormal);
}

void TfrmDoc::ScheduleRedraw() {
    if (!tmRedraw->isActive())
        tmRedraw->start();
}

// ---- Stroke input -----------------------------------------------------------------------------

namespace {

// The view pixel that holds a pointer position: a pen reports positions between pixels, and the
// pixel under it is the one whose canvas pixel it paints and whose colour it takes.
QPoint ViewPixel(QPointF position) {
    return QPoint(LimitedInt(std::floor(position.x())), LimitedInt(std::floor(position.y())));
}

// A dab's strength under a pen's pressure p (0..1), rounded as strengths are: at 1, unchanged.
int Pressed(int strength, double p) {
    return NearestInt(static_cast<long double>(strength) * p);
}

} // namespace

// The mouse paints at full strength.
void TfrmDoc::pbMouseDown(QMouseEvent* event) {
    PointerDown(event->position(), event->button(), event->modifiers(), 1);
}

void TfrmDoc::pbMouseMove(QMouseEvent* event) {
    PointerMove(event->position(), 1);
}

void TfrmDoc::pbMouseUp(QMouseEvent* event) {
    PointerUp(event->button());
}

// A pen drives the same strokes as the mouse, its pressure scaling each dab (unless the brush's
// Pressure is off). Its events are all taken here, so none comes again as a mouse event; the
// eraser end and the side buttons do nothing.
void TfrmDoc::pbTablet(QTabletEvent* event) {
    event->accept();
    if (event->pointerType() == QPointingDevice::PointerType::Eraser)
        return;
    const double pressure = frmSettings && frmSettings->cbPressure->isChecked()
                                ? std::clamp(double(event->pressure()), 0.0, 1.0)
                                : 1.0;
    switch (event->type()) {
    case QEvent::TabletPress:
        if (event->button() == Qt::LeftButton)
            PointerDown(event->position(), Qt::LeftButton, event->modifiers(), pressure);
        break;
    case QEvent::TabletMove:
        PointerMove(event->position(), pressure);
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton)
            PointerUp(Qt::LeftButton);
        break;
    default:
        break;
    }
}

void TfrmDoc::PointerDown(QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                          double pressure) {
    // A middle drag pans, except during a stroke; a left one does while Space is held. Either
    // works while a stroke's dabs are still being painted.
    if (FPan == TPan::Dragging)
        return;
    if ((button == Qt::MiddleButton && !FPainting) || (button == Qt::LeftButton && FPan == TPan::Ready)) {
        BeginPan(position, button);
        return;
    }
    if (button != Qt::LeftButton || FBrushThread->QueueCount() != 0 || !frmSettings)
        return; // dabs of an earlier stroke still queued: ignored
    // Ctrl+click takes the colour under the pointer as the whole paint: no stroke.
    if (modifiers & Qt::ControlModifier) {
        if (const std::optional<TColor> colour = ColourAt(position))
            frmSettings->FillPaint(*colour);
        return;
    }
    TfrmSettings& settings = *frmSettings;
    // What needs memory comes first: a stroke that cannot start leaves the canvas, the history and
    // the modified mark as they were.
    settings.RenderTip();
    FTipMask.Assign(settings.FTipMask);
    FTipColors.Assign(settings.FTipColors);
    FPickupMask.SetSize(FTipMask.Width(), FTipMask.Height());
    SaveUndo();
    SetModified(true);
    const QPoint at = ViewPixel(position);
    FLastX = ScreenToImageX(at.x());
    FLastY = ScreenToImageY(at.y());
    FPressure = pressure;
    FBrushThread->AddDab(FLastX, FLastY, Pressed(65536, pressure));
    if (settings.cbSticky->isChecked()) {
        for (int i = 0; i < 4; ++i)
            FBrushThread->AddDab(FLastX, FLastY, Pressed(65536, pressure));
        return; // no stroke: dragging on paints nothing
    }
    FPainting = true;
    tmAirbrush->start(); // runs during a stroke only: an idle document costs nothing
    FStrokeLength = 0;
    FSpacingCarry = 0;
    if (settings.cbPush->isChecked()) {
        // The tip takes the canvas under the first dab as its paint; where the tip reaches past
        // the canvas it keeps the paint it had.
        PickUpPaint(FLastX - FTipColors.Width() / 2, FLastY - FTipColors.Height() / 2, 1.0);
    }
}

void TfrmDoc::PointerMove(QPointF position, double pressure) {
    const QPoint at = ViewPixel(position);
    FPointerInside = pb->rect().contains(at) || FPainting;
    // The pressure at the last event, where this move's segment starts.
    const double startPressure = std::exchange(FPressure, pressure);
    if (FPan != TPan::Off) {
        // The hand stands in for the outline.
        if (FPan == TPan::Dragging)
            PanTo(position);
        FCursorX = at.x();
        FCursorY = at.y();
        return;
    }
    if (FOutlineShown)
        DrawTipOutline(FCursorX, FCursorY); // inverting again takes the old outline away
    BuildTipOutline();
    if (FPointerInside)
        DrawTipOutline(at.x(), at.y());
    if (FPainting && frmSettings) {
        const int px = ScreenToImageX(at.x());
        const int py = ScreenToImageY(at.y());
        // Both points lie within the coordinate limit, so neither the difference nor a dab
        // between them overflows.
        const std::int64_t dx = std::int64_t(px) - FLastX, dy = std::int64_t(py) - FLastY;
        const double d = std::max(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)), 1.0);
        const double ux = double(dx) / d, uy = double(dy) / d;
        const std::int64_t n = std::llrint(d);
        const bool fade = frmSettings->cbFadeOut->isChecked();
        const double length = frmSettings->neFadeOut->GetValue();
        // Without a spacing every second one-pixel step gets a dab, counted afresh from the start
        // of each move. With one, a dab every s pixels of path, s = max(2, nearest(spacing % of
        // the tip's size)), the distance since the last dab carried over to the next move (else a
        // move shorter than s would lay nothing).
        const double spacing = frmSettings->neSpacing->GetValue();
        const std::int64_t step =
            spacing > 0
                ? std::max<std::int64_t>(2, NearestInt(spacing / 100 * frmSettings->neTipSize->GetValue()))
                : 2;
        // (At least 1: the tip's size may have shrunk since the last dab.)
        const std::int64_t first = spacing > 0 ? std::max<std::int64_t>(1, step - FSpacingCarry) : 2;
        std::int64_t k = first;
        for (; k <= n; k += step) {
            if (FBrushThread->QueueCount() >= TBrushThread::QueueSize) {
                // A full queue drops every further dab of this move: the path length advances as
                // if they had been queued, without walking a path of any length dab by dab.
                const std::int64_t dropped = (n - k) / step + 1;
                FStrokeLength += double(step) * double(dropped);
                k += step * dropped;
                break;
            }
            int strength = 65536;
            if (fade && length != 0)
                strength =
                    std::max(0, NearestInt((1 - static_cast<long double>(FStrokeLength) / length) * 65536));
            // The pressure runs linearly from the last event's to this one's along the segment.
            const double along = std::min(1.0, double(k) / d);
            strength = Pressed(strength, startPressure + (pressure - startPressure) * along);
            FBrushThread->AddDab(NearestInt(FLastX + k * static_cast<long double>(ux)),
                                 NearestInt(FLastY + k * static_cast<long double>(uy)), strength);
            FStrokeLength += double(step);
        }
        if (spacing > 0)
            FSpacingCarry = n - (k - step); // path since the last dab laid (or dropped)
        FLastX = px;
        FLastY = py;
    }
    FCursorX = at.x();
    FCursorY = at.y();
}

void TfrmDoc::EndStroke() {
    if (!FPainting)
        return;
    FPainting = false;
    tmAirbrush->stop();
    InvalidateView();
    pb->repaint();
}

void TfrmDoc::PointerUp(Qt::MouseButton button) {
    if (FPan == TPan::Dragging) {
        if (button == FPanButton)
            EndPan();
        return;
    }
    EndStroke();
}

std::optional<TColor> TfrmDoc::ColourAt(QPointF position) const {
    return MeanColorAround(FImage, ScreenToImageX(position.x()), ScreenToImageY(position.y()));
}

void TfrmDoc::pbMouseLeave() {
    if (FPainting || FPan == TPan::Dragging)
        return; // the pointer is captured while the button is held: the outline follows it still
    FPointerInside = false;
    if (FOutlineShown)
        DrawTipOutline(FCursorX, FCursorY);
}

bool TfrmDoc::CancelStroke() {
    if (!FPainting && FBrushThread->QueueCount() == 0)
        return false;
    EndStroke();
    FBrushThread->ClearQueue();
    Undo(); // the canvas returns to the stroke's snapshot; Redo brings the painted part back
    return true;
}

bool TfrmDoc::FinishDabs() {
    EndStroke();
    if (FBrushThread->QueueCount() == 0)
        return true;
    QPointer<TfrmDoc> self(this);
    bool cancelled = false;
    TBusyCursor busy;
    TInputHold hold([&] {
        if (self)
            Guarded([&] { self->CancelStroke(); });
        cancelled = true;
    });
    // The worker's hand-overs, the repaint timer and the pointer keep coming through here.
    while (self && !cancelled && FBrushThread->QueueCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    hold.Replay(); // handled after this command, as if typed once it is done
    return self && !cancelled;
}

void TfrmDoc::tmAirbrushTimer() {
    if (FPainting && frmSettings && frmSettings->cbAirbrush->isChecked())
        FBrushThread->AddDab(FLastX, FLastY, Pressed(65536, FPressure));
}

// ---- Panning ----------------------------------------------------------------------------------

bool TfrmDoc::SpaceKey(QKeyEvent* event) {
    if (event->isAutoRepeat())
        return FSpaceHeld; // held already: the repeats change nothing
    if (event->type() == QEvent::KeyRelease) {
        if (!FSpaceHeld)
            return false;
        FSpaceHeld = false;
        // Letting go of Space ends a left drag's pan; a middle drag goes on.
        if (FPan == TPan::Ready || (FPan == TPan::Dragging && FPanButton == Qt::LeftButton))
            FPan = TPan::Off;
        ShowPointer();
        return true;
    }
    if (FSpaceHeld)
        return true;
    // Only over the view, outside a stroke, and not under a dialog or a menu: elsewhere Space
    // presses the focused button as ever.
    if (!FPointerInside || FPainting || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    FSpaceHeld = true;
    if (FPan == TPan::Off)
        FPan = TPan::Ready;
    ShowPointer();
    return true;
}

void TfrmDoc::BeginPan(QPointF at, Qt::MouseButton button) {
    FPan = TPan::Dragging;
    FPanButton = button;
    FPanAnchor = CanvasPointAt(at);
    ShowPointer();
}

// The press's canvas point back under the pointer.
void TfrmDoc::PanTo(QPointF at) {
    ScrollToShow(FPanAnchor, at);
}

TfrmDoc::TCanvasPoint TfrmDoc::CanvasPointAt(QPointF at) const {
    return {AxisX().ToCanvas(std::floor(at.x()) + 0.5L), AxisY().ToCanvas(std::floor(at.y()) + 0.5L)};
}

void TfrmDoc::ScrollToShow(const TCanvasPoint& point, QPointF at) {
    SetScrollX(NearestInt(AxisX().CentreShowing(point.X, std::floor(at.x()) + 0.5L) - FImage.Width() / 2.0L));
    SetScrollY(
        NearestInt(AxisY().CentreShowing(point.Y, std::floor(at.y()) + 0.5L) - FImage.Height() / 2.0L));
}

void TfrmDoc::EndPan() {
    FPan = FSpaceHeld ? TPan::Ready : TPan::Off;
    FPanButton = Qt::NoButton;
    ShowPointer();
}

void TfrmDoc::ShowPointer() {
    switch (FPan) {
    case TPan::Off:
        pb->setCursor(Qt::BlankCursor);
        if (FPointerInside && FOutlineBuilt && !FOutlineShown)
            DrawTipOutline(FCursorX, FCursorY);
        break;
    case TPan::Ready:
    case TPan::Dragging:
        pb->setCursor(FPan == TPan::Ready ? Qt::OpenHandCursor : Qt::ClosedHandCursor);
        if (FOutlineShown)
            DrawTipOutline(FCursorX, FCursorY); // taken away
        break;
    }
}

// ---- Keys -------------------------------------------------------------------------------------

bool TfrmDoc::FormKeyDown(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        CancelStroke();
        return false;
    }
    switch (key) {
    case Qt::Key_Left:
        SetScrollX(GetScrollX() - 20);
        break;
    case Qt::Key_Right:
        SetScrollX(GetScrollX() + 20);
        break;
    case Qt::Key_Up:
        SetScrollY(GetScrollY() - 20);
        break;
    case Qt::Key_Down:
        SetScrollY(GetScrollY() + 20);
        break;
    case Qt::Key_Home:
        SetZoom(1);
        SetScrollX(0);
        SetScrollY(0);
        break;
    default:
        return false;
    }
    // With the zoom field focused the key reaches the field as well.
    return QApplication::focusWidget() != neZoom;
}

bool TfrmDoc::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        bool consumed = false;
        Guarded([&] { consumed = FormKeyDown(static_cast<QKeyEvent*>(event)); });
        if (consumed)
            return true;
        // A key the control does not use comes on to this window as the same event: it has been
        // acted on already. Its release ends the press, so no later event is taken for it.
        FKeySeen = event;
    } else if (event->type() == QEvent::KeyRelease) {
        FKeySeen = nullptr;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmDoc::keyPressEvent(QKeyEvent* event) {
    bool consumed = false;
    if (std::exchange(FKeySeen, nullptr) != event)
        Guarded([&] { consumed = FormKeyDown(event); });
    if (!consumed)
        QWidget::keyPressEvent(event);
}

// ---- Printing ---------------------------------------------------------------------------------

void TfrmDoc::PrintImage(const QString& Footer, double Dpi) {
    PrintImage(Footer, Dpi, frmPrint->Printer);
}

void TfrmDoc::PrintImage(const QString& Footer, double Dpi, QPrinter& printer) {
    if (!(Dpi > 0) || !std::isfinite(Dpi))
        throw Exception(Format("Cannot print at %g dpi", Dpi));
    const QImage image = BitmapToImage(FImage);
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception("Cannot print: the printer \"" + printer.printerName().toStdString() +
                        "\" could not be opened");
    // Ends the job however the printing ends.
    struct TJobEnd {
        QPainter& Painter;
        ~TJobEnd() {
            if (Painter.isActive())
                Painter.end();
        }
    } jobEnd{painter};

    painter.setFont(QFont(QStringLiteral("Arial"), 10));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int pw = printer.width();
    const int th = painter.fontMetrics().height(); // the height of "Mg" in this font
    const int ph = printer.height() - th;
    if (pw <= 0 || ph <= 0)
        throw Exception("Cannot print: the page has no room for the picture");
    // Printer pixels per canvas pixel, in extended precision like every real computed here.
    const double s = double(static_cast<long double>(PrinterPixelsPerMM(printer)) * 25.4L / Dpi);
    const int cols = int(std::floor(FImage.Width() * s / pw));
    const int rows = int(std::floor(FImage.Height() * s / ph));
    for (int c = cols; c >= 0; --c)
        for (int r = rows; r >= 0; --r) {
            const int left = NearestInt(c * double(pw) / s), top = NearestInt(r * double(ph) / s);
            const int right = NearestInt((c + 1) * double(pw) / s),
                      bottom = NearestInt((r + 1) * double(ph) / s);
            // Qt draws only the part of the source inside the canvas: paper stays blank beyond it.
            painter.drawImage(QRect(0, 0, pw, ph), image, QRect(left, top, right - left, bottom - top));
            if (!Footer.isEmpty())
                painter.drawText(QRect(0, ph, pw, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                 Footer);
            if ((c != 0 || r != 0) && !printer.newPage())
                throw Exception("Cannot print: the printer refused a new page");
        }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw Exception("Cannot print: the printer reported an error at the end of the job");
}

// ---- View -------------------------------------------------------------------------------------

double TfrmDoc::GetZoom() const {
    return neZoom->GetValue() / 100;
}

void TfrmDoc::SetZoom(double z) {
    int percent = NearestInt(static_cast<long double>(z) * 100);
    percent = std::max(std::min(percent, 1000), 1);
    neZoom->SetValue(percent);
}

int TfrmDoc::GetScrollX() const {
    return sbHoriz->value();
}
int TfrmDoc::GetScrollY() const {
    return sbVert->value();
}
void TfrmDoc::SetScrollX(int value) {
    sbHoriz->setValue(value);
}
void TfrmDoc::SetScrollY(int value) {
    sbVert->setValue(value);
}

// The view's mapping. Canvas pixel i covers [i, i + 1) and view pixel x covers [x, x + 1); the
// view's centre shows canvas point (W / 2 + sx, H / 2 + sy), and the zoom z stretches around it.
// Each view pixel shows the canvas pixel under its centre, and a press on a view pixel paints
// that same canvas pixel: the drawing and both mappings below come from ToCanvas alone. At 100 %
// every canvas pixel is then exactly one view pixel, for odd and even sizes alike.
TfrmDoc::TAxisMapping TfrmDoc::AxisX() const {
    return {pb->width() / 2.0L, GetZoom(), GetScrollX() + FImage.Width() / 2.0L};
}

TfrmDoc::TAxisMapping TfrmDoc::AxisY() const {
    return {pb->height() / 2.0L, GetZoom(), GetScrollY() + FImage.Height() / 2.0L};
}

namespace {

// The canvas pixel shown in the view pixel that holds view point v.
template <class TMapping>
int CanvasPixelAt(long double v, const TMapping& axis) {
    return LimitedInt(std::floor(axis.ToCanvas(std::floor(v) + 0.5L)));
}

// The first view pixel whose centre shows canvas point c or a point beyond it.
template <class TMapping>
int FirstViewPixel(long double c, const TMapping& axis) {
    long double v = std::clamp(std::ceil((c - axis.Centre) * axis.Zoom + axis.HalfView - 0.5L),
                               -CoordinateLimit, CoordinateLimit);
    if (!(v == v))
        return 0;
    // The estimate and the mapping round differently: a step or two puts them in agreement.
    while (v < CoordinateLimit && axis.ToCanvas(v + 0.5L) < c)
        v += 1;
    while (v > -CoordinateLimit && axis.ToCanvas(v - 0.5L) >= c)
        v -= 1;
    return int(v);
}

} // namespace

int TfrmDoc::ScreenToImageX(double x) const {
    return CanvasPixelAt(x, AxisX());
}

int TfrmDoc::ScreenToImageY(double y) const {
    return CanvasPixelAt(y, AxisY());
}

int TfrmDoc::ImageToScreenX(double x) const {
    return FirstViewPixel(x, AxisX());
}

int TfrmDoc::ImageToScreenY(double y) const {
    return FirstViewPixel(y, AxisY());
}

void TfrmDoc::UpdateScrollRanges() {
    sbHoriz->setRange(-(FImage.Width() / 2), FImage.Width() / 2);
    sbVert->setRange(-(FImage.Height() / 2), FImage.Height() / 2);
}

void TfrmDoc::sbVertChange() {
    InvalidateView();
}

void TfrmDoc::neZoomChange() {
    UpdateScrollRanges();
    // The outline takes the new zoom at once, not at the next pointer move.
    if (FOutlineBuilt)
        BuildTipOutline();
    InvalidateView();
}

void TfrmDoc::FormResize() {
    UpdateScrollRanges();
}

// One notch (120) zooms by 5 %. Touchpads and fine wheels send parts of a notch: they add up, and
// each whole notch makes one step in its direction; turning back starts the count afresh.
// With Ctrl held, the zoom moves about the pointer instead of the view's centre (and is the
// view's alone: the area around the windows does not scroll as well).
void TfrmDoc::pbMouseWheel(QWheelEvent* event) {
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

void TfrmDoc::ZoomAt(QPointF at, bool in) {
    const TCanvasPoint under = CanvasPointAt(at);
    const double before = GetZoom();
    SetZoom(in ? before * 1.05 : before / 1.05);
    if (GetZoom() == before) // at 9 % and below 5 % rounds back to the same whole percent
        SetZoom((NearestInt(before * 100) + (in ? 1 : -1)) / 100.0);
    ScrollToShow(under, at);
}

void TfrmDoc::BuildTipOutline() {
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
        const QPoint p(NearestInt(A.X * k + B.X * std::cos(t)), NearestInt(A.Y * k + B.Y * std::cos(t)));
        FTipOutline[std::size_t(i)] = p;
        FTipOutline[std::size_t(i + 31)] = -p;
    }
}

void TfrmDoc::TipChanged() {
    if (!FOutlineBuilt)
        return;
    const bool shown = FOutlineShown;
    if (shown)
        DrawTipOutline(FCursorX, FCursorY);
    BuildTipOutline();
    if (shown)
        DrawTipOutline(FCursorX, FCursorY);
}

// The outline at (X, Y) as it should look now: while dabs are still queued after a stroke, an X.
TfrmDoc::TOutlineFigure TfrmDoc::FigureAt(int X, int Y) const {
    TOutlineFigure figure;
    figure.At = QPoint(X, Y);
    figure.Cross = !FPainting && FBrushThread->QueueCount() > 0;
    if (!figure.Cross)
        figure.Points = FTipOutline;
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
void TfrmDoc::InvertFigure(const TOutlineFigure& figure) {
    if (FView.size() != pb->size() || FView.isNull())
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
    pb->update(area);
}

// Draws the outline at (X, Y), or, when it is shown, takes it away. Taking away inverts exactly
// the figure that was drawn, whatever has changed since (the queue drained, the tip or the zoom
// changed), so no ghost is ever left behind.
void TfrmDoc::DrawTipOutline(int X, int Y) {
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

void TfrmDoc::MarkChanged(int left, int top, int width, int height) {
    FChanged |= QRect(left, top, width, height) & QRect(0, 0, FImage.Width(), FImage.Height());
}

void TfrmDoc::CanvasChanged() {
    if (FMirror.size() != QSize(FImage.Width(), FImage.Height()))
        FMirror = QImage(FImage.Width(), FImage.Height(), QImage::Format_RGB32);
    FChanged = QRect(0, 0, FImage.Width(), FImage.Height());
    UpdateScrollRanges();
    InvalidateView();
}

void TfrmDoc::UpdateMirror() {
    if (FMirror.size() != QSize(FImage.Width(), FImage.Height())) {
        FMirror = QImage(FImage.Width(), FImage.Height(), QImage::Format_RGB32);
        FChanged = QRect(0, 0, FImage.Width(), FImage.Height());
    }
    if (FChanged.isEmpty() || FMirror.isNull())
        return;
    CopyToRgb32(FImage, FChanged.x(), FChanged.y(), FChanged.width(), FChanged.height(),
                reinterpret_cast<std::uint32_t*>(FMirror.scanLine(FChanged.y())) + FChanged.x(),
                FMirror.bytesPerLine());
    FChanged = QRect();
}

void TfrmDoc::RefreshViewPart(const QRect& canvasRect) {
    if (FViewStale || FView.isNull() || FView.size() != pb->size() || FShown.isEmpty() ||
        FMirror.size() != QSize(FImage.Width(), FImage.Height())) {
        InvalidateView();
        return;
    }
    UpdateMirror();
    // The view pixels showing canvas pixels left .. right: from the first view pixel of the left
    // edge to the last before the first of the edge after the right one.
    const TAxisMapping ax = AxisX(), ay = AxisY();
    const QRect part =
        QRect(QPoint(FirstViewPixel(canvasRect.left(), ax), FirstViewPixel(canvasRect.top(), ay)),
              QPoint(FirstViewPixel(canvasRect.right() + 1, ax) - 1,
                     FirstViewPixel(canvasRect.bottom() + 1, ay) - 1)) &
        FShown;
    if (part.isEmpty())
        return;
    // The outline is taken off and put back: inverting is its own undoing.
    if (FOutlineShown)
        InvertFigure(FShownFigure);
    ScaleRgb32(reinterpret_cast<const std::uint32_t*>(FMirror.constBits()), FMirror.bytesPerLine(),
               FViewCols.data() + (part.left() - FShown.left()), part.width(),
               FViewRows.data() + (part.top() - FShown.top()), part.height(),
               reinterpret_cast<std::uint32_t*>(FView.scanLine(part.top())) + part.left(),
               FView.bytesPerLine());
    if (FOutlineShown)
        InvertFigure(FShownFigure);
    pb->update(part);
}

void TfrmDoc::InvalidateView() {
    FViewStale = true;
    pb->update();
}

// The view image from the canvas: the canvas stretched without smoothing into its place, a black
// frame around it, the background elsewhere, and the outline where the pointer was last seen.
void TfrmDoc::RebuildView() {
    if (FView.size() != pb->size())
        FView = QImage(pb->size(), QImage::Format_RGB32);
    FOutlineShown = false;
    if (FView.isNull())
        return;
    UpdateMirror();
    const int w = FView.width(), h = FView.height();
    const TAxisMapping ax = AxisX(), ay = AxisY();
    // Far edges are held just outside the view: their frame lines are not drawn, and no width
    // overflows.
    const int l = std::clamp(FirstViewPixel(0, ax), -2, w + 2),
              t = std::clamp(FirstViewPixel(0, ay), -2, h + 2);
    const int r = std::clamp(FirstViewPixel(FImage.Width(), ax), -2, w + 2);
    const int b = std::clamp(FirstViewPixel(FImage.Height(), ay), -2, h + 2);
    // The visible part of the canvas: each of its view pixels takes the canvas pixel the mapping
    // gives it.
    QRect shown;
    if (r > l && b > t && !FMirror.isNull())
        shown = QRect(QPoint(l, t), QPoint(r - 1, b - 1)) & FView.rect();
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
        ScaleRgb32(reinterpret_cast<const std::uint32_t*>(FMirror.constBits()), FMirror.bytesPerLine(),
                   FViewCols.data(), shown.width(), FViewRows.data(), shown.height(),
                   reinterpret_cast<std::uint32_t*>(FView.scanLine(shown.top())) + shown.left(),
                   FView.bytesPerLine());
    }
    // The background around it (only there: a full view is written once), then the frame.
    QPainter painter(&FView);
    const QColor background = palette().color(QPalette::Window);
    if (shown.isEmpty()) {
        painter.fillRect(FView.rect(), background);
    } else {
        painter.fillRect(0, 0, w, shown.top(), background);
        painter.fillRect(0, shown.bottom() + 1, w, h - shown.bottom() - 1, background);
        painter.fillRect(0, shown.top(), shown.left(), shown.height(), background);
        painter.fillRect(shown.right() + 1, shown.top(), w - shown.right() - 1, shown.height(), background);
    }
    if (r > l && b > t) {
        painter.fillRect(l - 1, t - 1, r - l + 2, 1, Qt::black);
        painter.fillRect(l - 1, b, r - l + 2, 1, Qt::black);
        painter.fillRect(l - 1, t, 1, b - t, Qt::black);
        painter.fillRect(r, t, 1, b - t, Qt::black);
    }
    painter.end();
    if (FPointerInside && FPan == TPan::Off)
        DrawTipOutline(FCursorX, FCursorY);
    FViewStale = false;
}

void TfrmDoc::pbPaint(QPainter& painter) {
    if (FViewStale || FView.size() != pb->size())
        RebuildView();
    painter.drawImage(QPoint(0, 0), FView);
}

const QImage& TfrmDoc::ViewImage() {
    if (FViewStale || FView.size() != pb->size())
        RebuildView();
    return FView;
}

// Every 40 ms once the first dab was painted; a repaint only when something changed since: the
// canvas, or the figure under the pointer (the X becomes the outline once the queue is empty).
//
// With nothing to repaint, nothing queued and no X waiting to turn back into the outline, the
// timer stops: an idle document costs nothing. The next dab (ScheduleRedraw) or X starts it again;
// the outline itself changes only with the pointer, which draws it at once.
void TfrmDoc::tmRedrawTimer() {
    if (!FChanged.isEmpty() || FViewStale) {
        FViewStale = true;
        pb->repaint();
        return;
    }
    if (FOutlineShown && !(FShownFigure == FigureAt(FCursorX, FCursorY))) {
        DrawTipOutline(FCursorX, FCursorY);
        DrawTipOutline(FCursorX, FCursorY);
        pb->repaint();
        return;
    }
    if (FBrushThread->QueueCount() == 0 && !(FOutlineShown && FShownFigure.Cross))
        tmRedraw->stop();
}

// ---- Layout -----------------------------------------------------------------------------------

void TfrmDoc::LayoutControls() {
    const int w = width(), h = height();
    const int bar = sbVert->sizeHint().width();
    Panel1->setGeometry(0, h - StripHeight, w, StripHeight);
    sbVert->setGeometry(w - bar, 0, bar, h - StripHeight);
    pb->setGeometry(0, 0, std::max(w - bar, 0), std::max(h - StripHeight, 0));
    neZoom->setGeometry(0, 0, ZoomWidth, StripHeight);
    sbHoriz->setGeometry(ZoomWidth, 0, std::max(w - ZoomWidth - GripWidth, 0), StripHeight);
    pResize->setGeometry(w - GripWidth, 0, GripWidth, StripHeight);
}

void TfrmDoc::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
    FormResize();
    InvalidateView();
}

} // namespace ptv
