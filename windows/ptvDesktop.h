// What the program asks of the desktop: its own folder, the system's viewer for the help pages,
// and the yes/no/cancel question. Each goes through a seam a test can replace. User-interface
// thread only.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ptv {

// The folder of the running executable, ending with the separator.
QString AppDir();

// Opens a file with the system's default viewer; the result is ignored, as a missing help file
// is not reported.
void OpenWithViewer(const QString& path);
extern std::function<void(const QString& path)> ViewerSink;

enum TAnswer { anYes, anNo, anCancel };
// A question with Yes, No and Cancel and no icon, titled with the program's name.
TAnswer AskYesNoCancel(QWidget* parent, const QString& text);
extern std::function<TAnswer(const QString& text)> QuestionSink;

// A plain message with an OK button.
void ShowMessage(QWidget* parent, const QString& text);
extern std::function<void(const QString& text)> MessageSink;

} // namespace ptv
