#include "DocFixture.h"

#include "ptvDesktop.h"

#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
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

enum class TStart { Stroking, Draining, PanByMiddle, PanBySpace, Picking, Resizing };
enum class TLoss {
    DialogTookTheRelease,
    ActivationLost,
    PopupOpened,
    AnotherWindowActivated,
    WindowClosed,
    DocumentDestroyed
};

const char* Name(TStart start) {
    const char* names[] = {"stroking",         "draining", "panning by the middle button",
                           "panning by Space", "picking",  "resizing by the grip"};
    return names[int(start)];
}
const char* Name(TLoss loss) {
    const char* names[] = {"a dialog took the release",
                           "activation lost",
                           "a pop-up opened",
                           "another window of the program took the focus",
                           "window closed",
                           "document destroyed"};
    return names[int(loss)];
}

// A press, move or release on the resize grip at a point of the screen.
void GripEvent(TfrmDoc* doc, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    const QPointF local = doc->pResize->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(doc->pResize, &e);
}

} // namespace

// Every state the pointer enters ends when the pointer is lost, however it is lost, and the next
// press starts afresh: a stroke ends as a mouse-up does (its queued dabs are all painted, none
// dropped), a pan ends where it is, a resize leaves the window as it is, and a move without a
// button afterwards neither paints, pans nor resizes. A window that closes ends its stroke before
// it asks about its changes; a window destroyed ends it before its parts go.
TEST_F(TPointerFixture, EveryStateEndsWhenThePointerIsLost) {
    Settings.cbAirbrush->setChecked(true); // a stroke that is never ended keeps adding dabs
    const TStart starts[] = {TStart::Stroking,   TStart::Draining, TStart::PanByMiddle,
                             TStart::PanBySpace, TStart::Picking,  TStart::Resizing};
    const TLoss losses[] = {TLoss::DialogTookTheRelease,   TLoss::ActivationLost, TLoss::PopupOpened,
                            TLoss::AnotherWindowActivated, TLoss::WindowClosed,   TLoss::DocumentDestroyed};
    const QPoint from(200, 200);
    for (const TLoss loss : losses)
        for (const TStart start : starts) {
            SCOPED_TRACE(testing::Message() << Name(start) << ", " << Name(loss));
            if (!Doc) {
                Doc = new TfrmDoc;
                Area.addSubWindow(Doc)->resize(600, 450);
                Doc->show();
                Doc->BringToFront();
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
            case TStart::Resizing: {
                const QPoint grip = doc->pResize->mapToGlobal(doc->pResize->rect().center());
                GripEvent(doc, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
                GripEvent(doc, QEvent::MouseMove, grip + QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
                expected = TPointerState::Resizing;
                break;
            }
            }
            ASSERT_EQ(doc->PointerState(), expected);
            EXPECT_EQ(doc->FResizing(), start == TStart::Resizing);
            const int queued = doc->FBrushThread->QueueCount();
            const std::uint64_t painted = TfrmDoc::PaintedDabs;
            const int scrollX = doc->GetScrollX();
            const QSize windowSize = doc->FrameWindow()->size();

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
            case TLoss::PopupOpened: {
                QMenu menu;
                menu.addAction(QStringLiteral("an item"));
                menu.popup(QPoint(10, 10));
                if (expected != TPointerState::Draining) {
                    EXPECT_NE(doc->PointerState(), expected) << "ended as the pop-up showed";
                }
                menu.hide();
                break;
            }
            case TLoss::AnotherWindowActivated: {
                Area.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&Area));
                QWidget another;
                another.resize(200, 100);
                another.show();
                another.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&another));
                if (expected != TPointerState::Draining) {
                    EXPECT_NE(doc->PointerState(), expected) << "ended as the other window took the focus";
                }
                break;
            }
            case TLoss::WindowClosed:
                doc->parentWidget()->close();
                break;
            case TLoss::DocumentDestroyed: {
                // The stroke ends with the window, before its parts go: no airbrush is left running
                // for a stroke whose view is gone.
                QPointer<QTimer> airbrush = doc->tmAirbrush;
                bool airbrushAsTheViewWent = false;
                QObject::connect(doc->pb, &QObject::destroyed,
                                 [&] { airbrushAsTheViewWent = airbrush && airbrush->isActive(); });
                delete doc;
                EXPECT_FALSE(airbrushAsTheViewWent) << "the stroke went on as the view went";
                break;
            }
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
                // The button is up: moving on paints nothing, pans nothing and resizes nothing.
                MoveOn(Doc, from + QPoint(100, 40), Qt::NoButton);
                MoveOn(Doc, from + QPoint(150, 80), Qt::NoButton);
                const QPoint grip = Doc->pResize->mapToGlobal(Doc->pResize->rect().center());
                GripEvent(Doc, QEvent::MouseMove, grip + QPoint(40, 30), Qt::NoButton, Qt::NoButton);
                EXPECT_LE(Doc->FBrushThread->QueueCount(), queued);
                EXPECT_EQ(Doc->GetScrollX(), scrollX);
                EXPECT_EQ(Doc->FrameWindow()->size(), windowSize);
                EXPECT_FALSE(Doc->FResizing());
                Drain();
                EXPECT_GE(TfrmDoc::PaintedDabs - painted, std::uint64_t(queued)) << "no queued dab dropped";
                EXPECT_EQ(Doc->PointerState(), TPointerState::Idle);
            } else {
                EXPECT_EQ(Other->PointerState(), TPointerState::Idle);
            }
            // The next press starts a stroke of its own (on the picture in front: with the first
            // one gone, the other is brought there).
            next->BringToFront();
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
// starts on, and paints on none; on a picture behind the one in front, the first press only
// brings it to the front.
TEST_F(TPointerFixture, SpaceReadiesAPanOnTheViewUnderThePointer) {
    MoveOn(Doc, QPoint(300, 200), Qt::NoButton);
    QTest::keyPress(Doc->pb, Qt::Key_Space);
    Doc->pbMouseLeave();
    MoveOn(Other, QPoint(300, 200), Qt::NoButton);
    EXPECT_EQ(Other->pb->cursor().shape(), Qt::OpenHandCursor);
    PressOn(Other, QPoint(300, 200), Qt::LeftButton);
    MoveOn(Other, QPoint(250, 200), Qt::LeftButton);
    ReleaseOn(Other, QPoint(250, 200), Qt::LeftButton);
    EXPECT_EQ(Area.currentSubWindow(), Other->parentWidget());
    EXPECT_EQ(Other->GetScrollX(), 0) << "the press that brought it to the front pans nothing";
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

// A press on a picture behind the one in front, as the platform delivers it (to the program's
// window first, which makes the picture under it current on its way to the view), only brings that
// picture to the front: whichever button, with Ctrl or Space or without, it strokes, picks and pans
// nothing. The next press works on it. A pen's press, which gives no focus, does the same.
TEST_F(TPointerFixture, APressOnAPictureBehindOnlyBringsItToTheFront) {
    auto* front = qobject_cast<QMdiSubWindow*>(Doc->parentWidget());
    auto* behind = qobject_cast<QMdiSubWindow*>(Other->parentWidget());
    front->move(0, 0);
    behind->move(280, 230);
    QWindow* window = Area.windowHandle();
    Area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Area));
    // A point of the view behind that the picture in front does not cover.
    const QPoint at(400, 300);
    ASSERT_FALSE(front->geometry().contains(Other->pb->mapTo(front->parentWidget(), at)));
    const QPoint inWindow = Other->pb->mapTo(&Area, at);
    const TPaintColors paint = Settings.FPaint;
    const auto dropQueued = [](TfrmDoc* doc) {
        for (TDab dab; doc->FBrushThread->PopDab(dab);) {
        }
    };
    Fill(Other->FImage, 640, 480, 0, 0, 255); // a pick would take red
    Other->CanvasChanged();
    const struct {
        const char* Name;
        Qt::MouseButton Button;
        Qt::KeyboardModifiers Modifiers;
        bool Space;
        TPointerState Next; // what the next press starts
    } presses[] = {
        {"left", Qt::LeftButton, Qt::NoModifier, false, TPointerState::Stroking},
        {"Ctrl+left", Qt::LeftButton, Qt::ControlModifier, false, TPointerState::Picking},
        {"middle", Qt::MiddleButton, Qt::NoModifier, false, TPointerState::Panning},
        {"left with Space", Qt::LeftButton, Qt::NoModifier, true, TPointerState::Panning},
        {"right", Qt::RightButton, Qt::NoModifier, false, TPointerState::Idle},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.Name);
        Area.setActiveSubWindow(front);
        front->raise();
        QTest::mouseMove(window, inWindow);
        if (press.Space) {
            QTest::keyPress(window, Qt::Key_Space);
            ASSERT_EQ(Other->PointerState(), TPointerState::PanReady);
        }
        const int scrollX = Other->GetScrollX();
        QTest::mousePress(window, press.Button, press.Modifiers, inWindow);
        EXPECT_EQ(Area.currentSubWindow(), behind) << "it came to the front";
        EXPECT_EQ(Other->PointerState(), press.Space ? TPointerState::PanReady : TPointerState::Idle);
        QTest::mouseMove(window, inWindow + QPoint(-40, -30));
        QTest::mouseRelease(window, press.Button, press.Modifiers, inWindow + QPoint(-40, -30));
        EXPECT_EQ(Other->FBrushThread->QueueCount(), 0) << "no stroke";
        EXPECT_EQ(Other->FHistory.UndoCount(), 0);
        EXPECT_FALSE(Other->FModified);
        EXPECT_EQ(Other->GetScrollX(), scrollX) << "no pan";
        EXPECT_EQ(Settings.FPaint, paint) << "no pick";
        // The next press works on it.
        QTest::mouseMove(window, inWindow);
        QTest::mousePress(window, press.Button, press.Modifiers, inWindow);
        EXPECT_EQ(Other->PointerState(), press.Next);
        QTest::mouseRelease(window, press.Button, press.Modifiers, inWindow);
        if (press.Space)
            QTest::keyRelease(window, Qt::Key_Space);
        dropQueued(Other);
        while (Other->FHistory.UndoCount() > 0)
            Other->Undo();
        Other->FModified = false;
        Other->SetScrollX(0);
        Settings.FPaint = paint;
    }

    // A pen's press on the picture behind: no stroke, the picture in front now; the next one paints.
    Area.setActiveSubWindow(front);
    const auto pen = [&](QEvent::Type type, Qt::MouseButtons held) {
        QTabletEvent e(type, &Pen(), QPointF(at), QPointF(Other->pb->mapToGlobal(at)), 1, 0, 0, 0, 0, 0,
                       Qt::NoModifier, Qt::LeftButton, held);
        QApplication::sendEvent(Other->pb, &e);
    };
    pen(QEvent::TabletPress, Qt::LeftButton);
    EXPECT_EQ(Area.currentSubWindow(), behind);
    EXPECT_EQ(Other->PointerState(), TPointerState::Idle);
    pen(QEvent::TabletRelease, Qt::NoButton);
    pen(QEvent::TabletPress, Qt::LeftButton);
    EXPECT_EQ(Other->PointerState(), TPointerState::Stroking);
    pen(QEvent::TabletRelease, Qt::NoButton);
    dropQueued(Other);
    Other->FModified = false;
}

// The picture in front works at the first press, also when the press brings the program back from
// another one: the frame's current picture stays current while another window has the focus.
TEST_F(TPointerFixture, APressOnThePictureInFrontWorksAtOnceAfterAnotherWindowHadTheFocus) {
    auto* front = qobject_cast<QMdiSubWindow*>(Doc->parentWidget());
    qobject_cast<QMdiSubWindow*>(Other->parentWidget())->move(280, 230);
    front->move(0, 0);
    Area.setActiveSubWindow(front);
    Area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Area));
    // Another program takes the focus: no window of this one is active.
    QApplication::setActiveWindow(nullptr);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    ASSERT_EQ(Area.activeSubWindow(), nullptr) << "no document is active while another program is";
    ASSERT_EQ(Area.currentSubWindow(), front);
    const QPoint at(100, 100);
    QTest::mousePress(Area.windowHandle(), Qt::LeftButton, Qt::NoModifier, Doc->pb->mapTo(&Area, at));
    EXPECT_TRUE(Doc->FPainting());
    QTest::mouseRelease(Area.windowHandle(), Qt::LeftButton, Qt::NoModifier, Doc->pb->mapTo(&Area, at));
    EXPECT_EQ(Doc->FHistory.UndoCount(), 1) << "the stroke was painted";
    Drain();
    Doc->FModified = false;
}

// The grip resizes the window while its button is held: the corner keeps its distance to the
// pointer. A release ends it, and so does a move without the button (its release went elsewhere):
// the corner never follows a pointer whose button is up.
TEST_F(TPointerFixture, TheGripResizesOnlyWhileItsButtonIsHeld) {
    QWidget* window = Doc->FrameWindow();
    ASSERT_NE(window, Doc);
    const QSize size = window->size();
    const QPoint grip = Doc->pResize->mapToGlobal(Doc->pResize->rect().center());
    GripEvent(Doc, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(Doc->FResizing());
    GripEvent(Doc, QEvent::MouseMove, grip + QPoint(-30, -20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->size(), size - QSize(30, 20));
    GripEvent(Doc, QEvent::MouseButtonRelease, grip + QPoint(-30, -20), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(Doc->FResizing());
    GripEvent(Doc, QEvent::MouseMove, grip, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window->size(), size - QSize(30, 20));

    const QPoint again = Doc->pResize->mapToGlobal(Doc->pResize->rect().center());
    GripEvent(Doc, QEvent::MouseButtonPress, again, Qt::LeftButton, Qt::LeftButton);
    GripEvent(Doc, QEvent::MouseMove, again + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->size(), size);
    // The release is lost: the next move comes without the button.
    GripEvent(Doc, QEvent::MouseMove, again + QPoint(60, 40), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(Doc->FResizing());
    EXPECT_EQ(window->size(), size);
    GripEvent(Doc, QEvent::MouseMove, again + QPoint(90, 60), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->size(), size) << "a button held again without a press on the grip resizes nothing";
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
