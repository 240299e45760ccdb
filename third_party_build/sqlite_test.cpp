// Proves the SQLite we link is the pinned one with the features the stores need.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Each database test builds its own in-memory database, so no rows carry over between tests. Db
// owns the connection and closes it when the test scope ends; sqlite3_close refuses while a
// statement is still open, so statements have to be finalized first.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Db openMemory() {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // Wrapped even after a failed open, because SQLite usually hands back a handle that still
    // needs closing.
    return Db(raw);
}

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    // Copy the message before sqlite3_free releases it; err stays null on success.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    // A fatal assertion here returns from this helper, not from the calling test.
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << msg;
}

long long countMatches(sqlite3* db, const char* pattern) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT count(*) FROM docs WHERE docs MATCH ?1", -1, &st, nullptr),
        SQLITE_OK);
    // SQLITE_STATIC makes no copy, so pattern must stay valid until the finalize below.
    sqlite3_bind_text(st, 1, pattern, -1, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    long long n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

TEST(SqliteDependency, IsThePinnedVersionAndThreadSafe) {
    EXPECT_STREQ(sqlite3_libversion(), "3.50.4");
    // Encoded as major * 1000000 + minor * 1000 + patch: 3, 50, 4 gives 3050004.
    EXPECT_EQ(sqlite3_libversion_number(), 3050004);
    EXPECT_NE(sqlite3_threadsafe(), 0);
    EXPECT_EQ(sqlite3_compileoption_used("ENABLE_FTS5"), 1);
}

TEST(SqliteDependency, ContentlessTrigramTableWithDelete) {
    Db db = openMemory();
    exec(db.get(),
         "CREATE VIRTUAL TABLE docs USING fts5(body, tokenize='trigram', content='', "
         "contentless_delete=1)");
    exec(db.get(), "INSERT INTO docs(rowid, body) VALUES (1, 'quarterly report draft')");
    exec(db.get(), "INSERT INTO docs(rowid, body) VALUES (2, 'holiday photos')");
    EXPECT_EQ(countMatches(db.get(), "report"), 1);
    // Trigram tokens match inside words, so "oto" finds "photos"; a pattern needs at least three
    // characters.
    EXPECT_EQ(countMatches(db.get(), "oto"), 1);
    exec(db.get(), "DELETE FROM docs WHERE rowid = 1");
    EXPECT_EQ(countMatches(db.get(), "report"), 0);
    EXPECT_EQ(countMatches(db.get(), "photo"), 1);
}

TEST(SqliteDependency, DoubleQuotedStringsAreIdentifiersOnly) {
    Db db = openMemory();
    exec(db.get(), "CREATE TABLE t(a)");
    char* err = nullptr;
    // The unknown name must fail at prepare, since t has no rows; with the string fallback enabled
    // this would succeed.
    int rc = sqlite3_exec(db.get(), "SELECT \"no_such_column\" FROM t", nullptr, nullptr, &err);
    sqlite3_free(err);
    EXPECT_NE(rc, SQLITE_OK);
}

TEST(SqliteDependency, JsonFunctions) {
    Db db = openMemory();
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT json_extract('{\"a\":[1,2]}', '$.a[1]')", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // JSON array indexes start at zero, so [1] picks 2.
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
}

}  // namespace
