// The frame fixture: the long-lived windows, a frame shown, and every question, message and viewer
// call caught; shared by the frame's tests.
#pragma once

#include "ptvDesktop.h"
#include "ptvImageKind.h"
#include "ptvRecent.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uMain.h"
#include "uPrint.h"
#include "uResize.h"
#include "uSettings.h"

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ptv::test {

// Waits until the window is the one with the keyboard. Not qWaitForWindowActive, for which a window
// counts as active while one transient for it has the focus, or the one it is transient for: with
// the frame, its dialogs are transient for it.
inline bool WaitUntilActive(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window->window(); });
}

// A caption as the painter reads it, without its access-key mark ("&&" shows an ampersand).
inline QString Plain(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('&'))
            text.remove(i, 1);
    return text;
}

// Gives a control the focus as a click would, its window made active first. A dialog that closed
// just before has the keyboard given back to the window that had it a moment later (TFocusKeeper);
// where that comes after the activation here, the window is made active again, as a painter would
// click again.
inline void FocusByClick(QWidget* control) {
    bool active = false;
    for (int tries = 0; tries < 3 && !active; ++tries) {
        control->window()->activateWindow();
        active =
            QTest::qWaitFor([control] { return QApplication::activeWindow() == control->window(); }, 1000);
    }
    ASSERT_TRUE(active);
    control->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
}

struct TFrameFixture : testing::Test {
    QTemporaryDir Folder;
    QTemporaryDir Config; // the list of recent pictures, beside the folder the tests look into
    TfrmSettings Settings;
    TfrmResizeCanvas ResizeCanvas;
    TfrmPrint Print;
    TfrmMain Frame;
    std::vector<QString> Errors, Messages, Questions, Opened;
    std::vector<TAnswer> Answers; // given to the questions in turn

    TFrameFixture() {
        ErrorSink = [this](const QString& m) { Errors.push_back(m); };
        MessageSink = [this](const QString& m) { Messages.push_back(m); };
        ViewerSink = [this](const QString& path) { Opened.push_back(path); };
        QuestionSink = [this](const QString& text) {
            Questions.push_back(text);
            if (Answers.empty())
                return anCancel;
            const TAnswer answer = Answers.front();
            Answers.erase(Answers.begin());
            return answer;
        };
        RecentPictures() = TRecentPictures(Config.filePath(QStringLiteral("recent.ini"))); // the test's own
        Frame.resize(1200, 900);
        Frame.show();
    }
    ~TFrameFixture() override {
        for (TfrmDoc* doc : Frame.Documents())
            doc->FModified = false; // closing the frame's documents asks nothing
        ErrorSink = nullptr;
        MessageSink = nullptr;
        ViewerSink = nullptr;
        QuestionSink = nullptr;
    }

    QString Path(const char* name) const { return Folder.filePath(QString::fromLatin1(name)); }

    // Answers the next modal dialog with the given action once it shows.
    template <class TDialog>
    static void WhenShown(std::function<void(TDialog*)> act) {
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog) << "no dialog of the expected kind";
            act(dialog);
        });
    }

    TfrmDoc* NewDoc(double width = 640, double height = 480) {
        WhenShown<QDialog>([&](QDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "New Painting");
            ResizeCanvas.neWidth->SetValue(width);
            ResizeCanvas.neHeight->SetValue(height);
            dialog->accept();
        });
        const int before = int(Frame.Documents().size());
        Frame.miNewClick();
        EXPECT_EQ(int(Frame.Documents().size()), before + 1);
        return Frame.ActiveDoc();
    }

    // Gives the document a file to be saved in, of the given kind, and saves it there: whether it
    // saved.
    static bool SaveAs(TfrmDoc* doc, const QString& path, TImageKind kind) {
        doc->FFileName = path;
        doc->FFileKind = TImageKind(kind);
        return doc->SaveImage(false);
    }
};

} // namespace ptv::test
