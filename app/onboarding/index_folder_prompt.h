// IndexFolderPrompt: the one way a folder or disk becomes an indexed root,
// from the Index tab's "Add Folder…" and "Add Disk…" and from the first-run
// window's project-folder and sample steps.
//
// It keeps roots from being too broad (the whole disk and folders on the
// kernel's own file systems such as /proc are refused, anything outside the
// home folder is confirmed first), skips folders that already are roots,
// stores the folder's bookmark and opens access to it, then appends the root
// and saves the settings; the engine client follows the save and indexes it.
// While a content-root policy exists, the new root is named in it, so its
// contents are indexed until the user turns them off. Nothing in the
// settings changes on any refusal.
//
// The folder dialog and the alerts are links, so tests answer them. Main
// thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "forms/settings_form.h"
#include "onboarding/sample_folder.h"
#include "settings/bookmark_store.h"
#include "settings/content_root_policy.h"
#include "settings/settings_store.h"

namespace tarnix::shell {

// The dialogs adding a folder asks through: the desktop's; tests override
// them with scripted answers.
class FolderDialogs {
  public:
    virtual ~FolderDialogs() = default;
    // Asks for one folder, starting at `start`, with the dialog's message and
    // its accept button; the chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> chooseFolder(const std::string& start,
                                                    const QString& message, const QString& prompt);
    // A modal alert: answers forms::kFirstButton for the first button, one
    // more for each next one.
    virtual int alert(forms::AlertStyle style, const QString& message, const QString& info,
                      const QStringList& buttons);
};

class IndexFolderPrompt final : public IndexFolders {
  public:
    struct Links {
        settings::SettingsStore* store = nullptr;      // required
        settings::BookmarkStore* bookmarks = nullptr;  // required
        std::string home;                              // required
        // content-roots.json: while it exists, a folder added here is named
        // in it, so its contents are indexed as for every other root.
        std::string policyFile = settings::ContentRootPolicy::fileURL();
        FolderDialogs* dialogs = nullptr;  // not owned; the desktop's when none
    };

    explicit IndexFolderPrompt(Links links)
        : links_(std::move(links)), dialogs_(links_.dialogs ? links_.dialogs : &desktop_) {}

    // Asks for one folder in the home folder and adds it; true when a root
    // was added.
    bool addFolder() override;
    // Adds the folder or disk; true when a root was added and saved.
    bool addIndexed(const std::string& folder) override;
    // True when an enabled root is the folder or one of its ancestors.
    bool covers(const std::string& folder) override;

    // The desktop's folder dialog (the XDG portal's where Qt's platform
    // theme offers it, else Qt's own).
    static std::optional<std::string> showFolderDialog(const std::string& start,
                                                       const QString& message,
                                                       const QString& prompt);

  private:
    void nameInContentPolicy(const std::string& path);

    Links links_;
    FolderDialogs desktop_;
    FolderDialogs* dialogs_;
};

}  // namespace tarnix::shell
