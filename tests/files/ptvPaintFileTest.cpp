#include "ptvPaintFile.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace ptv;

namespace {

class TPaintFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

    QStringList Entries() const {
        return QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir FDir;
};

// The brush's start paint: pure blue in slot 0, then green rising by 4 a slot.
TPaintColors StartPaint() {
    TPaintColors paint;
    for (std::size_t i = 0; i < paint.size(); ++i)
        paint[i] = 0xFF0000u + 0x400u * TColor(i);
    return paint;
}

// A paint whose every byte differs from its neighbours, fourth bytes included.
TPaintColors Varied(std::uint8_t seed) {
    TPaintColors paint;
    for (std::size_t i = 0; i < paint.size(); ++i) {
        TColor color = 0;
        for (int b = 0; b < 4; ++b)
            color |= TColor(std::uint8_t(seed + 37 * i + 101 * b)) << (8 * b);
        paint[i] = color;
    }
    return paint;
}

// Bytes counted up from a start, as a file would hold them.
QByteArray Counting(int size, int start) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((start + i) & 0xFF));
    return bytes;
}

TColor SlotFromBytes(const QByteArray& bytes, int slot) {
    const auto byte = [&](int i) { return TColor(std::uint8_t(bytes[4 * slot + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

} // namespace

TEST_F(TPaintFileTest, StartPaintIsStoredAsTwoHundredFiftySixBytes) {
    const QString path = Path("start.pnt");
    SavePaintFile(path, StartPaint());
    const QByteArray bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 256);
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("0000FF000004FF00"));
    EXPECT_EQ(bytes.right(4), QByteArray::fromHex("00FCFF00"));
    // Slot i: red 0, green 4 i, blue 255, fourth byte 0.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bytes.mid(4 * i, 4), QByteArray::fromHex("00") + char(4 * i) + QByteArray::fromHex("FF00"))
            << "slot " << i;
    // The same bytes without a file.
    const auto inMemory = WritePaint(StartPaint());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(inMemory.data()), int(inMemory.size())), bytes);
}

TEST_F(TPaintFileTest, RoundTripKeepsEveryByteFourthBytesIncluded) {
    const QString path = Path("varied.pnt");
    const TPaintColors saved = Varied(7);
    SavePaintFile(path, saved);
    TPaintColors loaded = Varied(200);
    LoadPaintFile(path, loaded);
    EXPECT_EQ(loaded, saved);
    EXPECT_NE(saved[1] >> 24, 0u);

    // Saving again replaces the whole content.
    SavePaintFile(path, StartPaint());
    LoadPaintFile(path, loaded);
    EXPECT_EQ(loaded, StartPaint());
    EXPECT_EQ(ReadFileBytes(path).size(), 256);
}

TEST_F(TPaintFileTest, LongerFileGivesItsFirstTwoHundredFiftySixBytes) {
    const QString path = Path("long.pnt");
    const QByteArray bytes = Counting(300, 3);
    WriteFileBytes(path, bytes);
    TPaintColors paint = StartPaint();
    LoadPaintFile(path, paint);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(paint[std::size_t(i)], SlotFromBytes(bytes, i)) << "slot " << i;
    EXPECT_EQ(paint[0], 0x06050403u);
    EXPECT_EQ(paint[63], 0x020100FFu);
}

// Fewer than 256 bytes is a read error, and no slot is touched: not even those the bytes cover.
TEST_F(TPaintFileTest, ShortFileIsAReadErrorAndChangesNoSlot) {
    const QString path = Path("short.pnt");
    for (int size : {0, 1, 4, 100, 255}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = Counting(size, 9);
        WriteFileBytes(path, bytes);
        TPaintColors paint = Varied(1);
        EXPECT_EQ(Raised([&] { LoadPaintFile(path, paint); }), "Stream read error");
        EXPECT_EQ(paint, Varied(1));
        EXPECT_EQ(Raised([&] {
                      ReadPaint(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(size),
                                paint);
                  }),
                  "Stream read error");
        EXPECT_EQ(paint, Varied(1));
    }
}

TEST_F(TPaintFileTest, FileThatCannotBeOpenedNamesItselfAndChangesNothing) {
    std::vector<QString> names = {Path("missing.pnt"), Path("no folder/missing.pnt")};
    if (geteuid() != 0) { // root opens it all the same
        const QString locked = Path("locked.pnt");
        SavePaintFile(locked, StartPaint());
        ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0), 0);
        names.push_back(locked);
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        TPaintColors paint = Varied(3);
        const std::string message = Raised([&] { LoadPaintFile(name, paint); });
        const std::string head = "Cannot open file \"" + name.toStdString() + "\". ";
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_GT(message.size(), head.size()) << "the system's reason follows the name";
        EXPECT_EQ(paint, Varied(3));
    }

    // A folder opens, perhaps, but holds no paint.
    TPaintColors paint = Varied(3);
    EXPECT_NE(Raised([&] { LoadPaintFile(FDir.path(), paint); }), "no exception");
    EXPECT_EQ(paint, Varied(3));
}

TEST_F(TPaintFileTest, FileThatCannotBeCreatedIsReportedAndTheOldFileStays) {
    WriteFileBytes(Path("plain"), "a file where a folder should be");
    std::vector<QString> targets = {Path("plain/paint.pnt"), Path("no folder/paint.pnt")};
    // A new file in a read-only folder (a file already there would be written in place). Root
    // writes into a read-only folder all the same; the cases above fail for everyone.
    const QString readOnly = Path("read-only");
    if (geteuid() != 0) {
        ASSERT_TRUE(QDir().mkdir(readOnly));
        ASSERT_EQ(chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
        targets.push_back(readOnly + "/paint.pnt");
    }
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const bool existed = QFile::exists(target);
        const QByteArray before = existed ? ReadFileBytes(target) : QByteArray();
        const std::string message = Raised([&] { SavePaintFile(target, Varied(5)); });
        const std::string head = "Cannot create file \"" + target.toStdString() + "\". ";
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_GT(message.size(), head.size());
        EXPECT_EQ(QFile::exists(target), existed);
        if (existed) {
            EXPECT_EQ(ReadFileBytes(target), before);
        }
    }
    chmod(QFile::encodeName(readOnly).constData(), 0755); // so that the folder can be removed
}

// A disk that fills up half-way through the save costs nothing: the file that was there stays
// whole and no temporary file is left.
TEST_F(TPaintFileTest, WriteFailingHalfWayLeavesTheOldFileWhole) {
    const QString path = Path("old.pnt");
    const QByteArray before = Counting(256, 77);
    WriteFileBytes(path, before);

    const std::string message = SaveUnderSizeLimit([&] { SavePaintFile(path, StartPaint()); }, 100);

    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(Entries(), QStringList{"old.pnt"});
}
