/*
 * Drags a label with made-up mouse events and checks, after each move, the number in the field the
 * label is attached to. The events go straight to the label, one after another, so the field can
 * be read as soon as a call returns. The fixture starts the field at 50, and the expected values
 * are counted from there.
 */
#include "AdjustLabel.h"
#include "ptvCursors.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace ptv;

namespace {

void Send(QWidget& target, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(x, 5), target.mapToGlobal(QPointF(x, 5)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}
void Press(QWidget& w, int x, Qt::MouseButton b = Qt::LeftButton) {
    Send(w, QEvent::MouseButtonPress, x, b, b);
}
void Move(QWidget& w, int x) {
    Send(w, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
}
void Release(QWidget& w, int x, Qt::MouseButton b = Qt::LeftButton) {
    Send(w, QEvent::MouseButtonRelease, x, b, Qt::NoButton);
}

// Window is the parent of both widgets and deletes them, so the raw pointers need no delete.
struct TLabelFixture : testing::Test {
    QWidget Window;
    TNumberEdit* Field = new TNumberEdit(&Window);
    TAdjustLabel* Label = new TAdjustLabel("Size:", &Window);
    TLabelFixture() {
        Label->SetAttachedEdit(Field);
        Field->SetValue(50);
    }
};

} // namespace

TEST_F(TLabelFixture, DragStepsAddUp) {
    QSignalSpy changes(Field, &QLineEdit::textChanged);
    Press(*Label, 10);
    Move(*Label, 13);
    EXPECT_EQ(Field->GetValue(), 53);
    // Counted from the last move and not from the press: 53 + (20 - 13) = 60.
    Move(*Label, 20);
    EXPECT_EQ(Field->GetValue(), 60);
    Move(*Label, 25);
    EXPECT_EQ(Field->GetValue(), 65);
    EXPECT_EQ(changes.count(), 3);
    Release(*Label, 25);
    Move(*Label, 40);
    EXPECT_EQ(Field->GetValue(), 65) << "a move after the release is no drag";
}

TEST_F(TLabelFixture, IncrementAndLimitsTurnBackAtOnce) {
    Field->SetMin(0);
    Field->SetMax(60);
    Label->SetIncrement(0.5);
    Press(*Label, 0);
    Move(*Label, 30); // +15, limited to 60
    EXPECT_EQ(Field->GetValue(), 60);
    // The way back counts from the limited value, 60 - 2 * 0.5 = 59. Counted from the press it
    // would be 50 + 28 * 0.5 = 64, still held at 60.
    Move(*Label, 28); // turning back moves at once
    EXPECT_EQ(Field->GetValue(), 59);
    Release(*Label, 28);
}

TEST_F(TLabelFixture, DisabledFieldStaysAndEnablingCausesNoJump) {
    Press(*Label, 10);
    Field->setEnabled(false);
    Move(*Label, 30);
    EXPECT_EQ(Field->GetValue(), 50);
    Field->setEnabled(true);
    // The move made while disabled still shifted the reference from 10 to 30, so just the last 2
    // pixels count.
    Move(*Label, 32);
    EXPECT_EQ(Field->GetValue(), 52);
    Release(*Label, 32);
}

TEST_F(TLabelFixture, OnlyTheLeftButtonStartsADragAndAnyButtonEndsIt) {
    Press(*Label, 10, Qt::RightButton);
    Move(*Label, 20);
    EXPECT_EQ(Field->GetValue(), 50);
    Release(*Label, 20, Qt::RightButton);
    Press(*Label, 10);
    EXPECT_TRUE(Label->Dragging());
    Release(*Label, 10, Qt::MiddleButton);
    EXPECT_FALSE(Label->Dragging());
}

TEST(TAdjustLabel, WithoutAFieldADragDoesNothingAndTheCursorIsOurs) {
    TAdjustLabel label("x");
    Press(label, 0);
    Move(label, 50); // nothing to change, nothing to crash
    Release(label, 50);
    ASSERT_TRUE(CursorRegistered(crAdjust));
    EXPECT_EQ(label.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(label.cursor().hotSpot(), QPoint(16, 16));
    EXPECT_FALSE(label.cursor().pixmap().isNull());
}
