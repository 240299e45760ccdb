/*
 * Keeps two maps under the same keys: the bookmark data known to the program and the folder
 * accesses open now. The first is loaded from a property list when first needed and written back
 * whole after a change, so it must be loaded before it is changed, or a save would drop the stored
 * entries. Activation walks the enabled roots, bookmarks those that have none, opens their
 * accesses through the backend and closes what is no longer wanted. Destroying an entry of the
 * second map is what closes an access.
 */
#include "settings/bookmark_store.h"

#include <dirent.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/fsutil.h"
#include "platform/apps/application_folders.h"
#include "settings/index_defaults.h"

namespace tarnix::settings {

namespace {

// 16 << 20 is 16,777,216 bytes (16 MiB); nothing is decoded from a larger file.
constexpr std::size_t kBookmarkFileMax = 16u << 20;

// plist_t is a plain void pointer, so unique_ptr needs this deleter. Freeing the root frees the
// nodes inside it too.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// stat() follows symbolic links, so a link to a folder counts as a folder. Any failure counts as
// no.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the folder's entries can be listed now.
bool canList(const std::string& path) {
    // Opening is the test: it needs read permission on the folder itself, which stat() does not.
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return false;
    ::closedir(d);
    return true;
}

}  // namespace

std::optional<std::map<std::string, std::string>> decodeBookmarkFile(std::string_view bytes) {
    // The parser takes a 32-bit length, and the cast below would silently cut a larger one.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    // `raw` stays null when nothing could be parsed, which the next check turns into a refusal.
    // The parser recognizes XML and binary lists by itself.
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    std::map<std::string, std::string> out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root.get(), &it);
    if (it == nullptr) return out;
    bool ok = true;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), it, &key, &value);
        // A null key marks the end of the dictionary.
        if (key == nullptr) break;
        if (value == nullptr || plist_get_node_type(value) != PLIST_DATA) {
            // One value that is not data refuses the whole file, but the loop goes on so that the
            // key copies are still freed.
            ok = false;
        } else {
            char* data = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(value, &data, &length);
            // The length is passed along because bookmark data may contain zero bytes, at which a
            // plain C string would end.
            out[key] = std::string(data == nullptr ? "" : data, static_cast<std::size_t>(length));
            std::free(data);
        }
        std::free(key);
    }
    std::free(it);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> encodeBookmarkFile(const std::map<std::string, std::string>& bookmarks) {
    PlistPtr dict(plist_new_dict());
    // The dictionary takes ownership of each data node, so freeing the root is enough.
    for (const auto& [key, data] : bookmarks)
        plist_dict_set_item(dict.get(), key.c_str(), plist_new_data(data.data(), data.size()));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict.get(), &bin, &length);
    if (bin == nullptr) return std::nullopt;
    std::string out(bin, length);
    plist_to_bin_free(bin);
    return out;
}

// Fills the empty options once, so the other methods use the file path and home unchecked. The
// backend is kept by reference and must outlive the store.
BookmarkStore::BookmarkStore(BookmarkBackend& backend, Options options)
    : backend_(backend), options_(std::move(options)) {
    if (options_.fileURL.empty()) options_.fileURL = defaultFileURL();
    if (options_.home.empty()) options_.home = UserPaths::current().home;
}

BookmarkStore::~BookmarkStore() {
    stopAll();
}

std::string BookmarkStore::defaultFileURL() {
    return UserPaths::current().appSupportDir + "/bookmarks.bin";
}

// Different spellings of one folder must share a key: "/home/u/./B/" and "/home/u/B" both give
// "auto:/home/u/B".
std::string BookmarkStore::automaticKey(const std::string& path, const std::string& home) {
    return "auto:" + standardizePath(path, home);
}

// A missing folder, an unreadable or oversized file and a wrong format all end the same way: with
// no bookmarks and no message.
void BookmarkStore::ensureLoaded() {
    if (loaded_) return;
    loaded_ = true;  // a failed read is not tried again
    auto [dir, name] = splitPath(options_.fileURL);
    Result<Fd> d = openDir(dir);
    if (!d) return;
    Result<std::string> bytes = readFileAt(d->get(), name.c_str(), kBookmarkFileMax);
    if (!bytes || bytes->size() > kBookmarkFileMax) return;
    if (auto decoded = decodeBookmarkFile(*bytes)) bookmarks_ = std::move(*decoded);
}

// Writes the map as it stands. A failure is logged and not reported to the caller; the change
// stays in memory, so the next successful save includes it.
void BookmarkStore::persist() {
    auto failed = [this](const std::string& what) {
        options_.systemLog("Tarnix: bookmarks save failed: " + what);
    };
    auto [dir, name] = splitPath(options_.fileURL);
    if (Status s = makeDirs(dir); !s)
        return failed("creating folder " + dir + ": " + std::string(errorName(s.error())));
    std::optional<std::string> bytes = encodeBookmarkFile(bookmarks_);
    if (!bytes) return failed("could not serialize the bookmarks");
    Result<Fd> d = openDir(dir);
    if (!d) return failed("opening folder " + dir + ": " + std::string(errorName(d.error())));
    if (Status s = writeFileAtomic(d->get(), name, *bytes, /*syncDir=*/true); !s)
        failed("writing " + options_.fileURL + ": " + std::string(errorName(s.error())));
}

// A stored key wins over the path. Without one, the key derived from the path lets activate() find
// the grant that requestAccess() saved for the same folder.
std::string BookmarkStore::rootKey(const Settings::Root& root) const {
    return root.bookmarkKey ? *root.bookmarkKey : automaticKey(root.path, options_.home);
}

bool BookmarkStore::hasBookmark(const std::string& key) {
    ensureLoaded();
    return bookmarks_.contains(key);
}

// The map changes only once the backend has delivered data, so a refusal leaves the file
// untouched. A failed save still returns the key, which then works until this store is gone.
std::optional<std::string> BookmarkStore::storeBookmark(const std::string& folder) {
    ensureLoaded();
    std::string key = Uuid::random().text();
    Outcome<std::string> data = backend_.bookmarkData(folder);
    if (!data.value) {
        options_.systemLog("Tarnix: bookmark creation failed for " + folder + ": " + data.error);
        return std::nullopt;
    }
    bookmarks_[key] = std::move(*data.value);
    persist();
    return key;
}

std::optional<std::string> BookmarkStore::resolveBookmark(const std::string& key) {
    ensureLoaded();
    // The iterator stays valid down to the renewal, since nothing in between inserts or erases
    // entries.
    auto it = bookmarks_.find(key);
    if (it == bookmarks_.end()) return std::nullopt;
    Outcome<BookmarkResolution> resolved = backend_.resolve(it->second);
    if (!resolved.value) {
        options_.systemLog("Tarnix: bookmark resolve failed for key " + key + ": " +
                           resolved.error);
        return std::nullopt;
    }
    if (resolved.value->stale) {
        // Renewed while the folder is held open; a failure keeps the old data.
        std::unique_ptr<FolderAccess> held = backend_.startAccess(resolved.value->path);
        // Made from the resolved path, so the entry keeps its key while its data follow the
        // folder. Renewal is tried even when `held` is null.
        Outcome<std::string> fresh = backend_.bookmarkData(resolved.value->path);
        if (fresh.value) {
            it->second = std::move(*fresh.value);
            persist();
        }
    }
    // The resolved path is returned whether or not the renewal worked.
    return std::move(resolved.value->path);
}

// A key already held answers from memory without asking the backend, so repeated calls open one
// access and return the path found at opening. A returned path does not prove that an access is
// held: the last return covers the case where opening failed.
std::optional<std::string> BookmarkStore::startAccessing(const std::string& key) {
    ensureLoaded();
    if (auto it = accessing_.find(key); it != accessing_.end()) return it->second.path;
    std::optional<std::string> path = resolveBookmark(key);
    if (!path) return std::nullopt;
    if (std::unique_ptr<FolderAccess> access = backend_.startAccess(*path)) {
        accessing_[key] = Held{*path, std::move(access)};
        return path;
    }
    // Not recorded: the next call resolves and tries again.
    if (options_.engineLog) options_.engineLog("bookmark scope not required for " + *path);
    return path;
}

void BookmarkStore::removeBookmark(const std::string& key) {
    ensureLoaded();
    // Erasing the entry destroys its FolderAccess, which closes the folder.
    accessing_.erase(key);
    bookmarks_.erase(key);
    persist();
}

// The key follows the folder the user chose, not the one asked for. An empty choice counts as
// cancelled. An existing bookmark under the same key is replaced, which is how a folder whose old
// bookmark no longer resolves becomes usable again.
std::optional<BookmarkStore::Grant> BookmarkStore::requestAccess(
    const std::string& folder, const std::optional<std::string>& message,
    const FolderChooser& choose) {
    std::optional<std::string> chosen = choose(
        folder,
        message ? *message : "Tarnix needs permission to read " + folder + " so it can index it.");
    if (!chosen || chosen->empty()) return std::nullopt;
    const std::string standardized = standardizePath(*chosen, options_.home);
    const std::string key = "auto:" + standardized;
    ensureLoaded();
    Outcome<std::string> data = backend_.bookmarkData(*chosen);
    if (!data.value) {
        options_.systemLog("Tarnix: bookmark creation failed for " + *chosen + ": " + data.error);
        return std::nullopt;
    }
    bookmarks_[key] = std::move(*data.value);
    persist();
    (void)startAccessing(key);
    // Compared in standardized form, so choosing "/home/u/./B/" clears a listed "/home/u/B".
    // Choosing another folder leaves the requested one listed.
    std::erase_if(unreachablePaths_, [&](const std::string& p) {
        return standardizePath(p, options_.home) == standardized;
    });
    return Grant{key, *chosen};
}

// "~" is expanded first so that "~/Excluded" finds the key made from the absolute path. Failing to
// open is not reported, as these paths are not roots.
void BookmarkStore::startAccessingBookmarked(const std::string& path,
                                             std::set<std::string>& wanted) {
    std::string key = automaticKey(expandTilde(path, options_.home), options_.home);
    if (!hasBookmark(key)) return;  // never bookmarked here
    wanted.insert(key);
    (void)startAccessing(key);
}

// Roots are reported by the path in the settings, even where the bookmark leads to a renamed
// folder. One root's failure does not stop the others.
std::vector<std::string> BookmarkStore::activate(const Settings& settings) {
    ensureLoaded();
    std::set<std::string> wanted;
    std::vector<std::string> unreachable;
    for (const Settings::Root& root : settings.roots) {
        if (!root.enabled) continue;
        const std::string key = rootKey(root);
        // Marked as wanted before the checks, so an access already held survives the sweep at the
        // end even if the folder cannot be listed this time.
        wanted.insert(key);
        if (!hasBookmark(key)) {
            // A missing or unreadable folder is listed without a log line, and no bookmark is made
            // for it.
            if (!isDirectory(root.path) || !canList(root.path)) {
                unreachable.push_back(root.path);
                continue;
            }
            Outcome<std::string> data = backend_.bookmarkData(root.path);
            if (!data.value) {
                options_.systemLog("Tarnix: bookmark creation failed for " + root.path + ": " +
                                   data.error);
                unreachable.push_back(root.path);
                continue;
            }
            bookmarks_[key] = std::move(*data.value);
            persist();
        }
        std::optional<std::string> path = startAccessing(key);
        if (!path) {
            options_.systemLog("Tarnix: could not open access scope for " + root.path);
            unreachable.push_back(root.path);
            continue;
        }
        // startAccessing() also returns a path when no access was opened, so the folder is tried
        // directly, at its resolved place.
        if (!canList(*path)) {
            options_.systemLog("Tarnix: access scope open but " + root.path +
                               " is still unreadable");
            unreachable.push_back(root.path);
        }
    }
    for (const std::string& p : settings.excludePaths) startAccessingBookmarked(p, wanted);
    for (const Settings::NamedScope& scope : settings.scopes)
        startAccessingBookmarked(scope.path, wanted);
    // Closing comes after opening, so an access wanted before and now is left alone instead of
    // being closed and opened again.
    std::erase_if(accessing_, [&](const auto& entry) { return !wanted.contains(entry.first); });
    unreachablePaths_ = unreachable;
    return unreachable;
}

// Opens accesses as activate() does but makes no bookmark for a root that lacks one; such a root,
// or one that does not resolve, is listed by its stored path.
std::vector<std::string> BookmarkStore::activeRootPaths(const Settings& settings) {
    std::vector<std::string> out;
    for (const Settings::Root& root : settings.roots) {
        if (!root.enabled) continue;
        std::optional<std::string> path = startAccessing(rootKey(root));
        out.push_back(path ? *path : root.path);
    }
    // The application root is every folder of desktop entries the catalogue
    // scans, not only the system one.
    if (!settings.indexApplications) return out;
    // A root that is itself an application folder is not listed twice.
    for (const std::string& apps : platform::existingApplicationFolders())
        if (std::find(out.begin(), out.end(), apps) == out.end()) out.push_back(apps);
    return out;
}

// Describes the list left by the last activate(), less what requestAccess() has granted since.
// Only last path components are shown: two roots ending in A and B give "2 folders (A, B)".
std::optional<std::string> BookmarkStore::unreachableSummary() const {
    if (unreachablePaths_.empty()) return std::nullopt;
    if (unreachablePaths_.size() == 1)
        return "No permission to read " + std::string(lastComponent(unreachablePaths_[0])) +
               ". Click Grant Access\u2026";
    std::string names;
    for (const std::string& p : unreachablePaths_) {
        if (!names.empty()) names += ", ";
        names += lastComponent(p);
    }
    return "No permission to read " + std::to_string(unreachablePaths_.size()) + " folders (" +
           names + "). Click Grant Access\u2026";
}

// Bookmarks and the unreachable list stay, so a later startAccessing() can open the folders again.
// A second call finds nothing to close.
void BookmarkStore::stopAll() {
    accessing_.clear();
}

}  // namespace tarnix::settings
