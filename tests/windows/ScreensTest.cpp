// The windows that open at the pointer, on two screens side by side: a 1600 x 1000 one on the left
// (the primary) and an 800 x 600 one on its right, whose bottom leaves a gap below it
// (screens.json, given to the offscreen platform by the test's environment).
#include "ptvShell.h"
#include "uPaint.h"
#include "uPrint.h"
#include "uResize.h"
#include "uScale.h"
#include "uSettings.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "../controls/QtTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>

using namespace ptv;

// Points in GoogleTest's messages as x,y.
static void PrintTo(const QPoint& point, std::ostream* out) {
    *out << point.x() << "," << point.y();
}

namespace {

const QRect Left(0, 0, 1600, 1000), Right(1600, 0, 800, 600);

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

struct TScreensFixture : testing::Test {
    TScreensFixture() { RegisterBucketCursor(); }
    void SetUp() override {
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "run with QT_QPA_PLATFORM=offscreen:configfile=screens.json";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), Left);
        ASSERT_EQ(screens.at(1)->geometry(), Right);
    }

    // The frame of a dialog opened with the pointer at a point, as it shows.
    static QRect OpenedAt(QDialog& dialog, QPoint pointer) {
        QCursor::setPos(pointer);
        EXPECT_EQ(QCursor::pos(), pointer);
        QRect frame;
        EXPECT_EQ(RunModal(dialog,
                           [&] {
                               frame = dialog.frameGeometry();
                               dialog.reject();
                           }),
                  QDialog::Rejected);
        return frame;
    }
};

} // namespace

// Each window that opens at the pointer: New Painting in the bottom right corner of the left
// screen ends at that corner, whole.
TEST_F(TScreensFixture, EveryDialogAtThePointerShowsWhole) {
    TfrmResizeCanvas resize;
    resize.setWindowTitle(QStringLiteral("New Painting"));
    TfrmPrint print;
    TfrmScaleImage scale;
    scale.Start(400, 300);
    TfrmPaint paint;
    paint.FColors = TfrmSettings::StartPaint();
    paint.FCount = 64;
    const std::pair<const char*, QDialog*> dialogs[] = {{"New Painting", &resize},
                                                        {"Print image", &print},
                                                        {"Scale image", &scale},
                                                        {"paint editor", &paint}};
    for (const auto& [name, dialog] : dialogs) {
        SCOPED_TRACE(name);
        const QRect frame = OpenedAt(*dialog, QPoint(1580, 980));
        EXPECT_TRUE(Left.contains(frame)) << Text(frame);
        EXPECT_EQ(frame.bottomRight(), Left.bottomRight());
        // Where it fits, its top-left is at the pointer.
        const QRect fits = OpenedAt(*dialog, QPoint(40, 30));
        EXPECT_EQ(fits.topLeft(), QPoint(40, 30));
    }
}

// The screen under the pointer holds the window, not the one beside it; off every screen the
// primary screen does. Print image's Cancel is on the screen with the rest.
TEST_F(TScreensFixture, TheScreenUnderThePointerHoldsTheWindow) {
    TfrmPrint print;
    struct Case {
        const char* name;
        QPoint pointer;
        QRect screen;
        QPoint at; // -1 where the frame's size decides
    } cases[] = {
        {"left, by the right screen", {1590, 500}, Left, {-1, 500}},
        {"left, at x 1500", {1500, 100}, Left, {-1, 100}},
        {"right, in its corner", {2390, 590}, Right, {-1, -1}},
        {"right, fits", {1700, 20}, Right, {1700, 20}},
        {"below the right screen, off both", {2000, 800}, Left, {-1, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = OpenedAt(print, c.pointer);
        EXPECT_TRUE(c.screen.contains(frame)) << Text(frame);
        EXPECT_EQ(frame.x(), c.at.x() >= 0 ? c.at.x() : c.screen.right() + 1 - frame.width());
        EXPECT_EQ(frame.y(), c.at.y() >= 0 ? c.at.y() : c.screen.bottom() + 1 - frame.height());
        const QRect cancel(print.Button3->mapToGlobal(QPoint(0, 0)), print.Button3->size());
        EXPECT_TRUE(c.screen.contains(cancel)) << Text(cancel);
    }
}
