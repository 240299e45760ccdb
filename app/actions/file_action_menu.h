// FileActionMenu: the file operations of the result list's context menu
// that FileActions does not hold — duplicating, and copying the selected
// items as shell-quoted paths, file URLs or Markdown links.
//
// Main thread only. Copies of large folders block the caller for their
// duration.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::actions {

namespace FileActionMenu {

// Copies each item beside itself under the first free numbered name
// ("report 2.pdf", "Makefile 2", "archive.tar 2.gz"; folders with their
// contents, symbolic links as links). Never replaces an existing item.
// Each failure is shown through `notice`; when something was copied, the
// last notice says "Duplicated N item(s)". Returns the new URLs, which the
// caller reports as changed (FileActions::duplicate).
std::vector<QUrl> duplicate(const std::vector<QUrl>& urls,
                            const std::function<void(const QString&)>& notice);

// The texts the three copy actions put on the clipboard.
QString quotedPaths(const std::vector<QUrl>& urls);
QString fileURLs(const std::vector<QUrl>& urls);
QString markdownLinks(const std::vector<QUrl>& urls, const std::optional<QString>& repoRoot);

// One path for a POSIX shell: bare when it holds only [A-Za-z0-9_./@%+=:,-],
// else in single quotes with each quote inside written '\''.
QString shellQuoted(const QString& path);
// One Markdown link: the name with its brackets escaped as the label, the
// path (relative to repoRoot when inside it) with spaces and parentheses
// encoded as the target.
QString markdownLink(const QString& name, const QString& path,
                     const std::optional<QString>& repoRoot);

}  // namespace FileActionMenu

}  // namespace tarnix::actions
