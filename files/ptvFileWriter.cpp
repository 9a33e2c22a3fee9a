#include "ptvFileWriter.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ptv {

std::string AsClause(std::string reason) {
    if (reason.size() >= 2 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z'))
        reason[0] = char(reason[0] - 'A' + 'a');
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

TWriteFailure::TWriteFailure(const QString& fileName, bool creating, int error, const std::string& reason)
    : Exception(Format("Cannot save \"%s\": %s.", fileName.toLocal8Bit().constData(), reason.c_str())),
      Creating(creating), Error(error), Reason(reason) {}

namespace {

std::string SystemReason(int error) {
    return AsClause(std::strerror(error));
}

// The permissions a file made by a plain open(…, 0666) gets.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The same owner and permissions as `like` for the open file, or false where that cannot be had
// (only root may give a file away).
bool TakeOwnerAndMode(int file, const struct stat& like) {
    struct stat own {};
    if (::fstat(file, &own) != 0)
        return false;
    if ((own.st_uid != like.st_uid || own.st_gid != like.st_gid) &&
        ::fchown(file, like.st_uid, like.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-user and set-group bits.
    return ::fchmod(file, like.st_mode & 07777) == 0;
}

} // namespace

TFileWriter::TFileWriter(const QString& fileName) : FFileName(fileName) {
    const std::string path = QFile::encodeName(fileName).toStdString();
    if (path.empty())
        throw TWriteFailure(FFileName, true, ENOENT, "the file has no name");

    // A link is followed to the file it names; one that names nothing yet is written through,
    // which makes that file.
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    struct stat link {};
    const bool danglingLink = !exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    FTarget = path;
    if (exists) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            FTarget = real;
            std::free(real);
        }
        if (S_ISDIR(old.st_mode))
            throw TWriteFailure(FFileName, true, EISDIR, "it is a folder");
        if (!S_ISREG(old.st_mode))
            throw TWriteFailure(FFileName, true, EINVAL, "it is not a regular file");
        FOldSize = old.st_size;
    }

    if (!danglingLink && (!exists || old.st_nlink == 1)) {
        std::string temporary = FTarget + ".XXXXXX";
        const int file = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (file >= 0) {
            const bool ready = exists ? TakeOwnerAndMode(file, old) : ::fchmod(file, NewFileMode()) == 0;
            if (ready) {
                FFile = file;
                FTemporary = temporary;
                return;
            }
            ::close(file);
            ::unlink(temporary.c_str());
        } else if (!exists) {
            // Nothing to write in place: the folder refuses the new file.
            FailToCreate(errno);
        }
    }

    FInPlace = true;
    FFile = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT), 0666);
    if (FFile < 0)
        FailToCreate(errno);
}

TFileWriter::~TFileWriter() {
    // A save in place that stopped before its first byte gives back the room it reserved: the
    // file is the old one, to its length.
    if (!FCommitted && FInPlace && FWritten == 0 && FFile >= 0) {
        const int shrunk = ::ftruncate(FFile, off_t(FOldSize)); // nothing more to do if it fails
        (void)shrunk;
    }
    CloseFile();
    if (!FCommitted && !FTemporary.empty())
        ::unlink(FTemporary.c_str());
}

void TFileWriter::CloseFile() {
    if (FFile >= 0)
        ::close(FFile);
    FFile = -1;
}

void TFileWriter::FailToCreate(int error) {
    throw TWriteFailure(FFileName, true, error, SystemReason(error));
}

void TFileWriter::Fail(int error) {
    throw TWriteFailure(FFileName, false, error, SystemReason(error));
}

void TFileWriter::Reserve(std::int64_t bytes) {
    // Only where the old bytes are at stake, and only past the old end: the file's present
    // blocks are never touched here.
    if (!FInPlace || bytes <= FOldSize)
        return;
    const int error = ::posix_fallocate(FFile, off_t(FOldSize), off_t(bytes - FOldSize));
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL)
        Fail(error);
}

void TFileWriter::Write(const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(FFile, at, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        if (written == 0)
            Fail(ENOSPC);
        at += written;
        size -= std::size_t(written);
        FWritten += written;
    }
}

void TFileWriter::Commit() {
    if (FInPlace && FWritten < FOldSize && ::ftruncate(FFile, off_t(FWritten)) != 0)
        Fail(errno);
    // On the disk before the rename, so that a power cut leaves the old file or the new one.
    if (::fsync(FFile) != 0)
        Fail(errno);
    const int file = FFile;
    FFile = -1;
    if (::close(file) != 0)
        Fail(errno);
    if (!FInPlace && ::rename(FTemporary.c_str(), FTarget.c_str()) != 0)
        Fail(errno);
    FCommitted = true;
}

void TFileWriter::WriteWhole(const QString& fileName, const void* data, std::size_t size) {
    TFileWriter file(fileName);
    file.Reserve(std::int64_t(size));
    file.Write(data, size);
    file.Commit();
}

} // namespace ptv
