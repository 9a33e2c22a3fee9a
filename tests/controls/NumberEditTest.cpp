/*
 * Pins down how numbers become text and back, and how an edit field holding one behaves. The
 * conversions are tried as tables under a set default locale. In the field, GetValue limits what
 * it reads at once, while the text is brought within the limits when the focus leaves for another
 * control. Typed keys pass a filter that setText does not go through. The focus and shortcut tests
 * first wait for an active window, because Qt delivers real focus changes and shortcuts there.
 */
#include "NumberEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "QtTestSupport.h"

using namespace ptv;

TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    TLocaleScope c(QLocale::c());
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3. Small values stay
    // plain down to 0.0001, while 2.5e-5 takes an exponent, written without a plus sign or padding
    // zeros. Negative zero loses its sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {70, "70"},         {-10, "-10"},
        {0.5, "0.5"},       {0, "0"},
        {-0.0, "0"},        {1.0 / 3, "0.333333333333333"},
        {100000, "100000"}, {1e20, "1E20"},
        {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"},
        {0.1 + 0.2, "0.3"}, {2.5e-5, "2.5E-5"},
        {0.0001, "0.0001"},
    };
    // The loop's c hides the locale scope of the same name, which still lives until the test ends.
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value).toStdString(), c.text) << c.value;
}

TEST(TryStrToFloat, AcceptsTheFieldsFormsOnly) {
    TLocaleScope c(QLocale::c());
    // Outer blanks are allowed but inner ones are not, and a point needs a digit on at least one
    // side. An exponent needs digits both before and after the e; 1e999 is refused because it
    // overflows a double.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"70", true, 70},    {" -10 ", true, -10}, {"+3", true, 3},    {"5e2", true, 500},
        {"5E-1", true, 0.5}, {".5", true, 0.5},    {"2.", true, 2},    {"1.25", true, 1.25},
        {"", false, 0},      {"-", false, 0},      {".", false, 0},    {"1-2", false, 0},
        {"1,5", false, 0},   {"e5", false, 0},     {"5e", false, 0},   {"1e999", false, 0},
        {"nan", false, 0},   {"inf", false, 0},    {"0x10", false, 0}, {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused text leaves the caller's variable untouched, rather than
        // setting it to 0.
        double value = -1234;
        EXPECT_EQ(TryStrToFloat(QString::fromLatin1(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -1234) << c.text;
    }
}

TEST(TNumberEdit, LimitsApplyOnReadAndOnLeaving) {
    QWidget window;
    TNumberEdit field(&window);
    EXPECT_EQ(field.text(), "0");
    field.SetMin(1);
    field.SetMax(100);
    // Setting the text does not limit it: 150 stays visible while GetValue already gives 100.
    field.setText("150");
    EXPECT_EQ(field.GetValue(), 100);
    EXPECT_EQ(field.text(), "150");
    QLineEdit other(&window);
    window.show();
    window.activateWindow();
    // Without an active window, setFocus would send no focus events and the text would stay 150.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.setFocus();
    other.setFocus(); // the focus leaves the field
    EXPECT_EQ(field.text(), "100");

    // Text that is no number reads as 0, then limited.
    field.setText("");
    EXPECT_EQ(field.GetValue(), 1);
}

TEST(TNumberEdit, NoLimitsWhenMinIsNotBelowMax) {
    TNumberEdit field;
    field.setText("-10");
    EXPECT_EQ(field.GetValue(), -10);
    field.setText("5e2"); // as pasted
    EXPECT_EQ(field.GetValue(), 500);
    // Writing the value back replaces the pasted 5e2 with its plain form, though the number is the
    // same.
    field.SetValue(field.GetValue());
    EXPECT_EQ(field.text(), "500");
    field.SetMin(5);
    // Equal limits count as none, so -7 is not raised to 5.
    field.SetMax(5);
    field.setText("-7");
    EXPECT_EQ(field.GetValue(), -7);
}

TEST(TNumberEdit, ChangeEventOnlyForARealChange) {
    TNumberEdit field;
    field.setText("70");
    QSignalSpy changes(&field, &QLineEdit::textChanged);
    field.SetValue(70);
    EXPECT_EQ(changes.count(), 0);
    // 070 and 70 are the same number but different texts, so SetValue must rewrite the field and
    // signal once. What decides is the text, not the value.
    field.setText("070");
    // Drops the signal that setText itself has just caused.
    changes.clear();
    field.SetValue(70);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(field.text(), "70");
}

// One key into "12" with the cursor at a given place, carrying the text the platform gives it.
TEST(TNumberEdit, TypingFilter) {
    TLocaleScope c(QLocale::c());
    QWidget window;
    TNumberEdit field(&window);
    window.show();
    field.setFocus();
    // The filter judges the character, not its place: a minus is let in after 12, although 12- is
    // no number. The letter e is refused when typed, although the conversion accepts it in pasted
    // text.
    struct Case {
        const char* name;
        int cursor;
        Qt::Key key;
        const char* typed;
        const char* after;
    } cases[] = {
        {"a digit", 1, Qt::Key_5, "5", "152"},
        {"a plus", 0, Qt::Key_Plus, "+", "+12"},
        {"a minus", 2, Qt::Key_Minus, "-", "12-"},
        {"the decimal separator", 1, Qt::Key_Period, ".", "1.2"},
        {"a letter", 1, Qt::Key_A, "a", "12"},
        {"an exponent's e", 2, Qt::Key_E, "e", "12"},
        {"another letter", 2, Qt::Key_X, "x", "12"},
        {"a blank", 1, Qt::Key_Space, " ", "12"},
        {"a comma", 1, Qt::Key_Comma, ",", "12"},
        {"Enter", 2, Qt::Key_Return, "\r", "12"},
        {"keypad Enter", 2, Qt::Key_Enter, "\r", "12"},
        {"Backspace", 2, Qt::Key_Backspace, "\b", "1"},
        {"Delete, with the DEL that X11 gives it", 0, Qt::Key_Delete, "\x7f", "2"},
        {"Delete with no text", 0, Qt::Key_Delete, "", "2"},
    };
    for (const Case& c : cases) {
        field.setText(QStringLiteral("12"));
        // Must follow setText, which moves the cursor to the end.
        field.setCursorPosition(c.cursor);
        // sendKeyEvent takes the key's text explicitly, so Delete can be tried both with a DEL
        // character and with none.
        QTest::sendKeyEvent(QTest::Click, &field, c.key, QString::fromLatin1(c.typed), Qt::NoModifier);
        EXPECT_EQ(field.text(), c.after) << c.name;
    }
    // Ctrl with a key is the edit's: select all, and Backspace empties the field.
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "");
}

// Leaving for another control writes the text back within the limits; the window losing the
// focus (another window, a pop-up menu, the menu bar) is no leaving, so a half-typed "0" stays.
TEST(TNumberEdit, ExitRunsWhenTheFocusMovesToAnotherControlOnly) {
    QWidget window;
    TNumberEdit field(&window);
    QLineEdit other(&window);
    field.SetMin(1);
    field.SetMax(100);
    // Has no parent, so it is a window of its own, unlike the line edit above, which shares the
    // field's window.
    QWidget another;
    window.show();
    another.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.setFocus(Qt::MouseFocusReason);
    field.setText(QStringLiteral("0"));
    another.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&another));
    EXPECT_EQ(field.text(), "0") << "another window took the focus";
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Qt returns the focus to the field along with the window; without that, the next step would
    // not be a leaving at all.
    ASSERT_EQ(QApplication::focusWidget(), &field);
    other.setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(field.text(), "1") << "the focus went to another control";

    // The limits 1 to 100 still hold, so a 0 that becomes 1 shows that the exit ran.
    struct Case {
        Qt::FocusReason reason;
        const char* after;
    } cases[] = {{Qt::ActiveWindowFocusReason, "0"}, {Qt::PopupFocusReason, "0"},
                 {Qt::MenuBarFocusReason, "0"},      {Qt::TabFocusReason, "1"},
                 {Qt::BacktabFocusReason, "1"},      {Qt::MouseFocusReason, "1"},
                 {Qt::OtherFocusReason, "1"}};
    for (const Case& c : cases) {
        field.setText(QStringLiteral("0"));
        QFocusEvent out(QEvent::FocusOut, c.reason);
        // The event goes straight to the field, which lets each reason be tried without moving the
        // real focus.
        QApplication::sendEvent(&field, &out);
        EXPECT_EQ(field.text(), c.after) << c.reason;
    }
}

// Keys that a command holds application-wide go to the command, from a field in any window; the
// field keeps the rest, and keys that another window's commands hold for that window only.
TEST(TNumberEdit, LeavesApplicationShortcutsToTheirCommands) {
    QWidget commands; // another window, as the frame is to the settings window
    commands.show();
    QWidget window;
    TNumberEdit field(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.setFocus(Qt::MouseFocusReason);

    struct Case {
        const char* name;
        QKeyCombination key;
    } cases[] = {
        {"Ctrl+Z", Qt::CTRL | Qt::Key_Z},          {"Ctrl+Y", Qt::CTRL | Qt::Key_Y},
        {"Ctrl+C", Qt::CTRL | Qt::Key_C},          {"Ctrl+X", Qt::CTRL | Qt::Key_X},
        {"Shift+Del", Qt::SHIFT | Qt::Key_Delete}, {"Ctrl+W", Qt::CTRL | Qt::Key_W},
        {"F8", QKeyCombination(Qt::Key_F8)},
    };
    // Each command dies at the end of its pass, so none of these keys is still held when the
    // second part begins.
    for (const Case& c : cases) {
        // The command is made after the field: one added later is covered as well.
        QAction command(&commands);
        // The tried key comes second in the list, so a field that looked only at a command's first
        // shortcut would fail here.
        command.setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(c.key)});
        command.setShortcutContext(Qt::ApplicationShortcut);
        commands.addAction(&command);
        QSignalSpy ran(&command, &QAction::triggered);
        // A copy or cut by the field would replace this text.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        field.setText(QStringLiteral("70"));
        field.selectAll();
        QTest::keyClicks(&field, QStringLiteral("5")); // the field's own undo would bring back 70
        // With everything selected, a cut reaching the field would empty it and a copy would put 5
        // on the clipboard.
        field.selectAll();
        QTest::keyClick(&field, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(ran.count(), 1) << c.name;
        EXPECT_EQ(field.text(), "5") << c.name;
        EXPECT_EQ(field.selectedText(), "5") << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept") << c.name;
    }

    // Keys no command holds stay the field's, and so do those of a command for its own window.
    QAction windowUndo(&commands);
    // The context is left at Qt's default, which limits the shortcut to the command's own window.
    windowUndo.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    commands.addAction(&windowUndo);
    QSignalSpy ran(&windowUndo, &QAction::triggered);
    field.setText(QStringLiteral("70"));
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("5"));
    // The field's own undo brings back the 70 that typing 5 replaced.
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.text(), "70");
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field.selectedText(), "70");
    EXPECT_EQ(ran.count(), 0);
}

TEST(TNumberEdit, DecimalCommaLocale) {
    TLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    QWidget window;
    TNumberEdit field(&window);
    window.show();
    field.setFocus();
    field.SetValue(0.5);
    EXPECT_EQ(field.text(), "0,5");
    EXPECT_EQ(field.GetValue(), 0.5);
    field.clear();
    // The keys arrive one by one: the point is dropped and the comma kept, leaving 15,25.
    QTest::keyClicks(&field, "1.5,25");
    EXPECT_EQ(field.text(), "15,25");
    EXPECT_EQ(field.GetValue(), 15.25);
    // setText bypasses the key filter, so here the conversion itself refuses the point and the
    // value reads as 0.
    field.setText("1.5"); // the other separator is no number here
    EXPECT_EQ(field.GetValue(), 0);
    EXPECT_EQ(FloatToStr(-1e-9).toStdString(), "-1E-9");
}
