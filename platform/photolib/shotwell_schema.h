// What this program relies on of Shotwell's library database, as Shotwell
// 0.30 (Debian 12) writes it: database schema version 20. Later versions
// add columns and write an unset exposure time as NULL instead of 0; both
// read the same here. Shotwell's own sources define them:
// src/db/PhotoTable.vala, src/db/EventTable.vala, src/db/TagTable.vala,
// src/Photo.vala (LibraryPhoto's flags), src/Rating.vala, src/photos/
// PhotoFileFormat.vala and src/ThumbnailCache.vala. Only these names are
// ever read; the database is never written.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnix::platform::photolib::shotwell {

// $XDG_DATA_HOME/shotwell/data/photo.db; videos live in VideoTable, which
// is never read, so only photos are ever candidates.
inline constexpr std::string_view kDatabase = "shotwell/data/photo.db";

// PhotoTable: id INTEGER PRIMARY KEY, filename TEXT (the original's absolute
// path), width, height INTEGER (the original's pixels), timestamp INTEGER
// (the original's modification time, seconds), exposure_time INTEGER
// (seconds since 1970 UTC; 0 or NULL when the photo has none), event_id INTEGER
// (-1 without an event), flags INTEGER, rating INTEGER, file_format INTEGER,
// editable_id INTEGER (a BackingPhotoTable id, -1 without an edited file).
// BackingPhotoTable: id, filepath TEXT (the edited file's path).
// EventTable: id, name TEXT (NULL or empty: the event has no title).
// TagTable: id, name TEXT ("/Parent/Child" for a hierarchical tag),
// photo_id_list TEXT (source ids, each followed by ",").

// LibraryPhoto's flags.
inline constexpr std::int64_t kFlagHidden = 0x01;  // older libraries; now a rejected rating
inline constexpr std::int64_t kFlagTrash = 0x04;
inline constexpr std::int64_t kFlagOffline = 0x08;
inline constexpr std::int64_t kFlagFlagged = 0x10;

// Rating.REJECTED: what the user hid.
inline constexpr int kRatingRejected = -1;

// PhotoFileFormat's stored values of which only RAW matters here.
inline constexpr int kFormatRaw = 1;

// A photo's source id in TagTable's lists and its thumbnail files' names:
// "thumb" and the photo id as 16 lower-case hex digits. A bare decimal
// number is the older form of the same id; "video-…" ids are videos.
inline constexpr std::string_view kPhotoSourcePrefix = "thumb";

// $XDG_CACHE_HOME/shotwell/thumbs/thumbs<scale>/<source id>.jpg, the longer
// side of each picture being the scale.
inline constexpr std::string_view kThumbnails = "shotwell/thumbs";
inline constexpr int kThumbnailScales[] = {128, 360};

// Shotwell's desktop entry: opens the files it is given.
inline constexpr std::string_view kDesktopEntry = "org.gnome.Shotwell.desktop";

}  // namespace tarnix::platform::photolib::shotwell
