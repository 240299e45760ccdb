// TarnixURLRoute: what a "tarnix:" URL asks for.
//
//   tarnix://search?q=<query>     search for the query (not empty; spaces kept)
//   tarnix://open?path=<path>     open an existing local file or folder
//   tarnix://reveal?path=<path>   show it in the file manager
//   tarnix://settings             open the settings window
//
// The scheme, the route name and the item names are compared without case;
// the route name is the host, or without a host the path trimmed of "/"
// ("tarnix:search?q=a" works too). The first item of a name decides, later
// ones are ignored. A path is a plain absolute path, "~/…" or a host-less
// file URL; it is standardised and must exist. Anything else is no route.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace tarnix::shell {

struct TarnixURLRoute {
    enum class Kind { search, open, reveal, settings };
    Kind kind;
    // The query (search) or the standardised absolute path (open, reveal).
    QString value;

    bool operator==(const TarnixURLRoute&) const = default;

    // `home` is the folder a leading "~" stands for.
    static std::optional<TarnixURLRoute> parse(const QUrl& url, const QString& home);
    static std::optional<QString> sanitizedLocalPath(const QString& text, const QString& home);
};

// The URL as it may be logged: scheme, host and path only. Query strings and
// fragments can hold private search text or paths and are left out.
QString loggableURL(const QUrl& url);

}  // namespace tarnix::shell
