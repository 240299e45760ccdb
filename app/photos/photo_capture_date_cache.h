// The capture dates of image files in the indexed folders, remembered per
// file version (path and modification time in nanoseconds) so a file is
// opened once per version, and so files whose capture date lies in a period
// can be found although their modification date does not. Loaded from its
// file once, on first use or through `load` (which a caller on the main
// thread runs on a worker first: the file may be large), written back only
// when changed. Every operation takes the cache's lock: any thread may call;
// `save` holds it only to copy the entries, not while it writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/photo_item.h"
#include "photos/date_scanner.h"
#include "photos/photo_calendar.h"
#include "photos/photo_file_metadata.h"

namespace tarnix::photos {

class PhotoCaptureDateCache {
  public:
    static constexpr std::size_t kMaxEntries = 50'000;
    // 2: the pixel size and the animation are kept with the date, so a
    // remembered picture shows the same badges as one just read (version 1
    // held dates alone; its pictures are read again).
    // 3: whether the file is a picture at all and whether its metadata says
    // it is a screenshot; the files of version 2 are read again, or a text
    // under an image name would stay listed.
    static constexpr int kVersion = 3;

    using PixelSize = launcher::PhotoItem::PixelSize;
    // What a file's reading gave besides the date.
    struct Facts {
        std::optional<PixelSize> pixelSize;
        bool animated = false;
        bool notPicture = false;  // its bytes are no picture, whatever its name
        bool screenshot = false;  // its metadata names a screenshot tool
        bool operator==(const Facts&) const = default;
    };
    static Facts factsOf(const PhotoFileMetadata::Info& info);
    static PhotoFileMetadata::Info infoOf(std::optional<Instant> capture, const Facts& facts);
    struct Entry {
        std::string path;
        std::int64_t mtimeNs = 0;
        std::optional<double> capture;  // seconds since 2001-01-01 00:00:00 UTC
        Facts facts;
        bool operator==(const Entry&) const = default;
    };
    struct Lookup {
        bool known = false;              // false: the version is not cached
        std::optional<Instant> capture;  // when known: its capture date, if any
        Facts facts;
        bool operator==(const Lookup&) const = default;
    };
    struct Capture {
        std::string path;
        std::int64_t mtimeNs = 0;
        Instant date;
        Facts facts;
    };

    // Without a file the cache lives in memory only.
    explicit PhotoCaptureDateCache(std::optional<std::string> file);

    Lookup captureDate(const std::string& path, std::int64_t mtimeNs);
    void store(const std::string& path, std::int64_t mtimeNs, std::optional<Instant> capture,
               const Facts& facts);
    void store(const std::string& path, std::int64_t mtimeNs, std::optional<Instant> capture) {
        store(path, mtimeNs, capture, Facts{});
    }
    // Every cached version with a capture date in [start, end), in no order.
    std::vector<Capture> captures(const PhotoDateRange& range);
    // Reads the file unless that was done (a missing, refused or damaged
    // one leaves the cache empty).
    void load();
    // Whether the file was read; the lock is not taken.
    bool isLoaded() const { return loaded_.load(); }
    // Writes the file when something changed since the last save.
    void save();

    // "mtimeNs|path".
    static std::string key(std::string_view path, std::int64_t mtimeNs);
    static double secondsSince2001(Instant t);
    // A time point counts nanoseconds from 1970, so it holds about 292
    // years either way; a file's capture further than this from 2001 (a
    // damaged or foreign file) makes the file unusable.
    static constexpr double kMaxSecondsFrom2001 = 8e9;
    static bool holdsInstant(double secondsSince2001);
    // `secondsSince2001` within kMaxSecondsFrom2001.
    static Instant instantOf(double secondsSince2001);

    std::size_t size();

  private:
    void loadIfNeeded();

    std::optional<std::string> file_;
    std::mutex lock_;
    std::mutex saving_;  // one save at a time, taken before lock_
    std::unordered_map<std::string, Entry> entries_;
    std::unordered_map<std::string, std::string> pathKey_;
    std::atomic<bool> loaded_{false};  // written under lock_
    bool dirty_ = false;
};

}  // namespace tarnix::photos
