// The canvas-size and print options dialogs, and the placing of dialogs at the pointer.
#include "ptvShell.h"
#include "uPrint.h"
#include "uResize.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "../controls/QtTestSupport.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace ptv;

// Points in GoogleTest's messages as x,y.
inline void PrintTo(const QPoint& point, std::ostream* out) {
    *out << point.x() << "," << point.y();
}

namespace {

constexpr TColor clGray = 0x808080;
const QString Placeholder = QStringLiteral("<Enter footer text here>");

struct TDialogsFixture : testing::Test {
    TfrmResizeCanvas Resize;
    TfrmPrint Print;
    std::vector<QString> Errors;

    TDialogsFixture() {
        ErrorSink = [this](const QString& message) { Errors.push_back(message); };
    }
    ~TDialogsFixture() override {
        ErrorSink = nullptr;
        PrinterSetupSink = nullptr;
        EXPECT_TRUE(Errors.empty());
    }

    static int Run(QDialog& dialog, const std::function<void()>& act) { return RunModal(dialog, act); }
    static void Focus(QWidget* control) { FocusControl(control); }

    // Shows a dialog without blocking, active, so that focus moves as it does for the painter.
    static void ShowActive(QDialog& dialog) {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // The footer field in a given state: grey (the placeholder) or black with a text.
    void SetFooter(bool grey, const QString& text) {
        if (Print.FooterColor() == clGray)
            Print.eFooterEnter();
        Print.eFooter->setText(grey ? QString() : text);
        if (grey)
            Print.eFooterExit();
        ASSERT_EQ(Print.FooterColor() == clGray, grey);
    }
};

struct TField {
    TAdjustLabel* label;
    const char* caption;
    QRect labelPlace;
    TNumberEdit* field;
    QRect place;
    double min, max;
    const char* text;
};

void ExpectField(const TField& f) {
    SCOPED_TRACE(f.caption);
    EXPECT_EQ(f.label->text(), f.caption);
    // In its place, widened where its caption needs more than the designed width.
    EXPECT_EQ(f.label->geometry().topLeft(), f.labelPlace.topLeft());
    EXPECT_EQ(f.label->height(), f.labelPlace.height());
    EXPECT_GE(f.label->width(), f.labelPlace.width());
    EXPECT_EQ(f.label->AttachedEdit(), f.field);
    EXPECT_EQ(f.label->Increment(), 1);
    EXPECT_EQ(f.field->geometry(), f.place);
    EXPECT_EQ(f.field->Min(), f.min);
    EXPECT_EQ(f.field->Max(), f.max);
    EXPECT_EQ(f.field->text(), f.text);
    // Typed values beyond the limits read as the limits.
    const QString start = f.field->text();
    f.field->setText(QStringLiteral("0"));
    EXPECT_EQ(f.field->GetValue(), f.min);
    f.field->setText(QStringLiteral("6000"));
    EXPECT_EQ(f.field->GetValue(), f.max);
    f.field->setText(start);
}

void ExpectButton(QPushButton* button, const char* caption, QRect place, bool isDefault) {
    EXPECT_EQ(button->text(), caption);
    EXPECT_EQ(button->geometry(), place) << caption;
    EXPECT_EQ(button->isDefault(), isDefault) << caption;
}

// A small fixed tool window with a close box and no maximise button, Arial 11 pixels (8 pt).
void ExpectToolDialog(const QDialog& dialog, QSize client) {
    EXPECT_EQ(dialog.size(), client);
    EXPECT_EQ(dialog.minimumSize(), client);
    EXPECT_EQ(dialog.maximumSize(), client);
    EXPECT_EQ(dialog.windowType(), Qt::Tool);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowStaysOnTopHint); // above the program's windows only
    EXPECT_EQ(dialog.font().family(), "Arial");
    EXPECT_EQ(dialog.font().pixelSize(), 11);
}

// The widgets that Tab visits, from the first until it comes round again.
std::vector<QWidget*> TabRound(QWidget* first) {
    first->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> order{QApplication::focusWidget()};
    while (order.back() && order.size() < 10) {
        QTest::keyClick(order.back(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
        if (order.back() == first)
            break;
    }
    return order;
}

} // namespace

TEST_F(TDialogsFixture, CanvasSizeDialogAsLaidOut) {
    EXPECT_EQ(frmResizeCanvas, &Resize);
    ExpectToolDialog(Resize, QSize(212, 127)); // wider than designed, for the whole caption
    EXPECT_EQ(Resize.windowTitle(), "");       // the frame names it before every showing
    ExpectField({Resize.AdjustLabel1,
                 "Width (pixels):",
                 {16, 20, 69, 14},
                 Resize.neWidth,
                 {104, 16, 81, 22},
                 1,
                 5000,
                 "640"});
    ExpectField({Resize.AdjustLabel2,
                 "Height (pixels):",
                 {16, 52, 72, 14},
                 Resize.neHeight,
                 {104, 48, 81, 22},
                 1,
                 5000,
                 "480"});
    ExpectButton(Resize.Button1, "OK", {16, 88, 75, 25}, true);
    ExpectButton(Resize.Button2, "Cancel", {112, 88, 75, 25}, false);

    ShowActive(Resize);
    const std::vector<QWidget*> order = TabRound(Resize.neWidth);
    EXPECT_EQ(order, (std::vector<QWidget*>{Resize.neWidth, Resize.neHeight, Resize.Button1, Resize.Button2,
                                            Resize.neWidth}));
}

TEST_F(TDialogsFixture, PrintDialogAsLaidOut) {
    EXPECT_EQ(frmPrint, &Print);
    ExpectToolDialog(Print, QSize(225, 149));
    EXPECT_EQ(Print.windowTitle(), "Print image");
    ExpectField({Print.AdjustLabel1,
                 "Resolution (dpi):",
                 {16, 52, 78, 14},
                 Print.neDpi,
                 {128, 48, 81, 22},
                 50,
                 5000,
                 "200"});
    ExpectButton(Print.Button1, "&Printer settings...", {16, 16, 145, 25}, false);
    ExpectButton(Print.Button2, "OK", {40, 112, 75, 25}, true);
    ExpectButton(Print.Button3, "Cancel", {136, 112, 75, 25}, false);
    EXPECT_EQ(Print.eFooter->geometry(), QRect(16, 80, 193, 22));
    EXPECT_EQ(Print.eFooter->toolTip(), "Enter footer text here");
    // It opens with the grey placeholder: no footer.
    EXPECT_EQ(Print.eFooter->text(), Placeholder);
    EXPECT_EQ(Print.FooterColor(), clGray);
    EXPECT_EQ(Print.Footer(), "");

    ShowActive(Print);
    const std::vector<QWidget*> order = TabRound(Print.Button1);
    EXPECT_EQ(order, (std::vector<QWidget*>{Print.Button1, Print.neDpi, Print.eFooter, Print.Button2,
                                            Print.Button3, Print.Button1}));
    // Tabbing through the footer without typing leaves the placeholder as it was.
    EXPECT_EQ(Print.eFooter->text(), Placeholder);
    EXPECT_EQ(Print.FooterColor(), clGray);
}

// Each showing of the canvas-size dialog starts in the width field with its text selected,
// wherever the focus and the selection were left the time before; the print dialog opens on
// "Printer settings...", the first in its tab order, not on its default button.
TEST_F(TDialogsFixture, WhereTheFocusStarts) {
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        EXPECT_EQ(Run(Resize,
                      [this] {
                          ASSERT_TRUE(QTest::qWaitForWindowActive(&Resize));
                          EXPECT_EQ(QApplication::focusWidget(), Resize.neWidth);
                          EXPECT_EQ(Resize.neWidth->selectedText(), "640");
                          Resize.neWidth->setSelection(1, 1);
                          Focus(Resize.Button2);
                          Resize.reject();
                      }),
                  QDialog::Rejected);
    }
    ShowActive(Print);
    EXPECT_EQ(QApplication::focusWidget(), Print.Button1);
}

TEST_F(TDialogsFixture, GlobalInstancesFollowTheirWindows) {
    {
        TfrmResizeCanvas resize;
        TfrmPrint print;
        EXPECT_EQ(frmResizeCanvas, &resize);
        EXPECT_EQ(frmPrint, &print);
    }
    EXPECT_EQ(frmResizeCanvas, nullptr);
    EXPECT_EQ(frmPrint, nullptr);
}

// OK, Enter and the close box, Cancel and Escape from wherever the focus is, also mid-typing.
TEST_F(TDialogsFixture, EachWayOfEndingGivesItsResult) {
    struct Case {
        const char* name;
        QDialog* dialog;
        std::function<void()> act;
        int result;
    };
    const auto click = [](QPushButton* button) {
        return [button] { QTest::mouseClick(button, Qt::LeftButton); };
    };
    const auto key = [](QWidget* widget, Qt::Key k, const char* typed = "") {
        return [widget, k, typed] {
            Focus(widget);
            QTest::keyClicks(widget, QString::fromLatin1(typed));
            QTest::keyClick(widget, k);
        };
    };
    const Case cases[] = {
        {"size: OK", &Resize, click(Resize.Button1), QDialog::Accepted},
        {"size: Cancel", &Resize, click(Resize.Button2), QDialog::Rejected},
        {"size: Enter in width", &Resize, key(Resize.neWidth, Qt::Key_Return, "7"), QDialog::Accepted},
        {"size: keypad Enter in height", &Resize, key(Resize.neHeight, Qt::Key_Enter), QDialog::Accepted},
        {"size: Escape typing a width", &Resize, key(Resize.neWidth, Qt::Key_Escape, "12"),
         QDialog::Rejected},
        {"size: Escape in height", &Resize, key(Resize.neHeight, Qt::Key_Escape), QDialog::Rejected},
        {"size: Escape on OK", &Resize, key(Resize.Button1, Qt::Key_Escape), QDialog::Rejected},
        {"size: close box", &Resize, [this] { Resize.close(); }, QDialog::Rejected},
        {"print: OK", &Print, click(Print.Button2), QDialog::Accepted},
        {"print: Cancel", &Print, click(Print.Button3), QDialog::Rejected},
        {"print: Enter in footer", &Print, key(Print.eFooter, Qt::Key_Return, "x"), QDialog::Accepted},
        {"print: Enter in dpi", &Print, key(Print.neDpi, Qt::Key_Return), QDialog::Accepted},
        {"print: Escape typing a footer", &Print, key(Print.eFooter, Qt::Key_Escape, "ab"),
         QDialog::Rejected},
        {"print: Escape in dpi", &Print, key(Print.neDpi, Qt::Key_Escape, "3"), QDialog::Rejected},
        {"print: close box", &Print, [this] { Print.close(); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(*c.dialog, c.act), c.result) << c.name;
        EXPECT_FALSE(c.dialog->isVisible()) << c.name;
    }
}

// Neither the dialogs nor their caller reset anything: what was entered comes back next time.
TEST_F(TDialogsFixture, ValuesStayFromOneUseToTheNext) {
    Resize.setWindowTitle(QStringLiteral("New Painting"));
    EXPECT_EQ(Run(Resize,
                  [this] {
                      Focus(Resize.neWidth);
                      Resize.neWidth->selectAll();
                      QTest::keyClicks(Resize.neWidth, QStringLiteral("800"));
                      Focus(Resize.neHeight);
                      Resize.neHeight->selectAll();
                      QTest::keyClicks(Resize.neHeight, QStringLiteral("600"));
                      QTest::keyClick(Resize.neHeight, Qt::Key_Return);
                  }),
              QDialog::Accepted);
    EXPECT_EQ(Resize.neWidth->GetValue(), 800);
    EXPECT_EQ(Resize.neHeight->GetValue(), 600);
    EXPECT_EQ(Run(Resize,
                  [this] {
                      EXPECT_EQ(Resize.windowTitle(), "New Painting");
                      EXPECT_EQ(Resize.neWidth->text(), "800");
                      EXPECT_EQ(Resize.neHeight->text(), "600");
                      Resize.reject();
                  }),
              QDialog::Rejected);

    SetFooter(false, QStringLiteral("Page of mine"));
    EXPECT_EQ(Run(Print,
                  [this] {
                      Print.neDpi->selectAll();
                      QTest::keyClicks(Print.neDpi, QStringLiteral("300"));
                      Print.accept();
                  }),
              QDialog::Accepted);
    EXPECT_EQ(Run(Print,
                  [this] {
                      EXPECT_EQ(Print.neDpi->text(), "300");
                      EXPECT_EQ(Print.Footer(), "Page of mine");
                      Print.accept();
                  }),
              QDialog::Accepted);
    EXPECT_EQ(Print.neDpi->GetValue(), 300);
}

// Entering and leaving the footer field from each state it can be in.
TEST_F(TDialogsFixture, FooterPlaceholderStates) {
    struct Case {
        bool grey;
        const char* text;
        bool enter; // else leave
        bool greyAfter;
        const char* textAfter;
        const char* footer;
    } cases[] = {
        {true, "", true, false, "", ""}, // clicking in empties it in black
        {true, "", false, true, "<Enter footer text here>", ""},
        {false, "", false, true, "<Enter footer text here>", ""}, // left empty: the placeholder again
        {false, "", true, false, "", ""},
        {false, "Page 1", true, false, "Page 1", "Page 1"},
        {false, "Page 1", false, false, "Page 1", "Page 1"},
        {false, "   ", false, false, "   ", "   "}, // blanks are text
        {false, "<Enter footer text here>", true, false, "<Enter footer text here>",
         "<Enter footer text here>"},
        {false, "<Enter footer text here>", false, false, "<Enter footer text here>",
         "<Enter footer text here>"},
    };
    for (const Case& c : cases) {
        SetFooter(c.grey, QString::fromLatin1(c.text));
        if (c.enter)
            Print.eFooterEnter();
        else
            Print.eFooterExit();
        const std::string name =
            std::string(c.grey ? "grey" : "black") + " \"" + c.text + "\" " + (c.enter ? "entered" : "left");
        EXPECT_EQ(Print.FooterColor(), c.greyAfter ? clGray : 0u) << name;
        EXPECT_EQ(Print.eFooter->text(), c.textAfter) << name;
        EXPECT_EQ(Print.Footer(), c.footer) << name;
    }
}

// The same states reached as the painter reaches them: by the focus moving between controls.
TEST_F(TDialogsFixture, FooterFollowsTheFocus) {
    ShowActive(Print);
    Print.eFooter->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(Print.FooterColor(), 0u);
    EXPECT_EQ(Print.eFooter->text(), "");
    Print.neDpi->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Print.FooterColor(), clGray);
    EXPECT_EQ(Print.eFooter->text(), Placeholder);
    EXPECT_EQ(Print.Footer(), "");

    Print.eFooter->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(Print.eFooter, QStringLiteral("Sunset, 3rd try"));
    // Another window or a context menu taking the focus is no leaving of the field.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(Print.eFooter, &away);
    Print.eFooter->clear();
    QApplication::sendEvent(Print.eFooter, &away);
    EXPECT_EQ(Print.FooterColor(), 0u);
    EXPECT_EQ(Print.eFooter->text(), "");
    QTest::keyClicks(Print.eFooter, QStringLiteral("Sunset, 3rd try"));
    QTest::keyClick(Print.eFooter, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Print.Button2);
    EXPECT_EQ(Print.FooterColor(), 0u);
    EXPECT_EQ(Print.Footer(), "Sunset, 3rd try");
    Print.hide();

    // Shown again for the next print: the text is still there, in black.
    ShowActive(Print);
    EXPECT_EQ(Print.Footer(), "Sunset, 3rd try");
    Print.eFooter->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(Print.eFooter->text(), "Sunset, 3rd try");
}

TEST_F(TDialogsFixture, PrinterSettingsRunsTheSetupOnTheDialogsPrinter) {
    std::vector<QPrintDialog*> shown;
    PrinterSetupSink = [&](QPrintDialog& dialog) {
        shown.push_back(&dialog);
        EXPECT_EQ(dialog.printer(), &Print.Printer());
        EXPECT_FALSE(dialog.isVisible());
    };
    QTest::mouseClick(Print.Button1, Qt::LeftButton);
    QTest::mouseClick(Print.Button1, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], Print.psd);
    EXPECT_EQ(shown[1], Print.psd); // one setup dialog, its choices kept
    EXPECT_FALSE(Print.psd->testOption(QAbstractPrintDialog::PrintPageRange));
}

// Without the recorder the button opens Qt's own setup dialog, modally; cancelling it changes
// nothing.
TEST_F(TDialogsFixture, CancellingThePrinterSetupChangesNothing) {
    const QPageLayout layout = Print.Printer().pageLayout();
    const QString name = Print.Printer().printerName();
    const int copies = Print.Printer().copyCount();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seen = dialog == Print.psd && dialog->printer() == &Print.Printer();
        const auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), "OK"); // it sets up, it prints nothing
        dialog->reject();
    });
    Print.Button1->click();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Print.Printer().pageLayout().isEquivalentTo(layout));
    EXPECT_EQ(Print.Printer().printerName(), name);
    EXPECT_EQ(Print.Printer().copyCount(), copies);
}

// Enter prints from every control, also from "Printer settings...", where the focus starts; that
// button opens the setup by a click, Space or Alt+P. A focused Cancel keeps Enter for itself.
TEST_F(TDialogsFixture, EnterPrintsAndTheSetupOpensByItsOwnKeys) {
    int setups = 0;
    PrinterSetupSink = [&setups](QPrintDialog&) { ++setups; };
    const auto enterOn = [](QWidget* control) {
        return [control] {
            Focus(control);
            QTest::keyClick(control, Qt::Key_Return);
        };
    };
    // Keys that open the setup leave the dialog up, to be ended here.
    const auto opensSetup = [this, &setups](const std::function<void()>& keys) {
        return [this, &setups, keys] {
            keys();
            EXPECT_TRUE(QTest::qWaitFor([&setups] { return setups == 1; }, 1000)); // Alt+P animates a click
            EXPECT_TRUE(Print.isVisible());
            Print.reject();
        };
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        int result;
        int setups;
    } cases[] = {
        {"Enter as it opens",
         [this] {
             ASSERT_TRUE(QTest::qWaitForWindowActive(&Print));
             ASSERT_EQ(QApplication::focusWidget(), Print.Button1);
             QTest::keyClick(Print.Button1, Qt::Key_Return);
         },
         QDialog::Accepted, 0},
        {"keypad Enter on Printer settings",
         [this] {
             Focus(Print.Button1);
             QTest::keyClick(Print.Button1, Qt::Key_Enter);
         },
         QDialog::Accepted, 0},
        {"Enter back on Printer settings",
         [this, enterOn] { Focus(Print.eFooter), enterOn(Print.Button1)(); }, QDialog::Accepted, 0},
        {"Enter in dpi", enterOn(Print.neDpi), QDialog::Accepted, 0},
        {"Enter in footer", enterOn(Print.eFooter), QDialog::Accepted, 0},
        {"Enter on OK", enterOn(Print.Button2), QDialog::Accepted, 0},
        {"Enter on Cancel", enterOn(Print.Button3), QDialog::Rejected, 0},
        {"Space on Printer settings", opensSetup([this] {
             Focus(Print.Button1);
             QTest::keyClick(Print.Button1, Qt::Key_Space);
         }),
         QDialog::Rejected, 1},
        {"Alt+P in the footer", opensSetup([this] {
             Focus(Print.eFooter);
             QTest::keyClick(Print.eFooter, Qt::Key_P, Qt::AltModifier);
         }),
         QDialog::Rejected, 1},
        {"a click on Printer settings",
         opensSetup([this] { QTest::mouseClick(Print.Button1, Qt::LeftButton); }), QDialog::Rejected, 1},
    };
    for (const Case& c : cases) {
        setups = 0;
        EXPECT_EQ(Run(Print, c.act), c.result) << c.name;
        EXPECT_EQ(setups, c.setups) << c.name;
        Print.Button1->setFocus(Qt::OtherFocusReason); // where the next showing starts, as the first did
    }
}

// Top-left at the pointer when the whole frame fits the area there; else left and up, just enough;
// a frame larger than the area from its left or top edge.
TEST(PlaceFormAtCursor, KeepsTheFrameWithinTheArea) {
    const QRect screen(0, 0, 1600, 1000);
    const QRect belowAPanel(0, 30, 1600, 940); // panels at the top and the bottom
    const QRect rightScreen(1600, 0, 800, 600);
    struct Case {
        QPoint pointer;
        QSize frame;
        QRect area;
        QPoint at;
    } cases[] = {
        {{100, 200}, {212, 127}, screen, {100, 200}},
        {{0, 0}, {212, 127}, screen, {0, 0}},
        {{1388, 873}, {212, 127}, screen, {1388, 873}}, // touching both edges: it fits
        {{1580, 980}, {212, 127}, screen, {1388, 873}}, // New Painting in the corner
        {{1389, 500}, {212, 127}, screen, {1388, 500}}, // one pixel too far right
        {{1500, 100}, {229, 153}, screen, {1371, 100}}, // Print image: only the right edge
        {{40, 990}, {229, 153}, screen, {40, 847}},     // only the bottom
        {{1590, 960}, {229, 153}, belowAPanel, {1371, 817}},
        {{300, 10}, {229, 153}, belowAPanel, {300, 30}}, // on the top panel: down to the area
        {{2390, 590}, {229, 153}, rightScreen, {2171, 447}},
        {{1700, 20}, {229, 153}, rightScreen, {1700, 20}},
        {{900, 500}, {2000, 1200}, screen, {0, 0}}, // larger than the area
        {{50, 500}, {1700, 100}, screen, {0, 500}}, // wider only
        {{1650, 300}, {900, 100}, rightScreen, {1600, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceAtPointer(c.pointer, c.frame, c.area), c.at)
            << c.pointer.x() << "," << c.pointer.y() << " " << c.frame.width() << "x" << c.frame.height();
    // Off every screen, the primary screen's area.
    ASSERT_TRUE(QGuiApplication::primaryScreen());
    EXPECT_EQ(AvailableAreaAt(QPoint(-5000, 9000)), QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(AvailableAreaAt(QPoint(10, 10)), QGuiApplication::primaryScreen()->availableGeometry());
}

// A real window on the 800 x 800 screen, by its frame (the offscreen platform draws one of 2
// pixels): at the pointer, or moved in from the right and bottom edges.
TEST(PlaceFormAtCursor, PutsTheFrameAtThePointerOnTheScreen) {
    QWidget window;
    window.resize(120, 90);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize frame = window.frameGeometry().size();
    const QRect screen(0, 0, 800, 800);
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), screen);
    for (const QPoint point :
         {QPoint(10, 20), QPoint(0, 0), QPoint(400, 13), QPoint(800 - frame.width(), 600)}) {
        QCursor::setPos(point);
        ASSERT_EQ(QCursor::pos(), point) << "the pointer cannot be moved here";
        PlaceFormAtCursor(&window);
        EXPECT_EQ(window.pos(), point);
        EXPECT_EQ(window.frameGeometry().topLeft(), point);
    }
    const struct {
        QPoint pointer, at;
    } moved[] = {
        {{790, 795}, {800 - frame.width(), 800 - frame.height()}},
        {{799, 300}, {800 - frame.width(), 300}},
        {{200, 760}, {200, 800 - frame.height()}},
    };
    for (const auto& m : moved) {
        QCursor::setPos(m.pointer);
        PlaceFormAtCursor(&window);
        EXPECT_EQ(window.frameGeometry().topLeft(), m.at) << m.pointer.x() << "," << m.pointer.y();
        EXPECT_TRUE(screen.contains(window.frameGeometry()));
    }
}

// Both dialogs open at the pointer, every time they are shown; near the screen's right and bottom
// edges they move in just enough for the whole frame to show.
TEST_F(TDialogsFixture, DialogsOpenAtThePointerEachTime) {
    const QRect screen(0, 0, 800, 800);
    for (QDialog* dialog : {static_cast<QDialog*>(&Resize), static_cast<QDialog*>(&Print)}) {
        for (const QPoint point : {QPoint(300, 200), QPoint(750, 760), QPoint(5, 7), QPoint(780, 40)}) {
            QCursor::setPos(point);
            EXPECT_EQ(
                Run(*dialog,
                    [dialog, point, screen] {
                        const QRect frame = dialog->frameGeometry();
                        EXPECT_TRUE(screen.contains(frame));
                        EXPECT_EQ(frame.left(), std::min(point.x(), screen.right() + 1 - frame.width()));
                        EXPECT_EQ(frame.top(), std::min(point.y(), screen.bottom() + 1 - frame.height()));
                        if (point == QPoint(300, 200) || point == QPoint(5, 7)) {
                            EXPECT_EQ(dialog->pos(), point);
                        }
                        dialog->reject();
                    }),
                QDialog::Rejected);
        }
    }
}
