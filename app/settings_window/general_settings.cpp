/*
 * Carries the logic of the General tab apart from its widgets: state() gathers what to show, and
 * the setters do what a box or button asks. Settings are changed through save, and the store's two
 * signals are passed on as changed, the cue to read state() again. Some setters also emit changed
 * themselves, because a refused question, a failed login entry or a corrected number must bring
 * the control back even if nothing was stored. The login entry, the clipboard pause, the history
 * and the privacy files lie outside the settings and are reached through links_.
 */
#include "settings_window/general_settings.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "core/fsutil.h"
#include "platform/session/autostart.h"
#include "platform/session/full_disk_access.h"
#include "settings/index_defaults.h"
#include "settings_window/history_store.h"
#include "settings_window/qt_text.h"
#include "settings_window/updater.h"

namespace tarnix::settings_window {

namespace {

using forms::AlertStyle;
using forms::kFirstButton;
using settings::Settings;

}  // namespace

// deletion_ is built from links_.storeHolders, so links_ must be declared before it in the class.
// The parameter has been moved from by then; the body has to use links_.
GeneralSettings::GeneralSettings(Links links, QObject* parent)
    : QObject(parent), links_(std::move(links)), deletion_(links_.storeHolders, this) {
    // Saves made anywhere (the panel, the hotkey recorder, this tab) redraw
    // the tab.
    connect(links_.store, &settings::SettingsStore::settingsDidChange, this,
            &GeneralSettings::changed);
    // A save that failed took the change back: the boxes show what is kept.
    connect(links_.store, &settings::SettingsStore::saveFailed, this, &GeneralSettings::changed);
}

// Put together anew on each call and never cached, so a reader sees the settings, the login entry
// and the updater as they are now.
GeneralSettings::State GeneralSettings::state() const {
    const Settings& s = links_.store->settings();
    State st;
    // The box shows the real entry, never the stored wish.
    st.loginOn = links_.loginItem->enabled();
    st.loginStatus = links_.loginItem->statusDescription();
    st.maxResults = static_cast<int>(s.maxResults);
    st.hiddenFiles = s.indexHiddenFiles;
    st.applications = s.indexApplications;
    st.entireDisk = s.indexEntireDisk;
    st.folders = s.showFolders;
    st.recents = s.showRecents;
    st.sidebar = s.historySidebar;
    st.pinned = s.overlayPinned;
    // The casts drop any fraction, so a stored width of 1140.6 reads as 1140.
    st.panelSize = "Panel size: " + std::to_string(static_cast<long long>(s.panel.width)) +
                   " \u00d7 " + std::to_string(static_cast<long long>(s.panel.height));
    st.updatesAvailable = links_.updater->canCheck();
    // An updater that cannot check shows the switch as off, whatever it reports about automatic
    // checks.
    st.updatesOn = links_.updater->canCheck() && links_.updater->automaticallyChecks();
    st.clipboardPauseLine = clipboardPauseLine();
    switch (platform::FullDiskAccess::status(links_.home)) {
        case platform::FullDiskAccess::Status::notNeeded:
            // A permission this platform does not have is not shown.
            break;
        case platform::FullDiskAccess::Status::granted:
            st.accessStatus = "Full Disk Access: granted (optional)";
            st.accessHint =
                "Full Disk Access is optional. It does not add your home folder, Documents, or "
                "your code.";
            st.accessGranted = true;
            break;
        // Unknown is shown like denied, so access is never claimed without a positive answer.
        case platform::FullDiskAccess::Status::denied:
        case platform::FullDiskAccess::Status::unknown:
            st.accessStatus = "Full Disk Access: not granted (optional)";
            st.accessHint =
                "Full Disk Access is optional. It does not add your home folder, Documents, or "
                "your code.";
            break;
    }
    return st;
}

std::string GeneralSettings::clipboardPauseLine() const {
    // A missing key reads as 0, which the test below takes as not paused.
    const double until =
        links_.defaults->value(settings::ClipboardPause::kPauseUntilKey, 0.0).toDouble();
    // Both times are seconds since 1970 with fractions, so they compare directly.
    const double now = std::chrono::duration<double>(links_.now().time_since_epoch()).count();
    // A pause that ends exactly now is already over. A past end stays stored; it is only ignored
    // here.
    if (until <= 0 || until <= now) return "Clipboard capture is not paused.";
    // Qt wants milliseconds, hence the factor of 1000. The zone from links_ decides which day and
    // clock time the line names.
    const QDateTime end =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(until * 1000), links_.zone);
    // The order of day, month and year is fixed, while the time follows the system's short format,
    // so it may have 12 or 24 hours.
    const QLocale locale = QLocale::system();
    return "Paused until " +
           locale
               .toString(end,
                         QStringLiteral("d MMM yyyy, ") + locale.timeFormat(QLocale::ShortFormat))
               .toStdString() +
           ".";
}

void GeneralSettings::setLaunchAtLogin(bool on) {
    // setEnabled returns a text only on failure. The wish is saved only after the entry itself was
    // changed, so a failure leaves the stored setting alone.
    if (std::optional<std::string> error = links_.loginItem->setEnabled(on)) {
        links_.alert(AlertStyle::warning, QStringLiteral("Could not change login item"),
                     q("The autostart entry could not be changed (" + *error + ")."),
                     {QStringLiteral("OK")});
    } else {
        save([on](Settings& s) { s.launchAtLogin = on; });
    }
    Q_EMIT changed();  // the box falls back to the real entry
}

void GeneralSettings::openLoginItems() {
    const std::string folder = links_.loginItem->autostartFolder();
    (void)makeDirs(folder, 0700);  // a failure still opens what is there
    if (links_.files) links_.files->openFolder(folder);
}

void GeneralSettings::setMaxResultsText(const QString& text) {
    // Leading digits count, as a number field reads them; anything else is 0.
    const QString trimmed = text.trimmed();
    // "12abc" gives 12 and "-5" gives −5. An empty text or a lone sign has no digits, so the
    // conversion fails and ok stays false.
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+')) ++end;
    while (end < trimmed.size() && trimmed[end].isDigit()) ++end;
    bool ok = false;
    const qlonglong value = trimmed.left(end).toLongLong(&ok);
    // Clamped to the range of int before the cast, so 99999999999 becomes INT_MAX instead of some
    // wrapped number. The limits proper are applied in setMaxResults.
    setMaxResults(ok ? static_cast<int>(std::clamp<qlonglong>(value, INT_MIN, INT_MAX)) : 0);
}

void GeneralSettings::setMaxResults(int value) {
    const int clamped = std::clamp(value, kMinResults, kMaxResults);
    save([clamped](Settings& s) { s.maxResults = clamped; });
    // Emitted even when the clamped number equals the stored one: the field may still show the
    // text that was typed.
    Q_EMIT changed();
}

// This and the next four setters emit nothing themselves; the redraw comes from the store's
// signals connected in the constructor.
void GeneralSettings::setShowFolders(bool on) {
    save([on](Settings& s) { s.showFolders = on; });
}
void GeneralSettings::setShowRecents(bool on) {
    save([on](Settings& s) { s.showRecents = on; });
}
void GeneralSettings::setHistorySidebar(bool on) {
    save([on](Settings& s) { s.historySidebar = on; });
}
void GeneralSettings::setPinned(bool on) {
    save([on](Settings& s) { s.overlayPinned = on; });
}
void GeneralSettings::setIndexHiddenFiles(bool on) {
    save([on](Settings& s) { s.indexHiddenFiles = on; });
}

void GeneralSettings::clearHistory() {
    const int answer = links_.alert(AlertStyle::warning, QStringLiteral("Clear history?"),
                                    QStringLiteral("The history sidebar is wiped. Recently opened "
                                                   "files, open counts and suggestion choices are "
                                                   "forgotten. frecency.db, content and semantic "
                                                   "indexes are not wiped. This cannot be undone."),
                                    {QStringLiteral("Clear History"), QStringLiteral("Cancel")});
    // kFirstButton stands for the first entry of the button list, so "Clear History" must stay in
    // front. Any other answer leaves the history alone.
    if (answer == kFirstButton) links_.history->clearAll();
}

void GeneralSettings::pauseClipboardForAnHour() {
    settings::ClipboardPause::pauseForOneHour(links_.now(), *links_.defaults, links_.clipboard);
    // The pause is kept in defaults, not in the settings store, so the store's signals cannot be
    // relied on to redraw its line.
    Q_EMIT changed();
}

void GeneralSettings::pauseClipboardUntilTomorrow() {
    // The zone is passed along because where tomorrow begins depends on it.
    settings::ClipboardPause::pauseUntilTomorrow(links_.now(), links_.zone, *links_.defaults,
                                                 links_.clipboard);
    Q_EMIT changed();
}

void GeneralSettings::revealPrivacyStore(int index) {
    // An index outside the list, or no file manager, makes the call do nothing.
    if (index < 0 || index >= static_cast<int>(links_.privacyStores.size()) || !links_.files)
        return;
    const std::filesystem::path path = links_.privacyStores[static_cast<std::size_t>(index)].path;
    // With an error code the filesystem calls report failure as false instead of throwing. A
    // missing file falls back to its folder; if that is missing too, nothing is shown.
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        links_.files->reveal(path.string());
    else if (std::filesystem::is_directory(path.parent_path(), ec))
        links_.files->reveal(path.parent_path().string());
}

void GeneralSettings::deletePrivacyStore(int index) {
    if (index < 0 || index >= static_cast<int>(links_.privacyStores.size())) return;
    const PrivacyStore& store = links_.privacyStores[static_cast<std::size_t>(index)];
    const QString name = q(store.name);
    const int answer = links_.alert(AlertStyle::warning, "Delete " + name + "?",
                                    "This removes " + name +
                                        " from this computer. If Tarnix is using the file, the "
                                        "delete can fail and the file is left "
                                        "as it is. The name index is not deleted.",
                                    {QStringLiteral("Delete"), QStringLiteral("Cancel")});
    if (answer != kFirstButton) return;
    std::error_code ec;
    // Looked up after the answer, since the file can disappear while the question is open.
    if (!std::filesystem::exists(store.path, ec)) {
        links_.alert(AlertStyle::informational, name + " is not there",
                     QStringLiteral("There is nothing to delete."), {QStringLiteral("OK")});
        return;
    }
    // The callback gets its own copies of the alert function and the name, so it needs neither
    // this object nor the store entry when it runs. Success is silent.
    const Alert alert = links_.alert;
    deletion_.start(store, [alert, name](std::optional<std::string> error) {
        if (error)
            alert(AlertStyle::warning, "Could not delete " + name, q(*error),
                  {QStringLiteral("OK")});
    });
}

void GeneralSettings::setIndexApplications(bool on) {
    const std::string apps = settings::IndexDefaults::kApplicationsPath;
    // Only switching on asks; switching off goes straight to the save.
    if (on) {
        const int answer = links_.alert(
            AlertStyle::informational, QStringLiteral("Index all applications?"),
            q("This is outside your home folder. Tarnix will index application names in " + apps +
              "."),
            {q("Index " + apps), QStringLiteral("Cancel")});
        if (answer != kFirstButton) {
            Q_EMIT changed();  // the box goes back to unchecked
            return;
        }
    }
    // The flag and the root change in one save, so they are not stored apart. The lambda holds
    // apps by reference, so save has to run it before this method returns.
    save([on, &apps](Settings& s) {
        s.indexApplications = on;
        // Matched by path, not by id, so a root for the same folder that came from elsewhere is
        // switched instead of added twice.
        auto root = std::find_if(s.roots.begin(), s.roots.end(),
                                 [&](const Settings::Root& r) { return r.path == apps; });
        if (root != s.roots.end()) {
            // Switching off only disables the root; it stays in the list for the next time. With
            // no such root, switching off adds nothing.
            root->enabled = on;
        } else if (on) {
            Settings::Root added;
            added.id = "applications";
            added.path = apps;
            added.enabled = true;
            added.isDefaultHome = false;
            s.roots.push_back(std::move(added));
        }
    });
}

void GeneralSettings::setIndexEntireDisk(bool on) {
    if (on) {
        const int answer =
            links_.alert(AlertStyle::informational, QStringLiteral("Index the entire disk?"),
                         QStringLiteral("Tarnix will search every volume you can read, not just "
                                        "your home folder. The never-index "
                                        "rules still apply: system folders such as /usr and /proc, "
                                        "VM images, and your exclude "
                                        "lists are always skipped. Indexing takes longer."),
                         {QStringLiteral("Index Entire Disk"), QStringLiteral("Cancel")});
        if (answer != kFirstButton) {
            // Nothing was saved, so this signal is what returns the box to the stored value.
            Q_EMIT changed();
            return;
        }
    }
    save([on](Settings& s) { s.indexEntireDisk = on; });
}

void GeneralSettings::resetPanelSize() {
    // Only the stored size is set here; the "Panel size" line follows from it in state().
    save([](Settings& s) {
        s.panel.width = 1140;
        s.panel.height = 600;
    });
    Q_EMIT changed();
}

// The argument is ignored. After the signal the switch is drawn from state(), which asks the
// updater.
void GeneralSettings::setAutomaticUpdates(bool) {
    // Only a started updater has a switch to set; this build has none.
    Q_EMIT changed();
}

}  // namespace tarnix::settings_window

#include "moc_general_settings.cpp"
