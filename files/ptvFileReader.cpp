#include "ptvFileReader.h"

#include "ptvFileWriter.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ptv {

TFileReader::TFileReader(const QString& fileName) {
    Open(QFile::encodeName(fileName).constData());
}

TFileReader::TFileReader(const std::string& localPath) {
    Open(localPath.c_str());
}

TFileReader::~TFileReader() {
    if (FHandle >= 0)
        ::close(FHandle);
}

void TFileReader::Open(const char* path) {
    // Without O_NONBLOCK a FIFO's open waits for a writer; O_NOCTTY keeps a terminal from
    // becoming the program's.
    int handle;
    do
        handle = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        FError = errno;
        // Only for the message: a socket, or a FIFO the user may not read, is better called what
        // it is than "no such device or address" or "permission denied".
        struct stat info {};
        if (FError != ENOENT && FError != ENOTDIR && ::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
            FNotRegular = true;
            FFolder = S_ISDIR(info.st_mode);
            FError = FFolder ? EISDIR : 0;
        }
        return;
    }
    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        FError = errno;
        ::close(handle);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        FNotRegular = true;
        FFolder = S_ISDIR(info.st_mode);
        FError = FFolder ? EISDIR : 0;
        ::close(handle);
        return;
    }
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags >= 0)
        ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    FHandle = handle;
    FSize = std::int64_t(info.st_size);
}

bool TFileReader::Missing() const {
    return FError == ENOENT || FError == ENOTDIR;
}

std::string TFileReader::Reason() const {
    if (FFolder)
        return "it is a folder";
    if (FNotRegular)
        return "it is not a regular file";
    return AsClause(std::strerror(FError != 0 ? FError : EBADF));
}

std::string AsSentence(std::string reason) {
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = char(reason[0] - 'a' + 'A');
    return reason;
}

bool TFileReader::HandTo(QFile& file, QIODevice::OpenMode mode) {
    if (FHandle < 0 || !file.open(FHandle, mode, QFileDevice::AutoCloseHandle))
        return false;
    FHandle = -1;
    return true;
}

} // namespace ptv
