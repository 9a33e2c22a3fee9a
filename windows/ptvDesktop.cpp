/*
 * Starts the desktop's launcher for a file and asks or tells the user things in modal boxes. Each
 * of these calls first looks at its own sink: a filled one takes the call and no process or box is
 * made, an empty one lets the real thing happen. Launchers run on after the call returns, held in
 * one shared list until their signals take them off it; the boxes block until answered.
 */
#include "ptvDesktop.h"

#include "ptvShell.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace ptv {

std::function<void(const QString& path)> ViewerSink;
std::function<TAnswer(const QString& text)> QuestionSink;
std::function<void(const QString& text)> MessageSink;
std::function<int(const QString& text, const QStringList& buttons)> ChoiceSink;

QString AppDir() {
    QString dir = QCoreApplication::applicationDirPath();
    // The root folder already ends with the separator: "/usr/bin" becomes "/usr/bin/", but "/"
    // stays "/".
    if (!dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir;
}

QString ViewerProgram = QStringLiteral("xdg-open");

namespace {

// Launchers still running when the program ends are left to run (a launcher can live as long as
// the viewer it started): they are never destroyed, so nothing kills them or complains.
std::vector<QProcess*>& Launchers() {
    // The list itself is on the heap and never freed, so the pointer to it that the handlers keep
    // stays good.
    static auto* running = new std::vector<QProcess*>;
    return *running;
}

} // namespace

int RunningViewers() {
    return int(Launchers().size());
}

void OpenWithViewer(const QString& path, std::function<void()> onFailure) {
    // With a sink, onFailure is dropped and no launcher is counted.
    if (ViewerSink) {
        ViewerSink(path);
        return;
    }
    std::vector<QProcess*>* running = &Launchers();
    auto* launcher = new QProcess;
    running->push_back(launcher);
    // Errors are merged into the standard output, so the null device below swallows both.
    launcher->setProcessChannelMode(QProcess::MergedChannels);
    launcher->setStandardOutputFile(QProcess::nullDevice());
    // Disconnecting first lets only one report count. The launcher is deleted later because this
    // runs inside its own signal, and onFailure comes last, when the list no longer holds it.
    auto done = [launcher, running, onFailure = std::move(onFailure)](bool failed) {
        launcher->disconnect();
        std::erase(*running, launcher);
        launcher->deleteLater();
        if (failed && onFailure)
            onFailure();
    };
    QObject::connect(launcher, &QProcess::finished, launcher, [done](int code, QProcess::ExitStatus status) {
        done(status != QProcess::NormalExit || code != 0);
    });
    // A launcher that never started sends no finished signal, so it is reported here; a crash does
    // send one and is counted above.
    QObject::connect(launcher, &QProcess::errorOccurred, launcher, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(true);
    });
    launcher->start(ViewerProgram, {QUrl::fromLocalFile(path).toString()});
}

TAnswer AskYesNoCancel(QWidget* parent, const QString& text) {
    if (QuestionSink)
        return QuestionSink(text);
    QMessageBox box(QMessageBox::NoIcon, ProgramName(), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    SetUpMessageBox(box);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return anYes;
    case QMessageBox::No:
        return anNo;
    default:
        return anCancel; // Cancel, or the box closed
    }
}

int AskChoice(QWidget* parent, const QString& text, const QStringList& buttons, int defaultIndex,
              int escapeIndex) {
    if (ChoiceSink)
        return ChoiceSink(text, buttons);
    QMessageBox box(QMessageBox::NoIcon, ProgramName(), text, QMessageBox::NoButton, parent);
    SetUpMessageBox(box);
    std::vector<QPushButton*> made;
    // All buttons share one role, so the answer is told by which button was clicked, not by its
    // role.
    for (const QString& caption : buttons)
        made.push_back(box.addButton(caption, QMessageBox::AcceptRole));
    if (defaultIndex >= 0 && defaultIndex < int(made.size()))
        box.setDefaultButton(made[std::size_t(defaultIndex)]);
    if (escapeIndex >= 0 && escapeIndex < int(made.size()))
        box.setEscapeButton(made[std::size_t(escapeIndex)]);
    box.exec();
    // With three buttons, a click on the second is found at position 1 and gives 1; when no button
    // matches, escapeIndex is returned as it came, even out of range.
    const auto chosen = std::find(made.begin(), made.end(), box.clickedButton());
    return chosen != made.end() ? int(chosen - made.begin()) : escapeIndex;
}

void ShowMessage(QWidget* parent, const QString& text) {
    if (MessageSink) {
        MessageSink(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, ProgramName(), text, QMessageBox::Ok, parent);
    SetUpMessageBox(box);
    box.exec();
}

} // namespace ptv
