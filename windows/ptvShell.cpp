#include "ptvShell.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPaintDevice>

namespace ptv {

std::function<void(const QString& message)> ErrorSink;

void ShowException(const std::exception& error) {
    const QString message = QString::fromLocal8Bit(error.what());
    if (ErrorSink) {
        ErrorSink(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), message);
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

void PlaceFormAtCursor(QWidget* window) {
    window->move(QCursor::pos());
}

} // namespace ptv
