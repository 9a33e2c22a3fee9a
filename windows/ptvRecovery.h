// Recovery copies: work that survives a crash. Every interval (two minutes, or the seconds that
// PINTAVEL_RECOVERY_SECONDS gives) each document with unsaved changes is copied as a BMP file
// beside a small text file that keeps its file name, kind and caption. The canvas is copied on the
// user-interface thread and handed to one background writer, which encodes and writes it
// atomically (TFileWriter); a round that finds the writer still busy is skipped, never queued. A
// save that must rewrite its file in place takes a copy first (KeepCopy), so that a crash in the
// middle of it leaves the picture for the next start.
//
// The copies of one run live in a folder of their own under $XDG_STATE_HOME/pintavel/recovery
// (~/.local/state when the variable is unset), with a lock file (QLockFile) that names the run's
// process. A copy goes when its document is saved or closed without saving, and the run's folder
// goes at a normal exit; a start-up that finds folders whose process is gone offers their copies
// in one question: Open, Later or Discard.
//
//   run-20261216-110204-4711/lock     the run's process, for a later start
//   run-20261216-110204-4711/3.bmp    the canvas of the run's third document that needed a copy
//   run-20261216-110204-4711/3.info   file=/home/ann/cat.png, kind=4, caption=/home/ann/cat.png *
//
// Threads: everything here runs on the user-interface thread but the writer, which only writes
// the copies handed to it and removes the files of a copy whose document went while it wrote. The
// two meet under one mutex and nowhere else: the writer calls nothing of Qt's event machinery, and
// the user-interface thread looks in on it for failures while it has work.
#pragma once

#include "ptvShared.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QLockFile;
class QTimer;
class QWidget;

namespace ptv {

class TfrmDoc;

// What a copy's text file says of its document. Read defensively: a line it does not know is
// skipped, and a file that cannot be read, or that leaves the kind unknown, gives an untitled BMP
// (Readable false), so that Save asks for a name rather than writing the wrong format over a file.
struct TCopyInfo {
    QString FileName; // empty for an untitled document
    int Kind = 2;     // 2 BMP, 3 JPEG, 4 PNG
    QString Caption;
    bool Readable = true;
    // The picture had layers: the copy holds it as shown, as one (written only when set).
    bool Layered = false;
};
QByteArray CopyInfoText(const TCopyInfo& info);
TCopyInfo ReadCopyInfo(const QString& path);

class TRecovery : public QObject {
public:
    // documents: the open documents; newDocument: a new document window in the frame, for a copy
    // that is opened. folder: where the runs' folders live.
    TRecovery(std::function<QList<TfrmDoc*>()> documents, std::function<TfrmDoc*()> newDocument,
              const QString& folder = DefaultFolder());
    // Waits for the writer; the copies stay for a later start unless EndOfRun removed them.
    ~TRecovery() override;
    TRecovery(const TRecovery&) = delete;
    TRecovery& operator=(const TRecovery&) = delete;

    // $XDG_STATE_HOME/pintavel/recovery, or ~/.local/state/pintavel/recovery.
    static QString DefaultFolder();
    // PINTAVEL_RECOVERY_SECONDS when it is a whole number from 1 to 86400, else 120.
    static int IntervalSeconds();

    // One round of copies, as the timer makes it.
    enum TRound {
        rdHandedOver,    // the copies are with the writer
        rdNothingToCopy, // no document has unsaved changes
        rdSkipped,       // the writer is still busy with the last round
        rdPostponed,     // a stroke is in progress: again in a second
        rdFailed,        // the folder could not be made (reported once)
    };
    TRound CopyNow();
    // Whether the writer has a round in hand, and a wait until it has none.
    bool Writing() const;
    void WaitForWriter();

    // The document's copy goes: it was saved, or closed without saving. A copy being written goes
    // once the write has stopped.
    void DropCopy(const TfrmDoc* doc);
    // A normal exit: no more rounds, and the run's copies and folder go.
    void EndOfRun();

    // The document's copy now, whole on the disk before this returns, its details naming fileName
    // and kind (where it is about to be saved). False when it could not be written (reported as
    // a round's failure is). The save that asked for it drops it once the file is whole.
    bool KeepCopy(const TfrmDoc* doc, const QString& fileName, int kind);

    // At start-up: the copies left by runs whose process is gone, offered in one question. Open
    // opens each as a modified document under its own name and kind, and its copy becomes the
    // new document's; Later leaves them for the next start; Discard deletes them.
    void OfferLeftCopies(QWidget* parent);

    // The number of the document's copy in this run's folder ("3" for 3.bmp and 3.info); 0 while
    // it has none.
    int CopyId(const TfrmDoc* doc) const {
        const auto known = FIds.find(doc);
        return known == FIds.end() ? 0 : known->second;
    }
    // This run's folder, empty until the first copy.
    QString RunFolder() const { return FRunFolder; }
    QString Folder() const { return FFolder; }

    // For tests: runs on the writer thread before each copy is written. Set only while the writer
    // is idle.
    std::function<void(int id)> BeforeWrite;
    // For tests: runs when Open has written a left copy's details into this run's folder, before
    // the picture moves from `from` to `to`.
    std::function<void(const QString& from, const QString& to)> BeforeMove;

    QTimer* tmCopy;

private:
    struct TCopyJob {
        int Id = 0;
        // The document's change count when its canvas was taken.
        std::uint64_t Changes = 0;
        QString Folder;
        TBitmap Canvas;
        QByteArray Info;
    };
    struct TLeftRun;

    int IdOf(const TfrmDoc* doc);
    // A copy's file in a run's folder: "<folder>/<id>.bmp" and "<folder>/<id>.info".
    static QString CopyPath(const QString& folder, int id, const char* extension);
    // Makes this run's folder and its lock when needed; the reason when it cannot.
    QString MakeRunFolder();
    void ReportTrouble(const QString& reason);
    void ShowTrouble(const QString& message);
    void WatchWriter();
    void WriterLoop();
    // The reason when the copy could not be written; empty when it was, or was stopped.
    QString WriteCopy(const QString& folder, int id, const TBitmap& canvas, const QByteArray& info);
    static void RemoveCopyFiles(const QString& folder, int id);
    static void RemoveRunFolder(const QString& folder, QLockFile* lock);
    void StopWriter();
    std::vector<TLeftRun> ClaimLeftRuns();
    void OpenCopies(std::vector<TLeftRun>& runs);

    std::function<QList<TfrmDoc*>()> FDocuments;
    std::function<TfrmDoc*()> FNewDocument;
    QString FFolder;
    QString FRunFolder;
    std::unique_ptr<QLockFile> FLock;
    std::map<const TfrmDoc*, int> FIds;
    // The change count of each document's canvas in its copy on disk: a document that has not
    // changed since is not copied again. Guarded by FMutex (the writer records what it wrote).
    std::map<int, std::uint64_t> FCopiedChanges;
    int FNextId = 1;
    bool FEnded = false;
    bool FReported = false;
    QTimer* tmRetry;
    QTimer* tmWatch;

    // Shared with the writer, under FMutex.
    mutable std::mutex FMutex;
    std::condition_variable FWake, FIdle;
    std::vector<TCopyJob> FBatch;
    bool FBusy = false;
    bool FStop = false;
    int FWriting = 0;              // the copy being written, 0 for none
    std::set<int> FDropAfterWrite; // copies that go once their write has stopped
    QString FFailure;              // the first failure of the round
    std::atomic<bool> FCancel{false};
    std::thread FWriter;
};

// Saved or reverted: the document has no unsaved changes, so its copy goes (documents call this).
void DropRecoveryCopy(const TfrmDoc* doc);
// A save is about to rewrite the document's file in place: its copy, whole, first (see KeepCopy).
bool KeepRecoveryCopy(const TfrmDoc* doc, const QString& fileName, int kind);

} // namespace ptv
