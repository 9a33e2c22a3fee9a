// A colour at hand: the settings window's Color wheel tab (the wheel's colour into the paint, as
// Ctrl+click and the paint editor's Add put one there; typed codes), the recent colours, and the
// letters a text field keeps while E goes to the menu elsewhere.
#include "FrameFixture.h"

#include "ColorSwatches.h"
#include "ColorWheel.h"
#include "DocFixture.h"
#include "ImageFileFixtures.h"
#include "ptvPaintFile.h"
#include "uPaint.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace ptv;
using namespace ptv::test;

namespace {

TColor Rgb(int r, int g, int b) {
    return TColor(b << 16 | g << 8 | r);
}

} // namespace

// The three tabs' captions fit the bar with no scroll buttons; the window grew to the right only.
TEST_F(TFrameFixture, TheColorWheelTabFitsBesideTheOtherTwo) {
    QTabWidget& tabs = *Settings.PageControl1;
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(2), "Color wheel");
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(tabs.tabBar()->tabRect(i).right(), tabs.width() - 1) << i;
    EXPECT_GE(tabs.width(), tabs.tabBar()->sizeHint().width());
    EXPECT_EQ(tabs.geometry().topLeft(), QPoint(8, 104));
    EXPECT_EQ(Settings.width(), tabs.width() + 17);
    EXPECT_LE(Settings.RecentSwatches->geometry().right(), Settings.TabSheet3->width());
}

// "Fill paint" gives what a Ctrl+click on that colour gives; "Add to paint" what the paint
// editor's Add gives in the middle of the paint at its present amount. Both make the colour the
// newest recent one.
TEST_F(TFrameFixture, TheWheelsColourGoesIntoThePaintAsCtrlClickAndAddPutIt) {
    TfrmPaint paintEditor;
    TfrmDoc* doc = NewDoc(60, 40);
    Fill(doc->FImage, 60, 40, 0x20, 0x90, 0xE0);
    doc->CanvasChanged();
    const QPoint at(doc->ImageToScreenX(30), doc->ImageToScreenY(20));
    CtrlClick(doc, at);
    const TColor taken = Rgb(0xE0, 0x90, 0x20);
    ASSERT_EQ(Settings.FPaint[0], taken);
    const TPaintColors byClick = Settings.FPaint;
    TBitmap coloursByClick;
    coloursByClick.Assign(Settings.FTipColors);
    EXPECT_EQ(Settings.RecentColors(), std::vector<TColor>{taken});

    Settings.FPaint = TfrmSettings::StartPaint();
    Settings.UpdateBrush();
    Settings.SetWheelColor(taken);
    Settings.btnFillPaint->click();
    EXPECT_EQ(Settings.FPaint, byClick);
    EXPECT_TRUE(SamePixels(Settings.FTipColors, coloursByClick));

    // Add: a paint of two halves, 25 % of it (16 slots) blended in its middle.
    TPaintColors paint{};
    for (int i = 0; i < 64; ++i)
        paint[std::size_t(i)] = i < 32 ? Rgb(200, 10, 10) : Rgb(10, 10, 200);
    paintEditor.neAmount->SetValue(25);
    paintEditor.FColors = paint;
    paintEditor.FCount = 64;
    paintEditor.sColor->SetBrushColor(Rgb(0, 255, 0));
    paintEditor.FHoverSlot = (64 - paintEditor.AmountInSlots()) / 2;
    paintEditor.pbMouseDown();
    Settings.FPaint = paint;
    Settings.SetWheelColor(Rgb(0, 255, 0));
    Settings.btnAddToPaint->click();
    EXPECT_EQ(Settings.FPaint, paintEditor.FColors);
    EXPECT_NE(Settings.FPaint, paint);
    EXPECT_EQ(Settings.RecentColors(), (std::vector<TColor>{Rgb(0, 255, 0), taken}));
}

// A colour taken from elsewhere becomes the wheel's, its swatch's and its code's: by a Ctrl+click on
// a picture, a click on a recent colour and the paint editor's Pick (which takes it as the colour to
// add, not into the whole paint). The wheel's own colour put into the paint keeps the wheel as it
// was, down to a dark colour's hue, which its whole levels would not give back.
TEST_F(TFrameFixture, TheWheelFollowsAColourTakenElsewhere) {
    TfrmPaint paintEditor;
    TfrmDoc* doc = NewDoc(60, 40);
    Fill(doc->FImage, 60, 40, 0x20, 0x90, 0xE0);
    doc->CanvasChanged();
    const TColor onCanvas = Rgb(0xE0, 0x90, 0x20), recent = Rgb(0x11, 0xAA, 0x44);
    const QPoint at(doc->ImageToScreenX(30), doc->ImageToScreenY(20));
    ASSERT_EQ(QApplication::widgetAt(doc->pb->mapToGlobal(at)), doc->pb);
    const struct {
        const char* Name;
        std::function<void()> Take;
        TColor Taken;
    } cases[] = {
        {"a Ctrl+click on the picture", [&] { CtrlClick(doc, at); }, onCanvas},
        {"a click on a recent colour",
         [&] {
             Settings.TakeColor(recent);
             QTest::mouseClick(Settings.RecentSwatches, Qt::LeftButton, Qt::NoModifier,
                               Settings.RecentSwatches->SlotRect(0).center());
         },
         recent},
        {"the paint editor's Pick",
         [&] {
             paintEditor.btnPickClick();
             paintEditor.PickAt(doc->pb->mapToGlobal(at), Qt::LeftButton);
             EXPECT_EQ(paintEditor.sColor->BrushColor(), onCanvas);
         },
         onCanvas},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Settings.SetWheelColor(Rgb(1, 2, 3));
        c.Take();
        EXPECT_EQ(Settings.WheelColor(), c.Taken);
        EXPECT_EQ(Settings.sWheelColor->BrushColor(), c.Taken);
        EXPECT_EQ(Settings.edColorCode->text(), TfrmSettings::ColorCode(c.Taken));
        EXPECT_EQ(Settings.RecentColors().front(), c.Taken);
    }
    // Pick leaves the brush's paint alone.
    EXPECT_EQ(Settings.FPaint[0], recent);

    // A dark colour chosen on the wheel, its hue far from what (2, 1, 1) would give back.
    TColorWheel& wheel = *Settings.ColorWheel;
    const TWheelLayout layout = wheel.WheelLayout();
    QTest::mouseClick(&wheel, Qt::LeftButton, Qt::NoModifier, wheel.HuePoint(20).toPoint());
    const QPoint dark(int(layout.Square.center().x()), int(layout.Square.bottom()) - 1);
    QTest::mouseClick(&wheel, Qt::LeftButton, Qt::NoModifier, dark);
    const QColor chosen = wheel.Color();
    ASSERT_LT(chosen.valueF(), 0.05);
    ASSERT_NE(QColor(TColorToQColor(Settings.WheelColor())).toHsv(), chosen.toHsv()) << "the test's premise";
    Settings.btnFillPaint->click();
    EXPECT_EQ(Settings.FPaint[0], Settings.WheelColor());
    EXPECT_EQ(wheel.Color(), chosen);
}

// A typed code becomes the wheel's colour (with or without "#", six digits or three); anything
// else leaves the wheel as it was and the field shows its colour again.
TEST_F(TFrameFixture, TypedColourCodes) {
    const struct {
        const char* Typed;
        bool Valid;
        TColor Colour;
    } cases[] = {
        {"#FF8000", true, Rgb(255, 128, 0)},
        {"1a2b3c", true, Rgb(0x1A, 0x2B, 0x3C)},
        {" #f80 ", true, Rgb(255, 136, 0)},
        {"#000000", true, Rgb(0, 0, 0)},
        {"#GG0000", false, 0},
        {"#12345", false, 0},
        {"", false, 0},
        {"red", false, 0},
        {"#1234567", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        Settings.SetWheelColor(Rgb(1, 2, 3));
        Settings.edColorCode->setText(QString::fromLatin1(c.Typed));
        EXPECT_EQ(Settings.ColorCodeEntered(), c.Valid);
        const TColor now = c.Valid ? c.Colour : Rgb(1, 2, 3);
        EXPECT_EQ(Settings.WheelColor(), now);
        EXPECT_EQ(Settings.edColorCode->text(), TfrmSettings::ColorCode(now));
        EXPECT_EQ(Settings.sWheelColor->BrushColor(), now);
    }
}

// The recent colours: newest first, a colour taken again moves to the front, never more than 12;
// a click on one fills the paint with it. A picked colour and a loaded paint's middle slot count
// as taken.
TEST_F(TFrameFixture, RecentColoursOrderDuplicatesAndLimit) {
    for (int i = 0; i < 14; ++i)
        Settings.TakeColor(Rgb(i, 0, 0));
    std::vector<TColor> expected;
    for (int i = 13; i >= 2; --i)
        expected.push_back(Rgb(i, 0, 0));
    EXPECT_EQ(Settings.RecentColors(), expected);
    Settings.TakeColor(Rgb(7, 0, 0));
    std::erase(expected, Rgb(7, 0, 0));
    expected.insert(expected.begin(), Rgb(7, 0, 0));
    EXPECT_EQ(Settings.RecentColors(), expected);
    ASSERT_EQ(Settings.RecentSwatches->Colors().size(), 12u);
    EXPECT_EQ(Settings.RecentSwatches->Colors()[0], QColor(7, 0, 0));

    // A click on the fifth fills the paint with it, and it moves to the front.
    const QPoint fifth = Settings.RecentSwatches->SlotRect(4).center();
    const TColor clicked = expected[4];
    QTest::mouseClick(Settings.RecentSwatches, Qt::LeftButton, Qt::NoModifier, fifth);
    for (TColor slot : Settings.FPaint)
        ASSERT_EQ(slot, clicked);
    EXPECT_EQ(Settings.RecentColors().front(), clicked);

    // The paint editor's loaded paint.
    TfrmPaint paintEditor;
    const QString path = Path("two.pnt");
    TPaintColors paint{};
    for (int i = 0; i < 64; ++i)
        paint[std::size_t(i)] = Rgb(i, 99, 0);
    SavePaintFile(path, paint);
    paintEditor.LoadPaint(path);
    EXPECT_EQ(Settings.RecentColors().front(), Rgb(32, 99, 0));
}

// A text field keeps its letters: #EEEEEE typed into the code field types it (E does not toggle
// the eraser there), and Enter makes it the wheel's colour.
TEST_F(TFrameFixture, TheCodeFieldKeepsTheLetterE) {
    Settings.show();
    Settings.PageControl1->setCurrentWidget(Settings.TabSheet3);
    Settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Settings));
    Settings.edColorCode->setFocus(Qt::MouseFocusReason);
    Settings.edColorCode->selectAll();
    QTest::keyClicks(Settings.edColorCode, QStringLiteral("#EEEEEE"));
    EXPECT_EQ(Settings.edColorCode->text(), "#EEEEEE");
    EXPECT_FALSE(Settings.cbEraser->isChecked());
    QTest::keyClick(Settings.edColorCode, Qt::Key_Return);
    EXPECT_EQ(Settings.WheelColor(), Rgb(0xEE, 0xEE, 0xEE));
}
