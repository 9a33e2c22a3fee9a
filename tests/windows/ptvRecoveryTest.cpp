#include "ptvRecovery.h"

#include "FileTestSupport.h"
#include "ptvDesktop.h"
#include "ptvFileWriter.h"
#include "ptvFilters.h"
#include "ptvImageFiles.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uMain.h"
#include "uSettings.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ptv;

namespace {

// Sets an environment variable for the life of a fixture and puts back what was there.
struct TEnvironment {
    QByteArray Name, Old;
    bool Had;
    TEnvironment(const char* name, const QByteArray& value)
        : Name(name), Old(qgetenv(name)), Had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~TEnvironment() {
        if (Had)
            qputenv(Name.constData(), Old);
        else
            qunsetenv(Name.constData());
    }
};

// Holds the writer before each copy until the test lets it go.
struct TGate {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Open = false;
    int Arrived = 0;
    void Pass() {
        std::unique_lock lock(Mutex);
        ++Arrived;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Open; });
    }
    void WaitForArrival(int count) {
        std::unique_lock lock(Mutex);
        Changed.wait(lock, [&] { return Arrived >= count; });
    }
    void Release() {
        std::lock_guard lock(Mutex);
        Open = true;
        Changed.notify_all();
    }
};

// A picture a test can tell from white and from every other: a gradient with the seed's colour.
void Paint(TBitmap& canvas, int width, int height, int seed) {
    canvas.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = canvas.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x * 7 + seed);
            p[1] = std::uint8_t(y * 5 + seed * 3);
            p[2] = std::uint8_t(seed * 40);
        }
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(3 * a.Width())) != 0)
            return false;
    return true;
}

struct TRecoveryFixture : testing::Test {
    QTemporaryDir Home;
    TEnvironment State{"XDG_STATE_HOME", Home.path().toLocal8Bit()};
    TfrmSettings Settings;
    TfrmMain Frame;
    std::vector<QString> Errors, Choices;
    std::vector<int> ChoiceAnswers; // given to the questions in turn
    std::vector<TAnswer> Answers;

    TRecoveryFixture() {
        ErrorSink = [this](const QString& m) { Errors.push_back(m); };
        MessageSink = [this](const QString& m) { Errors.push_back(m); };
        ChoiceSink = [this](const QString& text, const QStringList& buttons) {
            EXPECT_EQ(buttons, QStringList({"Open", "Later", "Discard"}));
            Choices.push_back(text);
            if (ChoiceAnswers.empty())
                return 1;
            const int answer = ChoiceAnswers.front();
            ChoiceAnswers.erase(ChoiceAnswers.begin());
            return answer;
        };
        QuestionSink = [this](const QString&) {
            if (Answers.empty())
                return anCancel;
            const TAnswer answer = Answers.front();
            Answers.erase(Answers.begin());
            return answer;
        };
        Frame.resize(1000, 800);
        Frame.show();
    }
    ~TRecoveryFixture() override {
        for (TfrmDoc* doc : Frame.Documents())
            doc->FModified = false;
        ErrorSink = nullptr;
        MessageSink = nullptr;
        ChoiceSink = nullptr;
        QuestionSink = nullptr;
    }

    TRecovery& Recovery() { return *Frame.Recovery; }
    QString StateFolder() const { return Home.filePath("pintavel/recovery"); }

    // A document with unsaved changes: a painted canvas under the given name and kind.
    TfrmDoc* ChangedDoc(const QString& name, int kind, int seed, int width = 64, int height = 48) {
        TfrmDoc* doc = Frame.NewDocWindow();
        doc->SetFileName(name);
        doc->FFileKind = TImageKind(kind);
        Paint(doc->FImage, width, height, seed);
        doc->CanvasChanged();
        doc->SetModified(true);
        return doc;
    }

    // Every copy file under the state folder, by name relative to it.
    QStringList CopyFiles() const {
        QStringList files;
        QDirIterator it(StateFolder(), {"*.bmp", "*.info"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(StateFolder()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // The document's copy in this run's folder, without its extension.
    QString CopyOf(const TfrmDoc* doc) {
        return Recovery().RunFolder() + QString("/%1").arg(Recovery().CopyId(doc));
    }
    QStringList CopyFilesOf(const TfrmDoc* doc) {
        const QString name =
            QFileInfo(Recovery().RunFolder()).fileName() + QString("/%1").arg(Recovery().CopyId(doc));
        return {name + ".bmp", name + ".info"};
    }

    void Round() {
        ASSERT_EQ(Recovery().CopyNow(), TRecovery::rdHandedOver);
        Recovery().WaitForWriter();
    }

    // The run ends without a normal exit: its documents are gone without a word and its process
    // lets go of the lock, as a killed one does. The copies stay. A new recovery stands for the
    // next start.
    void EndBadly() {
        Frame.Recovery.reset();
        for (TfrmDoc* doc : Frame.Documents()) {
            doc->FModified = false;
            delete doc->parentWidget();
        }
        Frame.Recovery = std::make_unique<TRecovery>([this] { return Frame.Documents(); },
                                                     [this] { return Frame.NewDocWindow(); });
    }

    // Copy 1 as an earlier run that ended badly left it in its folder `run`: a picture, painted
    // into `picture` for the case to compare, and its details.
    static void LeaveCopy(const QString& run, const TCopyInfo& details, TBitmap& picture) {
        ASSERT_TRUE(QDir().mkpath(run));
        Paint(picture, 10, 10, 1);
        SaveBmp(run + "/1.bmp", picture);
        WriteFileBytes(run + "/1.info", CopyInfoText(details));
    }

    // The run is killed and the program started again, which offers the copies left; the offer is
    // answered with `answer` (0 opens them, 1 keeps them for later, 2 discards them).
    void StartAgainAfterACrash(int answer) {
        EndBadly();
        ChoiceAnswers = {answer};
        Recovery().OfferLeftCopies(&Frame);
    }
};

} // namespace

TEST(RecoveryInfo, ReadsBackWhatItWrites) {
    QTemporaryDir folder;
    const TCopyInfo cases[] = {
        {"/home/ann/cat.png", ikPng, "/home/ann/cat.png *", true},
        {"", ikBmp, "Untitled Painting *", true},
        {"/tmp/odd%20name=with\nbreak\r.jpg", ikJpeg, "odd %41 caption", true},
        {"/home/ann/Bilder/Straße – 夜.bmp", ikBmp, "Straße – 夜 *", true},
    };
    for (const TCopyInfo& info : cases) {
        const QString path = folder.filePath("1.info");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(CopyInfoText(info));
        }
        EXPECT_EQ(QByteArray(CopyInfoText(info)).count('\n'), 4) << "one line each, and a comment";
        const TCopyInfo read = ReadCopyInfo(path);
        EXPECT_TRUE(read.Readable) << info.FileName.toStdString();
        EXPECT_EQ(read.FileName, info.FileName);
        EXPECT_EQ(read.Kind, info.Kind);
        EXPECT_EQ(read.Caption, info.Caption);
    }
}

// Whatever the file holds, the answer is safe: a name only with its kind.
TEST(RecoveryInfo, JunkGivesAnUntitledBitmap) {
    QTemporaryDir folder;
    struct Case {
        const char* what;
        QByteArray text;
        bool readable;
        const char* fileName;
        int kind;
        const char* caption;
    } cases[] = {
        {"CRLF and unknown keys", "file=/a/b.jpg\r\nzoom=3\r\nkind=3\r\ncaption=b\r\n", true, "/a/b.jpg",
         ikJpeg, "b"},
        {"empty", "", false, "", ikBmp, ""},
        {"no kind", "file=/a/b.png\ncaption=b *\n", false, "", ikBmp, "b *"},
        {"kind out of range", "file=/a/b.png\nkind=9\ncaption=b\n", false, "", ikBmp, "b"},
        {"kind not a number", "file=/a/b.png\nkind=png\n", false, "", ikBmp, ""},
        {"no file line", "kind=4\ncaption=c\n", false, "", ikBmp, "c"},
        {"binary", QByteArray("\x00\xff\x13=\x80\n=\n\n", 9), false, "", ikBmp, ""},
        {"too large", "file=/a/b.bmp\nkind=2\n" + QByteArray(100000, 'x'), false, "", ikBmp, ""},
    };
    for (const Case& c : cases) {
        const QString path = folder.filePath("junk.info");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        const TCopyInfo info = ReadCopyInfo(path);
        EXPECT_EQ(info.Readable, c.readable) << c.what;
        EXPECT_EQ(info.FileName, QString::fromUtf8(c.fileName)) << c.what;
        EXPECT_EQ(info.Kind, c.kind) << c.what;
        EXPECT_EQ(info.Caption, QString::fromUtf8(c.caption)) << c.what;
    }
    EXPECT_FALSE(ReadCopyInfo(folder.filePath("missing.info")).Readable);
    // A FIFO in a copy's place is refused at once, not waited on.
    const QString fifo = folder.filePath("fifo.info");
    MakeFifo(fifo);
    bool readable = true;
    EXPECT_FALSE(WaitedOnFifo(fifo, [&] { readable = ReadCopyInfo(fifo).Readable; }));
    EXPECT_FALSE(readable);
}

TEST(RecoveryInterval, FromTheEnvironment) {
    const std::pair<const char*, int> cases[] = {
        {"5", 5},   {" 7 ", 7},  {"86400", 86400}, {"", 120},
        {"0", 120}, {"-3", 120}, {"86401", 120},   {"2s", 120},
    };
    for (const auto& [value, seconds] : cases) {
        TEnvironment env("PINTAVEL_RECOVERY_SECONDS", value);
        EXPECT_EQ(TRecovery::IntervalSeconds(), seconds) << value;
    }
    TEnvironment env("PINTAVEL_RECOVERY_SECONDS", "3");
    TRecovery recovery([] { return QList<TfrmDoc*>(); }, [] { return nullptr; }, "/nonexistent");
    EXPECT_EQ(recovery.tmCopy->interval(), 3000);
    EXPECT_TRUE(recovery.tmCopy->isActive());
}

TEST_F(TRecoveryFixture, FolderFollowsTheStateHome) {
    EXPECT_EQ(Recovery().Folder(), StateFolder());
    TEnvironment relative("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(TRecovery::DefaultFolder(), QDir::homePath() + "/.local/state/pintavel/recovery");
}

// Only documents with unsaved changes are copied, each as its canvas and its details; nothing is
// written, not even a folder, while there is nothing to copy.
TEST_F(TRecoveryFixture, CopiesTheDocumentsWithUnsavedChanges) {
    TfrmDoc* clean = Frame.NewDocWindow();
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdNothingToCopy);
    EXPECT_FALSE(QFileInfo::exists(StateFolder()));
    TfrmDoc* cat = ChangedDoc("/pictures/cat.png", ikPng, 1);
    TfrmDoc* untitled = ChangedDoc("", ikBmp, 2, 30, 20);
    Round();
    EXPECT_TRUE(QFileInfo(Recovery().RunFolder()).fileName().startsWith("run-"));
    EXPECT_EQ(Recovery().CopyId(clean), 0);
    QStringList expected = CopyFilesOf(cat) + CopyFilesOf(untitled);
    expected.sort();
    EXPECT_EQ(CopyFiles(), expected);
    EXPECT_TRUE(QFileInfo::exists(Recovery().RunFolder() + "/lock"));
    EXPECT_FALSE(
        QFileInfo(Recovery().RunFolder()).permissions().testAnyFlags(QFile::ReadOther | QFile::ReadGroup));

    for (TfrmDoc* doc : {cat, untitled}) {
        TBitmap copy;
        LoadBmp(CopyOf(doc) + ".bmp", copy);
        EXPECT_TRUE(SamePixels(copy, doc->FImage)) << doc->Caption().toStdString();
        const TCopyInfo info = ReadCopyInfo(CopyOf(doc) + ".info");
        EXPECT_EQ(info.FileName, doc->FFileName);
        EXPECT_EQ(info.Kind, doc->FFileKind);
        EXPECT_EQ(info.Caption, doc->Caption());
    }
    EXPECT_EQ(ReadCopyInfo(CopyOf(cat) + ".info").Caption, "/pictures/cat.png *");
    EXPECT_FALSE(clean->FModified);
    EXPECT_TRUE(Errors.empty());
}

// A picture with layers is copied as it is shown, its details say so, and the offer tells that its
// copy holds it as one layer; a picture without layers keeps its details and offer as ever.
TEST_F(TRecoveryFixture, ALayeredPictureIsCopiedAsShown) {
    TfrmDoc* plain = ChangedDoc("", ikBmp, 4, 30, 20);
    Round();
    EXPECT_EQ(ReadFileBytes(CopyOf(plain) + ".info"), CopyInfoText({"", ikBmp, plain->Caption(), true}));
    EndBadly();
    ChoiceAnswers = {2};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 1u);
    EXPECT_FALSE(Choices[0].contains("layers")) << Choices[0].toStdString();

    TfrmDoc* doc = ChangedDoc("/pictures/layered.png", ikPng, 5, 40, 30);
    doc->FPicture.ChangeLayers([](TLayerStack& layers) {
        TLayerNode& layer = *layers.Find(layers.NewLayer());
        for (int y = 0; y < 20; ++y)
            for (int x = 10; x < 50; ++x)
                layer.Pixels->SetPixel(x, y, {0, 200, 30, 150});
        return true;
    });
    Round();
    TBitmap copy, shown;
    LoadBmp(CopyOf(doc) + ".bmp", copy);
    doc->FPicture.Flattened(shown);
    EXPECT_TRUE(SamePixels(copy, shown));
    EXPECT_FALSE(SamePixels(copy, doc->FImage));
    EXPECT_TRUE(ReadCopyInfo(CopyOf(doc) + ".info").Layered);
    EndBadly();
    ChoiceAnswers = {1};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 2u);
    EXPECT_TRUE(
        Choices[1].contains("The picture had layers: its copy holds it as it was shown, as one layer."))
        << Choices[1].toStdString();
}

// The canvas is taken when the round starts; while the writer is busy a round is skipped, not
// queued, and no copy is written twice.
TEST_F(TRecoveryFixture, SkipsARoundWhileTheWriterIsBusy) {
    TfrmDoc* doc = ChangedDoc("/pictures/a.bmp", ikBmp, 3);
    const TBitmap before = [&] {
        TBitmap b;
        b.Assign(doc->FImage);
        return b;
    }();
    TGate gate;
    Recovery().BeforeWrite = [&](int) { gate.Pass(); };
    ASSERT_EQ(Recovery().CopyNow(), TRecovery::rdHandedOver);
    gate.WaitForArrival(1);
    Paint(doc->FImage, 64, 48, 9); // painted on while the copy is written
    doc->CanvasChanged();
    EXPECT_TRUE(Recovery().Writing());
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdSkipped);
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdSkipped);
    gate.Release();
    Recovery().WaitForWriter();
    EXPECT_FALSE(Recovery().Writing());
    EXPECT_EQ(gate.Arrived, 1) << "a skipped round wrote a copy after all";
    TBitmap copy;
    LoadBmp(CopyOf(doc) + ".bmp", copy);
    EXPECT_TRUE(SamePixels(copy, before));
    Recovery().BeforeWrite = nullptr;

    // The next round takes the canvas as it is then.
    Round();
    LoadBmp(CopyOf(doc) + ".bmp", copy);
    EXPECT_TRUE(SamePixels(copy, doc->FImage));
}

// A picture is copied again only once it has changed since its last copy: an idle one is written
// once, then not at all, whatever way it changes next (a dab, a command, Undo) brings one more
// copy. A picture that goes and comes back unsaved (saved, then painted on) is copied afresh.
TEST_F(TRecoveryFixture, OnlyAChangedPictureIsCopiedAgain) {
    TfrmDoc* doc = ChangedDoc("/pictures/a.bmp", ikBmp, 21);
    TfrmDoc* idle = ChangedDoc("/pictures/idle.bmp", ikBmp, 22);
    std::vector<int> written;
    Recovery().BeforeWrite = [&](int id) { written.push_back(id); };
    Round();
    EXPECT_EQ(written.size(), 2u) << "the first round copies both";
    written.clear();
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdNothingToCopy);
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdNothingToCopy);
    EXPECT_TRUE(written.empty());
    const auto changeBy = [&](const char* how, const std::function<void()>& change) {
        SCOPED_TRACE(how);
        change();
        written.clear();
        Round();
        EXPECT_EQ(written, std::vector<int>{Recovery().CopyId(doc)}) << "the idle picture is not written";
        TBitmap copy;
        LoadBmp(CopyOf(doc) + ".bmp", copy);
        EXPECT_TRUE(SamePixels(copy, doc->FImage));
        EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdNothingToCopy);
    };
    changeBy("a command", [&] {
        doc->SaveWholeUndo();
        InvertImage(doc->FImage);
        doc->CanvasChanged();
    });
    changeBy("Undo", [&] { doc->Undo(); });
    changeBy("a dab", [&] {
        RandSeed(3);
        Settings.RenderTip();
        doc->FTipMask.Assign(Settings.FTipMask);
        doc->FTipColors.Assign(Settings.FTipColors);
        doc->FPickupMask.SetSize(doc->FTipMask.Width(), doc->FTipMask.Height());
        doc->SaveUndo();
        doc->PaintDab({20, 20, 65536});
    });
    changeBy("saved, then painted on again", [&] {
        doc->SetModified(false); // as a save does: the copy goes
        doc->SaveWholeUndo();
        InvertImage(doc->FImage);
        doc->CanvasChanged();
        doc->SetModified(true);
    });
    Recovery().BeforeWrite = nullptr;
    (void)idle;
}

// A stroke in progress puts the round off; the copy comes once the stroke is over.
TEST_F(TRecoveryFixture, WaitsForTheStrokeToEnd) {
    TfrmDoc* doc = ChangedDoc("", ikBmp, 4);
    const QPointF at(doc->pb->width() / 2, doc->pb->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    doc->pbMouseDown(&press);
    ASSERT_TRUE(doc->FPainting());
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdPostponed);
    EXPECT_FALSE(QFileInfo::exists(StateFolder()));
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    doc->pbMouseUp(&release);
    ASSERT_TRUE(doc->FinishDabs());
    Round();
    EXPECT_EQ(CopyFiles().size(), 2);
}

// Saving, reverting and closing without saving each take the document's copy away; the other
// document's copy stays.
TEST_F(TRecoveryFixture, CopyGoesWithTheUnsavedChanges) {
    QTemporaryDir pictures;
    struct Case {
        const char* what;
        std::function<void(TRecoveryFixture&, TfrmDoc*)> act;
    } cases[] = {
        {"save", [](TRecoveryFixture&, TfrmDoc* doc) { ASSERT_TRUE(doc->SaveImage(false)); }},
        {"revert",
         [](TRecoveryFixture& f, TfrmDoc* doc) {
             doc->BringToFront();
             f.Frame.miRevertClick();
             EXPECT_FALSE(doc->FModified);
         }},
        {"close without saving",
         [](TRecoveryFixture& f, TfrmDoc* doc) {
             f.Answers = {anNo};
             doc->BringToFront();
             f.Frame.miCloseClick();
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             EXPECT_FALSE(f.Frame.Documents().contains(doc));
         }},
    };
    int seed = 0;
    for (const Case& c : cases) {
        const QString name = pictures.filePath(QString("%1.bmp").arg(++seed));
        TfrmDoc* doc = ChangedDoc(name, ikBmp, seed);
        SaveBmp(name, doc->FImage); // a file to revert to
        TfrmDoc* other = ChangedDoc("", ikBmp, seed + 10);
        Round();
        ASSERT_EQ(CopyFiles().size(), 4) << c.what;
        const QStringList others = CopyFilesOf(other);
        c.act(*this, doc);
        EXPECT_EQ(CopyFiles(), others) << c.what << ": only the other document's copy is left";
        other->SetModified(false);
        EXPECT_TRUE(CopyFiles().isEmpty()) << c.what;
        for (TfrmDoc* open : Frame.Documents())
            delete open->parentWidget();
    }
    EXPECT_TRUE(Errors.empty());
}

// A copy whose document goes while the copy is written is removed once the write has stopped:
// the writer never puts it back.
TEST_F(TRecoveryFixture, RemovalWaitsForTheWriteInProgress) {
    TfrmDoc* doc = ChangedDoc("", ikBmp, 5);
    TfrmDoc* other = ChangedDoc("", ikBmp, 6);
    Round(); // an earlier copy of both
    TGate gate;
    const int id = Recovery().CopyId(doc);
    const QString copy = CopyOf(doc) + ".bmp";
    const QStringList others = CopyFilesOf(other);
    Recovery().BeforeWrite = [&](int writing) {
        if (writing == id)
            gate.Pass();
    };
    for (const auto& [changed, seed] : {std::pair(doc, 15), std::pair(other, 16)}) {
        Paint(changed->FImage, 64, 48, seed); // both painted on since
        changed->CanvasChanged();
    }
    ASSERT_EQ(Recovery().CopyNow(), TRecovery::rdHandedOver);
    gate.WaitForArrival(1);
    doc->SetModified(false); // as a save does, while its copy is being written
    EXPECT_TRUE(QFileInfo::exists(copy)) << "removed under the writer";
    gate.Release();
    Recovery().WaitForWriter();
    Recovery().BeforeWrite = nullptr;
    EXPECT_EQ(CopyFiles(), others);
    QApplication::processEvents();
    EXPECT_TRUE(Errors.empty());
}

// A normal exit leaves nothing behind, not even the folders.
TEST_F(TRecoveryFixture, NormalExitRemovesEveryCopy) {
    ChangedDoc("/pictures/a.png", ikPng, 1);
    ChangedDoc("", ikBmp, 2);
    Round();
    ASSERT_EQ(CopyFiles().size(), 4);
    Answers = {anNo, anNo};
    EXPECT_TRUE(Frame.close());
    EXPECT_FALSE(QFileInfo::exists(Home.filePath("pintavel")));
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdNothingToCopy) << "a round after the end";
}

// After a run that ended badly, Open brings each picture back under its name and kind, with its
// pixels, as a modified document; its copy is now the new run's, and goes when it is saved.
TEST_F(TRecoveryFixture, OpenBringsThePicturesBack) {
    QTemporaryDir pictures;
    const QString catName = pictures.filePath("cat.png");
    TfrmDoc* cat = ChangedDoc(catName, ikPng, 7, 50, 40);
    ChangedDoc("", ikBmp, 8, 20, 30);
    TBitmap catCanvas, untitledCanvas;
    catCanvas.Assign(cat->FImage);
    Paint(untitledCanvas, 20, 30, 8);
    Round();
    const QString oldRun = Recovery().RunFolder();
    EndBadly();
    ASSERT_TRUE(Frame.Documents().isEmpty());

    ChoiceAnswers = {0};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 1);
    EXPECT_TRUE(Choices[0].contains("copies of 2 pictures")) << Choices[0].toStdString();
    EXPECT_TRUE(Choices[0].contains(catName + " *")) << Choices[0].toStdString();
    EXPECT_TRUE(Choices[0].contains("Untitled Painting *")) << Choices[0].toStdString();
    const QList<TfrmDoc*> docs = Frame.Documents();
    ASSERT_EQ(docs.size(), 2);
    TfrmDoc* newCat = nullptr;
    for (TfrmDoc* doc : docs) {
        EXPECT_TRUE(doc->FModified);
        if (doc->FFileName == catName)
            newCat = doc;
        else
            EXPECT_EQ(doc->Caption(), "Untitled Painting *");
    }
    ASSERT_TRUE(newCat);
    EXPECT_EQ(newCat->FFileKind, ikPng);
    EXPECT_EQ(newCat->Caption(), catName + " *");
    EXPECT_TRUE(SamePixels(newCat->FImage, catCanvas));
    EXPECT_TRUE(SamePixels(docs[docs[0] == newCat ? 1 : 0]->FImage, untitledCanvas));
    EXPECT_FALSE(QFileInfo::exists(oldRun)) << "the old run's folder stays";
    EXPECT_EQ(CopyFiles().size(), 4) << "the copies are the new run's now";
    EXPECT_TRUE(Errors.empty());

    // Save writes it back where it came from, as a PNG, and its copy goes.
    ASSERT_TRUE(newCat->SaveImage(false));
    TBitmap saved;
    LoadPng(catName, saved);
    EXPECT_TRUE(SamePixels(saved, catCanvas));
    EXPECT_EQ(CopyFiles().size(), 2);

    // Nothing is offered twice.
    EndBadly();
    ChoiceAnswers = {2};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 2);
    EXPECT_TRUE(Choices[1].contains("a copy of a picture")) << Choices[1].toStdString();
}

// Later keeps the copies for the next start; Discard deletes them.
TEST_F(TRecoveryFixture, LaterKeepsDiscardDeletes) {
    ChangedDoc("/pictures/a.bmp", ikBmp, 1);
    Round();
    const QStringList files = CopyFiles();
    EndBadly();
    ChoiceAnswers = {1};
    Recovery().OfferLeftCopies(&Frame);
    EXPECT_EQ(Choices.size(), 1);
    EXPECT_TRUE(Frame.Documents().isEmpty());
    EXPECT_EQ(CopyFiles(), files);

    EndBadly(); // the next start asks again
    ChoiceAnswers = {2};
    Recovery().OfferLeftCopies(&Frame);
    EXPECT_EQ(Choices.size(), 2);
    EXPECT_TRUE(Frame.Documents().isEmpty());
    EXPECT_TRUE(QDir(StateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    EndBadly();
    Recovery().OfferLeftCopies(&Frame);
    EXPECT_EQ(Choices.size(), 2) << "asked with nothing to offer";
    EXPECT_TRUE(Errors.empty());
}

// A truncated copy is named in a message and kept; a copy with junk details opens untitled; the
// others open all the same.
TEST_F(TRecoveryFixture, ADamagedCopyDoesNotStopTheOthers) {
    std::vector<TfrmDoc*> docs = {ChangedDoc("/pictures/a.bmp", ikBmp, 1),
                                  ChangedDoc("/pictures/b.jpg", ikJpeg, 2),
                                  ChangedDoc("/pictures/c.png", ikPng, 3)};
    Round();
    // The copies are opened in the order of their numbers: the first is cut short, the second's
    // details are junk.
    std::sort(docs.begin(), docs.end(),
              [&](TfrmDoc* a, TfrmDoc* b) { return Recovery().CopyId(a) < Recovery().CopyId(b); });
    const QString cut = docs[0]->Caption(), junk = docs[1]->Caption(), good = docs[2]->Caption();
    const QString cutCopy = CopyOf(docs[0]) + ".bmp";
    QFile::resize(cutCopy, QFileInfo(cutCopy).size() / 2);
    {
        QFile details(CopyOf(docs[1]) + ".info");
        ASSERT_TRUE(details.open(QIODevice::WriteOnly | QIODevice::Truncate));
        details.write("file=" + docs[1]->FFileName.toUtf8() + "\nkind=\x01\x02\ncaption=" + junk.toUtf8() +
                      "\n");
    }
    StartAgainAfterACrash(0);
    QStringList names;
    for (TfrmDoc* doc : Frame.Documents())
        names << doc->Caption();
    names.sort();
    EXPECT_EQ(names, QStringList({good, "Untitled Painting *"}));
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_TRUE(Errors[0].contains("untitled") && Errors[0].contains(junk)) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[1].contains(cut) && Errors[1].contains("ends before")) << Errors[1].toStdString();
    EXPECT_TRUE(QFileInfo::exists(cutCopy)) << "the damaged copy is kept";

    // It is offered again at the next start.
    StartAgainAfterACrash(1);
    ASSERT_EQ(Choices.size(), 2);
    EXPECT_TRUE(Choices[1].contains(cut)) << Choices[1].toStdString();
}

// A copy whose picture is read but whose view cannot have its memory (the screen copy's 4 bytes a
// pixel do not fit where the canvas's 3 do) opens no window showing nothing: it is named in the
// message and kept for the next start, and the others open.
TEST_F(TRecoveryFixture, ACopyWhoseViewCannotBeHadIsKept) {
    const TfrmDoc* small = ChangedDoc("/pictures/small.bmp", ikBmp, 1);
    const TfrmDoc* big = ChangedDoc("/pictures/big.bmp", ikBmp, 2, 1500, 1500);
    const QString smallName = small->Caption(), bigName = big->Caption();
    Round();
    const QString bigCopy = CopyOf(big) + ".bmp";
    SetBitmapByteLimit(8000000); // 6,750,000 bytes of canvas, 9,000,000 of screen copy
    StartAgainAfterACrash(0);
    SetBitmapByteLimit(std::int64_t(4) << 30);
    ASSERT_EQ(Frame.Documents().size(), 1);
    EXPECT_EQ(Frame.Documents()[0]->Caption(), smallName);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].contains(bigName) &&
                Errors[0].contains("Not enough memory for an image of 1500 x 1500 pixels"))
        << Errors[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(bigCopy)) << "the copy is kept";

    StartAgainAfterACrash(1);
    ASSERT_EQ(Choices.size(), 2);
    EXPECT_TRUE(Choices[1].contains(bigName)) << Choices[1].toStdString();
}

// The copies of a run whose process still runs are not offered; once it is killed they are.
TEST_F(TRecoveryFixture, ALiveProcessKeepsItsCopies) {
    const QString run = StateFolder() + "/run-20260101-000000-1";
    TBitmap canvas;
    ASSERT_NO_FATAL_FAILURE(
        LeaveCopy(run, {"/pictures/other.bmp", ikBmp, "/pictures/other.bmp *", true}, canvas));
    QProcess holder;
    holder.start(PTV_LOCK_HOLDER, {run + "/lock"});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << "the lock holder did not start";
    ASSERT_EQ(holder.readAll().trimmed(), "locked");

    Recovery().OfferLeftCopies(&Frame);
    EXPECT_TRUE(Choices.empty()) << "offered the copies of a live process";
    EXPECT_TRUE(QFileInfo::exists(run + "/1.bmp"));

    holder.kill(); // SIGKILL: no clean-up of its own
    ASSERT_TRUE(holder.waitForFinished(10000));
    ChoiceAnswers = {0};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 1);
    EXPECT_TRUE(Choices[0].contains("/pictures/other.bmp *"));
    ASSERT_EQ(Frame.Documents().size(), 1);
    EXPECT_TRUE(SamePixels(Frame.Documents()[0]->FImage, canvas));
    EXPECT_FALSE(QFileInfo::exists(run));
}

// A folder that cannot be made is reported once; the documents keep their changes and painting
// goes on.
TEST_F(TRecoveryFixture, AnUnwritableFolderIsReportedOnce) {
    // A file where the folder should be: refused whoever runs the test, root included.
    QFile blocker(Home.filePath("pintavel"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TfrmDoc* doc = ChangedDoc("", ikBmp, 1);
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdFailed);
    EXPECT_EQ(Recovery().CopyNow(), TRecovery::rdFailed);
    QApplication::processEvents();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(StateFolder())) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].contains("Painting goes on")) << Errors[0].toStdString();
    EXPECT_TRUE(doc->FModified);

    // Once the folder can be made, the copies come.
    QFile::remove(Home.filePath("pintavel"));
    Round();
    EXPECT_EQ(CopyFiles().size(), 2);
    QApplication::processEvents();
    EXPECT_EQ(Errors.size(), 1);
}

// A copy the writer cannot write is reported the same way, once, and the next rounds go on.
TEST_F(TRecoveryFixture, AFailedWriteIsReportedOnce) {
    TfrmDoc* doc = ChangedDoc("", ikBmp, 1);
    Round();
    const QString copy = CopyOf(doc) + ".bmp";
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(QDir().mkdir(copy)); // a folder in the copy's place
    doc->CanvasChanged();            // painted on since: the next round copies it
    Round();
    Round(); // a copy that failed is tried again, changed or not
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Errors.empty(); }, 5000));
    QTest::qWait(300);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(StateFolder())) << Errors[0].toStdString();
    EXPECT_TRUE(doc->FModified);
    EXPECT_TRUE(QFileInfo(copy).isDir());
}

// A picture rewritten in place (here a file with a second name) has no old file to fall back on
// while it is written: its copy is whole in the recovery folder before the first byte, under the
// file's name and kind, so that a crash then leaves it for the next start; once the file is whole
// the copy goes.
TEST_F(TRecoveryFixture, ASaveInPlaceIsCoveredByACopyUntilTheFileIsWhole) {
    QTemporaryDir pictures;
    const QString path = pictures.filePath("cat.png");
    TfrmDoc* doc = ChangedDoc(path, ikPng, 3, 50, 40);
    SavePng(path, doc->FImage);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(pictures.filePath("second name.png")).constData()),
              0);
    Paint(doc->FImage, 50, 40, 4); // painted on since
    doc->CanvasChanged();
    TBitmap painted;
    painted.Assign(doc->FImage);

    // First a save that ends half-way, as a killed one would.
    struct TKilled {};
    int rewrites = 0;
    const auto expectCopy = [&] {
        ++rewrites;
        ASSERT_EQ(CopyFiles(), CopyFilesOf(doc));
        const TCopyInfo info = ReadCopyInfo(CopyOf(doc) + ".info");
        EXPECT_EQ(info.FileName, path);
        EXPECT_EQ(info.Kind, ikPng);
        TBitmap copy;
        LoadBmp(CopyOf(doc) + ".bmp", copy);
        EXPECT_TRUE(SamePixels(copy, painted));
    };
    {
        const TBeforeRewrite kill([&] {
            expectCopy();
            throw TKilled();
        });
        EXPECT_THROW(doc->SaveImage(false), TKilled);
    }
    ASSERT_EQ(rewrites, 1) << "not written in place";
    EndBadly();
    ChoiceAnswers = {0};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 1);
    EXPECT_TRUE(Choices[0].contains(path)) << Choices[0].toStdString();
    ASSERT_EQ(Frame.Documents().size(), 1);
    doc = Frame.Documents()[0];
    EXPECT_EQ(doc->FFileName, path);
    EXPECT_TRUE(SamePixels(doc->FImage, painted));

    // Then one that ends well: the copy was there while the file was written, and goes after.
    {
        const TBeforeRewrite watch(expectCopy);
        ASSERT_TRUE(doc->SaveImage(false));
    }
    EXPECT_EQ(rewrites, 2);
    EXPECT_TRUE(CopyFiles().isEmpty());
    TBitmap saved;
    LoadPng(pictures.filePath("second name.png"), saved);
    EXPECT_TRUE(SamePixels(saved, painted)) << "the file's other name sees the new picture";
    EXPECT_TRUE(Errors.empty());
}

// Open takes a left copy into this run's folder: the details are written there first, then the
// picture moves. A crash between the two leaves the copy whole where it was (a text file alone is
// no copy), so the next start offers it again with its name; the other way round it would come
// back as an untitled picture.
TEST_F(TRecoveryFixture, OpenWritesTheDetailsBeforeItMovesThePicture) {
    const QString run = StateFolder() + "/run-20260101-000000-1";
    TBitmap canvas;
    ASSERT_NO_FATAL_FAILURE(
        LeaveCopy(run, {"/pictures/other.png", ikPng, "/pictures/other.png *", true}, canvas));

    struct TCrash {};
    int moves = 0;
    Recovery().BeforeMove = [&](const QString& from, const QString& to) {
        ++moves;
        EXPECT_EQ(from, run + "/1.bmp");
        EXPECT_TRUE(QFileInfo::exists(from)) << "moved before the details were written";
        EXPECT_TRUE(ReadCopyInfo(run + "/1.info").Readable) << "the old details went first";
        const QString details = to.left(to.size() - 3) + "info";
        EXPECT_EQ(ReadCopyInfo(details).FileName, "/pictures/other.png") << "no details beside it yet";
        EXPECT_FALSE(QFileInfo::exists(to));
        throw TCrash();
    };
    ChoiceAnswers = {0};
    EXPECT_THROW(Recovery().OfferLeftCopies(&Frame), TCrash);
    ASSERT_EQ(moves, 1);

    EndBadly();
    ChoiceAnswers = {0};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 2);
    EXPECT_TRUE(Choices[1].contains("a copy of a picture")) << Choices[1].toStdString();
    EXPECT_TRUE(Choices[1].contains("/pictures/other.png *")) << Choices[1].toStdString();
    ASSERT_EQ(Frame.Documents().size(), 1);
    EXPECT_EQ(Frame.Documents()[0]->FFileName, "/pictures/other.png");
    EXPECT_EQ(Frame.Documents()[0]->FFileKind, ikPng);
    EXPECT_TRUE(SamePixels(Frame.Documents()[0]->FImage, canvas));
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
}

// A folder that cannot take a copy is reported with the system's reason, as a save is; here the
// file size limit stands for a full disk.
TEST_F(TRecoveryFixture, AFullFolderIsReportedWithItsReason) {
    ChangedDoc("", ikBmp, 1, 200, 200);
    SaveUnderSizeLimit([&] { Round(); }, 4096);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Errors.empty(); }, 5000));
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(": file too large. Painting goes on")) << Errors[0].toStdString();
    EXPECT_TRUE(CopyFiles().isEmpty());
}

// The writer's temporary files are named after this process, and those of a run that was killed
// while it wrote go with the next copy written beside them.
TEST_F(TRecoveryFixture, TheTemporaryFilesOfAKilledWriterGo) {
    TfrmDoc* doc = ChangedDoc("", ikBmp, 1);
    Round();
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    const QString left = Recovery().RunFolder() + QString("/.1.bmp.pintavel-%1-Ab3xYz").arg(gone);
    const QString live = Recovery().RunFolder() + QString("/.1.bmp.pintavel-%1-Ab3xYz").arg(::getpid());
    WriteFileBytes(left, "half a copy");
    WriteFileBytes(live, "being written");
    doc->CanvasChanged();
    Round();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(live)) << "a live writer's file went";
    QFile::remove(live);
    EXPECT_EQ(QDir(Recovery().RunFolder()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "lock, bmp, info";

    // A killed run's folder loses its half-written file when a later start claims it, even when
    // its copies are kept for later.
    const QString oldRun = Recovery().RunFolder();
    EndBadly();
    const QString oldLeft = oldRun + QString("/.2.bmp.pintavel-%1-Ab3xYz").arg(gone);
    WriteFileBytes(oldLeft, "half a copy");
    ChoiceAnswers = {1};
    Recovery().OfferLeftCopies(&Frame);
    ASSERT_EQ(Choices.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(oldLeft));
    EXPECT_EQ(QDir(oldRun).entryList(QDir::Files | QDir::Hidden).size(), 2) << "bmp, info";
    EXPECT_TRUE(Errors.empty());
}
