#include "NumberEdit.h"

#include <QApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "QtTestSupport.h"

using namespace ptv;

TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    TLocaleScope c(QLocale::c());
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
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value).toStdString(), c.text) << c.value;
}

TEST(TryStrToFloat, AcceptsTheFieldsFormsOnly) {
    TLocaleScope c(QLocale::c());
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
    field.setText("150");
    EXPECT_EQ(field.GetValue(), 100);
    EXPECT_EQ(field.text(), "150");
    QLineEdit other(&window);
    window.show();
    window.activateWindow();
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
    field.SetValue(field.GetValue());
    EXPECT_EQ(field.text(), "500");
    field.SetMin(5);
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
    field.setText("070");
    changes.clear();
    field.SetValue(70);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(field.text(), "70");
}

TEST(TNumberEdit, TypingFilter) {
    TLocaleScope c(QLocale::c());
    QWidget window;
    TNumberEdit field(&window);
    window.show();
    field.setFocus();
    field.clear();
    QTest::keyClicks(&field, "-1a2 e.5x+");
    EXPECT_EQ(field.text(), "-12.5+");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), "-12.5+");
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "-12.5");
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier); // select all: control characters pass
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "");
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
    QTest::keyClicks(&field, "1.5,25");
    EXPECT_EQ(field.text(), "15,25");
    EXPECT_EQ(field.GetValue(), 15.25);
    field.setText("1.5"); // the other separator is no number here
    EXPECT_EQ(field.GetValue(), 0);
    EXPECT_EQ(FloatToStr(-1e-9).toStdString(), "-1E-9");
}
