/*
 * Exercises the brush settings form: its start values, its layout, how a field's value becomes a
 * brush parameter and re-renders the tip, its colours and the preview, where the window snaps, and
 * how presets are saved and loaded. TSettingsFixture gives a test a fresh form, a temporary folder
 * and a list that catches reported errors. Data mostly runs from a widget into FTip, FTipMask and
 * FTipColors, or through a preset file and back into the widgets. Tests that open a file dialog
 * must queue their answer before clicking the button, because the click returns only when the
 * dialog has closed. The last test sets an environment variable to check which folder holds the
 * painter's presets.
 */
#include "uSettings.h"

#include "ptvCompositor.h"
#include "ptvShell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "../controls/QtTestSupport.h"
#include "../files/FileTestSupport.h"
#include "PresetFolders.h"

#include <numbers>

using namespace ptv;

namespace {

// googletest builds a new fixture for each test, so a test starts from the form's start state
// whatever an earlier one changed. Members are destroyed in reverse order, so the form is gone
// before the folder holding its preset files.
struct TSettingsFixture : testing::Test {
    QTemporaryDir Folder;
    TfrmSettings Form;
    // Messages in the order they were reported. Tests read it both to find an expected message
    // and, by its being empty, to show that nothing was reported.
    std::vector<QString> Errors;

    TSettingsFixture() {
        // ErrorSink outlives the fixture, while this lambda keeps a pointer to it. It is set in
        // the constructor body, after Form is built, so a message sent during the form's
        // construction would not be collected here.
        ErrorSink = [this](const QString& message) { Errors.push_back(message); };
    }
    // The destructor body runs before the members are destroyed, so the sink is cleared while
    // Errors still exists. Left set, a later message would be written through a dangling pointer.
    ~TSettingsFixture() override { ErrorSink = nullptr; }

    QString Path(const char* name) const { return Folder.filePath(QString::fromLatin1(name)); }

    // Types into a field as the painter would and leaves it.
    void Type(TNumberEdit* field, const char* text) {
        // Key events belong to the focused widget, and a widget has focus only in an active
        // window, so the form is shown and activated first. Activation is asynchronous, hence the
        // wait. A failed ASSERT leaves this helper only; the calling test carries on.
        if (!Form.isActiveWindow()) {
            Form.show();
            Form.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
        }
        field->setFocus();
        // With the old text selected, the first key replaces it: typing 0 into a field showing 70
        // gives "0", not "700". Focus is still in the field when this returns, so a test that
        // wants the text rewritten must move focus elsewhere itself.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
    }
};

} // namespace

TEST_F(TSettingsFixture, StartsWithTheStartBrush) {
    // Constructing the form is enough to set the global pointer; no test assigns it.
    EXPECT_EQ(frmSettings, &Form);
    // FTip holds the parameters the renderer works with, not the numbers on screen: roundness,
    // sharpness and density are hundredths of their fields, flow is thousandths, and the angle is
    // in radians, so -10 degrees becomes -0.1745.
    EXPECT_DOUBLE_EQ(Form.FTip.Size, 70);
    EXPECT_DOUBLE_EQ(Form.FTip.Roundness, 0.4);
    EXPECT_DOUBLE_EQ(Form.FTip.Sharpness, 0.67);
    EXPECT_DOUBLE_EQ(Form.FTip.Density, 0.7);
    EXPECT_DOUBLE_EQ(Form.FTip.Flow, 0.2);
    EXPECT_DOUBLE_EQ(Form.FTip.Angle, -0.17453292519943295);
    // The start palette is a ramp of 64 colours in steps of 0x400. The last is 0xFF0000 + 63 *
    // 0x400 = 0xFF0000 + 0xFC00 = 0xFFFC00, which the next check spells out.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Form.FPaint[std::size_t(i)], 0xFF0000u + 0x400u * TColor(i));
    EXPECT_EQ(Form.FPaint[63], 0xFFFC00u);
    // The tip bitmap is a square whose side is the diagonal of the brush's length and width, so it
    // holds the tip at any angle. Here the width is 70 * 0.4 = 28, and sqrt(70^2 + 28^2) = 75.4
    // rounds to 75.
    EXPECT_EQ(Form.FTipMask.Width(), 75);
    EXPECT_EQ(Form.FTipColors.Width(), 75);
    EXPECT_EQ(Form.FTipColors.Height(), 75);
    // The preview is cut to 55 pixels in height but keeps the full 75 in width, which is below its
    // 223-pixel limit.
    EXPECT_EQ(Form.iBrushTip->pixmap().size(), QSize(75, 55));
}

// The fields' whole values become exactly the decimal parameters they stand for: 70 % density is
// the double nearest 0.7, as extended precision gives it (plain doubles give 0.70000000000000007).
TEST_F(TSettingsFixture, FieldValuesBecomeTheParametersTheyShow) {
    // EXPECT_EQ compares doubles exactly, where EXPECT_DOUBLE_EQ would let values a few units in
    // the last place apart pass. The point of this test is that last place.
    EXPECT_EQ(Form.FTip.Density, 0.7) << "the start brush";
    Form.neTipSize->SetValue(1); // each value below renders the tip anew: keep it small
    struct Field {
        TNumberEdit* field;
        // A pointer to member lets one loop read a different parameter of the same FTip for each
        // row.
        double TBrushTipParams::*parameter;
        int first, last, scale; // the field's whole values, and the field value of 1.0
    } fields[] = {
        {Form.neTipRoundness, &TBrushTipParams::Roundness, 1, 100, 100},
        {Form.neTipSharpness, &TBrushTipParams::Sharpness, 0, 100, 100},
        {Form.neTipDensity, &TBrushTipParams::Density, 0, 100, 100},
        {Form.neTipFlow, &TBrushTipParams::Flow, 0, 1000, 1000},
    };
    for (const Field& f : fields)
        for (int value = f.first; value <= f.last; ++value) {
            // Setting the field updates FTip before SetValue returns, so the parameter can be read
            // straight away.
            f.field->SetValue(value);
            // The decimal text of value / scale, read as a double: the nearest double to it.
            const int digits = f.scale == 100 ? 2 : 3;
            // Adding the scale before taking the digits keeps leading zeros. For 7 at scale 100, 7
            // / 100 gives "0", 100 + 7 gives "107", and dropping its first character leaves "07",
            // so the text is "0.07". For 100 itself the result is "1.00".
            const std::string decimal =
                std::to_string(value / f.scale) + "." +
                std::to_string(f.scale + value % f.scale).substr(1, std::size_t(digits));
            // No row can produce -1, so a failed parse shows as a mismatch instead of passing with
            // a leftover value.
            double expected = -1;
            std::from_chars(decimal.data(), decimal.data() + decimal.size(), expected); // no locale
            ASSERT_EQ(Form.FTip.*f.parameter, expected) << f.field->toolTip().toStdString() << " " << value;
        }
}

TEST_F(TSettingsFixture, WindowAndControlsAsLaidOut) {
    EXPECT_EQ(Form.windowTitle(), "Brush Settings");
    // 242 x 418 as first laid out, 24 pixels taller for the Eraser box and wider, to the right,
    // as far as the third tab's caption needs.
    EXPECT_GE(Form.PageControl1->width(), 225);
    // The height is 418 + 24 = 442. The width follows the tab control, because its captions depend
    // on the font: at the least width of 225 the form is 225 + 17 = 242 wide.
    EXPECT_EQ(Form.size(), QSize(Form.PageControl1->width() + 17, 442));
    EXPECT_TRUE(Form.windowFlags() & Qt::Tool);
    // Above the frame it belongs to, not above other programs' windows.
    EXPECT_FALSE(Form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Form.palette().color(QPalette::Window), QColor(0xEF, 0xEF, 0xEF));
    EXPECT_EQ(Form.font().pixelSize(), 11);
    EXPECT_EQ(Form.pos().x(), 0);
    // The form is centred on the whole screen's height, not on the work area left by panels, so
    // geometry() is used here and not availableGeometry().
    EXPECT_EQ(Form.pos().y(), (Form.screen()->geometry().height() - 442) / 2);

    // One row per number field with the label that drags it. The angle has 0 for both limits yet
    // shows -10, and other tests set it to 400 and 720, so equal limits mean it is not limited.
    // The fade-out rectangle is built from two corners, both included, so rows 84 to 105 give the
    // same 22-pixel height as the others.
    struct Field {
        TNumberEdit* field;
        TAdjustLabel* label;
        const char* caption;
        double min, max;
        const char* text;
        const char* hint;
        QRect place;
    } fields[] = {
        {Form.neTipSize, Form.AdjustLabel1, "Size:", 1, 1000, "70", "Brush diameter", {104, 16, 89, 22}},
        {Form.neTipRoundness,
         Form.AdjustLabel2,
         "Roundness:",
         1,
         100,
         "40",
         "Brush aspect ratio",
         {104, 40, 89, 22}},
        {Form.neTipSharpness,
         Form.AdjustLabel3,
         "Sharpness:",
         0,
         100,
         "67",
         "Elliptical or rectangular shape",
         {104, 64, 89, 22}},
        {Form.neTipDensity,
         Form.AdjustLabel4,
         "Density:",
         0,
         100,
         "70",
         "Amount of fibers",
         {104, 88, 89, 22}},
        {Form.neTipFlow,
         Form.AdjustLabel6,
         "Flow:",
         0,
         1000,
         "200",
         "Consistence of paint (0..1000)",
         {104, 112, 89, 22}},
        {Form.neTipAngle, Form.AdjustLabel8, "Angle, degrees:", 0, 0, "-10", "Rotation", {104, 136, 89, 22}},
        {Form.neAbsorb,
         Form.AdjustLabel5,
         "Absorbtion:",
         0,
         1000,
         "0",
         "The amount of paint the brush absorbs (0..1000)",
         {104, 52, 89, 22}},
        // Beside the widened "Fade out:", ending where it was designed to end.
        {Form.neFadeOut, Form.AdjustLabel7, "pixels", 1, 100000, "100", "",
         QRect(QPoint(std::max(72, Form.cbFadeOut->geometry().right() + 1), 84), QPoint(152, 105))},
        {Form.neSatJitter, Form.AdjustLabel10, "Saturation jitter:", 0, 100, "0", "", {96, 112, 97, 22}},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(f.label->text(), f.caption);
        // A label acts on the field attached to it. A wrong pairing would look right on screen and
        // change another parameter when dragged.
        EXPECT_EQ(f.label->AttachedEdit(), f.field) << f.caption;
        EXPECT_EQ(f.label->Increment(), 1);
        EXPECT_EQ(f.field->Min(), f.min) << f.caption;
        EXPECT_EQ(f.field->Max(), f.max) << f.caption;
        EXPECT_EQ(f.field->text(), f.text) << f.caption;
        EXPECT_EQ(f.field->toolTip(), f.hint) << f.caption;
        EXPECT_EQ(f.field->geometry(), f.place) << f.caption;
    }

    struct Check {
        QCheckBox* box;
        const char* caption;
        bool checked;
        const char* hint;
    } checks[] = {
        {Form.cbPaint, "", true, "Toggle usage of paint"},
        {Form.cbPush, "Push", false, ""},
        {Form.cbSticky, "Sticky", false, "There is no movement"},
        {Form.cbDynStamp, "Dynamic stamp", false, ""},
        {Form.cbAirbrush, "Airbrush capabilities", false, ""},
        {Form.cbFadeOut, "Fade out:", false, ""},
    };
    for (const Check& c : checks) {
        EXPECT_EQ(c.box->text(), c.caption);
        EXPECT_EQ(c.box->isChecked(), c.checked) << c.caption;
        EXPECT_EQ(c.box->toolTip(), c.hint) << c.caption;
    }

    EXPECT_EQ(Form.Button1->text(), "Load preset...");
    EXPECT_EQ(Form.Button2->text(), "Save preset...");
    EXPECT_EQ(Form.btnEditPaint->text(), "Edit paint...");
    EXPECT_EQ(Form.btnEditPaint->toolTip(), "Click to show paint editor dialog box");
    EXPECT_EQ(Form.GroupBox1->title(), "Tip");
    // "      Paint", with more blanks where the font needs them for the check box in front.
    const QString paintTitle = Form.GroupBox2->title();
    // The number of leading blanks depends on the font, so the title is checked by its form: at
    // least six blanks in front, and nothing but "Paint" once they are trimmed.
    EXPECT_TRUE(paintTitle.startsWith("      ") && paintTitle.endsWith(" Paint") &&
                paintTitle.trimmed() == "Paint")
        << paintTitle.toStdString();
    // Cutting off the five letters of "Paint" leaves the blanks alone. Their width must cover the
    // check box's indicator plus 8 pixels, or the box would be drawn over the word.
    EXPECT_GE(QFontMetrics(Form.GroupBox2->font()).horizontalAdvance(paintTitle.left(paintTitle.size() - 5)),
              Form.cbPaint->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Form.cbPaint) + 8);
    EXPECT_EQ(Form.GroupBox5->title(), "Brush Dynamics");
    EXPECT_EQ(Form.GroupBox3->title(), "Effects");
    EXPECT_EQ(Form.Label1->text(), "Blend mode:");
    EXPECT_EQ(Form.PageControl1->tabText(0), "Tip/Color");
    EXPECT_EQ(Form.PageControl1->tabText(1), "Dynamics/Effects");
    EXPECT_EQ(Form.PageControl1->currentIndex(), 0);
    const QStringList modes = {"Normal",   "Screen",     "Color Dodge", "Linear Dodge",
                               "Multiply", "Color Burn", "Linear Burn"};
    // An ASSERT, because the loop below compares seven items by index. The order matters as well:
    // presets store the blend mode as its index in this list, so a reordering would change what
    // saved presets mean.
    ASSERT_EQ(Form.cbBlendMode->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Form.cbBlendMode->itemText(i), modes[i]);
    EXPECT_EQ(Form.cbBlendMode->currentIndex(), 0);
    EXPECT_FALSE(Form.cbBlendMode->isEditable());
}

TEST_F(TSettingsFixture, TypedValuesAreLimitedAtOnce) {
    // The parameter and the text part ways while a field is being edited. FTip already holds the
    // limit 1, but the text stays "0" so that the painter can go on typing; it becomes "1" only
    // when focus leaves.
    Type(Form.neTipSize, "0");
    EXPECT_EQ(Form.neTipSize->text(), "0");
    EXPECT_EQ(Form.FTip.Size, 1);
    EXPECT_EQ(Form.FTipMask.Width(), 1);
    Form.neTipFlow->setFocus(); // leaving rewrites the text
    EXPECT_EQ(Form.neTipSize->text(), "1");

    // 1500 is cut to the field's maximum of 1000, which is a flow of 1.0. The 1000 typed next is
    // within the limits and gives the same flow.
    Type(Form.neTipFlow, "1500");
    EXPECT_EQ(Form.FTip.Flow, 1.0);
    Type(Form.neTipFlow, "1000");
    EXPECT_EQ(Form.FTip.Flow, 1.0);
    // Angles are not wrapped to one turn: 720 degrees is stored as 4 pi, not as 0.
    Type(Form.neTipAngle, "720");
    EXPECT_DOUBLE_EQ(Form.FTip.Angle, 4 * std::numbers::pi);
}

TEST_F(TSettingsFixture, PushDisablesTheEditPaintButton) {
    EXPECT_TRUE(Form.btnEditPaint->isEnabled());
    // The button follows the check box at once, in both directions. Loading a preset has to keep
    // the two in step as well, which the preset tests check.
    Form.cbPush->setChecked(true);
    EXPECT_FALSE(Form.btnEditPaint->isEnabled());
    Form.cbPush->setChecked(false);
    EXPECT_TRUE(Form.btnEditPaint->isEnabled());
}

TEST_F(TSettingsFixture, ATipChangeRendersTipColoursAndPreview) {
    Form.neTipSize->SetValue(200); // side nearest(sqrt(200^2 + 80^2)) = 215
    EXPECT_EQ(Form.FTip.Size, 200);
    EXPECT_EQ(Form.FTipMask.Width(), 215);
    EXPECT_EQ(Form.FTipColors.Width(), 215);
    EXPECT_EQ(Form.FTipColors.Height(), 215);
    EXPECT_EQ(Form.iBrushTip->pixmap().size(), QSize(215, 55));

    // Dragging the Size label re-renders at every step.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // In a move event no button caused the event, so the first button argument is NoButton and the
    // held left button is in the second. The pointer goes from x = 5 to x = 15, and at 1 per pixel
    // that raises the size by 10.
    QMouseEvent move(QEvent::MouseMove, QPointF(15, 5), QPointF(15, 5), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // sendEvent delivers before it returns, so the new size can be checked without running the
    // event loop.
    QApplication::sendEvent(Form.AdjustLabel1, &press);
    QApplication::sendEvent(Form.AdjustLabel1, &move);
    EXPECT_EQ(Form.FTip.Size, 210);
    // The side is again the diagonal: the width is 210 * 0.4 = 84, and sqrt(210^2 + 84^2) = 226.2
    // rounds to 226.
    EXPECT_EQ(Form.FTipMask.Width(), 226);
}

// The preview is five stamps of the tip on white, its middle shown when the tip is larger.
TEST_F(TSettingsFixture, PreviewShowsFiveStampsOnWhite) {
    // One size on each side of the preview's width limit. At 70 the side is 75 and only the height
    // is cut; at 1000 the side is 1077 and both are.
    for (double size : {70.0, 1000.0}) {
        Form.neTipSize->SetValue(size);
        const int side = Form.FTipMask.Width();
        // The expected picture is built here from the form's own mask and colours, so the test
        // checks how the preview is composed and cropped, not how the tip is rendered.
        TBitmap whole(side, side, pf24bit);
        for (int row = 0; row < side; ++row)
            std::fill_n(whole.ScanLine(row), 3 * side, std::uint8_t(255));
        // Each stamp goes onto the result of the one before at the same place, so coverage builds
        // up and the number of stamps shows in the pixels.
        for (int i = 0; i < 5; ++i)
            StampDab(whole, 0, 0, Form.FTipColors, 0, 0, Form.FTipMask, 65536, bmNormal);
        // Images in different formats compare as unequal even with the same picture, so both sides
        // are converted to one format first.
        const QImage shown = Form.iBrushTip->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
        const int width = std::min(side, 223), height = std::min(side, 55);
        ASSERT_EQ(shown.size(), QSize(width, height));
        // The crop is centred with whole-number division. For side 75 it starts at (0, 10); for
        // side 1077 at ((1077 - 223) / 2, (1077 - 55) / 2) = (427, 511).
        const QImage middle = BitmapToImage(whole)
                                  .copy((side - width) / 2, (side - height) / 2, width, height)
                                  .convertToFormat(QImage::Format_RGB888);
        EXPECT_EQ(shown, middle) << "size " << size;
    }
}

TEST_F(TSettingsFixture, ClosingMinimisesAndTheWindowComesBack) {
    Form.show();
    Form.neTipSize->SetValue(33);
    // The close request is turned into minimising, so the form and the brush in it live on. Qt
    // still counts a minimised window as visible, hence both checks.
    Form.close();
    EXPECT_TRUE(Form.isMinimized());
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(Form.FTip.Size, 33);
    Form.BringBack();
    EXPECT_FALSE(Form.isMinimized());
    EXPECT_EQ(Form.neTipSize->GetValue(), 33);
}

// Each outer edge within 16 pixels of the same edge of the work area, inside or out, goes onto it.
TEST(SettingsSnap, EdgesWithinSixteenPixelsSnap) {
    // The area covers x from 0 to 800 and y from 30 to 800. For this window size, flush right is x
    // = 800 - 246 = 554 and flush bottom is y = 800 - 422 = 378, the snapped values in the table.
    const QRect screen(0, 30, 800, 770); // a panel above
    const QSize size(246, 422);
    // The cases sit on both sides of the limit: 538 is 16 short of 554 and snaps, 537 is 17 short
    // and stays. The last two show that the axes are handled apart, so in a corner both move: (10,
    // 390) goes to (0, 378).
    struct Case {
        QPoint at, snapped;
    } cases[] = {
        {{300, 200}, {300, 200}}, {{16, 200}, {0, 200}},    {{17, 200}, {17, 200}},
        {{-16, 200}, {0, 200}},   {{-17, 200}, {-17, 200}}, {{538, 200}, {554, 200}},
        {{537, 200}, {537, 200}}, {{570, 200}, {554, 200}}, {{300, 46}, {300, 30}},
        {{300, 14}, {300, 30}},   {{300, 47}, {300, 47}},   {{300, 362}, {300, 378}},
        {{10, 390}, {0, 378}},    {{560, 20}, {554, 30}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmSettings::SnapPosition(QRect(c.at, size), screen), c.snapped)
            << c.at.x() << "," << c.at.y();
}

TEST_F(TSettingsFixture, MovedNearAScreenEdgeItSnaps) {
    Form.show();
    // Showing a window queues events, some of which may place it. They are handled first so that
    // they do not interfere with the moves below.
    QApplication::processEvents();
    const QRect screen = Form.screen()->availableGeometry();
    Form.move(screen.left() + 10, screen.top() + 300);
    EXPECT_EQ(Form.frameGeometry().topLeft(), QPoint(screen.left(), screen.top() + 300));
    // QRect's right() is left + width - 1, so this puts the frame's right edge 6 pixels inside the
    // area's. The check compares right() with right(), which makes the same off-by-one on both
    // sides cancel out.
    Form.move(screen.right() - Form.frameGeometry().width() - 5, screen.bottom() - 300);
    EXPECT_EQ(Form.frameGeometry().right(), screen.right());
    Form.move(screen.left() + 100, screen.top() + 100);
    EXPECT_EQ(Form.frameGeometry().topLeft(), screen.topLeft() + QPoint(100, 100)) << "far from every edge";
}

// ---- Presets ----------------------------------------------------------------------------------

TEST_F(TSettingsFixture, StartStateSavesAsTheEightyFourLines) {
    // The name does not exist yet, so this save writes a file from nothing. The values are those
    // shown in the fields, such as Flow=200, not the parameters FTip holds, such as 0.2.
    const QString path = Path("start.bps");
    Form.SavePreset(path);
    QStringList expected = {"[Tip]",    "Size=70",   "Roundness=40", "Sharpness=67", "Density=70",
                            "Flow=200", "Angle=-10", "[Paint]",      "UsePaint=1",   "Push=0"};
    // Colours are written in decimal: 16711680 is 0xFF0000 and 1024 is 0x400, the same ramp the
    // form starts with.
    for (int i = 0; i < 64; ++i)
        expected << QStringLiteral("Color%1=%2").arg(i).arg(16711680 + 1024 * i);
    expected << "Absorbtion=0"
             << "[Dynamics]"
             << "Sticky=0"
             << "DynStamp=0"
             << "Airbrush=0"
             << "FadeOut=0"
             << "FadeOutLength=100"
             << "SatJitter=0"
             << "[Effects]"
             << "BlendMode=0";
    // 10 lines up to Push, 64 colours and 10 lines after them. Spacing, Pressure, Eraser and
    // PickUpAllLayers are missing because they have their default values and the file did not hold
    // them.
    ASSERT_EQ(expected.size(), 84);
    EXPECT_EQ(QString::fromLatin1(ReadFileBytes(path)), expected.join('\n') + '\n');
    // The same settings saved again give the same file.
    Form.SavePreset(path);
    EXPECT_EQ(QString::fromLatin1(ReadFileBytes(path)), expected.join('\n') + '\n');
}

TEST_F(TSettingsFixture, MissingKeysTakeTheirOwnDefaults) {
    // These widgets are moved away from their defaults first. Otherwise a loader that skipped
    // missing keys and left the widgets alone would pass.
    Form.cbPush->setChecked(true);
    Form.cbSticky->setChecked(true);
    Form.cbBlendMode->setCurrentIndex(4);
    Form.neSatJitter->SetValue(50);
    const QString path = Path("size30.bps");
    WriteFileBytes(path, "[Tip]\nSize=30\n");
    Form.LoadPreset(path);
    // The defaults for missing keys are not the start brush. Roundness, for one, becomes 100 where
    // the form starts with 40, flow 1000 where it starts with 200, and the fade-out length 1 where
    // it starts with 100.
    EXPECT_EQ(Form.neTipSize->text(), "30");
    EXPECT_EQ(Form.neTipRoundness->text(), "100");
    EXPECT_EQ(Form.neTipSharpness->text(), "40");
    EXPECT_EQ(Form.neTipDensity->text(), "100");
    EXPECT_EQ(Form.neTipFlow->text(), "1000");
    EXPECT_EQ(Form.neTipAngle->text(), "0");
    EXPECT_TRUE(Form.cbPaint->isChecked());
    EXPECT_FALSE(Form.cbPush->isChecked());
    EXPECT_TRUE(Form.btnEditPaint->isEnabled());
    for (TColor colour : Form.FPaint)
        EXPECT_EQ(colour, 0u);
    EXPECT_EQ(Form.neAbsorb->text(), "0");
    for (QCheckBox* box : {Form.cbSticky, Form.cbDynStamp, Form.cbAirbrush, Form.cbFadeOut})
        EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(Form.neFadeOut->text(), "1");
    EXPECT_EQ(Form.neSatJitter->text(), "0");
    EXPECT_EQ(Form.cbBlendMode->currentIndex(), 0);
    // The brush matches what was loaded.
    EXPECT_EQ(Form.FTip.Size, 30);
    EXPECT_EQ(Form.FTip.Roundness, 1);
    // With roundness 1 the width equals the size, so the side is sqrt(30^2 + 30^2) = 42.4, rounded
    // to 42.
    EXPECT_EQ(Form.FTipMask.Width(), 42);
    EXPECT_EQ(Form.FTipColors.Width(), 42);
}

TEST_F(TSettingsFixture, OutOfRangeAndJunkValuesPerKey) {
    const QString path = Path("odd.bps");
    WriteFileBytes(path, "; made by hand\n"
                         "[tip]\n"
                         "SIZE = 5000 \n"
                         "Roundness=0\n"
                         "Sharpness=abc\n"
                         "Angle=400\n"
                         "Flow=\n"
                         "[PAINT]\n"
                         "UsePaint=2\n"
                         "Push=yes\n"
                         "Color5=0xFF\n"
                         "Color6=$FF\n"
                         "Color7=4294967295\n"
                         "Color8=-1\n"
                         "Absorbtion=1e3\n"
                         "[Dynamics]\n"
                         "FadeOutLength=-5\n"
                         "SatJitter=12.5\n"
                         "[Effects]\n"
                         "BlendMode=6\n");
    Form.LoadPreset(path);
    // Section and key names match in any case, and blanks around the key and value are ignored. A
    // readable number outside the limits goes to the nearest one: 5000 becomes 1000 and a
    // roundness of 0 becomes 1. Text that is no number, or is empty, gives the key's default: 40
    // for "abc", 1000 for the empty flow.
    EXPECT_EQ(Form.neTipSize->text(), "1000");
    EXPECT_EQ(Form.neTipRoundness->text(), "1");
    EXPECT_EQ(Form.neTipSharpness->text(), "40");
    EXPECT_EQ(Form.neTipAngle->text(), "400");
    EXPECT_EQ(Form.neTipFlow->text(), "1000");
    EXPECT_TRUE(Form.cbPaint->isChecked());
    EXPECT_FALSE(Form.cbPush->isChecked());
    // Both hexadecimal spellings, 0x and $, are read. 4294967295 is beyond a signed 32-bit number
    // and gives 0, the same as a missing colour, while -1 fits and keeps its bits as 0xFFFFFFFF.
    EXPECT_EQ(Form.FPaint[5], 255u);
    EXPECT_EQ(Form.FPaint[6], 255u);
    EXPECT_EQ(Form.FPaint[7], 0u);
    EXPECT_EQ(Form.FPaint[8], 0xFFFFFFFFu); // stored as read
    // Number fields also accept exponents and fractions, so 1e3 is 1000 and 12.5 stays 12.5. Only
    // the limits are applied, as with the fade-out length, where -5 becomes 1.
    EXPECT_EQ(Form.neAbsorb->text(), "1000");
    EXPECT_EQ(Form.neFadeOut->text(), "1");
    EXPECT_EQ(Form.neSatJitter->text(), "12.5");
    EXPECT_EQ(Form.cbBlendMode->currentIndex(), 6);

    WriteFileBytes(path, "[Effects]\nBlendMode=9\n");
    Form.LoadPreset(path);
    EXPECT_EQ(Form.cbBlendMode->currentIndex(), -1) << "an index beyond the list selects nothing";
}

// The spacing key: read as 0 when absent; written after SatJitter when it is not 0, or when the
// file holds it already; left out otherwise, so that presets without it stay as they were.
TEST_F(TSettingsFixture, SpacingIsWrittenOnlyWhenSetOrAlreadyThere) {
    const QString path = Path("spacing.bps");
    // This value also serves the load below: the field is not 0 when a file without the key is
    // read, so the 0 found there must come from the loader.
    Form.neSpacing->SetValue(25);
    Form.SavePreset(Path("start.bps")); // the start file, then with the key
    QString text = QString::fromLatin1(ReadFileBytes(Path("start.bps")));
    EXPECT_TRUE(text.contains("SatJitter=0\nSpacing=25\n[Effects]")) << text.toStdString();

    WriteFileBytes(path, "[Tip]\nSize=30\n");
    Form.LoadPreset(path);
    EXPECT_EQ(Form.neSpacing->GetValue(), 0) << "absent: 0";
    Form.SavePreset(path);
    EXPECT_FALSE(QString::fromLatin1(ReadFileBytes(path)).contains("Spacing"))
        << "0, and not there: left out";

    WriteFileBytes(path, "[Dynamics]\nSatJitter=5\nSpacing=10\n");
    Form.LoadPreset(path);
    EXPECT_EQ(Form.neSpacing->GetValue(), 10);
    // With 0 in the field and 10 in the file, leaving the key out of the save would keep the old
    // line, and the next load would bring 10 back. That is why a key already there is written
    // whatever its value.
    Form.neSpacing->SetValue(0);
    Form.SavePreset(path);
    text = QString::fromLatin1(ReadFileBytes(path));
    EXPECT_TRUE(text.contains("SatJitter=5\nSpacing=0\n")) << "there already: written, 0 included\n"
                                                           << text.toStdString();
    Form.LoadPreset(path);
    EXPECT_EQ(Form.neSpacing->GetValue(), 0);

    WriteFileBytes(path, "[Dynamics]\nSpacing=1000\n");
    Form.LoadPreset(path);
    EXPECT_EQ(Form.neSpacing->GetValue(), 100) << "limited to 0..100";
}

// The pressure flag: on at the start and when absent; written after SatJitter and Spacing when it
// is off, or when the file holds it already; left out otherwise. The check box sits below the
// spacing, on the same tab.
TEST_F(TSettingsFixture, PressureIsWrittenOnlyWhenOffOrAlreadyThere) {
    // On is the default here, so this key's rule is the reverse of the spacing's: the value left
    // out of a new file is 1, not 0.
    EXPECT_TRUE(Form.cbPressure->isChecked());
    EXPECT_EQ(Form.cbPressure->text(), "Pressure");
    EXPECT_EQ(Form.cbPressure->parentWidget(), Form.neSpacing->parentWidget());
    EXPECT_GT(Form.cbPressure->geometry().top(), Form.neSpacing->geometry().bottom());

    const QString path = Path("pressure.bps");
    Form.SavePreset(path);
    EXPECT_FALSE(QString::fromLatin1(ReadFileBytes(path)).contains("Pressure")) << "on, and not there";

    Form.cbPressure->setChecked(false);
    Form.neSpacing->SetValue(25);
    Form.SavePreset(path);
    QString text = QString::fromLatin1(ReadFileBytes(path));
    // The whole run of lines is matched, which fixes the order of the optional keys as well as
    // their values.
    EXPECT_TRUE(text.contains("SatJitter=0\nSpacing=25\nPressure=0\n[Effects]")) << text.toStdString();
    // The box is set to the opposite of what the file says, so the state after loading can only
    // come from the file.
    Form.cbPressure->setChecked(true);
    Form.LoadPreset(path);
    EXPECT_FALSE(Form.cbPressure->isChecked());

    // The file now says off while the box is on. Without the rule for existing keys the stale
    // Pressure=0 would stay and switch pressure off at the next load.
    WriteFileBytes(path, "[Dynamics]\nSatJitter=5\nPressure=0\n");
    Form.LoadPreset(path);
    Form.cbPressure->setChecked(true);
    Form.SavePreset(path);
    text = QString::fromLatin1(ReadFileBytes(path));
    EXPECT_TRUE(text.contains("SatJitter=5\nPressure=1\n")) << "there already: written, on included\n"
                                                            << text.toStdString();

    // Rewriting the file removes the key, and the box is off beforehand, so the load has to turn
    // it on by default.
    WriteFileBytes(path, "[Tip]\nSize=30\n");
    Form.cbPressure->setChecked(false);
    Form.LoadPreset(path);
    EXPECT_TRUE(Form.cbPressure->isChecked()) << "absent: on";
}

// The eraser flag: off at the start and when absent; written after the pressure flag when it is
// on, or when the file holds it already, so every preset saved without it stays byte for byte.
// The check box sits below Pressure, inside its tab.
TEST_F(TSettingsFixture, EraserIsWrittenOnlyWhenOnOrAlreadyThere) {
    EXPECT_FALSE(Form.cbEraser->isChecked());
    EXPECT_EQ(Form.cbEraser->parentWidget(), Form.cbPressure->parentWidget());
    EXPECT_GT(Form.cbEraser->geometry().top(), Form.cbPressure->geometry().bottom());
    // geometry() is in the parent's coordinates and rect() in the widget's own, so this asks
    // whether the box lies fully inside its tab and is not clipped.
    EXPECT_TRUE(Form.cbEraser->parentWidget()->rect().contains(Form.cbEraser->geometry()));

    const QString path = Path("eraser.bps");
    Form.SavePreset(path);
    const QByteArray off = ReadFileBytes(path);
    EXPECT_FALSE(QString::fromLatin1(off).contains("Eraser")) << "off, and not there";

    Form.cbEraser->setChecked(true);
    Form.cbPressure->setChecked(false);
    Form.SavePreset(path);
    QString text = QString::fromLatin1(ReadFileBytes(path));
    EXPECT_TRUE(text.contains("Pressure=0\nEraser=1\n[Effects]")) << text.toStdString();
    Form.cbEraser->setChecked(false);
    Form.LoadPreset(path);
    EXPECT_TRUE(Form.cbEraser->isChecked());
    // The file still holds Eraser=1 from the save above, so this save must write 0 over it.
    Form.cbEraser->setChecked(false);
    Form.SavePreset(path);
    text = QString::fromLatin1(ReadFileBytes(path));
    EXPECT_TRUE(text.contains("Eraser=0\n")) << "there already: written, off included";

    WriteFileBytes(path, "[Tip]\nSize=30\n");
    Form.cbEraser->setChecked(true);
    Form.LoadPreset(path);
    EXPECT_FALSE(Form.cbEraser->isChecked()) << "absent: off";
}

// "Pick up from all layers": a row of its own under the blend mode, inside the Effects box, which
// grows by that row; the rows below the box on the tab move down with it and stay on the tab. The
// preset key is written only when on or already there, so every preset saved without it stays
// byte for byte; read as off when absent.
TEST_F(TSettingsFixture, PickUpFromAllLayersSitsUnderTheBlendModeAndIsWrittenOnlyWhenOn) {
    EXPECT_EQ(Form.cbPickUpAll->text(), "Pick up from all layers");
    EXPECT_FALSE(Form.cbPickUpAll->isChecked());
    EXPECT_EQ(Form.cbPickUpAll->parentWidget(), Form.GroupBox3);
    EXPECT_EQ(Form.GroupBox3->geometry(), QRect(8, 160, 201, 73));
    EXPECT_EQ(Form.cbPickUpAll->geometry(), QRect(8, 46, 185, 17));
    EXPECT_GT(Form.cbPickUpAll->geometry().top(), Form.cbBlendMode->geometry().bottom());
    EXPECT_TRUE(Form.GroupBox3->rect().contains(Form.cbPickUpAll->geometry()));
    EXPECT_EQ(Form.cbBlendMode->geometry().top(), 16) << "the blend mode keeps its place";
    // The three fields have different classes, and a braced list in a range-for needs a single
    // element type, hence the casts to QWidget.
    for (QWidget* below : {static_cast<QWidget*>(Form.neSpacing), static_cast<QWidget*>(Form.cbPressure),
                           static_cast<QWidget*>(Form.cbEraser)}) {
        EXPECT_GT(below->geometry().top(), Form.GroupBox3->geometry().bottom());
        EXPECT_TRUE(below->parentWidget()->rect().contains(below->geometry()));
    }
    // The box ends at row 160 + 73 - 1 = 232, and the spacing row starts at 242, below it.
    EXPECT_EQ(Form.neSpacing->geometry(), QRect(104, 242, 89, 22));

    const QString path = Path("pickup.bps");
    Form.SavePreset(path);
    const QByteArray off = ReadFileBytes(path);
    EXPECT_FALSE(QString::fromLatin1(off).contains("PickUp")) << "off, and not there";
    // The file's end is compared, not just a part of it, since the new key would be the last line:
    // BlendMode must still close the file when the box is off.
    EXPECT_TRUE(QString::fromLatin1(off).endsWith("[Effects]\nBlendMode=0\n"));

    Form.cbPickUpAll->setChecked(true);
    Form.SavePreset(path);
    QString text = QString::fromLatin1(ReadFileBytes(path));
    EXPECT_TRUE(text.endsWith("[Effects]\nBlendMode=0\nPickUpAllLayers=1\n")) << text.toStdString();
    Form.cbPickUpAll->setChecked(false);
    Form.LoadPreset(path);
    EXPECT_TRUE(Form.cbPickUpAll->isChecked());
    Form.cbPickUpAll->setChecked(false);
    Form.SavePreset(path);
    text = QString::fromLatin1(ReadFileBytes(path));
    EXPECT_TRUE(text.endsWith("PickUpAllLayers=0\n")) << "there already: written, off included";

    WriteFileBytes(path, "[Tip]\nSize=30\n");
    Form.cbPickUpAll->setChecked(true);
    Form.LoadPreset(path);
    EXPECT_FALSE(Form.cbPickUpAll->isChecked()) << "absent: off";
}

TEST_F(TSettingsFixture, SavingKeepsTheRestOfAnExistingFile) {
    const QString path = Path("kept.bps");
    // A file with a section of its own, a comment, a foreign key and lower-case names, to show
    // what a save may touch. Only the line of a known key is replaced.
    WriteFileBytes(path, "[Mine]\nkey=value\n\n[tip]\n; comment\nsize=1\nextra=2\n");
    Form.SavePreset(path);
    const QString text = QString::fromLatin1(ReadFileBytes(path));
    // The key is found in spite of its case and its line is rewritten in the form's spelling,
    // Size=70, at the same place. The header keeps its own spelling, and keys the section lacked
    // are added at its end, after extra=2.
    EXPECT_TRUE(text.startsWith("[Mine]\nkey=value\n\n[tip]\n; comment\nSize=70\nextra=2\nRoundness=40\n"))
        << text.toStdString();
    // A case-sensitive search for the section would have added a second [Tip] at the end.
    EXPECT_EQ(text.count("[tip]", Qt::CaseInsensitive), 1);
    EXPECT_TRUE(text.endsWith("[Effects]\nBlendMode=0\n"));
}

TEST_F(TSettingsFixture, APresetSavedAndLoadedGivesTheSameBrush) {
    // Numbers in presets are written and read in the current default locale, so a German one tests
    // the decimal comma. It must be in place before the form saves.
    TLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    // The values set here differ from the defaults a loader falls back on. Roundness, sharpness
    // and density are left at 40, 67 and 70, which also differ from their fallbacks of 100, 40 and
    // 100, so a lost key would show.
    Form.neTipSize->SetValue(123.5);
    Form.neTipAngle->SetValue(-12.25);
    Form.neTipFlow->SetValue(333);
    Form.cbPaint->setChecked(false);
    Form.cbPush->setChecked(true);
    Form.cbDynStamp->setChecked(true);
    Form.cbFadeOut->setChecked(true);
    Form.neFadeOut->SetValue(2500);
    Form.neAbsorb->SetValue(0.5);
    Form.neSatJitter->SetValue(77);
    Form.cbBlendMode->setCurrentIndex(5);
    for (int i = 0; i < 64; ++i)
        Form.FPaint[std::size_t(i)] = TColor(i * 0x030507);
    const QString path = Path("round.bps");
    Form.SavePreset(path);
    EXPECT_TRUE(ReadFileBytes(path).contains("Angle=-12,25"));

    // A second form, because loading back into the first could not tell a value that was read from
    // one that had never changed.
    TfrmSettings other;
    other.LoadPreset(path);
    // Pointers to members let one list pick the same field out of both forms.
    for (auto field : {&TfrmSettings::neTipSize, &TfrmSettings::neTipRoundness, &TfrmSettings::neTipSharpness,
                       &TfrmSettings::neTipDensity, &TfrmSettings::neTipFlow, &TfrmSettings::neTipAngle,
                       &TfrmSettings::neAbsorb, &TfrmSettings::neFadeOut, &TfrmSettings::neSatJitter})
        EXPECT_EQ((other.*field)->text(), (Form.*field)->text());
    for (auto box : {&TfrmSettings::cbPaint, &TfrmSettings::cbPush, &TfrmSettings::cbSticky,
                     &TfrmSettings::cbDynStamp, &TfrmSettings::cbAirbrush, &TfrmSettings::cbFadeOut})
        EXPECT_EQ((other.*box)->isChecked(), (Form.*box)->isChecked());
    EXPECT_EQ(other.cbBlendMode->currentIndex(), 5);
    EXPECT_EQ(other.FPaint, Form.FPaint);
    // Compared exactly: the angle is computed from the same field value in both forms, so the
    // results must be identical and not merely close.
    EXPECT_EQ(other.FTip.Angle, Form.FTip.Angle);
    EXPECT_FALSE(other.btnEditPaint->isEnabled());

    // Under a locale with a decimal point the comma is unreadable: the default.
    QLocale::setDefault(QLocale::c());
    other.LoadPreset(path);
    EXPECT_EQ(other.neTipAngle->text(), "0");
    EXPECT_EQ(other.neTipFlow->text(), "333"); // whole numbers read the same everywhere
}

TEST_F(TSettingsFixture, JunkFilesLoadAsDefaults) {
    const QString path = Path("junk.bps");
    QByteArray junk;
    // A fixed formula gives the same bytes in each run. Its multiplier is odd, so the sequence
    // goes through all 256 byte values, zero bytes and line breaks among them.
    for (int i = 0; i < 5000; ++i)
        junk.append(char((i * 7919 + 13) % 256));
    WriteFileBytes(path, junk);
    Form.LoadPreset(path);
    // 10 is the default for a missing size. It differs from the start value of 70, so it shows
    // that the load was carried out and not given up.
    EXPECT_EQ(Form.neTipSize->text(), "10");
    WriteFileBytes(path, QByteArray());
    Form.LoadPreset(path);
    EXPECT_EQ(Form.neTipFlow->text(), "1000");
}

TEST_F(TSettingsFixture, UnreadablePresetChangesNothing) {
    Form.neTipSize->SetValue(55);
    Form.cbBlendMode->setCurrentIndex(2);
    // A folder exists under the name but cannot be read as a file, which makes the load fail on
    // opening.
    const QString folder = Path("a folder.bps");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_THROW(Form.LoadPreset(folder), std::exception);
    // 55 is neither the start value 70 nor the load default 10, so a load that had begun to set
    // fields before failing would be seen. The file has to be read before any widget is changed.
    EXPECT_EQ(Form.neTipSize->text(), "55");
    EXPECT_EQ(Form.cbBlendMode->currentIndex(), 2);
    EXPECT_EQ(Form.FTip.Size, 55);
}

// A FIFO named as a preset, loaded or saved over: refused at once with its reason, nothing
// changed, and nothing waits for a writer.
TEST_F(TSettingsFixture, AFifoAsAPresetIsRefusedAtOnce) {
    Form.neTipSize->SetValue(55);
    const QString pipe = Path("f.bps");
    MakeFifo(pipe);
    const std::string says = "Cannot open file \"" + pipe.toStdString() + "\". It is not a regular file";
    // Opening a FIFO normally blocks until another process opens the other end. Both directions
    // must therefore detect it before opening in that way, and both report the same message.
    for (const bool load : {true, false}) {
        SCOPED_TRACE(load ? "load" : "save");
        // If nothing is thrown, this text stays and the comparison below fails with a readable
        // reason.
        std::string message = "no exception";
        const bool waited = WaitedOnFifo(pipe, [&] {
            // The exception is caught inside the callback, so it never passes through
            // WaitedOnFifo.
            try {
                if (load)
                    Form.LoadPreset(pipe);
                else
                    Form.SavePreset(pipe);
            } catch (const Exception& e) {
                message = e.what();
            }
        });
        EXPECT_FALSE(waited) << "waited for a writer";
        EXPECT_EQ(message, says);
        EXPECT_EQ(Form.neTipSize->text(), "55");
        EXPECT_EQ(Form.FTip.Size, 55);
    }
}

// Through the buttons and their dialogs, as a painter would; errors reach the general handler.
TEST_F(TSettingsFixture, PresetButtonsRunTheirDialogs) {
    const test::TPresetFolders folders;
    const QString good = folders.Own() + "/good.bps";
    Form.neTipSize->SetValue(44);
    // click() runs the dialog modally and does not return until it closes. The zero timer queued
    // here fires inside the dialog's own event loop, where the dialog is the active modal widget,
    // and the locals it refers to are still alive.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Brush Presets (*.bps)"});
        EXPECT_EQ(dialog->directory().absolutePath(), folders.Own());
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(good);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs, with its checks on the chosen name.
        static_cast<QDialog*>(dialog)->accept();
    });
    Form.Button2->click();
    EXPECT_TRUE(ReadFileBytes(good).contains("Size=44"));

    // The size is changed after saving, so that the 44 seen later must have come out of the file.
    Form.neTipSize->SetValue(9);
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(good);
        static_cast<QDialog*>(dialog)->accept();
    });
    Form.Button1->click();
    EXPECT_EQ(Form.neTipSize->text(), "44");

    // A save that cannot be written: the message, and the old file whole.
    const QByteArray before = ReadFileBytes(good);
    // The parent of this path is about to be created as a plain file, so no file can be created
    // below it, whatever the user's rights.
    const QString blocked = Path("not a folder/x.bps");
    WriteFileBytes(Path("not a folder"), "a file where a folder should be");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->selectFile(blocked);
        static_cast<QDialog*>(dialog)->accept();
    });
    Form.Button2->click();
    // An ASSERT, because the next line reads the first element. A count of one also shows that the
    // save and the load before it reported nothing.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "Unable to write to " + blocked);
    EXPECT_EQ(ReadFileBytes(good), before);

    // A cancelled dialog changes nothing.
    QTimer::singleShot(0, [&] { QApplication::activeModalWidget()->close(); });
    Form.Button1->click();
    EXPECT_EQ(Form.neTipSize->text(), "44");
}

// The preset dialogs open in the painter's own folder, which belongs to the painter where the
// shipped one belongs to the machine: Save makes it; Load opens on the shipped presets while the
// painter's holds none, and on the painter's once it holds one. Both folders are side-bar entries,
// once each however often the dialogs open.
TEST_F(TSettingsFixture, PresetDialogsOpenInThePaintersOwnFolder) {
    const test::TPresetFolders folders;
    // The file is there to be found by its ending and is never loaded, so its content does not
    // matter.
    WriteFileBytes(folders.Shipped() + "/shipped.bps", "[Brush]\nSize=12\n");
    struct TSeen {
        QString Folder;
        QList<QUrl> Sidebar;
    };
    // Clicks a button, notes the folder and side bar the dialog opened with, then cancels it, or
    // accepts the chosen file if one is given. If no dialog appears, the result stays empty and
    // the caller's comparison fails.
    const auto run = [&](QPushButton* button, const QString& chosen = QString()) {
        TSeen seen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            // Noted before anything is selected, since selecting a file in another folder would
            // change the dialog's directory.
            seen = {dialog->directory().absolutePath(), dialog->sidebarUrls()};
            if (chosen.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(chosen);
            static_cast<QDialog*>(dialog)->accept();
        });
        button->click();
        return seen;
    };
    const QUrl own = QUrl::fromLocalFile(folders.Own()), shipped = QUrl::fromLocalFile(folders.Shipped());

    TSeen seen = run(Form.Button1);
    EXPECT_EQ(seen.Folder, folders.Shipped()) << "Load, the painter's folder not there yet";
    EXPECT_EQ(seen.Sidebar.count(shipped), 1);
    EXPECT_FALSE(QFileInfo::exists(folders.Own())) << "Load makes no folder";

    ASSERT_TRUE(QDir().mkpath(folders.Own()));
    // A folder without a .bps file counts as empty: this text file must not draw Load away from
    // the shipped presets.
    WriteFileBytes(folders.Own() + "/notes.txt", "no preset");
    EXPECT_EQ(run(Form.Button1).Folder, folders.Shipped()) << "Load, no preset in the painter's folder";

    // Save opens in the painter's folder even though it holds no preset yet; only Load falls back
    // to the shipped one. The file saved here is what changes Load's choice below.
    seen = run(Form.Button2, folders.Own() + "/mine.bps");
    EXPECT_EQ(seen.Folder, folders.Own()) << "Save";
    EXPECT_EQ(seen.Sidebar.count(own), 1);
    EXPECT_EQ(seen.Sidebar.count(shipped), 1);
    EXPECT_TRUE(QFileInfo::exists(folders.Own() + "/mine.bps"));
    EXPECT_TRUE(Errors.empty());

    // Run twice because a side-bar entry added at each opening would be found twice the second
    // time.
    for (int i = 0; i < 2; ++i) {
        seen = run(Form.Button1);
        EXPECT_EQ(seen.Folder, folders.Own()) << "Load, a preset in the painter's folder";
        EXPECT_EQ(seen.Sidebar.count(own), 1);
        EXPECT_EQ(seen.Sidebar.count(shipped), 1);
    }

    // Save into a painter's folder made afresh; one that cannot be made (a file stands where a
    // folder should) leaves the painter to choose from the home folder, and nothing is written.
    ASSERT_TRUE(QDir(folders.DataHome()).removeRecursively());
    // The dialog is cancelled here, so the folder it shows was made before it opened and not by
    // writing a file.
    EXPECT_EQ(run(Form.Button2).Folder, folders.Own());
    ASSERT_TRUE(QDir(folders.DataHome()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(folders.DataHome()));
    // The painter's folder is pintavel/Presets below the data home. With a plain file in the place
    // of pintavel, the folder inside it cannot be made.
    WriteFileBytes(folders.DataHome() + "/pintavel", "a file where a folder should be");
    EXPECT_EQ(run(Form.Button2).Folder, QDir::homePath());
    EXPECT_EQ(ReadFileBytes(folders.DataHome() + "/pintavel"), "a file where a folder should be");
    // Failing to make the folder is not reported as an error; the dialog just opens elsewhere.
    EXPECT_TRUE(Errors.empty());
}

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share, as the base directory rules say.
TEST(PresetFolders, ThePaintersFolderFollowsXdgDataHome) {
    // The environment belongs to the whole process, so the value is kept and put back at the end
    // for tests that run later.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString home = QDir::homePath() + "/.local/share/pintavel/Presets";
    const struct {
        const char* Value; // nullptr: unset
        QString Folder;
    } cases[] = {
        {"/some/where", "/some/where/pintavel/Presets"},
        {"/some/where/", "/some/where/pintavel/Presets"},
        {nullptr, home},
        {"", home},
        {"relative/data", home},
    };
    for (const auto& c : cases) {
        // The trace needs text, so the null pointer of the unset case is replaced by a word.
        SCOPED_TRACE(c.Value ? c.Value : "unset");
        if (c.Value)
            qputenv("XDG_DATA_HOME", c.Value);
        else
            qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(PainterPresetsFolder(), c.Folder);
    }
    qputenv("XDG_DATA_HOME", saved);
}
