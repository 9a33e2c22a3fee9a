// A long random painting session through the real windows. A seed fixes every choice the session
// makes; how many dabs of a stroke are painted before an Escape, a command or a close still depends
// on the worker's timing. Strokes with random brush settings in all seven modes, tip size changed
// and the tip re-rendered mid-stroke, Sticky, Push, airbrush, Escape, undo and redo, filters,
// erasing, canvas resizes, copies, new documents and documents closed (answering No, or Yes and
// saving), saves and reloads. Commands come at random moments: after a drained stroke, while a
// stroke's dabs are still being painted, or with the button still down. Now and then the whole
// history is undone and redone, which must give back exactly the canvas it started from.
// Run it under the sanitizers: it checks its own invariants and, at the end, that the process's
// peak memory stayed within what the open canvases and their histories held.
//
// Usage: ptv_soak [--dabs N] [--seed S]   (defaults: 200000 dabs, seed 1)
#include "AdjustLabel.h"
#include "ptvDesktop.h"
#include "ptvImageFiles.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uMain.h"
#include "uPaint.h"
#include "uPrint.h"
#include "uResize.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

using namespace ptv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "soak: %s\n", what.c_str());
    std::exit(1);
}

// Resident and peak resident memory of this process, in bytes.
std::int64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field))) * 1024;
    return 0;
}

struct TSession {
    std::mt19937_64 Random;
    QTemporaryDir Folder;
    TfrmMain& Frame;
    TfrmSettings& Settings;
    TfrmResizeCanvas& ResizeCanvas;
    std::int64_t LargestHistory = 0; // the most bytes the open documents and their histories held
    std::int64_t LargestCopies = 0;  // the most 31 copies of the open canvases would have taken
    int Strokes = 0, Escapes = 0, Closed = 0, ClosedMidStroke = 0, Saves = 0, Reloads = 0, Filters = 0,
        Resizes = 0, Erases = 0, Undos = 0, Copies = 0, CommandsMidDrain = 0, RoundTrips = 0;
    // The answer to the next save question.
    TAnswer Answer = anNo;

    TSession(std::uint64_t seed, TfrmMain& frame, TfrmSettings& settings, TfrmResizeCanvas& resize)
        : Random(seed), Frame(frame), Settings(settings), ResizeCanvas(resize) {}

    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(Random); }

    // Accepts the next modal dialog as soon as it shows.
    static void AcceptNextDialog() {
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
    }

    void Drain(TfrmDoc* doc) {
        for (int i = 0; i < 100000 && doc->FBrushThread->QueueCount() > 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (doc->FBrushThread->QueueCount() > 0)
            Fail("a queue never drained");
    }

    // The canvases and what their histories hold (tiles a stroke changed, whole canvases before
    // commands, the free tiles kept for reuse), at its most; beside it, for comparison, what 31
    // copies of each canvas would take.
    void TrackHistoryBound() {
        std::int64_t bytes = 0, copies = 0;
        for (TfrmDoc* doc : Frame.Documents()) {
            const std::int64_t canvas = std::int64_t(doc->FImage.BytesPerLine()) * doc->FImage.Height();
            bytes += canvas + std::int64_t(doc->FHistory.StepBytes() + doc->FHistory.PoolBytes());
            copies += canvas * (TfrmDoc::HistoryLimit + 1);
        }
        LargestHistory = std::max(LargestHistory, bytes);
        LargestCopies = std::max(LargestCopies, copies);
    }

    void NewDocument() {
        ResizeCanvas.neWidth->SetValue(Between(120, 560));
        ResizeCanvas.neHeight->SetValue(Between(90, 420));
        AcceptNextDialog();
        Frame.miNewClick();
    }

    void RandomBrush() {
        Settings.neTipSize->SetValue(Between(1, 70));
        Settings.neTipFlow->SetValue(Between(0, 1500));
        Settings.neAbsorb->SetValue(Between(0, 1000));
        Settings.cbBlendMode->setCurrentIndex(Between(0, 6));
        Settings.cbPaint->setChecked(Chance(0.85));
        Settings.cbPush->setChecked(Chance(0.15));
        Settings.cbSticky->setChecked(Chance(0.08));
        Settings.cbDynStamp->setChecked(Chance(0.2));
        Settings.cbAirbrush->setChecked(Chance(0.15));
        Settings.cbFadeOut->setChecked(Chance(0.3));
    }

    QMouseEvent Mouse(QEvent::Type type, QPoint at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        return QMouseEvent(type, QPointF(at), QPointF(at), button,
                           type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                           Qt::NoModifier);
    }

    // A stroke; the button stays down when release is false.
    void Stroke(TfrmDoc* doc, bool release = true) {
        RandomBrush();
        const int w = doc->pb->width(), h = doc->pb->height();
        QPoint at(Between(-20, w + 20), Between(-20, h + 20));
        QMouseEvent press = Mouse(QEvent::MouseButtonPress, at);
        Guarded([&] { doc->pbMouseDown(&press); });
        const int moves = Between(5, 40);
        for (int i = 0; i < moves; ++i) {
            at += QPoint(Between(-30, 30), Between(-30, 30));
            QMouseEvent move = Mouse(QEvent::MouseMove, at);
            Guarded([&] { doc->pbMouseMove(&move); });
            if (Chance(0.05)) // the tip changes under the brush
                Settings.neTipSize->SetValue(Between(1, 70));
            if (Chance(0.3))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        if (Chance(0.05)) { // Escape takes the stroke back
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            doc->FormKeyDown(&escape);
            ++Escapes;
        }
        if (release) {
            QMouseEvent up = Mouse(QEvent::MouseButtonRelease, at);
            Guarded([&] { doc->pbMouseUp(&up); });
        }
        ++Strokes;
    }

    void SaveAndReload(TfrmDoc* doc) {
        const bool jpeg = Chance(0.3);
        doc->FFileName = Folder.filePath(QStringLiteral("soak-%1.%2").arg(Saves).arg(jpeg ? "jpg" : "bmp"));
        doc->FFileKind = jpeg ? ikJpeg : ikBmp;
        if (!doc->SaveImage(false))
            Fail("a save was refused");
        ++Saves;
        if (Chance(0.5)) {
            Frame.miRevertClick();
            ++Reloads;
        }
    }

    // Undoes as far as the history goes and redoes all of it: the canvas must come back exactly.
    void HistoryRoundTrip(TfrmDoc* doc) {
        Drain(doc);
        TBitmap start;
        start.Assign(doc->FImage);
        const int undo = doc->FHistory.UndoCount(), redo = doc->FHistory.RedoCount();
        for (int i = 0; i < undo; ++i)
            Frame.miUndoClick();
        if (doc->FHistory.UndoCount() > 0)
            Fail("the history did not undo to its end");
        for (int i = 0; i < undo; ++i)
            Frame.miRedoClick();
        if (doc->FHistory.UndoCount() != undo || doc->FHistory.RedoCount() != redo)
            Fail("undoing and redoing the whole history changed its length");
        if (doc->FImage.Width() != start.Width() || doc->FImage.Height() != start.Height())
            Fail("undoing and redoing the whole history changed the canvas size");
        for (int y = 0; y < start.Height(); ++y)
            if (std::memcmp(doc->FImage.ScanLine(y), start.ScanLine(y), std::size_t(3 * start.Width())) != 0)
                Fail("undoing and redoing the whole history changed the canvas");
        ++RoundTrips;
    }

    // One of the frame's commands on the active document, which waits for its dabs itself.
    void Command(TfrmDoc* doc, int documents) {
        if (doc->FBrushThread->QueueCount() > 0 || doc->FPainting())
            ++CommandsMidDrain;
        const int pick = Between(0, 99);
        if (pick < 35) {
            (Chance(0.6) ? Frame.miUndoClick() : Frame.miRedoClick());
            ++Undos;
        } else if (pick < 50) {
            Frame.miFilterClick(Between(0, 3));
            ++Filters;
        } else if (pick < 57) {
            Frame.cd->setCurrentColor(QColor(Between(0, 255), Between(0, 255), Between(0, 255)));
            AcceptNextDialog();
            Frame.miEraseClick();
            ++Erases;
        } else if (pick < 67) {
            ResizeCanvas.neWidth->SetValue(Between(100, 600));
            ResizeCanvas.neHeight->SetValue(Between(80, 450));
            AcceptNextDialog();
            Frame.miResizeClick();
            ++Resizes;
            TrackHistoryBound();
        } else if (pick < 82) {
            SaveAndReload(doc);
        } else if (pick < 87) {
            Frame.miCopyClick();
            ++Copies;
        } else if (documents > 1) {
            if (doc->FBrushThread->QueueCount() > 0)
                ++ClosedMidStroke;
            // No closes at once; Yes saves the whole stroke first.
            Answer = Chance(0.5) ? anYes : anNo;
            if (Answer == anYes)
                doc->FFileName = Folder.filePath(QStringLiteral("closed-%1.bmp").arg(Closed));
            doc->parentWidget()->close();
            QCoreApplication::processEvents();
            ++Closed;
        } else {
            doc->EndStroke();
        }
    }

    void Step() {
        const QList<TfrmDoc*> docs = Frame.Documents();
        if (docs.isEmpty() || (docs.size() < 3 && Chance(0.01))) {
            NewDocument();
            TrackHistoryBound();
            return;
        }
        TfrmDoc* doc = Frame.ActiveDoc();
        if (!doc)
            doc = docs.front();
        const int pick = Between(0, 999);
        if (pick < 880) {
            const bool release = Chance(0.97);
            Stroke(doc, release);
            if (!release || Chance(0.1)) {
                // A command while the dabs are still being painted, at a random moment.
                QCoreApplication::processEvents(QEventLoop::AllEvents, Between(0, 3));
                Command(doc, int(docs.size()));
            } else {
                Drain(doc);
            }
        } else if (pick < 975) {
            Command(doc, int(docs.size()));
        } else if (pick < 990) {
            HistoryRoundTrip(doc);
        } else {
            Drain(doc);
            doc->parentWidget()->showNormal();
            Frame.MdiArea->activateNextSubWindow();
        }
    }
};

} // namespace

#ifdef __SANITIZE_ADDRESS__
// Freed memory waits in a small quarantine only, so that the peak measured is the session's own.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
#endif

int main(int argc, char** argv) {
    std::uint64_t dabs = 200000, seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--dabs") == 0)
            dabs = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Recovery copies of a long session go to a temporary folder, gone at the end.
    const QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    // The offscreen platform says so each time a window is raised; nothing else is dropped.
    static const QtMessageHandler qtHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QLatin1String("does not support raise()")))
            qtHandler(type, context, text);
    });
    QApplication app(argc, argv);
    RandSeed(seed);
    CreateGrayPalette();
    RegisterAdjustCursor();
    RegisterBucketCursor();
    std::vector<QString> errors;
    ErrorSink = [&](const QString& message) { errors.push_back(message); };
    TSession* current = nullptr;
    QuestionSink = [&current](const QString&) { return current ? current->Answer : anNo; };
    MessageSink = [](const QString& message) { Fail("unexpected message: " + message.toStdString()); };

    auto frame = std::make_unique<TfrmMain>();
    TfrmSettings settings;
    TfrmPaint paint;
    TfrmResizeCanvas resize;
    TfrmPrint print;
    frame->resize(1200, 900);
    frame->show();

    TSession session(seed, *frame, settings, resize);
    current = &session;
    session.NewDocument();
    session.Drain(frame->ActiveDoc());
    const std::int64_t baseline = StatusBytes("VmRSS:");
    session.TrackHistoryBound();

    while (TfrmDoc::PaintedDabs < dabs) {
        session.Step();
        session.TrackHistoryBound();
    }
    for (TfrmDoc* doc : frame->Documents())
        session.Drain(doc);
    if (!errors.empty())
        Fail("an error was reported: " + errors.front().toStdString());

    const std::int64_t peak = StatusBytes("VmHWM:");
    // The histories hold what the strokes changed and the canvases commands replaced; the views'
    // images, the tips, Qt's own memory and the heap's free blocks get 64 MiB besides, and
    // AddressSanitizer's quarantine and red zones 48 MiB more.
    std::int64_t allowed = session.LargestHistory + (std::int64_t(64) << 20);
#ifdef __SANITIZE_ADDRESS__
    allowed += std::int64_t(48) << 20;
#endif
    std::printf(
        "soak: seed %llu, %llu dabs in %d strokes (%d taken back with Escape), %d undos and redos, %d "
        "filters, "
        "%d erases, %d resizes, %d copies, %d saves, %d reloads, %d documents closed (%d mid-stroke); "
        "%d commands while dabs were queued; %d whole histories undone and redone\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(TfrmDoc::PaintedDabs),
        session.Strokes, session.Escapes, session.Undos, session.Filters, session.Erases, session.Resizes,
        session.Copies, session.Saves, session.Reloads, session.Closed, session.ClosedMidStroke,
        session.CommandsMidDrain, session.RoundTrips);
    std::printf(
        "soak: peak memory %lld MiB over a start of %lld MiB; the canvases and their histories held at "
        "most %lld MiB (31 copies of the canvases: %lld MiB)\n",
        static_cast<long long>((peak - baseline) >> 20), static_cast<long long>(baseline >> 20),
        static_cast<long long>(session.LargestHistory >> 20),
        static_cast<long long>(session.LargestCopies >> 20));
    if (peak - baseline > allowed)
        Fail("peak memory beyond the histories' bound");
    frame.reset();
    current = nullptr;
    ErrorSink = nullptr;
    QuestionSink = nullptr;
    MessageSink = nullptr;
    return 0;
}
