#include "onboarding/index_folder_prompt.h"

#include <QFile>
#include <QFileDialog>

#include "core/fsutil.h"
#include "settings/index_defaults.h"
#include "settings/user_paths.h"
#include "settings/uuid.h"

namespace tarnix::shell {

using Style = forms::AlertStyle;
using forms::kFirstButton;
using settings::IndexDefaults;

bool IndexFolderPrompt::addFolder() {
    const std::optional<std::string> chosen =
        links_.chooseFolder(links_.home, QStringLiteral("Add Folder"), QStringLiteral("Choose"));
    if (!chosen || chosen->empty()) return false;
    return addIndexed(*chosen);
}

bool IndexFolderPrompt::addIndexed(const std::string& folder) {
    const std::string& home = links_.home;
    const std::string path = settings::standardizePath(folder, home);
    if (path == "/") {
        (void)links_.alert(Style::warning,
                           QStringLiteral("Indexing the entire disk is not supported"),
                           QStringLiteral("Add specific folders or mounted disks instead. /proc "
                                          "is never indexed."),
                           {QStringLiteral("OK")});
        return false;
    }
    const bool applications = path == IndexDefaults::kApplicationsPath;
    const std::string homePath = settings::standardizePath(home, home);
    if (!applications && !tarnix::pathWithin(path, homePath)) {
        const int answer = links_.alert(
            Style::warning, QStringLiteral("Index a location outside your home?"),
            QStringLiteral(
                "Only add this disk or folder if you trust and intend to index its contents."),
            {QStringLiteral("Add"), QStringLiteral("Cancel")});
        if (answer != kFirstButton) return false;
    }
    for (const auto& root : links_.store->settings().roots)
        if (settings::standardizePath(root.path, home) == path) return false;

    const std::optional<std::string> key = links_.bookmarks->storeBookmark(path);
    if (!key) {
        (void)links_.alert(Style::warning, QStringLiteral("Could not add folder"),
                           QStringLiteral("Tarnix could not create a bookmark for this folder."),
                           {QStringLiteral("OK")});
        return false;
    }
    if (!links_.bookmarks->startAccessing(*key)) {
        (void)links_.alert(Style::warning, QStringLiteral("Could not access folder"),
                           QStringLiteral("Choose the folder again to grant access."),
                           {QStringLiteral("OK")});
        return false;
    }
    settings::Settings::Root root;
    root.id = settings::Uuid::random().text();
    root.path = path;
    root.enabled = true;
    root.bookmarkKey = *key;
    links_.store->update([&](settings::Settings& s) {
        s.roots.push_back(root);
        if (applications) s.indexApplications = true;
    });
    links_.store->save();
    return true;
}

bool IndexFolderPrompt::covers(const std::string& folder) {
    const std::string target = settings::standardizePath(folder, links_.home);
    for (const auto& root : links_.store->settings().roots) {
        if (!root.enabled) continue;
        if (tarnix::pathWithin(target, settings::standardizePath(root.path, links_.home)))
            return true;
    }
    return false;
}

std::optional<std::string> IndexFolderPrompt::showFolderDialog(const std::string& start,
                                                               const QString& message,
                                                               const QString& prompt) {
    QFileDialog dialog(nullptr, message, QFile::decodeName(start.c_str()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen.first()).toStdString();
}

}  // namespace tarnix::shell
