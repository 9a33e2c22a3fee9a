// The hand-over between starts: where the socket lives, a request answered and its pictures given
// in order, a socket a crashed run left taken over, one another program answers at left alone, and
// requests that are not ours dropped. HandOver blocks, as it does before QApplication exists, so
// it runs on a thread of its own while this one serves the socket.
#include "ptvInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ptv;

namespace {

// Serves this thread's events until the hand-over on its own thread has ended; its result.
bool HandOverServed(const QStringList& paths, const QString& socketPath, int timeoutMs = 5000) {
    auto done = std::async(std::launch::async, [&] { return HandOver(paths, socketPath, timeoutMs); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    const bool handed = done.get();
    QCoreApplication::processEvents(); // the pictures are given once the answer has gone
    return handed;
}

// A private folder for the socket, as the user's runtime folder is.
struct TSocketFolder {
    QTemporaryDir Folder;
    TSocketFolder() { chmod(QFile::encodeName(Folder.path()).constData(), 0700); }
    QString Socket() const { return Folder.filePath(QStringLiteral("pintavel-test.socket")); }
};

// Sends raw bytes to the socket from a thread of its own while this one serves; waits for the
// other end to close or half a second to pass.
void SendRaw(const QString& socketPath, const QByteArray& bytes) {
    auto done = std::async(std::launch::async, [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
            timeval wait{0, 500000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char answer[8];
            while (recv(fd, answer, sizeof answer, 0) > 0) {
            }
        }
        close(fd);
    });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(Instance, PicturesHandedOverArriveInOrder) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    const QStringList pictures = {QStringLiteral("/pictures/a b.png"),
                                  QStringLiteral("/pictures/ünïcode.jpg"), QStringLiteral("/x.bmp")};
    EXPECT_TRUE(HandOverServed(pictures, folder.Socket()));
    EXPECT_TRUE(HandOverServed({QStringLiteral("/y.png")}, folder.Socket()));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], pictures);
    EXPECT_EQ(received[1], QStringList{QStringLiteral("/y.png")});

    QFileInfo socket(folder.Socket());
    EXPECT_EQ(socket.permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions())
        << "owner only";
}

TEST(Instance, NoProgramNoHandOver) {
    TSocketFolder folder;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(HandOver({QStringLiteral("/a.png")}, folder.Socket()));
    EXPECT_FALSE(HandOver({QStringLiteral("/a.png")}, QString()));
    EXPECT_LT(clock.elapsed(), 1000) << "no waiting for a program that is not there";
}

// A socket file with nobody behind it, as a run killed leaves, is taken over; a second program at
// a socket the first answers at does not listen, and the first keeps the hand-overs.
TEST(Instance, AStaleSocketIsTakenOverALiveOneIsNot) {
    TSocketFolder folder;
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder.Socket());
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd); // the file stays, with nobody listening
    }
    ASSERT_TRUE(QFile::exists(folder.Socket()));
    int first = 0, second = 0;
    TInstanceServer running(folder.Socket(), [&](const QStringList&) { ++first; });
    EXPECT_TRUE(running.Listening()) << "the stale socket is taken over";
    TInstanceServer another(folder.Socket(), [&](const QStringList&) { ++second; });
    EXPECT_FALSE(another.Listening());
    EXPECT_TRUE(HandOverServed({QStringLiteral("/a.png")}, folder.Socket()));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

// Bytes that are not a request of ours, or only paths that are not absolute, give nothing; the
// program goes on taking real requests.
TEST(Instance, ForeignRequestsGiveNothing) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    SendRaw(folder.Socket(), QByteArrayLiteral("GET / HTTP/1.0\r\n\r\n"));
    SendRaw(folder.Socket(), QByteArrayLiteral("PINTAVEL-OPEN 1\nrelative.png") + '\0' + '\0');
    SendRaw(folder.Socket(), QByteArrayLiteral("PINTAVEL-OPEN 1\n/never/ended.png"));
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(HandOverServed({QStringLiteral("/a.png")}, folder.Socket()));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList{QStringLiteral("/a.png")});
}

// The runtime folder when it is the user's alone; else a private folder of the user's in the
// temporary folder. The display names the socket.
TEST(Instance, TheSocketLivesInAPrivateFolderNamedForTheDisplay) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), display = qgetenv("DISPLAY");
    QTemporaryDir open;
    chmod(QFile::encodeName(open.path()).constData(), 0755);
    TSocketFolder mine;
    qputenv("DISPLAY", ":5.0");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mine.Folder.path()));
    EXPECT_EQ(InstanceSocketPath(), mine.Folder.filePath(QStringLiteral("pintavel-_5.0.socket")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    const QString fallback = InstanceSocketPath();
    EXPECT_EQ(fallback, QDir::tempPath() + QStringLiteral("/pintavel-%1/pintavel-_5.0.socket").arg(getuid()));
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("DISPLAY", display);
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    if (display.isNull())
        qunsetenv("DISPLAY");
}
