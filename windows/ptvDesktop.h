// What the program asks of the desktop: its own folder, the system's viewer for the help pages,
// and the yes/no/cancel question. Each goes through a seam a test can replace. User-interface
// thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace ptv {

// The folder of the running executable, ending with the separator.
QString AppDir();

// Opens a file with the desktop's launcher, run as a child process whose output never reaches the
// terminal. When the launcher cannot start or ends with an error (no viewer for the file, as on a
// machine without a web browser), onFailure runs, later, on this thread; a launcher that started a
// viewer may run as long as the viewer does.
void OpenWithViewer(const QString& path, std::function<void()> onFailure = {});
extern std::function<void(const QString& path)> ViewerSink;
// The launcher: "xdg-open" unless a test has put another program here.
extern QString ViewerProgram;
// Launchers started and not yet ended.
int RunningViewers();

enum TAnswer { anYes, anNo, anCancel };
// A question with Yes, No and Cancel and no icon, titled with the program's name.
TAnswer AskYesNoCancel(QWidget* parent, const QString& text);
extern std::function<TAnswer(const QString& text)> QuestionSink;

// A question with buttons of its own, captions given in order, no icon, titled with the program's
// name: the index of the button chosen. Enter chooses the button at defaultIndex; Escape, or
// closing the box, the one at escapeIndex.
int AskChoice(QWidget* parent, const QString& text, const QStringList& buttons, int defaultIndex,
              int escapeIndex);
extern std::function<int(const QString& text, const QStringList& buttons)> ChoiceSink;

// A plain message with an OK button.
void ShowMessage(QWidget* parent, const QString& text);
extern std::function<void(const QString& text)> MessageSink;

} // namespace ptv
