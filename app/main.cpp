// The program entry: the shared start-up work, the splash, the five long-lived windows in their
// order under the hourglass (the frame shown as soon as it is made), then the message loop until
// the frame closes.
#include "AdjustLabel.h"
#include "ptvInstance.h"
#include "ptvRecovery.h"
#include "ptvShared.h"
#include "ptvShell.h"
#include "ptvWaysIn.h"
#include "uLayers.h"
#include "uMain.h"
#include "uPaint.h"
#include "uPrint.h"
#include "uResize.h"
#include "uSettings.h"
#include "uSplash.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace ptv;

namespace {

QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version answer without a display, before Qt looks for one.
    const TCommandLine asked = ParseCommandLine(Arguments(argc, argv), QDir::currentPath());
    if (asked.Action != TCommandLine::caRun) {
        std::fputs(qPrintable(asked.Action == TCommandLine::caHelp ? HelpText() : VersionText()), stdout);
        return 0;
    }
    // Pictures for the program already running for this user and display go to it, and this
    // start ends; a start naming none brings that program to the front, so that no second
    // settings window comes up over the first one's. Not with options of Qt's, which may name
    // another display, nor when another program is asked for. One that is there but does not
    // answer keeps its socket; this start goes on by itself.
    bool serve = !asked.NewInstance;
    if (!asked.OtherOptions && !asked.NewInstance) {
        const QString socket = InstanceSocketPath();
        const THandOver handed = socket.isEmpty() ? THandOver::NoProgram : HandOver(asked.Files, socket);
        if (handed == THandOver::Handed)
            return 0;
        if (handed == THandOver::NoAnswer) {
            std::fputs("pintavel: the Pintavel already running did not answer; this start opens in a "
                       "program of its own.\n",
                       stderr);
            serve = false;
        }
    }
    const TStartupWarmUp warmUp; // beside QApplication's connection to the display
    Randomize();
    QApplication app(argc, argv);
    // The pictures named at start, read once Qt has taken its own options (-display, ...) out.
    const QStringList pictures = ParseCommandLine(Arguments(argc, argv), QDir::currentPath()).Files;
    // The installed menu entry: desktops take the program's icon and name from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pintavel.Pintavel"));
    // Every window carries the icon, Qt's own dialogs too.
    QApplication::setWindowIcon(ProgramIcon());
    CreateGrayPalette();
    RegisterAdjustCursor();
    RegisterBucketCursor();

    std::unique_ptr<TfrmSplash> splash;
    std::unique_ptr<TfrmMain> frame;
    std::unique_ptr<TfrmSettings> settings;
    std::unique_ptr<TfrmPaint> paint;
    std::unique_ptr<TfrmResizeCanvas> resizeCanvas;
    std::unique_ptr<TfrmPrint> print;
    try {
        TBusyCursor busy;
        splash = std::make_unique<TfrmSplash>();
        splash->show();
        splash->repaint(); // drawn whole before the slow steps
        struct THideSplash {
            TfrmSplash* Splash;
            ~THideSplash() { Splash->StartHiding(); }
        } hide{splash.get()};
        frame = std::make_unique<TfrmMain>();
        // The settings window would keep a plain quit waiting: the frame's close ends the program.
        frame->OnClosed = [] { QCoreApplication::exit(0); };
        // The frame shows as soon as it is made, still under the hourglass, and the settings window
        // comes up over it when made: the painter sees the program's window sooner.
        frame->show();
        settings = std::make_unique<TfrmSettings>();
        settings->show();
        frame->LayersWindow->show(); // at the right of the frame's area
        paint = std::make_unique<TfrmPaint>();
        resizeCanvas = std::make_unique<TfrmResizeCanvas>();
        print = std::make_unique<TfrmPrint>();
    } catch (const std::exception& error) {
        QMessageBox box(QMessageBox::Critical, ProgramName(), QString::fromLocal8Bit(error.what()),
                        QMessageBox::Ok);
        SetUpMessageBox(box);
        box.exec();
        return 1;
    }

    frame->activateWindow(); // the keyboard's, even where no window manager gives it
    settings->raise();       // in front of the frame even where no window manager keeps it on top
    frame->LayersWindow->raise();
    splash->raise(); // and the splash in front of both until it fades
    // Work that a run ending badly left behind is offered once the frame shows, then the pictures
    // named at start open.
    QTimer::singleShot(0, frame.get(), [&frame, &pictures] {
        Guarded([&] { frame->Recovery->OfferLeftCopies(frame.get()); });
        frame->OpenPictures(pictures);
    });
    // The end that later starts hand their pictures to (none: only to the front).
    std::unique_ptr<TInstanceServer> instance;
    if (serve)
        instance = std::make_unique<TInstanceServer>(
            InstanceSocketPath(), [&frame](const QStringList& paths) { frame->ReceivePictures(paths); });
    const int result = app.exec();
    frame.reset(); // documents first, then the long-lived windows
    return result;
}
