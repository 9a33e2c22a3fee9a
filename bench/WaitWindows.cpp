// Launches a program and reports when the X server maps a window with each of the given titles,
// in milliseconds from the launch, one figure a title in the order given; then stops the program.
// For StartupTime.sh: the server's own MapNotify events give the moment, so nothing polls, and
// no helper process competes with the program for the processor while it starts.
//
//     ptv_wait_windows PROGRAM TITLE...
//
// The program runs in the current folder with this environment, its output on this tool's error
// output. Windows count when they are mapped as children of the root window, as they are under an
// X server without a window manager (a window manager would map its own frames there instead).
// Exits 1, naming what is missing, when the program ends or a minute passes before every title
// has shown.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const TReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window's title: _NET_WM_NAME where it has one, else WM_NAME.
std::string Title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netName, xcb_atom_t utf8) {
    const xcb_atom_t properties[2][2] = {{netName, utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_ANY}};
    for (const auto& property : properties) {
        const TReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, window, property[0], property[1], 0, 1024),
                                   nullptr),
            &std::free);
        if (reply && xcb_get_property_value_length(reply.get()) > 0)
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               std::size_t(xcb_get_property_value_length(reply.get())));
    }
    return {};
}

void Stop(pid_t child) {
    kill(child, SIGTERM);
    for (int waited = 0; waited < 500; ++waited) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM TITLE...\n", argv[0]);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "%s: cannot connect to the X server\n", argv[0]);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
        std::fprintf(stderr, "%s: cannot watch the root window (error %d)\n", argv[0], error->error_code);
        std::free(error);
        return 1;
    }
    const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");

    const std::vector<std::string> titles(argv + 2, argv + argc);
    std::vector<double> shown(titles.size(), -1);
    std::size_t left = titles.size();

    char* childArgs[] = {argv[1], nullptr};
    // The program's own output goes where this tool's messages go, never into the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    pid_t child = 0;
    const double start = NowMs();
    const int spawned = posix_spawn(&child, argv[1], &actions, nullptr, childArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], argv[1], std::strerror(spawned));
        return 1;
    }
    while (left > 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                const double at = NowMs() - start; // before the title's round trip
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                const std::string title = Title(connection, map->window, netName, utf8);
                for (std::size_t k = 0; k < titles.size(); ++k)
                    if (shown[k] < 0 && title == titles[k]) {
                        shown[k] = at;
                        --left;
                    }
            }
            std::free(event);
        }
        if (left == 0)
            break;
        const bool ended = waitpid(child, nullptr, WNOHANG) == child;
        if (ended || xcb_connection_has_error(connection) || NowMs() - start > 60000) {
            for (std::size_t k = 0; k < titles.size(); ++k)
                if (shown[k] < 0)
                    std::fprintf(stderr, "%s: %s %s no window \"%s\"\n", argv[0], argv[1],
                                 ended ? "ended and showed" : "showed", titles[k].c_str());
            if (!ended)
                Stop(child);
            return 1;
        }
        pollfd entry{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&entry, 1, 50);
    }
    Stop(child);
    for (std::size_t k = 0; k < shown.size(); ++k)
        std::printf("%s%.1f", k ? " " : "", shown[k]);
    std::printf("\n");
    xcb_disconnect(connection);
    return 0;
}
