// The order of the program's windows, and where the keyboard goes when one of them closes.
//
// Every window of the program that opens with no owner of its own (the brush settings window, the
// long-lived dialogs, a message box made with no parent) is made transient for the frame: a window
// manager keeps it above the frame and above the program's other windows only, never above other
// programs'. Without a window manager nothing keeps any order: the windows stay where the program
// last put them, which RaiseWithOwnWindows does when the frame comes to the front.
//
// When a window of the program that had the keyboard closes (a dialog, a message box, the help
// window), the keyboard goes back to the window of the program that had it before. A window
// manager hands the focus on by itself; without one (a kiosk, a bare X session) the X focus falls
// to the root window, while Qt goes on taking the window it had before for the focused one, and
// the frame's keys, Ctrl+N and Ctrl+Z among them, would do nothing until it was clicked. A window
// that loses the focus while it stays open (the painter went to another program) leaves it where
// it went. User-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QWindow;

namespace ptv {

class TFocusKeeper : public QObject {
public:
    explicit TFocusKeeper(QWidget* frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusChanged(QWindow* now);
    void Opening(QWidget* window);
    void Closed(QWindow* window);
    void TakeBack(const QPointer<QWindow>& closed);
    QWindow* LastOpen(const QWindow* besides) const;

    QPointer<QWidget> FFrame;
    // The windows of the program that have had the focus, the last one last; each once.
    std::vector<QPointer<QWindow>> FHistory;
};

// The frame to the front, with the program's windows that stay above it raised over it again: the
// brush settings window, then the dialogs, an owned one over its owner, the modal one on top, and
// an open menu over all. A window manager keeps that order by itself; without one, a raise of the
// frame alone would bury them.
void RaiseWithOwnWindows(QWidget* frame);

} // namespace ptv
