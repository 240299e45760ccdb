// Shotwell's photo library read from a database this program did not write:
// either the input's bytes as the whole database file (SQLite's own checks
// must turn any damage into an error), or a library of Shotwell's schema
// whose rows hold values of any type (text where a number belongs, blobs,
// NULLs, huge and negative numbers, paths with NUL bytes). The reader must
// never crash or hang; it lists only visible photos, newest first, with plain
// absolute paths or none, sizes that are not negative, titled albums, and a
// listed photo read again by its id is the same photo.
#include <sqlite3.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/photolib/shotwell_fixture.h"
#include "platform/photolib/shotwell_library.h"

using namespace tarnix::platform::photolib;
using tarnix::fuzz::require;

namespace {

// A value of any of SQLite's types, bound to a statement's parameter.
void bindValue(FuzzedDataProvider& input, sqlite3_stmt* stmt, int index) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            sqlite3_bind_null(stmt, index);
            break;
        case 1:
            sqlite3_bind_double(stmt, index, input.ConsumeFloatingPoint<double>());
            break;
        case 2: {
            const std::string text = input.ConsumeRandomLengthString(48);
            sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case 3: {
            const std::string blob = input.ConsumeRandomLengthString(48);
            sqlite3_bind_blob(stmt, index, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
            break;
        }
        case 4: {
            // A path as Shotwell writes one, maybe with a NUL inside.
            const std::string path = "/photos/" + input.ConsumeRandomLengthString(24);
            sqlite3_bind_text(stmt, index, path.data(), int(path.size()), SQLITE_TRANSIENT);
            break;
        }
        case 5: {
            // A tag's list of source ids.
            std::string list;
            for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
                list +=
                    ShotwellFixture::sourceId(input.ConsumeIntegralInRange<std::int64_t>(-2, 40)) +
                    ",";
            sqlite3_bind_text(stmt, index, list.data(), int(list.size()), SQLITE_TRANSIENT);
            break;
        }
        case 6:
            sqlite3_bind_int64(stmt, index, input.ConsumeIntegral<std::int64_t>());
            break;
        default:
            sqlite3_bind_int64(stmt, index, input.ConsumeIntegralInRange<std::int64_t>(-2, 40));
            break;
    }
}

// The rows of one table, each column's value of any type.
void fill(FuzzedDataProvider& input, sqlite3* db, const char* sql, int columns) {
    sqlite3_stmt* stmt = nullptr;
    require(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK);
    for (int rows = input.ConsumeIntegralInRange(0, 12); rows > 0; --rows) {
        for (int c = 1; c <= columns; ++c) bindValue(input, stmt, c);
        (void)sqlite3_step(stmt);  // a duplicate or NULL name is refused, as Shotwell would
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

// An empty library of Shotwell's schema, made once and copied for each run.
const std::string& emptyLibrary() {
    static const std::string path = [] {
        const std::string p = tarnix::fuzz::scratchFolder() + "/empty-library.db";
        ShotwellFixture schema(p);
        require(schema.ok());
        return p;
    }();
    return path;
}

void makeLibrary(FuzzedDataProvider& input, const std::string& path) {
    require(std::filesystem::copy_file(emptyLibrary(), path));
    sqlite3* db = nullptr;
    require(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    fill(input, db,
         "INSERT INTO PhotoTable (id, filename, width, height, timestamp, exposure_time, "
         "event_id, flags, rating, file_format, editable_id) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
         11);
    fill(input, db, "INSERT INTO BackingPhotoTable (id, filepath) VALUES (?,?)", 2);
    fill(input, db, "INSERT INTO EventTable (id, name) VALUES (?,?)", 2);
    fill(input, db, "INSERT INTO TagTable (id, name, photo_id_list) VALUES (?,?,?)", 3);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Newest first: dated photos by falling date, then undated ones.
bool inOrder(const LibraryPhoto& a, const LibraryPhoto& b) {
    const auto date = [](const LibraryPhoto& p) {
        return p.exposureTime ? p.exposureTime : p.fileTime;
    };
    const auto da = date(a), db = date(b);
    if (da && db) return *da >= *db;
    return da.has_value() || !db.has_value();
}

void checkPhoto(const LibraryPhoto& p) {
    for (const std::string* path : {&p.path, &p.editedPath}) {
        if (path->empty()) continue;
        require(path->front() == '/' && path->find('\0') == std::string::npos);
    }
    require(p.width >= 0 && p.height >= 0);
    if (p.exposureTime) require(*p.exposureTime > 0);
    if (p.fileTime) require(*p.fileTime > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string folder = tarnix::fuzz::freshScratchFolder("library");
    const std::string database = folder + "/photo.db";
    FuzzedDataProvider input(data + 1, size - 1);
    if (data[0] & 1)
        makeLibrary(input, database);
    else
        tarnix::fuzz::writeScratchFile("photo.db", std::span(data + 1, size - 1), folder);

    ShotwellLibrary library(database, folder + "/thumbs");
    PhotoLibrary::Opened opened = library.open();
    if (!opened.reader) return 0;
    PhotoLibraryReader& reader = *opened.reader;

    const std::optional<std::vector<LibraryAlbum>> albums = reader.albums();
    if (albums)
        for (const LibraryAlbum& a : *albums) require(!a.title.empty());

    LibraryFetch fetch;
    if (input.ConsumeBool()) fetch.from = input.ConsumeIntegral<std::int64_t>();
    if (input.ConsumeBool()) fetch.until = input.ConsumeIntegral<std::int64_t>();
    fetch.flaggedOnly = input.ConsumeBool();
    if (albums && !albums->empty() && input.ConsumeBool())
        fetch.album = (*albums)[input.ConsumeIntegralInRange<std::size_t>(0, albums->size() - 1)];
    for (int n = input.ConsumeIntegralInRange(0, 2); n > 0; --n)
        fetch.namePrefixes.push_back(input.ConsumeRandomLengthString(8));
    const std::size_t most = input.ConsumeIntegralInRange(1, 64);

    std::vector<LibraryPhoto> photos;
    reader.photos(fetch, [&](const LibraryPhoto& p) {
        photos.push_back(p);
        return photos.size() < most;
    });
    require(photos.size() <= most);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        checkPhoto(photos[i]);
        if (i > 0) require(inOrder(photos[i - 1], photos[i]));
        if (fetch.flaggedOnly) require(photos[i].flagged);
    }
    for (std::size_t i = 0; i < photos.size() && i < 4; ++i) {
        const std::optional<LibraryPhoto> again = reader.photo(photos[i].id);
        require(again && *again == photos[i]);
    }
    return 0;
}
