#include "ptvFocusKeeper.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

namespace ptv {

namespace {

// Time for a window manager to hand the focus on before the frame takes it.
constexpr int HandOnMs = 50;

} // namespace

TFocusKeeper::TFocusKeeper(QWidget* frame) : QObject(frame), FFrame(frame) {
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { FocusChanged(now); });
}

void TFocusKeeper::FocusChanged(QWindow* now) {
    const QPointer<QWindow> last = FLast;
    FLast = now;
    if (now != nullptr || last == nullptr)
        return;
    // The focus left the program: because its window closed, or because the painter went elsewhere.
    QTimer::singleShot(HandOnMs, this, [this, last] {
        if (last && last->isVisible())
            return; // still open: the painter is in another program
        TakeBack();
    });
}

void TFocusKeeper::TakeBack() {
    if (!FFrame || !FFrame->isVisible() || FFrame->isMinimized() ||
        QGuiApplication::focusWindow() != nullptr || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
        return;
    FFrame->activateWindow();
}

} // namespace ptv
