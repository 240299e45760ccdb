/*
 * Reads a Shotwell photo library through SQLite and hands its photos and albums to the caller as
 * plain records. open() connects read-only, installs the busy wait and probes the schema, then
 * gives the connection and the wait to a ShotwellReader, which owns them from there on. The reader
 * assembles its SQL from fixed pieces, binds the values by name and turns rows into records
 * through photoOf(). A failed query leaves its text in the reader for error(). Thumbnails are
 * found without the database, from the photo id and the scale folders.
 */
#include "platform/photolib/shotwell_library.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>

#include "platform/photolib/shotwell_schema.h"

namespace tarnix::platform::photolib {

namespace {

struct DbClose {
    // The v2 close tolerates a statement that is still unfinalized: the connection then goes away
    // with its last statement.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFree {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFree>;

// A photo's date in the library: its exposure time, else its file's time.
// Each is read as an integer, as the record reads it: a value of another
// type (text, a real) in a damaged or foreign library would otherwise sort
// and compare by SQLite's type order, above every number.
constexpr std::string_view kDate =
    "(CASE WHEN CAST(p.exposure_time AS INTEGER) > 0 THEN CAST(p.exposure_time AS INTEGER) "
    "WHEN CAST(p.timestamp AS INTEGER) > 0 THEN CAST(p.timestamp AS INTEGER) END)";

// What the library itself hides: the hidden flag of older libraries, the
// trash and photos on a disk that is gone, and rejected photos.
constexpr std::int64_t kInvisible =
    shotwell::kFlagHidden | shotwell::kFlagTrash | shotwell::kFlagOffline;

// photoOf() reads these columns by position, so the two must change together. A photo without an
// edit has no joined row and gives a NULL filepath. IFNULL keeps photos whose flags or rating are
// NULL, since a comparison with NULL would drop them.
constexpr std::string_view kSelectPhotos =
    "SELECT p.id, p.filename, b.filepath, CAST(p.exposure_time AS INTEGER), "
    "CAST(p.timestamp AS INTEGER), p.width, p.height, "
    "p.flags, p.file_format FROM PhotoTable p "
    "LEFT JOIN BackingPhotoTable b ON p.editable_id >= 0 AND b.id = p.editable_id "
    "WHERE (IFNULL(p.flags, 0) & :invisible) = 0 AND IFNULL(p.rating, 0) != :rejected";

// NULL, zero and negative values all count as no time. The type is asked for before the value is
// read, because a converting read may change what SQLite reports as the type.
std::optional<std::int64_t> positive(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    const std::int64_t v = sqlite3_column_int64(stmt, column);
    if (v <= 0) return std::nullopt;
    return v;
}

// The text must be fetched before its byte count, which then refers to the UTF-8 form. Taking the
// length from SQLite keeps an embedded NUL in the string, which is how cleanPath() gets to see it.
// NULL becomes an empty string.
std::string text(sqlite3_stmt* stmt, int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!data) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// A path from the database is used only when it is a plain absolute path:
// an embedded NUL would make the system see a different, shorter path.
std::string cleanPath(std::string path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return {};
    return path;
}

// Expects the statement to stand on a row of kSelectPhotos. A path that cleanPath() refuses is
// left empty, but the record is still delivered.
LibraryPhoto photoOf(sqlite3_stmt* stmt) {
    LibraryPhoto p;
    p.id = sqlite3_column_int64(stmt, 0);
    p.path = cleanPath(text(stmt, 1));
    p.editedPath = cleanPath(text(stmt, 2));
    p.exposureTime = positive(stmt, 3);
    p.fileTime = positive(stmt, 4);
    // A NULL size reads as 0 and a negative one is raised to 0.
    p.width = std::max(0, sqlite3_column_int(stmt, 5));
    p.height = std::max(0, sqlite3_column_int(stmt, 6));
    p.flagged = (sqlite3_column_int64(stmt, 7) & shotwell::kFlagFlagged) != 0;
    p.raw = sqlite3_column_int(stmt, 8) == shotwell::kFormatRaw;
    return p;
}

// The photo ids of a tag's list: "thumb" and 16 hex digits, or the older
// bare decimal id; videos and anything else are left out.
std::vector<std::int64_t> taggedPhotos(std::string_view list) {
    // Ids keep the order of the list and the first of any duplicates: "12,thumb000000000000000c,7"
    // gives 12 and 7, as hex c is 12 again.
    std::vector<std::int64_t> out;
    std::set<std::int64_t> seen;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view token = list.substr(0, comma);
        // After the last token there is no comma, and the emptied view ends the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        std::string_view digits;
        int base = 10;
        if (token.starts_with(shotwell::kPhotoSourcePrefix)) {
            digits = token.substr(shotwell::kPhotoSourcePrefix.size());
            base = 16;
        } else {
            digits = token;
        }
        if (digits.empty()) continue;
        std::int64_t id = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), id, base);
        // The whole token must be a number that fits: "thumbzz" fails at its first digit, a hex
        // value above 7fffffffffffffff is out of range, and "-5" parses but is refused as
        // negative.
        if (ec != std::errc() || end != digits.data() + digits.size() || id < 0) continue;
        if (seen.insert(id).second) out.push_back(id);
    }
    return out;
}

// The text matched literally by LIKE … ESCAPE '\'.
std::string likeEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The escape character itself is escaped too. "s_nd" becomes "s\_nd" and no longer matches
        // "sand".
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A nested tag ("/Trips/Paris") by its own name.
std::string tagTitle(std::string_view name) {
    // For "/Trips/Paris" the last slash is at 6, which leaves "Paris". A name without a leading
    // slash is kept whole, even if it has slashes further on.
    if (name.starts_with('/')) name = name.substr(name.rfind('/') + 1);
    return std::string(name);
}

// How a connection waits while Shotwell holds the library locked: in short
// naps from the first refusal of one statement until the bound, then the
// statement fails as busy. Lives as long as its connection.
class BusyWait {
  public:
    explicit BusyWait(ShotwellLibrary::Busy busy) : busy_(std::move(busy)) {}
    // SQLite keeps the bare pointer to this object, so it must stay at its address for as long as
    // the connection may call it.
    void install(sqlite3* db) { sqlite3_busy_handler(db, &BusyWait::call, this); }

  private:
    static int call(void* self, int tries) { return static_cast<BusyWait*>(self)->wait(tries); }
    // Returning 1 makes SQLite try the lock again, 0 makes the statement fail as busy. With a
    // bound of 30 ms the first call naps 20 ms, the second about 10 ms, and the third finds
    // nothing left and gives up.
    int wait(int tries) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        // SQLite counts the tries from 0 for each new wait on a lock, so the clock starts afresh
        // there and one wait does not use up the time of the next.
        if (tries == 0) since_ = now;
        const auto left =
            busy_.wait - std::chrono::duration_cast<std::chrono::milliseconds>(now - since_);
        if (left <= std::chrono::milliseconds(0)) return 0;
        if (busy_.waiting) busy_.waiting();
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        return 1;
    }
    ShotwellLibrary::Busy busy_;
    std::chrono::steady_clock::time_point since_;
};

// What a failed call says: a library still locked after the wait says so in
// the user's words.
std::string errorOf(sqlite3* db) {
    // The low byte is the primary code. Extended codes carry their detail above it, so
    // SQLITE_BUSY_SNAPSHOT, 517, also reads as SQLITE_BUSY, 5.
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return ShotwellLibrary::kBusyError;
    return sqlite3_errmsg(db);
}

// Answers queries on one open connection, which it owns together with the busy wait. The
// connection is opened without SQLite's own mutex, so a reader must not be used by two threads at
// once.
class ShotwellReader final : public PhotoLibraryReader {
  public:
    // Both the LIMIT of a page and the measure for the last one: a page with fewer rows ends the
    // read.
    static constexpr std::int64_t kPage = 1000;

    ShotwellReader(Db db, std::unique_ptr<BusyWait> busy)
        : busy_(std::move(busy)), db_(std::move(db)) {}

    // Returns true when the photos ran out or take asked to stop, false on a failed read with the
    // reason in error_. Photos already handed to take before a failure stay delivered.
    bool photos(const LibraryFetch& fetch,
                const std::function<bool(const LibraryPhoto&)>& take) override {
        std::string sql(kSelectPhotos);
        // An undated photo has a NULL date, and a comparison with NULL is not true, so either
        // bound leaves undated photos out.
        if (fetch.from) sql.append(" AND ").append(kDate).append(" >= :from");
        if (fetch.until) sql.append(" AND ").append(kDate).append(" < :until");
        if (fetch.flaggedOnly) sql += " AND (IFNULL(p.flags, 0) & :flagged) != 0";
        if (!fetch.namePrefixes.empty()) {
            sql += " AND (";
            // Only the running number enters the SQL. Two prefixes give ":name0" and ":name1"
            // joined by OR, inside parentheses so that the other conditions still apply to both.
            for (std::size_t i = 0; i < fetch.namePrefixes.size(); ++i)
                sql += (i ? " OR " : "") + std::string("p.filename LIKE :name") +
                       std::to_string(i) + " ESCAPE '\\'";
            sql += ")";
        }
        std::string ids;
        if (fetch.album && fetch.album->kind == LibraryAlbum::Kind::event) {
            sql += " AND p.event_id = :album";
        } else if (fetch.album) {
            // The list is read by a statement of its own, finished before the main one is
            // prepared. An unknown tag gives an empty list, while nullopt means the read failed
            // and error_ is set.
            const auto list = tagList(fetch.album->id);
            if (!list) return false;
            // The ids travel as one JSON array, such as "[3,12]", so a tag of any length needs a
            // single parameter. A tag without photos gives "[]", which still gets bound below and
            // matches nothing.
            ids = "[";
            for (std::int64_t id : taggedPhotos(*list))
                ids += (ids.size() > 1 ? "," : "") + std::to_string(id);
            ids += "]";
            sql += " AND p.id IN (SELECT value FROM json_each(:ids))";
        }
        // "IS NULL" is 0 for dated photos and 1 for undated ones, which puts the undated last. The
        // id then settles equal dates, without which OFFSET could repeat or skip photos between
        // pages.
        sql.append(" ORDER BY ").append(kDate).append(" IS NULL, ").append(kDate);
        // Pages, since ordering a whole library to read its newest few
        // hundred costs more than ordering the top of it again and again.
        sql += " DESC, p.id DESC LIMIT :page OFFSET :offset";
        Stmt stmt = prepare(sql);
        if (!stmt) return false;
        bindVisibility(stmt.get());
        bind(stmt.get(), ":from", fetch.from);
        bind(stmt.get(), ":until", fetch.until);
        if (fetch.flaggedOnly) bind(stmt.get(), ":flagged", shotwell::kFlagFlagged);
        for (std::size_t i = 0; i < fetch.namePrefixes.size(); ++i) {
            // The pattern looks for the prefix right after a slash: "WAVE" becomes "%/WAVE%". LIKE
            // ignores the case of ASCII letters.
            const std::string pattern = "%/" + likeEscaped(fetch.namePrefixes[i]) + "%";
            const std::string name = ":name" + std::to_string(i);
            // SQLITE_TRANSIENT makes SQLite copy the text, since pattern is gone after this round
            // of the loop.
            sqlite3_bind_text(stmt.get(), index(stmt.get(), name.c_str()), pattern.c_str(),
                              static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
        }
        if (fetch.album && fetch.album->kind == LibraryAlbum::Kind::event)
            bind(stmt.get(), ":album", fetch.album->id);
        if (!ids.empty())
            sqlite3_bind_text(stmt.get(), index(stmt.get(), ":ids"), ids.c_str(),
                              static_cast<int>(ids.size()), SQLITE_TRANSIENT);
        bind(stmt.get(), ":page", kPage);
        // For 2500 matches the offsets are 0, 1000 and 2000, and the last page, with 500 rows,
        // ends the read. A total that is an exact multiple of kPage costs one more, empty page.
        for (std::int64_t offset = 0;; offset += kPage) {
            bind(stmt.get(), ":offset", offset);
            std::int64_t rows = 0;
            for (;;) {
                const int rc = sqlite3_step(stmt.get());
                if (rc == SQLITE_DONE) break;
                if (rc != SQLITE_ROW) return fail();
                ++rows;
                if (!take(photoOf(stmt.get()))) return true;
            }
            if (rows < kPage) return true;
            // A stepped statement must be reset before a parameter can be bound again. The reset
            // keeps the other bindings, so the offset alone is set anew.
            sqlite3_reset(stmt.get());
        }
    }

    // Events come first, then tags, each group by id. Entries with an empty title are left out,
    // and a failure in either table gives nullopt rather than half a list.
    std::optional<std::vector<LibraryAlbum>> albums() override {
        std::vector<LibraryAlbum> out;
        Stmt events = prepare("SELECT id, name FROM EventTable ORDER BY id");
        if (!events) return std::nullopt;
        int rc;
        while ((rc = sqlite3_step(events.get())) == SQLITE_ROW) {
            std::string title = text(events.get(), 1);
            if (!title.empty())
                out.push_back(
                    {LibraryAlbum::Kind::event, sqlite3_column_int64(events.get(), 0), title});
        }
        // fail() runs for its effect on error_, and the value returned is the nullopt after the
        // comma.
        if (rc != SQLITE_DONE) return fail(), std::nullopt;
        Stmt tags = prepare("SELECT id, name FROM TagTable ORDER BY id");
        if (!tags) return std::nullopt;
        while ((rc = sqlite3_step(tags.get())) == SQLITE_ROW) {
            std::string title = tagTitle(text(tags.get(), 1));
            if (!title.empty())
                out.push_back(
                    {LibraryAlbum::Kind::tag, sqlite3_column_int64(tags.get(), 0), title});
        }
        if (rc != SQLITE_DONE) return fail(), std::nullopt;
        return out;
    }

    // An id that does not exist and a photo the library hides both give nullopt without touching
    // error_. A failed read also gives nullopt, but records its reason.
    std::optional<LibraryPhoto> photo(std::int64_t id) override {
        Stmt stmt = prepare(std::string(kSelectPhotos) + " AND p.id = :id");
        if (!stmt) return std::nullopt;
        bindVisibility(stmt.get());
        bind(stmt.get(), ":id", id);
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW) return photoOf(stmt.get());
        if (rc != SQLITE_DONE) fail();
        return std::nullopt;
    }

    std::string error() const override { return error_; }

  private:
    Stmt prepare(const std::string& sql) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw,
                               nullptr) != SQLITE_OK) {
            // The message is copied before further calls on the connection, which may replace it.
            fail();
            sqlite3_finalize(raw);
            return nullptr;
        }
        return Stmt(raw);
    }
    // Returns false so that a bool method can record the error and return in one statement.
    bool fail() {
        error_ = errorOf(db_.get());
        return false;
    }
    static int index(sqlite3_stmt* stmt, const char* name) {
        return sqlite3_bind_parameter_index(stmt, name);
    }
    // An absent value binds nothing. That suits photos(), which adds ":from" and ":until" to the
    // SQL just when they are set.
    static void bind(sqlite3_stmt* stmt, const char* name, std::optional<std::int64_t> value) {
        if (value) sqlite3_bind_int64(stmt, index(stmt, name), *value);
    }
    // Needed for each statement built on kSelectPhotos: an unbound parameter reads as NULL, and
    // the conditions would then drop every row.
    static void bindVisibility(sqlite3_stmt* stmt) {
        bind(stmt, ":invisible", kInvisible);
        bind(stmt, ":rejected", shotwell::kRatingRejected);
    }
    std::optional<std::string> tagList(std::int64_t tag) {
        Stmt stmt = prepare("SELECT photo_id_list FROM TagTable WHERE id = :id");
        if (!stmt) return std::nullopt;
        bind(stmt.get(), ":id", tag);
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW) return text(stmt.get(), 0);
        if (rc == SQLITE_DONE) return std::string();
        fail();
        return std::nullopt;
    }

    std::unique_ptr<BusyWait> busy_;  // outlives the connection that calls it
    Db db_;
    std::string error_;
};

// stat follows symbolic links, so a link to a regular file counts. A folder, a missing file or one
// that cannot be examined does not.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ShotwellLibrary::ShotwellLibrary(std::string database, std::string thumbnails)
    : ShotwellLibrary(std::move(database), std::move(thumbnails), Busy{}) {}

ShotwellLibrary::ShotwellLibrary(std::string database, std::string thumbnails, Busy busy)
    : database_(std::move(database)), thumbnails_(std::move(thumbnails)), busy_(std::move(busy)) {}

ShotwellLibrary ShotwellLibrary::forUser(const std::string& dataHome,
                                         const std::string& cacheHome) {
    return ShotwellLibrary(dataHome + "/" + std::string(shotwell::kDatabase),
                           cacheHome + "/" + std::string(shotwell::kThumbnails));
}

bool ShotwellLibrary::exists() const {
    return isRegularFile(database_);
}

std::string ShotwellLibrary::readOnlyUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        // Left bare, "%" would start an escape, so that "a%20b" would open "a b", while "?" would
        // begin the parameters and "#" the fragment. "?" is 0x3F and becomes "%3F" from its two
        // halves.
        if (c == '%' || c == '?' || c == '#') {
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            uri += c;
        }
    }
    return uri + "?mode=ro";
}

// A missing file gives neither a reader nor an error, which tells callers there is no library. In
// the other failures the reader is empty and the error says why.
PhotoLibrary::Opened ShotwellLibrary::open() {
    if (!exists()) return {};
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(readOnlyUri(database_).c_str(), &raw,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the result is checked, because SQLite may hand out a connection even when
    // opening fails, and that one has to be closed too.
    Db db(raw);
    if (rc != SQLITE_OK) return {nullptr, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
    // On the heap so that its address stays the same when ownership moves into the reader.
    auto busy = std::make_unique<BusyWait>(busy_);
    busy->install(db.get());
    // Reading the schema is the first read: a locked, damaged or foreign
    // file fails here rather than halfway through a search.
    sqlite3_stmt* probe = nullptr;
    // Preparing is enough to make SQLite load the schema and check that the named columns exist,
    // so the statement is never stepped.
    const int ok = sqlite3_prepare_v2(
        db.get(),
        "SELECT id, filename, width, height, timestamp, exposure_time, event_id, flags, rating, "
        "file_format, editable_id FROM PhotoTable LIMIT 0",
        -1, &probe, nullptr);
    Stmt guard(probe);
    if (ok != SQLITE_OK) return {nullptr, errorOf(db.get())};
    return {std::make_unique<ShotwellReader>(std::move(db), std::move(busy)), {}};
}

// Takes the first scale, in the order of kThumbnailScales, that is at least side and has a file on
// disk. The result is the smallest fit as long as that array ascends.
std::optional<std::string> ShotwellLibrary::cachedPicture(std::int64_t id, int side) const {
    if (id < 0) return std::nullopt;
    char name[48];
    // The id is padded to 16 hex digits: 42 gives "thumb000000000000002a.jpg". The prefix is
    // copied into a string because a view need not end in the NUL that "%s" relies on.
    std::snprintf(name, sizeof name, "%s%016llx.jpg",
                  std::string(shotwell::kPhotoSourcePrefix).c_str(),
                  static_cast<unsigned long long>(id));
    for (const int scale : shotwell::kThumbnailScales) {
        if (scale < side) continue;
        std::string path = thumbnails_ + "/thumbs" + std::to_string(scale) + "/" + name;
        if (isRegularFile(path)) return path;
    }
    return std::nullopt;
}

}  // namespace tarnix::platform::photolib
