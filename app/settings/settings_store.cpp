/*
 * Keeps the settings in memory, loads them from a JSON file and writes them back atomically.
 * Loading decodes the file, sets a copy of a damaged one aside and then runs the migrations, which
 * may save at once. saved_ holds the last state known to match the file: a successful save moves
 * it forward, a failed one restores it. Signals report changes, saves and failures, and two
 * separate notices hold the texts meant for the user.
 */
#include "settings/settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>

#include "core/fsutil.h"
#include "settings/index_defaults.h"
#include "settings/settings_json.h"

namespace tarnix::settings {

namespace {

// Larger files are not settings this program wrote; they are rescued like
// any other undecodable file.
constexpr std::size_t kSettingsMax = 16u << 20;

// The top-level settings named in the decoder's problems ("maxResults: …",
// "roots[2].path: …"), in order, each once.
std::vector<std::string> settingNames(const std::vector<std::string>& problems) {
    std::vector<std::string> names;
    for (const std::string& p : problems) {
        const std::size_t end = p.find_first_of(".[:");
        // Problems about the whole file are skipped: "the file is empty" has no delimiter, and
        // "the data is not valid JSON: " has a space before its colon. "roots[2].path: key not
        // found" gives "roots".
        if (end == std::string::npos || end == 0 || p.find(' ') < end) continue;
        std::string name = p.substr(0, end);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

std::string damagedFileNotice(const DecodeResult& decoded, const std::optional<std::string>& copy) {
    std::string text;
    if (!decoded.settings) {
        text = "Tarnix couldn't read its settings file and started with the default settings.";
    } else {
        const std::vector<std::string> names = settingNames(decoded.problems);
        std::string list;
        // At most four names are listed; with six, the text ends in "and 2 more".
        for (std::size_t i = 0; i < names.size() && i < 4; ++i)
            list += (i == 0 ? "" : ", ") + names[i];
        if (names.size() > 4) list += " and " + std::to_string(names.size() - 4) + " more";
        // A break in the JSON names no setting, so it is looked for separately.
        const bool cut = std::any_of(decoded.problems.begin(), decoded.problems.end(),
                                     [](const std::string& p) { return p.starts_with(kNotJson); });
        text = "Some settings couldn't be read and are back to their defaults";
        if (!list.empty())
            text += " (" + list + (cut ? "; the file also ends early" : "") + ")";
        else if (cut)
            text += " (the file ends early)";
        text += "; every other setting was kept.";
    }
    text += copy ? " The file as it was is kept as " + *copy + "."
                 : " A copy of the file could not be kept.";
    return text;
}

// Without a cause the comparisons are false and the general wording is used.
std::string saveFailedNotice(std::optional<Error> cause) {
    const std::string why = cause == Error::NoSpaceLeft    ? "the disk is full"
                            : cause == Error::AccessDenied ? "permission was denied"
                                                           : "the file could not be written";
    return "Settings couldn't be saved (" + why +
           "): the last change was undone and the settings saved before are kept.";
}

std::string describe(std::string_view what, const std::string& path, Error e) {
    return std::string(what) + " " + path + ": " + std::string(errorName(e));
}

// Copies `from` to `to` in `dirfd` through a fresh ".tmp" sibling (0600), so
// the copy appears whole or not at all.
Status copyFileAt(int dirfd, const std::string& from, const std::string& to) {
    // O_NOFOLLOW makes the open fail when the name is a symbolic link.
    Fd src(::openat(dirfd, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!src) return errorFromErrno(errno);
    // The temporary file is in the same folder, and so on the same file system, which the rename
    // needs.
    std::string tmp = to + ".tmp";
    Result<Fd> dst = createTmpAt(dirfd, tmp.c_str());
    if (!dst) return dst.error();
    Status s;
    char buf[64 * 1024];
    // Ends at end of file, on a read error or when a write fails; an interrupted read is tried
    // again.
    while (s) {
        ssize_t n = ::read(src.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) s = errorFromErrno(errno);
        if (n <= 0) break;
        s = writeAll(dst->get(), std::string_view(buf, static_cast<std::size_t>(n)));
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (s && ::fsync(dst->get()) != 0) s = errorFromErrno(errno);
    // release() gives up ownership so that the descriptor is not closed twice. close can report a
    // late write error, which counts unless an earlier one is already held.
    if (::close(dst->release()) != 0 && s) s = errorFromErrno(errno);
    if (s && ::renameat(dirfd, tmp.c_str(), dirfd, to.c_str()) != 0) s = errorFromErrno(errno);
    if (!s) ::unlinkat(dirfd, tmp.c_str(), 0);
    return s;
}

}  // namespace

SettingsStore::SettingsStore(std::string fileURL, UserPaths paths, LogSink log, QObject* parent)
    : QObject(parent),
      storageURL_(std::move(fileURL)),
      paths_(std::move(paths)),
      log_(std::move(log)) {
    // Runs during construction, so signals emitted by load come before anyone can connect to this
    // store.
    load();
}

namespace {

// One function-local holder, so that shared() and resetShared() act on the same pointer.
std::unique_ptr<SettingsStore>& sharedStore() {
    static std::unique_ptr<SettingsStore> store;
    return store;
}

}  // namespace

SettingsStore& SettingsStore::shared() {
    std::unique_ptr<SettingsStore>& store = sharedStore();
    // After resetShared() the next call builds a new store and reads the file again; references
    // taken earlier are dangling by then.
    if (!store) store = std::make_unique<SettingsStore>(fileURL());
    return *store;
}

void SettingsStore::resetShared() {
    sharedStore().reset();
}

const std::string& SettingsStore::appSupportDir() {
    return UserPaths::current().appSupportDir;
}

const std::string& SettingsStore::fileURL() {
    // The path is fixed at the first call and does not follow later changes of the user paths.
    static const std::string file = UserPaths::current().settingsFile();
    return file;
}

// Changes memory only. The signal goes out before the assignment, so its slots get the new value
// as argument while the store still holds the old one.
void SettingsStore::setSettings(Settings value) {
    Q_EMIT settingsWillChange(value);
    settings_ = std::move(value);
}

void SettingsStore::load() {
    PathParts where = splitPath(storageURL_);
    Result<Fd> dir = openDir(where.dir);
    // Without the folder there is no file either, and the defaults stay.
    if (!dir) return;
    Result<std::string> bytes = readFileAt(dir->get(), where.name.c_str(), kSettingsMax);
    if (!bytes) return;  // no file yet, or unreadable: the defaults, silently

    DecodeResult decoded;
    if (bytes->size() > kSettingsMax)
        decoded.error = "the file is larger than 16 MiB";
    else
        decoded = decodeSettings(*bytes);
    // Covers both a partial read, which continues below with what was kept, and a failed one,
    // which stops after the notice.
    if (!decoded.error.empty()) {
        const std::string what = decoded.settings
                                     ? "settings partly decoded, keeping what was read: "
                                     : "settings decode failed, keeping defaults: ";
        log_("Tarnix: " + what + decoded.error);
        // Set before the attempt and cleared by a successful copy, so that after a failed one
        // save() tries again before it overwrites the file.
        rescuePending_ = true;
        std::string error;
        const std::optional<std::string> copy = rescueUndecodableFile(&error);
        loadProblem_ =
            what + decoded.error + (copy ? "; the file was kept as " + *copy : "; " + error);
        loadNotice_ = damagedFileNotice(decoded, copy);
        // Stops before the migrations and their save, so the defaults are not written over the
        // unreadable file here.
        if (!decoded.settings) return;
    }

    setSettings(std::move(*decoded.settings));
    // Must come before the migrations: if their save fails, the store goes back to the values as
    // read from the file.
    saved_ = settings_;
    // All three run, each on the result of the one before, and share a single save. The version
    // upgrade comes first because it may fill the extension list that the other two extend.
    bool upgraded = migrateIfNeeded();
    bool sourceOffered = migrateSourceExtensionsIfNeeded();
    bool photosOffered = migratePhotoExtensionsIfNeeded();
    if (upgraded) {
        // A store opened on some other file leaves the user's index alone.
        if (storageURL_ == paths_.settingsFile()) dropLegacySnapshot();
        save();
    } else if (sourceOffered || photosOffered) {
        save();
    }
}

// The copy is named after the file plus ".corrupt-" and the time in seconds, so a second copy
// within the same second replaces the first.
std::optional<std::string> SettingsStore::rescueUndecodableFile(std::string* error) {
    PathParts where = splitPath(storageURL_);
    std::string copy =
        where.name + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    Result<Fd> dir = openDir(where.dir);
    Status s = dir ? copyFileAt(dir->get(), where.name, copy) : Status(dir.error());
    if (!s) {
        *error = describe("could not keep a copy of the undecodable", storageURL_, s.error());
        return std::nullopt;
    }
    rescuePending_ = false;
    return copy;
}

bool SettingsStore::save() {
    // Every failure path ends here. Memory is rolled back before saveFailed is emitted, so its
    // slots see the restored settings.
    auto failed = [this](const std::string& description, std::optional<Error> cause = {}) {
        log_("Tarnix: settings save failed: " + description);
        // The change is undone: shown as made, it would be gone at the next
        // start without a word.
        setSettings(saved_);
        setSaveNotice(saveFailedNotice(cause));
        Q_EMIT saveFailed(settings_);
        return false;
    };
    PathParts where = splitPath(storageURL_);
    if (Status s = makeDirs(where.dir); !s)
        return failed(describe("creating folder", where.dir, s.error()), s.error());
    // Replacing a file that failed to decode would lose it: copy it first.
    if (rescuePending_) {
        std::string error;
        // Giving up here leaves the damaged file in place, as it is still the sole record of what
        // it held.
        if (!rescueUndecodableFile(&error)) return failed(error);
    }
    std::string bytes = encodeSettings(settings_);
    Result<Fd> dir = openDir(where.dir);
    if (!dir) return failed(describe("opening folder", where.dir, dir.error()), dir.error());
    if (Status s = writeFileAtomic(dir->get(), where.name, bytes, /*syncDir=*/true); !s)
        return failed(describe("writing", storageURL_, s.error()), s.error());
    // From here on, this state is what a failed save returns to.
    saved_ = settings_;
    setSaveNotice(std::nullopt);
    // Emitted after every successful write, even when no value changed.
    Q_EMIT settingsDidChange(settings_);
    return true;
}

std::vector<std::string> SettingsStore::notices() const {
    std::vector<std::string> out;
    if (loadNotice_) out.push_back(*loadNotice_);
    if (saveNotice_) out.push_back(*saveNotice_);
    return out;
}

// Drops the load notice alone; the save notice stays until a save succeeds.
void SettingsStore::noticeShown() {
    if (!loadNotice_) return;
    loadNotice_.reset();
    Q_EMIT noticeChanged();
}

void SettingsStore::setSaveNotice(std::optional<std::string> text) {
    // Repeated failures with the same text emit no further signal.
    if (saveNotice_ == text) return;
    saveNotice_ = std::move(text);
    Q_EMIT noticeChanged();
}

bool SettingsStore::migrateIfNeeded() {
    const std::int64_t v = settings_.version;
    // A file from a newer layout is left as it is, version included.
    if (v >= Settings::kCurrentVersion) return false;
    // The changes are made on a copy and set once, so settingsWillChange goes out a single time.
    Settings s = settings_;
    if (v <= 1) {
        std::string home = standardizePath(paths_.home, paths_.home);
        bool onlyHome =
            s.roots.size() == 1 && (s.roots[0].isDefaultHome || s.roots[0].path == home);
        // A lone home root is replaced by the default folder roots. Any other choice of roots is
        // kept and gains the applications folder, unless it is already listed.
        if (onlyHome) {
            s.roots = IndexDefaults::folderRoots(paths_.home, paths_.configHome);
        } else if (std::none_of(s.roots.begin(), s.roots.end(), [](const Settings::Root& r) {
                       return r.path == IndexDefaults::kApplicationsPath;
                   })) {
            Settings::Root apps;
            apps.id = IndexDefaults::kApplicationsRootId;
            apps.path = IndexDefaults::kApplicationsPath;
            s.roots.push_back(std::move(apps));
        }
        s.indexApplications = true;
        // A list that already has entries is kept.
        if (s.includeExtensions.empty()) s.includeExtensions = IndexDefaults::includeExtensions();
    }
    // Applies to every version below the current one, not just to the first.
    s.showRecents = true;
    s.historySidebar = true;
    s.version = Settings::kCurrentVersion;
    setSettings(std::move(s));
    return true;
}

bool SettingsStore::migrateSourceExtensionsIfNeeded() {
    // The flag is stored with the settings, so the extensions are offered once and a later edit of
    // the list is not overruled at the next start.
    if (settings_.sourceExtensionsMigrated) return false;
    update([](Settings& s) {
        s.includeExtensions =
            IndexDefaults::migratedIncludeExtensions(std::move(s.includeExtensions));
        s.sourceExtensionsMigrated = true;
    });
    return true;
}

bool SettingsStore::migratePhotoExtensionsIfNeeded() {
    // Has its own flag, so settings that already went through the source extension step still get
    // this one.
    if (settings_.photoExtensionsMigrated) return false;
    update([](Settings& s) {
        s.includeExtensions = IndexDefaults::withPhotoExtensions(std::move(s.includeExtensions));
        s.photoExtensionsMigrated = true;
    });
    return true;
}

void SettingsStore::dropLegacySnapshot() {
    // Failures (no such file, no folder) are of no consequence: the engine
    // rebuilds its index from a full walk when it finds no snapshot.
    Result<Fd> dir = openDir(paths_.indexDir());
    if (!dir) return;
    (void)removeAt(dir->get(), "snapshot.trnx");
    (void)removeAt(dir->get(), "snapshot.trnx.bak");
}

}  // namespace tarnix::settings

#include "moc_settings_store.cpp"
