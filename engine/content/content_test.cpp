/*
 * Tests full-text matching over file bodies kept in an SQLite database, using real files in a
 * temporary folder. Bodies are written with storeBodies; Content then opens the database and
 * matchIds turns matching rows into ids of records in the name index. A row yields an id only if
 * its path has a record there, so tests that expect hits both store a body and call addFile.
 * Seeding comes before a read-only open, which refuses a missing or half-made database. Other
 * tests lock, damage or grow the file, or lower the store's bounds, then check the returned status
 * and walkCut.
 */
#include "content/content.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "content/test_support.h"
#include "core/test_support.h"
#include "index/index.h"

namespace tarnix::content {
namespace {

using enginetest::LogCapture;
using enginetest::TempDir;
using index::Kind;
using testing::storeBodies;
using testing::StoredBody;

// One SQL statement on its own connection; the first column of its first row.
std::string queryOne(const std::string& db, const std::string& sqlText) {
    sqlite3* c = nullptr;
    sqlite3_stmt* s = nullptr;
    // Stays "<error>" if the open, the prepare or the step fails, so callers can tell failure from
    // a statement that gives no row, which yields an empty string.
    std::string v = "<error>";
    // Without SQLITE_OPEN_CREATE a missing file is an error here; a check can never create the
    // database it is asking about.
    if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(c, sqlText.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            const auto* t = sqlite3_column_text(s, 0);
            // A NULL column reads as an empty string. The text belongs to the statement, so it is
            // copied into the result before the finalize below releases it.
            v = t ? reinterpret_cast<const char*>(t) : "";
        } else if (rc == SQLITE_DONE) {
            v = "";
        }
    }
    // Both calls accept null, so the failure paths need no branches. The statement goes first:
    // sqlite3_close refuses a connection that still has one. A failed open can also leave a handle
    // that must be closed.
    sqlite3_finalize(s);
    sqlite3_close(c);
    return v;
}

// Fixture giving each test its own temporary folder and empty name index. Nothing is opened in
// advance, so a test controls whether the database exists before its first open.
class Store : public ::testing::Test {
  protected:
    std::string dbFile() const { return dir / "index/content.sqlite"; }

    // A failed open is recorded as a test failure and returned as null, so callers assert on the
    // pointer before using it. The cap argument of 0 selects kDefaultBodyCap.
    std::unique_ptr<Content> openWritable() {
        auto c = Content::open(dir.path(), true, 0);
        EXPECT_TRUE(c.ok()) << (c.ok() ? "" : errorName(c.error()));
        return c.ok() ? std::move(*c) : nullptr;
    }
    std::unique_ptr<Content> openRo() {
        auto c = Content::openReadOnly(dir.path());
        EXPECT_TRUE(c.ok()) << (c.ok() ? "" : errorName(c.error()));
        return c.ok() ? std::move(*c) : nullptr;
    }
    // Creates the database and stores `bodies` in it.
    void seed(std::span<const StoredBody> bodies) {
        // The returned store is a temporary that is destroyed when this statement ends, so it is
        // closed before storeBodies writes to the file. A failed ASSERT leaves only this helper;
        // the calling test carries on.
        ASSERT_TRUE(openWritable());
        std::string err;
        ASSERT_TRUE(storeBodies(dbFile(), bodies, &err)) << err;
    }
    // A record for `/r/<name>` in the name index.
    std::uint32_t addFile(std::string_view name) {
        // The folder record is made on the first call and reused after that; root being 0 means it
        // does not exist yet.
        if (root == 0) root = index.addRecordFull(0, "/r", Kind::directory, 0, 0, 0, 0, 0).value();
        return index.addRecordFull(root, name, Kind::file, 0, 1, 1, 0, 0).value();
    }

    TempDir dir;
    index::Index index;
    std::uint32_t root = 0;
};

TEST_F(Store, WritableOpenCreatesAPrivateVersionOneDatabase) {
    auto c = openWritable();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->inMemory());
    EXPECT_FALSE(c->readOnly());
    EXPECT_EQ(c->files(), 0u);
    EXPECT_EQ(c->bodyCap(), kDefaultBodyCap);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "index").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: the
    // owner alone may enter the folder or read the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(dbFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(queryOne(dbFile(), "PRAGMA user_version"), "1");
    // The IN filter hides the extra tables that the full-text index makes for itself, such as
    // body_data, and the inner ORDER BY fixes the order of the joined names.
    EXPECT_EQ(queryOne(dbFile(),
                       "SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema "
                       "WHERE name IN ('meta', 'body') ORDER BY name)"),
              "body,meta");
}

TEST_F(Store, AnotherSchemaVersionIsDroppedAndRebuilt) {
    const StoredBody one[] = {{"/r/a.txt", "alpha beta", 5, 10}};
    // Each round starts from the database the previous one left. Versions 0 and 2 end in an empty
    // store at version 1, which seed fills again, so the last round finds exactly one body and
    // must keep it.
    for (const char* version : {"0", "2", "1"}) {
        SCOPED_TRACE(version);
        seed(one);
        ASSERT_EQ(queryOne(dbFile(), std::string("PRAGMA user_version=") + version), "");
        auto c = openWritable();
        ASSERT_TRUE(c);
        const bool kept = std::string(version) == "1";
        EXPECT_EQ(c->files(), kept ? 1u : 0u);
        EXPECT_EQ(queryOne(dbFile(), "SELECT count(*) FROM meta"), kept ? "1" : "0");
        EXPECT_EQ(queryOne(dbFile(), "PRAGMA user_version"), "1");
    }
}

TEST_F(Store, WritableOpenLoadsTheStampsOfStoredBodies) {
    // The first time is about 1.7e18, beyond the 2^53 (about 9e15) up to which a double holds
    // every integer, so a detour through floating point would change its last digits. The second
    // checks that a negative time survives.
    const StoredBody bodies[] = {{"/r/a.txt", "x", 1'700'000'000'123'456'789, 42},
                                 {"/r/b.txt", "y", -5, -7}};
    seed(bodies);
    auto c = openWritable();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->files(), 2u);
    // Stamps are keyed by the hash of the full path, so the lookup must hash the same string that
    // was stored.
    const Known* a = c->known().find(index::pathHash("/r/a.txt"));
    const Known* b = c->known().find(index::pathHash("/r/b.txt"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, (Known{1'700'000'000'123'456'789, 42}));
    EXPECT_EQ(*b, (Known{-5, 0}));  // a negative size reads as 0
}

TEST_F(Store, UnusableFolderFallsBackToMemory) {
    std::ofstream(dir / "file") << "not a folder";
    LogCapture log;
    // The given folder lies at a regular file, so no index folder can be made beneath it. The open
    // still succeeds, and the cap of 7 has to carry over to the in-memory store.
    auto c = Content::open(dir / "file/", true, 7);
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE((*c)->inMemory());
    EXPECT_EQ((*c)->bodyCap(), 7u);
    EXPECT_TRUE(log.has("content: cannot open " + (dir / "file/") +
                        "/index/content.sqlite (NotDir); using in-memory index"));
    std::vector<std::uint32_t> out;
    // Only the status matters: the in-memory store must have working tables, even though it holds
    // no bodies.
    EXPECT_TRUE(
        (*c)->matchIds(index, std::vector<std::string_view>{"abc"}, true, 5, nullptr, out).ok());

    auto mem = Content::open(dir.path(), false, 0);  // not persistent: nothing on disk
    ASSERT_TRUE(mem.ok());
    EXPECT_TRUE((*mem)->inMemory());
    EXPECT_FALSE(std::filesystem::exists(dbFile()));
}

TEST_F(Store, ReadOnlyOpenWaitsForTheFileAndNeverCreatesIt) {
    {
        LogCapture log;
        auto missing = Content::openReadOnly(dir.path());
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error(), Error::FileNotFound);
        // A reader may ask before the database exists, so a missing file gives an error code
        // without a log line, and not even the index folder is created.
        EXPECT_TRUE(log.lines().empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "index"));
    }
    const StoredBody bodies[] = {{"/r/a.txt", "alpha"}, {"/r/b.txt", "beta"}};
    seed(bodies);
    auto c = openRo();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->readOnly());
    EXPECT_EQ(c->files(), 2u);
    EXPECT_EQ(c->deltaPath(), dir / "index/content-delta.log");
    EXPECT_EQ(c->bodyCap(), kDefaultBodyCap);
    // The count is the one read at open.
    const StoredBody more[] = {{"/r/c.txt", "gamma"}};
    ASSERT_TRUE(storeBodies(dbFile(), more));
    EXPECT_EQ(c->files(), 2u);
}

// The helper makes its store in steps (the file, its journal mode, each
// table) while the main program looks for it at every search: a store caught
// half made is not there yet, quietly, as a missing file is, and opens once
// it is made.
TEST_F(Store, AStoreBeingMadeIsNotThereYetAndNothingIsLogged) {
    struct Case {
        const char* what;
        std::vector<const char*> steps;  // the writer's, on a connection it keeps
    };
    const Case cases[] = {
        {"an empty file", {}},
        {"the file locked while the writer sets it up",
         {"BEGIN EXCLUSIVE", "CREATE TABLE meta (path TEXT PRIMARY KEY)"}},
        {"one table made",
         {"PRAGMA journal_mode=WAL", "PRAGMA user_version=1",
          "CREATE TABLE meta (path TEXT PRIMARY KEY, mtime_ns INTEGER NOT NULL, "
          "size INTEGER NOT NULL, indexed_ms INTEGER NOT NULL)"}},
    };
    std::filesystem::create_directories(dir / "index");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The side files go as well, since a leftover log or journal from one case could be
        // applied to the next case's new file.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(dbFile() + suffix);
        std::ofstream(dbFile()).flush();
        sqlite3* writer = nullptr;
        // This connection stays open during the read-only attempt. Closing it would end the
        // transaction of the second case, and in the third would fold the write-ahead log back
        // into the main file.
        ASSERT_EQ(sqlite3_open_v2(dbFile().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        for (const char* step : c.steps)
            ASSERT_EQ(sqlite3_exec(writer, step, nullptr, nullptr, nullptr), SQLITE_OK) << step;
        {
            LogCapture log;
            auto ro = Content::openReadOnly(dir.path());
            ASSERT_FALSE(ro.ok());
            EXPECT_EQ(ro.error(), Error::Unavailable);
            // Each logged line becomes its own failure, so a broken run shows the text that should
            // not have been written.
            for (const auto& [level, text] : log.lines()) ADD_FAILURE() << text;
        }
        sqlite3_close(writer);
    }
    const StoredBody bodies[] = {{"/r/a.txt", "alpha"}};
    // The file still holds what the last case left, version 1 with meta and no body table. The
    // writable open inside seed has to complete it before the body can be stored.
    seed(bodies);
    auto c = openRo();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->files(), 1u);
}

TEST(MatchText, QuotesEveryTermSoNoneIsSyntax) {
    struct Case {
        std::vector<std::string_view> terms;
        bool all;
        std::string want;
    };
    // Each term becomes a quoted string, with inner quotes doubled: say "hi" turns into "say
    // ""hi""". Operators such as NEAR and * thus lose their meaning, and the flag alone picks AND
    // or OR as the joiner.
    const Case cases[] = {
        {{"alpha", "beta"}, false, "\"alpha\" OR \"beta\""},
        {{"alpha", "beta"}, true, "\"alpha\" AND \"beta\""},
        {{"say \"hi\""}, true, "\"say \"\"hi\"\"\""},
        {{"NEAR(a b)", "*"}, true, "\"NEAR(a b)\" AND \"*\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Content::matchText(c.terms, c.all), c.want);
}

// Fixture with five stored bodies but records for only four of them. The body of gone.txt matches
// some queries and must never appear in a result.
class Matches : public Store {
  protected:
    void SetUp() override {
        const StoredBody bodies[] = {
            {"/r/a.txt", "the quick brown fox jumps"},
            {"/r/b.md", "quick silver and brown bread"},
            {"/r/c.txt", "she said \"hello world\" loudly"},
            {"/r/d.txt", "use AND or NEAR(x y) in queries * ^"},
            {"/r/gone.txt", "quick brown fox, but the index forgot it"},
        };
        seed(bodies);
        for (const char* n : {"a.txt", "b.md", "c.txt", "d.txt"}) ids[n] = addFile(n);
    }
    // Returns ids in the order the store gave them. Tests that don't care about ranking sort the
    // result before comparing.
    std::vector<std::uint32_t> match(Content& c, std::vector<std::string_view> terms, bool all,
                                     std::size_t limit = 100,
                                     const MatchPredicate* pred = nullptr) {
        std::vector<std::uint32_t> out;
        const Status st = c.matchIds(index, terms, all, limit, pred, out);
        EXPECT_TRUE(st.ok()) << errorName(st.error());
        return out;
    }
    std::vector<std::uint32_t> idsOf(std::vector<const char*> names) {
        std::vector<std::uint32_t> v;
        // A name that SetUp did not add would silently get id 0 through operator[], so pass only
        // the four indexed names.
        for (const char* n : names) v.push_back(ids[n]);
        std::sort(v.begin(), v.end());
        return v;
    }
    std::map<std::string, std::uint32_t> ids;
};

TEST_F(Matches, TermsAreLiteralStringsJoinedByAndOrOr) {
    struct Case {
        std::vector<std::string_view> terms;
        bool all;
        std::vector<const char*> want;
    };
    // Matching ignores case, so AND finds "and" in b.md as well as the capitals in d.txt. Quotes
    // and other punctuation inside a term are matched as text. For fox and bread together nothing
    // matches, because the two words are in different bodies.
    const Case cases[] = {
        {{"quick brown"}, true, {"a.txt"}},  // a phrase; gone.txt is not in the index
        {{"quick", "brown"}, true, {"a.txt", "b.md"}},
        {{"FOX", "bread"}, false, {"a.txt", "b.md"}},
        {{"fox", "bread"}, true, {}},
        {{"said \"hello"}, true, {"c.txt"}},
        {{"\"hello world\""}, true, {"c.txt"}},
        {{"NEAR(x"}, true, {"d.txt"}},
        {{"AND"}, true, {"b.md", "d.txt"}},
        {{"* ^"}, true, {"d.txt"}},
        {{"NOT", "NEAR"}, false, {"d.txt"}},
        {{"zzz"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Content::matchText(c.terms, c.all));
        // Both stores are open on the same file at once and must give the same answer for each
        // case.
        for (auto& store : {openWritable(), openRo()}) {
            ASSERT_TRUE(store);
            auto got = match(*store, c.terms, c.all);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, idsOf(c.want));
            EXPECT_FALSE(store->walkCut());
        }
    }
}

TEST_F(Matches, LimitCountsOnlyAcceptedRecords) {
    std::vector<StoredBody> many;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("m" + std::to_string(i) + ".txt");
    for (const auto& n : names) {
        addFile(n);
        many.push_back({"", "common words here"});
    }
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back("/r/" + n);
    for (std::size_t i = 0; i < many.size(); ++i) many[i].path = paths[i];
    ASSERT_TRUE(storeBodies(dbFile(), many));
    auto c = openRo();
    ASSERT_TRUE(c);

    struct Ctx {
        int calls = 0;
    } ctx;
    // Accepts odd ids only and counts how often it is asked, which shows how far the walk went.
    const MatchPredicate odd{&ctx, [](void* p, std::uint32_t id) {
                                 ++static_cast<Ctx*>(p)->calls;
                                 return id % 2 == 1;
                             }};
    std::vector<std::uint32_t> out = {999};  // ids already there stay
    ASSERT_TRUE(
        c->matchIds(index, std::vector<std::string_view>{"common"}, true, 3, &odd, out).ok());
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 999u);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i] % 2, 1u);
    // Refused records must not use up the limit. Where ids alternate in parity, three odd ones
    // take five calls if the first is odd and six if it is even; a walk that ignored the limit
    // would ask about all ten.
    EXPECT_GE(ctx.calls, 5);
    EXPECT_LE(ctx.calls, 7);

    ctx.calls = 0;
    out = {999};
    // A limit of 0 succeeds at once: the output keeps its earlier id and the predicate is never
    // asked.
    ASSERT_TRUE(
        c->matchIds(index, std::vector<std::string_view>{"common"}, true, 0, &odd, out).ok());
    EXPECT_EQ(out, std::vector<std::uint32_t>{999});
    EXPECT_EQ(ctx.calls, 0);
}

TEST_F(Matches, ABusyDatabaseIsAStoreFailureNotABadQuery) {
    // A writer in rollback-journal mode holding its write lock keeps readers out.
    ASSERT_EQ(queryOne(dbFile(), "PRAGMA journal_mode=DELETE"), "delete");
    auto c = openRo();
    ASSERT_TRUE(c);
    const auto before = match(*c, {"quick"}, true);
    // The two are a.txt and b.md; gone.txt also contains the word but has no record.
    ASSERT_EQ(before.size(), 2u);

    sqlite3* w = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbFile().c_str(), &w, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(w, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::uint32_t> out;
    const Status busy =
        c->matchIds(index, std::vector<std::string_view>{"quick"}, true, 10, nullptr, out);
    ASSERT_FALSE(busy.ok());
    // The query is valid and fails only when its rows are read, so the error names the step and
    // not the search text.
    EXPECT_EQ(busy.error(), Error::SqliteStep);
    ASSERT_EQ(sqlite3_exec(w, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(w);

    // The same store object must recover once the lock is gone, with the same ids in the same
    // order and no reopening.
    EXPECT_EQ(match(*c, {"quick"}, true), before);  // nothing lost
}

TEST_F(Store, ACorruptFileFailsTheMatchAndIsLeftAsItWas) {
    std::vector<std::string> paths;
    std::vector<StoredBody> bodies;
    for (int i = 0; i < 200; ++i) paths.push_back("/r/f" + std::to_string(i) + ".txt");
    for (const auto& p : paths) bodies.push_back({p, "some searchable text for the index pages"});
    seed(bodies);
    // The root page of the full-text index's data is overwritten; the
    // schema, the index's configuration and meta stay readable.
    const std::size_t page = std::stoul(queryOne(dbFile(), "PRAGMA page_size"));
    // SQLite numbers pages from 1, so page n covers bytes (n - 1) * page up to n * page. With root
    // 5 and pages of 4096 bytes, the fill below covers 16384 up to 20480.
    const std::size_t root = std::stoul(
        queryOne(dbFile(), "SELECT rootpage FROM sqlite_schema WHERE name = 'body_data'"));
    std::string bytes = enginetest::slurp(dbFile());
    ASSERT_GE(bytes.size(), root * page);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>((root - 1) * page),
              bytes.begin() + static_cast<std::ptrdiff_t>(root * page), '\xA5');
    std::ofstream(dbFile(), std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    // The open succeeds because it does not touch the damaged page; the damage shows only when a
    // match reads the index.
    auto c = openRo();
    ASSERT_TRUE(c);
    std::vector<std::uint32_t> out;
    const Status st =
        c->matchIds(index, std::vector<std::string_view>{"searchable"}, true, 10, nullptr, out);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), Error::SqliteStep);
    // The comparison is byte for byte: a reader reports the damage and must not repair, rebuild or
    // truncate the file.
    EXPECT_EQ(enginetest::slurp(dbFile()), bytes);
}

TEST_F(Store, AWalkStoppedByTheRowCapSaysSo) {
    // More matching rows than the cap, none in the name index: the walk
    // ends at the cap without reaching its limit.
    constexpr std::size_t kCap = 40;
    std::vector<std::string> paths;
    // The bound is inclusive, so 41 rows are stored against a cap of 40. With no records for these
    // paths the limit of 1 is never reached, and only the cap can end the walk early.
    for (std::size_t i = 0; i <= kCap; ++i) paths.push_back("/gone/" + std::to_string(i));
    std::vector<StoredBody> bodies;
    bodies.reserve(paths.size());
    for (const auto& p : paths) bodies.push_back({p, "abc"});
    seed(bodies);
    auto c = openRo();
    ASSERT_TRUE(c);
    c->setRowCap(kCap);
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(
        c->matchIds(index, std::vector<std::string_view>{"abc"}, true, 1, nullptr, out).ok());
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(c->walkCut());
    c->setRowCap(kCap + 1);  // exactly as many rows as the cap: nothing cut
    ASSERT_TRUE(
        c->matchIds(index, std::vector<std::string_view>{"abc"}, true, 1, nullptr, out).ok());
    EXPECT_FALSE(c->walkCut());
    // A match without any rows also leaves walkCut false; the flag describes the latest match, not
    // earlier ones.
    ASSERT_TRUE(
        c->matchIds(index, std::vector<std::string_view>{"zzz"}, true, 1, nullptr, out).ok());
    EXPECT_FALSE(c->walkCut());
}

TEST_F(Store, AReadOnlyStoreFindsBodiesStoredAfterItOpened) {
    // The reader maps the file; the writer then grows it well past what was
    // mapped, and a checkpoint moves the new pages from the log into it.
    const StoredBody first[] = {{"/r/f0.txt", "early text"}};
    seed(first);
    addFile("f0.txt");
    auto c = openRo();
    ASSERT_TRUE(c);
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(
        c->matchIds(index, std::vector<std::string_view>{"text"}, true, 10, nullptr, out).ok());
    ASSERT_EQ(out.size(), 1u);

    constexpr int kMore = 300;
    std::vector<std::string> paths, texts;
    std::vector<std::uint32_t> want;
    for (int i = 1; i <= kMore; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        want.push_back(addFile(name));
        paths.push_back("/r/" + name);
        // The padding makes the file grow: 300 bodies of 2000 bytes are about 600000 bytes, well
        // over the 262144 that the size check below asks for.
        texts.push_back("later text " + std::to_string(i) + std::string(2000, 'x'));
    }
    std::vector<StoredBody> more;
    for (int i = 0; i < kMore; ++i) more.push_back({paths[i], texts[i]});
    const auto sizeBefore = std::filesystem::file_size(dbFile());
    ASSERT_TRUE(storeBodies(dbFile(), more));
    ASSERT_NE(queryOne(dbFile(), "PRAGMA wal_checkpoint(TRUNCATE)"), "<error>");
    ASSERT_GT(std::filesystem::file_size(dbFile()), sizeBefore + 256 * 1024);

    out.clear();
    ASSERT_TRUE(
        c->matchIds(index, std::vector<std::string_view>{"later"}, true, 1000, nullptr, out).ok());
    std::sort(out.begin(), out.end());
    // The records were added in rising id order, so want is already sorted. f0.txt is left out
    // because its text says "early" and not "later".
    EXPECT_EQ(out, want);
    EXPECT_FALSE(c->walkCut());
}

TEST_F(Store, PastTheRankedBoundTheNewestMatchesComeFirstAndTheMatchSaysSo) {
    // Twelve bodies stored in order (n0 oldest); "common" occurs one to four
    // times in each, so the ranking is not the storing order; "rare" is in
    // an old and a new body.
    constexpr int kBodies = 12;
    std::vector<std::string> paths, texts;
    for (int i = 0; i < kBodies; ++i) {
        const std::string name = "n" + std::to_string(i) + ".txt";
        addFile(name);
        paths.push_back("/r/" + name);
        std::string t;
        // The word occurs (i * 7) % 4 + 1 times: once in n0, four times in n1, three times in n2,
        // twice in n3. The filler after it runs from 10 to 18 letters, so body length varies too.
        for (int k = 0; k <= (i * 7) % 4; ++k) t += "common ";
        t += std::string(static_cast<std::size_t>(10 + (i * 5) % 9), 'f');
        if (i == 2 || i == 9) t += " rare";
        texts.push_back(t);
    }
    std::vector<StoredBody> bodies;
    for (int i = 0; i < kBodies; ++i) bodies.push_back({paths[i], texts[i]});
    seed(bodies);
    // A body stored again keeps its place among the oldest.
    const std::string changed = texts[0] + " common";
    // The body of n0 now has one more "common". It must still count as the oldest, otherwise the
    // expected order built from record ids would be wrong.
    const StoredBody again[] = {{paths[0], changed}};
    ASSERT_TRUE(storeBodies(dbFile(), again));

    const auto run = [&](Content& c, std::vector<std::string_view> terms, bool all,
                         std::size_t limit) {
        std::vector<std::uint32_t> out;
        EXPECT_TRUE(c.matchIds(index, terms, all, limit, nullptr, out).ok());
        return out;
    };
    struct Case {
        std::vector<std::string_view> terms;
        bool all;
        std::size_t ranked;  // the bound
        std::size_t limit;
        bool capped;
    };
    // The bound is tested against each term alone when terms are joined by AND. For common and
    // rare with bound 5, only n2 and n9 match both, yet "common" is in twelve bodies, so the
    // answer is newest first, n9 then n2, and is flagged.
    const Case cases[] = {
        {{"common"}, true, kBodies, 100, false},  // exactly the bound: every match ranked
        {{"common"}, true, 5, 100, true},
        {{"common"}, true, 5, 2, true},
        {{"rare"}, true, 5, 100, false},  // few matches: the designed answer
        // Any term (what a query excludes): every match, newest first, never cut.
        {{"rare", "common"}, false, 5, 100, false},
        {{"rare", "common"}, true, 1, 100, true},
        // Two matches, but one term alone matches more than the bound,
        // whichever term comes first.
        {{"common", "rare"}, true, 5, 100, true},
        {{"rare", "common"}, true, 5, 100, true},
        {{"rare", "rare"}, true, 5, 100, false},
        {{"common", "rare"}, true, kBodies, 100, false},
    };
    for (auto& store : {openWritable(), openRo()}) {
        ASSERT_TRUE(store);
        for (const Case& c : cases) {
            SCOPED_TRACE(Content::matchText(c.terms, c.all) + " bound " + std::to_string(c.ranked));
            // The bound persists on the store from one case to the next, so it is reset first. The
            // full run then gives the ranking that the bounded answer is compared with.
            store->setRankedBodies(kRankedBodies);
            const std::vector<std::uint32_t> full = run(*store, c.terms, c.all, 100);
            ASSERT_FALSE(store->walkCut());
            store->setRankedBodies(c.ranked);
            const std::vector<std::uint32_t> got = run(*store, c.terms, c.all, c.limit);
            EXPECT_EQ(store->walkCut(), c.capped);
            // The designed ranking of every match, or at most `ranked` of
            // the newest matches, newest first (record ids follow the
            // storing order).
            std::vector<std::uint32_t> want = full;
            // Sorting through reverse iterators puts the highest ids, and so the newest bodies,
            // first. An OR match has this order even when nothing was cut.
            if (!c.all) std::sort(want.rbegin(), want.rend());
            if (c.capped) {
                std::sort(want.rbegin(), want.rend());
                // The bound cuts before the limit does. For "common" with bound 5 and limit 2, the
                // newest five are n11 to n7, and the limit then leaves n11 and n10.
                want.resize(std::min(want.size(), c.ranked));
            }
            want.resize(std::min(want.size(), c.limit));
            EXPECT_EQ(got, want);
            EXPECT_EQ(run(*store, c.terms, c.all, c.limit), got);  // stable
        }
    }
}

}  // namespace
}  // namespace tarnix::content
