#include "ptvInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace ptv {

namespace {

const QByteArray Request = QByteArrayLiteral("PINTAVEL-OPEN 1\n");
const QByteArray Answer = QByteArrayLiteral("OK\n");
// A request larger than this is no request of ours.
constexpr qsizetype MaxRequest = 1 << 20;
// A connection that has not finished its request by then is dropped.
constexpr int RequestTimeoutMs = 5000;
// Connections served at once; one beyond is closed at once. A start waits for none of them.
constexpr int MaxConnections = 32;
// How long accepting pauses when no descriptor can be had even for a moment.
constexpr int ResumeAcceptMs = 100;

// A folder only this user can enter: the user's own, not a link, closed to everyone else.
bool PrivateFolder(const QByteArray& path) {
    struct stat status {};
    return lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid() &&
           (status.st_mode & 077) == 0;
}

// The display the program would show on, as a file name: ":0" becomes "_0".
QByteArray DisplayName() {
    QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = "none";
    for (char& c : display)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return display;
}

// Whether the socket's other end runs as this user.
bool SameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0)
            close(Fd);
    }
};

// Milliseconds left until the deadline, at least 0.
int Left(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits until the socket is ready for the events; false on a timeout or an error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, Left(deadline));
        if (ready > 0)
            return (entry.revents & events) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool Address(const QByteArray& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

// A connect to the socket at the path, waiting at most until the deadline: a program whose queue
// of connections is full (it is stuck, or flooded) would otherwise keep the start waiting for
// ever. The socket comes back non-blocking, so that each later wait is bounded too; -1 when none
// is connected, with busy set when a program is there but did not take the connection in time.
int Connect(const QString& socketPath, std::chrono::steady_clock::time_point deadline, bool& busy) {
    busy = false;
    sockaddr_un address;
    if (!Address(QFile::encodeName(socketPath), address))
        return -1;
    TFd fd{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (fd.Fd < 0)
        return -1;
    for (;;) {
        // A local connect waits as long as the send timeout says (0 would be for ever).
        const int left = std::max(1, Left(deadline));
        const timeval wait{left / 1000, (left % 1000) * 1000};
        setsockopt(fd.Fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (connect(fd.Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        if (errno == EINTR && Left(deadline) > 0)
            continue;
        busy = errno == EAGAIN || errno == EINTR; // the program's queue stayed full
        return -1;
    }
    fcntl(fd.Fd, F_SETFL, fcntl(fd.Fd, F_GETFL) | O_NONBLOCK);
    return std::exchange(fd.Fd, -1);
}

} // namespace

QString InstanceSocketPath() {
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !PrivateFolder(folder)) {
        folder = QFile::encodeName(QDir::tempPath()) + "/pintavel-" + QByteArray::number(getuid());
        if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return {};
        if (!PrivateFolder(folder))
            return {}; // someone else's, or open to others: no hand-over through it
    }
    return QFile::decodeName(folder + "/pintavel-" + DisplayName() + ".socket");
}

THandOver HandOver(const QStringList& paths, const QString& socketPath, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool busy = false;
    const TFd socket{Connect(socketPath, deadline, busy)};
    if (socket.Fd < 0)
        return busy ? THandOver::NoAnswer : THandOver::NoProgram;
    if (!SameUser(socket.Fd))
        return THandOver::NoAnswer;
    QByteArray request = Request;
    for (const QString& path : paths)
        request += path.toUtf8() + '\0';
    request += '\0';
    for (qsizetype sent = 0; sent < request.size();) {
        if (!WaitFor(socket.Fd, POLLOUT, deadline))
            return THandOver::NoAnswer;
        const ssize_t n =
            send(socket.Fd, request.constData() + sent, std::size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return THandOver::NoAnswer;
        sent += std::max<ssize_t>(n, 0);
    }
    QByteArray answer;
    while (answer.size() < Answer.size()) {
        if (!WaitFor(socket.Fd, POLLIN, deadline))
            return THandOver::NoAnswer;
        char bytes[16];
        const ssize_t n = recv(socket.Fd, bytes, sizeof bytes, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return THandOver::NoAnswer;
        answer.append(bytes, std::max<ssize_t>(n, 0));
    }
    return answer.startsWith(Answer) ? THandOver::Handed : THandOver::NoAnswer;
}

TInstanceServer::TInstanceServer(const QString& socketPath,
                                 std::function<void(const QStringList&)> onPictures, QObject* parent,
                                 int checkTimeoutMs)
    : QObject(parent), FOnPictures(std::move(onPictures)) {
    if (socketPath.isEmpty())
        return;
    // A program that answers there, or is there but too busy to take the connection in time,
    // keeps the name. A socket a crashed run left, with nobody behind it, is taken over.
    bool busy = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(checkTimeoutMs);
    if (const TFd other{Connect(socketPath, deadline, busy)}; other.Fd >= 0 || busy)
        return;
    // Made aside, closed to everyone else and renamed into place: the name never stands for a
    // socket others may use, and a stale one goes in the same step.
    const QByteArray path = QFile::encodeName(socketPath);
    const QByteArray aside = path + ".new-" + QByteArray::number(getpid());
    sockaddr_un address;
    if (!Address(aside, address))
        return;
    TFd listener{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (listener.Fd < 0)
        return;
    unlink(aside.constData());
    struct stat status {};
    if (bind(listener.Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    if (chmod(aside.constData(), 0600) != 0 || listen(listener.Fd, 64) != 0 ||
        rename(aside.constData(), path.constData()) != 0 || stat(path.constData(), &status) != 0) {
        unlink(aside.constData());
        return;
    }
    FPath = path;
    FDevice = status.st_dev;
    FInode = status.st_ino;
    FListener = std::exchange(listener.Fd, -1);
    FSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    FNotifier = new QSocketNotifier(FListener, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Accept(); });
    FResume = new QTimer(this);
    FResume->setSingleShot(true);
    FResume->setInterval(ResumeAcceptMs);
    connect(FResume, &QTimer::timeout, this, [this] {
        FNotifier->setEnabled(true);
        Accept();
    });
}

TInstanceServer::~TInstanceServer() {
    if (FListener < 0)
        return;
    close(FListener);
    // The name goes with it, unless another program has put its own socket there since.
    struct stat status {};
    if (stat(FPath.constData(), &status) == 0 && quint64(status.st_dev) == FDevice &&
        quint64(status.st_ino) == FInode)
        unlink(FPath.constData());
    if (FSpare >= 0)
        close(FSpare);
}

bool TInstanceServer::Listening() const {
    return FListener >= 0;
}

void TInstanceServer::Accept() {
    for (;;) {
        const int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            Serve(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors (said before the queue is looked at): the one held in reserve makes
        // room to take a waiting connection off the queue and close it, so that its start hears
        // at once that it was not served.
        if ((errno == EMFILE || errno == ENFILE) && FSpare >= 0) {
            close(FSpare);
            const int refused = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            const int error = errno;
            if (refused >= 0)
                close(refused);
            FSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (refused >= 0)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return; // none was waiting
        }
        // Nothing to be had for now: the listening socket and its name stay, and accepting
        // resumes in a moment rather than spinning on a queue it cannot take from.
        FNotifier->setEnabled(false);
        FResume->start();
        return;
    }
}

void TInstanceServer::Serve(int fd) {
    if (FServing >= MaxConnections || !SameUser(fd)) {
        close(fd);
        return;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        close(fd);
        delete socket;
        return;
    }
    ++FServing;
    connect(socket, &QObject::destroyed, this, [this] { --FServing; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    QTimer::singleShot(RequestTimeoutMs, socket, [socket] { socket->abort(); });
}

void TInstanceServer::Read(QLocalSocket* socket) {
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const bool ours = request.startsWith(Request) || Request.startsWith(request);
    if (!ours || request.size() > MaxRequest) {
        socket->abort();
        return;
    }
    socket->setProperty("request", request);
    QStringList paths;
    bool named = false;
    qsizetype at = Request.size();
    for (;;) {
        const qsizetype end = request.indexOf('\0', at);
        if (end < 0)
            return; // not all there yet
        if (end == at)
            break;
        named = true;
        const QString path = QString::fromUtf8(request.mid(at, end - at));
        if (QDir::isAbsolutePath(path))
            paths.push_back(path);
        at = end + 1;
    }
    socket->write(Answer);
    socket->flush();
    socket->disconnectFromServer();
    // Opening may show boxes: the answer goes out first. A start that named nothing asks for the
    // program to come to the front; one that named only what is no path of ours gets nothing.
    if (!named || !paths.isEmpty())
        QTimer::singleShot(0, this, [this, paths] { FOnPictures(paths); });
}

} // namespace ptv
