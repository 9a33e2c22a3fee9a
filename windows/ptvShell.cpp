#include "ptvShell.h"

#include "ptvCursors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMargins>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <fontconfig/fontconfig.h>

namespace ptv {

std::function<void(const QString& message)> ErrorSink;

QString ProgramName() {
    return QStringLiteral("Pintavel");
}

// One icon for the run: its pictures are decoded once, where a fresh icon for each window would
// decode all six again.
QIcon ProgramIcon() {
    static const QIcon icon = [] {
        QIcon made;
        for (int size : {16, 24, 32, 48, 64, 128})
            made.addFile(QStringLiteral(":/icon/%1.png").arg(size), QSize(size, size));
        return made;
    }();
    return icon;
}

void SetDialogFace(QWidget* dialog, const QString& title, QSize size) {
    if (!title.isEmpty())
        dialog->setWindowTitle(title);
    dialog->setWindowIcon(ProgramIcon());
    dialog->setFixedSize(size);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    dialog->setFont(font);
}

// Loading the font configuration (parsing its files, mapping the font caches) takes 8 to 14 ms
// here, which the display connection leaves the second core free for. fontconfig loads it once,
// whichever thread asks first. The thread touches nothing of Qt's: Qt is not ready for a second
// thread until QApplication is made.
TStartupWarmUp::TStartupWarmUp() : FThread([] { FcInit(); }) {}

TStartupWarmUp::~TStartupWarmUp() {
    FThread.join();
}

// Not QGuiApplication::applicationDisplayName: once set, X11 window titles carry it after their
// own ("Brush Settings — Pintavel").
void SetUpMessageBox(QMessageBox& box) {
    box.setWindowTitle(ProgramName());
    box.setWindowIcon(ProgramIcon());
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
}

void ShowException(const std::exception& error) {
    const QString message = QString::fromLocal8Bit(error.what());
    if (ErrorSink) {
        ErrorSink(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, ProgramName(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    SetUpMessageBox(box);
    box.exec();
}

void Guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

TBusyCursor::TBusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    QApplication::restoreOverrideCursor();
}

double PrinterPixelsPerMM(const QPaintDevice& printer) {
    return printer.logicalDpiX() / 25.4;
}

QImage BitmapToImage(const TBitmap& bitmap) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return QImage();
    TBitmap colour;
    const TBitmap* source = &bitmap;
    if (bitmap.PixelFormat() != pf24bit) {
        colour.Assign(bitmap);
        colour.SetPixelFormat(pf24bit);
        source = &colour;
    }
    // Our rows are blue, green, red and padded to 4 bytes: exactly Qt's BGR888 layout.
    return QImage(source->ScanLine(0), source->Width(), source->Height(), source->BytesPerLine(),
                  QImage::Format_BGR888)
        .copy();
}

QColor TColorToQColor(TColor color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TColor QColorToTColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return TColor(rgb.red()) | TColor(rgb.green()) << 8 | TColor(rgb.blue()) << 16;
}

void WidenToCaption(QWidget* control) {
    control->resize(std::max(control->width(), control->sizeHint().width()), control->height());
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int x, int y, int width, int height) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setGeometry(x, y, width, height);
    return button;
}

QFileDialog* MakeFileDialog(QWidget* parent, const QString& filter, TFileDialogKind kind) {
    auto* dialog = new QFileDialog(parent);
    PrepareFileDialog(dialog);
    dialog->setNameFilter(filter);
    dialog->setAcceptMode(kind == fdSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(kind == fdOpenExisting ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    return dialog;
}

void PrepareFileDialog(QFileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            if (QAbstractItemView* popup = completer->popup())
                popup->hide();
    });
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!name || !filters)
        return;
    // The index changes before the dialog rewrites the name, and the filter is reported after.
    auto kept = std::make_shared<QString>();
    QObject::connect(filters, &QComboBox::currentIndexChanged, dialog,
                     [name, kept] { *kept = name->text(); });
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog, name, kept] {
        if (dialog->acceptMode() == QFileDialog::AcceptSave && name->text() != *kept)
            name->setText(*kept);
    });
}

namespace {

QString& LastPictureFolder() {
    static QString folder;
    return folder;
}

} // namespace

QString PictureFolder() {
    if (!LastPictureFolder().isEmpty() && QDir(LastPictureFolder()).exists())
        return LastPictureFolder();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

void RememberPictureFolder(const QString& fileName) {
    LastPictureFolder() = QFileInfo(fileName).absolutePath();
}

QString RunPresetsDialog(QFileDialog* dialog, const QString& folder) {
    dialog->setDirectory(folder);
    // The name chosen last stays in the field, selected, so that a typed name replaces it instead
    // of joining it. The dialog gives the field its focus as it shows, so this comes after.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QTimer::singleShot(0, name, [name] {
            name->setFocus();
            name->selectAll();
        });
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().first();
}

QPoint PlaceAtPointer(QPoint pointer, QSize frame, const QRect& area) {
    // Left and up, never past the area's left and top: those edges hold the title bar and close box.
    const auto along = [](int at, int size, int first, int length) {
        return std::max(first, std::min(at, first + length - size));
    };
    return QPoint(along(pointer.x(), frame.width(), area.left(), area.width()),
                  along(pointer.y(), frame.height(), area.top(), area.height()));
}

QRect AvailableAreaAt(QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

namespace {

// The margins a window manager is likely to give a window not framed yet: those of a framed window
// of the program, one of the same kind first (managers frame the windows of a kind alike); none
// where no window is framed, as without a manager.
QMargins LikelyFrameMargins(const QWidget* window) {
    QMargins likely;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || FrameMargins(other).isNull())
            continue;
        if (other->windowType() == window->windowType())
            return FrameMargins(other);
        if (likely.isNull())
            likely = FrameMargins(other);
    }
    return likely;
}

// Places a window at the pointer by its frame, and again once a window manager has framed it. A
// manager frames a window only as it maps it, after its first placing: the window goes where its
// frame would be if it were framed as the program's other windows are, and, as long as its own
// frame is not known, the watch looks at every event it gets (a move or resize need not tell of
// the framing). Once it is known, the window is moved where that frame belongs whenever it is not
// there, a few times at most within two seconds of the showing: while the manager maps the window,
// it can reposition the window after a move asked of it. Later showings know the frame from the
// start.
class TPointerPlacer : public QObject {
public:
    explicit TPointerPlacer(QWidget* window) : QObject(window), FWindow(window) {
        window->installEventFilter(this);
    }

    void Place(QPoint pointer) {
        FPointer = pointer;
        FShown.start();
        const QMargins own = FrameMargins(FWindow);
        FFramed = !own.isNull();
        const QMargins margins = FFramed ? own : LikelyFrameMargins(FWindow);
        const QPoint frame = Where(FWindow->frameGeometry().size().grownBy(FFramed ? QMargins() : margins));
        // Unframed, the window's position is its client area's.
        FWindow->move(FFramed ? frame : frame + QPoint(margins.left(), margins.top()));
        FMoves = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!FFramed && !FPending && watched == FWindow && FWindow->isVisible() &&
            event->type() != QEvent::Show && !FrameMargins(FWindow).isNull()) {
            FPending = true;
            // Later, not inside whatever event this is (a paint, for one).
            QTimer::singleShot(0, this, [this] { Correct(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPoint Where(QSize frame) const {
        const QRect area = AvailableAreaAt(FPointer);
        return area.isEmpty() ? FPointer : PlaceAtPointer(FPointer, frame, area);
    }

    // Every event within the two seconds looks again: the manager's own moves come as events too.
    void Correct() {
        FPending = false;
        if (FMoves >= 4 || FShown.elapsed() > 2000) {
            FFramed = true;
            return;
        }
        const QPoint where = Where(FWindow->frameGeometry().size());
        if (FWindow->pos() == where)
            return;
        ++FMoves;
        FWindow->move(where);
    }

    QWidget* FWindow;
    QPoint FPointer;
    QElapsedTimer FShown;
    int FMoves = 0;
    bool FFramed = false, FPending = false;
};

} // namespace

void PlaceFormAtCursor(QWidget* window) {
    TPointerPlacer* placer = nullptr;
    for (QObject* child : window->children())
        if (!placer)
            placer = dynamic_cast<TPointerPlacer*>(child);
    if (!placer)
        placer = new TPointerPlacer(window);
    placer->Place(QCursor::pos());
}

QMargins FrameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry(), client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

TFramePlacer::TFramePlacer(QWidget* window, std::function<void()> place)
    : QObject(window), FWindow(window), FPlace(std::move(place)) {
    window->installEventFilter(this);
    Place();
}

void TFramePlacer::Place() {
    FPlace();
    FPlacedSize = FWindow->size();
}

bool TFramePlacer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (!FFramed && watched == FWindow &&
        (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
        !FrameMargins(FWindow).isNull()) {
        FFramed = true; // before placing: placing moves the window again
        if (FWindow->size() == FPlacedSize)
            Place();
    }
    return QObject::eventFilter(watched, event);
}

TKeyPreview::TKeyPreview(QWidget* form, std::function<bool(QKeyEvent*)> onKeyDown)
    : QObject(form), FOnKeyDown(std::move(onKeyDown)) {
    form->installEventFilter(this);
}

void TKeyPreview::Watch(std::initializer_list<QWidget*> controls) {
    for (QWidget* control : controls)
        control->installEventFilter(this);
}

bool TKeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FOnKeyDown && FOnKeyDown(static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

QCursor EyedropperCursor() {
    // A glass tube laid from the bottom-left tip up to a black rubber bulb, black on a white rim so
    // that it shows on any colour.
    RegisterDrawnCursor(crEyedropper, QPoint(1, 30), [](QPainter& painter) {
        painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(2, 29), QPointF(21, 10));
        painter.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(2, 29), QPointF(21, 10));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(19, 3, 10, 10)); // the bulb
        painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(15, 11), QPointF(20, 16)); // the collar
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(15, 11), QPointF(20, 16));
    });
    return ScreenCursor(crEyedropper);
}

void RegisterBucketCursor() {
    // A pail tipped to the left, black with a white rim, with a drop of paint falling from its lip;
    // the hot spot is the bottom of the drop, where the paint lands.
    RegisterDrawnCursor(crBucket, QPoint(10, 27), [](QPainter& painter) {
        QPainterPath drop;
        drop.moveTo(12, 17);
        drop.cubicTo(13, 21, 14, 24, 12, 27);
        drop.cubicTo(10, 29, 7, 27, 8, 24);
        drop.cubicTo(9, 22, 11, 20, 12, 17);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::black);
        painter.drawPath(drop);
        // The pail is drawn upright around its middle and turned 70 degrees back, its mouth to the
        // left.
        painter.translate(18, 13);
        painter.rotate(-70);
        const QRectF handle(-4, 0, 8, 14); // hangs behind the pail, below its mouth
        painter.setPen(QPen(Qt::white, 3));
        painter.drawArc(handle, 180 * 16, 180 * 16);
        painter.setPen(QPen(Qt::black, 1.2));
        painter.drawArc(handle, 180 * 16, 180 * 16);
        QPainterPath body;
        body.moveTo(-6, -4);
        body.lineTo(6, -4);
        body.lineTo(5, 8);
        body.lineTo(-5, 8);
        body.closeSubpath();
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPath(body);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(-6, -5.5, 12, 3)); // the mouth
    });
}

} // namespace ptv
