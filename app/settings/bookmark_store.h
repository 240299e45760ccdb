// BookmarkStore: the folders the user let the program read, as bookmarks in
// bookmarks.bin (a binary property list: one dictionary of key → bookmark
// data), and the folder accesses held open for what is indexed.
//
// Keys: a fresh upper-case UUID (storeBookmark, kept in a root's
// bookmarkKey), or "auto:" + the standardized folder path. A root's key is
// its bookmarkKey when set, else the automatic key of its path.
//
// Main thread only; no lock. bookmarks.bin is read at most once per process,
// on the first operation that needs it, and rewritten whole after each change.
// Failures are logged ("Tarnix: ..." lines to the system log) and never stop
// the program. Every access opened for a key is closed exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/bookmark_backend.h"
#include "settings/settings.h"
#include "settings/system_log.h"
#include "settings/user_paths.h"

namespace tarnix::settings {

class BookmarkStore {
  public:
    // Shows a folder chooser starting at `folder` with the message and the
    // button "Grant Access"; the chosen folder, or nothing when cancelled.
    using FolderChooser = std::function<std::optional<std::string>(const std::string& folder,
                                                                   const std::string& message)>;

    struct Options {
        std::string fileURL;  // bookmarks.bin; empty: the program's folder's
        LogSink systemLog = settings::systemLog;
        LogSink engineLog;  // the program log's "engine" category; may be empty
        std::string home;   // for "~"; empty: the current user's
    };

    struct Grant {
        std::string key;
        std::string granted;  // the chosen folder
    };

    BookmarkStore(BookmarkBackend& backend, Options options);
    ~BookmarkStore();  // closes every access still held
    BookmarkStore(const BookmarkStore&) = delete;
    BookmarkStore& operator=(const BookmarkStore&) = delete;

    static std::string defaultFileURL();  // the program's folder + "/bookmarks.bin"
    static std::string automaticKey(const std::string& path, const std::string& home);

    bool hasBookmark(const std::string& key);
    // Stores a bookmark of the folder under a fresh UUID key; opens nothing.
    std::optional<std::string> storeBookmark(const std::string& folder);
    // The folder of the key's bookmark; a stale bookmark is renewed.
    std::optional<std::string> resolveBookmark(const std::string& key);
    // The key's folder, with its access held when it could be opened.
    std::optional<std::string> startAccessing(const std::string& key);
    // Closes the key's access and forgets its bookmark (the file is rewritten
    // also when there was none).
    void removeBookmark(const std::string& key);
    // Asks the user to choose the folder and stores the grant for the chosen
    // one (which may be another folder).
    std::optional<Grant> requestAccess(const std::string& folder,
                                       const std::optional<std::string>& message,
                                       const FolderChooser& choose);
    // Holds the accesses of the enabled roots (bookmarking readable folders
    // that have none), of bookmarked exclude paths and named scopes, closes the
    // others, and returns the enabled roots that cannot be read.
    std::vector<std::string> activate(const Settings& settings);
    // The folders to index: enabled roots where their bookmarks resolve, then
    // the applications folder when asked for.
    std::vector<std::string> activeRootPaths(const Settings& settings);
    // One line for the user about the unreadable roots, or nothing.
    std::optional<std::string> unreachableSummary() const;
    const std::vector<std::string>& unreachablePaths() const { return unreachablePaths_; }
    void stopAll();

  private:
    struct Held {
        std::string path;
        std::unique_ptr<FolderAccess> access;
    };

    void ensureLoaded();
    void persist();
    std::string rootKey(const Settings::Root& root) const;
    void startAccessingBookmarked(const std::string& path, std::set<std::string>& wanted);

    BookmarkBackend& backend_;
    Options options_;
    std::map<std::string, std::string> bookmarks_;  // key → bookmark data
    bool loaded_ = false;
    std::map<std::string, Held> accessing_;
    std::vector<std::string> unreachablePaths_;
};

// Reads and writes the bookmarks.bin format; exposed for tests.
std::optional<std::map<std::string, std::string>> decodeBookmarkFile(std::string_view bytes);
std::optional<std::string> encodeBookmarkFile(const std::map<std::string, std::string>& bookmarks);

}  // namespace tarnix::settings
