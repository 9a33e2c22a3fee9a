// What the ways in yield before the frame opens anything: the command line's files and requests,
// the same file under other names, the pictures among dropped files, and a clipboard picture as a
// canvas.
#include "ptvWaysIn.h"
#include "ptvImageFiles.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

using namespace ptv;

// Runs a table of argument lists through ParseCommandLine against a fixed folder, so the expected
// paths do not depend on where the test is started. Requests and files are checked separately,
// because a request does not stop names from being collected: "-h a.png" gives caHelp and the file
// as well.
TEST(CommandLine, NamesFilesAndAsksForTexts) {
    const QString here = QStringLiteral("/home/painter/pictures");
    struct Case {
        const char* Name;
        QStringList Arguments;
        TCommandLine::TAction Action;
        QStringList Files;
    };
    const Case cases[] = {
        {"nothing", {}, TCommandLine::caRun, {}},
        {"a relative path", {"cat.png"}, TCommandLine::caRun, {"/home/painter/pictures/cat.png"}},
        {"an absolute path, cleaned", {"/tmp/./a/../b.jpg"}, TCommandLine::caRun, {"/tmp/b.jpg"}},
        {"up a folder", {"../x.bmp"}, TCommandLine::caRun, {"/home/painter/x.bmp"}},
        {"a file URI with an escaped blank",
         {"file:///tmp/my%20picture.png"},
         TCommandLine::caRun,
         {"/tmp/my picture.png"}},
        {"a file URI naming localhost", {"file://localhost/tmp/a.png"}, TCommandLine::caRun, {"/tmp/a.png"}},
        {"a file URI of another machine",
         {"file://server/tmp/a.png"},
         TCommandLine::caRun,
         {"file://server/tmp/a.png"}},
        {"several, in order",
         {"b.png", "/a.png", "c.png"},
         TCommandLine::caRun,
         {"/home/painter/pictures/b.png", "/a.png", "/home/painter/pictures/c.png"}},
        {"help", {"--help"}, TCommandLine::caHelp, {}},
        {"help, short", {"-h", "a.png"}, TCommandLine::caHelp, {"/home/painter/pictures/a.png"}},
        {"version", {"--version"}, TCommandLine::caVersion, {}},
        {"the first request counts", {"-v", "--help"}, TCommandLine::caVersion, {}},
        {"another option is left alone",
         {"--fullscreen", "a.png"},
         TCommandLine::caRun,
         {"/home/painter/pictures/a.png"}},
        {"after --, names only",
         {"--", "--help", "-x"},
         TCommandLine::caRun,
         {"/home/painter/pictures/--help", "/home/painter/pictures/-x"}},
        {"a lone dash is a name", {"-"}, TCommandLine::caRun, {"/home/painter/pictures/-"}},
        {"an empty argument is nothing", {""}, TCommandLine::caRun, {}},
        {"another scheme is taken as a name",
         {"http://example.org/a.png"},
         TCommandLine::caRun,
         {"/home/painter/pictures/http:/example.org/a.png"}},
    };
    for (const Case& c : cases) {
        // The expectations below do not stop the loop, so each failure has to carry the name of
        // its case.
        SCOPED_TRACE(c.Name);
        const TCommandLine line = ParseCommandLine(c.Arguments, here);
        EXPECT_EQ(line.Action, c.Action);
        EXPECT_EQ(line.Files, c.Files);
    }
    // Only the openings are compared, so the rest of both texts can change without touching this
    // test.
    EXPECT_TRUE(HelpText().startsWith("Usage: pintavel [FILE...]\n"));
    EXPECT_TRUE(VersionText().startsWith("Pintavel "));
}

// --new-instance is the program's own request, no option of Qt's: those still start a program of
// its own by themselves, as they may name another display.
TEST(CommandLine, NewInstanceIsARequestOfOurs) {
    const QString here = QStringLiteral("/p");
    struct Case {
        const char* Name;
        QStringList Arguments;
        bool NewInstance, OtherOptions;
        QStringList Files;
    };
    const Case cases[] = {
        {"nothing", {}, false, false, {}},
        {"alone", {"--new-instance"}, true, false, {}},
        {"with a picture", {"a.png", "--new-instance"}, true, false, {"/p/a.png"}},
        {"with an option of Qt's", {"--new-instance", "-style", "fusion"}, true, true, {"/p/fusion"}},
        {"after --, a name", {"--", "--new-instance"}, false, false, {"/p/--new-instance"}},
        {"an option of Qt's alone", {"-style", "fusion"}, false, true, {"/p/fusion"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCommandLine line = ParseCommandLine(c.Arguments, here);
        EXPECT_EQ(line.Action, TCommandLine::caRun);
        EXPECT_EQ(line.NewInstance, c.NewInstance);
        EXPECT_EQ(line.OtherOptions, c.OtherOptions);
        EXPECT_EQ(line.Files, c.Files);
    }
    EXPECT_TRUE(HelpText().contains("\n  --new-instance "));
}

TEST(WaysIn, SameFileFollowsLinksAndOtherSpellings) {
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("a.png"));
    // Creates an empty file; the unnamed QFile closes it at the end of the statement. The file
    // must exist before it can be reached through a link.
    QFile(picture).open(QIODevice::WriteOnly);
    const QString link = folder.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(picture, link));
    // The folder has to be real, since a file system may look up "sub" before it follows the ".."
    // after it.
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    EXPECT_TRUE(SameFile(picture, link));
    EXPECT_TRUE(SameFile(picture, folder.filePath(QStringLiteral("sub/../a.png"))));
    // One name exists and the other was never created, so they cannot be the same file.
    EXPECT_FALSE(SameFile(picture, folder.filePath(QStringLiteral("b.png"))));
    EXPECT_TRUE(SameFile(folder.filePath(QStringLiteral("gone.png")),
                         folder.filePath(QStringLiteral("sub/../gone.png"))))
        << "names of missing files compare as paths";
}

// A drop's local files in order; the pictures among them by their first bytes, or by their names
// when those bytes say nothing (a damaged picture still goes to the reader, which says why).
TEST(WaysIn, PicturesAmongDroppedFiles) {
    QTemporaryDir folder;
    const auto path = [&](const char* name) { return folder.filePath(QString::fromLatin1(name)); };
    TBitmap picture(4, 3);
    FillBitmap(picture, 0x336699);
    SaveImageFile(path("png-as-txt.txt"), ikPng, picture);
    SaveImageFile(path("real.jpg"), ikJpeg, picture);
    // The ASSERT inside returns from the lambda only, not from the test. The file closes when the
    // lambda ends, so its bytes are written out before anything reads them.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("notes.txt", "just words");
    write("damaged.png", "not a png at all");
    // A folder with a picture's name: it counts as a dropped local file but must not be listed as
    // a picture.
    QDir(folder.path()).mkdir(QStringLiteral("folder.png"));

    QMimeData data;
    QList<QUrl> urls;
    for (const char* name :
         {"notes.txt", "png-as-txt.txt", "folder.png", "real.jpg", "damaged.png", "missing.png"})
        urls.push_back(QUrl::fromLocalFile(path(name)));
    urls.push_back(QUrl(QStringLiteral("https://example.org/remote.png")));
    data.setUrls(urls);
    const QStringList dropped = DroppedFiles(&data);
    // Six includes the folder and the missing file: DroppedFiles only sorts out what is not local,
    // and PicturesAmong drops those two.
    ASSERT_EQ(dropped.size(), 6) << "the remote one is no local file";
    EXPECT_EQ(PicturesAmong(dropped),
              (QStringList{path("png-as-txt.txt"), path("real.jpg"), path("damaged.png")}));

    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.png"));
    EXPECT_TRUE(DroppedFiles(&text).isEmpty()) << "text is not a file";
    EXPECT_TRUE(DroppedFiles(nullptr).isEmpty());
}

// Alpha composited onto white as a PNG file's is; an opaque picture comes through unchanged; one
// too large for a canvas is refused with a message before anything is made.
TEST(WaysIn, ClipboardPictureAsCanvas) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    // Fully transparent, yet this format still stores the blue. White is expected below, so a
    // conversion that ignored alpha would show here.
    image.setPixel(1, 0, qRgba(0, 0, 255, 0));
    // Black at alpha 128 lets 255 - 128 = 127 parts of the white through, hence 127 in each
    // channel.
    image.setPixel(2, 0, qRgba(0, 0, 0, 128));
    TBitmap canvas;
    CanvasOfImage(image, canvas);
    // Fatal, because the reads below go up to byte 8, the last of three pixels at three bytes
    // each.
    ASSERT_EQ(canvas.Width(), 3);
    const std::uint8_t* row = canvas.ScanLine(0); // blue, green, red
    EXPECT_EQ((std::vector<int>{row[0], row[1], row[2]}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ((std::vector<int>{row[3], row[4], row[5]}), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ((std::vector<int>{row[6], row[7], row[8]}), (std::vector<int>{127, 127, 127}));

    QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    TBitmap fromPremultiplied;
    CanvasOfImage(premultiplied, fromPremultiplied);
    EXPECT_EQ(fromPremultiplied.ScanLine(0)[8], 127) << "the same whichever way the alpha is kept";

    // At four bytes a pixel this takes only about 280 KB, so the refusal must come from the height
    // and not from a lack of memory.
    const QImage tall(1, 70000, QImage::Format_RGB32);
    ASSERT_FALSE(tall.isNull());
    try {
        // Reuses the canvas filled above, so that a change made before the refusal would show in
        // its width.
        CanvasOfImage(tall, canvas);
        FAIL() << "a picture taller than a canvas can be was taken";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("1 x 70000 pixels"), std::string::npos) << error.what();
    }
    EXPECT_EQ(canvas.Width(), 3) << "the canvas is left as it was";
}

namespace {

// The bytes of a PNG file of the picture, as a program puts them on the clipboard.
QByteArray PngBytes(const TBitmap& picture) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.png"));
    SavePng(path, picture);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void PutOnClipboard(const QString& format, const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data); // the clipboard owns it
}

std::string Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no exception";
}

} // namespace

// A picture on the clipboard larger than Qt decodes by default (its 128 MB limit: 6000 x 6000 at
// 4 bytes is 144 MB) comes in whole; one larger than a canvas can be is refused from its header
// with the canvas's message, before any of it is decoded (the file below is a header and
// nothing more); one whose pixels cannot be had says so. Nothing is silently ignored.
TEST(WaysIn, ClipboardPictureOfAnySizeACanvasTakes) {
    const int oldLimit = QImageReader::allocationLimit();
    ASSERT_GT(oldLimit, 0);
    ASSERT_LT(std::int64_t(oldLimit) * 1024 * 1024, std::int64_t(6000) * 6000 * 4)
        << "the test needs Qt's limit";
    {
        TBitmap big(6000, 6000);
        FillBitmap(big, 0x336699);
        big.ScanLine(5999)[3 * 5999 + 2] = 0x11; // red of the last pixel
        PutOnClipboard(QStringLiteral("image/png"), PngBytes(big));
    }
    {
        const QImage image = ClipboardImage();
        ASSERT_EQ(image.size(), QSize(6000, 6000));
        EXPECT_EQ(image.pixel(0, 0), qRgb(0x99, 0x66, 0x33));
        EXPECT_EQ(image.pixel(5999, 5999), qRgb(0x11, 0x66, 0x33));
        TBitmap canvas;
        CanvasOfImage(image, canvas);
        EXPECT_EQ(canvas.Width(), 6000);
        EXPECT_EQ(canvas.ScanLine(5999)[3 * 5999 + 2], 0x11);
    }
    EXPECT_EQ(QImageReader::allocationLimit(), oldLimit) << "Qt's limit is put back";

    // A PNG of 70000 x 10 pixels: its header, and picture data that could never decode.
    const auto chunk = [](const char* type, const QByteArray& body) {
        QByteArray bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char(body.size() >> shift));
        const QByteArray typed = QByteArray(type, 4) + body;
        bytes += typed;
        const auto crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char(crc >> shift));
        return bytes;
    };
    const QByteArray wide = QByteArray("\x89PNG\r\n\x1A\n", 8) +
                            chunk("IHDR", QByteArray("\0\1\x11\x70\0\0\0\x0A\x08\x02\0\0\0", 13)) +
                            chunk("IDAT", QByteArray(64, '\x55')) + chunk("IEND", QByteArray());
    PutOnClipboard(QStringLiteral("image/png"), wide);
    EXPECT_EQ(
        Raised([] { ClipboardImage(); }),
        "The picture on the clipboard is 70000 x 10 pixels, more than the 65535 on a side that a canvas "
        "can have.");

    // A sound header of 30 x 20 pixels whose data stops short; bytes that are no picture at all.
    TBitmap small(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 90; ++x)
            small.ScanLine(y)[x] = std::uint8_t(x * 37 + y * 11);
    const QByteArray whole = PngBytes(small);
    PutOnClipboard(QStringLiteral("image/png"), whole.left(whole.size() / 2));
    EXPECT_EQ(
        Raised([] { ClipboardImage(); }),
        "The picture on the clipboard, of 30 x 20 pixels, cannot be read: it is damaged, or there is not "
        "enough memory for it.");
    PutOnClipboard(QStringLiteral("image/png"), "no picture here");
    EXPECT_EQ(Raised([] { ClipboardImage(); }), "The picture on the clipboard cannot be read: it is damaged, "
                                                "or of a kind the program does not read.");

    QGuiApplication::clipboard()->setText(QStringLiteral("words only"));
    EXPECT_TRUE(ClipboardImage().isNull()) << "no picture: nothing, and nothing said";
}
