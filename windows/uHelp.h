// TfrmHelp: the program's own help viewer, for machines whose desktop has no viewer for the help
// pages. A window with a text browser that shows a page and follows its links within the help
// folder. Made at its first use, owned by the window that asked for it (the frame) and kept as long
// as that lives. User-interface thread only.
#pragma once

#include <QWidget>

class QKeyEvent;
class QTextBrowser;

namespace ptv {

class TfrmHelp : public QWidget {
public:
    explicit TfrmHelp(QWidget* parent = nullptr);

    // Shows the page (a file path, with an optional #anchor) and brings the window to the front.
    void ShowPage(const QString& path);

    QTextBrowser* Browser;

protected:
    // Escape closes the window: without a window manager it has no close box.
    void keyPressEvent(QKeyEvent* event) override;
};

// Opens a help page with the desktop's viewer, or, when there is none, in the program's own help
// window, which owner keeps.
void OpenHelpPage(const QString& path, QWidget* owner);
// The help window, once a page has fallen back to it; none before, or once its owner is gone.
TfrmHelp* HelpWindow();

} // namespace ptv
