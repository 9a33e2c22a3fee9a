#include "uMain.h"

#include "FileTestSupport.h"

#include "ptvDesktop.h"
#include "ptvImageFiles.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uPrint.h"
#include "uResize.h"
#include "uSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>

using namespace ptv;

namespace {

struct TFrameFixture : testing::Test {
    QTemporaryDir Folder;
    TfrmSettings Settings;
    TfrmResizeCanvas ResizeCanvas;
    TfrmPrint Print;
    TfrmMain Frame;
    std::vector<QString> Errors, Messages, Questions, Opened;
    std::vector<TAnswer> Answers; // given to the questions in turn

    TFrameFixture() {
        ErrorSink = [this](const QString& m) { Errors.push_back(m); };
        MessageSink = [this](const QString& m) { Messages.push_back(m); };
        ViewerSink = [this](const QString& path) { Opened.push_back(path); };
        QuestionSink = [this](const QString& text) {
            Questions.push_back(text);
            if (Answers.empty())
                return anCancel;
            const TAnswer answer = Answers.front();
            Answers.erase(Answers.begin());
            return answer;
        };
        Frame.resize(1200, 900);
        Frame.show();
    }
    ~TFrameFixture() override {
        for (TfrmDoc* doc : Frame.Documents())
            doc->FModified = false; // closing the frame's documents asks nothing
        ErrorSink = nullptr;
        MessageSink = nullptr;
        ViewerSink = nullptr;
        QuestionSink = nullptr;
    }

    QString Path(const char* name) const { return Folder.filePath(QString::fromLatin1(name)); }

    // Answers the next modal dialog with the given action once it shows.
    template <class TDialog>
    static void WhenShown(std::function<void(TDialog*)> act) {
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog) << "no dialog of the expected kind";
            act(dialog);
        });
    }

    TfrmDoc* NewDoc(double width = 640, double height = 480) {
        WhenShown<QDialog>([&](QDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "New Painting");
            ResizeCanvas.neWidth->SetValue(width);
            ResizeCanvas.neHeight->SetValue(height);
            dialog->accept();
        });
        const int before = int(Frame.Documents().size());
        Frame.miNewClick();
        EXPECT_EQ(int(Frame.Documents().size()), before + 1);
        return Frame.ActiveDoc();
    }
};

} // namespace

TEST(OpenKind, FilterEntryAndExtension) {
    struct Case {
        int filter;
        const char* name;
        int kind;
    } cases[] = {
        {1, "/x/photo.Jpe", ikJpeg}, {1, "/x/picture", 0},       {1, "/x/scan.png", 0},
        {2, "/x/a.BMP", ikBmp},      {2, "/x/a.jpeg", ikJpeg},   {1, "/x/v1.2/picture", 0},
        {3, "/x/photo.jpg", ikBmp},  {4, "/x/scan.bmp", ikJpeg}, {1, "/x/archive.tar.JPG", ikJpeg},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmMain::OpenKind(c.filter, QString::fromLatin1(c.name)), c.kind)
            << c.filter << " " << c.name;
}

TEST_F(TFrameFixture, NewRoundsTheDialogsValues) {
    TfrmDoc* doc = NewDoc(640.5, 479.5);
    EXPECT_EQ(doc->FImage.Width(), 640);
    EXPECT_EQ(doc->FImage.Height(), 480);
    EXPECT_EQ(doc->FImage.ScanLine(479)[3 * 639 + 1], 255);
    doc = NewDoc(641.5, 10);
    EXPECT_EQ(doc->FImage.Width(), 642);
    EXPECT_EQ(doc->windowTitle(), "Untitled Painting");
}

TEST_F(TFrameFixture, NewDocumentsWalkTheDiagonal) {
    const int first = Settings.frameGeometry().width() + 25;
    TfrmDoc* a = NewDoc();
    EXPECT_EQ(a->parentWidget()->pos(), QPoint(first, 25));
    TfrmDoc* b = NewDoc();
    EXPECT_EQ(b->parentWidget()->pos(), QPoint(first + 20, 45));
    // A window within 10 pixels both ways pushes the next one on; 10 away does not.
    b->parentWidget()->move(first + 49, 74);
    a->parentWidget()->move(first + 80, 25);
    TfrmDoc* c = NewDoc();
    EXPECT_EQ(c->parentWidget()->pos(), QPoint(first, 25));
    TfrmDoc* d = NewDoc();
    EXPECT_EQ(d->parentWidget()->pos(), QPoint(first + 20, 45));
    TfrmDoc* e = NewDoc();
    EXPECT_EQ(e->parentWidget()->pos(), QPoint(first + 60, 85)) << "(first+40, 65) is near the moved window";
}

TEST_F(TFrameFixture, ZoomCommandsSteps) {
    TfrmDoc* doc = NewDoc();
    const char* in[] = {"180", "324", "583", "1000", "1000"};
    for (const char* z : in) {
        Frame.miZoomInClick();
        EXPECT_EQ(doc->neZoom->text(), z);
    }
    Frame.miZoomClick(100);
    const char* out[] = {"56", "31", "17", "9", "5", "3", "2", "1", "1"};
    for (const char* z : out) {
        Frame.miZoomOutClick();
        EXPECT_EQ(doc->neZoom->text(), z);
    }
    Frame.miZoomClick(25);
    EXPECT_EQ(doc->neZoom->text(), "25");
    Frame.miZoomClick(1000);
    EXPECT_EQ(doc->neZoom->text(), "1000");
}

TEST_F(TFrameFixture, FitWindowAndFitWidth) {
    TfrmDoc* doc = NewDoc(800, 600);
    doc->SetScrollX(30);
    doc->SetScrollY(40);
    doc->pb->resize(605, 455);
    Frame.miFitWindowClick();
    EXPECT_EQ(doc->neZoom->text(), "75");
    EXPECT_EQ(doc->GetScrollX(), 0);
    EXPECT_EQ(doc->GetScrollY(), 0);

    doc = NewDoc(1000, 600);
    doc->SetScrollY(40);
    doc->pb->resize(605, 455);
    Frame.miFitWidthClick();
    EXPECT_EQ(doc->neZoom->text(), "60");
    EXPECT_EQ(doc->GetScrollY(), 40) << "the vertical position stays";
}

TEST_F(TFrameFixture, WithoutADocumentCommandsAreOffOrDoNothing) {
    Frame.miFileClick();
    for (QAction* item : {Frame.miSave, Frame.miSaveAs, Frame.miPrint, Frame.miSaveAll, Frame.miRevert})
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    for (QAction* item : {Frame.miNew, Frame.Open1, Frame.Exit1})
        EXPECT_TRUE(item->isEnabled());
    Frame.miEditClick();
    for (QAction* item : {Frame.miUndo, Frame.miRedo, Frame.miCopy, Frame.miErase, Frame.miResize})
        EXPECT_FALSE(item->isEnabled());
    Frame.Filters1Click();
    EXPECT_FALSE(Frame.miInvert->isEnabled());
    // The commands themselves do nothing, shortcuts included.
    Frame.miUndoClick();
    Frame.miZoomInClick();
    Frame.miFitWindowClick();
    Frame.miSaveClick();
    Frame.miRevertClick();
    EXPECT_TRUE(Frame.Documents().isEmpty());

    TfrmDoc* doc = NewDoc();
    Frame.miEditClick();
    EXPECT_FALSE(Frame.miUndo->isEnabled());
    EXPECT_TRUE(Frame.miCopy->isEnabled());
    doc->SaveUndo();
    Frame.miEditClick();
    EXPECT_TRUE(Frame.miUndo->isEnabled());
    Frame.miFileClick();
    EXPECT_TRUE(Frame.miSave->isEnabled());
    EXPECT_FALSE(Frame.miRevert->isEnabled()) << "untitled: nothing to revert to";
}

TEST_F(TFrameFixture, EraseThenResizeFillsWithTheErasedColour) {
    TfrmDoc* doc = NewDoc(20, 10);
    WhenShown<QDialog>([](QDialog* dialog) {
        static_cast<QColorDialog*>(dialog)->setCurrentColor(Qt::red);
        dialog->accept();
    });
    Frame.miEraseClick();
    EXPECT_EQ(doc->FImage.ScanLine(5)[3 * 5 + 2], 255);
    EXPECT_EQ(doc->FImage.ScanLine(5)[3 * 5 + 1], 0);
    EXPECT_EQ(doc->FUndoList.size(), 1u);
    WhenShown<QDialog>([&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Resize canvas");
        ResizeCanvas.neWidth->SetValue(30);
        ResizeCanvas.neHeight->SetValue(12);
        dialog->accept();
    });
    Frame.miResizeClick();
    EXPECT_EQ(doc->FImage.Width(), 30);
    EXPECT_EQ(doc->FImage.ScanLine(11)[3 * 29 + 2], 255) << "new area red";
    EXPECT_EQ(doc->FImage.ScanLine(11)[3 * 29 + 1], 0);
    EXPECT_FALSE(doc->FModified) << "commands leave the mark alone";

    TfrmDoc* white = NewDoc(5, 5);
    WhenShown<QDialog>([&](QDialog* dialog) {
        ResizeCanvas.neWidth->SetValue(8);
        dialog->accept();
    });
    Frame.miResizeClick();
    EXPECT_EQ(white->FImage.ScanLine(4)[3 * 7 + 1], 255) << "without an Erase, white";

    // A cancelled colour dialog records nothing.
    WhenShown<QDialog>([](QDialog* dialog) { dialog->reject(); });
    Frame.miEraseClick();
    EXPECT_EQ(white->FUndoList.size(), 1u);
}

TEST_F(TFrameFixture, OpenRefusesUnknownNamesAndUnreadableFiles) {
    Frame.OpenFile(Path("scan.png"), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Unknown image format.");
    EXPECT_TRUE(Frame.Documents().isEmpty());

    QFile corrupt(Path("broken.bmp"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("BM this is not a bitmap at all");
    corrupt.close();
    Guarded([&] { Frame.OpenFile(corrupt.fileName(), 1); });
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Frame.Documents().isEmpty()) << "no blank window bearing the file's name";
    EXPECT_TRUE(Frame.MdiArea->subWindowList().isEmpty());

    // With a maximised document open, it stays the active one and maximised.
    TfrmDoc* doc = NewDoc();
    doc->parentWidget()->showMaximized();
    Guarded([&] { Frame.OpenFile(corrupt.fileName(), 1); });
    EXPECT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Frame.ActiveDoc(), doc);
    EXPECT_TRUE(doc->parentWidget()->isMaximized());
    EXPECT_EQ(Frame.Documents().size(), 1);
}

TEST_F(TFrameFixture, OpenSaveRevertRoundTrip) {
    TfrmDoc* doc = NewDoc(30, 20);
    FillBitmap(doc->FImage, 0x123456);
    doc->FFileName = Path("round.bmp");
    doc->SetModified(true);
    Frame.miSaveClick();
    EXPECT_FALSE(doc->FModified);
    Frame.OpenFile(Path("round.bmp"), 1);
    TfrmDoc* opened = Frame.ActiveDoc();
    ASSERT_NE(opened, doc);
    EXPECT_EQ(opened->windowTitle(), Path("round.bmp"));
    EXPECT_EQ(opened->FImage.Width(), 30);
    EXPECT_EQ(opened->FImage.ScanLine(3)[0], 0x12);
    FillBitmap(opened->FImage, 0);
    Frame.miRevertClick();
    EXPECT_EQ(opened->FImage.ScanLine(3)[0], 0x12);
    EXPECT_EQ(opened->FUndoList.size(), 1u) << "the revert can be undone";
}

TEST_F(TFrameFixture, SaveAllStopsAtACancelledName) {
    TfrmDoc* third = NewDoc(10, 10);
    third->SetFileName(Path("third.bmp"));
    TfrmDoc* second = NewDoc(10, 10); // untitled
    TfrmDoc* first = NewDoc(10, 10);
    first->SetFileName(Path("first.bmp"));
    ASSERT_EQ(Frame.Documents().first(), first) << "most recently active first";
    WhenShown<QDialog>([](QDialog* dialog) { dialog->reject(); }); // second's name
    Frame.miSaveAllClick();
    EXPECT_TRUE(QFile::exists(Path("first.bmp"))) << "written though unchanged";
    EXPECT_FALSE(QFile::exists(Path("third.bmp")));
    EXPECT_TRUE(second->FFileName.isEmpty());
}

TEST_F(TFrameFixture, ClosingAsksEachDocumentOnceAndStopsAtARefusal) {
    TfrmDoc* a = NewDoc(10, 10);
    TfrmDoc* b = NewDoc(10, 10);
    TfrmDoc* c = NewDoc(10, 10);
    for (TfrmDoc* doc : {a, b, c})
        doc->SetModified(true);
    a->SetFileName(Path("a.bmp"));
    Answers = {anNo, anCancel};
    int closed = 0;
    Frame.OnClosed = [&] { ++closed; };
    Frame.close();
    ASSERT_EQ(Questions.size(), 2u) << "c answered No, b refused, a never asked";
    EXPECT_EQ(Questions[0], "Would you like to save changes to \"\"?");
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(Frame.isVisible());
    EXPECT_EQ(Frame.Documents().size(), 3);

    Questions.clear();
    Answers = {anNo, anNo, anNo};
    Frame.close();
    EXPECT_EQ(Questions.size(), 3u);
    EXPECT_EQ(Questions[2], "Would you like to save changes to \"" + Path("a.bmp") + "\"?");
    EXPECT_EQ(closed, 1);
}

TEST_F(TFrameFixture, HelpOpensThePagesBesideTheProgram) {
    Frame.Contents1Click();
    Frame.About1Click();
    ASSERT_EQ(Opened.size(), 2u);
    EXPECT_EQ(Opened[0], AppDir() + "Help/help.html");
    EXPECT_EQ(Opened[1], AppDir() + "Help/about.html");
    EXPECT_TRUE(AppDir().endsWith('/'));
}

TEST_F(TFrameFixture, CopyPutsTheWholeCanvasOnTheClipboard) {
    TfrmDoc* doc = NewDoc(7, 3);
    FillBitmap(doc->FImage, 0x0000FF);
    Frame.miCopyClick();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(7, 3));
    EXPECT_EQ(QColor(copied.pixel(6, 2)), QColor(255, 0, 0));
}

TEST_F(TFrameFixture, EachFilterIsOneUndoStepAndLeavesTheMarkAlone) {
    TfrmDoc* doc = NewDoc(9, 7);
    Frame.Filters1Click();
    for (QAction* item : {Frame.miInvert, Frame.miGrayscale, Frame.miSharpen, Frame.miSoften})
        EXPECT_TRUE(item->isEnabled());
    for (int y = 0; y < 7; ++y)
        for (int i = 0; i < 27; ++i)
            doc->FImage.ScanLine(y)[i] = std::uint8_t(i * 37 + y * 101);
    for (int tag = 0; tag < 4; ++tag) {
        doc->FModified = tag % 2 == 1;
        TBitmap before;
        before.Assign(doc->FImage);
        const std::size_t steps = doc->FUndoList.size();
        Frame.miFilterClick(tag);
        EXPECT_EQ(doc->FUndoList.size(), steps + 1) << "tag " << tag;
        EXPECT_EQ(doc->FModified, tag % 2 == 1) << "tag " << tag;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone again";
        EXPECT_NE(std::memcmp(doc->FImage.ScanLine(3), before.ScanLine(3), 27), 0) << "tag " << tag;
        Frame.miUndoClick();
        EXPECT_EQ(std::memcmp(doc->FImage.ScanLine(3), before.ScanLine(3), 27), 0) << "undone, tag " << tag;
        Frame.miRedoClick();
    }
}

TEST_F(TFrameFixture, PrintWritesTheJobAndReportsAPrinterThatCannotOpen) {
    NewDoc(300, 200);
    Print.Printer.setOutputFormat(QPrinter::PdfFormat);
    Print.Printer.setOutputFileName(Path("job.pdf"));
    WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
    Frame.miPrintClick();
    EXPECT_TRUE(Errors.empty());
    QFile pdf(Path("job.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));

    // A printer that cannot start its job is an error shown to the painter.
    Print.Printer.setOutputFileName(Path("no such folder/job.pdf"));
    WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
    Guarded([&] { Frame.miPrintClick(); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].startsWith("Cannot print")) << Errors[0].toStdString();

    // A cancelled dialog prints nothing.
    Print.Printer.setOutputFileName(Path("cancelled.pdf"));
    WhenShown<QDialog>([](QDialog* dialog) { dialog->reject(); });
    Frame.miPrintClick();
    EXPECT_FALSE(QFile::exists(Path("cancelled.pdf")));
}

// ---- Faults: memory that cannot be had, saves that fail, files that vanish ---------------------

namespace {

// Lowers the most bytes a bitmap may take for the life of the scope.
struct TBitmapLimit {
    explicit TBitmapLimit(std::int64_t bytes) { SetBitmapByteLimit(bytes); }
    ~TBitmapLimit() { SetBitmapByteLimit(std::int64_t(4) << 30); }
};

std::vector<std::uint8_t> Pixels(const TBitmap& bitmap) {
    std::vector<std::uint8_t> all;
    for (int y = 0; y < bitmap.Height(); ++y)
        all.insert(all.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + 3 * bitmap.Width());
    return all;
}

// The canvas and every history entry, to compare before and after a refused command.
struct THistoryPrint {
    std::vector<std::uint8_t> Canvas;
    std::vector<std::vector<std::uint8_t>> Undo, Redo;
    bool Modified;
    explicit THistoryPrint(const TfrmDoc& doc) : Canvas(Pixels(doc.FImage)), Modified(doc.FModified) {
        for (const auto& entry : doc.FUndoList)
            Undo.push_back(Pixels(*entry));
        for (const auto& entry : doc.FRedoList)
            Redo.push_back(Pixels(*entry));
    }
    bool operator==(const THistoryPrint&) const = default;
};

} // namespace

TEST_F(TFrameFixture, CommandsThatCannotHaveTheirMemoryChangeNothing) {
    TfrmDoc* doc = NewDoc(200, 100); // 60,000 bytes a snapshot
    Frame.miFilterClick(0);
    Frame.miFilterClick(1);
    Frame.miUndoClick(); // one step to redo: its memory takes the next snapshot without asking
    const THistoryPrint before(*doc);
    {
        TBitmapLimit limit(70000); // the canvas fits, 300 x 100 does not
        // Resize to a canvas that cannot be made.
        WhenShown<QDialog>([&](QDialog* dialog) {
            ResizeCanvas.neWidth->SetValue(300);
            dialog->accept();
        });
        Guarded([&] { Frame.miResizeClick(); });
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_TRUE(Errors[0].startsWith("Not enough memory for an image of 300 x 100"))
            << Errors[0].toStdString();
        EXPECT_TRUE(THistoryPrint(*doc) == before) << "canvas and history as they were";

        // A new document whose canvas cannot be made opens no window.
        WhenShown<QDialog>([&](QDialog* dialog) {
            ResizeCanvas.neWidth->SetValue(640);
            ResizeCanvas.neHeight->SetValue(480);
            dialog->accept();
        });
        Guarded([&] { Frame.miNewClick(); });
        EXPECT_EQ(Errors.size(), 2u);
        EXPECT_EQ(Frame.Documents().size(), 1);
    }
    // A redo step too small to take the snapshot, and no memory to be had: the step and the redo
    // list stay.
    WhenShown<QDialog>([&](QDialog* dialog) {
        ResizeCanvas.neWidth->SetValue(150);
        ResizeCanvas.neHeight->SetValue(100);
        dialog->accept();
    });
    Frame.miResizeClick();
    Frame.miUndoClick(); // the canvas is 200 x 100 again; redo holds the 150 x 100 one
    ASSERT_EQ(doc->FRedoList.size(), 1u);
    const THistoryPrint withRedo(*doc);
    {
        TBitmapLimit limit(20000);
        Guarded([&] { Frame.miFilterClick(3); });
        ASSERT_EQ(Errors.size(), 3u);
        EXPECT_TRUE(THistoryPrint(*doc) == withRedo) << "a refused undo step changes nothing";
    }
}

TEST_F(TFrameFixture, AStrokeThatCannotStartLeavesCanvasHistoryAndMarkAlone) {
    TfrmDoc* doc = NewDoc(300, 200);
    const THistoryPrint before(*doc);
    TBitmapLimit limit(50000); // the tip fits, a snapshot of the canvas does not
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 40), QPointF(40, 40), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    Guarded([&] { doc->pbMouseDown(&press); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].startsWith("Not enough memory")) << Errors[0].toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(THistoryPrint(*doc) == before);
    EXPECT_FALSE(doc->FModified);
}

TEST_F(TFrameFixture, FailedSavesKeepTheFileOnDiskAndTheModifiedMark) {
    TfrmDoc* doc = NewDoc(64, 48);
    const QString path = Path("kept.bmp");
    doc->FFileName = path;
    doc->FFileKind = ikBmp;
    ASSERT_TRUE(doc->SaveImage(false));
    const QByteArray saved = ReadFileBytes(path);
    Frame.miFilterClick(0); // the canvas now differs from the file
    doc->FModified = true;

    // Out of space part-way: the file may grow no further than 1,000 bytes.
    const std::string message = SaveUnderSizeLimit([&] { doc->SaveImage(false); }, 1000);
    EXPECT_NE(message, "no exception");
    EXPECT_EQ(ReadFileBytes(path), saved) << "the file on disk is whole";
    EXPECT_TRUE(doc->FModified);
    EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files), QStringList{"kept.bmp"}) << "no temporary left";

    // A folder nothing can be written in, root included.
    doc->FFileName = QStringLiteral("/proc/pintavel-cannot-write-here.bmp");
    Guarded([&] { doc->SaveImage(false); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].startsWith("Cannot write file")) << Errors[0].toStdString();
    EXPECT_TRUE(doc->FModified);
}

TEST_F(TFrameFixture, AFileThatVanishesIsReportedAndChangesNothing) {
    // Gone between the dialog and the read.
    const QString gone = Path("gone.bmp");
    Guarded([&] { Frame.OpenFile(gone, 1); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Frame.Documents().isEmpty());

    // Gone before Revert.
    TfrmDoc* doc = NewDoc(40, 30);
    doc->FFileName = Path("reverted.bmp");
    doc->FFileKind = ikBmp;
    ASSERT_TRUE(doc->SaveImage(false));
    Frame.miFilterClick(0);
    doc->FModified = true;
    ASSERT_TRUE(QFile::remove(doc->FFileName));
    const std::vector<std::uint8_t> canvas = Pixels(doc->FImage);
    Guarded([&] { Frame.miRevertClick(); });
    EXPECT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Pixels(doc->FImage), canvas);
    EXPECT_TRUE(doc->FModified);
}
