// The paint editor: building, blending, mixing and stepping the paint, the dialog's ways of ending,
// the hand-over with the brush settings and the paint file buttons.
#include "uPaint.h"

#include "ptvCursors.h"
#include "ptvDesktop.h"
#include "ptvShell.h"
#include "uSettings.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "../controls/QtTestSupport.h"
#include "../files/FileTestSupport.h"
#include "PresetFolders.h"

#include <algorithm>
#include <vector>

using namespace ptv;

namespace {

// Compared whole, line break included, with what the form sends to MessageSink, both for OK and
// for saving when the paint has fewer than 64 slots.
const QString Incomplete = QStringLiteral("You need to complete the paint before proceeding.\r\n"
                                          "Add more colors by clicking on the paint box.");

// Red sits in the lowest byte, so Rgb(1, 2, 3) is 0x030201 and 0x0000FF is pure red. The parts are
// not masked: a value outside 0 .. 255 would spill into the other bytes, which is why the mixing
// tests clamp before they call this.
constexpr TColor Rgb(int red, int green, int blue, int fourth = 0) {
    return TColor(red) | TColor(green) << 8 | TColor(blue) << 16 | TColor(fourth) << 24;
}

// Channel 0 is red, 1 green, 2 blue and 3 the fourth byte, matching the shifts in Rgb.
int Byte(TColor color, int channel) {
    return int((color >> (8 * channel)) & 0xFF);
}

// QRgb holds red above blue, the reverse of TColor, so the bytes are taken out one by one. The
// fourth byte is dropped and qRgb sets a full alpha, which makes the result comparable with a
// pixel of an RGB32 image.
QRgb ScreenRgb(TColor color) {
    return qRgb(Byte(color, 0), Byte(color, 1), Byte(color, 2));
}

// Start-up registers the bucket before any window is made.
struct TBucketRegistered {
    // Registering in a constructor lets the fixture do it through a plain member, ahead of the
    // form that is built after it.
    TBucketRegistered() { RegisterBucketCursor(); }
};

// Gives each test a fresh editor holding a complete paint, and collects what the form would
// otherwise tell the user. Tests reach straight into the form's fields to set up a state, then
// drive it through events and button clicks.
struct TPaintFixture : testing::Test {
    // Must stay above Form: members are built in the order they are declared, and the cursor has
    // to be registered before the form is made.
    TBucketRegistered Bucket;
    TfrmPaint Form;
    std::vector<QString> Messages;
    std::vector<QString> Errors;

    // The sinks are shared by the whole program and capture this fixture, so they hold good only
    // while it lives. The paint starts with 64 filled slots; tests of an unfinished paint lower
    // FCount themselves.
    TPaintFixture() {
        MessageSink = [this](const QString& text) { Messages.push_back(text); };
        ErrorSink = [this](const QString& message) { Errors.push_back(message); };
        Form.FColors = TfrmSettings::StartPaint();
        Form.FCount = 64;
    }
    // Without this the sinks would keep pointing at a fixture that is gone, and a message sent
    // later would write into freed vectors.
    ~TPaintFixture() override {
        MessageSink = nullptr;
        ErrorSink = nullptr;
    }

    // The pointer moving over the paint box at x, as Qt reports it.
    void Move(int x) {
        // The event is sent straight to the box, so the real pointer stays where it is and x may
        // lie outside the box. Tests that depend on the mouse-out timer must also call
        // QCursor::setPos.
        const QPointF at(x, 10);
        QMouseEvent move(QEvent::MouseMove, at, Form.pb->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(Form.pb, &move);
    }
    // A click on the paint box where the pointer last moved.
    void Press(Qt::MouseButton button = Qt::LeftButton) {
        // The position is fixed because it does not decide where the paint lands: the form uses
        // FHoverSlot as the last move left it. After Move(Form.SlotToX(30)) a press at x 10 still
        // blends slots 24 .. 36.
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, Form.pb->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(Form.pb, &press);
        // On a release Qt reports the buttons still held, so the button that went up is named as
        // the cause and the state is NoButton.
        QMouseEvent release(QEvent::MouseButtonRelease, at, Form.pb->mapToGlobal(at), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(Form.pb, &release);
    }

    void SetAmount(double amount) { Form.neAmount->SetValue(amount); }

    // Every slot the same colour, the paint complete.
    void Uniform(TColor color) {
        // Writes the fourth byte too, so a test can see whether an operation keeps it or clears
        // it.
        Form.FColors.fill(color);
        Form.FCount = 64;
    }

    // The paint box as it is drawn now.
    QImage Box() const { return Form.pb->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The colour expected wherever the box draws nothing of its own.
    QRgb Face() const { return Form.palette().color(QPalette::Window).rgb(); }
};

} // namespace

// ---- The dialog -------------------------------------------------------------------------------

TEST_F(TPaintFixture, WindowAndControlsAsLaidOut) {
    // TfrmSettings is not handed this form by the hand-over tests, yet they expect exactly this
    // one to open when its edit button is clicked.
    EXPECT_EQ(frmPaint, &Form);
    EXPECT_EQ(Form.windowTitle(), "Edit Paint");
    EXPECT_EQ(Form.size(), QSize(370, 187));
    // Equal limits keep the user from resizing the window, and so hold the box at the 345 pixels
    // that the geometry tests count on.
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize());
    EXPECT_EQ(Form.windowType(), Qt::Tool);
    EXPECT_EQ(Form.font().family(), "Arial");
    EXPECT_EQ(Form.font().pixelSize(), 11);
    // -1 stands for no preview; a press in that state must leave the paint alone.
    EXPECT_EQ(Form.FHoverSlot, -1);

    // Places are relative to the parent, so the controls in a group box are measured from that box
    // and not from the form.
    const struct {
        QWidget* control;
        QWidget* parent;
        QRect place;
    } places[] = {
        {Form.pb, &Form, {8, 16, 345, 33}},
        {Form.GroupBox1, &Form, {8, 64, 145, 81}},
        {Form.sColor, Form.GroupBox1, {72, 16, 30, 25}}, // narrowed for "Pick"
        {Form.neAmount, Form.GroupBox1, {72, 48, 65, 22}},
        {Form.GroupBox2, &Form, {168, 64, 193, 81}},
    };
    for (const auto& p : places) {
        EXPECT_EQ(p.control->parentWidget(), p.parent);
        EXPECT_EQ(p.control->geometry(), p.place);
    }
    EXPECT_EQ(Form.GroupBox1->title(), "Paint to add");
    EXPECT_EQ(Form.GroupBox2->title(), "Operations");
    EXPECT_EQ(Form.Label1->text(), "Color:");
    EXPECT_EQ(Form.Label1->pos(), QPoint(8, 20));
    EXPECT_EQ(Form.AdjustLabel1->text(), "Amount:");
    EXPECT_EQ(Form.AdjustLabel1->pos(), QPoint(8, 52));
    EXPECT_EQ(Form.AdjustLabel1->AttachedEdit(), Form.neAmount);
    EXPECT_EQ(Form.AdjustLabel1->Increment(), 1);
    EXPECT_EQ(Form.neAmount->Min(), 1);
    EXPECT_EQ(Form.neAmount->Max(), 100);
    EXPECT_EQ(Form.neAmount->text(), "20");
    EXPECT_EQ(Form.sColor->BrushColor(), 0xFFFFFFu);
    EXPECT_EQ(Form.sColor->cursor().shape(), Qt::PointingHandCursor);

    // The empty hints are checked as well: those buttons must have no tool tip.
    const struct {
        QPushButton* button;
        QWidget* parent;
        const char* caption;
        QRect place;
        const char* hint;
    } buttons[] = {
        {Form.btnBUp, Form.GroupBox2, "b+", {8, 16, 33, 25}, "Increase brightness"},
        {Form.btnBDown, Form.GroupBox2, "b-", {40, 16, 33, 25}, "Decrease brightness"},
        {Form.btnSatUp, Form.GroupBox2, "s+", {72, 16, 33, 25}, "Increase saturation"},
        {Form.btnSatDown, Form.GroupBox2, "s-", {104, 16, 33, 25}, "Decrease saturation"},
        {Form.Button1, Form.GroupBox2, "Clear", {8, 48, 81, 25}, ""},
        {Form.Button2, Form.GroupBox2, "Mix colors", {104, 48, 81, 25}, ""},
        {Form.Button5, &Form, "Load paint...", {8, 152, 81, 25}, ""},
        {Form.Button6, &Form, "Save paint...", {104, 152, 81, 25}, ""},
        {Form.Button3, &Form, "OK", {200, 152, 75, 25}, ""},
        {Form.Button4, &Form, "Cancel", {288, 152, 75, 25}, ""},
        {Form.btnPick,
         Form.GroupBox1,
         "Pick",
         {104, 16, 33, 25},
         "Take the colour from a picture: click on it (Esc or a right click stops)"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(b.button->parentWidget(), b.parent);
        EXPECT_EQ(b.button->text(), b.caption);
        EXPECT_EQ(b.button->geometry(), b.place);
        EXPECT_EQ(b.button->toolTip(), b.hint);
        // Exactly one button, OK, may be the default and bold. Return in the amount field depends
        // on it, as the test of refusing OK shows.
        EXPECT_EQ(b.button->isDefault(), b.button == Form.Button3);
        EXPECT_EQ(b.button->font().bold(), b.button == Form.Button3);
    }

    EXPECT_EQ(Form.tmPBMouseOut->interval(), 40);
    // This test does not show the form, so the timer is expected to be idle here; its start and
    // stop are followed in LeavingTheBoxHidesThePreview.
    EXPECT_EQ(Form.tmPBMouseOut->isActive(), Form.isVisible()); // a hidden editor costs nothing
}

TEST_F(TPaintFixture, BoxShowsTheBucketCursor) {
    const QCursor cursor = Form.pb->cursor();
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), ScreenCursor(crBucket).hotSpot());
    EXPECT_EQ(cursor.pixmap().toImage(), ScreenCursor(crBucket).pixmap().toImage());
    // Drawn, and the hot spot where the paint lands, on the drop.
    const QImage image = cursor.pixmap().toImage();
    // Checked with ASSERT because the loops below read pixels up to 31, 31 and would run outside a
    // smaller image.
    ASSERT_EQ(image.size(), QSize(32, 32));
    const QPoint hot = cursor.hotSpot();
    // The pixel just above the hot spot must be mostly opaque, so the spot touches the drawing
    // rather than empty space.
    EXPECT_GT(qAlpha(image.pixel(hot.x(), hot.y() - 1)), 128);
    // Counts pixels that are nearly opaque and nearly black. More than 60 of the 1024 must be,
    // which an empty or faded picture would not reach.
    int black = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            black += qAlpha(image.pixel(x, y)) > 200 && qGray(image.pixel(x, y)) < 60;
    EXPECT_GT(black, 60);
}

// ---- Geometry ---------------------------------------------------------------------------------

TEST_F(TPaintFixture, SlotEdgesAndColumnsAt345Pixels) {
    // The 345 pixels are shared by 66 columns, the 64 slots and two spare ones, so an edge is slot
    // x 345 / 66 rounded: slot 1 gives 5.23 and becomes 5, slot 64 gives 334.55 and becomes 335.
    EXPECT_EQ(Form.SlotToX(0), 0);
    EXPECT_EQ(Form.SlotToX(1), 5);
    EXPECT_EQ(Form.SlotToX(64), 335);
    EXPECT_EQ(Form.SlotToX(66), 345);
    EXPECT_EQ(Form.SlotToX(33), 172); // 172.5, half to even
    EXPECT_EQ(Form.SlotToX(11), 58);  // 57.5

    // The column under a pixel, exact quotients included (115 x 66 / 345 is 22, where a floating
    // 115 / 345 x 66 falls just short of it).
    const struct {
        // The column is x times 66 / 345 rounded down: 5 gives 0.96 and stays in column 0, 6 gives
        // 1.15 and is in column 1, 335 gives 64.09 and is the first spare column.
        int x, column;
    } columns[] = {{0, 0}, {5, 0}, {6, 1}, {114, 21}, {115, 22}, {230, 44}, {334, 63}, {335, 64}, {344, 65}};
    for (const auto& c : columns)
        EXPECT_EQ(Form.XToSlot(c.x), c.column) << "x " << c.x;
    // -1 x 66 / 345 is about -0.19. Cutting off the fraction would give 0, a real slot.
    EXPECT_EQ(Form.XToSlot(-1), -1); // floor, left of the box
}

TEST_F(TPaintFixture, AmountInSlots) {
    const struct {
        double amount;
        // The amount is a percentage of 64 slots, rounded: 20 gives 12.8 and so 13, 10 gives 6.4
        // and so 6. The result stays within 1 .. 64: amount 1 gives 0.64 and still paints one
        // slot.
        int inSlots;
    } cases[] = {{20, 13}, {1, 1}, {10, 6}, {50, 32}, {100, 64}, {0, 1}, {150, 64}};
    for (const auto& c : cases) {
        // Set as text, as typing would do it, to try 0 and 150, which lie outside the field's
        // limits of 1 and 100.
        Form.neAmount->setText(QString::number(c.amount));
        EXPECT_EQ(Form.AmountInSlots(), c.inSlots) << "amount " << c.amount;
    }
}

// ---- Building and blending --------------------------------------------------------------------

TEST_F(TPaintFixture, FiveClicksFillAClearedPaint) {
    // Clear is expected to reset the count alone. A maintainer must therefore not read a slot at
    // or beyond FCount as empty by its colour.
    const TPaintColors before = Form.FColors;
    Form.Button1->click();
    EXPECT_EQ(Form.FCount, 0);
    EXPECT_EQ(Form.FColors, before); // cleared slots keep their colours, unseen

    const TColor colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0xABCDEF};
    // Amount 20 adds 13 slots a click. The fifth click would reach 65 and is cut to 64, so it adds
    // just 12.
    const int counts[] = {13, 26, 39, 52, 64};
    for (int click = 0; click < 5; ++click) {
        Form.sColor->SetBrushColor(colours[click]);
        Move(click * 60); // wherever the pointer is, the preview sits at the end of the paint
        // While the paint is incomplete the preview starts at FCount, whatever x is: 0, 13, 26, 39
        // and 52 before the five clicks.
        EXPECT_EQ(Form.FHoverSlot, 13 * click);
        Press();
        EXPECT_EQ(Form.FCount, counts[click]);
    }
    // Dividing by 13 finds the click that filled a slot: slots 0 .. 12 belong to the first, and
    // slots 52 .. 63 to the fifth, since 63 / 13 is 4.
    for (int slot = 0; slot < 64; ++slot)
        EXPECT_EQ(Form.FColors[std::size_t(slot)], colours[slot / 13]) << "slot " << slot;
}

TEST_F(TPaintFixture, HoverOnACompletePaintStaysInsideTheSlots) {
    const struct {
        double amount;
        // The slots that the amount covers, by the rounding tested in AmountInSlots.
        int a;
    } amounts[] = {{20, 13}, {1, 1}, {100, 64}};
    for (const auto& amount : amounts) {
        SetAmount(amount.amount);
        // Inside the box, and beyond it while a held button keeps the pointer's moves coming.
        for (int x = -30; x < 400; ++x) {
            // The range -30 .. 399 gives columns from -6 to 76, well past both ends, so both
            // limits of the clamp are exercised.
            Move(x);
            const int column = Form.XToSlot(x);
            // The preview is centred on the pointer's column and then pushed back inside. With 13
            // slots the start is the column less 6, kept within 0 .. 51; with 64 slots the one
            // possible start is 0.
            ASSERT_EQ(Form.FHoverSlot, std::clamp(column - amount.a / 2, 0, 64 - amount.a))
                << "amount " << amount.amount << ", x " << x;
        }
    }
    // Amount 20: slots 0 .. 6 start the range at 0; slot 57 and the spare columns at 51.
    SetAmount(20);
    for (int column : {0, 3, 6, 7, 57, 60, 64, 65}) {
        // One pixel past the edge, because a rounded edge can still belong to the column before:
        // SlotToX(1) is 5, and XToSlot(5) is 0.
        Move(Form.SlotToX(column) + 1);
        EXPECT_EQ(Form.FHoverSlot, column <= 6 ? 0 : (column >= 57 ? 51 : column - 6)) << "column " << column;
    }
}

TEST_F(TPaintFixture, PressWithoutPreviewChangesNothing) {
    // The form has had no mouse move yet. The test rests on this state, so it is asserted before
    // the presses.
    ASSERT_EQ(Form.FHoverSlot, -1);
    const TPaintColors before = Form.FColors;
    Form.sColor->SetBrushColor(0x000000);
    Press();
    // The second press meets an incomplete paint, where a click with a preview would add slots;
    // without one it must not add either.
    Form.FCount = 20;
    Press(Qt::RightButton);
    EXPECT_EQ(Form.FColors, before);
    EXPECT_EQ(Form.FCount, 20);
}

TEST_F(TPaintFixture, BlendingTakesTheTruncatedMeanOfEachChannel) {
    const struct {
        // Each channel is the sum halved and cut down: 0 and 255 give 127, 0x20 and 0x0F give 47 /
        // 2 = 23 = 0x17. The pending colour's fourth byte is 0, so 0xAB in the result can come
        // only from the slot.
        TColor slot, pending, blended;
    } cases[] = {
        {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(127, 127, 127)},
        {Rgb(0x10, 0x20, 0x30, 0xAB), Rgb(0x0F, 0x0F, 0x0F),
         Rgb(0x0F, 0x17, 0x1F, 0xAB)},                       // fourth byte stays
        {Rgb(200, 7, 99), Rgb(200, 7, 99), Rgb(200, 7, 99)}, // the same colour
    };
    SetAmount(20);
    for (const auto& c : cases) {
        Uniform(c.slot);
        Form.sColor->SetBrushColor(c.pending);
        Move(Form.SlotToX(30)); // slots 24 .. 36
        // Column 30 less 6 is 24, and 13 slots from there end at 36. The loop below also checks
        // that the slots on both sides keep their colour.
        ASSERT_EQ(Form.FHoverSlot, 24);
        Press(Qt::MiddleButton); // any button
        for (int slot = 0; slot < 64; ++slot)
            EXPECT_EQ(Form.FColors[std::size_t(slot)], slot >= 24 && slot <= 36 ? c.blended : c.slot)
                << "slot " << slot;
        // Blending into a complete paint must not move the count.
        EXPECT_EQ(Form.FCount, 64);
    }
}

// A double click: the second press sees the preview of the first, now the slots just added.
TEST_F(TPaintFixture, SecondPressWithoutMoveBlendsIntoWhatWasJustAdded) {
    // Ten filled slots put the preview at slot 10, so the first press adds slots 10 .. 22 and the
    // count becomes 23, while the preview stays at 10.
    Form.FCount = 10;
    Form.sColor->SetBrushColor(Rgb(40, 50, 60));
    Move(100);
    Press();
    ASSERT_EQ(Form.FCount, 23);
    // Qt delivers the second press of a double click as its own event type, not as another
    // MouseButtonPress, so it is sent here by hand.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(100, 10), Form.pb->mapToGlobal(QPointF(100, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.pb, &twice);
    EXPECT_EQ(Form.FCount, 23);
    // Blending a colour with itself gives the same colour, since (40 + 40) / 2 is 40, so the
    // double click leaves no trace in the slots it hits.
    for (int slot = 10; slot < 23; ++slot)
        EXPECT_EQ(Form.FColors[std::size_t(slot)], Rgb(40, 50, 60)) << "slot " << slot;

    // The preview is still on slot 10, so a new colour now blends there rather than adding.
    Form.sColor->SetBrushColor(Rgb(0, 0, 0));
    Press();
    EXPECT_EQ(Form.FCount, 23);
    // Halfway from 40, 50, 60 to black. Had the press added slots instead, slot 10 would still
    // hold the old colour and the count would be 36.
    EXPECT_EQ(Form.FColors[10], Rgb(20, 25, 30));
}

TEST_F(TPaintFixture, LeavingTheBoxHidesThePreview) {
    // The mouse-out timer runs only while the form is visible, so this test needs a real window
    // and a real pointer, unlike those that just send events.
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    // The timer looks at the real pointer and the preview follows move events, so both have to be
    // put over the box.
    QCursor::setPos(Form.pb->mapToGlobal(QPoint(100, 10)));
    Move(100);
    ASSERT_GE(Form.FHoverSlot, 0);
    // Long enough for the 40 ms timer to fire several times and wrongly clear the preview, if it
    // were going to.
    QTest::qWait(150);
    EXPECT_GE(Form.FHoverSlot, 0) << "the pointer is still over the box";

    // The box is 345 by 33, so these points lie exactly one pixel beyond the bottom, right, left
    // and top edges.
    for (const QPoint outside : {QPoint(100, 33), QPoint(345, 10), QPoint(-1, 10), QPoint(100, -1)}) {
        // The previous round left the preview hidden. Coming back inside and moving restores it,
        // otherwise the wait below would succeed at once and prove nothing.
        QCursor::setPos(Form.pb->mapToGlobal(QPoint(100, 10)));
        Move(100);
        QCursor::setPos(Form.pb->mapToGlobal(outside));
        EXPECT_TRUE(QTest::qWaitFor([this] { return Form.FHoverSlot == -1; }, 1000))
            << outside.x() << ", " << outside.y();
    }

    // Hidden, the preview goes and the timer stops; shown again, it watches the pointer again.
    QCursor::setPos(Form.pb->mapToGlobal(QPoint(100, 10)));
    Move(100);
    ASSERT_GE(Form.FHoverSlot, 0);
    Form.hide();
    // Checked right after hide(), with no waiting: hiding itself must clear the preview, as the
    // stopped timer can no longer do it.
    EXPECT_EQ(Form.FHoverSlot, -1);
    EXPECT_FALSE(Form.tmPBMouseOut->isActive());
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    EXPECT_TRUE(Form.tmPBMouseOut->isActive());
    // Set by hand so that there is something to clear without a mouse move. When it falls back to
    // -1 the restarted timer must have done it.
    Form.FHoverSlot = 5;
    QCursor::setPos(Form.pb->mapToGlobal(QPoint(100, -1)));
    EXPECT_TRUE(QTest::qWaitFor([this] { return Form.FHoverSlot == -1; }, 1000));
}

// ---- Drawing ----------------------------------------------------------------------------------

TEST_F(TPaintFixture, EmptyPaintShowsTheFrameAndTheArrowhead) {
    Form.FCount = 0;
    const QImage box = Box();
    ASSERT_EQ(box.size(), QSize(345, 33));
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 345; ++x) {
            // The frame surrounds the 64 slots, x 0 .. 334, and not the whole box: the two spare
            // columns to its right stay outside it.
            const bool frame = x <= 334 && (x == 0 || x == 334 || y == 0 || y == 32);
            if (frame) {
                // ASSERT stops at the first wrong pixel; a general mistake would otherwise report
                // thousands of the 11385 pixels.
                ASSERT_EQ(box.pixel(x, y), black) << x << ", " << y;
            } else if (x >= 5) {
                // Inside the frame x 1 .. 4 is passed over here because the arrowhead is drawn
                // there; its pixels are checked below.
                ASSERT_EQ(box.pixel(x, y), Face()) << x << ", " << y;
            }
        }
    // The arrowhead fills x 1 .. 4: its tip at the middle, its back from y 2 to 31.
    EXPECT_EQ(box.pixel(1, 16), black);
    EXPECT_EQ(box.pixel(2, 16), black);
    for (int y = 2; y <= 31; ++y)
        EXPECT_EQ(box.pixel(4, y), black) << y;
    // Above and below the slope of the arrowhead the background must show, so a filled rectangle
    // would not pass.
    EXPECT_EQ(box.pixel(1, 5), Face());
    EXPECT_EQ(box.pixel(2, 28), Face());
}

TEST_F(TPaintFixture, CompletePaintShowsItsSlotsAndThePreview) {
    SetAmount(20);
    Form.sColor->SetBrushColor(Rgb(1, 2, 3));
    // Column 16 less 6 gives slot 10, and 13 slots from there end with 22.
    Move(Form.SlotToX(16)); // preview on slots 10 .. 22
    ASSERT_EQ(Form.FHoverSlot, 10);
    const QImage box = Box();
    // The right edge is the left edge of the slot after the preview, so it is not part of it:
    // slots 10 .. 22 cover x 52 .. 119.
    const int previewLeft = Form.SlotToX(10), previewRight = Form.SlotToX(23);
    for (int slot = 0; slot < 64; ++slot)
        for (int x = Form.SlotToX(slot); x < Form.SlotToX(slot + 1); ++x)
            for (int y = 0; y < 33; ++y) {
                // The order of the cases below is the order of drawing seen from the top: the
                // frame wins over the preview, and the preview over the slot. The preview covers y
                // 4 .. 28, leaving a strip of the slot's own colour above and below.
                QRgb expected = ScreenRgb(Form.FColors[std::size_t(slot)]);
                if (x == 0 || x == 334 || y == 0 || y == 32)
                    expected = qRgb(0, 0, 0);
                else if (x >= previewLeft && x < previewRight && y >= 4 && y <= 28)
                    expected = ScreenRgb(Rgb(1, 2, 3));
                ASSERT_EQ(box.pixel(x, y), expected) << x << ", " << y;
            }
    // The arrowhead after the last slot, then the face colour.
    EXPECT_EQ(box.pixel(339, 16), qRgb(0, 0, 0));
    for (int x = 340; x < 345; ++x)
        EXPECT_EQ(box.pixel(x, 16), Face());

    // Adding near the end, the preview reaches past the frame to the box's edge.
    Form.FCount = 60;
    Move(10);
    const QImage adding = Box();
    EXPECT_EQ(adding.pixel(344, 16), ScreenRgb(Rgb(1, 2, 3)));
    // One row above the preview, in a spare column, the background is still there.
    EXPECT_EQ(adding.pixel(344, 3), Face());
    // x 310 lies in slot 59, x 308 .. 313, the last filled slot, just left of the preview.
    EXPECT_EQ(adding.pixel(310, 3), ScreenRgb(Form.FColors[59]));
}

// ---- Brightness and saturation ----------------------------------------------------------------

TEST_F(TPaintFixture, BrightnessSteps) {
    // Worked values, halves going to even (225 + 1.5 and 30 x 0.95 = 28.5).
    const struct {
        QPushButton* button;
        // "b+" moves a channel a twentieth of the way to 255 and "b-" takes a twentieth off: 0
        // gives 12.75 and so 13, 245 gives 245.5 and so 246, 255 gives 242.25 and so 242, and 10
        // gives 9.5 and so stays 10.
        int from, to;
    } cases[] = {{Form.btnBUp, 0, 13},    {Form.btnBUp, 245, 246},   {Form.btnBUp, 225, 226},
                 {Form.btnBUp, 255, 255}, {Form.btnBDown, 255, 242}, {Form.btnBDown, 11, 10},
                 {Form.btnBDown, 10, 10}, {Form.btnBDown, 30, 28},   {Form.btnBDown, 0, 0}};
    for (const auto& c : cases) {
        // The fourth byte 0x5A is no colour channel and has to come through both buttons
        // unchanged.
        Uniform(Rgb(c.from, c.from, c.from, 0x5A));
        c.button->click();
        EXPECT_EQ(Form.FColors[7], Rgb(c.to, c.to, c.to, 0x5A))
            << c.button->text().toStdString() << " " << c.from;
    }
    // "b+" leaves exactly the channels of 246 or more alone, "b-" exactly those of 10 or less;
    // every other channel moves one way by a step.
    for (int c = 0; c < 256; ++c) {
        Uniform(Rgb(c, c, c));
        Form.btnBUp->click();
        const int up = Byte(Form.FColors[0], 0);
        // At 246 the step is 0.45 and rounds away; at 245 it is exactly 0.5 and the even neighbour
        // is 246, so 245 still moves.
        EXPECT_EQ(up == c, c >= 246) << c;
        // The longest step is 12.75, taken from 0, and rounds to 13; the result must not pass 255.
        EXPECT_TRUE(up >= c && up <= std::min(255, c + 13)) << c;
        Uniform(Rgb(c, c, c));
        Form.btnBDown->click();
        const int down = Byte(Form.FColors[0], 0);
        EXPECT_EQ(down == c, c <= 10) << c;
        // The longest step down is 12.75 too, taken from 255, which ends at 242.
        EXPECT_TRUE(down <= c && down >= c - 13) << c;
    }
}

TEST_F(TPaintFixture, SaturationSteps) {
    const struct {
        QPushButton* button;
        // "s+" cuts a channel at or below the mean to a fifth and moves one above it a tenth of
        // the way to 255: with 200, 100, 50 the mean is about 117, giving 205.5, 20 and 10. "s-"
        // moves each channel a fifth of the way to the mean, so 255 with a mean of 85 becomes 255
        // - 34 = 221 and 0 becomes 17. A mean taken again after red would give about 15 for green.
        TColor from, to;
    } cases[] = {
        {Form.btnSatUp, Rgb(100, 100, 100), Rgb(20, 20, 20)}, // at the mean: a fifth
        {Form.btnSatUp, Rgb(200, 100, 50), Rgb(206, 20, 10)},
        {Form.btnSatUp, Rgb(90, 91, 92, 0x33), Rgb(18, 18, 108, 0x33)}, // 91 is the mean
        {Form.btnSatDown, Rgb(200, 100, 50), Rgb(183, 103, 63)},
        // The mean is taken before the click: 85 for every channel, not a new one after red.
        {Form.btnSatDown, Rgb(255, 0, 0), Rgb(221, 17, 17)},
        {Form.btnSatDown, Rgb(7, 7, 7, 0xEE), Rgb(7, 7, 7, 0xEE)},
    };
    for (const auto& c : cases) {
        Uniform(c.from);
        c.button->click();
        // Slot 63, the last one, shows that the operation reached the end of a complete paint.
        EXPECT_EQ(Form.FColors[63], c.to) << c.button->text().toStdString() << " on " << std::hex << c.from;
    }
}

TEST_F(TPaintFixture, OperationsChangeOnlyTheFilledSlots) {
    for (QPushButton* button : {Form.btnBUp, Form.btnBDown, Form.btnSatUp, Form.btnSatDown, Form.Button2}) {
        SCOPED_TRACE(button->text().toStdString());
        // The colour is chosen so that each button must change it. For mixing the fourth byte
        // guarantees this: it goes from 0x77 to 0 even when the noise happens to be zero.
        Uniform(Rgb(200, 100, 50, 0x77));
        Form.FCount = 10;
        button->click();
        for (int slot = 0; slot < 64; ++slot)
            EXPECT_EQ(Form.FColors[std::size_t(slot)] == Rgb(200, 100, 50, 0x77), slot >= 10)
                << "slot " << slot;
        EXPECT_EQ(Form.FCount, 10);

        // An empty paint: nothing changes, and mixing draws no random number.
        Form.FCount = 0;
        const TPaintColors before = Form.FColors;
        // Draws are counted as well as colours compared, because a needless draw would shift the
        // random sequence for whatever uses it next, without showing in the paint.
        const std::uint64_t draws = RandomDrawCount();
        button->click();
        EXPECT_EQ(Form.FColors, before);
        EXPECT_EQ(RandomDrawCount(), draws);
    }
}

// ---- Mixing -----------------------------------------------------------------------------------

// The noise of one mix: one draw in [0, 50) for each channel of each slot, red, green, blue, slot
// by slot, less 25.
std::vector<int> NoiseFor(std::uint64_t seed, int count) {
    // Draws the numbers ahead of the mix to learn what it will meet. The caller must click Button2
    // with no other random draw in between, or the sequence no longer lines up.
    RandSeed(seed);
    std::vector<int> noise;
    for (int i = 0; i < 3 * count; ++i)
        noise.push_back(RandomInt(50) - 25);
    // Starts the same sequence again, so the mix draws exactly the numbers collected here.
    RandSeed(seed);
    return noise;
}

TEST_F(TPaintFixture, MixingOneSlotKeepsItsColourUpToTheNoise) {
    bool clamped = false;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        // Red at 0 and green at 255 sit on the limits, so noise in one direction is clamped away;
        // blue at 128 stays between 103 and 152 and shows the noise in full.
        Uniform(Rgb(0, 255, 128, 0xAB));
        Form.FCount = 1;
        // With one slot there is no neighbour to weigh, so the mix is the slot's own colour plus
        // these three numbers.
        const std::vector<int> noise = NoiseFor(seed, 1);
        Form.Button2->click();
        const TColor mixed = Form.FColors[0];
        EXPECT_EQ(mixed, Rgb(std::max(0, noise[0]), std::min(255, 255 + noise[1]), 128 + noise[2]))
            << "seed " << seed; // the fourth byte becomes 0
        for (int channel = 0; channel < 3; ++channel) {
            // The noise is a number of 0 .. 49 less 25, so a channel may fall by 25 but rise by no
            // more than 24.
            const int moved = Byte(mixed, channel) - Byte(Rgb(0, 255, 128), channel);
            EXPECT_TRUE(moved >= -25 && moved <= 24) << moved;
        }
        clamped = clamped || noise[0] < 0 || noise[1] > 0;
        // Slot 1 lies beyond the count and must keep even its fourth byte.
        EXPECT_EQ(Form.FColors[1], Rgb(0, 255, 128, 0xAB));
    }
    EXPECT_TRUE(clamped) << "some seed should push a channel past its limit";
}

// Two slots: each weighs the other (1 - 1/2)^6 = 1/64, so black and 130 become 130/65 = 2 and
// 130 x 64/65 = 128, both worked out from the colours before the mix.
TEST_F(TPaintFixture, MixingWeighsNeighboursFromTheColoursBeforeTheMix) {
    for (std::uint64_t seed : {3u, 17u, 99u}) {
        // Every slot beyond the two gets a colour of its own, and slot 2 is checked at the end to
        // show that the mix neither read it into the result nor changed it.
        Uniform(Rgb(9, 9, 9, 0x44));
        Form.FColors[0] = Rgb(0, 0, 0);
        Form.FColors[1] = Rgb(130, 130, 130, 0x11);
        Form.FCount = 2;
        const std::vector<int> noise = NoiseFor(seed, 2);
        // Read after NoiseFor, so that its own draws do not enter the difference: two slots with
        // three channels each make six.
        const std::uint64_t draws = RandomDrawCount();
        Form.Button2->click();
        EXPECT_EQ(RandomDrawCount() - draws, 6u);
        // Around 2 the noise can go below zero and needs the clamp; around 128 it cannot reach
        // either limit, so slot 1 is compared without one.
        EXPECT_EQ(Form.FColors[0],
                  Rgb(std::max(0, 2 + noise[0]), std::max(0, 2 + noise[1]), std::max(0, 2 + noise[2])))
            << "seed " << seed;
        EXPECT_EQ(Form.FColors[1], Rgb(128 + noise[3], 128 + noise[4], 128 + noise[5])) << "seed " << seed;
        EXPECT_EQ(Form.FColors[2], Rgb(9, 9, 9, 0x44));
    }

    // A paint of one colour stays that colour, up to each slot's own noise.
    Uniform(Rgb(90, 140, 200));
    const std::vector<int> noise = NoiseFor(5, 64);
    Form.Button2->click();
    for (int slot = 0; slot < 64; ++slot)
        EXPECT_EQ(Form.FColors[std::size_t(slot)],
                  Rgb(90 + noise[3 * slot], 140 + noise[3 * slot + 1], 200 + noise[3 * slot + 2]))
            << "slot " << slot;
}

// ---- Ending the dialog ------------------------------------------------------------------------

TEST_F(TPaintFixture, OkIsRefusedUntilThePaintIsComplete) {
    EXPECT_EQ(RunModal(Form,
                       [this] {
                           // One slot short, the closest an incomplete paint comes to being
                           // accepted.
                           Form.FCount = 63;
                           QTest::mouseClick(Form.Button3, Qt::LeftButton);
                           EXPECT_TRUE(Form.isVisible());
                           // With the focus in the amount field, Return has to travel to the
                           // default button, which must refuse just as the click did.
                           FocusControl(Form.neAmount);
                           QTest::keyClick(Form.neAmount, Qt::Key_Return); // the default button
                           EXPECT_TRUE(Form.isVisible());
                           EXPECT_EQ(Form.FCount, 63);
                           // Two refusals, two messages: one for the click and one for Return.
                           ASSERT_EQ(Messages, std::vector<QString>(2, Incomplete));
                           Form.FCount = 64;
                           QTest::mouseClick(Form.Button3, Qt::LeftButton);
                       }),
              QDialog::Accepted);
    // The accepted OK must not add a message of its own.
    EXPECT_EQ(Messages.size(), 2u);
}

// Cancel, Escape from wherever the focus is (also while typing an amount) and the close box.
TEST_F(TPaintFixture, EachWayOfCancellingGivesCancel) {
    // Builds the action for one control. Both arguments are captured by value because the lambda
    // runs later, inside RunModal; an empty text types nothing.
    const auto escapeIn = [](QWidget* control, const char* typed) {
        return [control, typed] {
            FocusControl(control);
            QTest::keyClicks(control, QString::fromLatin1(typed));
            QTest::keyClick(control, Qt::Key_Escape);
        };
    };
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"Cancel", [this] { QTest::mouseClick(Form.Button4, Qt::LeftButton); }},
        {"Escape typing an amount", escapeIn(Form.neAmount, "3")},
        {"Escape on OK", escapeIn(Form.Button3, "")},
        {"Escape on Mix colors", escapeIn(Form.Button2, "")},
        {"close box", [this] { Form.close(); }},
    };
    // The same form is shown again for each case, so this also checks that a cancelled editor can
    // be reopened.
    for (const auto& c : cases) {
        EXPECT_EQ(RunModal(Form, c.act), QDialog::Rejected) << c.name;
        EXPECT_FALSE(Form.isVisible()) << c.name;
    }
    EXPECT_TRUE(Messages.empty());
}

// The form's key handler runs before the control with the focus, even one that would keep every
// key to itself; a key it uses goes no further.
TEST(TKeyPreviewTest, TheFormSeesKeysBeforeItsControls) {
    // Accepts whatever key it gets and notes it, so a key missing from Keys was stopped before it
    // arrived.
    struct TGreedy : QWidget {
        std::vector<int> Keys;
        void keyPressEvent(QKeyEvent* event) override {
            Keys.push_back(event->key());
            event->accept();
        }
    };
    QWidget form;
    auto* greedy = new TGreedy;
    greedy->setParent(&form);
    std::vector<int> seen;
    // The handler's answer decides: true uses the key up, false lets it go on to the control. Here
    // only Escape is used up.
    auto* preview = new TKeyPreview(&form, [&seen](QKeyEvent* event) {
        seen.push_back(event->key());
        return event->key() == Qt::Key_Escape;
    });
    // The form's own keys are seen without this, as the third click shows; its child is named here
    // to have its keys seen first.
    preview->Watch({greedy});
    QTest::keyClick(greedy, Qt::Key_A);
    QTest::keyClick(greedy, Qt::Key_Escape);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(seen, (std::vector<int>{Qt::Key_A, Qt::Key_Escape, Qt::Key_Escape}));
    // Escape reached the handler but not the child; the A, which the handler declined, reached
    // both.
    EXPECT_EQ(greedy->Keys, std::vector<int>{Qt::Key_A});
}

// At the pointer; near the bottom of the 800 x 800 screen it moves up just enough to show whole.
TEST_F(TPaintFixture, OpensAtThePointerEachTime) {
    for (const QPoint point : {QPoint(300, 200), QPoint(20, 700), QPoint(10, 20)}) {
        QCursor::setPos(point);
        EXPECT_EQ(
            RunModal(
                Form,
                [this, point] {
                    const QRect frame = Form.frameGeometry();
                    ASSERT_LE(frame.height(), 800);
                    EXPECT_EQ(frame.topLeft(), QPoint(point.x(), std::min(point.y(), 800 - frame.height())))
                        << point.x() << "," << point.y();
                    EXPECT_TRUE(QRect(0, 0, 800, 800).contains(frame));
                    Form.reject();
                }),
            QDialog::Rejected);
    }
}

// The swatch opens the colour dialog on its colour (any button); the colour and the amount stay
// from one showing to the next.
TEST_F(TPaintFixture, PendingColourAndAmountStayBetweenShowings) {
    // Prepares the answer to a colour dialog and must be called before the click that opens it,
    // because that click returns only when the dialog has closed. The zero timer fires inside the
    // dialog's own event loop.
    const auto answerColourDialog = [](QColor expected, QColor chosen, bool accept) {
        // Captures by value: this function has returned, and its arguments are gone, by the time
        // the timer fires.
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->currentColor(), expected);
            // Set also when the dialog is rejected, so that the test sees a chosen colour being
            // dropped.
            dialog->setCurrentColor(chosen);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    };
    EXPECT_EQ(RunModal(Form,
                       [&] {
                           answerColourDialog(Qt::white, QColor(10, 20, 30), true);
                           QTest::mouseClick(Form.sColor, Qt::LeftButton);
                           EXPECT_EQ(Form.sColor->BrushColor(), Rgb(10, 20, 30));
                           answerColourDialog(QColor(10, 20, 30), QColor(99, 99, 99), false);
                           QTest::mouseClick(Form.sColor, Qt::RightButton);
                           EXPECT_EQ(Form.sColor->BrushColor(), Rgb(10, 20, 30));
                           // Selecting the old text lets the typed 50 replace it instead of being
                           // added to it.
                           Form.neAmount->selectAll();
                           QTest::keyClicks(Form.neAmount, QStringLiteral("50"));
                           QTest::mouseClick(Form.Button4, Qt::LeftButton);
                       }),
              QDialog::Rejected);
    // The first showing ended with Cancel, and still the pending colour and the amount must be
    // there: they belong to the editor, not to the paint that was given up.
    EXPECT_EQ(RunModal(Form,
                       [this] {
                           EXPECT_EQ(Form.sColor->BrushColor(), Rgb(10, 20, 30));
                           EXPECT_EQ(Form.neAmount->text(), "50");
                           EXPECT_EQ(Form.AmountInSlots(), 32);
                           Form.reject();
                       }),
              QDialog::Rejected);
}

// ---- The hand-over with the brush settings ----------------------------------------------------

TEST_F(TPaintFixture, OkHandsThePaintBackAndRendersTheBrushAfresh) {
    TfrmSettings settings;
    const TPaintColors start = settings.FPaint;
    // Puts the editor in a state that differs in both count and colours, so a hand-over that
    // forgot either one would show.
    Form.FCount = 5; // whatever the last showing left, the editor gets the whole paint
    Form.FColors.fill(0);

    TPaintColors edited{};
    // The largest byte in the middle row of the colour map, read as three bytes a pixel; the row
    // through the middle is sure to cross the tip's centre line.
    const auto brightest = [&settings] {
        const std::uint8_t* row = settings.FTipColors.ScanLine(settings.FTipColors.Height() / 2);
        return *std::max_element(row, row + 3 * settings.FTipColors.Width());
    };
    ASSERT_EQ(brightest(), 255);
    std::uint64_t draws = RandomDrawCount();
    // Captures by reference safely because the click on btnEditPaint below returns only after the
    // dialog has ended, while these locals still exist.
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), &Form);
        EXPECT_EQ(Form.FColors, start);
        EXPECT_EQ(Form.FCount, 64);
        Form.btnBDown->click();
        edited = Form.FColors;
        // Taken just before OK, so draws made while opening the dialog or pressing "b-" cannot
        // pass for the rendering that OK causes.
        draws = RandomDrawCount();
        QTest::mouseClick(Form.Button3, Qt::LeftButton);
    });
    settings.btnEditPaint->click();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_NE(edited, start);
    EXPECT_EQ(settings.FPaint, edited);
    EXPECT_GT(RandomDrawCount(), draws) << "a fresh tip is rendered";
    // The colour map follows the new, darker paint: its brightest byte is lower.
    EXPECT_LT(brightest(), 255);

    // OK with nothing changed still renders new fibres.
    draws = RandomDrawCount();
    QTimer::singleShot(0, [this] { QTest::mouseClick(Form.Button3, Qt::LeftButton); });
    settings.btnEditPaint->click();
    EXPECT_EQ(settings.FPaint, edited);
    EXPECT_GT(RandomDrawCount(), draws);
}

TEST_F(TPaintFixture, CancellingLeavesTheBrushUntouched) {
    TfrmSettings settings;
    const TPaintColors start = settings.FPaint;
    // Copies taken before the editor opens, for comparing the paint, the tip's settings and both
    // bitmaps after each way of cancelling.
    const TBrushTipParams tip = settings.FTip;
    const QImage mask = BitmapToImage(settings.FTipMask), colours = BitmapToImage(settings.FTipColors);
    const std::function<void()> endings[] = {
        [this] { QTest::mouseClick(Form.Button4, Qt::LeftButton); },
        [this] { QTest::keyClick(Form.neAmount, Qt::Key_Escape); },
        [this] { Form.close(); },
    };
    for (const auto& end : endings) {
        const std::uint64_t draws = RandomDrawCount();
        QTimer::singleShot(0, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), &Form);
            // The editor's paint is first changed and then cleared, so both its colours and its
            // count differ from the brush when the dialog is cancelled.
            Form.btnBUp->click();
            Form.Button1->click();
            end();
        });
        settings.btnEditPaint->click();
        EXPECT_FALSE(Form.isVisible());
        EXPECT_EQ(settings.FPaint, start);
        // The bitmaps alone would not show a rendering that was made and thrown away; the draw
        // count does.
        EXPECT_EQ(RandomDrawCount(), draws) << "nothing rendered";
        EXPECT_EQ(BitmapToImage(settings.FTipMask), mask);
        EXPECT_EQ(BitmapToImage(settings.FTipColors), colours);
        EXPECT_EQ(settings.FTip.Size, tip.Size);
        EXPECT_EQ(settings.FTip.Angle, tip.Angle);
    }
}

// ---- Paint files ------------------------------------------------------------------------------

struct TPaintFilesFixture : TPaintFixture {
    // A fresh shipped folder and painter's folder for each test.
    const test::TPresetFolders Folders;

    // In the working folder, beside the shipped "Presets".
    QString Path(const char* name) const { return Folders.Run() + '/' + QString::fromLatin1(name); }

    // Answers the next file dialog with a name, after a look at it.
    void Answer(const QString& name, const std::function<void(QFileDialog&)>& look = nullptr) {
        QTimer::singleShot(0, [name, look] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->nameFilters(), QStringList{"Paint files (*.pnt)"});
            EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
            if (look)
                look(*dialog);
            // As if typed: the name field takes a selected name only while it has no focus.
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            dialog->selectFile(name);
            static_cast<QDialog*>(dialog)->accept();
        });
    }
};

// Load opens on the shipped paints while the painter's folder holds none (a preset there is no
// paint); Save opens in the painter's folder, made for it; Load opens there once it holds a paint.
// Both folders are side-bar entries.
TEST_F(TPaintFilesFixture, ButtonsSaveAndLoadThroughTheirDialogs) {
    WriteFileBytes(Folders.Shipped() + "/shipped.pnt", QByteArray(256, '\x40'));
    ASSERT_TRUE(QDir().mkpath(Folders.Own()));
    WriteFileBytes(Folders.Own() + "/a preset.bps", "[Brush]\n");
    const QUrl own = QUrl::fromLocalFile(Folders.Own()), shipped = QUrl::fromLocalFile(Folders.Shipped());
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->directory().absolutePath(), Folders.Shipped());
        EXPECT_EQ(dialog->sidebarUrls().count(shipped), 1);
        dialog->reject();
    });
    Form.Button5->click();

    ASSERT_TRUE(QDir(Folders.DataHome()).removeRecursively());
    const QString path = Folders.Own() + "/mine.pnt";
    Form.btnBDown->click();
    const TPaintColors saved = Form.FColors;
    Answer(path, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog.directory().absolutePath(), Folders.Own());
        EXPECT_EQ(dialog.sidebarUrls().count(own), 1);
        EXPECT_EQ(dialog.sidebarUrls().count(shipped), 1);
    });
    Form.Button6->click();
    ASSERT_EQ(ReadFileBytes(path).size(), 256);

    // Into a cleared editor: the paint is complete again at once.
    Form.Button1->click();
    Form.FColors.fill(0);
    Answer(path, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile); // a name that is not there may be typed
        EXPECT_EQ(dialog.directory().absolutePath(), Folders.Own());
    });
    Form.Button5->click();
    EXPECT_EQ(Form.FCount, 64);
    EXPECT_EQ(Form.FColors, saved);

    // A cancelled dialog changes nothing.
    Form.Button1->click();
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    Form.Button5->click();
    EXPECT_EQ(Form.FCount, 0);
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(TPaintFilesFixture, SavingAnIncompletePaintOpensNoDialog) {
    Form.FCount = 63;
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialogShown = true;
            dialog->close();
        }
    });
    Form.Button6->click();
    QApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(Messages, std::vector<QString>{Incomplete});
    EXPECT_TRUE(QDir(Folders.Shipped()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Folders.Own()));
}

// A FIFO named as a paint: refused at once with its reason, the editor as it was, and nothing
// waits for a writer.
TEST_F(TPaintFixture, AFifoAsAPaintIsRefusedAtOnce) {
    QTemporaryDir folder;
    const QString pipe = folder.filePath(QStringLiteral("f.pnt"));
    MakeFifo(pipe);
    Form.FCount = 40;
    EXPECT_FALSE(WaitedOnFifo(pipe, [&] { Guarded([&] { Form.LoadPaint(pipe); }); }))
        << "waited for a writer";
    EXPECT_EQ(Errors, std::vector<QString>{"Cannot open file \"" + pipe + "\". It is not a regular file"});
    EXPECT_EQ(Form.FColors, TfrmSettings::StartPaint());
    EXPECT_EQ(Form.FCount, 40);
}

// A short file and a file that is not there are reported, and the editor stays as it was: no slot
// and not the count.
TEST_F(TPaintFilesFixture, LoadThatFailsChangesNothing) {
    const QString shortFile = Path("Presets/short.pnt");
    // 100 of the 256 bytes: enough for 25 whole slots, so a loader that filled the slots while
    // reading would leave visible changes.
    WriteFileBytes(shortFile, QByteArray(100, '\x7F'));
    const QString missing = Path("Presets/missing.pnt");
    const struct {
        QString name;
        QString message;
    } cases[] = {
        {shortFile, "Stream read error"},
        {missing, "Cannot open file \"" + missing + "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A successful load sets the count to 64, so both an empty and a partly filled editor
        // would reveal a count that was set too early.
        for (int count : {0, 40}) {
            Errors.clear();
            Form.FColors = TfrmSettings::StartPaint();
            Form.FCount = count;
            Answer(c.name);
            Form.Button5->click();
            EXPECT_EQ(Errors, std::vector<QString>{c.message});
            EXPECT_EQ(Form.FColors, TfrmSettings::StartPaint());
            EXPECT_EQ(Form.FCount, count);
        }
    }
}

TEST_F(TPaintFilesFixture, FailedSaveIsReportedAndTheOldFileStays) {
    // A plain file with the name of the needed folder makes it impossible to create anything
    // beneath it.
    WriteFileBytes(Path("plain"), "a file where a folder should be");
    const QString blocked = Path("plain/paint.pnt");
    Answer(blocked);
    Form.Button6->click();
    // Asserted first because the next line reads Errors[0].
    ASSERT_EQ(Errors.size(), 1u);
    // Only the beginning is compared; the reason that follows is left open.
    EXPECT_TRUE(Errors[0].startsWith("Cannot create file \"" + blocked + "\". ")) << Errors[0].toStdString();
    EXPECT_EQ(ReadFileBytes(Path("plain")), "a file where a folder should be");
}
