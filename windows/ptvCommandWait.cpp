#include "ptvCommandWait.h"

#include "ptvShell.h"
#include "uDoc.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <vector>

namespace ptv {

namespace {

// Holds back the painter's input while a command waits for a document's dabs: presses go nowhere,
// no window closes, and keys (shortcuts included) are kept and typed again, in order, once the
// wait is over, so Ctrl+Z followed at once by Ctrl+S undoes and then saves. Pointer moves and
// releases, the wheel, paints and timers pass: the outline follows the pointer and the view keeps
// repainting. Escape, wherever it is pressed, goes to onEscape, and the keys kept so far are
// dropped.
//
// A modal box or dialog that was not up when the wait began gets every event unfiltered, Escape
// included: the rest of the program is blocked by it anyway, and it must be answerable.
class TInputHold : public QObject {
public:
    explicit TInputHold(std::function<void()> onEscape)
        : FOnEscape(std::move(onEscape)), FModalBefore(QApplication::activeModalWidget()) {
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
        if (BoxOpenedMeanwhile(watched, event))
            return false;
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
    // Whether the event belongs to a box that became modal after the wait began: all of its
    // events do while it is up, but a close meant for another window.
    bool BoxOpenedMeanwhile(QObject* watched, QEvent* event) const {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == FModalBefore)
            return false;
        if (event->type() != QEvent::Close)
            return true;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == modal;
        return watched == static_cast<QObject*>(modal->windowHandle());
    }

    struct THeldKey {
        QPointer<QObject> Receiver;
        std::unique_ptr<QKeyEvent> Event;
    };
    std::function<void()> FOnEscape;
    QPointer<QWidget> FModalBefore;
    std::vector<THeldKey> FHeld;
};

} // namespace

namespace {

int WaitsInProgress = 0;

} // namespace

bool CommandWaiting() {
    return WaitsInProgress > 0;
}

bool PrepareCommand(TfrmDoc& doc, const std::function<bool()>& dialog) {
    QPointer<TfrmDoc> self(&doc);
    doc.EndStroke();
    if (dialog && !dialog())
        return false;
    if (!self)
        return false;
    if (self->FBrushThread->QueueCount() == 0)
        return true;
    bool cancelled = false;
    TBusyCursor busy;
    TInputHold hold([&] {
        if (self)
            Guarded([&] { self->CancelStroke(); });
        cancelled = true;
    });
    ++WaitsInProgress;
    struct TWaitEnds {
        ~TWaitEnds() { --WaitsInProgress; }
    } waitEnds;
    // The worker's hand-overs, the repaint timer and the pointer keep coming through here.
    while (self && !cancelled && self->FBrushThread->QueueCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    hold.Replay(); // handled after this command, as if typed once it is done
    return self && !cancelled;
}

} // namespace ptv
