// SettingsStore: the owner of the live Settings record and of settings.json.
//
// One store per process (`shared()`), used on the main thread only; no lock.
// The constructor loads the file: a missing or unreadable file keeps the
// defaults; a damaged one (a value of the wrong type, a file cut short, not
// JSON at all) is copied to "settings.json.corrupt-<seconds>" (0600) and
// every value that reads is kept, the others at their defaults; a decoded
// one is upgraded and, when an upgrade changed it, saved once. Afterwards
// the store never saves on its own.
//
// Every successful save() emits settingsDidChange with the saved record, also
// when nothing changed; direct connections run inside save(), and receivers
// compare records themselves. A failed save leaves the old file as it was,
// takes the record back to what was last saved (so nothing shows a change
// that the next start would not have) and emits saveFailed.
//
// What the user should know of the file are its notices: a damaged file and
// the name of its copy, until the user has been shown it (noticeShown); a
// save that failed and why, until a save succeeds.
#pragma once

#include <QObject>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/system_log.h"
#include "settings/user_paths.h"

namespace tarnix::settings {

class SettingsStore : public QObject {
    Q_OBJECT
  public:
    // Loads `fileURL` at once. `paths` gives the home folder for the upgrades
    // and the program's folder whose index snapshot an upgrade deletes (only
    // when `fileURL` is that folder's settings.json).
    explicit SettingsStore(std::string fileURL, UserPaths paths = UserPaths::current(),
                           LogSink log = systemLog, QObject* parent = nullptr);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The process's store of SettingsStore::fileURL(), created on first use.
    static SettingsStore& shared();
    // Tests: the next shared() loads the file again (a store handed out
    // before must no longer be used).
    static void resetShared();
    static const std::string& appSupportDir();
    static const std::string& fileURL();

    const Settings& settings() const { return settings_; }
    // Emits settingsWillChange with the new value (before it is stored),
    // then stores it. Neither saves nor emits settingsDidChange.
    void setSettings(Settings value);
    template <class F>
    void update(F&& change) {
        Settings next = settings_;
        change(next);
        setSettings(std::move(next));
    }
    // Writes settings.json through a ".tmp" sibling and emits
    // settingsDidChange; false (a "Tarnix: settings save failed: " line, the
    // record back to the last saved one, saveFailed) when nothing was written.
    bool save();
    // One edit of the settings, saved at once.
    template <class F>
    bool updateAndSave(F&& change) {
        update(std::forward<F>(change));
        return save();
    }

    // Upgrades of older layouts; each says whether it changed the record.
    bool migrateIfNeeded();
    bool migrateSourceExtensionsIfNeeded();
    bool migratePhotoExtensionsIfNeeded();

    const std::string& storageURL() const { return storageURL_; }

    // What went wrong loading the file: the decode failure and the name of
    // the copy kept. The store itself writes only to the system log; the
    // shell hands this to the program's log (tarnix.log), where a user who
    // finds the index empty looks. None after a clean load.
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

    // For the user: what went wrong with the file and what is kept, the
    // damaged file's first; empty when all is well.
    std::vector<std::string> notices() const;
    // The notices were put before the user: the damaged file's is told once.
    void noticeShown();

  Q_SIGNALS:
    // Every successful save, also when nothing changed; receivers compare
    // records themselves. A direct connection runs inside save() and may
    // save again.
    void settingsDidChange(const tarnix::settings::Settings& saved);
    // Every assignment, before the value is stored: receivers get the new
    // value and may read the old one through settings().
    void settingsWillChange(const tarnix::settings::Settings& next);
    // A save that wrote nothing: the record is back to `kept`, the last one
    // saved (settingsWillChange came first, as for any assignment).
    void saveFailed(const tarnix::settings::Settings& kept);
    void noticeChanged();

  private:
    void load();
    void dropLegacySnapshot();
    // Copies the file that failed to decode beside it; the copy's name, or
    // none (and `error`) when it could not.
    std::optional<std::string> rescueUndecodableFile(std::string* error);
    void setSaveNotice(std::optional<std::string> text);

    Settings settings_;
    std::string storageURL_;
    UserPaths paths_;
    LogSink log_;
    // settings.json failed to decode and no copy of it exists yet: a save
    // must not replace it before the copy is made.
    bool rescuePending_ = false;
    std::optional<std::string> loadProblem_;
    std::optional<std::string> loadNotice_, saveNotice_;
    // What settings.json holds (or, after a load that kept defaults, what
    // the program started with): a failed save goes back to it.
    Settings saved_;
};

}  // namespace tarnix::settings
