// The capture dates of image files in the indexed folders, remembered per
// file version (path and modification time in nanoseconds) so a file is
// opened once per version, and so files whose capture date lies in a period
// can be found although their modification date does not. Loaded lazily
// from its file, written back only when changed. Every operation takes the
// cache's lock: any thread may call.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "photos/date_scanner.h"
#include "photos/photo_calendar.h"

namespace tarnix::photos {

class PhotoCaptureDateCache {
  public:
    static constexpr std::size_t kMaxEntries = 50'000;
    static constexpr int kVersion = 1;

    struct Entry {
        std::string path;
        std::int64_t mtimeNs = 0;
        std::optional<double> capture;  // seconds since 2001-01-01 00:00:00 UTC
        bool operator==(const Entry&) const = default;
    };
    struct Lookup {
        bool known = false;              // false: the version is not cached
        std::optional<Instant> capture;  // when known: its capture date, if any
        bool operator==(const Lookup&) const = default;
    };
    struct Capture {
        std::string path;
        std::int64_t mtimeNs = 0;
        Instant date;
    };

    // Without a file the cache lives in memory only.
    explicit PhotoCaptureDateCache(std::optional<std::string> file);

    Lookup captureDate(const std::string& path, std::int64_t mtimeNs);
    void store(const std::string& path, std::int64_t mtimeNs, std::optional<Instant> capture);
    // Every cached version with a capture date in [start, end), in no order.
    std::vector<Capture> captures(const PhotoDateRange& range);
    // Writes the file when something changed since the last save.
    void save();

    // "mtimeNs|path".
    static std::string key(std::string_view path, std::int64_t mtimeNs);
    static double secondsSince2001(Instant t);
    static Instant instantOf(double secondsSince2001);

    std::size_t size();

  private:
    void loadIfNeeded();

    std::optional<std::string> file_;
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    std::unordered_map<std::string, std::string> pathKey_;
    bool loaded_ = false;
    bool dirty_ = false;
};

}  // namespace tarnix::photos
