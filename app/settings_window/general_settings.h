// The General tab's controller: the login item, the result limit, what the
// search panel shows, clearing the usage history, pausing the clipboard, the
// on-device stores, the index scope switches, the note on system-wide file
// access, the panel size and automatic update checks.
//
// Every valid edit changes the live settings and saves them at once (no
// Apply button); a change that reaches outside the program's own settings
// asks first, and only the first answer acts. The view (GeneralTab) draws
// state() and calls the actions; tests drive the controller without a
// screen. Main thread only.
#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "forms/settings_form.h"
#include "settings/clipboard_pause.h"
#include "settings/settings_store.h"
#include "settings_window/file_manager.h"
#include "settings_window/privacy_stores.h"

namespace tarnix::platform {
class LaunchAtLogin;
}

namespace tarnix::settings_window {

class HistoryStore;
class UpdaterController;

using Alert = std::function<int(forms::AlertStyle, const QString& message, const QString& info,
                                const QStringList&)>;

class GeneralSettings final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMinResults = 1;
    static constexpr int kMaxResults = 200;

    struct Links {
        settings::SettingsStore* store = nullptr;      // required; its saves redraw the tab
        platform::LaunchAtLogin* loginItem = nullptr;  // required
        QSettings* defaults = nullptr;                 // required: the clipboard pause
        settings::ClipboardPauseControlling* clipboard =
            nullptr;                      // the running clipboard history, if any
        HistoryStore* history = nullptr;  // required
        StoreHolders* storeHolders =
            nullptr;  // null: the stores are deleted without stopping anything
        const UpdaterController* updater = nullptr;  // required
        std::vector<PrivacyStore> privacyStores;
        std::string home;
        FileManager* files = nullptr;  // null: nothing is shown
        Alert alert;                   // required
        std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    // What the tab shows, read afresh.
    struct State {
        bool loginOn = false;
        std::string loginStatus;
        int maxResults = 0;
        bool hiddenFiles = false, applications = false, entireDisk = false;
        bool folders = false, recents = false, sidebar = false, pinned = false;
        std::string panelSize;
        bool updatesOn = false, updatesAvailable = false;
        std::string clipboardPauseLine;
        // Empty where the platform has no such access (Linux): not shown.
        std::string accessStatus, accessHint;
        bool accessGranted = false;
        bool accessButtonsVisible = false;  // nothing to open where nothing is granted
    };

    explicit GeneralSettings(Links links, QObject* parent = nullptr);

    State state() const;
    const std::vector<PrivacyStore>& privacyStores() const { return links_.privacyStores; }

    void setLaunchAtLogin(bool on);
    void openLoginItems();
    // The field's text as an integer (leading digits; anything else 0), clamped.
    void setMaxResultsText(const QString& text);
    void setMaxResults(int value);
    void setShowFolders(bool on);
    void setShowRecents(bool on);
    void setHistorySidebar(bool on);
    void setPinned(bool on);
    void clearHistory();
    void pauseClipboardForAnHour();
    void pauseClipboardUntilTomorrow();
    void revealPrivacyStore(int index);
    void deletePrivacyStore(int index);
    void setIndexHiddenFiles(bool on);
    // Asks first when turned on; a declined answer changes nothing.
    void setIndexApplications(bool on);
    void setIndexEntireDisk(bool on);
    void resetPanelSize();
    void setAutomaticUpdates(bool on);

    const StoreDeletion& storeDeletion() const { return deletion_; }

  Q_SIGNALS:
    // The tab should draw state() again.
    void changed();

  private:
    template <class F>
    void save(F&& change) {
        links_.store->updateAndSave(std::forward<F>(change));
    }
    std::string clipboardPauseLine() const;

    Links links_;
    StoreDeletion deletion_;
};

}  // namespace tarnix::settings_window
