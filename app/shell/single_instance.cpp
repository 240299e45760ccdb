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
#include <QTimer>

#include <optional>

#include "core/fsutil.h"

namespace tarnix::shell {

namespace {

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

SingleInstance::SingleInstance(QString socketPath, QObject* parent, SingleInstanceLimits limits)
    : QObject(parent),
      socketPath_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)),
      limits_(limits) {}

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
    QStringList sent = arguments.mid(0, limits_.arguments);
    QByteArray payload;
    for (;;) {
        payload.clear();
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << sent;
        if (payload.size() <= qsizetype(limits_.frameBytes) || sent.isEmpty()) break;
        sent.removeLast();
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
        if (open_ >= limits_.connections || !peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and sends nothing (or only part of its frame)
        // would hold a descriptor for as long as it liked.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start(limits_.idle);
        auto take = [this, socket] {
            if (socket->bytesAvailable() < 4) return;
            QDataStream head(socket->peek(4));
            quint32 size = 0;
            head >> size;
            if (size > limits_.frameBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
            socket->read(4);
            const std::optional<QStringList> arguments = readArguments(socket->read(size), limits_);
            socket->disconnectFromServer();
            if (arguments) Q_EMIT argumentsReceived(*arguments);
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        take();  // bytes that arrived before the connection was taken
    }
}

std::optional<QStringList> SingleInstance::readArguments(const QByteArray& frame,
                                                         const SingleInstanceLimits& limits) {
    // QDataStream's own list reading reserves room for the count it reads
    // before it reads any element: a peer's count of four billion asked
    // for some 100 GB.
    QDataStream in(frame);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > limits.arguments) return std::nullopt;
    QStringList arguments;
    arguments.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString argument;
        in >> argument;
        if (in.status() != QDataStream::Ok) return std::nullopt;
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace tarnix::shell

#include "moc_single_instance.cpp"
