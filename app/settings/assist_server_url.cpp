/*
 * Checks form, scheme, host and credentials in turn, and returns the trimmed text itself rather
 * than Qt's rewriting of it.
 */
#include "settings/assist_server_url.h"

#include <QString>
#include <QUrl>

namespace tarnix::settings {

std::optional<std::string> loopbackServerURL(std::string_view text) {
    const QString trimmed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    // StrictMode rejects malformed text that Qt's default mode would try to repair.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    const QString host = url.host().toLower();
    if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") &&
        host != QLatin1String("::1"))
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return std::nullopt;
    return trimmed.toStdString();
}

}  // namespace tarnix::settings
