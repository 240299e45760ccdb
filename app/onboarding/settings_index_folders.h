// The index-folder helpers the first-run window uses: whether an enabled
// root already holds a folder, and adding a folder as a root (its bookmark
// stored, the settings saved), directly or through the desktop's folder
// dialog.
#pragma once

#include <string>

#include "settings/bookmark_store.h"
#include "settings/settings_store.h"
#include "onboarding/sample_folder.h"

namespace tarnix::shell {

class SettingsIndexFolders final : public IndexFolders {
  public:
    SettingsIndexFolders(settings::SettingsStore& store, settings::BookmarkStore& bookmarks, std::string home)
        : store_(store), bookmarks_(bookmarks), home_(std::move(home)) {}

    bool covers(const std::string& folder) override;
    void addIndexed(const std::string& folder) override;
    // The desktop's folder dialog, then addIndexed; false when cancelled.
    bool chooseAndAdd();

  private:
    settings::SettingsStore& store_;
    settings::BookmarkStore& bookmarks_;
    std::string home_;
};

}  // namespace tarnix::shell
