// Writing a file so that a failed save costs nothing that a save could keep. Where the folder
// allows it, the bytes go to a temporary file beside the target, which is renamed over it only
// once every byte is on the disk: the old file stays whole until then. That is not possible, or
// not right, everywhere:
// - a folder the user cannot write to, holding a file the user can write: the file is written;
// - a file with other hard links: a rename would part it from them, so the file itself is written;
// - a file of another owner, where the temporary file cannot be given that owner: the same.
// There the file is rewritten in place: the space for the new size reserved first, so a full disk
// stops the save before anything is overwritten where the file system allows, then every write
// checked, the end trimmed and the whole flushed to the disk. A replaced file keeps its
// permissions (and owner, where the user may set it); a new one gets the usual 0666 less the
// umask. A symbolic link stays a link: the file it points to is written.
//
// A file whose permission bits keep the user from writing it is refused as read-only, root
// included where no write bit is set at all: replacing it through the folder would override what
// its owner chose. So is one that cannot be opened for writing where it cannot be replaced.
//
// The temporary file is hidden and names its maker: ".cat.png.pintavel-4711-Ab3xYz". A save that
// is killed leaves one behind; the next save into the same folder removes those of this user
// whose process is gone or runs something other than the program (see TemporaryOwnerLives).
//
// Any thread; the hook of TBeforeRewrite is the calling thread's own.
#pragma once

#include "ptvShared.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ptv {

// A system message as the second half of a sentence: "Permission denied." becomes "permission
// denied"; a leading word in capitals ("JPEG") stays as it is.
std::string AsClause(std::string reason);

// What a failed save raises. what() is the message shown for a picture:
//   Cannot save "/home/ann/cat.png": no space left on device.
// Other files phrase it their own way from Creating and Reason.
class TWriteFailure : public Exception {
public:
    TWriteFailure(const QString& fileName, bool creating, int error, const std::string& reason,
                  bool readOnly = false);
    bool Creating;      // the file could not be opened or made; nothing was written
    int Error;          // the system's error number; 0 for a picture that cannot be written
    std::string Reason; // the reason as a clause: "permission denied"
    bool ReadOnly;      // the file is there but may not be written: "the file is read-only"
};

// While one lives, a save on this thread that has to rewrite a file in place calls it first,
// before a byte of the old file is touched: in place there is no old file to fall back on, so the
// caller keeps what it is about to write somewhere a crash cannot reach. Newest first when they
// nest; a hook's own saves do not call the hooks again.
class TBeforeRewrite {
public:
    explicit TBeforeRewrite(std::function<void()> hook);
    ~TBeforeRewrite();
    TBeforeRewrite(const TBeforeRewrite&) = delete;
    TBeforeRewrite& operator=(const TBeforeRewrite&) = delete;

private:
    friend class TFileWriter;
    static void RunAll();

    std::function<void()> FHook;
    TBeforeRewrite* FOuter;
};

// The process that made a temporary file of ours still runs the program and may still be writing
// it: this process itself (the recovery writer's thread and a save of the user-interface thread
// share it), a process of the same executable, or one whose executable is named "pintavel". Told
// from /proc/<pid>/exe; where /proc tells nothing, every process counts as live.
bool TemporaryOwnerLives(long pid);
// The temporary files of this user in the folder that no live save can be writing: removed.
// Returns how many went.
int RemoveLeftTemporaries(const std::string& folder);

class TFileWriter {
public:
    // Opens the target or a temporary file beside it; raises TWriteFailure with Creating set.
    explicit TFileWriter(const QString& fileName);
    // Drops the temporary file unless Commit succeeded.
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    // The file's final size, when known: in place, the space is reserved before the first write.
    void Reserve(std::int64_t bytes);
    void Write(const void* data, std::size_t size);
    // Flushes to the disk and puts the file in place; raises TWriteFailure on any failure.
    void Commit();

    // The whole file in one go: made, reserved, written and committed.
    static void WriteWhole(const QString& fileName, const void* data, std::size_t size);

    // Whether the target is being rewritten in place rather than replaced.
    bool InPlace() const { return FInPlace; }

private:
    [[noreturn]] void FailToCreate(int error);
    [[noreturn]] void Fail(int error);
    void CloseFile();

    QString FFileName;
    std::string FTarget;    // the file that ends up with the bytes (a link followed)
    std::string FTemporary; // empty in place
    int FFile = -1;
    bool FInPlace = false;
    bool FCommitted = false;
    std::int64_t FWritten = 0;
    std::int64_t FOldSize = 0;
};

} // namespace ptv
