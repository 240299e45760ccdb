// The Index tab's controller: the indexed folders and disks with their
// content switch (content-roots.json), the folders whose contents are
// skipped, folder access, the content, meaning and offline switches with the
// model download, excluded folders and disks, file types, excluded names,
// the ignore file, named scopes and the reindex request.
//
// Every edit of the settings changes the live record and saves it at once;
// the engine client and the helper's supervisor follow the save. The
// content-root policy is not part of the settings: after writing it the
// controller has the indexing helper started again so that it reads the new
// file. Roots are added only through IndexFolderPrompt.
//
// The view (IndexTab) draws state() and calls the actions; dialogs and
// alerts are links, so tests drive the controller without a screen. Main
// thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/settings_form.h"
#include "onboarding/index_folder_prompt.h"
#include "settings/bookmark_store.h"
#include "settings/content_root_policy.h"
#include "settings/settings_store.h"
#include "settings_window/index_services.h"

namespace tarnix::settings_window {

class IndexSettings final : public QObject {
    Q_OBJECT
  public:
    struct Links {
        settings::SettingsStore* store = nullptr;      // required
        settings::BookmarkStore* bookmarks = nullptr;  // required
        shell::IndexFolderPrompt* prompt = nullptr;    // required
        std::string home;                              // required
        std::string appSupport;                        // where the ignore file is looked for first
        std::string policyFile = settings::ContentRootPolicy::fileURL();
        IndexDesktop* desktop = nullptr;          // not owned; the desktop's when none
        IndexMaintenance* maintenance = nullptr;  // required
        MeaningModel* model = nullptr;            // required
        // The settings window's sentences; none: the statuses go without them.
        const IndexStatusText* status = nullptr;

        // What the program hands in and left empty (the settings window
        // adds the two sentences when it makes the tab).
        std::vector<std::string_view> unset() const {
            const std::pair<std::string_view, bool> links[] = {{"store", store},
                                                               {"bookmarks", bookmarks},
                                                               {"prompt", prompt},
                                                               {"maintenance", maintenance},
                                                               {"model", model}};
            std::vector<std::string_view> names;
            for (const auto& [name, set] : links)
                if (!set) names.push_back(name);
            return names;
        }
    };

    struct RootRow {
        std::string path;   // as stored
        std::string label;  // displayName
        bool enabled = false;
        bool contents = false;
        bool contentsEnabled = false;  // only while content indexing is on
    };
    struct ExtensionCheck {
        std::string extension;
        bool on = false;
    };
    enum class Check { off, on, mixed };
    struct GroupCheck {
        std::string name;
        Check state = Check::off;
        std::vector<ExtensionCheck> extensions;
    };
    struct ScopeRow {
        std::string name;  // "@" + the name
        std::string path;
    };

    // What the tab shows, read afresh.
    struct State {
        std::vector<RootRow> roots;
        std::vector<std::string> contentExcludes;  // display names
        bool accessRowVisible = false;
        std::string accessText;
        bool indexContent = false;
        bool indexSemantic = false, semanticEnabled = false;
        std::string semanticStatus;
        bool downloadVisible = false, downloading = false;
        bool keepOffline = false;
        std::string offlineStatus;
        std::vector<std::string> excludes;  // display names
        bool allTypes = false;
        std::vector<GroupCheck> groups;
        std::string excludeNames;  // one per line
        std::string ignoreLabel;
        bool ignoreSet = false;
        std::vector<ScopeRow> scopes;
    };

    explicit IndexSettings(Links links, QObject* parent = nullptr);

    // Reads the content-root policy again and has the tab redraw.
    void refresh();
    State state() const;

    // Roots.
    void addRoot();
    void addDisk();
    void removeRoot(int row);
    void setRootEnabled(int row, bool on);
    void setRootContents(int row, bool on);
    void addContentExclude();
    void removeContentExclude(int row);
    void grantAccess();
    // The switches.
    void setIndexContent(bool on);
    void setIndexSemantic(bool on);
    void setKeepOfflineVolumes(bool on);
    void downloadSemanticModel();
    // Excluded folders and disks.
    void addExcludeFolder();
    void addExcludeDisk();
    void addExcluded(const std::string& folder);
    void removeExclude(int row);
    // File types.
    void setAllTypes(bool on);
    void setGroup(const std::string& group, bool on);
    void setExtension(const std::string& extension, bool on);
    // The field's text; false (the field kept) when it names no extension.
    bool addCustomExtension(const QString& text);
    // Excluded names, when their editing ends.
    void setExcludeNamesText(const QString& text);
    // The ignore file.
    void chooseIgnoreFile();
    void openIgnoreFile();
    void clearIgnoreFile();
    // Named scopes.
    void addScope();
    // Adds or replaces the scope; false (an alert shown) for an invalid name.
    bool addScopeNamed(const QString& name, const std::string& folder);
    void removeScope(int row);
    void reindex();

    // "~/Documents", "Disk: Backup", or the path as it is.
    std::string displayName(std::string_view path) const;
    static bool validScopeName(const QString& name);
    // The lines of the text without their surrounding spaces and tabs, empty
    // ones left out.
    static std::vector<std::string> lines(const QString& text);
    // What an include list checks: empty for every type.
    static std::vector<GroupCheck> extensionChecks(const std::vector<std::string>& include);

  Q_SIGNALS:
    // The tab should draw state() again.
    void changed();

  private:
    // Nothing without a selected row; a row outside the list (the settings
    // changed meanwhile) removes nothing, but the settings are saved.
    template <class T>
    void removeRow(int row, std::vector<T> settings::Settings::*list) {
        if (row < 0) return;
        links_.store->updateAndSave([&](settings::Settings& s) {
            auto& items = s.*list;
            if (row < static_cast<int>(items.size())) items.erase(items.begin() + row);
        });
        refresh();
    }
    std::vector<std::string> rootPaths() const;
    void writeContentPolicy(const settings::ContentRootPolicy& policy);
    std::string diskFolder() const;

    Links links_;
    IndexDesktop ownDesktop_;
    IndexDesktop* desktop_;
    std::optional<settings::ContentRootPolicy> policy_;
    std::vector<MountedDisk> disks_;
    std::vector<std::string> unreachable_;
    std::optional<std::string> accessSummary_;
    bool downloading_ = false;
    std::optional<std::string> downloadMessage_;
};

}  // namespace tarnix::settings_window
