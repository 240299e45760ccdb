/*
 * Turns a folder into an indexed root in the settings and reports whether one was added. addFolder
 * gets a path from the replaceable dialogs and hands it to addIndexed, which refuses or asks
 * first, then stores a bookmark and opens access, and only after that changes the settings, the
 * content policy and the saved file. Paths are standardized before they are compared, so different
 * spellings of one folder meet. covers reads the same list of roots without changing it.
 */
#include "onboarding/index_folder_prompt.h"

#include <fcntl.h>

#include <QFile>
#include <QFileDialog>

#include "core/fsutil.h"
#include "platform/volumes/kernel_fs.h"
#include "settings/folder_chooser.h"
#include "settings/index_defaults.h"
#include "settings/user_paths.h"
#include "settings/uuid.h"

namespace tarnix::shell {

using Style = forms::AlertStyle;
using forms::kFirstButton;
using settings::IndexDefaults;

// A cancelled dialog and an empty answer both end here without an alert.
bool IndexFolderPrompt::addFolder() {
    const std::optional<std::string> chosen =
        dialogs_->chooseFolder(links_.home, QStringLiteral("Add Folder"), QStringLiteral("Choose"));
    if (!chosen || chosen->empty()) return false;
    return addIndexed(*chosen);
}

bool IndexFolderPrompt::addIndexed(const std::string& folder) {
    const std::string& home = links_.home;
    // From here on only this form is used: it is checked, bookmarked and stored, so "/./Projects/"
    // under home and "/Projects" under home become one root.
    const std::string path = settings::standardizePath(folder, home);
    if (path == "/") {
        (void)dialogs_->alert(Style::warning,
                              QStringLiteral("Indexing the entire disk is not supported"),
                              QStringLiteral("Add specific folders or mounted disks instead. /proc "
                                             "is never indexed."),
                              {QStringLiteral("OK")});
        return false;
    }
    // proc, sysfs and the like hold no user files and can block a reader.
    if (const std::string fs = platform::KernelFsCheck().ofFolderAt(AT_FDCWD, path.c_str());
        !fs.empty()) {
        (void)dialogs_->alert(
            Style::warning, QStringLiteral("This folder cannot be indexed"),
            QStringLiteral("It is on the system's %1 file system, which holds no files to search. "
                           "Add specific folders or mounted disks instead.")
                .arg(QString::fromStdString(fs)),
            {QStringLiteral("OK")});
        return false;
    }
    // Only an exact match counts. It spares this folder the question below and later switches
    // indexApplications on.
    const bool applications = path == IndexDefaults::kApplicationsPath;
    const std::string homePath = settings::standardizePath(home, home);
    // The home folder itself counts as within home; a sibling such as home2, which shares only the
    // leading characters, does not.
    if (!applications && !tarnix::pathWithin(path, homePath)) {
        const int answer = dialogs_->alert(
            Style::warning, QStringLiteral("Index a location outside your home?"),
            QStringLiteral(
                "Only add this disk or folder if you trust and intend to index its contents."),
            {QStringLiteral("Add"), QStringLiteral("Cancel")});
        if (answer != kFirstButton) return false;
    }
    // Disabled roots count as duplicates too, but a folder inside a root does not. This has to run
    // before the bookmark is stored, or a repeated choice would leave a second bookmark behind.
    for (const auto& root : links_.store->settings().roots)
        if (settings::standardizePath(root.path, home) == path) return false;

    // The settings are still untouched here, so a failure in this step or the next can return
    // without undoing a root.
    const std::optional<std::string> key = links_.bookmarks->storeBookmark(path);
    if (!key) {
        (void)dialogs_->alert(Style::warning, QStringLiteral("Could not add folder"),
                              QStringLiteral("Tarnix could not create a bookmark for this folder."),
                              {QStringLiteral("OK")});
        return false;
    }
    if (!links_.bookmarks->startAccessing(*key)) {
        (void)dialogs_->alert(Style::warning, QStringLiteral("Could not access folder"),
                              QStringLiteral("Choose the folder again to grant access."),
                              {QStringLiteral("OK")});
        return false;
    }
    settings::Settings::Root root;
    root.id = settings::Uuid::random().text();
    root.path = path;
    root.enabled = true;
    root.bookmarkKey = *key;
    // Must come before nameInContentPolicy, which reads the list of roots back from the store and
    // expects to find the new one there.
    links_.store->update([&](settings::Settings& s) {
        s.roots.push_back(root);
        if (applications) s.indexApplications = true;
    });
    // Before the save, so the helper that the save restarts reads it.
    nameInContentPolicy(path);
    links_.store->save();
    return true;
}

// Adds the new root to an existing policy without changing the others. With roots A, B and C and a
// policy naming only A, adding C gives A and C, and B stays off.
void IndexFolderPrompt::nameInContentPolicy(const std::string& path) {
    if (links_.policyFile.empty()) return;
    bool unreadable = false;
    // The callback runs when the reader has something to report; any report counts as unreadable,
    // whatever read() returns.
    settings::ContentRootPolicyReader reader(links_.policyFile,
                                             [&](std::string_view) { unreadable = true; });
    const std::optional<settings::ContentRootPolicy> existing = reader.read();
    // No file indexes every root already; a file that cannot be read keeps
    // its meaning (no contents) until the user fixes it.
    if (!existing || unreadable) return;
    std::vector<std::string> roots;
    for (const auto& r : links_.store->settings().roots) roots.push_back(r.path);
    const auto next =
        settings::ContentRootPolicy::togglingContents(path, true, roots, existing, links_.home);
    // Written only when the result differs from what was read, so a root already named leaves the
    // file alone.
    if (next && *next != *existing) (void)next->write(links_.policyFile, roots, links_.home);
}

// Looks upward only: a root that lies inside the folder does not cover it.
bool IndexFolderPrompt::covers(const std::string& folder) {
    const std::string target = settings::standardizePath(folder, links_.home);
    for (const auto& root : links_.store->settings().roots) {
        if (!root.enabled) continue;
        if (tarnix::pathWithin(target, settings::standardizePath(root.path, links_.home)))
            return true;
    }
    return false;
}

std::optional<std::string> FolderDialogs::chooseFolder(const std::string& start,
                                                       const QString& message,
                                                       const QString& prompt) {
    return IndexFolderPrompt::showFolderDialog(start, message, prompt);
}

int FolderDialogs::alert(forms::AlertStyle style, const QString& message, const QString& info,
                         const QStringList& buttons) {
    return forms::showAlert(style, message, info, buttons);
}

// Blocks in a modal dialog until the user answers. Cancelling and accepting with nothing selected
// both give nullopt.
std::optional<std::string> IndexFolderPrompt::showFolderDialog(const std::string& start,
                                                               const QString& message,
                                                               const QString& prompt) {
    // Declared before the dialog so that it is destroyed after it; QFileDialog does not take
    // ownership of its icon provider.
    settings::NameOnlyFileIcons icons;
    QFileDialog dialog(nullptr, message, QFile::decodeName(start.c_str()));
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt honours ShowDirsOnly only in Directory mode, so the two settings belong together.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    // Goes back through the file name encoding that decodeName undid above, so the path can be
    // used with system calls.
    return QFile::encodeName(chosen.first()).toStdString();
}

}  // namespace tarnix::shell
