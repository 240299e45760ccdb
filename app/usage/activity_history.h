// ActivityHistory: what the user opened through the search panel (files,
// folders, applications, links, system commands, windows, photos), newest
// first, shown by the panel's history sidebar in titled sections.
//
// At most 200 entries plus every pinned one; pinned entries always come
// first. Kept in "activity-history.json" in the application-support folder
// (a compact JSON array, 0600, replaced atomically on every change). Entries
// are decoded one by one: an entry that cannot be read is dropped and the
// rest kept; the unreadable file (or one that lost entries) is first copied
// to "activity-history.json.corrupt", so the next save never destroys the
// only copy. An empty history is seeded from the recents list.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/uuid.h"

namespace tarnix::actions {

struct ActivityEntry {
    enum class Kind { file, folder, app, url, action, window, photo };
    using Clock = std::chrono::system_clock;

    settings::Uuid id = settings::Uuid::random();
    Kind kind = Kind::file;
    std::string title;
    std::string detail;
    std::string target;  // a path for the path kinds; a URL, a system action's name or a photo id
    Clock::time_point date;
    bool pinned = false;

    bool operator==(const ActivityEntry&) const = default;

    static const char* kindName(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);
};

class ActivityHistory : public QObject {
    Q_OBJECT
  public:
    using Clock = ActivityEntry::Clock;
    static constexpr std::size_t kCapacity = 200;
    static constexpr const char* kFileName = "activity-history.json";

    struct Section {
        std::string title;
        std::vector<ActivityEntry> entries;
        bool operator==(const Section&) const = default;
    };

    struct Options {
        std::optional<std::string> file;     // none: nothing is read or written
        std::vector<std::string> seedPaths;  // the recents, newest first
        std::string home;                    // for the parent descriptions
        std::function<Clock::time_point()> now = Clock::now;
        std::function<void(const std::string&)> log;  // save failures
    };

    explicit ActivityHistory(Options options, QObject* parent = nullptr);

    // "<appSupport>/activity-history.json".
    static std::string defaultFile(const std::string& appSupportDir);

    const std::vector<ActivityEntry>& entries() const { return entries_; }

    // Inserts the entry, replacing one of the same kind and target (whose pin
    // it keeps); saves.
    void record(ActivityEntry entry);
    // The entry of an opened path (kind, title and parent from the path).
    void recordPath(const std::string& path, Clock::time_point date);
    void setPinned(bool pinned, const ActivityEntry& entry);
    void remove(const ActivityEntry& entry);
    void pruneMissingFiles();
    // Everything forgotten; the file then holds an empty array.
    void clear();

    ActivityEntry entryForPath(const std::string& path, Clock::time_point date) const;

    // Sections by local day in `zone`: "Pinned", "Today", "Yesterday",
    // "Previous 7 days", "Earlier"; empty ones left out.
    static std::vector<Section> sections(const std::vector<ActivityEntry>& entries,
                                         Clock::time_point now,
                                         const QTimeZone& zone = QTimeZone::systemTimeZone());
    static std::vector<ActivityEntry> trimmed(std::vector<ActivityEntry> entries, std::size_t max);
    static std::string parentDescription(const std::string& path, const std::string& home);

    // The file's form, for tests and the store itself.
    static std::string encode(const std::vector<ActivityEntry>& entries);
    struct Decoded {
        std::vector<ActivityEntry> entries;
        bool readable = false;  // a JSON array
        int dropped = 0;        // entries that could not be decoded
    };
    static Decoded decode(std::string_view bytes);

  Q_SIGNALS:
    void entriesChanged();

  private:
    void load();
    void save();
    void publish(std::vector<ActivityEntry> entries);

    Options options_;
    std::vector<ActivityEntry> entries_;
};

}  // namespace tarnix::actions
