// The keyboard goes back to the frame when a window of the program that had it closes (a dialog,
// a message box, the help window). A window manager hands the focus on by itself; without one (a
// kiosk, a bare X session) nothing does, and the frame's keys, Ctrl+N and Ctrl+O among them,
// would do nothing until it was clicked. A window that loses the focus while it stays open (the
// painter went to another program) leaves it where it went. User-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QWindow;

namespace ptv {

class TFocusKeeper : public QObject {
public:
    explicit TFocusKeeper(QWidget* frame);

private:
    void FocusChanged(QWindow* now);
    void TakeBack();

    QPointer<QWidget> FFrame;
    QPointer<QWindow> FLast; // the window of the program that had the focus last
};

} // namespace ptv
