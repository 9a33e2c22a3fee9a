// Helpers shared by the tests that read and write files.
#pragma once

#include "ptvShared.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// While above 0, every allocation of at least this many bytes fails with std::bad_alloc
// (FailingAllocations.cpp).
extern std::atomic<std::size_t> FailAllocationsFrom;

// The message of what the call raises; "no exception" when it raises nothing.
inline std::string Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const ptv::Exception& e) {
        return e.what();
    }
    return "no exception";
}

// Runs a save with the file size limited to `limit` bytes, as a full disk would stop it: the
// message of what it raises, "no exception" when it raises nothing. The limit holds for root as
// well.
inline std::string SaveUnderSizeLimit(const std::function<void()>& save, rlim_t limit) {
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return "getrlimit failed";
    rlimit small = old;
    small.rlim_cur = limit;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    std::string message = "no exception";
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
        message = "setrlimit failed";
    } else {
        try {
            save();
        } catch (const ptv::Exception& e) {
            message = e.what();
        }
        setrlimit(RLIMIT_FSIZE, &old);
    }
    std::signal(SIGXFSZ, oldHandler);
    return message;
}

// A file made by the test, and a file read back whole.
inline void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}
inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A FIFO made by the test where a file is expected.
inline void MakeFifo(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
}

// Runs read, which is given the FIFO at fifo, and says whether it waited in the FIFO's open. A
// reader that opens the FIFO as a file would wait there for a writer for ever: after two seconds
// a writer comes, and keeps coming (every 20 ms) for each open that waits again, until read
// returns. A broken reader then fails its test instead of hanging the run; one that refuses the
// FIFO at once never meets the writer (a non-blocking writer's open succeeds only while a reader
// holds the FIFO open).
inline bool WaitedOnFifo(const QString& fifo, const std::function<void()>& read) {
    const std::string path = QFile::encodeName(fifo).toStdString();
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> waited{false};
    std::thread writer([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (finished.wait_for(hold, std::chrono::seconds(2), [&] { return done; }))
            return;
        while (!done) {
            const int end = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (end >= 0) {
                waited = true;
                ::close(end); // the reader reads the end of the file and goes on
            }
            finished.wait_for(hold, std::chrono::milliseconds(20), [&] { return done; });
        }
    });
    try {
        read();
    } catch (...) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        finished.notify_all();
        writer.join();
        throw;
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    finished.notify_all();
    writer.join();
    return waited;
}
