/*
 * Turns a URL into a route in steps that each may end in nullopt: the scheme is checked, the route
 * name is taken from the host or path, and the one query item that route needs is read. Paths for
 * open and reveal also pass through sanitizedLocalPath(), which looks at the disk. No state is
 * kept between calls.
 */
#include "shell/tarnix_url_route.h"

#include <sys/stat.h>

#include <QDir>
#include <QUrlQuery>

namespace tarnix::shell {

namespace {

// The value of the first item named `name` (without case), or nothing when
// that item has no value or no item has the name.
std::optional<QString> firstItem(const QUrl& url, QStringView name) {
    if (!url.hasQuery()) return std::nullopt;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
        // An item without a value, like the first in "q&q=b", comes back as an empty string and
        // ends the search; parse() then refuses it by its isEmpty() checks.
        return value;
    }
    return std::nullopt;
}

QString routeName(const QUrl& url) {
    QString name = url.host(QUrl::FullyDecoded);
    if (name.isEmpty()) {
        name = url.path(QUrl::FullyDecoded);
        qsizetype from = 0;
        qsizetype to = name.size();
        while (from < to && name[from] == u'/') ++from;
        while (to > from && name[to - 1] == u'/') --to;
        // For "/search/" from is 1 and to is 7, which leaves the 6 characters "search"; a path of
        // slashes only gives an empty name, which matches no route.
        name = name.mid(from, to - from);
    }
    return name.toLower();
}

}  // namespace

std::optional<TarnixURLRoute> TarnixURLRoute::parse(const QUrl& url, const QString& home) {
    if (url.scheme().toLower() != u"tarnix") return std::nullopt;
    const QString name = routeName(url);
    if (name == u"search") {
        const std::optional<QString> q = firstItem(url, u"q");
        if (!q || q->isEmpty()) return std::nullopt;
        return TarnixURLRoute{Kind::search, *q};
    }
    if (name == u"open" || name == u"reveal") {
        const std::optional<QString> raw = firstItem(url, u"path");
        if (!raw || raw->isEmpty()) return std::nullopt;
        std::optional<QString> path = sanitizedLocalPath(*raw, home);
        if (!path) return std::nullopt;
        return TarnixURLRoute{name == u"open" ? Kind::open : Kind::reveal, std::move(*path)};
    }
    if (name == u"settings") return TarnixURLRoute{Kind::settings, {}};
    return std::nullopt;
}

std::optional<QString> TarnixURLRoute::sanitizedLocalPath(const QString& text,
                                                          const QString& home) {
    QString candidate = text;
    // Only a text that starts like "scheme:" is read as a URL; a plain path
    // (which may hold ":" further on) stays as it is.
    const QUrl asURL(text, QUrl::StrictMode);
    if (asURL.isValid() && !asURL.scheme().isEmpty() && !text.startsWith(u'/') &&
        !text.startsWith(u'~')) {
        // A relative text such as "notes:x" also counts as a URL here and is refused for its
        // scheme.
        if (asURL.scheme().toLower() != u"file" || !asURL.host().isEmpty()) return std::nullopt;
        candidate = asURL.path(QUrl::FullyDecoded);
    }
    // Comes after the URL is decoded, so a file URL's path is checked too, and before cleanPath(),
    // which would fold the two slashes into one.
    if (candidate.startsWith(u"//")) return std::nullopt;
    if (candidate == u"~" || candidate.startsWith(u"~/")) {
        if (home.isEmpty()) return std::nullopt;
        // Keeps the slash after "~": with home "/home/u", "~/a" becomes "/home/u/a". A form like
        // "~name/a" is not expanded and fails the next check.
        candidate = home + candidate.mid(1);
    }
    if (!candidate.startsWith(u'/')) return std::nullopt;
    QString standard = QDir::cleanPath(candidate);
    struct stat st {};
    // stat() follows symbolic links, so a link to a missing target counts as missing. Any other
    // failure, such as a folder that may not be searched, refuses the path as well.
    if (::stat(QFile::encodeName(standard).constData(), &st) != 0) return std::nullopt;
    return standard;
}

QString loggableURL(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

}  // namespace tarnix::shell
