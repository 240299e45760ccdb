// SelectionQuery: the one place where text and files handed in from outside
// (the command line, the PRIMARY selection, a file list on the clipboard, a
// drop on the panel) become a search query.
//
// Queries use the panel's language: words joined by single spaces, a name
// that cannot stand as a bare word in double quotes, and "in:" with a folder
// path as the scope. At most kMaxFiles files make a query.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tarnix::shell::SelectionQuery {

inline constexpr std::size_t kMaxFiles = 20;

// Text with its line ends and tabs turned into spaces and its white space
// runs collapsed; nothing for missing or blank text. Quotes and colons stay.
std::optional<QString> fromServiceText(const std::optional<QString>& text);

// The local file URLs of a "text/uri-list" body (RFC 2483: one URI a line,
// "#" lines are comments); other schemes and file URLs with a host are left
// out.
std::vector<QUrl> fileURLs(QStringView uriList);

// An existing folder that is not a package (a bundle kept as one item).
bool isFolder(const QUrl& url);
// "in:" and the folder's path without trailing "/", in double quotes when
// it holds white space (but never when it also holds a double quote).
QString inScope(const QUrl& folder);
// The name as one query atom: quoted (inner double quotes dropped) when it
// holds white space or ":" or a double quote, or starts with "!".
QString basenameAtom(const QString& name);
// One folder alone: its scope. Otherwise the names of the first kMaxFiles
// entries as atoms; nothing when none is left.
std::optional<QString> fromFileURLs(std::span<const QUrl> urls);

}  // namespace tarnix::shell::SelectionQuery
