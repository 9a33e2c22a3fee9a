// The shell helpers every window shares: the general error handler, the conversion of a surface
// into a picture Qt can show and the placing of dialogs at the pointer. User-interface thread only.
#pragma once

#include "ptvShared.h"

#include <QImage>
#include <QString>

#include <exception>
#include <functional>

class QPaintDevice;
class QWidget;

namespace ptv {

// The general error handler: runs a command and shows the message of anything it throws in a
// message box titled with the program's name; the command's remaining steps are skipped. Every
// command handler runs inside it, so no exception travels through Qt's event loop.
void Guarded(const std::function<void()>& command);
void ShowException(const std::exception& error);

// Where error messages go; a message box unless a test has put a recorder here.
extern std::function<void(const QString& message)> ErrorSink;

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

// Puts a window's top-left corner (its frame's) at the mouse pointer, in screen coordinates. Nothing
// moves it back onto the screen: near an edge part of the window lies outside.
void PlaceFormAtCursor(QWidget* window);

} // namespace ptv
