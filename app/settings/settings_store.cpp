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

std::string describe(std::string_view what, const std::string& path, Error e) {
    return std::string(what) + " " + path + ": " + std::string(errorName(e));
}

// Copies `from` to `to` in `dirfd` through a fresh ".tmp" sibling (0600), so
// the copy appears whole or not at all.
Status copyFileAt(int dirfd, const std::string& from, const std::string& to) {
    Fd src(::openat(dirfd, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!src) return errorFromErrno(errno);
    std::string tmp = to + ".tmp";
    Result<Fd> dst = createTmpAt(dirfd, tmp.c_str());
    if (!dst) return dst.error();
    Status s;
    char buf[64 * 1024];
    while (s) {
        ssize_t n = ::read(src.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) s = errorFromErrno(errno);
        if (n <= 0) break;
        s = writeAll(dst->get(), std::string_view(buf, static_cast<std::size_t>(n)));
    }
    if (s && ::fsync(dst->get()) != 0) s = errorFromErrno(errno);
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
    load();
}

namespace {

std::unique_ptr<SettingsStore>& sharedStore() {
    static std::unique_ptr<SettingsStore> store;
    return store;
}

}  // namespace

SettingsStore& SettingsStore::shared() {
    std::unique_ptr<SettingsStore>& store = sharedStore();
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
    static const std::string file = UserPaths::current().settingsFile();
    return file;
}

void SettingsStore::setSettings(Settings value) {
    Q_EMIT settingsWillChange(value);
    settings_ = std::move(value);
}

void SettingsStore::load() {
    PathParts where = splitPath(storageURL_);
    Result<Fd> dir = openDir(where.dir);
    if (!dir) return;
    Result<std::string> bytes = readFileAt(dir->get(), where.name.c_str(), kSettingsMax);
    if (!bytes) return;  // no file yet, or unreadable: the defaults, silently

    DecodeResult decoded;
    if (bytes->size() > kSettingsMax)
        decoded.error = "the file is larger than 16 MiB";
    else
        decoded = decodeSettings(*bytes);
    if (!decoded.settings) {
        log_("Tarnix: settings decode failed, keeping defaults: " + decoded.error);
        rescuePending_ = true;
        std::string error;
        const std::optional<std::string> copy = rescueUndecodableFile(&error);
        loadProblem_ = "settings decode failed, keeping defaults: " + decoded.error +
                       (copy ? "; the file was kept as " + *copy : "; " + error);
        return;
    }

    setSettings(std::move(*decoded.settings));
    bool upgraded = migrateIfNeeded();
    bool sourceOffered = migrateSourceExtensionsIfNeeded();
    bool photosOffered = migratePhotoExtensionsIfNeeded();
    if (upgraded) {
        if (storageURL_ == paths_.settingsFile()) dropLegacySnapshot();
        save();
    } else if (sourceOffered || photosOffered) {
        save();
    }
}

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
    auto failed = [this](const std::string& description) {
        log_("Tarnix: settings save failed: " + description);
        return false;
    };
    PathParts where = splitPath(storageURL_);
    if (Status s = makeDirs(where.dir); !s)
        return failed(describe("creating folder", where.dir, s.error()));
    // Replacing a file that failed to decode would lose it: copy it first.
    if (rescuePending_) {
        std::string error;
        if (!rescueUndecodableFile(&error)) return failed(error);
    }
    std::string bytes = encodeSettings(settings_);
    Result<Fd> dir = openDir(where.dir);
    if (!dir) return failed(describe("opening folder", where.dir, dir.error()));
    if (Status s = writeFileAtomic(dir->get(), where.name, bytes, /*syncDir=*/true); !s)
        return failed(describe("writing", storageURL_, s.error()));
    Q_EMIT settingsDidChange(settings_);
    return true;
}

bool SettingsStore::migrateIfNeeded() {
    const std::int64_t v = settings_.version;
    if (v >= Settings::kCurrentVersion) return false;
    Settings s = settings_;
    if (v <= 1) {
        std::string home = standardizePath(paths_.home, paths_.home);
        bool onlyHome =
            s.roots.size() == 1 && (s.roots[0].isDefaultHome || s.roots[0].path == home);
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
        if (s.includeExtensions.empty()) s.includeExtensions = IndexDefaults::includeExtensions();
    }
    s.showRecents = true;
    s.historySidebar = true;
    s.version = Settings::kCurrentVersion;
    setSettings(std::move(s));
    return true;
}

bool SettingsStore::migrateSourceExtensionsIfNeeded() {
    if (settings_.sourceExtensionsMigrated) return false;
    update([](Settings& s) {
        s.includeExtensions =
            IndexDefaults::migratedIncludeExtensions(std::move(s.includeExtensions));
        s.sourceExtensionsMigrated = true;
    });
    return true;
}

bool SettingsStore::migratePhotoExtensionsIfNeeded() {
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
