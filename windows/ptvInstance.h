// One program for a user and a display: a second start hands the pictures it names to the
// running program over a local socket and ends (naming none, it brings that program to the front). The socket
// lives in a folder only the user can enter ($XDG_RUNTIME_DIR, else a private folder of the user's in the
// temporary folder), named for the display, and each end checks that the other runs as the same user, so
// nothing is handed to, or taken from, another user's program.
//
// A request is "PINTAVEL-OPEN 1\n", each path in UTF-8 ending in a zero byte, and one more zero
// byte; the answer "OK\n" says the pictures were taken (they open once the program is free). Each
// wait of a start, its connect included, is bounded: a program that is stuck, or busy with more
// connections than it serves at once, counts as not answering, and the start goes on by itself.
//
// HandOver runs before QApplication exists and uses no Qt event loop; TInstanceServer lives on the
// user-interface thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace ptv {

// The socket's path for this user and the display the program would show on; empty when no folder
// of the user's own can be had.
QString InstanceSocketPath();

enum class THandOver {
    Handed,    // the running program has taken the pictures
    NoProgram, // none listens at the socket (or there is no socket to be had)
    NoAnswer,  // one is there but did not take them within the time, refused them, or runs as
               // another user
};

// Hands the pictures (none: only the request to come to the front) to the program listening at
// socketPath, all within timeoutMs.
THandOver HandOver(const QStringList& paths, const QString& socketPath, int timeoutMs = 5000);

// The running program's end of the socket. It listens at the path, taking over the socket a
// crashed run left, but not one another program answers at, or does not answer at within
// checkTimeoutMs; each hand-over's pictures go to onPictures on this thread once the answer has
// gone out, an empty list for a start that named none. It keeps the socket and its name until it
// is destroyed, serves a few connections at once and closes any beyond at once, so that no flood
// of connections can use up the program's descriptors.
class TInstanceServer : public QObject {
public:
    TInstanceServer(const QString& socketPath, std::function<void(const QStringList&)> onPictures,
                    QObject* parent = nullptr, int checkTimeoutMs = 5000);
    ~TInstanceServer() override;
    bool Listening() const;

private:
    void Accept();
    void Serve(int fd);
    void Read(QLocalSocket* socket);

    QByteArray FPath;
    int FListener = -1;
    int FSpare = -1; // held in reserve: freed to accept and drop a connection when descriptors run out
    quint64 FDevice = 0, FInode = 0; // the socket's file, removed at the end only while it is ours
    int FServing = 0;
    QSocketNotifier* FNotifier = nullptr;
    QTimer* FResume = nullptr; // accepting again after a pause for want of descriptors
    std::function<void(const QStringList&)> FOnPictures;
};

} // namespace ptv
