// SettingsStore: the owner of the live Settings record and of settings.json.
//
// One store per process (`shared()`), used on the main thread only; no lock.
// The constructor loads the file: a missing or unreadable file keeps the
// defaults; an undecodable one is copied to "settings.json.corrupt-<seconds>"
// (0600) and the defaults are used; a decoded one is upgraded and, when an
// upgrade changed it, saved once. Afterwards the store never saves on its own.
//
// Every successful save() posts the saved record to the store's notification
// center ("tarnix.settingsDidChange"), also when nothing changed; observers
// run synchronously inside save(), and receivers compare records themselves.
// A failed save posts nothing and leaves the old file as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/system_log.h"
#include "settings/user_paths.h"

namespace tarnix::settings {

// Observers of saved settings. Main thread only. An observer may save again
// (that posts a second time, from inside the first post).
class SettingsNotificationCenter {
  public:
    using Observer = std::function<void(const Settings&)>;
    using Token = std::size_t;

    static constexpr const char* kSettingsDidChange = "tarnix.settingsDidChange";

    // The process's center, which the shared store posts to.
    static SettingsNotificationCenter& defaultCenter();

    Token addObserver(Observer observer);
    void removeObserver(Token token);
    // Calls every observer registered now, in registration order.
    void post(const Settings& saved);

  private:
    std::vector<std::pair<Token, Observer>> observers_;
    Token next_ = 1;
};

class SettingsStore {
  public:
    // Loads `fileURL` at once. `paths` gives the home folder for the upgrades
    // and the program's folder whose index snapshot an upgrade deletes (only
    // when `fileURL` is that folder's settings.json).
    SettingsStore(std::string fileURL, SettingsNotificationCenter& center,
                  UserPaths paths = UserPaths::current(), LogSink log = systemLog);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The store of SettingsStore::fileURL() posting to the default center,
    // created on first use.
    static SettingsStore& shared();
    static const std::string& appSupportDir();
    static const std::string& fileURL();

    const Settings& settings() const { return settings_; }
    // Announces the new value to the assignment observers (before it is
    // stored), then stores it. Neither saves nor posts.
    void setSettings(Settings value);
    template <class F>
    void update(F&& change) {
        Settings next = settings_;
        change(next);
        setSettings(std::move(next));
    }
    // Observers of every assignment; they get the new value and may read the
    // old one through settings().
    SettingsNotificationCenter::Token observeAssignments(SettingsNotificationCenter::Observer observer);
    void removeAssignmentObserver(SettingsNotificationCenter::Token token);

    // Writes settings.json through a ".tmp" sibling and posts; false (and a
    // "Tarnix: settings save failed: " line) when nothing was written.
    bool save();

    // Upgrades of older layouts; each says whether it changed the record.
    bool migrateIfNeeded();
    bool migrateSourceExtensionsIfNeeded();

    const std::string& storageURL() const { return storageURL_; }

    // What went wrong loading the file: the decode failure and the name of
    // the copy kept. The store itself writes only to the system log; the
    // shell hands this to the program's log (tarnix.log), where a user who
    // finds the index empty looks. None after a clean load.
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

  private:
    void load();
    void dropLegacySnapshot();
    // Copies the file that failed to decode beside it; the copy's name, or
    // none (and `error`) when it could not.
    std::optional<std::string> rescueUndecodableFile(std::string* error);

    Settings settings_;
    std::string storageURL_;
    SettingsNotificationCenter& center_;
    UserPaths paths_;
    LogSink log_;
    SettingsNotificationCenter assignments_;
    // settings.json failed to decode and no copy of it exists yet: a save
    // must not replace it before the copy is made.
    bool rescuePending_ = false;
    std::optional<std::string> loadProblem_;
};

}  // namespace tarnix::settings
