// The frame's ways in besides the Open dialog: pictures named at start or handed over by a second
// start, dropped on the frame or any of its windows, and the clipboard's picture pasted as a new
// document. What each way yields comes from ptvWaysIn; here it becomes documents.
// User-interface thread only.
#include "ptvCommandWait.h"
#include "ptvFocusKeeper.h"
#include "ptvImageKind.h"
#include "ptvRecent.h"
#include "ptvShell.h"
#include "ptvWaysIn.h"
#include "uDoc.h"
#include "uMain.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

#include <utility>

namespace ptv {

TfrmDoc* TfrmMain::DocumentOf(const QString& path) const {
    for (TfrmDoc* doc : Documents())
        if (!doc->FFileName.isEmpty() && SameFile(doc->FFileName, path))
            return doc;
    return nullptr;
}

void TfrmMain::OpenPicture(const QString& path) {
    if (TfrmDoc* open = DocumentOf(path)) {
        open->BringToFront();
        return;
    }
    // Opened without waiting and only when it is a regular file: a FIFO named as a picture would
    // keep the program waiting for a writer.
    const TFileReader file(path);
    if (file.Missing())
        ReadError(path, "there is no such file");
    if (!file.IsOpen())
        ReadError(path, file.Reason());
    if (SniffImageKind(file) == 0 && ImageKindOfName(path) == 0)
        ReadError(path, "it is not a BMP, JPEG or PNG picture");
    OpenFile(path, 1);
}

// One box says what could not be opened, however many: a hand-over or a drop of twenty wrong
// names asks for one answer, not twenty.
void TfrmMain::OpenPictures(const QStringList& paths) {
    QStringList failures;
    for (const QString& path : paths) {
        try {
            OpenPicture(path);
        } catch (const std::exception& error) {
            failures.push_back(QString::fromLocal8Bit(error.what()));
        }
    }
    if (failures.isEmpty())
        return;
    QString message = failures.front();
    if (failures.size() > 1) {
        // Enough for the box to stay on the screen; the count says how many more.
        constexpr qsizetype MaxListed = 20;
        message = QStringLiteral("%1 pictures could not be opened:\n").arg(failures.size());
        for (qsizetype i = 0; i < failures.size() && i < MaxListed; ++i)
            message += QLatin1Char('\n') + failures.at(i);
        if (failures.size() > MaxListed)
            message += QStringLiteral("\n\nand %1 more.").arg(failures.size() - MaxListed);
    }
    ShowException(Exception(message.toLocal8Bit().toStdString()));
}

void TfrmMain::ReceivePictures(const QStringList& paths) {
    if (isMinimized())
        showNormal();
    // To the front with the windows that stay above it, and the keyboard to the frame (Qt passes it
    // on to an open dialog; an open menu keeps its hold on it).
    RaiseWithOwnWindows(this);
    activateWindow();
    FWaitingPictures += paths;
    if (FPictureWait == nullptr) {
        FPictureWait = new QTimer(this);
        FPictureWait->setInterval(100);
        connect(FPictureWait, &QTimer::timeout, this, [this] { OpenWaitingPictures(); });
    }
    OpenWaitingPictures();
}

bool TfrmMain::Free() {
    return QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr &&
           !CommandWaiting() && QGuiApplication::mouseButtons() == Qt::NoButton;
}

void TfrmMain::OpenWaitingPictures() {
    if (!Free()) {
        FPictureWait->start(); // looks again in a moment; idle once they are open
        return;
    }
    FPictureWait->stop();
    const QStringList paths = std::exchange(FWaitingPictures, {});
    OpenPictures(paths);
}

void TfrmMain::BuildRecentMenu() {
    miOpenRecent->clear();
    const QStringList recent = RecentPictures().List();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent.at(i);
        // "&1 " to "&0 ": the digit chooses it while the menu is open. A long path loses its middle;
        // an ampersand in it is shown, not taken for a key.
        const QString shown = fontMetrics()
                                  .elidedText(path, Qt::ElideMiddle, 60 * fontMetrics().averageCharWidth())
                                  .replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = miOpenRecent->addAction(QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(shown));
        item->setToolTip(path);
        connect(item, &QAction::triggered, this, [this, path] { Guarded([&] { OpenRecent(path); }); });
    }
    miOpenRecent->addSeparator();
    QAction* clear = miOpenRecent->addAction(QStringLiteral("&Clear list"));
    connect(clear, &QAction::triggered, this, [] { RecentPictures().Clear(); });
    miOpenRecent->setEnabled(!recent.isEmpty());
}

void TfrmMain::OpenRecent(const QString& path) {
    if (!QFileInfo::exists(path)) {
        RecentPictures().Remove(path);
        ReadError(path, "it is no longer there, so it is taken off the list of recent pictures");
    }
    OpenPicture(path);
}

void TfrmMain::miPasteNewClick() {
    const QImage image = ClipboardImage();
    if (image.isNull())
        return;
    // The canvas first: one that cannot be made raises before any window opens.
    TBitmap canvas;
    CanvasOfImage(image, canvas);
    NewDocWindow(canvas)->SetModified(true);
}

// The pointer shows a drop only over a drag that carries a picture.
// The files' first bytes are read once, as the drag enters; its moves reuse the answer.
void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    FDraggedPictures = PicturesAmong(DroppedFiles(event->mimeData()));
    if (!FDraggedPictures.isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (!FDraggedPictures.isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dragLeaveEvent(QDragLeaveEvent* event) {
    FDraggedPictures.clear();
    QMainWindow::dragLeaveEvent(event);
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QStringList pictures = std::exchange(FDraggedPictures, {});
    if (pictures.isEmpty())
        return;
    event->acceptProposedAction();
    // Once the drop has ended: a message about one of them must not keep the dragging program
    // waiting for the drop's answer.
    QTimer::singleShot(0, this, [this, pictures] { OpenPictures(pictures); });
}

} // namespace ptv
