/*
 * Drives a widget that paints and reacts through assigned handlers, reading the result back as
 * pixels, a click count and the focus.
 */
#include "DoubleBufPB.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace ptv;

TEST(TDoubleBufPB, PaintsOverTheParentsBackgroundThroughItsHandler) {
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    window.setPalette(palette);
    TDoubleBufPB box(&window);
    box.setGeometry(0, 0, 20, 10);
    box.OnPaint = [](QPainter& painter) { painter.fillRect(0, 0, 5, 5, Qt::red); };
    // grab() renders without showing the window. Point (2, 2) is inside the 5 by 5 red square;
    // (15, 8) is outside, so the parent's colour must remain there.
    const QImage drawn = box.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(15, 8), QColor(10, 20, 30));
}

TEST(TDoubleBufPB, AClickGivesTheFocus) {
    QWidget window;
    TDoubleBufPB box(&window);
    QLineEdit other(&window);
    box.setGeometry(0, 0, 50, 50);
    other.setGeometry(0, 60, 50, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Focus starts elsewhere, so the final check proves the click moved it.
    other.setFocus();
    int clicks = 0;
    box.OnClick = [&] { ++clicks; };
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(box.hasFocus());
}
