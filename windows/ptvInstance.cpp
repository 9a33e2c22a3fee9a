#include "ptvInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A connected socket to the path, or -1.
int Connect(const QString& socketPath) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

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

bool HandOver(const QStringList& paths, const QString& socketPath, int timeoutMs) {
    const TFd socket{Connect(socketPath)};
    if (socket.Fd < 0 || !SameUser(socket.Fd))
        return false;
    QByteArray request = Request;
    for (const QString& path : paths)
        request += path.toUtf8() + '\0';
    request += '\0';
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (qsizetype sent = 0; sent < request.size();) {
        if (!WaitFor(socket.Fd, POLLOUT, deadline))
            return false;
        const ssize_t n =
            send(socket.Fd, request.constData() + sent, std::size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        sent += std::max<ssize_t>(n, 0);
    }
    QByteArray answer;
    while (answer.size() < Answer.size()) {
        if (!WaitFor(socket.Fd, POLLIN, deadline))
            return false;
        char bytes[16];
        const ssize_t n = recv(socket.Fd, bytes, sizeof bytes, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        answer.append(bytes, std::max<ssize_t>(n, 0));
    }
    return answer.startsWith(Answer);
}

TInstanceServer::TInstanceServer(const QString& socketPath,
                                 std::function<void(const QStringList&)> onPictures, QObject* parent)
    : QObject(parent), FServer(new QLocalServer(this)), FOnPictures(std::move(onPictures)) {
    if (socketPath.isEmpty())
        return;
    // A program that answers there keeps the name. (Listening would not fail but take it: the
    // owner-only socket is made aside and renamed into place.) A socket a crashed run left, with
    // nobody behind it, is taken over.
    if (const TFd other{Connect(socketPath)}; other.Fd >= 0)
        return;
    QLocalServer::removeServer(socketPath);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    FServer->listen(socketPath);
    connect(FServer, &QLocalServer::newConnection, this, [this] { Accept(); });
}

TInstanceServer::~TInstanceServer() {
    FServer->close(); // the socket's name goes with it
}

bool TInstanceServer::Listening() const {
    return FServer->isListening();
}

void TInstanceServer::Accept() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(int(socket->socketDescriptor()))) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        QTimer::singleShot(RequestTimeoutMs, socket, [socket] { socket->abort(); });
    }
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
    qsizetype at = Request.size();
    for (;;) {
        const qsizetype end = request.indexOf('\0', at);
        if (end < 0)
            return; // not all there yet
        if (end == at)
            break;
        const QString path = QString::fromUtf8(request.mid(at, end - at));
        if (QDir::isAbsolutePath(path))
            paths.push_back(path);
        at = end + 1;
    }
    socket->write(Answer);
    socket->flush();
    socket->disconnectFromServer();
    // Opening may show boxes: the answer goes out first.
    if (!paths.isEmpty())
        QTimer::singleShot(0, this, [this, paths] { FOnPictures(paths); });
}

} // namespace ptv
