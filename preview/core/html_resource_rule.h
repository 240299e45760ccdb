// What an HTML preview may load: only what the page carries inline
// ("data:", "about:" and "blob:" URLs), never anything from the network, the
// disk or the file's folder. Both HTML views (the web engine's request
// interceptor and the plain text browser) ask this one rule.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarnix::preview {

struct HtmlResourceRule {
    HtmlResourceRule() = delete;

    // Whether a load of `url` may go ahead.
    static bool allows(const QUrl& url);

    // The payload of a "data:" URL (base64 or percent-encoded) and its media
    // type; none for any other URL or a malformed one.
    struct Inline {
        QString mediaType;
        QByteArray bytes;
    };
    static std::optional<Inline> decodeData(const QUrl& url);
};

}  // namespace tarnix::preview
