// The list of recent pictures: its order and limit, one entry a file, kept between runs, and a
// damaged or unreadable store taken as an empty list.
#include "ptvRecent.h"

#include "FileTestSupport.h"
#include "ptvFileReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ptv;

TEST(RecentPictures, MostRecentFirstTenAtMostOnceEach) {
    QTemporaryDir folder;
    // The folders config/pintavel do not exist yet, so the checks further down on a second object
    // also show that adding makes them.
    const QString store = folder.filePath(QStringLiteral("config/pintavel/recent.ini"));
    const auto picture = [&](int i) { return folder.filePath(QStringLiteral("p%1.png").arg(i)); };
    TRecentPictures recent(store);
    EXPECT_TRUE(recent.List().isEmpty());
    // Twelve names against a limit of ten: p1 and p2 drop off the end, which leaves p12 down to
    // p3.
    for (int i = 1; i <= 12; ++i)
        recent.Add(picture(i));
    QStringList expected;
    for (int i = 12; i >= 3; --i)
        expected.push_back(picture(i));
    EXPECT_EQ(recent.List(), expected) << "the ten latest, the latest first";

    // The folder sub is never made, so the two spellings can match only by cleaning the path as
    // text, not by asking the disk. The list stays at ten: p5, p12 to p6, p4, p3.
    recent.Add(folder.filePath(QStringLiteral("sub/../p5.png"))); // p5 again, spelt otherwise
    expected.removeAll(picture(5));
    expected.prepend(picture(5));
    EXPECT_EQ(recent.List(), expected) << "moved to the top, not listed twice";

    // The first object is still alive here, so the new one finds the list only if each change is
    // written at once and not on destruction.
    EXPECT_EQ(TRecentPictures(store).List(), expected) << "kept for the next run";
    recent.Remove(picture(12));
    expected.removeAll(picture(12));
    EXPECT_EQ(TRecentPictures(store).List(), expected);
    recent.Clear();
    EXPECT_TRUE(TRecentPictures(store).List().isEmpty());
}

TEST(RecentPictures, ADamagedOrUnreadableStoreIsAnEmptyList) {
    // The first byte is a NUL, so the case below passes the length itself; taken as a C string it
    // would be empty. Static, because fromRawData points at these bytes without copying them.
    static const char Junk[] = "\x00\xFF\x13[Recent\n\x01Pictures=\xFE";
    QTemporaryDir folder;
    // The file closes as the lambda returns, so the bytes are on disk before the list reads them.
    // WriteOnly truncates, so no case sees the one before.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    struct Case {
        const char* Name;
        QByteArray Bytes;
        QStringList Expected;
    };
    // In the third case /b/../c.png is dropped, not cleaned to /c.png, and so is the empty name
    // after the last comma. Too long a list keeps its front, where the latest names are.
    const Case cases[] = {
        {"binary junk", QByteArray::fromRawData(Junk, sizeof Junk - 1), {}},
        {"a number", "[Recent]\nPictures=42\n", {}},
        {"names that are not absolute, or not clean, or twice",
         "[Recent]\nPictures=relative.png, /a.png, /b/../c.png, /a.png, \n",
         {"/a.png"}},
        {"more than ten",
         "[Recent]\nPictures=/1, /2, /3, /4, /5, /6, /7, /8, /9, /10, /11, /12\n",
         {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"}},
        {"one name", "[Recent]\nPictures=/only.png\n", {"/only.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TRecentPictures(write("store.ini", c.Bytes)).List(), c.Expected);
    }

    // A folder where the store should be: nothing is read, and adding neither fails nor throws.
    QDir(folder.path()).mkdir(QStringLiteral("folder.ini"));
    TRecentPictures unwritable(folder.filePath(QStringLiteral("folder.ini")));
    EXPECT_TRUE(unwritable.List().isEmpty());
    unwritable.Add(QStringLiteral("/a.png"));
    EXPECT_EQ(unwritable.List(), QStringList{QStringLiteral("/a.png")}) << "kept for this run";

    // A FIFO there: passed over, not waited on, and left a FIFO.
    const QString fifo = folder.filePath(QStringLiteral("fifo.ini"));
    MakeFifo(fifo);
    // Opening a FIFO can block for reading and for writing alike, so both the load and the Add run
    // under the watch.
    const bool waited = WaitedOnFifo(fifo, [&] {
        TRecentPictures recent(fifo);
        EXPECT_TRUE(recent.List().isEmpty());
        recent.Add(QStringLiteral("/a.png"));
        EXPECT_EQ(recent.List(), QStringList{QStringLiteral("/a.png")}) << "kept for this run";
    });
    EXPECT_FALSE(waited) << "waited for a writer";
    // A save that renamed a new file over the store would leave a regular file here.
    EXPECT_TRUE(TFileReader(fifo).NotRegular());
}
