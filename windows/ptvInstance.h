// One program for a user and a display: a second start that names pictures hands them to the
// running program over a local socket and ends. The socket lives in a folder only the user can
// enter ($XDG_RUNTIME_DIR, else a private folder of the user's in the temporary folder), named
// for the display, and each end checks that the other runs as the same user, so nothing is handed
// to, or taken from, another user's program.
//
// A request is "PINTAVEL-OPEN 1\n", each path in UTF-8 ending in a zero byte, and one more zero
// byte; the answer "OK\n" says the pictures were taken (they open once the program is free).
//
// HandOver runs before QApplication exists and uses no Qt event loop; TInstanceServer lives on the
// user-interface thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace ptv {

// The socket's path for this user and the display the program would show on; empty when no folder
// of the user's own can be had.
QString InstanceSocketPath();

// Hands the pictures to the program listening at socketPath: true once it has taken them; false
// when none listens there, when it runs as another user, or when it does not answer within the
// time.
bool HandOver(const QStringList& paths, const QString& socketPath, int timeoutMs = 5000);

// The running program's end of the socket. It listens at the path, taking over the socket a
// crashed run left, but not one another program answers at; each hand-over's pictures go to
// onPictures on this thread once the answer has gone out.
class TInstanceServer : public QObject {
public:
    TInstanceServer(const QString& socketPath, std::function<void(const QStringList&)> onPictures,
                    QObject* parent = nullptr);
    ~TInstanceServer() override;
    bool Listening() const;

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QLocalServer* FServer;
    std::function<void(const QStringList&)> FOnPictures;
};

} // namespace ptv
