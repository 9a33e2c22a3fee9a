#include "ptvFocusKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace ptv {

namespace {

// Time for a window manager to hand the focus on before the keeper does.
constexpr int HandOnMs = 50;

bool Popup(const QWindow* window) {
    return window->type() == Qt::Popup || window->type() == Qt::ToolTip;
}

// The windows that stay above the one they belong to.
bool Owned(const QWidget* window) {
    return window->windowType() == Qt::Tool || window->windowType() == Qt::Dialog;
}

// How many owners up the window's chain the frame stands, or 0 when it is not there.
int Depth(const QWindow* window, const QWindow* frame) {
    int depth = 0;
    for (const QWindow* at = window; at != nullptr && depth < 32; at = at->transientParent(), ++depth)
        if (at == frame)
            return depth;
    return 0;
}

bool Showing(const QWindow* window) {
    return window != nullptr && window->isVisible() && window->windowState() != Qt::WindowMinimized;
}

} // namespace

TFocusKeeper::TFocusKeeper(QWidget* frame) : QObject(frame), FFrame(frame) {
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { FocusChanged(now); });
    qApp->installEventFilter(this);
}

bool TFocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget != FFrame) {
            if (type == QEvent::Show)
                Opening(widget);
            else if (QWindow* window = widget->windowHandle())
                Closed(window);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TFocusKeeper::FocusChanged(QWindow* now) {
    std::erase_if(FHistory, [now](const QPointer<QWindow>& had) { return had == nullptr || had == now; });
    if (now != nullptr && !Popup(now))
        FHistory.emplace_back(now);
}

// Sent before the window is mapped, so the window manager reads its owner with its first look.
void TFocusKeeper::Opening(QWidget* window) {
    QWindow* handle = window->windowHandle();
    if (!FFrame || handle == nullptr || !Owned(window) || handle->transientParent() != nullptr)
        return;
    if (QWindow* frame = FFrame->windowHandle())
        handle->setTransientParent(frame);
}

void TFocusKeeper::Closed(QWindow* window) {
    // Only a window that has the keyboard as it closes gives it back: one closing by itself while the
    // painter is in another program leaves the keyboard there.
    if (Popup(window) || QGuiApplication::focusWindow() != window)
        return;
    QTimer::singleShot(HandOnMs, this, [this, closed = QPointer<QWindow>(window)] { TakeBack(closed); });
}

QWindow* TFocusKeeper::LastOpen(const QWindow* besides) const {
    for (auto at = FHistory.rbegin(); at != FHistory.rend(); ++at)
        if (*at != besides && Showing(*at))
            return *at;
    return nullptr;
}

void TFocusKeeper::TakeBack(const QPointer<QWindow>& closed) {
    if (!FFrame || QApplication::activePopupWidget() != nullptr)
        return; // an open menu holds the keyboard
    if (closed && Showing(closed))
        return; // open again
    QWindow* target = LastOpen(closed);
    // A box that came up before any other window of the program had the keyboard (the question
    // about recovery copies at start) gives it to the frame.
    if (target == nullptr && FFrame->isVisible())
        target = FFrame->windowHandle();
    if (target == nullptr)
        return;
    // A window manager that gave the keyboard to another of the program's windows has its reasons;
    // one left on a window that is gone, or on the one it belongs to, is set for X too.
    QWindow* now = QGuiApplication::focusWindow();
    if (now != nullptr && now != target && Showing(now))
        return;
    target->requestActivate();
}

void RaiseWithOwnWindows(QWidget* frame) {
    frame->raise();
    const QWindow* frameWindow = frame->windowHandle();
    struct TOver {
        QWidget* Window;
        bool Modal;
        int Depth;
    };
    std::vector<TOver> over;
    std::vector<QWidget*> popups;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QWindow* handle = window->windowHandle();
        if (window == frame || handle == nullptr || !Showing(handle))
            continue;
        if (Popup(handle)) {
            popups.push_back(window);
            continue;
        }
        if (const int depth = Depth(handle, frameWindow); depth > 0)
            over.push_back({window, window->isModal(), depth});
    }
    std::stable_sort(over.begin(), over.end(), [](const TOver& a, const TOver& b) {
        return a.Modal != b.Modal ? b.Modal : a.Depth < b.Depth;
    });
    for (const TOver& window : over)
        window.Window->raise();
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->raise();
    QWidget* active = QApplication::activePopupWidget();
    for (QWidget* popup : popups)
        if (popup != active)
            popup->raise();
    if (active != nullptr)
        active->raise();
}

} // namespace ptv
