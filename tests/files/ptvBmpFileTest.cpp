/*
 * Saves surfaces as BMP and loads them back, and loads BMP files assembled byte by byte, comparing
 * pixels and, for saved files, the raw bytes too. Files live in a temporary folder made for each
 * test. A failed load is judged by a small known surface that must stay unchanged, a failed save
 * by the bytes of the file it was to overwrite. Qt's allocation limit and FailAllocationsFrom are
 * shared by the whole process, so both must be back at their old values before another test runs.
 */
#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>

#include <cstring>
#include <string>

#include <unistd.h>

using namespace ptv;
using namespace ptv::test;

namespace {

// Rows of 3, 6, 9, 12 and 15 bytes need 1, 2, 3, 0 and 1 bytes of padding, so widths 1 to 5 cover
// each case.
TEST_F(ImageFilesTest, BmpRoundTripKeepsEveryPixelForEveryRowPadding) {
    for (int width = 1; width <= 5; ++width)
        for (int height : {1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            TBitmap source = Noise(width, height, unsigned(width * 10 + height));
            // Junk in the surface's row padding must not reach the file.
            for (int y = 0; y < height; ++y)
                for (std::ptrdiff_t i = 3 * width; i < source.BytesPerLine(); ++i)
                    source.ScanLine(y)[i] = 0xEE;
            const std::string path = Path("round.bmp");
            SaveBmp(Q(path), source);

            const std::string file = ReadBytes(path);
            const std::size_t stride = std::size_t((3 * width + 3) / 4 * 4);
            // The headers take 14 + 40 = 54 bytes. The offsets used below rely on this size, and
            // substr throws when it starts past the end.
            ASSERT_EQ(file.size(), 54 + stride * height);
            EXPECT_EQ(file.substr(0, 2), "BM");
            EXPECT_EQ(Le32(file, 2), file.size());
            EXPECT_EQ(Le32(file, 10), 54u); // no colour table
            EXPECT_EQ(Le32(file, 14), 40u);
            EXPECT_EQ(Le32(file, 18), std::uint32_t(width));
            EXPECT_EQ(Le32(file, 22), std::uint32_t(height)); // bottom-up
            // The depth is a 2-byte field; the mask drops the low half of the compression field
            // that follows it at offset 30.
            EXPECT_EQ(Le32(file, 28) & 0xFFFF, 24u);
            EXPECT_EQ(Le32(file, 30), 0u); // uncompressed
            for (int i = 0; i < height; ++i)
                EXPECT_EQ(file.substr(54 + i * stride + 3 * width, stride - 3 * width),
                          std::string(stride - 3 * width, '\0'));

            TBitmap loaded;
            LoadBmp(Q(path), loaded);
            EXPECT_EQ(loaded.PixelFormat(), pf24bit);
            EXPECT_TRUE(SamePixels(loaded, source));
        }
}

// Palette indexes 0, 100, 200 in the top row and 255, 254, 253 below must come back as the colours
// SetPixelFormat gives the same surface.
TEST_F(ImageFilesTest, BmpOfAnEightBitSurfaceIsWrittenInColourThroughItsPalette) {
    EXPECT_TRUE(GreySurfaceComesBackInColour(SaveBmp, LoadBmp, Q(Path("grey.bmp"))));
}

TEST_F(ImageFilesTest, BmpVariantsLoadWithTheirColours) {
    for (const TBmpCase& c : BmpVariants()) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("variant.bmp");
        WriteBytes(path, c.Bytes);
        // Starting from a filled 2 x 2 surface, the load has to replace both size and contents.
        TBitmap loaded = Sentinel();
        ASSERT_NO_THROW(LoadBmp(Q(path), loaded));
        ASSERT_EQ(loaded.Width(), TestW);
        ASSERT_EQ(loaded.Height(), TestH);
        EXPECT_EQ(loaded.PixelFormat(), pf24bit);
        // BmpVariants sets a tolerance of 0 throughout, so the colours must match exactly.
        for (int y = 0; y < TestH; ++y)
            for (int x = 0; x < TestW; ++x)
                EXPECT_LE(MaxChannelDifference(PixelAt(loaded, x, y), c.Expected(x, y)), c.Tolerance)
                    << "pixel " << x << ", " << y << ": " << std::hex << PixelAt(loaded, x, y) << " against "
                    << c.Expected(x, y);
    }
}

TEST_F(ImageFilesTest, DamagedOrForeignBmpFailsAndLeavesTheSurfaceAlone) {
    const std::string valid = ValidBmp24();
    std::string rle8, palette8;
    // The names must match those in BmpVariants. A string left empty by a renamed case stops the
    // test at the checks below.
    for (const TBmpCase& c : BmpVariants()) {
        if (std::string(c.Name) == "RLE8")
            rle8 = c.Bytes;
        if (std::string(c.Name) == "8-bit palette")
            palette8 = c.Bytes;
    }
    // The length is given because a plain "\0\1" would end at its first byte and make an empty
    // string.
    ASSERT_EQ(rle8.substr(rle8.size() - 2), std::string("\0\1", 2)); // ends with its end marker
    // The pixels start at 54 + 256 * 4 = 1078, so the cut at 154 bytes below leaves 25 of the 256
    // palette entries.
    ASSERT_GT(palette8.size(), 54u + 1024u);

    // Width at offset 18, height at 22.
    const auto withSize = [&](int width, int height) {
        std::string bytes = valid;
        PutLe(bytes, 18, std::uint32_t(width), 4);
        PutLe(bytes, 22, std::uint32_t(height), 4);
        return bytes;
    };
    TBitmap jpegSource = Gradient(16, 16);
    SaveJpeg(Q(Path("real.jpg")), jpegSource);

    // A row of the valid file is 15 pixel bytes and 1 of padding, so cutting 5 bytes off the end
    // loses 4 pixel bytes as well as the padding.
    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty file", ""},
        {"wrong magic", "XM" + valid.substr(2)},
        {"headers only", valid.substr(0, 54)},
        {"cut in the file header", valid.substr(0, 10)},
        {"cut in the colour table", palette8.substr(0, 54 + 100)},
        {"cut in the last row", valid.substr(0, valid.size() - 5)},
        {"RLE8 without its end", rle8.substr(0, rle8.size() - 2)},
        {"width 0", withSize(0, TestH)},
        {"height 0", withSize(TestW, 0)},
        {"width 100000", withSize(100000, TestH)},
        {"height -100000", withSize(TestW, -100000)},
        {"65535 x 65535, more than a canvas can hold", withSize(65535, 65535)},
        {"a JPEG file", ReadBytes(Path("real.jpg"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("bad.bmp");
        WriteBytes(path, c.Bytes);
        TBitmap bitmap = Sentinel();
        try {
            LoadBmp(Q(path), bitmap);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            // The message must name the file. An exception of another type isn't caught here and
            // fails the test.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    }

    TBitmap bitmap = Sentinel();
    EXPECT_THROW(LoadBmp(Q(Path("missing.bmp")), bitmap), Exception);
    EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
}

// A canvas as large as the program makes loads back: Qt's allocation limit (128 MB by default)
// would refuse the 256 MB it decodes 8192 x 8192 into. A few seconds, also under AddressSanitizer.
TEST_F(ImageFilesTest, LargeBmpLoads) {
    constexpr int Side = 8192;
    TBitmap source(Side, Side);
    for (int y = 0; y < Side; ++y) {
        std::uint8_t* row = source.ScanLine(y);
        // Neighbouring rows differ by 3 in every byte, modulo 256, so a row that lands one place
        // off shows.
        for (int i = 0; i < 3 * Side; ++i)
            row[i] = std::uint8_t(i * 7 + y * 3);
    }
    SaveBmp(Q(Path("large.bmp")), source);
    const int limit = QImageReader::allocationLimit();
    TBitmap loaded;
    LoadBmp(Q(Path("large.bmp")), loaded);
    EXPECT_TRUE(SamePixels(loaded, source));
    EXPECT_EQ(QImageReader::allocationLimit(), limit); // raised for the one read only
}

} // namespace

// A BMP saved over a file that must be written in place (it has a second name): what can fail
// before the first byte is overwritten — here the memory for the rows — fails first, and the file
// keeps every byte it had.
TEST(SaveBmp, MemoryThatRunsOutLeavesAFileWrittenInPlaceWhole) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("picture.bmp"));
    const QString other = folder.filePath(QStringLiteral("other name.bmp"));
    TBitmap old(300, 200);
    FillBitmap(old, 0x336699);
    SaveBmp(path, old);
    // A hard link: both names now lead to the same file. Replacing the file under one name would
    // leave the old picture under the other.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Made before the limit is set, since its 600 * 500 * 3 = 900,000 bytes of pixels are
    // themselves above 256 KiB.
    TBitmap picture(600, 500);
    FillBitmap(picture, 0x112233);
    FailAllocationsFrom = 256 * 1024; // the rows are gathered in blocks of about 1 MiB
    // EXPECT_THROW carries on after a failure, so the next line is reached and allocations work
    // again for the rest of the process.
    EXPECT_THROW(SaveBmp(path, picture), std::bad_alloc);
    FailAllocationsFrom = 0;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before) << "not a byte of the old picture overwritten";
    file.close();

    SaveBmp(path, picture); // with the memory back, the save goes through
    TBitmap saved;
    // Reading through the second name shows that the save wrote into the shared file: the width is
    // 600, no longer 300.
    LoadBmp(other, saved);
    EXPECT_EQ(saved.Width(), 600);
}
