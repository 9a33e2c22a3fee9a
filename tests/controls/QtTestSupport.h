// Helpers shared by the widget test programs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Runs a test body under another default locale and puts the old one back.
struct TLocaleScope {
    QLocale Saved;
    explicit TLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(Saved); }
};

// Shows a dialog modally, acts on it once it is up and gives its result; -1 when the act did not
// end it (the dialog is then ended, so that a fault never hangs the tests).
inline int RunModal(QDialog& dialog, const std::function<void()>& act) {
    QTimer::singleShot(0, [&dialog, act] {
        if (QApplication::activeModalWidget() != &dialog) {
            ADD_FAILURE() << "the dialog is not up";
        } else {
            act();
            if (!dialog.isVisible())
                return;
            ADD_FAILURE() << "the dialog is still up";
        }
        dialog.done(-1);
    });
    return dialog.exec();
}

// Gives a control of a shown dialog the focus, as Tab would, so that keys reach it as they reach
// the painter's (a focused button, for one, takes Enter from the default button).
inline void FocusControl(QWidget* control) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(control->window()));
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
}

// Texts in GoogleTest's messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
