// The frame's ways in: pictures named at start or dropped open as documents, a picture already
// open comes to the front instead of opening twice, and the clipboard's picture pastes as a new
// document.
#include "FrameFixture.h"

#include "FileTestSupport.h"
#include "ptvImageFiles.h"
#include "ptvPreviewDialog.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace ptv;
using namespace ptv::test;

namespace {

// A picture of one colour, saved as the given kind.
void SavePicture(const QString& path, int kind, int width, int height, TColor colour) {
    TBitmap picture(width, height);
    FillBitmap(picture, colour);
    SaveImageFile(path, kind, picture);
}

// A file that is no picture.
void WriteNotes(const QString& path) {
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words");
}

QStringList Names(const QList<TfrmDoc*>& docs) {
    QStringList names;
    for (const TfrmDoc* doc : docs)
        names.push_back(QFileInfo(doc->FFileName).fileName());
    return names;
}

} // namespace

// Each name opens in order and the last one is active; one that cannot be opened is reported
// under its name and the others still open; a name given twice, or under another spelling, or a
// file opened already through Open, opens once and comes to the front.
TEST_F(TFrameFixture, PicturesOpenInOrderAndOnlyOnce) {
    SavePicture(Path("a.png"), ikPng, 30, 20, 0x102030);
    SavePicture(Path("b.bmp"), ikBmp, 40, 10, 0x405060);
    SavePicture(Path("c.jpg"), ikJpeg, 16, 16, 0x808080);
    WriteNotes(Path("notes.txt"));
    QDir(Folder.path()).mkdir(QStringLiteral("folder"));

    Frame.OpenPictures({Path("a.png"), Path("notes.txt"), Path("b.bmp"), Path("folder"), Path("missing.png"),
                        Path("c.jpg")});
    ASSERT_EQ(Errors.size(), 1u) << "one box for the three";
    const QStringList lines = Errors[0].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << Errors[0].toStdString();
    EXPECT_EQ(lines[0], "3 pictures could not be opened:");
    EXPECT_EQ(lines[2], "Cannot open \"" + Path("notes.txt") + "\": it is not a BMP, JPEG or PNG picture.");
    EXPECT_EQ(lines[3], "Cannot open \"" + Path("folder") + "\": it is a folder.");
    EXPECT_EQ(lines[4], "Cannot open \"" + Path("missing.png") + "\": there is no such file.");
    EXPECT_EQ(Names(Frame.Documents()), (QStringList{"c.jpg", "b.bmp", "a.png"}))
        << "most recently active first";
    EXPECT_EQ(Frame.ActiveDoc()->FImage.Width(), 16);

    Errors.clear();
    TfrmDoc* a = Frame.DocumentOf(Path("a.png"));
    ASSERT_NE(a, nullptr);
    a->SetModified(true); // changes a second copy could later overwrite
    QDir(Folder.path()).mkdir(QStringLiteral("sub"));
    Frame.OpenPictures({Path("sub/../a.png")});
    Frame.OpenFile(Path("b.bmp"), 1); // through the Open dialog's path too
    Frame.OpenPictures({Path("a.png")});
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_EQ(Frame.Documents().size(), 3) << "no second window for a file open already";
    EXPECT_EQ(Frame.ActiveDoc(), a) << "brought to the front";
    EXPECT_TRUE(a->FModified) << "and left as it was";
}

// Many that cannot be opened, named at start, handed over or dropped together: one box, which
// lists twenty and counts the rest, and the pictures among them open all the same.
TEST_F(TFrameFixture, ManyUnopenablePicturesGiveOneBox) {
    SavePicture(Path("good.png"), ikPng, 8, 8, 0x102030);
    for (const int count : {20, 23}) {
        SCOPED_TRACE(count);
        Errors.clear();
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(Path("missing-") + QString::number(i) + QStringLiteral(".png"));
        paths.insert(5, Path("good.png"));
        Frame.OpenPictures(paths);
        ASSERT_EQ(Errors.size(), 1u);
        const QStringList lines = Errors[0].split(QLatin1Char('\n'));
        EXPECT_EQ(lines.first(), QString::number(count) + " pictures could not be opened:");
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(lines.value(2 + i), "Cannot open \"" + Path("missing-") + QString::number(i) +
                                              ".png\": there is no such file.");
        if (count > 20) {
            EXPECT_EQ(lines.size(), 24);
            EXPECT_EQ(lines.last(), "and 3 more.");
        } else {
            EXPECT_EQ(lines.size(), 22);
        }
        EXPECT_EQ(Names(Frame.Documents()), QStringList{"good.png"});
    }
    // One alone is said as it stands.
    Errors.clear();
    Frame.OpenPictures({Path("missing.png")});
    EXPECT_EQ(Errors,
              std::vector<QString>{"Cannot open \"" + Path("missing.png") + "\": there is no such file."});
}

namespace {

struct TDragResult {
    bool Entered = false; // the drag was taken: the pointer shows a drop
    bool Dropped = false;
};

// Sends a drag of data over the widget and, when it is accepted, the drop.
TDragResult DragAndDrop(QWidget* target, QMimeData& data) {
    TDragResult result;
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    result.Entered = enter.isAccepted();
    if (!result.Entered)
        return result;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents(); // the pictures open once the drop has ended
    result.Dropped = drop.isAccepted();
    return result;
}

// The same with the files as a file manager sends them; whether they were dropped.
bool DragAndDrop(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    return DragAndDrop(target, data).Dropped;
}

} // namespace

// Pictures dropped on the empty area or on a document open; a drag carrying no picture is refused
// as it enters (the pointer shows no drop), wherever it comes, and nothing is said.
TEST_F(TFrameFixture, DroppedPicturesOpen) {
    SavePicture(Path("a.png"), ikPng, 30, 20, 0x102030);
    SavePicture(Path("b.bmp"), ikBmp, 40, 10, 0x405060);
    WriteNotes(Path("notes.txt"));

    QMimeData notes, words, nothing, remote;
    notes.setUrls({QUrl::fromLocalFile(Path("notes.txt"))});
    words.setText(Path("a.png")); // a picture's name as text is not the picture
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.png"))});
    QWidget* const targets[] = {Frame.MdiArea->viewport(), &Frame};
    for (QWidget* target : targets)
        for (QMimeData* data : {&notes, &words, &nothing, &remote}) {
            SCOPED_TRACE(testing::Message() << target->metaObject()->className() << " "
                                            << data->formats().join(',').toStdString());
            const TDragResult result = DragAndDrop(target, *data);
            EXPECT_FALSE(result.Entered) << "a drag of no picture taken";
            EXPECT_FALSE(result.Dropped);
        }
    EXPECT_TRUE(Frame.Documents().isEmpty());
    EXPECT_TRUE(DragAndDrop(Frame.MdiArea->viewport(), {Path("notes.txt"), Path("a.png")}));
    EXPECT_EQ(Names(Frame.Documents()), QStringList{"a.png"});
    TfrmDoc* doc = Frame.ActiveDoc();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(DragAndDrop(doc->pb, {Path("b.bmp")})) << "a document window takes drops for the frame";
    EXPECT_EQ(Names(Frame.Documents()), (QStringList{"b.bmp", "a.png"}));
    EXPECT_TRUE(Errors.empty() && Messages.empty());
}

// Copy whole image, then Paste as new picture, gives the same pixels in a new untitled document
// with unsaved changes; the command is greyed out when the clipboard holds no picture, and does
// nothing then.
TEST_F(TFrameFixture, PasteAsNewPictureGivesBackACopiedCanvas) {
    TfrmDoc* source = NewDoc(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 3 * 37; ++x)
            source->FImage.ScanLine(y)[x] = std::uint8_t(x * 7 + y * 11);
    Frame.miCopyClick();
    Frame.miEditClick();
    EXPECT_TRUE(Frame.miPasteNew->isEnabled());
    Frame.miPasteNewClick();
    TfrmDoc* pasted = Frame.ActiveDoc();
    ASSERT_NE(pasted, source);
    EXPECT_TRUE(pasted->FFileName.isEmpty());
    EXPECT_TRUE(pasted->FModified);
    ASSERT_EQ(pasted->FImage.Width(), 37);
    ASSERT_EQ(pasted->FImage.Height(), 23);
    for (int y = 0; y < 23; ++y)
        ASSERT_EQ(0, std::memcmp(pasted->FImage.ScanLine(y), source->FImage.ScanLine(y), 3 * 37))
            << "row " << y;

    // A PNG with transparency, as a browser puts one there: over white.
    QImage half(2, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(0, 0, 255, 255));
    half.setPixel(1, 0, qRgba(0, 0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(half.save(&buffer, "PNG"));
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(data);
    Frame.miPasteNewClick();
    const std::uint8_t* row = Frame.ActiveDoc()->FImage.ScanLine(0);
    EXPECT_EQ((std::vector<int>{row[0], row[1], row[2], row[3], row[4], row[5]}),
              (std::vector<int>{255, 0, 0, 255, 255, 255}))
        << "blue, then white where it was transparent";

    // One too large for a canvas: the message, and no window.
    QGuiApplication::clipboard()->setImage(QImage(70000, 1, QImage::Format_RGB32));
    qsizetype count = Frame.Documents().size();
    Guarded([&] { Frame.miPasteNewClick(); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].contains("70000 x 1 pixels")) << Errors[0].toStdString();
    EXPECT_EQ(Frame.Documents().size(), count);

    QGuiApplication::clipboard()->setText(QStringLiteral("words only"));
    Frame.miEditClick();
    EXPECT_FALSE(Frame.miPasteNew->isEnabled());
    const qsizetype before = Frame.Documents().size();
    Frame.miPasteNewClick(); // as its shortcut would, greyed out or not
    EXPECT_EQ(Frame.Documents().size(), before);
}

// A picture above Qt's own decoding limit (128 MB: 6000 x 6000 at 4 bytes is 144 MB), put on the
// clipboard as PNG bytes as another program does, pastes whole as a new picture.
TEST_F(TFrameFixture, PasteAsNewPictureTakesAPictureAboveQtsLimit) {
    {
        TBitmap big(6000, 6000);
        FillBitmap(big, 0x336699);
        SaveImageFile(Path("big.png"), ikPng, big);
    }
    QFile file(Path("big.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), file.readAll());
    QGuiApplication::clipboard()->setMimeData(data);
    Frame.miEditClick();
    EXPECT_TRUE(Frame.miPasteNew->isEnabled());
    Guarded([&] { Frame.miPasteNewClick(); });
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    ASSERT_EQ(Frame.Documents().size(), 1) << "nothing opened, nothing said";
    const TfrmDoc* pasted = Frame.ActiveDoc();
    EXPECT_EQ(pasted->FImage.Width(), 6000);
    EXPECT_EQ(pasted->FImage.Height(), 6000);
    EXPECT_EQ(pasted->FImage.ScanLine(5999)[3 * 5999], 0x33) << "blue of the last pixel";
    QGuiApplication::clipboard()->clear();
}

// Pictures another start hands over open at once when the program is free, and wait while a
// dialog is open, opening once it has closed.
TEST_F(TFrameFixture, HandedPicturesWaitForAnOpenDialog) {
    SavePicture(Path("a.png"), ikPng, 30, 20, 0x102030);
    SavePicture(Path("b.bmp"), ikBmp, 40, 10, 0x405060);
    Frame.ReceivePictures({Path("a.png")});
    EXPECT_EQ(Names(Frame.Documents()), QStringList{"a.png"});

    const auto serve = [](int ms, const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    WhenShown<QDialog>([&](QDialog* dialog) {
        Frame.ReceivePictures({Path("b.bmp")});
        serve(400, [] { return false; }); // several looks of the wait's timer
        EXPECT_EQ(Frame.Documents().size(), 1) << "nothing opens under the dialog";
        dialog->reject();
    });
    Frame.miNewClick();
    serve(2000, [&] { return Frame.Documents().size() == 2; });
    EXPECT_EQ(Names(Frame.Documents()), (QStringList{"b.bmp", "a.png"}));

    // A button held (a stroke or a pan under way) holds them too, until it is let go.
    SavePicture(Path("c.jpg"), ikJpeg, 16, 16, 0x808080);
    const QPoint area = Frame.MdiArea->viewport()->mapTo(&Frame, QPoint(5, 5));
    QTest::mousePress(Frame.windowHandle(), Qt::LeftButton, Qt::NoModifier, area);
    Frame.ReceivePictures({Path("c.jpg")});
    serve(400, [] { return false; });
    EXPECT_EQ(Frame.Documents().size(), 2) << "nothing opens under a held button";
    QTest::mouseRelease(Frame.windowHandle(), Qt::LeftButton, Qt::NoModifier, area);
    serve(2000, [&] { return Frame.Documents().size() == 3; });
    EXPECT_EQ(Names(Frame.Documents()).first(), "c.jpg");
    EXPECT_TRUE(Errors.empty());
}

namespace {

// The recent menu's entries as the File menu shows them, "Clear list" left out.
QStringList RecentEntries(TfrmMain& frame) {
    frame.miFileClick();
    QStringList entries;
    for (QAction* action : frame.miOpenRecent->actions())
        if (!action->isSeparator() && action->text() != QStringLiteral("&Clear list"))
            entries.push_back(action->text());
    return entries;
}

} // namespace

// Pictures opened (by any way) or saved join the top of File > Open recent, numbered 1 to 0; one
// chosen that is gone is taken off with a message; Clear list empties it and greys it out.
TEST_F(TFrameFixture, OpenRecentListsPicturesOpenedAndSaved) {
    SavePicture(Path("a.png"), ikPng, 30, 20, 0x102030);
    SavePicture(Path("b.bmp"), ikBmp, 40, 10, 0x405060);
    EXPECT_TRUE(RecentEntries(Frame).isEmpty());
    EXPECT_FALSE(Frame.miOpenRecent->isEnabled());

    Frame.OpenPictures({Path("a.png"), Path("b.bmp")});
    TfrmDoc* doc = NewDoc(20, 20);
    WhenShown<QDialog>([&](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Path("c.bmp"));
        dialog->accept();
    });
    doc->SetModified(true);
    Frame.miSaveClick();
    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_EQ(RecentEntries(Frame),
              (QStringList{"&1 " + Path("c.bmp"), "&2 " + Path("b.bmp"), "&3 " + Path("a.png")}));
    EXPECT_TRUE(Frame.miOpenRecent->isEnabled());

    for (TfrmDoc* open : Frame.Documents())
        open->FModified = false;
    for (QMdiSubWindow* window : Frame.MdiArea->subWindowList())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Frame.miFileClick();
    Frame.miOpenRecent->actions().at(2)->trigger(); // a.png
    ASSERT_NE(Frame.ActiveDoc(), nullptr);
    EXPECT_EQ(Frame.ActiveDoc()->FFileName, Path("a.png"));
    EXPECT_EQ(RecentEntries(Frame).first(), "&1 " + Path("a.png"));

    QFile::remove(Path("b.bmp"));
    Frame.miFileClick();
    Frame.miOpenRecent->actions().at(2)->trigger(); // b.bmp, gone
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].contains("b.bmp\": it is no longer there")) << Errors[0].toStdString();
    EXPECT_EQ(RecentEntries(Frame), (QStringList{"&1 " + Path("a.png"), "&2 " + Path("c.bmp")}));

    for (int i = 0; i < 11; ++i) {
        SavePicture(Path(QStringLiteral("n%1.bmp").arg(i).toLatin1().constData()), ikBmp, 4, 4, 0);
        Frame.OpenPictures({Path(QStringLiteral("n%1.bmp").arg(i).toLatin1().constData())});
    }
    const QStringList ten = RecentEntries(Frame);
    ASSERT_EQ(ten.size(), 10);
    EXPECT_TRUE(ten.first().startsWith("&1 ") && ten.last().startsWith("&0 "));

    Frame.miOpenRecent->actions().last()->trigger(); // Clear list
    EXPECT_TRUE(RecentEntries(Frame).isEmpty());
    EXPECT_FALSE(Frame.miOpenRecent->isEnabled());
}

// A FIFO named as a picture is refused at once, with its reason, by every way a picture comes in,
// and nothing waits for a writer to come: named at start or handed over, Open under any entry,
// Open recent, a drop, the Open dialog's preview, and Revert of a picture whose place it took.
TEST_F(TFrameFixture, AFifoNamedAsAPictureIsRefusedAtOnce) {
    const QString pipe = Path("pipe.png"), bare = Path("pipe");
    MakeFifo(pipe);
    MakeFifo(bare);
    SavePicture(Path("a.png"), ikPng, 30, 20, 0x102030);
    Frame.OpenPictures({Path("a.png")});
    TfrmDoc* const a = Frame.ActiveDoc();
    ASSERT_NE(a, nullptr);
    const auto refused = [](const QString& path) {
        return std::vector<QString>{"Cannot open \"" + path + "\": it is not a regular file."};
    };
    TPreviewFileDialog preview;
    const struct {
        const char* Way;
        QString Fifo;
        std::function<void()> Act;
        bool Said; // a drop and a preview pass over it in silence
    } ways[] = {
        {"named at start or handed over", pipe, [&] { Frame.OpenPictures({pipe}); }, true},
        {"Open", pipe, [&] { Guarded([&] { Frame.OpenFile(pipe, 1); }); }, true},
        {"Open, all files, no extension", bare, [&] { Guarded([&] { Frame.OpenFile(bare, 2); }); }, true},
        {"Open recent", pipe,
         [&] {
             RecentPictures().Add(pipe);
             Frame.miFileClick();
             Frame.miOpenRecent->actions().first()->trigger();
         },
         true},
        {"a drop", pipe, [&] { EXPECT_FALSE(DragAndDrop(Frame.MdiArea->viewport(), {pipe})); }, false},
        {"the preview", pipe,
         [&] {
             emit preview.currentChanged(pipe);
             EXPECT_TRUE(preview.Preview->pixmap().isNull());
         },
         false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Way);
        Errors.clear();
        EXPECT_FALSE(WaitedOnFifo(way.Fifo, way.Act)) << "waited for a writer";
        EXPECT_EQ(Errors, way.Said ? refused(way.Fifo) : std::vector<QString>{});
        EXPECT_EQ(Frame.Documents().size(), 1) << "no window for it";
    }

    // Revert, a FIFO in the picture's place: the canvas stays as it was.
    const auto pixels = [&] {
        return QByteArray(reinterpret_cast<const char*>(a->FImage.ScanLine(0)), 3 * a->FImage.Width());
    };
    FillBitmap(a->FImage, 0x445566);
    const QByteArray before = pixels();
    ASSERT_TRUE(QFile::remove(Path("a.png")));
    MakeFifo(Path("a.png"));
    Errors.clear();
    EXPECT_FALSE(WaitedOnFifo(Path("a.png"), [&] { Guarded([&] { Frame.miRevertClick(); }); }));
    EXPECT_EQ(Errors, refused(Path("a.png")));
    EXPECT_EQ(pixels(), before);
}
