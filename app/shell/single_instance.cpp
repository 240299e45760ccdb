#include "shell/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include "core/fsutil.h"

namespace tarnix::shell {

namespace {

constexpr qint64 kMaxMessageBytes = 1 << 20;

bool peerIsThisUser(const QLocalSocket& socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                     &len) != 0) {
        return false;
    }
    return cred.uid == ::getuid();
}

// The socket's folder, made if missing, and only when it is the user's
// alone: owned by this user, not a symbolic link, and closed to everyone
// else (a looser mode left by someone's umask is tightened to 0700).
bool preparePrivateFolder(const QString& socketPath) {
    const std::string folder =
        QFile::encodeName(QFileInfo(socketPath).absolutePath()).toStdString();
    if (!makeDirs(folder, 0700)) return false;
    auto dir = openPrivateDir(folder);
    if (!dir) return false;
    struct stat st {};
    if (::fstat(dir->get(), &st) != 0) return false;
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir->get(), 0700) != 0) return false;
    return true;
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent),
      socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    // Qt makes the runtime folder (0700) when XDG_RUNTIME_DIR is unset.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath("Tarnix/tarnix.sock");
}

bool SingleInstance::forwardToRunning(const QStringList& arguments, int timeoutMs) {
    // The arguments may name private files: they go only to a socket in a
    // folder no one else controls.
    if (!QFileInfo::exists(QFileInfo(socketPath_).absolutePath()) ||
        !preparePrivateFolder(socketPath_))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << arguments;
    }
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << static_cast<quint32>(payload.size());
    frame.append(payload);
    socket.write(frame);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running instance closes the connection once it has the arguments.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    // Another start may have begun listening since forwardToRunning found
    // nobody: a socket that answers is left alone.
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (probe.waitForConnected(500)) return false;
    }
    // Bound in place, not through Qt's access options (which bind elsewhere
    // and rename over the path). The folder is the user's alone, and the
    // socket is made user-only right after.
    if (!preparePrivateFolder(socketPath_)) return false;
    server_ = std::make_unique<QLocalServer>();
    if (!server_->listen(socketPath_)) {
        // Nobody answered: a crashed instance left it behind.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) return false;
    }
    QFile::setPermissions(socketPath_, QFile::ReadOwner | QFile::WriteOwner);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::acceptPending() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        auto take = [this, socket] {
            if (socket->bytesAvailable() < 4) return;
            QDataStream head(socket->peek(4));
            quint32 size = 0;
            head >> size;
            if (size > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
            socket->read(4);
            QStringList arguments;
            QDataStream in(socket->read(size));
            in >> arguments;
            socket->disconnectFromServer();
            if (in.status() == QDataStream::Ok) Q_EMIT argumentsReceived(arguments);
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        take();  // bytes that arrived before the connection was taken
    }
}

}  // namespace tarnix::shell

#include "moc_single_instance.cpp"
