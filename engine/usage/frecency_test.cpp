/*
 * Checks the score formula by itself, then the store, mostly against a real frecency.db in a
 * temporary folder. The fixture opens stores on a clock the tests move by hand, so ages and
 * eviction order are exact. What the store reports from its map is set against what Peek reads
 * from the table through its own connection, because the two differ in places, such as ids and the
 * count of an evicted path. Captured log lines show which fallback was taken.
 */
#include "usage/frecency.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/test_support.h"

namespace enginetest = tarnix::enginetest;
namespace frecency = tarnix::frecency;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::pair<int, std::string>>;  // (level, text); 1 is a warning
using frecency::Store;

constexpr std::int64_t kDayMs = 24 * 3'600'000LL;

// A second connection that reads frecency.db behind the store's back.
class Peek {
  public:
    explicit Peek(const std::string& path) {
        // Opened without the create flag, so a database the store failed to make fails the test
        // here instead of appearing empty.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~Peek() { sqlite3_close(db_); }
    // The first column of every row of `sql`, as text.
    std::vector<std::string> column(const char* sql, std::string_view bind = {}) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        if (!bind.empty())
            sqlite3_bind_text(s, 1, bind.data(), static_cast<int>(bind.size()), SQLITE_TRANSIENT);
        std::vector<std::string> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.emplace_back(t ? t : "NULL");
        }
        sqlite3_finalize(s);
        return out;
    }
    void exec(const char* sql) {
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    }

  private:
    sqlite3* db_ = nullptr;
};

class FrecencyTest : public ::testing::Test {
  protected:
    std::unique_ptr<Store> open(bool persistent = true) {
        // The store asks for the time at each recorded open, so a test ages its rows by adding to
        // `clock`. The lambda holds the fixture's address, which is valid because the stores are
        // locals of the test body.
        return Store::open(persistent, dir + "/support", [this] { return clock; });
    }
    std::string dbPath() const { return dir + "/support/frecency.db"; }

    enginetest::TempDir tmp;
    enginetest::LogCapture log;
    std::string dir = tmp.path();
    std::int64_t clock = 1'700'000'000'000;
};

TEST(FrecencyScore, Values) {
    struct Case {
        const char* what;
        std::uint32_t opens;
        std::int64_t ageMs;
        double want;
    };
    // Five opens a day ago, worked through: the base is 0.55 * log2(6) + 0.45 = 1.872, the root
    // 2^0.25 = 1.189, and tanh(1.574) = 0.9176, rounded to four places, so the comparison below
    // needs a tolerance.
    const Case cases[] = {
        {"never opened", 0, 0, 0.0},
        {"once just now", 1, 0, std::tanh(1.0)},
        {"once 15 days ago", 1, 15 * kDayMs, std::tanh(0.5)},
        {"7 times just now", 7, 0, std::tanh(2.1)},
        {"5 times a day ago", 5, kDayMs, 0.9176},
        {"in the future counts as now", 1, -kDayMs, std::tanh(1.0)},
        {"saturated count", UINT32_MAX, 0, 1.0},
    };
    const std::int64_t now = 1'700'000'000'000;
    for (const auto& c : cases) {
        EXPECT_NEAR(frecency::frecencyNorm(c.opens, now - c.ageMs, now), c.want, 5e-4) << c.what;
    }
    // The widest span of times neither overflows nor leaves the range.
    const float far = frecency::frecencyNorm(1, INT64_MIN, INT64_MAX);
    // The age is 2^64 - 1 ms, about 2.1e11 days, whose fourth root is about 680, so the score is
    // near 1 / 680 = 0.0015. Signed subtraction would overflow here.
    EXPECT_GT(far, 0.0f);
    EXPECT_LT(far, 0.01f);
    EXPECT_EQ(frecency::frecencyNorm(1, now, now), static_cast<float>(std::tanh(1.0)));
}

TEST_F(FrecencyTest, SchemaIsCreatedAsWritten) {
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->inMemory());
    Peek peek(dbPath());
    // SQLite keeps the statement's text but drops IF NOT EXISTS, so the rest must match kSchema to
    // the space.
    EXPECT_EQ(peek.column("SELECT sql FROM sqlite_master WHERE name = 'frecency'"),
              std::vector<std::string>{"CREATE TABLE frecency (\n"
                                       "  path TEXT PRIMARY KEY,\n"
                                       "  file_id INTEGER,\n"
                                       "  opens INTEGER NOT NULL DEFAULT 0,\n"
                                       "  last_open_ms INTEGER NOT NULL,\n"
                                       "  last_mtime_ms INTEGER NOT NULL\n"
                                       ")"});
    EXPECT_EQ(
        peek.column("SELECT sql FROM sqlite_master WHERE name = 'frecency_last_open'"),
        std::vector<std::string>{"CREATE INDEX frecency_last_open ON frecency(last_open_ms DESC)"});
    // WAL mode is stored in the file, so a second connection sees it too.
    EXPECT_EQ(peek.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    struct stat st {};
    ASSERT_EQ(::stat(dbPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FrecencyTest, OpeningTwiceGivesOneRowWithTwoOpens) {
    auto s = open();
    ASSERT_TRUE(s);
    const std::uint64_t v0 = s->version();
    ASSERT_TRUE(s->recordOpen("/r/a.txt", 0, 0));
    clock += 5000;
    ASSERT_TRUE(s->recordOpen("/r/a.txt", 0, 0));
    EXPECT_EQ(s->version(), v0 + 2);
    // now() was moved by the second open, and it is the moment scores are measured from.
    EXPECT_EQ(s->now(), clock);
    ASSERT_EQ(s->rows().size(), 1u);
    const auto* row = s->find("/r/a.txt");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->opens, 2u);
    EXPECT_EQ(row->lastOpen, clock);
    EXPECT_EQ(row->sequence, s->sequence());
    Peek peek(dbPath());
    EXPECT_EQ(peek.column("SELECT opens || ' ' || last_open_ms FROM frecency"),
              std::vector<std::string>{"2 " + std::to_string(clock)});
}

TEST_F(FrecencyTest, FiveOpensADayAgoOutrankOneOpenNow) {
    auto s = open();
    ASSERT_TRUE(s);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->recordOpen("/often", 0, 0));
    clock += kDayMs;
    // Recording this open moves now() on by a day, so /often is scored as one day old and /once as
    // new.
    ASSERT_TRUE(s->recordOpen("/once", 0, 0));
    const auto* often = s->find("/often");
    const auto* once = s->find("/once");
    ASSERT_TRUE(often && once);
    const float a = frecency::frecencyNorm(often->opens, often->lastOpen, s->now());
    const float b = frecency::frecencyNorm(once->opens, once->lastOpen, s->now());
    EXPECT_NEAR(a, 0.918, 1e-3);
    EXPECT_NEAR(b, 0.7616, 1e-4);
}

TEST_F(FrecencyTest, RecordIdsAndTimesFollowTheIndex) {
    auto s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->recordOpen("/new.txt", 0, 0));  // not indexed yet
    EXPECT_EQ(s->find("/new.txt")->fileId, 0u);
    ASSERT_TRUE(s->recordOpen("/new.txt", 42, 123));  // indexed by now
    EXPECT_EQ(s->find("/new.txt")->fileId, 42u);
    EXPECT_EQ(s->find("/new.txt")->lastMtime, 123);
    ASSERT_TRUE(s->recordOpen("/new.txt", 0, 0));  // a known id is kept
    EXPECT_EQ(s->find("/new.txt")->fileId, 42u);
    Peek peek(dbPath());
    // The upsert wrote the zeros of the last call, though the map still holds 42. loadHot() does
    // not read file_id, so the difference does not come back at the next start.
    EXPECT_EQ(peek.column("SELECT file_id || ' ' || last_mtime_ms FROM frecency"),
              std::vector<std::string>{"0 0"});
}

// Ids start over when the index is rebuilt: a row must not hand its boost to
// whatever file gets its old id.
TEST_F(FrecencyTest, IdsAreConfirmedThroughThePath) {
    auto s = open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->recordOpen("/a", 7, 0));
    ASSERT_TRUE(s->recordOpen("/b", 8, 0));
    // After a rebuild id 7 names /b and /a has id 12.
    auto idOfPath = [](std::string_view p) -> std::uint32_t {
        return p == "/a" ? 12 : p == "/b" ? 7 : 0;
    };
    // Taken from rows() because find() gives a const row, which refreshId() cannot change.
    auto& a = s->rows().at(frecency::rowKey("/a"));
    EXPECT_EQ(Store::refreshId(a, idOfPath), 12u);
    EXPECT_EQ(Store::refreshId(s->rows().at(frecency::rowKey("/b")), idOfPath), 7u);
    auto* gone = &s->rows().at(frecency::rowKey("/b"));
    // A path gone from the index loses its id instead of keeping 7.
    EXPECT_EQ(Store::refreshId(*gone, [](std::string_view) -> std::uint32_t { return 0; }), 0u);
    s->clearFileIds();
    for (const auto& [key, row] : s->rows()) EXPECT_EQ(row.fileId, 0u) << row.path;
}

// The map holds at most 10,000 rows; the table keeps every row, and the
// 10,000 most recent come back at the next start.
TEST_F(FrecencyTest, TheRowPastTenThousandEvictsTheOldest) {
    auto path = [](std::size_t i) { return "/f/" + std::to_string(i); };
    {
        auto s = open();
        ASSERT_TRUE(s);
        // One pass more than the map holds, 10,001 opens, so the last one evicts. The clock moves
        // each time, which makes path(0) the single oldest row; equal times would leave the choice
        // to the map's order.
        for (std::size_t i = 0; i <= frecency::kMaxRows; ++i) {
            clock += 1;
            ASSERT_TRUE(s->recordOpen(path(i), 0, 0));
        }
        EXPECT_EQ(s->rows().size(), frecency::kMaxRows);
        EXPECT_EQ(s->find(path(0)), nullptr);
        EXPECT_NE(s->find(path(1)), nullptr);
        EXPECT_NE(s->find(path(frecency::kMaxRows)), nullptr);
    }
    // The times lie far past the test clock, so these three rows head the hot set at the next
    // start. The temporary Peek closes its connection at the end of the statement.
    Peek(dbPath()).exec(
        "INSERT INTO frecency(path, file_id, opens, last_open_ms, last_mtime_ms) VALUES "
        "(NULL, 1, 3, 9000000000000, 0), ('', 1, 3, 9000000000000, 0), "
        "('/neg', 5, -4, 9000000000000, 77)");
    auto s = open();
    ASSERT_TRUE(s);
    // The limit of 10,000 takes the three new rows and the 9,997 newest others, path(4) to
    // path(10000). Two of the three have no usable path, which leaves 9,998.
    EXPECT_EQ(s->rows().size(), frecency::kMaxRows - 2);  // NULL and empty paths are skipped
    const auto* neg = s->find("/neg");
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(neg->opens, 0u);
    EXPECT_EQ(neg->fileId, 0u);  // ids are not trusted across runs
    EXPECT_EQ(neg->sequence, 0u);
    EXPECT_EQ(neg->lastMtime, 77);
    EXPECT_EQ(s->find(path(0)), nullptr);
    EXPECT_EQ(s->find(path(3)), nullptr);  // pushed out by the three newer rows
    EXPECT_NE(s->find(path(4)), nullptr);
    // The evicted row is still in the table: its count continues.
    ASSERT_TRUE(s->recordOpen(path(0), 0, 0));
    // The map has lost the old count and starts again at 1, while the upsert finds the table's row
    // and takes it from 1 to 2.
    EXPECT_EQ(s->find(path(0))->opens, 1u);
    Peek peek(dbPath());
    EXPECT_EQ(peek.column("SELECT opens FROM frecency WHERE path = ?1", path(0)),
              std::vector<std::string>{"2"});
}

TEST_F(FrecencyTest, UnopenableFileFallsBackToMemory) {
    // A plain file in the folder's place makes makeDirs() fail before any SQL runs, so nothing is
    // taken for corrupt and moved aside, and a single warning is logged.
    std::ofstream(dir + "/support") << "a file, not a folder";
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->inMemory());
    EXPECT_EQ(
        log.lines(),
        (Lines{{1, "frecency: cannot open " + dbPath() + " (NotDir); using in-memory store"}}));
    ASSERT_TRUE(s->recordOpen("/x", 1, 2));
    ASSERT_TRUE(s->recordOpen("/x", 1, 2));
    EXPECT_EQ(s->find("/x")->opens, 2u);
}

TEST_F(FrecencyTest, NotPersistentUsesMemorySilently) {
    auto s = open(false);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->inMemory());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(fs::exists(dir + "/support"));
    ASSERT_TRUE(s->recordOpen("/x", 0, 0));
}

TEST_F(FrecencyTest, ReadOnlyStoreForAnAttachedEngine) {
    EXPECT_EQ(Store::openReadOnly(dir + "/support"), nullptr);  // nothing to attach to yet
    EXPECT_EQ(log.lines(), (Lines{{1, "frecency store unavailable: SqliteOpen"}}));
    EXPECT_FALSE(fs::exists(dbPath()));
    EXPECT_EQ(Store::openReadOnly(""), nullptr);
    EXPECT_EQ(log.lines().back().second, "frecency store unavailable: NoAppSupportDir");

    {
        auto w = open();
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->recordOpen("/seen", 3, 0));
    }
    // Drops the warnings from above, so that the count below sees only the failed write.
    log.clear();
    auto r = Store::openReadOnly(dir + "/support");
    ASSERT_TRUE(r);
    ASSERT_NE(r->find("/seen"), nullptr);
    EXPECT_EQ(r->find("/seen")->opens, 1u);
    // The upsert compiles on a read-only connection and fails when stepped, with SQLite's code 8,
    // SQLITE_READONLY. recordOpen() then returns before it touches the map, the version or the
    // sequence.
    EXPECT_FALSE(r->recordOpen("/seen", 3, 0));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.rfind("frecency: upsert failed (8): ", 0), 0u) << lines[0].second;
    EXPECT_EQ(r->find("/seen")->opens, 1u);  // the map is left alone
}

}  // namespace
