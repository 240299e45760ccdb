/*
 * Decides by scheme alone which URLs an HTML page may load, and unpacks the content that a data
 * URL carries.
 */
#include "preview/core/html_resource_rule.h"

namespace tarnix::preview {

bool HtmlResourceRule::allows(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("about") ||
           scheme == QLatin1String("blob");
}

std::optional<HtmlResourceRule::Inline> HtmlResourceRule::decodeData(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) return std::nullopt;
    const QByteArray whole = url.toEncoded(QUrl::RemoveScheme);
    // The first comma ends the header; "text/plain;base64,SGk=" gives the type "text/plain" and
    // the bytes "Hi".
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0) return std::nullopt;
    const QByteArray header = QByteArray::fromPercentEncoding(whole.left(comma));
    const QByteArray payload = whole.mid(comma + 1);
    Inline out;
    const QList<QByteArray> parts = header.split(';');
    out.mediaType = QString::fromLatin1(parts.front().trimmed()).toLower();
    // Only a last parameter counts as the base64 mark, and never the media type itself.
    const bool base64 = parts.size() > 1 && parts.back().trimmed().toLower() == "base64";
    if (base64) {
        // Percent escapes go first, since "=" may arrive as "%3D", which the strict decoder would
        // reject.
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromPercentEncoding(payload), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        out.bytes = *decoded;
    } else {
        out.bytes = QByteArray::fromPercentEncoding(payload);
    }
    return out;
}

}  // namespace tarnix::preview
