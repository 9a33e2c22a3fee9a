// Helpers shared by the tests that read and write files.
#pragma once

#include "ptvShared.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <functional>
#include <string>

// While above 0, every allocation of at least this many bytes fails with std::bad_alloc
// (FailingAllocations.cpp).
extern std::atomic<std::size_t> FailAllocationsFrom;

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
