// Connections to a local socket, held open until the tool is ended: the flood a misbehaving
// program of the same user could send the hand-over's socket.
//
//   ptv_socket_flood SOCKET COUNT SECONDS
//
// Opens up to COUNT connections within SECONDS (a connection the socket's full queue refuses is
// tried again), writes how many it holds on standard output, and holds them until it is ended.
// It raises its own limit of open files as far as it may, so that the program at the other end is
// what runs short.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: ptv_socket_flood SOCKET COUNT SECONDS\n", stderr);
        return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) {
        std::fputs("ptv_socket_flood: the socket's path is too long\n", stderr);
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    const long count = std::atol(argv[2]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(argv[3]));
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::max(limit.rlim_cur, std::min(limit.rlim_max, rlim_t(count + 16)));
    setrlimit(RLIMIT_NOFILE, &limit);
    long held = 0;
    while (held < count && std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            std::fprintf(stderr, "ptv_socket_flood: no socket after %ld: %s\n", held, std::strerror(errno));
            break;
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ++held; // kept open, whether the other end serves it or closes it
            continue;
        }
        close(fd);
        if (errno != EAGAIN) {
            std::fprintf(stderr, "ptv_socket_flood: connect after %ld: %s\n", held, std::strerror(errno));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the queue is full
    }
    std::printf("%ld\n", held);
    std::fflush(stdout);
    for (;;)
        pause();
}
