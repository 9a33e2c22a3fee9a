#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtGui/QImage>

#include <cstdio>
#include <cstring>
#include <string>

using namespace ptv;
using namespace ptv::test;

namespace {

TEST_F(ImageFilesTest, ReadErrorsSayWhatIsWrongInASentence) {
    SaveJpeg(Q(Path("good.jpg")), Gradient(64, 48));
    const std::string jpeg = ReadBytes(Path("good.jpg"));
    const std::size_t sos = ScanStarts(jpeg).front();
    const std::string cut = jpeg.substr(0, sos + (jpeg.size() - sos) / 2);
    std::string damaged = jpeg;
    damaged.insert(sos + 80, "\xFF\xD3"); // a restart marker where there are none
    const std::string bmp = ValidBmp24();
    std::string wideBmp = bmp;
    PutLe(wideBmp, 18, 100000, 4);
    struct Case {
        const char* Name;
        std::string Bytes;
        void (*Load)(const QString&, TBitmap&, const TReadBounds&);
        const char* Says;
    } cases[] = {
        {"text.jpg", "no picture here", LoadJpeg, "it is not a JPEG picture, or it is damaged"},
        {"cut.jpg", cut, LoadJpeg, "the file ends before the picture does"},
        {"damaged.jpg", damaged, LoadJpeg, "its picture data is damaged"},
        {"text.bmp", "no picture here", LoadBmp, "it is not a BMP picture, or it is damaged"},
        {"cut.bmp", bmp.substr(0, bmp.size() - 20), LoadBmp, "the file ends before the picture does"},
        {"wide.bmp", wideBmp, LoadBmp,
         "its picture is 100000 x 3 pixels, more than the 65535 on a side that a canvas can have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(Path(c.Name), c.Bytes);
        TBitmap bitmap;
        try {
            c.Load(Q(Path(c.Name)), bitmap, {});
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open \"" + Path(c.Name) + "\": " + c.Says + ".");
        }
    }
}

// ---- Saving and dispatch ----------------------------------------------------------------------

TEST_F(ImageFilesTest, FailedSaveRaisesAndKeepsTheOldFile) {
    for (int kind : {ikBmp, ikJpeg, ikPng}) {
        SCOPED_TRACE(kind);
        // A folder that cannot exist: its parent is a regular file (a read-only folder would not
        // stop root).
        WriteBytes(Path("plain"), "x");
        const std::string nowhere = Path("plain") + "/picture";
        try {
            SaveImageFile(Q(nowhere), kind, Noise(8, 8, 1));
            ADD_FAILURE() << "saved";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
        }

        // A disk that fills up: the picture small enough to sit in Qt's write buffer until the
        // end, and one large enough to be written at once.
        for (int side : {40, 200}) {
            SCOPED_TRACE(side);
            const std::string path = Path("old.pic");
            const std::string old = "the file that was there";
            WriteBytes(path, old);
            const std::string message =
                SaveUnderSizeLimit([&] { SaveImageFile(Q(path), kind, Noise(side, side, 2)); }, 1024);
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_EQ(ReadBytes(path), old);
            EXPECT_EQ(Entries(), QStringList({"old.pic", "plain"})); // no temporary file left
        }
    }
}

TEST_F(ImageFilesTest, KindChoosesTheFormat) {
    const TBitmap source = Gradient(20, 10);
    struct Case {
        int Kind;
        const char* Magic; // nullptr: nothing is written or read
    } cases[] = {{ikBmp, "BM"}, {ikJpeg, "\xFF\xD8"}, {ikPng, "\x89PNG"},
                 {0, nullptr},  {1, nullptr},         {5, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        const std::string path = Path("picture.jpg"); // the name's extension decides nothing
        std::remove(path.c_str());
        SaveImageFile(Q(path), c.Kind, source);
        TBitmap loaded = Sentinel();
        if (c.Magic == nullptr) {
            EXPECT_FALSE(QFile::exists(Q(path)));
            WriteBytes(path, ValidBmp24());
            LoadImageFile(Q(path), c.Kind, loaded);
            EXPECT_TRUE(SamePixels(loaded, Sentinel()));
            continue;
        }
        EXPECT_EQ(ReadBytes(path).substr(0, std::strlen(c.Magic)), c.Magic);
        LoadImageFile(Q(path), c.Kind, loaded);
        EXPECT_EQ(loaded.Width(), 20);
        EXPECT_EQ(loaded.Height(), 10);
        EXPECT_LT(MeanAbsoluteError(loaded, source), 3.0);
    }
}

// ---- Preview ----------------------------------------------------------------------------------

// A picture for the open dialog: fitted into the box (never enlarged), read as Open reads it (by
// its first bytes, whatever its name), and for a file too large, damaged, foreign or missing,
// nothing at all rather than an error: what Open would refuse, the preview does not show.
TEST_F(ImageFilesTest, PreviewFitsThePictureOrGivesNothing) {
    auto solid = [](int width, int height) {
        TBitmap bitmap(width, height);
        FillBitmap(bitmap, 0x3366CC);
        return bitmap;
    };
    SaveBmp(Q(Path("wide.bmp")), solid(400, 100));
    SaveJpeg(Q(Path("small.jpg")), solid(50, 40));
    ASSERT_TRUE(QImage(300, 300, QImage::Format_RGB32).save(Q(Path("square.png")), "png"));
    QImage clear(40, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    ASSERT_TRUE(clear.save(Q(Path("clear.png")), "png"));
    SaveJpeg(Q(Path("tall.jpeg")), solid(90, 1200));
    std::string jpeg = ReadBytes(Path("tall.jpeg"));
    WriteBytes(Path("cut.jpg"), jpeg.substr(0, jpeg.size() / 3)); // the scan cut off
    WriteBytes(Path("damaged.bmp"), "BM this is no picture at all");
    // Rows missing at the end: Qt's reader would show the rest with the missing rows blank.
    const std::string bmp = ReadBytes(Path("wide.bmp"));
    WriteBytes(Path("cut.bmp"), bmp.substr(0, bmp.size() * 2 / 3));
    // A picture saved under another kind's name.
    SaveBmp(Q(Path("misnamed.png")), solid(60, 30));
    WriteBytes(Path("notes.txt"), "a painter's notes");
    // A header that claims 60000 x 60000 pixels, with no pixels behind it.
    TBmpLayout huge;
    huge.Width = 60000;
    huge.Height = 60000;
    WriteBytes(Path("huge.bmp"), BuildBmp(huge));

    struct Case {
        const char* name;
        QSize size; // empty: no preview
    } cases[] = {
        {"wide.bmp", {200, 50}},  {"small.jpg", {50, 40}}, {"square.png", {200, 200}},
        {"tall.jpeg", {15, 200}}, {"cut.jpg", {}},         {"damaged.bmp", {}},
        {"notes.txt", {}},        {"huge.bmp", {}},        {"missing.bmp", {}},
        {"clear.png", {40, 40}},  {"cut.bmp", {}},         {"misnamed.png", {60, 30}},
    };
    for (const Case& c : cases) {
        const QImage preview = ReadPreview(Q(Path(c.name)), QSize(200, 200));
        EXPECT_EQ(preview.isNull(), c.size.isEmpty()) << c.name;
        if (!c.size.isEmpty()) {
            EXPECT_EQ(preview.size(), c.size) << c.name;
        }
        if (std::string(c.name) == "clear.png") {
            EXPECT_EQ(preview.pixel(20, 20), qRgb(255, 255, 255)) << "transparency over white, as it opens";
            continue;
        }
        if (!preview.isNull() && std::string(c.name) != "square.png") {
            const QRgb middle = preview.pixel(preview.width() / 2, preview.height() / 2);
            EXPECT_GT(qRed(middle), 180) << c.name << ": the picture, not just its size";
            EXPECT_LT(qBlue(middle), 80) << c.name;
        }
    }
}

} // namespace
