#include "uDoc.h"

#include "ptvCommandWait.h"
#include "ptvDesktop.h"
#include "ptvFileWriter.h"
#include "ptvImageFiles.h"
#include "ptvImageKind.h"
#include "ptvRecent.h"
#include "ptvRecovery.h"
#include "ptvShell.h"
#include "uPrint.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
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

namespace ptv {

namespace {

constexpr int StripHeight = 17;
constexpr int ZoomWidth = 57;
constexpr int GripWidth = 19;
// The save dialog's entries in the order of the kinds: BMP, JPEG, PNG.
const QStringList& SaveFilters() {
    static const QStringList filters = {QStringLiteral("Bitmaps (*.bmp)"),
                                        QStringLiteral("JPEG Files (*.jpg *.jpeg *.jpe)"),
                                        QStringLiteral("PNG images (*.png)")};
    return filters;
}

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

    // Over the view the tip outline stands in for the system pointer.
    pb->setCursor(Qt::BlankCursor);

    FModified = false;
    FFileName.clear();
    FFileKind = ikBmp;
    UpdateCaption();

    // The worker wakes this window through its event queue; an event still queued when the
    // window goes is dropped with it.
    FBrushThread = std::make_unique<TBrushThread>(this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { ServeHandOver(false); }, Qt::QueuedConnection);
    });
    const TDocControls controls{this, pb, sbHoriz, sbVert, neZoom, tmRedraw, tmAirbrush};
    FDocView = std::make_unique<TDocView>(*this, controls);
    FPointer = std::make_unique<TPointerInput>(*this, *FDocView, controls);

    pb->OnPaint = [this](QPainter& painter) { FDocView->Paint(painter); };
    pb->OnMouseDown = [this](QMouseEvent* e) { Guarded([&] { pbMouseDown(e); }); };
    pb->OnMouseMove = [this](QMouseEvent* e) { Guarded([&] { pbMouseMove(e); }); };
    pb->OnMouseUp = [this](QMouseEvent* e) { Guarded([&] { pbMouseUp(e); }); };
    pb->OnMouseWheel = [this](QWheelEvent* e) { Guarded([&] { pbMouseWheel(e); }); };
    pb->OnTablet = [this](QTabletEvent* e) { Guarded([&] { pbTablet(e); }); };
    // A pen hovering comes as pen events too, so the outline knows which end of it is near.
    pb->setTabletTracking(true);
    pb->OnMouseLeave = [this] { pbMouseLeave(); };
    // Dragging the grip is a state of the pointer: whatever loses the pointer ends it too.
    pResize->OnMouseDown = [this](QMouseEvent* e) {
        FPointer->GripPress(e->globalPosition().toPoint(), e->button());
    };
    pResize->OnMouseMove = [this](QMouseEvent* e) {
        FPointer->GripMove(e->globalPosition().toPoint(), e->buttons());
    };
    pResize->OnMouseUp = [this](QMouseEvent* e) { FPointer->GripRelease(e->button()); };
    connect(sbVert, &QScrollBar::valueChanged, this, [this] { sbVertChange(); });
    connect(sbHoriz, &QScrollBar::valueChanged, this, [this] { sbVertChange(); });
    connect(neZoom, &QLineEdit::textChanged, this, [this] { neZoomChange(); });
    connect(tmRedraw, &QTimer::timeout, this, [this] { tmRedrawTimer(); });
    connect(tmAirbrush, &QTimer::timeout, this, [this] { tmAirbrushTimer(); });
    for (QWidget* child : std::initializer_list<QWidget*>{pb, neZoom, sbVert, sbHoriz, pResize})
        child->installEventFilter(this); // the window sees keys before its controls
    resize(480, 360);
    LayoutControls();
    UpdateScrollRanges();
    CanvasChanged();
}

TfrmDoc::~TfrmDoc() {
    // Whatever the pointer was doing ends with the window (a stroke as a mouse-up).
    FPointer->Lose();
    FPointer.reset();
    // The worker goes next: a dab it has handed over is painted while every surface is intact.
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
    QString title = Caption().replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    if (FDocView && FDocView->Mirrored()) // the view is made after the first caption
        title += QStringLiteral(" (mirrored)");
    setWindowTitle(title);
}

void TfrmDoc::SetMirrored(bool mirrored) {
    // A stroke in progress ends first: its next point would lie on the other side of the canvas,
    // and a line would join the two.
    if (mirrored != Mirrored())
        EndStroke();
    FDocView->SetMirrored(mirrored);
    UpdateCaption();
}

void TfrmDoc::SaveUndo() {
    FPicture.SaveUndo();
}

void TfrmDoc::SaveWholeUndo() {
    FPicture.SaveWholeUndo();
}

// Only what the step changed is converted and repainted; a whole step may also bring back
// another size.
void TfrmDoc::ShowHistoryChange(const THistory::TChange& change) {
    if (change.Whole) {
        FDocView->CanvasChanged();
    } else if (!change.Parts.empty()) {
        // Part by part: a stroke from corner to corner converts its tiles, not the canvas between.
        for (const THistory::TChange::TPart& part : change.Parts) {
            FDocView->MarkChanged(part.Left, part.Top, part.Width, part.Height);
            FDocView->RefreshViewPart(QRect(part.Left, part.Top, part.Width, part.Height));
        }
    } else if (!change.Empty()) {
        FDocView->MarkChanged(change.Left, change.Top, change.Width, change.Height);
        FDocView->RefreshViewPart(QRect(change.Left, change.Top, change.Width, change.Height));
    }
}

void TfrmDoc::Undo() {
    ShowHistoryChange(FPicture.Undo());
}

void TfrmDoc::Redo() {
    ShowHistoryChange(FPicture.Redo());
}

QFileDialog* TfrmDoc::MakeSaveDialog() {
    auto* dialog = new QFileDialog(this);
    PrepareFileDialog(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave); // asks before overwriting; adds no extension
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(SaveFilters());
    return dialog;
}

// ---- Image files ------------------------------------------------------------------------------

// The file's first bytes say its kind, whatever its name: a BMP saved as "picture.jpg" opens as
// the BMP it is, and the document keeps that kind, so that Save writes the same kind back.
bool TfrmDoc::ReadImageFile(TBitmap& image) {
    const int kind = ImageKindToRead(FFileName, FFileKind);
    if (kind != ikBmp && kind != ikJpeg && kind != ikPng)
        return false;
    LoadImageFile(FFileName, kind, image);
    FFileKind = TImageKind(kind);
    return true;
}

void TfrmDoc::LoadImage() {
    TBitmap loaded;
    if (ReadImageFile(loaded))
        TakeCanvas(loaded);
}

void TfrmDoc::TakeCanvas(TBitmap& canvas) {
    FPicture.SwapCanvas(canvas);
    FDocView->CanvasChanged();
}

bool TfrmDoc::ChangeWholeCanvas(const std::function<bool()>& dialog, const TPicture::TWholeChange& change,
                                bool modified) {
    if (!PrepareCommand(dialog))
        return false;
    FPicture.ChangeWhole(change);
    SetModified(modified);
    FDocView->CanvasChanged();
    return true;
}

bool TfrmDoc::SaveImage(bool askName) {
    // The files hold one layer: a picture with more is saved as shown only once the painter
    // agreed to it in this window.
    if (FPicture.HasLayers() && !FFlatSaveAgreed) {
        BringToFront();
        if (AskChoice(this,
                      QStringLiteral("This picture has layers. BMP, JPEG and PNG keep only the picture as "
                                     "shown; save it that way?"),
                      {QStringLiteral("Save"), QStringLiteral("Cancel")}, 0, 1) != 0)
            return false;
        FFlatSaveAgreed = true;
    }
    QString name = FFileName;
    TImageKind kind = FFileKind;
    QString folder = PictureFolder();
    const auto askForName = [&] {
        BringToFront();
        spd->setDirectory(folder);
        // The first time, on the format the picture came in, so that a PNG saved under a new name
        // stays a PNG; afterwards on whatever was chosen last in this window.
        if (!FSaveDialogShown && FFileKind >= ikBmp && FFileKind <= ikPng)
            spd->selectNameFilter(SaveFilters().at(FFileKind - ikBmp));
        FSaveDialogShown = true;
        if (spd->exec() != QDialog::Accepted || spd->selectedFiles().isEmpty())
            return false;
        name = spd->selectedFiles().first();
        // A typed extension of one of the kinds chooses that kind, and the list follows it; a name
        // without one takes the chosen entry's kind. An entry that names no format of ours writes
        // nothing, so it is no save.
        if (const int named = ImageKindOfName(name)) {
            kind = TImageKind(named);
            spd->selectNameFilter(SaveFilters().at(named - ikBmp));
            return true;
        }
        const qsizetype entry = SaveFilters().indexOf(spd->selectedNameFilter());
        if (entry < 0)
            throw Exception("Cannot save \"" + name.toStdString() + "\": the file type \"" +
                            spd->selectedNameFilter().toStdString() + "\" is not one of the list");
        kind = TImageKind(entry + ikBmp);
        return true;
    };
    // The file gets the whole stroke; Escape meanwhile drops the save and changes nothing.
    if (!PrepareCommand(askName || FFileName.isEmpty() ? std::function<bool()>(askForName) : nullptr))
        return false;
    // A file that may not be written is left as it is, and the painter picks another name beside it
    // (not that one again: the dialog would offer to delete a write-protected file).
    for (;;) {
        try {
            // Rewritten in place, the file has no old copy to fall back on while it is written: the
            // picture goes to the recovery folder first, so that a crash half-way leaves it for the
            // next start; it goes again once the file is whole (SetModified below).
            const TBeforeRewrite keepCopy([&] { KeepRecoveryCopy(this, name, kind); });
            TBitmap flat;
            SaveImageFile(name, kind, PictureAsShown(flat));
            break;
        } catch (const TWriteFailure& failure) {
            if (!failure.ReadOnly)
                throw;
            ShowException(failure);
            folder = QFileInfo(name).absolutePath();
            if (!PrepareCommand(askForName))
                return false;
        }
    }
    // The document takes the new name and kind only once they hold the picture: a save that fails
    // leaves the caption, the next Save's target and the mark as they were.
    if (name != FFileName)
        SetFileName(name);
    FFileKind = kind;
    RememberPictureFolder(FFileName);
    RecentPictures().Add(FFileName);
    // The file does not hold the layers: the picture is still unsaved as it is.
    SetModified(FPicture.HasLayers());
    return true;
}

bool TfrmDoc::FormCloseQuery() {
    // The question comes after the stroke: no dab is added while it is up.
    FPointer->Lose();
    if (!FModified)
        return true;
    BringToFront();
    switch (AskYesNoCancel(this,
                           QStringLiteral("Would you like to save changes to \"%1\"?")
                               .arg(FFileName.isEmpty() ? QStringLiteral("Untitled Painting") : FFileName))) {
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

TDabSettings TfrmDoc::DabSettings() {
    const TfrmSettings& settings = *frmSettings;
    TDabSettings dab;
    dab.DynamicStamp = settings.cbDynStamp->isChecked();
    dab.Tip = settings.FTip;
    dab.Paint = settings.cbPaint->isChecked();
    dab.Absorption = settings.neAbsorb->GetValue() * 0.001;
    dab.SaturationJitter = settings.neSatJitter->GetValue();
    dab.BlendMode = settings.cbBlendMode->currentIndex();
    dab.PickUpAllLayers = settings.cbPickUpAll->isChecked();
    return dab;
}

void TfrmDoc::PaintDab(const TDab& dab) {
    if (!frmSettings)
        return;
    ++PaintedDabs;
    TPictureRect changed;
    // Without the memory for the history's tiles the stroke stops here: this dab is not painted,
    // the queue is cleared, one message is shown, and Undo still brings back the canvas as it was
    // before the stroke.
    try {
        changed = FPicture.PaintDab(dab, DabSettings());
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
    // The dab went on the stroke's layer (the background's included): the active layer's dab keeps
    // what the view has composited around it.
    if (!changed.Empty())
        FDocView->MarkLayerChanged(FPicture.StrokeLayer(), changed.Left, changed.Top, changed.Width,
                                   changed.Height);
}

void TfrmDoc::BeginStroke(bool erasing) {
    FPicture.BeginStroke(frmSettings->FTipMask, frmSettings->FTipColors, erasing);
    SetModified(true);
}

void TfrmDoc::EraserColours() {
    FPicture.EraserColours();
}

bool TfrmDoc::EraserOn() const {
    return FPointer->EraserEnd() || (frmSettings && frmSettings->cbEraser->isChecked());
}

void TfrmDoc::PickUpPaint(int left, int top, double absorption) {
    FPicture.PickUpPaint(left, top, absorption);
}

void TfrmDoc::PickUpAtTip(int x, int y) {
    FPicture.PickUpPaint(x - FTipColors.Width() / 2, y - FTipColors.Height() / 2, 1.0,
                         frmSettings && frmSettings->cbPickUpAll->isChecked());
}

int TfrmDoc::DabsQueued() const {
    return FBrushThread->QueueCount();
}

void TfrmDoc::AddDab(int x, int y, int strength) {
    FBrushThread->AddDab(x, y, strength);
}

void TfrmDoc::ScheduleRedraw() {
    FDocView->ScheduleRedraw();
}

// ---- Pointer ----------------------------------------------------------------------------------

// The mouse paints at full strength.
void TfrmDoc::pbMouseDown(QMouseEvent* event) {
    if (!FPointer->TakePress(event->timestamp()))
        return; // it brought this picture to the front: the next press works on it
    FPointer->SetEraserEnd(false);
    FPointer->Press(event->position(), event->button(), event->modifiers(), 1, false);
}

void TfrmDoc::pbMouseMove(QMouseEvent* event) {
    FPointer->SetEraserEnd(false);
    FPointer->Move(event->position(), event->buttons(), 1, false);
}

void TfrmDoc::pbMouseUp(QMouseEvent* event) {
    FPointer->Release(event->button());
}

// A pen drives the same strokes as the mouse, its pressure scaling each dab (unless the brush's
// Pressure is off). Its events are all taken here, so none comes again as a mouse event; the
// eraser end erases, and the side buttons do nothing.
void TfrmDoc::pbTablet(QTabletEvent* event) {
    event->accept();
    FPointer->SetEraserEnd(event->pointerType() == QPointingDevice::PointerType::Eraser);
    const double pressure = frmSettings && frmSettings->cbPressure->isChecked()
                                ? std::clamp(double(event->pressure()), 0.0, 1.0)
                                : 1.0;
    switch (event->type()) {
    case QEvent::TabletPress:
        if (!FPointer->TakePress(event->timestamp()))
            return;
        if (event->button() == Qt::LeftButton)
            FPointer->Press(event->position(), Qt::LeftButton, event->modifiers(), pressure, true);
        break;
    case QEvent::TabletMove:
        FPointer->Move(event->position(), event->buttons() & Qt::LeftButton, pressure, true);
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton)
            FPointer->Release(Qt::LeftButton);
        break;
    default:
        break;
    }
}

void TfrmDoc::pbMouseLeave() {
    FPointer->Leave();
}

void TfrmDoc::tmAirbrushTimer() {
    FPointer->AirbrushTick();
}

std::optional<TColor> TfrmDoc::ColourAt(QPointF position) const {
    const int x = ScreenToImageX(position.x()), y = ScreenToImageY(position.y());
    if (!FPicture.HasLayers() && FPicture.Layers().BackgroundVisible)
        return MeanColorAround(FImage, x, y);
    // The picture as shown, over white, for the 3 x 3 pixels on the canvas around the point.
    const int left = std::max(x - 1, 0), top = std::max(y - 1, 0);
    const int right = std::min(x + 1, FImage.Width() - 1), bottom = std::min(y + 1, FImage.Height() - 1);
    if (right < left || bottom < top)
        return std::nullopt;
    TBitmap shown(right - left + 1, bottom - top + 1, pf24bit);
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) {
            const TColor colour = FPicture.ShownColorAt(column, row);
            std::uint8_t* p = shown.ScanLine(row - top) + 3 * (column - left);
            p[0] = std::uint8_t(colour >> 16);
            p[1] = std::uint8_t(colour >> 8);
            p[2] = std::uint8_t(colour);
        }
    return MeanColorAround(shown, x - left, y - top);
}

void TfrmDoc::EndStroke() {
    FPointer->EndStroke();
    // A command, a mirror or a save ends a layer's move too, as one step where it stands.
    if (FPointer->State() == TPointerState::MovingLayer)
        FPointer->Lose();
}

bool TfrmDoc::CancelStroke() {
    if (!FPainting() && FBrushThread->QueueCount() == 0)
        return false;
    EndStroke();
    FBrushThread->ClearQueue();
    Undo(); // the canvas returns to the stroke's snapshot; Redo brings the painted part back
    return true;
}

bool TfrmDoc::FinishDabs() {
    return ptv::PrepareCommand(*this);
}

bool TfrmDoc::PrepareCommand(const std::function<bool()>& dialog) {
    return ptv::PrepareCommand(*this, dialog);
}

// ---- Keys -------------------------------------------------------------------------------------

bool TfrmDoc::FormKeyDown(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        if (PointerState() == TPointerState::MovingLayer) {
            FPointer->Lose(); // the move ends where it stands
            return false;
        }
        CancelStroke();
        return false;
    }
    // Ctrl+Shift+arrows move the active layer by a pixel; in the zoom field they select words.
    if ((event->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier) &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (QApplication::focusWidget() == neZoom)
            return false;
        NudgeActiveLayer(key == Qt::Key_Left    ? -1
                         : key == Qt::Key_Right ? 1
                                                : 0,
                         key == Qt::Key_Up     ? -1
                         : key == Qt::Key_Down ? 1
                                               : 0);
        return true;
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
    if (watched == neZoom && event->type() == QEvent::FocusOut)
        FDocView->ZoomFieldLeft(); // before the field writes back what it holds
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
    PrintImage(Footer, Dpi, frmPrint->Printer());
}

void TfrmDoc::PrintImage(const QString& Footer, double Dpi, QPrinter& printer) {
    if (!(Dpi > 0) || !std::isfinite(Dpi))
        throw Exception(Format("Cannot print at %g dpi", Dpi));
    TBitmap flat;
    const TBitmap& shown = PictureAsShown(flat);
    const QImage image = BitmapToImage(shown);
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
    const int cols = int(std::floor(shown.Width() * s / pw));
    const int rows = int(std::floor(shown.Height() * s / ph));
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

void TfrmDoc::sbVertChange() {
    FDocView->Invalidate();
}

void TfrmDoc::neZoomChange() {
    FDocView->ZoomFieldChanged();
}

void TfrmDoc::FormResize() {
    UpdateScrollRanges();
}

void TfrmDoc::pbMouseWheel(QWheelEvent* event) {
    FDocView->Wheel(event);
}

void TfrmDoc::tmRedrawTimer() {
    FDocView->RedrawTick();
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
    FDocView->Invalidate();
}

} // namespace ptv
