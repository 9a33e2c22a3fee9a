// Opening a file that a painter or another program names, for reading. Only a regular file is
// read: opening a FIFO waits until something writes to it, a device may read for ever, and a
// folder or a socket holds no picture, preset or paint. The name is opened without waiting
// (O_NONBLOCK), and what it names is judged by the open descriptor, so nothing can put a FIFO in
// the file's place between a check and the open. Every reader of outside files opens through
// here. Any thread; one object on one thread.
#pragma once

#include <QtCore/QIODevice>
#include <QtCore/QString>

#include <cstdint>
#include <string>

class QFile;

namespace ptv {

class TFileReader {
public:
    // Opens the file, or learns why not; never raises and never waits.
    explicit TFileReader(const QString& fileName);
    explicit TFileReader(const std::string& localPath); // a name in the locale's encoding
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    bool IsOpen() const { return FHandle >= 0; }
    // The open descriptor, or -1. Blocking again: a regular file's reads never wait anyway.
    int Handle() const { return FHandle; }
    // The file's size when it was opened.
    std::int64_t Size() const { return FSize; }

    // Why the file did not open. NotRegular: the name is there but names a folder, a FIFO, a
    // device or a socket. Missing: nothing by that name (a folder on the way included).
    bool NotRegular() const { return FNotRegular; }
    bool Missing() const;
    // The system's error number; EISDIR for a folder, 0 when open or for the other kinds above.
    int Error() const { return FError; }
    // The reason as the second half of a sentence: "it is not a regular file", "it is a folder",
    // or the system's, as "permission denied".
    std::string Reason() const;

    // Hands the descriptor to a QFile, which reads it and closes it from then on; false, with the
    // QFile's own error, where it refuses.
    bool HandTo(QFile& file, QIODevice::OpenMode mode = QIODevice::ReadOnly);

private:
    void Open(const char* path);

    int FHandle = -1;
    std::int64_t FSize = 0;
    int FError = 0;
    bool FNotRegular = false;
    bool FFolder = false;
};

// A reason as a sentence of its own, for the messages of presets and paints ("Cannot open file
// "x". It is not a regular file"): its first letter in capitals.
std::string AsSentence(std::string reason);

} // namespace ptv
