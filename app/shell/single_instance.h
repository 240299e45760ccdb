// One Tarnix per user: the first instance listens on a local socket in the
// user's runtime folder; a later start hands its arguments to it and ends.
//
// The socket lives in its own folder, "Tarnix" in $XDG_RUNTIME_DIR, which
// must be the user's alone (owned by the user, no symbolic link, mode 0700;
// it is made so, or refused). The socket is user-only and a connection from
// another user id is refused (SO_PEERCRED), so no one else can drive the
// running program, and arguments are handed only to a socket in such a
// folder.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarnix::shell {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `socketPath` empty: "Tarnix/tarnix.sock" in the runtime folder.
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // Hands `arguments` to a running instance; true when one took them.
    bool forwardToRunning(const QStringList& arguments, int timeoutMs = 2000);
    // Starts listening (a stale socket left by a crashed instance is
    // removed); false when the socket cannot be made, its folder is not the
    // user's alone, or another instance answers on it (it started
    // meanwhile: forward to it instead).
    bool listen();
    const QString& socketPath() const { return socketPath_; }

  Q_SIGNALS:
    // Arguments another start handed over (without the program name).
    void argumentsReceived(const QStringList& arguments);

  private:
    void acceptPending();

    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace tarnix::shell
