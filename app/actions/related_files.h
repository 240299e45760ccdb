// RelatedFiles: the counterparts of a file that exist beside it or in the
// usual test folders — tests and sources, headers and implementations, view
// controllers and storyboards, type declarations and scripts, READMEs and
// change logs. The panel offers them as the "Related Files" menu.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace tarnix::actions::RelatedFiles {

// Whether a file or folder is at the URL's path (follows symbolic links).
bool exists(const QUrl& url);

// The names a file's counterparts would have, most likely first.
std::vector<QString> candidateNames(const QString& fileName);

// The folders searched, in order: the file's folder, the Tests, test and
// tests folders beside it, and the folder above when the file lies in a
// test folder.
std::vector<QString> searchFolders(const QString& folder);

// The existing counterparts, in search order, each once and never the file
// itself. Never fails: unreadable folders simply give nothing.
std::vector<QUrl> find(const QUrl& file,
                       const std::function<bool(const QUrl&)>& fileExists = exists);

}  // namespace tarnix::actions::RelatedFiles
