#include "ptvFileWriter.h"

#include <QtCore/QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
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

TWriteFailure::TWriteFailure(const QString& fileName, bool creating, int error, const std::string& reason,
                             bool readOnly)
    : Exception(Format("Cannot save \"%s\": %s.", fileName.toLocal8Bit().constData(), reason.c_str())),
      Creating(creating), Error(error), Reason(reason), ReadOnly(readOnly) {}

namespace {

thread_local TBeforeRewrite* Hooks = nullptr;
thread_local bool RunningHooks = false;

const char TemporaryMark[] = ".pintavel-";
constexpr std::size_t TemporaryMarkLength = sizeof TemporaryMark - 1;
constexpr std::size_t RandomLength = 6; // mkostemp's XXXXXX

std::string SystemReason(int error) {
    return AsClause(std::strerror(error));
}

// The permissions a file made by a plain open(…, 0666) gets. The kernel tells the umask without
// changing it; umask() itself sets it for a moment, which another thread making a file then would
// feel, so it is only the last resort.
mode_t NewFileMode() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~mode_t(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Whether the file's permission bits say this user may not write it. Root may write anything, but a
// file that nobody may write was made read-only on purpose, and a save does not override that. The
// owner could replace a file it may not write (the folder allows the rename): the bits say no. A
// file of another owner cannot be replaced by a file of that owner, so it is written in place,
// where the kernel applies its bits itself.
bool PermissionBitsDenyWriting(const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    const uid_t user = ::geteuid();
    return user != 0 && st.st_uid == user && (st.st_mode & S_IWUSR) == 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// ".NAME.pintavel-PID-XXXXXX" beside the target, the name cut short where the whole would be too
// long for a file name (at a character's start, so that it stays readable).
std::string TemporaryTemplate(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string tail =
        TemporaryMark + std::to_string(::getpid()) + "-" + std::string(RandomLength, 'X');
    const std::size_t room = NAME_MAX - 1 - tail.size();
    if (name.size() > room) {
        name.resize(room);
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
            name.pop_back();
    }
    return folder + "." + name + tail;
}

// The process id in a temporary file's name, or 0 when the name is not one of ours.
long TemporaryPid(const char* entry) {
    const std::string name(entry);
    if (name.size() < 2 || name[0] != '.')
        return 0;
    const std::size_t mark = name.rfind(TemporaryMark);
    if (mark == std::string::npos || mark < 2)
        return 0;
    std::size_t at = mark + TemporaryMarkLength;
    long pid = 0;
    const std::size_t digits = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits < 10)
        pid = pid * 10 + (name[at++] - '0');
    if (at == digits || at >= name.size() || name[at] != '-' || name.size() - at - 1 != RandomLength)
        return 0;
    for (std::size_t i = at + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return 0;
    }
    return pid;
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

TBeforeRewrite::TBeforeRewrite(std::function<void()> hook) : FHook(std::move(hook)), FOuter(Hooks) {
    Hooks = this;
}

TBeforeRewrite::~TBeforeRewrite() {
    // Scoped, so the newest is the one that goes.
    Hooks = FOuter;
}

void TBeforeRewrite::RunAll() {
    if (RunningHooks)
        return;
    struct TRunning {
        TRunning() { RunningHooks = true; }
        ~TRunning() { RunningHooks = false; }
    } running;
    for (TBeforeRewrite* hook = Hooks; hook; hook = hook->FOuter)
        if (hook->FHook)
            hook->FHook();
}

bool TemporaryOwnerLives(long pid) {
    if (pid == long(::getpid()))
        return true;
    if (pid <= 0)
        return false;
    struct stat own {};
    if (::stat("/proc/self/exe", &own) != 0)
        return true; // no /proc: nothing tells a crashed save from a running one
    const std::string process = "/proc/" + std::to_string(pid);
    struct stat entry {};
    if (::stat(process.c_str(), &entry) != 0)
        return errno != ENOENT;
    const std::string exe = process + "/exe";
    struct stat program {};
    if (::stat(exe.c_str(), &program) == 0 && program.st_dev == own.st_dev && program.st_ino == own.st_ino)
        return true;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(exe.c_str(), target, sizeof target - 1);
    // Unreadable: another user's process, or the kernel's; neither writes this user's files.
    if (length <= 0)
        return false;
    std::string path(target, std::size_t(length));
    const std::string deleted = " (deleted)"; // the program was updated while it ran
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path.substr(path.rfind('/') + 1) == "pintavel";
}

int RemoveLeftTemporaries(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    DIR* entries = ::fdopendir(dir);
    if (!entries) {
        ::close(dir);
        return 0;
    }
    const uid_t user = ::geteuid();
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(entries)) {
        const long pid = TemporaryPid(entry->d_name);
        struct stat st {};
        if (pid == 0 || ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && st.st_uid == user && !TemporaryOwnerLives(pid))
            left.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : left)
        removed += ::unlinkat(dir, name.c_str(), 0) == 0 ? 1 : 0;
    ::closedir(entries);
    return removed;
}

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
        if (PermissionBitsDenyWriting(old))
            throw TWriteFailure(FFileName, true, EACCES, "the file is read-only", true);
    }

    // What killed saves left here goes before this one adds its own.
    RemoveLeftTemporaries(FolderOf(FTarget));

    if (!danglingLink && (!exists || old.st_nlink == 1)) {
        std::string temporary = TemporaryTemplate(FTarget);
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
    if (FFile < 0) {
        const int error = errno;
        // Neither replaced nor written: to this user the file is read-only, whatever the reason.
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            throw TWriteFailure(FFileName, true, error, "the file is read-only", true);
        FailToCreate(error);
    }
    // Opened without truncating: nothing is lost yet.
    if (exists) {
        try {
            TBeforeRewrite::RunAll();
        } catch (...) {
            CloseFile();
            throw;
        }
    }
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
