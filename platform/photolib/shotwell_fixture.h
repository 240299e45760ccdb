// A Shotwell library made by the tests and benchmarks: the tables with the
// columns Shotwell 0.30 creates (schema version 20), filled row by row.
// Header-only; its users link SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform::photolib {

// Opens or creates the library file, then writes one row per add call and returns the row's id for
// use in later calls: an event's id goes into Photo::eventId, photo ids into addTag(). A failed
// statement doesn't throw; it clears ok(), which stays false from then on, so a test can check
// once after all its rows. The object owns the connection and can't be copied, as two copies would
// both close it.
class ShotwellFixture {
  public:
    struct Photo {
        std::string path;
        std::optional<std::int64_t> exposureTime;  // none: stored as 0
        std::int64_t fileTime = 0;
        int width = 4000;
        int height = 3000;
        std::int64_t flags = 0;
        int rating = 0;
        int fileFormat = 0;  // 0 JPEG, 1 RAW
        // The id addEvent() returned; -1 puts the photo in no event.
        std::int64_t eventId = -1;
        std::optional<std::string> editedPath;
    };

    // Shorthand for the common case; the remaining fields keep their defaults and can be set on
    // the result.
    static Photo photo(std::string path, std::optional<std::int64_t> exposureTime,
                       std::optional<std::string> editedPath = std::nullopt) {
        Photo p;
        p.path = std::move(path);
        p.exposureTime = exposureTime;
        p.editedPath = std::move(editedPath);
        return p;
    }

    explicit ShotwellFixture(const std::string& path) {
        // The error code keeps create_directories from throwing. If the directory can't be made,
        // opening the database fails next and ok() reports it.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            ok_ = false;
            return;
        }
        // An existing library gets more rows, not new tables.
        if (sqlite3_exec(db_, "SELECT 1 FROM PhotoTable LIMIT 0", nullptr, nullptr, nullptr) ==
            SQLITE_OK)
            return;
        exec(
            "CREATE TABLE VersionTable (id INTEGER PRIMARY KEY, schema_version INTEGER, "
            "app_version TEXT, user_data TEXT NULL)");
        exec("INSERT INTO VersionTable (schema_version, app_version) VALUES (20, '0.30.17')");
        exec(
            "CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, "
            "width INTEGER, height INTEGER, filesize INTEGER, timestamp INTEGER, "
            "exposure_time INTEGER, orientation INTEGER, original_orientation INTEGER, "
            "import_id INTEGER, event_id INTEGER, transformations TEXT, md5 TEXT, "
            "thumbnail_md5 TEXT, exif_md5 TEXT, time_created INTEGER, flags INTEGER DEFAULT 0, "
            "rating INTEGER DEFAULT 0, file_format INTEGER DEFAULT 0, title TEXT, backlinks TEXT, "
            "time_reimported INTEGER, editable_id INTEGER DEFAULT -1, metadata_dirty INTEGER "
            "DEFAULT 0, developer TEXT, develop_shotwell_id INTEGER DEFAULT -1, "
            "develop_camera_id INTEGER DEFAULT -1, develop_embedded_id INTEGER DEFAULT -1, "
            "comment TEXT)");
        exec("CREATE INDEX PhotoEventIDIndex ON PhotoTable (event_id)");
        exec(
            "CREATE TABLE BackingPhotoTable (id INTEGER PRIMARY KEY, filepath TEXT UNIQUE NOT "
            "NULL, timestamp INTEGER, filesize INTEGER, width INTEGER, height INTEGER, "
            "original_orientation INTEGER, file_format INTEGER, time_created INTEGER)");
        exec(
            "CREATE TABLE EventTable (id INTEGER PRIMARY KEY, name TEXT, primary_photo_id "
            "INTEGER, time_created INTEGER,primary_source_id TEXT,comment TEXT)");
        exec(
            "CREATE TABLE TagTable (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, "
            "photo_id_list TEXT, time_created INTEGER)");
        exec(
            "CREATE TABLE VideoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, "
            "width INTEGER, height INTEGER, clip_duration REAL, is_interpretable INTEGER, "
            "filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, import_id INTEGER, "
            "event_id INTEGER, md5 TEXT NOT NULL, time_created INTEGER, rating INTEGER DEFAULT 0, "
            "title TEXT, backlinks TEXT, time_reimported INTEGER, flags INTEGER DEFAULT 0, "
            "comment TEXT)");
    }
    // Closing works also after a failed open, since SQLite accepts a null handle. Statements live
    // only inside the add calls, so none is still open here.
    ~ShotwellFixture() { sqlite3_close(db_); }
    ShotwellFixture(const ShotwellFixture&) = delete;
    ShotwellFixture& operator=(const ShotwellFixture&) = delete;

    bool ok() const { return ok_; }
    sqlite3* db() const { return db_; }

    // Wrap many add calls in begin() and commit() to write them as one transaction; otherwise each
    // row is committed by itself, which is much slower. The pair doesn't nest: a second BEGIN
    // fails and clears ok().
    void begin() { exec("BEGIN"); }
    void commit() { exec("COMMIT"); }

    std::int64_t addEvent(const std::optional<std::string>& name) {
        Statement s(db_,
                    "INSERT INTO EventTable (name, primary_photo_id, time_created) "
                    "VALUES (?, -1, 0)");
        // Without a name the parameter stays unbound, which SQLite stores as NULL: an untitled
        // event.
        if (name) sqlite3_bind_text(s.stmt, 1, name->c_str(), -1, SQLITE_TRANSIENT);
        return s.run(*this);
    }

    // The edited version goes in first, because the photo's row refers to it by id; without one,
    // editable_id is -1. Paths are unique in the table, so adding the same path twice returns -1
    // and clears ok().
    std::int64_t addPhoto(const Photo& p) {
        std::int64_t editable = -1;
        if (p.editedPath) {
            Statement b(db_,
                        "INSERT INTO BackingPhotoTable (filepath, timestamp, filesize, "
                        "width, height, original_orientation, file_format, time_created) "
                        "VALUES (?, 0, 0, 0, 0, 1, 0, 0)");
            sqlite3_bind_text(b.stmt, 1, p.editedPath->c_str(), -1, SQLITE_TRANSIENT);
            editable = b.run(*this);
        }
        Statement s(db_,
                    "INSERT INTO PhotoTable (filename, width, height, filesize, timestamp, "
                    "exposure_time, orientation, original_orientation, import_id, event_id, "
                    "md5, time_created, flags, rating, file_format, editable_id) VALUES "
                    "(?, ?, ?, 1000, ?, ?, 1, 1, 1, ?, '', 0, ?, ?, ?, ?)");
        // Stored as text (an embedded NUL included), as Shotwell stores paths.
        sqlite3_bind_text(s.stmt, 1, p.path.data(), int(p.path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(s.stmt, 2, p.width);
        sqlite3_bind_int(s.stmt, 3, p.height);
        sqlite3_bind_int64(s.stmt, 4, p.fileTime);
        // A photo given an exposure time of 0 is stored just like one without any.
        sqlite3_bind_int64(s.stmt, 5, p.exposureTime.value_or(0));
        sqlite3_bind_int64(s.stmt, 6, p.eventId);
        sqlite3_bind_int64(s.stmt, 7, p.flags);
        sqlite3_bind_int(s.stmt, 8, p.rating);
        sqlite3_bind_int(s.stmt, 9, p.fileFormat);
        sqlite3_bind_int64(s.stmt, 10, editable);
        return s.run(*this);
    }

    // A tag over photos, written as Shotwell writes the list: each photo's
    // "thumb" source id followed by ","; `extra` is appended as it stands.
    std::int64_t addTag(const std::string& name, const std::vector<std::int64_t>& photos,
                        const std::string& extra = {}) {
        // Photos 1 and 26 give "thumb0000000000000001,thumb000000000000001a,", with the comma
        // after the last id as well.
        std::string list;
        for (const std::int64_t id : photos) list += sourceId(id) + ",";
        list += extra;
        Statement s(db_,
                    "INSERT INTO TagTable (name, photo_id_list, time_created) VALUES (?, ?, 0)");
        sqlite3_bind_text(s.stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        // A tag with neither photos nor `extra` gets a NULL list, not an empty string.
        if (!list.empty()) sqlite3_bind_text(s.stmt, 2, list.c_str(), -1, SQLITE_TRANSIENT);
        return s.run(*this);
    }

    static std::string sourceId(std::int64_t id) {
        char text[32];
        // The id is written as 16 hexadecimal digits in lower case, padded with zeros. With
        // "thumb" and the closing NUL that takes 22 of the 32 bytes, also for a negative id, which
        // the cast turns into 16 digits.
        std::snprintf(text, sizeof text, "thumb%016llx", static_cast<unsigned long long>(id));
        return text;
    }

  private:
    // Finalizes its statement when it leaves scope, on failure too. If preparing fails, `stmt`
    // stays null; the binds then have no effect and run() reports the failure.
    struct Statement {
        Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
        ~Statement() { sqlite3_finalize(stmt); }
        std::int64_t run(ShotwellFixture& f) {
            // An INSERT returns no rows, so a single step finishes it with SQLITE_DONE; anything
            // else, such as a broken UNIQUE constraint, counts as failure.
            if (!stmt || sqlite3_step(stmt) != SQLITE_DONE) {
                f.ok_ = false;
                return -1;
            }
            // SQLite keeps this id per connection and the next insert replaces it, so it is read
            // right after the step.
            return sqlite3_last_insert_rowid(sqlite3_db_handle(stmt));
        }
        sqlite3_stmt* stmt = nullptr;
    };

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ok_ = false;
    }

    sqlite3* db_ = nullptr;
    // Only ever goes from true to false; later successes don't restore it.
    bool ok_ = true;
};

}  // namespace tarnix::platform::photolib
