// The hand-over between starts: where the socket lives, and only in a folder of the user's own; a
// request answered and its pictures given in order, an empty one as a call to the front; a socket a
// crashed run left taken over, one another program answers at left alone; requests that are not
// ours, too large or too slow dropped; another user's end refused at either end; a stuck program
// given up on within the time; and floods of connections that neither use up the program's
// descriptors nor take its socket away. HandOver blocks, as it does before QApplication exists,
// so it runs on a thread of its own while this one serves the socket.
#include "ptvInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ptv;

namespace {

// Serves this thread's events until the hand-over on its own thread has ended; its result.
THandOver HandOverServed(const QStringList& paths, const QString& socketPath, int timeoutMs = 5000) {
    auto done = std::async(std::launch::async, [&] { return HandOver(paths, socketPath, timeoutMs); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    const THandOver handed = done.get();
    QCoreApplication::processEvents(); // the pictures are given once the answer has gone
    return handed;
}

// A private folder for the socket, as the user's runtime folder is.
struct TSocketFolder {
    QTemporaryDir Folder;
    TSocketFolder() { chmod(QFile::encodeName(Folder.path()).constData(), 0700); }
    QString Socket() const { return Folder.filePath(QStringLiteral("pintavel-test.socket")); }
};

sockaddr_un AddressOf(const QString& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return address;
}

// A connection to the socket, not waiting for the other end to take it; -1 when its queue is full.
int ConnectNow(const QString& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_un address = AddressOf(socketPath);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end has closed the connection (it sends nothing before).
bool ClosedByTheOtherEnd(int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Serves this thread's events for a while.
void Serve(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Sends raw bytes to the socket from a thread of its own while this one serves; waits for the
// other end to close or half a second to pass. Whether the answer came.
bool SendRaw(const QString& socketPath, const QByteArray& bytes) {
    auto done = std::async(std::launch::async, [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = AddressOf(socketPath);
        QByteArray received;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
            timeval wait{0, 500000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char answer[8];
            for (ssize_t n; (n = recv(fd, answer, sizeof answer, 0)) > 0;)
                received.append(answer, n);
        }
        close(fd);
        return received == "OK\n";
    });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return done.get();
}

// The user other ends run as in the tests of another user's end: only root can take it on.
constexpr uid_t Nobody = 65534;

// Runs the function in a child process as the user nobody; its pid. The child only makes system
// calls, as a child of a process with threads must.
template <typename TFunction>
pid_t AsNobody(TFunction function) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(Nobody) != 0 || setuid(Nobody) != 0)
            _exit(3);
        _exit(function());
    }
    return child;
}

// Serves this thread's events until the child ends; its exit status, or -1 after ten seconds.
int ExitOf(pid_t child) {
    QElapsedTimer clock;
    clock.start();
    for (int status = 0; clock.elapsed() < 10000;) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// The highest descriptor this process has open.
int HighestDescriptor() {
    int highest = 2;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            highest = std::max(highest, std::atoi(entry->d_name));
        closedir(folder);
    }
    return highest;
}

} // namespace

TEST(Instance, PicturesHandedOverArriveInOrder) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    const QStringList pictures = {QStringLiteral("/pictures/a b.png"),
                                  QStringLiteral("/pictures/ünïcode.jpg"), QStringLiteral("/x.bmp")};
    EXPECT_EQ(THandOver::Handed, HandOverServed(pictures, folder.Socket()));
    EXPECT_EQ(THandOver::Handed, HandOverServed({QStringLiteral("/y.png")}, folder.Socket()));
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
    EXPECT_EQ(HandOver({QStringLiteral("/a.png")}, folder.Socket()), THandOver::NoProgram);
    EXPECT_EQ(HandOver({QStringLiteral("/a.png")}, QString()), THandOver::NoProgram);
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
    EXPECT_EQ(THandOver::Handed, HandOverServed({QStringLiteral("/a.png")}, folder.Socket()));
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
    EXPECT_EQ(THandOver::Handed, HandOverServed({QStringLiteral("/a.png")}, folder.Socket()));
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

// A folder that is a link, or is another user's, is no folder of this user's own, in the runtime
// folder's place (the temporary folder's is used) or in the temporary folder's (no socket at all).
TEST(Instance, LinkedOrForeignSocketFoldersAreRefused) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), temporary = qgetenv("TMPDIR");
    const auto restore = [&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", temporary);
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        if (temporary.isNull())
            qunsetenv("TMPDIR");
    };
    struct Case {
        const char* Name;
        bool Runtime; // the runtime folder, else the temporary folder's own
        bool Link;    // a link to a private folder, else the folder itself
        uid_t Owner;
        mode_t Mode;
    };
    const Case cases[] = {
        {"the runtime folder, a link", true, true, getuid(), 0700},
        {"the runtime folder, another user's", true, false, Nobody, 0700},
        {"the temporary folder's, a link", false, true, getuid(), 0700},
        {"the temporary folder's, another user's", false, false, Nobody, 0700},
        {"the temporary folder's, open to others", false, false, getuid(), 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Owner != getuid() && getuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": only root can give a folder to another user\n", c.Name);
            continue;
        }
        QTemporaryDir base, tmp;
        TSocketFolder mine; // where a link points: private and this user's
        const QString folder = c.Runtime ? base.filePath(QStringLiteral("runtime"))
                                         : tmp.filePath(QStringLiteral("pintavel-%1").arg(getuid()));
        const QByteArray name = QFile::encodeName(folder);
        if (c.Link) {
            ASSERT_EQ(symlink(QFile::encodeName(mine.Folder.path()).constData(), name.constData()), 0);
        } else {
            ASSERT_EQ(mkdir(name.constData(), c.Mode), 0);
            ASSERT_EQ(chmod(name.constData(), c.Mode), 0);
            ASSERT_EQ(chown(name.constData(), c.Owner, gid_t(-1)), 0);
        }
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        if (c.Runtime) {
            qputenv("XDG_RUNTIME_DIR", name);
            const QString path = InstanceSocketPath();
            EXPECT_FALSE(path.startsWith(folder)) << qPrintable(path);
            EXPECT_TRUE(path.startsWith(tmp.path())) << qPrintable(path);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
            EXPECT_EQ(InstanceSocketPath(), QString());
        }
        restore(); // before the folders go
    }
}

// A start that names no picture asks the running program to come to the front: its request comes
// through as an empty list, nothing to open.
TEST(Instance, AStartNamingNothingCallsTheProgramToTheFront) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    EXPECT_EQ(HandOverServed({}, folder.Socket()), THandOver::Handed);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList());
}

// A request of up to a mebibyte is taken; one byte more and it is dropped unanswered.
TEST(Instance, RequestsUpToAMebibyteAreTaken) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    const qsizetype framing = qsizetype(sizeof "PINTAVEL-OPEN 1\n") - 1 + 2; // the two zero bytes
    const QString whole = QLatin1Char('/') + QString((1 << 20) - framing - 1, QLatin1Char('a'));
    EXPECT_EQ(HandOverServed({whole}, folder.Socket()), THandOver::Handed);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList{whole});
    EXPECT_EQ(HandOverServed({whole + QLatin1Char('a')}, folder.Socket()), THandOver::NoAnswer);
    EXPECT_EQ(received.size(), 1u);
}

// A connection whose request has not come whole after five seconds is closed, and no sooner.
TEST(Instance, ARequestNotFinishedInFiveSecondsIsDropped) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    const int fd = ConnectNow(folder.Socket());
    ASSERT_GE(fd, 0);
    const QByteArray part = QByteArrayLiteral("PINTAVEL-OPEN 1\n/slow.png");
    ASSERT_EQ(send(fd, part.constData(), std::size_t(part.size()), MSG_NOSIGNAL), part.size());
    QElapsedTimer clock;
    clock.start();
    while (!ClosedByTheOtherEnd(fd) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qint64 open = clock.elapsed();
    EXPECT_GE(open, 4500);
    EXPECT_LT(open, 7000);
    close(fd);
    EXPECT_TRUE(received.empty());
}

// Another user's start gets nothing in, and no answer (a socket left open to others by mistake).
TEST(Instance, TheServerRefusesAnotherUsersStart) {
    if (getuid() != 0)
        GTEST_SKIP() << "only root can run a start as another user";
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    chmod(QFile::encodeName(folder.Folder.path()).constData(), 0755);
    chmod(QFile::encodeName(folder.Socket()).constData(), 0777);
    const sockaddr_un address = AddressOf(folder.Socket());
    const QByteArray request = QByteArrayLiteral("PINTAVEL-OPEN 1\n/theirs.png") + '\0' + '\0';
    // 0: answered; 1: refused; 2: could not connect at all.
    const pid_t child = AsNobody([&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return 2;
        send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
        char answer[3];
        return recv(fd, answer, sizeof answer, MSG_WAITALL) == 3 ? 0 : 1;
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(ExitOf(child), 1);
    Serve(50);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(HandOverServed({QStringLiteral("/mine.png")}, folder.Socket()), THandOver::Handed);
}

// A start hands nothing to another user's program answering at its socket.
TEST(Instance, AStartRefusesAnotherUsersProgram) {
    if (getuid() != 0)
        GTEST_SKIP() << "only root can run a program as another user";
    QTemporaryDir folder;
    const QByteArray name = QFile::encodeName(folder.path());
    ASSERT_EQ(chown(name.constData(), Nobody, Nobody), 0);
    const QString socketPath = folder.filePath(QStringLiteral("pintavel-test.socket"));
    const sockaddr_un address = AddressOf(socketPath);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Answers "OK" to one connection, as a program of ours would.
    const pid_t child = AsNobody([&] {
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 4) != 0)
            return 2;
        (void)!write(ready[1], "r", 1);
        const int fd = accept(listener, nullptr, nullptr);
        char bytes[256];
        (void)!recv(fd, bytes, sizeof bytes, 0);
        (void)!send(fd, "OK\n", 3, MSG_NOSIGNAL);
        close(fd);
        return 0;
    });
    ASSERT_GT(child, 0);
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(HandOver({QStringLiteral("/mine.png")}, socketPath, 2000), THandOver::NoAnswer);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A program that is there but stuck is given up on within five seconds, its connect included,
// and the socket is left to it: a start's hand-over says it did not answer, and a new program's
// check at start does not take the socket over.
TEST(Instance, AStuckProgramIsGivenUpOnWithinFiveSeconds) {
    struct Case {
        const char* Name;
        bool QueueFull; // it takes no connection at all, else it takes them and never answers
        bool Server;    // a new program's check at start, else a start's hand-over
    };
    const Case cases[] = {
        {"a hand-over, the queue full", true, false},
        {"a hand-over, taken and never answered", false, false},
        {"the check at start, the queue full", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSocketFolder folder;
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = AddressOf(folder.Socket());
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        std::vector<int> queued;
        for (int fd; c.QueueFull && queued.size() < 100 && (fd = ConnectNow(folder.Socket())) >= 0;)
            queued.push_back(fd);
        ASSERT_LT(queued.size(), 100u) << "the queue never filled";
        QElapsedTimer clock;
        clock.start();
        auto done = std::async(std::launch::async, [&] {
            if (c.Server)
                return TInstanceServer(folder.Socket(), [](const QStringList&) {}).Listening() ? 1 : 0;
            return HandOver({QStringLiteral("/a.png")}, folder.Socket()) == THandOver::NoAnswer ? 0 : 1;
        });
        const bool ended = done.wait_for(std::chrono::seconds(8)) == std::future_status::ready;
        const qint64 took = clock.elapsed();
        close(listener); // a connect still waiting ends now
        EXPECT_TRUE(ended) << "still waiting after 8 s";
        EXPECT_EQ(done.get(), 0) << "taken over, or the hand-over counted as done";
        if (ended) {
            EXPECT_GE(took, 4500) << "gave up before the time";
        }
        EXPECT_TRUE(QFileInfo::exists(folder.Socket()));
        for (const int fd : queued)
            close(fd);
    }
}

// Thirty-two connections are served at once; any beyond are closed at once, and so is a start's
// (which goes on by itself). Once they go, starts are served again.
TEST(Instance, AtMostThirtyTwoConnectionsAreServedAtOnce) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(ConnectNow(folder.Socket()));
        ASSERT_GE(idle.back(), 0);
    }
    Serve(300);
    const auto closed = std::count_if(idle.begin(), idle.end(), ClosedByTheOtherEnd);
    EXPECT_EQ(closed, 8);
    EXPECT_EQ(HandOverServed({QStringLiteral("/a.png")}, folder.Socket()), THandOver::NoAnswer);
    EXPECT_TRUE(received.empty());
    for (const int fd : idle)
        close(fd);
    Serve(100);
    EXPECT_EQ(HandOverServed({QStringLiteral("/b.png")}, folder.Socket()), THandOver::Handed);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList{QStringLiteral("/b.png")});
}

// With no descriptor left for a connection, the program closes the connections it cannot take,
// keeps listening and keeps its socket's name; once descriptors are back, starts are served.
TEST(Instance, RunningOutOfDescriptorsKeepsTheSocket) {
    TSocketFolder folder;
    std::vector<QStringList> received;
    TInstanceServer server(folder.Socket(), [&](const QStringList& paths) { received.push_back(paths); });
    ASSERT_TRUE(server.Listening());
    std::vector<int> waiting;
    for (int i = 0; i < 40; ++i) {
        waiting.push_back(ConnectNow(folder.Socket()));
        ASSERT_GE(waiting.back(), 0);
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit restore = limit;
    limit.rlim_cur = rlim_t(HighestDescriptor() + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> holes; // filled, so that no new descriptor can be had at all
    for (int fd; (fd = dup(0)) >= 0;)
        holes.push_back(fd);
    Serve(300);
    for (const int fd : holes)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &restore), 0);
    const auto closed = std::count_if(waiting.begin(), waiting.end(), ClosedByTheOtherEnd);
    EXPECT_EQ(closed, 40) << "the connections that found no descriptor are still waiting";
    EXPECT_TRUE(server.Listening());
    EXPECT_TRUE(QFileInfo::exists(folder.Socket())) << "the socket's name went";
    for (const int fd : waiting)
        close(fd);
    Serve(100);
    EXPECT_EQ(HandOverServed({QStringLiteral("/a.png")}, folder.Socket()), THandOver::Handed);
    EXPECT_EQ(received.size(), 1u);
}
