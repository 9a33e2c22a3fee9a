// Opening outside files for reading: a regular file opens; a FIFO, a device, a socket or a folder
// named as a picture, a preset or a paint is refused at once with a reason, by every reader, and
// never waited on.
#include "ptvFileReader.h"
#include "ptvImageFiles.h"
#include "ptvIniFile.h"
#include "ptvPaintFile.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <cstring>
#include <functional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ptv;

namespace {

// Both tests build their files in a temporary folder that belongs to the fixture. The first runs
// `TFileReader` directly over one name of each kind, and the second hands one FIFO to each reader
// in turn. Every attempt runs inside `WaitedOnFifo`, because a plain blocking open of a FIFO for
// reading sleeps until some process opens it for writing, and a regression would then hang the
// test instead of failing it.
struct TFileReaderTest : testing::Test {
    QTemporaryDir Dir;
    QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }
};

// A listening Unix socket at path, closed with the object.
struct TSocketFile {
    // Initialised before the constructor body runs, so `bind` already has a descriptor to work on.
    int Handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    explicit TSocketFile(const QString& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Copies at most one byte fewer than the array holds; the zeroed `address` supplies the
        // terminator.
        std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(Handle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // Closing does not unlink the bound name: that entry goes with the temporary folder.
    ~TSocketFile() { ::close(Handle); }
};

} // namespace

// What each kind of name opens as, and the reason a refused one gives.
TEST_F(TFileReaderTest, OnlyARegularFileOpens) {
    // The length matters: these are exactly 12 bytes, checked below as the size, and the first six
    // spell "twelve".
    WriteFileBytes(Path("plain.png"), "twelve bytes");
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder.png")));
    MakeFifo(Path("pipe.png"));
    const TSocketFile socket(Path("socket.png"));
    // The relative target is resolved from the link's own folder, so it reaches the FIFO made
    // above whatever the working directory is.
    ASSERT_EQ(::symlink("pipe.png", QFile::encodeName(Path("link.png")).constData()), 0);
    const struct {
        QString Name;
        // Exactly one of the three is true in each row. `Missing` covers a path that runs through
        // a plain file as well as a name that does not exist.
        bool Opens, NotRegular, Missing;
        std::string Reason;
    } cases[] = {
        {Path("plain.png"), true, false, false, ""},
        {Path("missing.png"), false, false, true, "no such file or directory"},
        {Path("plain.png/below.png"), false, false, true, "not a directory"},
        {Path("folder.png"), false, true, false, "it is a folder"},
        {Path("pipe.png"), false, true, false, "it is not a regular file"},
        {Path("link.png"), false, true, false, "it is not a regular file"}, // a link to the FIFO
        {Path("socket.png"), false, true, false, "it is not a regular file"},
        {QStringLiteral("/dev/null"), false, true, false, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        // The FIFO watched is the same for every row, as both the pipe and the link to it end
        // there.
        const bool waited = WaitedOnFifo(Path("pipe.png"), [&] {
            const TFileReader file(c.Name);
            EXPECT_EQ(file.IsOpen(), c.Opens);
            EXPECT_EQ(file.NotRegular(), c.NotRegular);
            EXPECT_EQ(file.Missing(), c.Missing);
            if (c.Opens) {
                EXPECT_EQ(file.Size(), 12);
                char head[6] = {};
                // Reads straight from the descriptor with no seek, so it also shows that opening
                // and asking the size left the position at the start.
                EXPECT_EQ(::read(file.Handle(), head, 6), 6);
                EXPECT_EQ(std::string(head, 6), "twelve");
            } else {
                EXPECT_EQ(file.Handle(), -1);
                EXPECT_EQ(file.Reason(), c.Reason);
            }
        });
        EXPECT_FALSE(waited) << "the open waited for a writer";
    }
}

// Each reader of pictures, presets and paints refuses a FIFO at once, saying so under its name.
TEST_F(TFileReaderTest, EveryReaderRefusesAFifoWithoutWaiting) {
    const QString pipe = Path("pipe");
    MakeFifo(pipe);
    const std::string name = pipe.toStdString();
    const std::string picture = "Cannot open \"" + name + "\": it is not a regular file.";
    // Presets and paints word the refusal differently from pictures: the reason is a sentence of
    // its own, with a capital and no full stop.
    const std::string other = "Cannot open file \"" + name + "\". It is not a regular file";
    TBitmap bitmap(2, 2);
    TPaintColors paint{};
    // A marker value: a reader that cleared or filled the paint before failing would be caught by
    // the last check.
    paint[7] = 0x123456;
    const struct {
        const char* Reader;
        // Gives text for every row so that one comparison serves all: the raised message, or for
        // the three that return a result, that result as a string. The lambdas share `bitmap` and
        // `paint` by reference.
        std::function<std::string()> Read;
        std::string Says;
    } cases[] = {
        {"BMP", [&] { return Raised([&] { LoadBmp(pipe, bitmap); }); }, picture},
        {"JPEG", [&] { return Raised([&] { LoadJpeg(pipe, bitmap); }); }, picture},
        {"PNG", [&] { return Raised([&] { LoadPng(pipe, bitmap); }); }, picture},
        {"by kind", [&] { return Raised([&] { LoadImageFile(pipe, ikPng, bitmap); }); }, picture},
        {"first bytes", [&] { return std::to_string(SniffImageKind(pipe)); }, "0"},
        {"kind to read", [&] { return std::to_string(ImageKindToRead(pipe, ikBmp)); }, "2"},
        {"preview", [&] { return std::string(ReadPreview(pipe, QSize(64, 64)).isNull() ? "none" : "shown"); },
         "none"},
        {"preset", [&] { return Raised([&] { TIniFile ini(name); }); }, other},
        {"paint", [&] { return Raised([&] { LoadPaintFile(pipe, paint); }); }, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reader);
        std::string said;
        EXPECT_FALSE(WaitedOnFifo(pipe, [&] { said = c.Read(); })) << "the read waited for a writer";
        EXPECT_EQ(said, c.Says);
    }
    // Checked once after the loop, which covers all the rows, since they were all given this same
    // 2 by 2 bitmap.
    EXPECT_EQ(bitmap.Width(), 2) << "the surface is left as it was";
    EXPECT_EQ(paint[7], 0x123456u) << "and the paint";
}
