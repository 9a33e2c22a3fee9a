// The shell helpers every window shares: the general error handler, the conversion of a surface
// into a picture Qt can show, colours, buttons and file dialogs, the placing of dialogs at the
// pointer, the form's first look at the keys and the bucket cursor. User-interface thread only.
#pragma once

#include "ptvShared.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <exception>
#include <functional>
#include <initializer_list>
#include <thread>

class QFileDialog;
class QIcon;
class QMessageBox;
class QKeyEvent;
class QMargins;
class QPaintDevice;
class QPushButton;
class QWidget;

namespace ptv {

// The general error handler: runs a command and shows the message of anything it throws in a
// message box titled with the program's name; the command's remaining steps are skipped. Every
// command handler runs inside it, so no exception travels through Qt's event loop.
void Guarded(const std::function<void()>& command);
void ShowException(const std::exception& error);

// Where error messages go; a message box unless a test has put a recorder here.
extern std::function<void(const QString& message)> ErrorSink;

// The program's name as its frame and message boxes show it, and its icon, which every window
// of the program carries.
QString ProgramName();
QIcon ProgramIcon();

// The frame of the program's small dialogs: a tool window with a title and a close button only.
// Like the brush settings window it belongs to the frame (TFocusKeeper makes it transient for the
// frame), so it stays above the program's windows and no other program's; opened after the
// settings window, it comes up over it.
inline constexpr Qt::WindowFlags DialogFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
// A dialog's fixed size, the program's icon, and the 8-point Arial at the 96 dpi its pixel layout
// was drawn for; the title too, unless it is empty (a dialog whose caller sets it each time).
void SetDialogFace(QWidget* dialog, const QString& title, QSize size);

// The start-up work that needs no display, done on a thread of its own while QApplication
// connects to one: the font configuration loaded, so that the first text a window measures finds
// it there. Made first thing in main, before QApplication; the thread ends by the time the object
// is destroyed. Without it the configuration loads where a font is first needed, as in the tests.
class TStartupWarmUp {
public:
    TStartupWarmUp();
    ~TStartupWarmUp();
    TStartupWarmUp(const TStartupWarmUp&) = delete;
    TStartupWarmUp& operator=(const TStartupWarmUp&) = delete;

private:
    std::thread FThread;
};
// A message box as the program shows them: titled with the program's name, with its icon, and
// without minimise and maximise buttons.
void SetUpMessageBox(QMessageBox& box);

// The hourglass over the whole program while it lives, gone again however the work ends.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// A printer's horizontal resolution in pixels per millimetre: its logical dots per inch / 25.4.
double PrinterPixelsPerMM(const QPaintDevice& printer);

// A copy of a surface as an image (mask surfaces as grey).
QImage BitmapToImage(const TBitmap& bitmap);

// 0x00BBGGRR to Qt's colour and back; the top byte is dropped.
QColor TColorToQColor(TColor color);
TColor QColorToTColor(const QColor& color);

// Makes a control at least as wide as its caption needs at its font, keeping its place.
void WidenToCaption(QWidget* control);

// A push button with its caption, placed in its parent.
QPushButton* MakeButton(QWidget* parent, const char* caption, int x, int y, int width, int height = 25);

// A file dialog of Qt's own with one filter, written as Qt wants it ("Paint files (*.pnt)"). An
// open dialog either insists that the file exists or takes any name; a save dialog asks before
// overwriting a file. No extension is ever added to a typed name.
enum TFileDialogKind { fdOpenExisting, fdOpenAny, fdSave };
QFileDialog* MakeFileDialog(QWidget* parent, const QString& filter, TFileDialogKind kind);
// Every file dialog of the program is Qt's own, with two of its habits mended: the name-completion
// pop-up could outlive the dialog (left on screen with the pointer grabbed, it swallowed the next
// click), and a save dialog rewrote the typed name's extension when the filter changed (the format
// follows the chosen filter entry; the name stays as the painter gave it).
void PrepareFileDialog(QFileDialog* dialog);

// A window's child made the first time it is used, then kept: a file dialog builds a whole tree
// of widgets and decodes its icons, which no window should pay for at start-up or when a
// document opens, before the painter asks for it. Used as the pointer it stands for; the child
// belongs to its Qt parent as any other.
template <class T>
class TMadeOnUse {
public:
    explicit TMadeOnUse(std::function<T*()> make) : FMake(std::move(make)) {}
    TMadeOnUse(const TMadeOnUse&) = delete;
    TMadeOnUse& operator=(const TMadeOnUse&) = delete;

    T* get() {
        if (FMade == nullptr)
            FMade = FMake();
        return FMade;
    }
    T* operator->() { return get(); }
    operator T*() { return get(); }
    // Whether it has been made, without making it.
    bool Made() const { return FMade != nullptr; }

private:
    std::function<T*()> FMake;
    T* FMade = nullptr;
};
// The folder the Open and Save as dialogs start in: that of the last picture opened or saved, or,
// before any, the painter's Pictures folder (home where there is none).
QString PictureFolder();
void RememberPictureFolder(const QString& fileName);
// Runs a preset or paint dialog in a folder: the chosen file, or an empty text when the painter
// cancelled.
QString RunPresetsDialog(QFileDialog* dialog, const QString& folder);

// Where a window opened at a point goes, by its outer frame: the frame's top-left at the point when
// the whole frame fits the area there, else moved just enough to fit (left and up from the right
// and bottom edges; onto the area from a panel beside its top or left edge); a frame wider or
// taller than the area starts at the area's left or top edge.
QPoint PlaceAtPointer(QPoint pointer, QSize frame, const QRect& area);
// The part of the screen under a point that windows may take (panels and docks left out), or the
// primary screen's where no screen is under the point.
QRect AvailableAreaAt(QPoint point);

// Opens a window at the mouse pointer, whole on the screen under it (PlaceAtPointer with the frame
// as far as it is known and that screen's available area). A window manager frames the window only
// once it shows: it is placed again, for the same point, when its frame is first known.
void PlaceFormAtCursor(QWidget* window);

// The frame around a top-level window's client area (title bar and borders), as far as it is known:
// nothing until the window manager has framed the shown window.
QMargins FrameMargins(const QWidget* window);

// Places a top-level window by its outer frame, at once and again when the window manager has
// framed it: only then is the frame's size known. The placing is repeated once, for the first
// frame seen, and only while the window has the size it was placed at, so that a size given to
// it meanwhile, and every later move, stands.
class TFramePlacer : public QObject {
public:
    TFramePlacer(QWidget* window, std::function<void()> place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    QWidget* FWindow;
    std::function<void()> FPlace;
    QSize FPlacedSize;
    bool FFramed = false;
};

// A window that sees the keys first: a key pressed in the window, or in a control it watches,
// goes to OnKeyDown before the control, and a key OnKeyDown used (true) goes no further. A
// focused control never gets the chance to keep Escape from the window this way.
class TKeyPreview : public QObject {
public:
    TKeyPreview(QWidget* form, std::function<bool(QKeyEvent*)> onKeyDown);
    void Watch(std::initializer_list<QWidget*> controls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QKeyEvent*)> FOnKeyDown;
};

// The cursor of the paint editor's paint box: a tipped paint bucket drawn for this program.
constexpr int crBucket = 1500;
// Registers crBucket once; start-up calls it right after the QApplication is made.
void RegisterBucketCursor();
// The cursor of taking a colour from the canvas: an eyedropper whose tip is the hot spot. Drawn
// and registered on first use.
constexpr int crEyedropper = 1501;
QCursor EyedropperCursor();

} // namespace ptv
