/*
 * Answers whether a folder is already indexed and adds folders as roots, working on the roots in
 * the settings store. Paths are standardized against the home folder before they are compared or
 * stored, so different spellings of one folder can match.
 */
#include "onboarding/settings_index_folders.h"

#include <QFileDialog>

#include "core/fsutil.h"
#include "settings/user_paths.h"
#include "settings/uuid.h"

namespace tarnix::shell {

bool SettingsIndexFolders::covers(const std::string& folder) {
    const std::string target = settings::standardizePath(folder, home_);
    for (const auto& root : store_.settings().roots) {
        // A disabled root does not count, so a folder inside it is reported as not covered.
        if (!root.enabled) continue;
        const std::string path = settings::standardizePath(root.path, home_);
        if (tarnix::pathWithin(target, path)) return true;
    }
    return false;
}

void SettingsIndexFolders::addIndexed(const std::string& folder) {
    const std::string path = settings::standardizePath(folder, home_);
    settings::Settings::Root root;
    root.id = settings::Uuid::random().text();
    root.path = path;
    root.enabled = true;
    // Stored before the root is appended, so the saved root already carries its bookmark's key.
    root.bookmarkKey = bookmarks_.storeBookmark(path);
    store_.update([&](settings::Settings& s) { s.roots.push_back(root); });
    store_.save();
}

bool SettingsIndexFolders::chooseAndAdd() {
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, "Add a project folder",
                                                             QString::fromStdString(home_));
    if (chosen.isEmpty()) return false;
    addIndexed(chosen.toStdString());
    return true;
}

}  // namespace tarnix::shell
