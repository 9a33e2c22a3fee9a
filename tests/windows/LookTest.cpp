// The program looks like itself: every window carries its icon, message boxes its name and no
// minimise or maximise button, and every caption fits its control at the program's fonts.
#include "ptvDesktop.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uMain.h"
#include "uPaint.h"
#include "uPrint.h"
#include "uResize.h"
#include "uSettings.h"
#include "uSplash.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace ptv;

namespace {

// Two icons look alike when they give the same pixels at the sizes title bars and task bars use.
bool SameIcon(const QIcon& a, const QIcon& b) {
    for (int size : {16, 32, 48})
        if (a.isNull() || a.pixmap(size).toImage() != b.pixmap(size).toImage())
            return false;
    return true;
}

// Shows a message the way the program does and hands the box to `look` while it is up.
void WhileABoxShows(const std::function<void()>& show, const std::function<void(QMessageBox*)>& look) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box) << "no message box";
        seen = true;
        look(box);
        box->reject();
    });
    show();
    EXPECT_TRUE(seen);
}

// The room a title bar leaves its caption where the window manager draws an icon and all three
// buttons whatever the window asks for, as some do: four squares as high as a title bar, and a
// quarter of one at each end.
int TitleRoom(const QWidget& window) {
    const int height = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return window.frameGeometry().width() - 4 * height - height / 2;
}

// The caption in a bold face of the program's font, as window managers' themes draw it.
int TitleWidth(const QString& title) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title);
}

// A window's own controls of a kind: not those of the dialogs it owns.
template <class T>
QList<const T*> Controls(const QWidget& window) {
    QList<const T*> controls;
    for (const T* control : window.findChildren<T*>())
        if (control->window() == &window)
            controls << control;
    return controls;
}

// Every caption of a window's labels, check boxes, lists, buttons and group boxes fits the control
// as it is placed.
void ExpectCaptionsFit(const QWidget& window) {
    SCOPED_TRACE(window.windowTitle().toStdString());
    for (const QLabel* label : Controls<QLabel>(window)) {
        if (label->text().isEmpty())
            continue;
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        EXPECT_LE(label->sizeHint().height(), label->height()) << label->text().toStdString();
    }
    for (const QCheckBox* box : Controls<QCheckBox>(window))
        EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
    for (const QComboBox* list : Controls<QComboBox>(window))
        EXPECT_LE(list->sizeHint().width(), list->width()) << list->currentText().toStdString();
    for (const QPushButton* button : Controls<QPushButton>(window)) {
        // The style's own least width for any button is no matter here: the text and its margins.
        const QStyle* style = button->style();
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text()) +
                           style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        EXPECT_LE(needed, button->width()) << button->text().toStdString();
    }
    for (const QGroupBox* group : Controls<QGroupBox>(window))
        EXPECT_LE(group->minimumSizeHint().width(), group->width()) << group->title().toStdString();
}

} // namespace

TEST(Look, EveryWindowCarriesTheProgramsIcon) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().size(), 6);
    ASSERT_EQ(QApplication::windowIcon().pixmap(16).toImage(), QIcon().pixmap(16).toImage())
        << "the test program sets no application icon: each window must carry its own";

    std::vector<QString> errors;
    ErrorSink = [&](const QString& message) { errors.push_back(message); }; // no splash picture here
    TfrmSettings settings;
    TfrmMain frame;
    TfrmPaint paint;
    TfrmResizeCanvas resizeCanvas;
    TfrmPrint print;
    TfrmSplash splash;
    ErrorSink = nullptr;
    frame.show();
    TfrmDoc* doc = frame.NewDocWindow();
    const std::pair<const char*, const QWidget*> windows[] = {
        {"frame", &frame},
        {"settings", &settings},
        {"paint editor", &paint},
        {"canvas size", &resizeCanvas},
        {"print options", &print},
        {"splash", &splash},
        {"document", doc->parentWidget()},
    };
    for (const auto& [name, window] : windows)
        EXPECT_TRUE(SameIcon(window->windowIcon(), icon)) << name;
    EXPECT_EQ(frame.windowTitle(), "Pintavel");
    doc->FModified = false;
}

// The plain message, the save question and the error report.
TEST(Look, MessageBoxesAreThePrograms) {
    const std::function<void()> shows[] = {
        [] { ShowMessage(nullptr, QStringLiteral("Unknown image format.")); },
        [] { AskYesNoCancel(nullptr, QStringLiteral("Save changes?")); },
        [] { Guarded([] { throw std::runtime_error("Stream read error"); }); },
    };
    for (const auto& show : shows)
        WhileABoxShows(show, [](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "Pintavel");
            EXPECT_TRUE(SameIcon(box->windowIcon(), ProgramIcon()));
            EXPECT_FALSE(box->windowFlags() & Qt::WindowMinimizeButtonHint);
            EXPECT_FALSE(box->windowFlags() & Qt::WindowMaximizeButtonHint);
            EXPECT_TRUE(box->windowFlags() & Qt::WindowCloseButtonHint);
        });
}

// The small dialogs ask for a close box only; their captions, all of them, fit their title bars.
TEST(Look, SmallDialogsHaveACloseBoxOnlyAndTheirTitlesFit) {
    TfrmPaint paint;
    TfrmResizeCanvas resizeCanvas;
    TfrmPrint print;
    for (QWidget* dialog : std::initializer_list<QWidget*>{&paint, &resizeCanvas, &print}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        EXPECT_TRUE(dialog->windowFlags() & Qt::CustomizeWindowHint);
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    }
    TfrmSettings settings;
    const std::pair<QWidget*, QString> titles[] = {
        {&resizeCanvas, QStringLiteral("New Painting")},
        {&resizeCanvas, QStringLiteral("Resize canvas")},
        {&print, QString()},
        {&paint, QString()},
        {&settings, QString()},
    };
    for (const auto& [window, title] : titles) {
        if (!title.isEmpty())
            window->setWindowTitle(title);
        EXPECT_LE(TitleWidth(window->windowTitle()), TitleRoom(*window))
            << window->windowTitle().toStdString();
    }
}

TEST(Look, EveryCaptionFitsItsControl) {
    TfrmSettings settings;
    TfrmPaint paint;
    TfrmResizeCanvas resizeCanvas;
    TfrmPrint print;
    settings.PageControl1->setCurrentIndex(1);
    for (const QWidget* window :
         std::initializer_list<const QWidget*>{&settings, &paint, &resizeCanvas, &print})
        ExpectCaptionsFit(*window);
}
