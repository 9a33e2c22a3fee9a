#include "uHelp.h"

#include "ptvDesktop.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace ptv {

namespace {

QPointer<TfrmHelp>& TheHelpWindow() {
    static QPointer<TfrmHelp> window;
    return window;
}

} // namespace

TfrmHelp::TfrmHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Pintavel Help"));
    Browser = new QTextBrowser(this);
    // Links between the help pages are followed here; nothing is fetched from the network.
    Browser->setOpenLinks(true);
    Browser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    resize(760, 640);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the screen, whether or not a window manager places it.
        const QRect area = screen->availableGeometry();
        resize(std::min(760, area.width() - 40), std::min(640, area.height() - 40));
        move(area.center() - rect().center());
    }
}

void TfrmHelp::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}

void TfrmHelp::ShowPage(const QString& path) {
    Browser->setSource(QUrl::fromLocalFile(path));
    show();
    raise();
    activateWindow();
}

// A page that is not there is no help to show: nothing opens and nothing is reported.
void OpenHelpPage(const QString& path, QWidget* owner) {
    if (!QFileInfo(path.section(QLatin1Char('#'), 0, 0)).isFile())
        return;
    OpenWithViewer(path, [path, owner = QPointer<QWidget>(owner)] {
        QPointer<TfrmHelp>& window = TheHelpWindow();
        if (!window && !owner)
            return; // the program is ending
        if (!window)
            window = new TfrmHelp(owner);
        window->ShowPage(path);
    });
}

TfrmHelp* HelpWindow() {
    return TheHelpWindow().data();
}

} // namespace ptv
