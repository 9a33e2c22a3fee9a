#include "ptvDesktop.h"

#include "ptvShell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

namespace ptv {

std::function<void(const QString& path)> ViewerSink;
std::function<TAnswer(const QString& text)> QuestionSink;
std::function<void(const QString& text)> MessageSink;

QString AppDir() {
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir;
}

void OpenWithViewer(const QString& path) {
    if (ViewerSink) {
        ViewerSink(path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
