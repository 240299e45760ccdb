/*
 * Asks the desktop's file manager over the session bus to show files, and opens their folders when
 * the call brings no normal reply. Both methods block the calling thread until the reply comes or
 * two seconds pass.
 */
#include "shell/file_manager_revealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tarnix::shell {

void FileManagerRevealer::reveal(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, left empty here. Full encoding keeps the
    // URI valid for names with spaces or non-ASCII letters: a space becomes %20.
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    // Errors and timeouts arrive as other message types and fall through to the folder.
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    // A folder is opened, never run.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void FileManagerRevealer::revealItems(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QStringList uris;
    for (const QString& p : paths) uris << QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    // Keeps the first occurrence of each folder: /a/x, /a/y and /b/z open /a, then /b.
    QStringList folders;
    for (const QString& p : paths) {
        const QString folder = QFileInfo(p).absolutePath();
        if (!folders.contains(folder)) folders << folder;
    }
    for (const QString& folder : folders) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace tarnix::shell
