// One Tarnix per user: the first instance listens on a local socket in the
// user's runtime folder; a later start hands its arguments to it and ends.
//
// The socket lives in its own folder, "Tarnix" in $XDG_RUNTIME_DIR, which
// must be the user's alone (owned by the user, no symbolic link, mode 0700;
// it is made so, or refused). The socket is user-only and a connection from
// another user id is refused (SO_PEERCRED), so no one else can drive the
// running program, and arguments are handed only to a socket in such a
// folder.
//
// Any program of the same user can connect, so what one connection may cost
// the running program is bounded (SingleInstanceLimits): the size of its one
// frame and the arguments in it, the time it may take to send the frame,
// and how many connections are served at once (the rest are closed at once).
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarnix::shell {

struct SingleInstanceLimits {
    // One hand-over: a 32-bit length, then the arguments as a QStringList.
    // A start hands over a few options and at most a file manager's run of
    // files, of which a search takes 20.
    std::uint32_t frameBytes = 1u << 20;
    std::uint32_t arguments = 256;
    // A connection that has not sent its whole frame by then is closed.
    std::chrono::milliseconds idle{2000};
    // Connections served at once; one more is closed as it comes.
    int connections = 8;
};

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `socketPath` empty: "Tarnix/tarnix.sock" in the runtime folder.
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr,
                            SingleInstanceLimits limits = {});
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // Hands `arguments` to a running instance; true when one took them.
    // Arguments past the limits are left out (the first ones are the
    // options, and a search takes only the first files of a run).
    bool forwardToRunning(const QStringList& arguments, int timeoutMs = 2000);
    // Starts listening (a stale socket left by a crashed instance is
    // removed); false when the socket cannot be made, its folder is not the
    // user's alone, or another instance answers on it (it started
    // meanwhile: forward to it instead).
    bool listen();
    const QString& socketPath() const { return socketPath_; }
    // Connections open now (for tests).
    int openConnections() const { return open_; }
    // The arguments of one frame (after its length); none when it is
    // malformed or holds more than the limit.
    static std::optional<QStringList> readArguments(const QByteArray& frame,
                                                    const SingleInstanceLimits& limits);

  Q_SIGNALS:
    // Arguments another start handed over (without the program name).
    void argumentsReceived(const QStringList& arguments);

  private:
    void acceptPending();

    QString socketPath_;
    SingleInstanceLimits limits_;
    int open_ = 0;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace tarnix::shell
