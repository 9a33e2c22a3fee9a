#include "ptvRecovery.h"

#include "ptvDesktop.h"
#include "ptvFileReader.h"
#include "ptvFileWriter.h"
#include "ptvImageFiles.h"
#include "ptvShell.h"
#include "uDoc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ptv {

namespace {

// A text file larger than this is no info file of ours.
constexpr qint64 MaxInfoBytes = 64 << 10;
constexpr int DefaultIntervalSeconds = 120;
// The copies the question names one by one; the rest are counted.
constexpr int ListedCopies = 10;

const QString LockName = QStringLiteral("lock");

std::vector<TRecovery*>& Instances() {
    static std::vector<TRecovery*> instances;
    return instances;
}

// Values are UTF-8 with '%' and control characters written as %XX, so that any file name,
// line breaks included, stays on its line.
QByteArray Escape(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || byte < 0x20 || byte == 0x7F)
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

QString Unescape(const QByteArray& value) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

QString Reason(const std::error_code& error) {
    return QString::fromStdString(AsClause(error.message()));
}

QString Reason(const QString& message) {
    return QString::fromStdString(AsClause(message.toStdString()));
}

std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A small file written whole or not at all.
bool WriteWhole(const QString& path, const QByteArray& bytes) {
    try {
        TFileWriter::WriteWhole(path, bytes.constData(), std::size_t(bytes.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The copies in a run's folder: "<id>.bmp", by id.
std::vector<std::pair<int, QString>> CopiesIn(const QString& folder) {
    static const QRegularExpression name(QStringLiteral("^([0-9]{1,9})\\.bmp$"));
    std::vector<std::pair<int, QString>> copies;
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (match.hasMatch())
            copies.emplace_back(match.captured(1).toInt(), QDir(folder).filePath(entry));
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

// Thrown through the encoder's sink when a write is to stop.
struct TStopped {};

} // namespace

// ---- The text file beside a copy --------------------------------------------------------------

QByteArray CopyInfoText(const TCopyInfo& info) {
    return "# A recovery copy of Pintavel: the canvas is in the BMP file of the same name.\n"
           "file=" +
           Escape(info.FileName) + "\nkind=" + QByteArray::number(info.Kind) +
           "\ncaption=" + Escape(info.Caption) + "\n" + (info.Layered ? "layers=1\n" : "");
}

TCopyInfo ReadCopyInfo(const QString& path) {
    TCopyInfo info;
    // Through the reader of outside files: a FIFO put in the copy's place must not hold up a start.
    TFileReader reader(path);
    QFile file;
    if (!reader.HandTo(file) || file.size() > MaxInfoBytes) {
        info.Readable = false;
        return info;
    }
    const QByteArray text = file.read(MaxInfoBytes + 1);
    bool haveFile = false, haveKind = false;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf('=');
        if (line.startsWith('#') || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1);
        if (key == "file") {
            info.FileName = Unescape(value);
            haveFile = true;
        } else if (key == "kind") {
            bool ok = false;
            const int kind = value.trimmed().toInt(&ok);
            if (ok && kind >= ikBmp && kind <= ikPng) {
                info.Kind = kind;
                haveKind = true;
            }
        } else if (key == "caption") {
            info.Caption = Unescape(value);
        } else if (key == "layers") {
            info.Layered = value.trimmed() == "1";
        }
    }
    // Without its kind, a named file could be written back in the wrong format: only an untitled
    // document is safe then.
    info.Readable = haveFile && haveKind;
    if (!info.Readable) {
        info.FileName.clear();
        info.Kind = ikBmp;
    }
    return info;
}

// ---- Creation and the end of the run ----------------------------------------------------------

TRecovery::TRecovery(std::function<QList<TfrmDoc*>()> documents, std::function<TfrmDoc*()> newDocument,
                     const QString& folder)
    : FDocuments(std::move(documents)), FNewDocument(std::move(newDocument)), FFolder(folder) {
    tmCopy = new QTimer(this);
    tmCopy->setInterval(IntervalSeconds() * 1000);
    connect(tmCopy, &QTimer::timeout, this, [this] { Guarded([this] { CopyNow(); }); });
    tmCopy->start();
    // While the writer has a round in hand, this thread looks in on it, for a failure to report.
    tmWatch = new QTimer(this);
    tmWatch->setInterval(100);
    connect(tmWatch, &QTimer::timeout, this, [this] { WatchWriter(); });
    tmRetry = new QTimer(this);
    tmRetry->setSingleShot(true);
    tmRetry->setInterval(1000);
    connect(tmRetry, &QTimer::timeout, this, [this] { Guarded([this] { CopyNow(); }); });
    Instances().push_back(this);
}

TRecovery::~TRecovery() {
    std::erase(Instances(), this);
    StopWriter();
}

QString TRecovery::DefaultFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is no base folder: it is ignored, as the base folder rules say.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/pintavel/recovery");
}

int TRecovery::IntervalSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariable("PINTAVEL_RECOVERY_SECONDS").trimmed().toInt(&ok);
    return ok && seconds >= 1 && seconds <= 86400 ? seconds : DefaultIntervalSeconds;
}

void TRecovery::StopWriter() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
        FBatch.clear();
        FCancel = true;
    }
    FWake.notify_all();
    if (FWriter.joinable())
        FWriter.join();
}

void TRecovery::EndOfRun() {
    if (FEnded)
        return;
    FEnded = true;
    tmCopy->stop();
    tmRetry->stop();
    tmWatch->stop();
    // The write in progress stops first: no copy is removed while it is being written.
    StopWriter();
    FIds.clear();
    {
        std::lock_guard lock(FMutex);
        FCopiedChanges.clear();
    }
    if (!FRunFolder.isEmpty())
        RemoveRunFolder(FRunFolder, FLock.get());
    FLock.reset();
    // The folders the copies needed go too when nothing else is in them.
    QDir().rmdir(FFolder);
    const QString parent = QFileInfo(FFolder).path();
    if (QFileInfo(parent).fileName() == QLatin1String("pintavel"))
        QDir().rmdir(parent);
}

// Every copy first, the lock after them, so that no later start claims a half-emptied folder.
void TRecovery::RemoveRunFolder(const QString& folder, QLockFile* lock) {
    QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.fileName() == LockName)
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            dir.remove(entry.fileName());
    }
    if (lock)
        lock->unlock();
    else
        dir.remove(LockName);
    QDir().rmdir(folder);
}

// ---- Rounds of copies -------------------------------------------------------------------------

int TRecovery::IdOf(const TfrmDoc* doc) {
    const auto known = FIds.find(doc);
    if (known != FIds.end())
        return known->second;
    const int id = FNextId++;
    FIds[doc] = id;
    // Closed, whether saved or not: the copy goes. Only the address is used, as a key.
    connect(doc, &QObject::destroyed, this, [this, doc] { DropCopy(doc); });
    return id;
}

QString TRecovery::CopyPath(const QString& folder, int id, const char* extension) {
    return folder + QStringLiteral("/%1.%2").arg(id).arg(QLatin1String(extension));
}

QString TRecovery::MakeRunFolder() {
    if (!FRunFolder.isEmpty() && FLock && FLock->isLocked() && QFileInfo::exists(FRunFolder + '/' + LockName))
        return {};
    FLock.reset();
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(FsPath(FFolder), error);
    if (error)
        return Reason(error);
    if (FRunFolder.isEmpty()) {
        // The start of the run and its process; a second frame of the same process in the same
        // second (tests) takes the next number.
        const QString base =
            FFolder + QStringLiteral("/run-%1-%2")
                          .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                          .arg(QCoreApplication::applicationPid());
        for (int n = 1; FRunFolder.isEmpty(); ++n) {
            const QString name = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
            if (fs::create_directory(FsPath(name), error))
                FRunFolder = name;
            else if (error || n == 1000)
                return error ? Reason(error) : QStringLiteral("no new folder could be made in it");
        }
    } else {
        fs::create_directories(FsPath(FRunFolder), error); // removed by someone meanwhile
        if (error)
            return Reason(error);
    }
    // The pictures are the painter's own business.
    fs::permissions(FsPath(FRunFolder), fs::perms::owner_all, fs::perm_options::replace, error);
    FLock = std::make_unique<QLockFile>(FRunFolder + '/' + LockName);
    FLock->setStaleLockTime(0); // only a gone process makes the lock stale, however old it is
    if (!FLock->tryLock(0)) {
        const bool denied = FLock->error() == QLockFile::PermissionError;
        FLock.reset();
        return denied ? QStringLiteral("permission denied")
                      : QStringLiteral("its lock file could not be made");
    }
    return {};
}

TRecovery::TRound TRecovery::CopyNow() {
    if (FEnded)
        return rdNothingToCopy;
    QList<TfrmDoc*> modified;
    for (TfrmDoc* doc : FDocuments()) {
        // A copy in the middle of a stroke would make the painter wait for it: after the stroke.
        if (doc->FPainting()) {
            tmRetry->start();
            return rdPostponed;
        }
        if (doc->FModified)
            modified << doc;
    }
    // A copy on disk that shows the canvas as it is now is not written again: an idle picture
    // costs nothing, however long it stays unsaved.
    {
        std::lock_guard lock(FMutex);
        modified.removeIf([this](TfrmDoc* doc) {
            const auto copied = FCopiedChanges.find(IdOf(doc));
            return copied != FCopiedChanges.end() && copied->second == doc->FChanges();
        });
    }
    if (modified.isEmpty())
        return rdNothingToCopy;
    {
        std::lock_guard lock(FMutex);
        if (FBusy)
            return rdSkipped;
    }
    if (const QString reason = MakeRunFolder(); !reason.isEmpty()) {
        ReportTrouble(reason);
        return rdFailed;
    }
    std::vector<TCopyJob> jobs;
    for (TfrmDoc* doc : modified) {
        TCopyJob job;
        job.Id = IdOf(doc);
        job.Changes = doc->FChanges();
        job.Folder = FRunFolder;
        try {
            // Until the files keep layers, a copy keeps the picture as shown.
            if (doc->FPicture.HasLayers() || !doc->FPicture.Layers().BackgroundVisible)
                doc->FPicture.Flattened(job.Canvas);
            else
                job.Canvas.Assign(doc->FImage);
        } catch (const std::exception& error) {
            ReportTrouble(Reason(QString::fromLocal8Bit(error.what())));
            continue;
        }
        job.Info =
            CopyInfoText({doc->FFileName, doc->FFileKind, doc->Caption(), true, doc->FPicture.HasLayers()});
        jobs.push_back(std::move(job));
    }
    if (jobs.empty())
        return rdFailed;
    {
        std::lock_guard lock(FMutex);
        FBatch = std::move(jobs);
        FBusy = true;
        FStop = false;
        if (!FWriter.joinable())
            FWriter = std::thread([this] { WriterLoop(); });
    }
    FWake.notify_all();
    tmWatch->start();
    return rdHandedOver;
}

void TRecovery::WatchWriter() {
    QString failure;
    {
        std::lock_guard lock(FMutex);
        if (FBusy)
            return;
        failure = std::exchange(FFailure, QString());
    }
    tmWatch->stop();
    if (!failure.isEmpty())
        ReportTrouble(failure);
}

bool TRecovery::Writing() const {
    std::lock_guard lock(FMutex);
    return FBusy;
}

void TRecovery::WaitForWriter() {
    std::unique_lock lock(FMutex);
    FIdle.wait(lock, [this] { return !FBusy; });
}

void TRecovery::DropCopy(const TfrmDoc* doc) {
    const auto known = FIds.find(doc);
    if (known == FIds.end())
        return;
    const int id = known->second;
    FIds.erase(known);
    std::lock_guard lock(FMutex);
    FCopiedChanges.erase(id);
    if (FWriting == id) {
        FDropAfterWrite.insert(id);
        FCancel = true;
        return;
    }
    std::erase_if(FBatch, [id](const TCopyJob& job) { return job.Id == id; });
    RemoveCopyFiles(FRunFolder, id);
}

void TRecovery::RemoveCopyFiles(const QString& folder, int id) {
    if (folder.isEmpty())
        return;
    QFile::remove(CopyPath(folder, id, "bmp"));
    QFile::remove(CopyPath(folder, id, "info"));
}

// Once a run, and never in the middle of a stroke: a message box then would take the pointer
// from the painter.
void TRecovery::ReportTrouble(const QString& reason) {
    if (FReported)
        return;
    FReported = true;
    const QString message =
        QStringLiteral("Recovery copies of the pictures with unsaved changes cannot be kept in \"%1\": %2. "
                       "Painting goes on; only saving keeps the changes now.")
            .arg(FFolder, reason);
    QTimer::singleShot(0, this, [this, message] { ShowTrouble(message); });
}

void TRecovery::ShowTrouble(const QString& message) {
    for (TfrmDoc* doc : FDocuments())
        if (doc->FPainting()) {
            QTimer::singleShot(500, this, [this, message] { ShowTrouble(message); });
            return;
        }
    ShowException(Exception(message.toLocal8Bit().toStdString()));
}

// ---- The writer -------------------------------------------------------------------------------

void TRecovery::WriterLoop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || !FBatch.empty(); });
        while (!FBatch.empty() && !FStop) {
            TCopyJob job = std::move(FBatch.front());
            FBatch.erase(FBatch.begin());
            FWriting = job.Id;
            FCancel = false;
            lock.unlock();
            if (BeforeWrite)
                BeforeWrite(job.Id);
            QString failure = WriteCopy(job.Folder, job.Id, job.Canvas, job.Info);
            job.Canvas = TBitmap(); // its memory back before the next copy is taken on
            lock.lock();
            FWriting = 0;
            if (FDropAfterWrite.erase(job.Id) > 0)
                RemoveCopyFiles(job.Folder, job.Id);
            else if (failure.isEmpty())
                FCopiedChanges[job.Id] = job.Changes;
            else if (FFailure.isEmpty())
                FFailure = failure;
        }
        FBusy = false;
        FIdle.notify_all();
        if (FStop)
            return;
    }
}

// Through the program's own writer, as saves go: its temporary files are the ones a later write
// clears away should this one be killed, and a failure is told by the system's reason ("no space
// left on device"), where a QSaveFile said "unknown error".
QString TRecovery::WriteCopy(const QString& folder, int id, const TBitmap& canvas, const QByteArray& info) {
    const QString bmpPath = CopyPath(folder, id, "bmp");
    try {
        const TBmpEncoder encoder(bmpPath, canvas);
        TFileWriter bmp(bmpPath);
        encoder.Write([&](const void* data, std::size_t size) {
            if (FCancel)
                throw TStopped();
            bmp.Write(data, size);
        });
        bmp.Commit();
        TFileWriter::WriteWhole(CopyPath(folder, id, "info"), info.constData(), std::size_t(info.size()));
    } catch (const TStopped&) {
        // The document went meanwhile, or the run ends: the half-written file is dropped unseen.
    } catch (const TWriteFailure& failure) {
        return QString::fromStdString(failure.Reason);
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

bool TRecovery::KeepCopy(const TfrmDoc* doc, const QString& fileName, int kind) {
    if (FEnded)
        return false;
    // The writer's round goes first; it may be writing this very document.
    WaitForWriter();
    if (const QString reason = MakeRunFolder(); !reason.isEmpty()) {
        ReportTrouble(reason);
        return false;
    }
    const int id = IdOf(doc);
    FCancel = false;
    TBitmap flat;
    const QString failure =
        WriteCopy(FRunFolder, id, doc->PictureAsShown(flat),
                  CopyInfoText({fileName, kind, doc->Caption(), true, doc->FPicture.HasLayers()}));
    std::lock_guard lock(FMutex);
    // Its details name where the save goes, not the document: should the save fail, the next
    // round writes the copy again as the document is.
    FCopiedChanges.erase(id);
    if (!failure.isEmpty()) {
        if (FFailure.isEmpty())
            FFailure = failure;
        tmWatch->start();
        return false;
    }
    return true;
}

// ---- Copies left by earlier runs --------------------------------------------------------------

struct TRecovery::TLeftRun {
    struct TCopy {
        QString Bmp, InfoPath;
        TCopyInfo Info;
        QDateTime Written;
    };
    QString Folder;
    std::unique_ptr<QLockFile> Lock;
    std::vector<TCopy> Copies;
};

// The runs whose process is gone, each locked by this one now, so that a second start at the same
// time does not offer them too. A run without copies is removed on the way.
std::vector<TRecovery::TLeftRun> TRecovery::ClaimLeftRuns() {
    std::vector<TLeftRun> runs;
    const QDir dir(FFolder);
    const QString own = QFileInfo(FRunFolder).fileName();
    for (const QString& name :
         dir.entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!FRunFolder.isEmpty() && name == own)
            continue;
        TLeftRun run;
        run.Folder = dir.filePath(name);
        run.Lock = std::make_unique<QLockFile>(run.Folder + '/' + LockName);
        run.Lock->setStaleLockTime(0);
        if (!run.Lock->tryLock(0))
            continue; // its process still runs, or the folder is not ours to change
        // What its writer was writing when the run was killed is no copy: it goes, whatever the
        // answer to the question.
        RemoveLeftTemporaries(QFile::encodeName(run.Folder).toStdString());
        for (const auto& [id, bmp] : CopiesIn(run.Folder)) {
            TLeftRun::TCopy copy;
            copy.Bmp = bmp;
            copy.InfoPath = CopyPath(run.Folder, id, "info");
            copy.Info = ReadCopyInfo(copy.InfoPath);
            if (copy.Info.Caption.isEmpty())
                copy.Info.Caption = QStringLiteral("Untitled Painting");
            copy.Written = QFileInfo(bmp).lastModified();
            run.Copies.push_back(std::move(copy));
        }
        if (run.Copies.empty()) {
            RemoveRunFolder(run.Folder, run.Lock.get());
            continue;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

void TRecovery::OfferLeftCopies(QWidget* parent) {
    if (FEnded)
        return;
    std::vector<TLeftRun> runs = ClaimLeftRuns();
    if (runs.empty())
        return;
    int count = 0;
    bool layered = false;
    QString list;
    for (const TLeftRun& run : runs)
        for (const TLeftRun::TCopy& copy : run.Copies) {
            layered |= copy.Info.Layered;
            if (count++ < ListedCopies)
                list += QStringLiteral("    %1\n        copied %2\n")
                            .arg(copy.Info.Caption,
                                 QLocale::system().toString(copy.Written, QLocale::ShortFormat));
        }
    if (count > ListedCopies)
        list += QStringLiteral("    and %1 more\n").arg(count - ListedCopies);
    const bool one = count == 1;
    QString text =
        QStringLiteral("Pintavel did not end normally last time. It kept %1 with unsaved changes:\n\n%2\n"
                       "Open %3 now, keep %3 for the next start (Later), or discard %3?")
            .arg(one ? QStringLiteral("a copy of a picture")
                     : QStringLiteral("copies of %1 pictures").arg(count),
                 list, one ? QStringLiteral("it") : QStringLiteral("them"));
    if (layered)
        text +=
            one ? QStringLiteral(
                      "\n\nThe picture had layers: its copy holds it as it was shown, as one layer.")
                : QStringLiteral("\n\nOf the pictures that had layers, the copies hold each as it was shown, "
                                 "as one layer.");
    const int answer = AskChoice(
        parent, text, {QStringLiteral("Open"), QStringLiteral("Later"), QStringLiteral("Discard")}, 0, 1);
    if (answer == 0) {
        OpenCopies(runs);
    } else if (answer == 2) {
        QStringList kept;
        for (TLeftRun& run : runs) {
            RemoveRunFolder(run.Folder, run.Lock.get());
            if (QFileInfo::exists(run.Folder))
                kept << run.Folder;
        }
        if (!kept.isEmpty())
            ShowException(
                Exception(QStringLiteral("Some recovery copies could not be deleted; they are still in:\n%1")
                              .arg(kept.join('\n'))
                              .toLocal8Bit()
                              .toStdString()));
    }
    // Later: the runs' locks go with them, and the next start finds the copies again.
}

// Each copy opens as a modified document under its own name and kind, and moves into this run's
// folder as that document's copy: until it is saved it is still kept should this run end badly
// too. A copy that cannot be read stays where it was and is named in one message at the end.
void TRecovery::OpenCopies(std::vector<TLeftRun>& runs) {
    QStringList failures, untitled;
    for (TLeftRun& run : runs) {
        for (const TLeftRun::TCopy& copy : run.Copies) {
            TBitmap canvas;
            try {
                LoadBmp(copy.Bmp, canvas);
            } catch (const std::exception& error) {
                failures << QStringLiteral("%1\n    %2")
                                .arg(copy.Info.Caption, QString::fromLocal8Bit(error.what()));
                continue;
            }
            TfrmDoc* doc = FNewDocument ? FNewDocument() : nullptr;
            if (!doc)
                continue;
            if (copy.Info.Readable) {
                doc->SetFileName(copy.Info.FileName);
                doc->FFileKind = TImageKind(copy.Info.Kind);
            } else {
                untitled << copy.Info.Caption;
            }
            try {
                doc->TakeCanvas(canvas);
            } catch (const std::exception& error) {
                // No window that cannot show its picture (no memory for its view): the copy stays.
                QWidget* window = doc->parentWidget() ? doc->parentWidget() : doc;
                delete window;
                failures << QStringLiteral("%1\n    %2")
                                .arg(copy.Info.Caption, QString::fromLocal8Bit(error.what()));
                continue;
            }
            doc->SetModified(true);
            if (const QString reason = MakeRunFolder(); !reason.isEmpty()) {
                ReportTrouble(reason);
                continue; // stays in the old folder, offered again next time
            }
            const int id = IdOf(doc);
            std::lock_guard lock(FMutex);
            // The details first, then the picture: a crash between the two leaves the copy whole in
            // its old folder (a text file alone is no copy), never a picture without its details.
            const QString info = CopyPath(FRunFolder, id, "info");
            if (!WriteWhole(info, CopyInfoText({doc->FFileName, doc->FFileKind, doc->Caption(), true})))
                continue;
            if (BeforeMove)
                BeforeMove(copy.Bmp, CopyPath(FRunFolder, id, "bmp"));
            if (QFile::rename(copy.Bmp, CopyPath(FRunFolder, id, "bmp")))
                QFile::remove(copy.InfoPath);
            else
                QFile::remove(info);
        }
        if (CopiesIn(run.Folder).empty())
            RemoveRunFolder(run.Folder, run.Lock.get());
        else
            run.Lock->unlock();
    }
    if (!untitled.isEmpty())
        ShowException(Exception(
            QStringLiteral("The details of these recovery copies could not be read, so they opened as "
                           "untitled pictures; Save asks where to put them:\n\n%1")
                .arg(untitled.join('\n'))
                .toLocal8Bit()
                .toStdString()));
    if (!failures.isEmpty())
        ShowException(Exception(QStringLiteral("These recovery copies could not be opened. They are kept "
                                               "for the next start, where Discard deletes them.\n\n%1")
                                    .arg(failures.join('\n'))
                                    .toLocal8Bit()
                                    .toStdString()));
}

void DropRecoveryCopy(const TfrmDoc* doc) {
    for (TRecovery* recovery : Instances())
        recovery->DropCopy(doc);
}

bool KeepRecoveryCopy(const TfrmDoc* doc, const QString& fileName, int kind) {
    bool kept = false;
    for (TRecovery* recovery : Instances())
        kept = recovery->KeepCopy(doc, fileName, kind) || kept;
    return kept;
}

} // namespace ptv
