#include "DocFixture.h"

#include "ptvDesktop.h"

#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QTabletEvent>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace ptv;
using namespace ptv::test;

namespace {

struct TPointerFixture : TDocFixture {
    // A second picture beside the first, for what comes after the first went.
    QPointer<TfrmDoc> Other = new TfrmDoc;

    TPointerFixture() {
        Area.addSubWindow(Other)->resize(600, 450);
        Other->show();
        Area.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(Doc->parentWidget()));
        QApplication::processEvents();
        Other->pb->resize(560, 400);
    }
    ~TPointerFixture() override {
        if (Other)
            delete Other.data();
    }

    static void MoveOn(TfrmDoc* doc, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e = MouseEvent(QEvent::MouseMove, at, Qt::NoButton, buttons);
        doc->pbMouseMove(&e);
    }
    static void PressOn(TfrmDoc* doc, QPoint at, Qt::MouseButton button,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), QPointF(at), button, button, modifiers);
        doc->pbMouseDown(&e);
    }
    static void ReleaseOn(TfrmDoc* doc, QPoint at, Qt::MouseButton button) {
        QMouseEvent e = MouseEvent(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
        doc->pbMouseUp(&e);
    }
    void Tablet(QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::LeftButton) {
        const Qt::MouseButton changed = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent e(type, &Pen(), at, Doc->pb->mapToGlobal(at), 1, 0, 0, 0, 0, 0, Qt::NoModifier, changed,
                       held);
        QApplication::sendEvent(Doc->pb, &e);
    }
};

enum class TStart { Stroking, Draining, PanByMiddle, PanBySpace, Picking };
enum class TLoss { DialogTookTheRelease, ActivationLost, WindowClosed, DocumentDestroyed };

const char* Name(TStart start) {
    const char* names[] = {"stroking", "draining", "panning by the middle button", "panning by Space",
                           "picking"};
    return names[int(start)];
}
const char* Name(TLoss loss) {
    const char* names[] = {"a dialog took the release", "activation lost", "window closed",
                           "document destroyed"};
    return names[int(loss)];
}

} // namespace

// Every state the pointer enters ends when the pointer is lost, however it is lost, and the next
// press starts afresh: a stroke ends as a mouse-up does (its queued dabs are all painted, none
// dropped), a pan ends where it is, and a move without a button afterwards neither paints nor
// pans. A window that closes ends its stroke before it asks about its changes.
TEST_F(TPointerFixture, EveryStateEndsWhenThePointerIsLost) {
    Settings.cbAirbrush->setChecked(true); // a stroke that is never ended keeps adding dabs
    const TStart starts[] = {TStart::Stroking, TStart::Draining, TStart::PanByMiddle, TStart::PanBySpace,
                             TStart::Picking};
    const TLoss losses[] = {TLoss::DialogTookTheRelease, TLoss::ActivationLost, TLoss::WindowClosed,
                            TLoss::DocumentDestroyed};
    const QPoint from(200, 200);
    for (const TLoss loss : losses)
        for (const TStart start : starts) {
            SCOPED_TRACE(testing::Message() << Name(start) << ", " << Name(loss));
            if (!Doc) {
                Doc = new TfrmDoc;
                Area.addSubWindow(Doc)->resize(600, 450);
                Doc->show();
                QApplication::processEvents();
                Doc->pb->resize(560, 400);
            }
            TfrmDoc* doc = Doc;
            MoveOn(doc, from, Qt::NoButton);
            Qt::MouseButton button = Qt::LeftButton;
            TPointerState expected = TPointerState::Stroking;
            switch (start) {
            case TStart::Stroking:
            case TStart::Draining:
                PressOn(doc, from, Qt::LeftButton);
                MoveOn(doc, from + QPoint(60, 0), Qt::LeftButton);
                if (start == TStart::Draining) {
                    ReleaseOn(doc, from + QPoint(60, 0), Qt::LeftButton);
                    expected = TPointerState::Draining;
                }
                break;
            case TStart::PanByMiddle:
            case TStart::PanBySpace:
                if (start == TStart::PanBySpace) {
                    QTest::keyPress(doc->pb, Qt::Key_Space);
                    ASSERT_EQ(doc->PointerState(), TPointerState::PanReady);
                } else {
                    button = Qt::MiddleButton;
                }
                PressOn(doc, from, button);
                MoveOn(doc, from + QPoint(20, 0), button);
                expected = TPointerState::Panning;
                break;
            case TStart::Picking:
                PressOn(doc, from, Qt::LeftButton, Qt::ControlModifier);
                expected = TPointerState::Picking;
                break;
            }
            ASSERT_EQ(doc->PointerState(), expected);
            const int queued = doc->FBrushThread->QueueCount();
            const std::uint64_t painted = TfrmDoc::PaintedDabs;
            const int scrollX = doc->GetScrollX();

            bool asked = false;
            QuestionSink = [&](const QString&) {
                asked = true;
                EXPECT_FALSE(doc->FPainting()) << "the stroke ended before the question";
                EXPECT_FALSE(doc->tmAirbrush->isActive()) << "no dab is added while the question is up";
                return anNo;
            };
            switch (loss) {
            case TLoss::DialogTookTheRelease: {
                QDialog dialog(&Area);
                QTimer::singleShot(0, &dialog, [&] {
                    if (expected != TPointerState::Draining) { // dabs go on being painted under a dialog
                        EXPECT_NE(doc->PointerState(), expected) << "ended as the dialog opened";
                    }
                    dialog.reject();
                });
                dialog.exec();
                break;
            }
            case TLoss::ActivationLost: {
                QEvent deactivate(QEvent::ApplicationDeactivate);
                QApplication::sendEvent(qApp, &deactivate);
                break;
            }
            case TLoss::WindowClosed:
                doc->parentWidget()->close();
                break;
            case TLoss::DocumentDestroyed:
                delete doc;
                break;
            }
            QuestionSink = nullptr;
            if (loss == TLoss::WindowClosed) {
                EXPECT_EQ(asked, start == TStart::Stroking || start == TStart::Draining);
                QApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                EXPECT_TRUE(Doc.isNull());
            }

            TfrmDoc* next = Doc ? Doc.data() : Other.data();
            if (start == TStart::PanBySpace)
                QTest::keyRelease(next->pb, Qt::Key_Space); // as the painter lets go of it
            if (Doc) {
                const TPointerState now = Doc->PointerState();
                EXPECT_TRUE(now == TPointerState::Idle || now == TPointerState::Draining) << int(now);
                // The button is up: moving on paints nothing and pans nothing.
                MoveOn(Doc, from + QPoint(100, 40), Qt::NoButton);
                MoveOn(Doc, from + QPoint(150, 80), Qt::NoButton);
                EXPECT_LE(Doc->FBrushThread->QueueCount(), queued);
                EXPECT_EQ(Doc->GetScrollX(), scrollX);
                Drain();
                EXPECT_GE(TfrmDoc::PaintedDabs - painted, std::uint64_t(queued)) << "no queued dab dropped";
                EXPECT_EQ(Doc->PointerState(), TPointerState::Idle);
            } else {
                EXPECT_EQ(Other->PointerState(), TPointerState::Idle);
            }
            // The next press starts a stroke of its own.
            MoveOn(next, from, Qt::NoButton);
            PressOn(next, from, Qt::LeftButton);
            EXPECT_TRUE(next->FPainting());
            ReleaseOn(next, from, Qt::LeftButton);
            while (next->FBrushThread->QueueCount() > 0)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            next->FModified = false;
        }
    Settings.cbAirbrush->setChecked(false);
}

// Space held over one picture readies a pan on every picture: a left drag pans whichever view it
// starts on, and paints on none.
TEST_F(TPointerFixture, SpaceReadiesAPanOnTheViewUnderThePointer) {
    MoveOn(Doc, QPoint(300, 200), Qt::NoButton);
    QTest::keyPress(Doc->pb, Qt::Key_Space);
    Doc->pbMouseLeave();
    MoveOn(Other, QPoint(300, 200), Qt::NoButton);
    EXPECT_EQ(Other->pb->cursor().shape(), Qt::OpenHandCursor);
    PressOn(Other, QPoint(300, 200), Qt::LeftButton);
    for (int x = 300; x >= 250; x -= 5)
        MoveOn(Other, QPoint(x, 200), Qt::LeftButton);
    ReleaseOn(Other, QPoint(250, 200), Qt::LeftButton);
    EXPECT_EQ(Other->GetScrollX(), 50);
    EXPECT_FALSE(Other->FModified);
    EXPECT_EQ(Other->FBrushThread->QueueCount(), 0);
    EXPECT_EQ(Other->FHistory.UndoCount(), 0);
    QTest::keyRelease(Other->pb, Qt::Key_Space);
    EXPECT_EQ(Other->pb->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(Doc->pb->cursor().shape(), Qt::BlankCursor);
}

// A held key repeats. Where the platform fails to mark a repeat, its release and press come
// together, unmarked: the pan goes on with the canvas point it took at the press, to the end of
// the drag. A real release ends it.
TEST_F(TPointerFixture, ARepeatOfSpaceDoesNotBreakThePan) {
    Doc->SetZoom(2);
    const QPoint from(300, 200);
    MoveOn(Doc, from, Qt::NoButton);
    QTest::keyPress(Doc->pb, Qt::Key_Space);
    const TCanvasPoint anchor = Doc->FDocView->CanvasPointAt(from);
    PressOn(Doc, from, Qt::LeftButton);
    QPoint at = from;
    for (int step = 0; step < 30; ++step) {
        at -= QPoint(7, 4);
        MoveOn(Doc, at, Qt::LeftButton);
        if (step % 5 == 2) {
            // An unmarked repeat: a release and a press at once.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(Doc->pb, &release);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(Doc->pb, &press);
        }
    }
    const TCanvasPoint now = Doc->FDocView->CanvasPointAt(at);
    EXPECT_LE(std::abs(double(now.X - anchor.X)), 1.0) << "the end of the drag, against its start";
    EXPECT_LE(std::abs(double(now.Y - anchor.Y)), 1.0);
    EXPECT_FALSE(Doc->FModified);
    QTest::keyRelease(Doc->pb, Qt::Key_Space);
    const int scrolled = Doc->GetScrollX();
    MoveOn(Doc, at + QPoint(40, 0), Qt::LeftButton);
    EXPECT_EQ(Doc->GetScrollX(), scrolled) << "a real release ended the pan";
    ReleaseOn(Doc, at + QPoint(40, 0), Qt::LeftButton);
}

// With a spacing, each next dab lies where the path first comes the spacing's straight distance from
// the last one: the same drag lays the same dabs at 100 %, 200 % and 400 %, with the mouse or a pen
// between pixels, and on any slope as on the straight line (a mouse's one-pixel moves make a
// staircase longer than the line); moves that do not move lay nothing.
TEST_F(TPointerFixture, SpacingFollowsThePathAtEveryZoomAndWithThePen) {
    Settings.neTipSize->SetValue(100);
    Settings.neSpacing->SetValue(10); // a dab every 10 canvas pixels
    auto drag = [&](double zoom, QPoint from, QPoint to, bool pen) {
        Doc->SetZoom(zoom);
        // The middle of the path in the middle of the view.
        Doc->SetScrollX((from.x() + to.x()) / 2 - 320);
        Doc->SetScrollY((from.y() + to.y()) / 2 - 240);
        const QPoint a = ViewPoint(from.x(), from.y()), b = ViewPoint(to.x(), to.y());
        const int steps = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
        // A pen reports points between pixels; 0.37 of a pixel further than the mouse's.
        const QPointF offset = pen ? QPointF(0.37, 0.37) : QPointF();
        auto point = [&](int i) { return QPointF(a) + QPointF(b - a) * (double(i) / steps) + offset; };
        if (pen)
            Tablet(QEvent::TabletPress, point(0));
        else
            Press(point(0).toPoint());
        for (int i = 1; i <= steps; ++i)
            pen ? Tablet(QEvent::TabletMove, point(i)) : Move(point(i).toPoint());
        if (pen)
            Tablet(QEvent::TabletRelease, point(steps), Qt::NoButton);
        else
            Release(point(steps).toPoint());
        std::vector<TDab> dabs = TakeQueued();
        Doc->Undo();
        return dabs;
    };
    const struct {
        const char* Name;
        QPoint From, To;
        int Dabs; // the press's and one every 10 pixels of the line
    } paths[] = {{"across", {100, 200}, {200, 200}, 11},   {"down", {300, 100}, {300, 190}, 10},
                 {"diagonal", {100, 100}, {200, 200}, 15}, {"slope 1:8", {50, 50}, {450, 100}, 41},
                 {"slope 1:2", {50, 50}, {450, 250}, 45},  {"slope 3:4", {50, 50}, {450, 350}, 51}};
    for (const auto& path : paths) {
        SCOPED_TRACE(path.Name);
        // Dab i of the line: 10 i pixels on from the press's pixel centre.
        const QPointF from = QPointF(path.From) + QPointF(0.5, 0.5), line = QPointF(path.To - path.From);
        const QPointF unit = line / std::hypot(line.x(), line.y());
        const std::vector<TDab> reference = drag(1, path.From, path.To, false);
        EXPECT_NEAR(double(reference.size()), path.Dabs, 1);
        for (const double zoom : {1.0, 2.0, 4.0})
            for (const bool pen : {false, true}) {
                SCOPED_TRACE(testing::Message() << "zoom " << zoom << (pen ? ", pen" : ", mouse"));
                const std::vector<TDab> dabs = drag(zoom, path.From, path.To, pen);
                ASSERT_NEAR(double(dabs.size()), double(reference.size()), 1);
                EXPECT_NEAR(double(dabs.size()), path.Dabs, 1);
                for (std::size_t i = 0; i < dabs.size(); ++i) {
                    if (i < reference.size()) {
                        EXPECT_LE(std::abs(dabs[i].X - reference[i].X), 1) << "dab " << i;
                        EXPECT_LE(std::abs(dabs[i].Y - reference[i].Y), 1) << "dab " << i;
                    }
                    const QPointF onLine = from + unit * (10.0 * double(i));
                    EXPECT_LE(std::abs(dabs[i].X - std::floor(onLine.x())), 1)
                        << "dab " << i << " off the line";
                    EXPECT_LE(std::abs(dabs[i].Y - std::floor(onLine.y())), 1)
                        << "dab " << i << " off the line";
                }
            }
    }

    // A pen resting on one spot, its moves reporting the same point: the press's dab alone.
    Doc->SetZoom(1);
    const QPointF spot = QPointF(ViewPoint(300, 200)) + QPointF(0.25, 0.5);
    Tablet(QEvent::TabletPress, spot);
    for (int i = 0; i < 50; ++i)
        Tablet(QEvent::TabletMove, spot);
    Tablet(QEvent::TabletRelease, spot, Qt::NoButton);
    EXPECT_EQ(TakeQueued().size(), 1u);
    Settings.neSpacing->SetValue(0);
}

// A move longer than the queue holds drops the dabs past it as if they had been laid: the fade-out
// counts them, and the next move goes on the spacing from the last one dropped.
TEST_F(TPointerFixture, SpacingGoesOnFromTheLastDabAFullQueueDropped) {
    Settings.neTipSize->SetValue(20);
    Settings.neSpacing->SetValue(10); // a dab every 2 canvas pixels
    Doc->SetZoom(1);
    const QPoint from = ViewPoint(10, 200);
    Press(from);
    Move(from + QPoint(30000, 0)); // 15,000 dabs past the press's, for a queue of 10,000
    EXPECT_GE(Doc->FBrushThread->QueueCount(), TBrushThread::QueueSize - 1);
    EXPECT_EQ(Doc->FStrokeLength(), 30000);
    Doc->FBrushThread->ClearQueue();
    Move(from + QPoint(30005, 0));
    const std::vector<TDab> next = TakeQueued();
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].X, 10 + 30002);
    EXPECT_EQ(next[1].X, 10 + 30004);
    EXPECT_EQ(next[1].Y, 200);
    EXPECT_EQ(Doc->FStrokeLength(), 30004);
    Release(from + QPoint(30005, 0));
    Settings.neSpacing->SetValue(0);
}
