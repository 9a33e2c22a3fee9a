// What the ways in yield before the frame opens anything: the command line's files and requests,
// the same file under other names, the pictures among dropped files, and a clipboard picture as a
// canvas.
#include "ptvWaysIn.h"
#include "ptvImageFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace ptv;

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
        SCOPED_TRACE(c.Name);
        const TCommandLine line = ParseCommandLine(c.Arguments, here);
        EXPECT_EQ(line.Action, c.Action);
        EXPECT_EQ(line.Files, c.Files);
    }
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
    QFile(picture).open(QIODevice::WriteOnly);
    const QString link = folder.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(picture, link));
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    EXPECT_TRUE(SameFile(picture, link));
    EXPECT_TRUE(SameFile(picture, folder.filePath(QStringLiteral("sub/../a.png"))));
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
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("notes.txt", "just words");
    write("damaged.png", "not a png at all");
    QDir(folder.path()).mkdir(QStringLiteral("folder.png"));

    QMimeData data;
    QList<QUrl> urls;
    for (const char* name :
         {"notes.txt", "png-as-txt.txt", "folder.png", "real.jpg", "damaged.png", "missing.png"})
        urls.push_back(QUrl::fromLocalFile(path(name)));
    urls.push_back(QUrl(QStringLiteral("https://example.org/remote.png")));
    data.setUrls(urls);
    const QStringList dropped = DroppedFiles(&data);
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
    image.setPixel(1, 0, qRgba(0, 0, 255, 0));
    image.setPixel(2, 0, qRgba(0, 0, 0, 128));
    TBitmap canvas;
    CanvasOfImage(image, canvas);
    ASSERT_EQ(canvas.Width(), 3);
    const std::uint8_t* row = canvas.ScanLine(0); // blue, green, red
    EXPECT_EQ((std::vector<int>{row[0], row[1], row[2]}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ((std::vector<int>{row[3], row[4], row[5]}), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ((std::vector<int>{row[6], row[7], row[8]}), (std::vector<int>{127, 127, 127}));

    QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    TBitmap fromPremultiplied;
    CanvasOfImage(premultiplied, fromPremultiplied);
    EXPECT_EQ(fromPremultiplied.ScanLine(0)[8], 127) << "the same whichever way the alpha is kept";

    const QImage tall(1, 70000, QImage::Format_RGB32);
    ASSERT_FALSE(tall.isNull());
    try {
        CanvasOfImage(tall, canvas);
        FAIL() << "a picture taller than a canvas can be was taken";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("1 x 70000 pixels"), std::string::npos) << error.what();
    }
    EXPECT_EQ(canvas.Width(), 3) << "the canvas is left as it was";
}
