/*
 * Tests the event history at three levels: the record codec alone, the ring driven through the
 * locked calls, and a history bound to a log file in a temporary folder. The file tests share one
 * pattern: open a history, record events under a hand-set clock, destroy it, then open a second
 * one on the same folder and compare what it loads. Others write a damaged or overfull file first
 * and check what opening makes of it. Captured log lines are compared too, so an unexpected
 * warning fails several of these tests. Code that holds the history's mutex must stick to the
 * locked members, since the mutex is not recursive.
 */
#include "usage/history.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc32c.h"
#include "core/log.h"
#include "core/test_support.h"

namespace crc32c = tarnix::crc32c;

namespace enginetest = tarnix::enginetest;
namespace history = tarnix::history;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::pair<int, std::string>>;  // (level, text); 1 is a warning
using history::History;
using history::Kind;

// An event with its own copies of both paths, so it stays usable after the ring slot is
// overwritten or the history destroyed. The defaulted comparison covers time, kind and both paths,
// which lets whole event lists be compared at once.
struct Ev {
    std::uint64_t time;
    Kind kind;
    std::string from;
    std::string to;
    bool operator==(const Ev&) const = default;
};

// Builds a complete log image, magic first. It serves both as input for writeLog and as the exact
// bytes expected after a rewrite.
std::string encodeAll(const std::vector<Ev>& evs) {
    std::string out(history::logfile::kMagic);
    for (const auto& e : evs) history::encodeRecord(out, e.time, e.kind, e.from, e.to);
    return out;
}

// The histories made here read `clock` through `this` at every call, so a test moves time by
// assigning the member, even after the history exists.
class HistoryTest : public ::testing::Test {
  protected:
    std::unique_ptr<History> make() {
        return std::make_unique<History>([this] { return clock; });
    }
    // Opening twice on the same folder stands for a restart. The first history has to be destroyed
    // before that, which is why the tests put it in an inner scope or reset it.
    std::unique_ptr<History> opened() {
        auto h = make();
        h->openLog(dir);
        return h;
    }
    std::string logPath() const { return dir + "/index/history.log"; }
    // Reads through a separate stream while a history may still have the file open, so a
    // comparison shows what has really been handed to the system. A missing file reads as an empty
    // string.
    std::string readLog() const {
        std::ifstream in(logPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void writeLog(const std::string& bytes) const {
        fs::create_directories(dir + "/index");
        std::ofstream(logPath(), std::ios::binary | std::ios::trunc) << bytes;
    }
    // Copies the events out, oldest first. It takes the lock itself, so a caller already holding
    // it would deadlock.
    static std::vector<Ev> events(const History& h) {
        std::lock_guard lk(h.mutex());
        std::vector<Ev> out;
        for (std::uint64_t i = 0; i < h.countLocked(); ++i) {
            const auto& e = h.eventLocked(i);
            // The hashes are recomputed from the stored paths, so every comparison through this
            // helper also checks them, for pushed events and for those loaded from the file.
            EXPECT_EQ(e.fromHash, history::pathHash(e.from()));
            EXPECT_EQ(e.toHash, history::pathHash(e.to()));
            out.push_back({e.time, e.kind, std::string(e.from()), std::string(e.to())});
        }
        return out;
    }

    enginetest::TempDir tmp;
    enginetest::LogCapture log;
    // Initialised from `tmp`, so it must stay declared after it.
    std::string dir = tmp.path();
    // Signed, so that a test can step the clock backwards with a negative advance.
    std::int64_t clock = 1'000'000;
};

// The byte layout of one record, field by field.
TEST(HistoryFormat, RecordLayout) {
    std::string got;
    history::encodeRecord(got, 0x0102030405060708ull, Kind::Rename, "/a", "/bc");
    // Header 8, fixed body part 29, paths 2 + 3 bytes: 42 in all, of which body_len counts the 34
    // after the header.
    ASSERT_EQ(got.size(), 8u + 29u + 5u);
    // Reads an n-byte little-endian integer by starting at its highest byte. The cast to unsigned
    // char keeps bytes of 0x80 and above from being sign-extended into the result.
    auto u = [&](std::size_t off, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(got[off + i]);
        return v;
    };
    EXPECT_EQ(u(0, 4), 34u);  // body_len
    EXPECT_EQ(u(4, 4), crc32c::value(std::string_view(got).substr(8)));
    EXPECT_EQ(u(8, 8), 0x0102030405060708ull);
    EXPECT_EQ(u(16, 1), 1u);
    // Calls XXH64 with the seed written out rather than pathHash, so a changed seed or hash
    // function, which would alter the file format, fails here.
    EXPECT_EQ(u(17, 8), XXH64("/a", 2, 0x5441524E));
    EXPECT_EQ(u(25, 8), XXH64("/bc", 3, 0x5441524E));
    EXPECT_EQ(u(33, 2), 2u);
    EXPECT_EQ(u(35, 2), 3u);
    EXPECT_EQ(got.substr(37), "/a/bc");
    EXPECT_EQ(history::pathHash(""), 0u);
}

// The 70,000-byte path loses its last 4,465 bytes. Since the scan accepts the record and ends at
// the file's end, body_len, to_len and the checksum must all describe the cut path.
TEST(HistoryFormat, LongPathsAreCut) {
    std::string longPath(70'000, 'p');
    std::string rec;
    history::encodeRecord(rec, 1, Kind::Create, "", longPath);
    std::string file = std::string(history::logfile::kMagic) + rec;
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    std::vector<std::string> tos;
    // `r.to` points into `bytes`, so the callback copies it into a string.
    auto stop =
        history::scanRecords(bytes, [&](const history::LogRecord& r) { tos.emplace_back(r.to); });
    EXPECT_EQ(stop, bytes.size());
    ASSERT_EQ(tos.size(), 1u);
    EXPECT_EQ(tos[0], longPath.substr(0, 65'535));
}

TEST_F(HistoryTest, EventsSurviveARestart) {
    {
        auto h = opened();
        EXPECT_TRUE(h->fileOpen());
        EXPECT_EQ(readLog(), "THL1");  // an empty file gets the magic
        ASSERT_TRUE(h->record(Kind::Create, "", "/r/a.txt"));
        clock += 10;
        ASSERT_TRUE(h->record(Kind::Rename, "/r/a.txt", "/r/b.txt"));
        clock += 10;
        ASSERT_TRUE(h->record(Kind::Delete, "/r/b.txt", ""));
    }
    struct stat st {};
    ASSERT_EQ(::stat(logPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The clock now stands at 1,000,020, so the differing times expected below can come only from
    // the file.
    auto h = opened();
    const std::vector<Ev> want = {{1'000'000, Kind::Create, "", "/r/a.txt"},
                                  {1'000'010, Kind::Rename, "/r/a.txt", "/r/b.txt"},
                                  {1'000'020, Kind::Delete, "/r/b.txt", ""}};
    EXPECT_EQ(events(*h), want);
    EXPECT_TRUE(log.lines().empty());
}

// A side passed as an empty view without storage (null data, as callers hand
// over the missing side of a create or delete) is stored as an empty path.
TEST_F(HistoryTest, SidesWithoutStorageAreEmptyPaths) {
    const std::string_view none;
    // All three events share one time, yet none is dropped as a repeat: the second differs in
    // kind, the third in its old path.
    const std::vector<Ev> want = {{1'000'000, Kind::Create, "", "/r/a"},
                                  {1'000'000, Kind::Delete, "/r/a", ""},
                                  {1'000'000, Kind::Delete, "", ""}};
    {
        auto h = opened();
        ASSERT_TRUE(h->record(Kind::Create, none, "/r/a"));
        ASSERT_TRUE(h->record(Kind::Delete, "/r/a", none));
        ASSERT_TRUE(h->record(Kind::Delete, none, none));
        EXPECT_EQ(events(*h), want);
    }
    EXPECT_EQ(events(*opened()), want);  // the same when read back from the file
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(HistoryTest, MissingMagicStartsOver) {
    // Covers a file shorter than the magic, a wrong magic followed by more bytes, and one of the
    // right length that differs in its last byte.
    for (std::string bad : {"T", "THL", "XXXX\x01\x02\x03", "THL0"}) {
        writeLog(bad);
        log.clear();
        auto h = opened();
        EXPECT_EQ(h->count(), 0u) << bad;
        EXPECT_EQ(readLog(), "THL1") << bad;
        EXPECT_EQ(log.lines(), (Lines{{1, "history: history.log has no magic; starting over"}}))
            << bad;
    }
    // The magic alone is a valid empty log and must load without a warning.
    writeLog("THL1");
    log.clear();
    auto h = opened();
    EXPECT_EQ(h->count(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

// A bad record stops the scan there: it and every later record are dropped,
// the file is cut at its start, and appends made afterwards load again.
TEST_F(HistoryTest, CorruptTailIsTruncated) {
    const std::vector<Ev> good = {{1, Kind::Create, "", "/a"}, {2, Kind::Rename, "/a", "/b"}};
    // 4 bytes of magic plus records of 39 and 41 bytes make 84, the offset where the file must be
    // cut in every case below.
    const std::string head = encodeAll(good);
    std::string last;
    history::encodeRecord(last, 3, Kind::Delete, "/b", "");

    auto setLe32 = [](std::string& rec, std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) rec[off + i] = static_cast<char>(v >> (8 * i));
    };
    // Recomputes the checksum after an edit, so that the record passes that check and has to be
    // rejected by the rule under test.
    auto reCrc = [&](std::string& rec) {
        setLe32(rec, 4, crc32c::value(std::string_view(rec).substr(8)));
    };
    struct Case {
        const char* what;
        std::string tail;
    };
    std::vector<Case> cases;
    // 38 of the record's 39 bytes remain, so the warning reads "at 84 (was 122)".
    cases.push_back({"cut short by a crash", last.substr(0, last.size() - 1)});
    // 6 bytes, too few for even the 8-byte header.
    cases.push_back({"header only", last.substr(0, 6)});
    {
        std::string r = last;
        r[8 + 30] ^= 0x20;  // one flipped byte in the path
        // An intact record follows the damaged one and must be dropped with it: the scan does not
        // search for the next good record.
        cases.push_back({"flipped byte", r + last});
    }
    {
        std::string r = last;
        r[16] = 3;  // kind 3 with a valid checksum
        reCrc(r);
        cases.push_back({"unknown kind", r});
    }
    {
        std::string r = last;
        // The body still has 31 bytes, but the fields now claim 29 + 1 + 0 = 30.
        r[33] = 1;  // from_len 1 instead of 2, checksum valid
        reCrc(r);
        cases.push_back({"lengths do not add up", r});
    }
    {
        std::string r = last;
        // One below the 29 fixed bytes, so subtracting those from the length without a check would
        // wrap around.
        setLe32(r, 0, 28);
        cases.push_back({"body shorter than its fields", r});
    }
    {
        std::string r = last;
        // The largest u32: adding the 8 header bytes in 32-bit arithmetic would wrap to 7 and look
        // like a short record.
        setLe32(r, 0, 0xFFFFFFFFu);
        cases.push_back({"body_len past the end", r});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeLog(head + c.tail);
        log.clear();
        {
            auto h = opened();
            EXPECT_EQ(events(*h), good);
            EXPECT_EQ(log.lines(),
                      (Lines{{1, "history: truncating corrupt tail of history.log at " +
                                     std::to_string(head.size()) + " (was " +
                                     std::to_string(head.size() + c.tail.size()) + ")"}}));
            EXPECT_EQ(readLog(), head);
            ASSERT_TRUE(h->record(Kind::Delete, "/b", ""));
        }
        // Three events load only if the new record went right behind the valid data at offset 84.
        auto h = opened();
        EXPECT_EQ(h->count(), 3u);
    }
}

// The window includes its end: 2,000 ms apart is still a repeat, 2,500 is not. An event stamped
// earlier than the newest also counts as a repeat, and only the newest event is compared, so
// create /a, /b, /a keeps all three.
TEST_F(HistoryTest, RepeatRule) {
    // `advanceMs` is relative to the step before, and the clock runs on from one case to the next.
    struct Step {
        std::int64_t advanceMs;
        Kind kind;
        const char* from;
        const char* to;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::uint64_t want;
    };
    const Case cases[] = {
        {"same rename within 2 s",
         {{0, Kind::Rename, "/a", "/b"}, {1500, Kind::Rename, "/a", "/b"}},
         1},
        {"exactly 2 s", {{0, Kind::Rename, "/a", "/b"}, {2000, Kind::Rename, "/a", "/b"}}, 1},
        {"after 2.5 s", {{0, Kind::Rename, "/a", "/b"}, {2500, Kind::Rename, "/a", "/b"}}, 2},
        {"clock went back",
         {{0, Kind::Rename, "/a", "/b"}, {-60'000, Kind::Rename, "/a", "/b"}},
         1},
        {"other kind", {{0, Kind::Create, "", "/a"}, {0, Kind::Delete, "", "/a"}}, 2},
        {"other path", {{0, Kind::Rename, "/a", "/b"}, {0, Kind::Rename, "/a", "/c"}}, 2},
        {"not the newest",
         {{0, Kind::Create, "", "/a"}, {0, Kind::Create, "", "/b"}, {0, Kind::Create, "", "/a"}},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the events of the previous case would load again and add to the count.
        fs::remove_all(dir + "/index");
        {
            auto h = opened();
            for (const auto& s : c.steps) {
                clock += s.advanceMs;
                ASSERT_TRUE(h->record(s.kind, s.from, s.to));
            }
            EXPECT_EQ(h->count(), c.want);
        }
        EXPECT_EQ(opened()->count(), c.want);  // the file holds the same events
    }
}

// 50,001 pushes into 50,000 slots: the last one overwrites /f0, so the oldest event is /f1. The
// count stops at the capacity while the version goes on counting pushes.
TEST_F(HistoryTest, RingKeepsTheNewest) {
    History h;
    std::lock_guard lk(h.mutex());
    for (std::uint64_t i = 0; i <= history::kCapacity; ++i) {
        ASSERT_TRUE(h.pushLocked(i, Kind::Create, "", "/f" + std::to_string(i)));
    }
    EXPECT_EQ(h.countLocked(), history::kCapacity);
    EXPECT_EQ(h.versionLocked(), history::kCapacity + 1);
    EXPECT_EQ(h.eventLocked(0).to(), "/f1");
    EXPECT_EQ(h.eventLocked(history::kCapacity - 1).to(), "/f50000");
}

// A file with more events than the ring holds is rewritten with the newest
// 50,000, so it does not grow from one run to the next.
TEST_F(HistoryTest, OverfullLogIsRewritten) {
    const std::uint64_t total = history::kCapacity + 7;
    std::vector<Ev> all;
    for (std::uint64_t i = 0; i < total; ++i)
        all.push_back({i, Kind::Create, "", "/f" + std::to_string(i)});
    std::string bytes = encodeAll(all);
    // The trailing bytes make the tail corrupt as well, so one start has to deal with both a bad
    // tail and too many events.
    writeLog(bytes + "junk");
    // A stale temporary from an interrupted rewrite is replaced.
    std::ofstream(dir + "/index/history.log.tmp") << "stale";
    // 50,007 events were written, so the first seven, /f0 to /f6, fall out of the ring.
    const std::vector<Ev> kept(all.begin() + 7, all.end());
    {
        auto h = opened();
        EXPECT_TRUE(h->fileOpen());
        EXPECT_EQ(events(*h), kept);
        EXPECT_EQ(readLog(), encodeAll(kept));
        EXPECT_FALSE(fs::exists(dir + "/index/history.log.tmp"));
        struct stat st {};
        ASSERT_EQ(::stat(logPath().c_str(), &st), 0);
        // The rewrite puts a new file in place, so its permissions are checked separately from
        // those of a freshly created log.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        clock = 5'000'000;
        ASSERT_TRUE(h->record(Kind::Delete, "/f9", ""));  // appended to the rewritten file
    }
    // The delete went into a full ring and pushed out its oldest event, /f7.
    std::vector<Ev> want(kept.begin() + 1, kept.end());
    want.push_back({5'000'000, Kind::Delete, "/f9", ""});
    EXPECT_EQ(events(*opened()), want);
}

// While the engine runs, the file is rewritten from the ring once it holds
// twice as many events as the ring, not only at the next start: its size
// stays bounded however long the program runs, and appends go on.
TEST_F(HistoryTest, AGrowingLogIsTrimmedWhileItRuns) {
    auto h = opened();
    std::vector<Ev> all;
    for (std::uint64_t i = 0; i < history::kTrimAtRecords; ++i) {
        clock = static_cast<std::int64_t>(i);
        ASSERT_TRUE(h->record(Kind::Create, "", "/f" + std::to_string(i)));
    }
    // Exactly 100,000 records is still within the bound; the next record takes the file past it.
    h->trimFile();
    EXPECT_EQ(h->fileRecords(), history::kTrimAtRecords) << "trimmed before its bound";
    const std::size_t full = readLog().size();

    clock = 7'000'000;
    ASSERT_TRUE(h->record(Kind::Rename, "/f1", "/g1"));
    h->trimFile();
    EXPECT_EQ(h->fileRecords(), history::kCapacity);
    // The trimmed file holds half as many records, but these have the longer names, so the limit
    // leaves some room above one half.
    EXPECT_LT(readLog().size(), full * 6 / 10);
    EXPECT_FALSE(fs::exists(dir + "/index/history.log.tmp"));
    clock = 8'000'000;
    ASSERT_TRUE(h->record(Kind::Delete, "/g1", ""));
    const std::vector<Ev> kept = events(*h);
    // Closes the log before it is opened again. The file then holds 50,001 records, and loading
    // must end with the same 50,000 events as the ring did.
    h.reset();
    EXPECT_EQ(events(*opened()), kept);
    EXPECT_EQ(kept.back(), (Ev{8'000'000, Kind::Delete, "/g1", ""}));
}

// A rename or delete of a folder also applies to paths below it. Here /a/x.txt becomes /b/x.txt by
// the folder's rename, then /b/y.txt by its own: two hops. Deleting /b is a third hop that marks
// the file deleted, and a later create at /b/y.txt is a fourth that clears the mark. A path no
// event touches gives an empty result.
TEST_F(HistoryTest, ResolvesForwardThroughRenames) {
    History h;
    std::lock_guard lk(h.mutex());
    auto resolve = [&](std::string_view p) {
        auto r = h.resolveLocked(p);
        EXPECT_TRUE(r.ok());
        return std::move(r.value());
    };
    EXPECT_FALSE(resolve("/a/x.txt").has_value());
    ASSERT_TRUE(h.pushLocked(1, Kind::Rename, "/a", "/b"));
    ASSERT_TRUE(h.pushLocked(2, Kind::Rename, "/b/x.txt", "/b/y.txt"));
    ASSERT_TRUE(h.pushLocked(3, Kind::Rename, "/ab", "/zz"));  // a sibling with a common prefix
    auto r = resolve("/a/x.txt");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->path, "/b/y.txt");
    EXPECT_EQ(r->hops, 2u);
    EXPECT_FALSE(r->deleted);

    ASSERT_TRUE(h.pushLocked(4, Kind::Delete, "/b", ""));
    r = resolve("/a/x.txt");
    EXPECT_EQ(r->hops, 3u);
    EXPECT_TRUE(r->deleted);

    ASSERT_TRUE(h.pushLocked(5, Kind::Create, "", "/b/y.txt"));
    r = resolve("/a/x.txt");
    EXPECT_EQ(r->path, "/b/y.txt");
    EXPECT_EQ(r->hops, 4u);
    EXPECT_FALSE(r->deleted);
    EXPECT_FALSE(resolve("/c").has_value());
}

// Each rename leads to the next, so without the limit the walk would end at /p600. It stops after
// 512 hops and returns the path reached by then, with no error.
TEST_F(HistoryTest, ResolutionStopsAt512Hops) {
    History h;
    std::lock_guard lk(h.mutex());
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(
            h.pushLocked(i, Kind::Rename, "/p" + std::to_string(i), "/p" + std::to_string(i + 1)));
    }
    auto r = h.resolveLocked("/p0");
    ASSERT_TRUE(r.ok() && r->has_value());
    EXPECT_EQ((*r)->hops, 512u);
    EXPECT_EQ((*r)->path, "/p512");
}

TEST_F(HistoryTest, LineageOfAFileRenamedTwice) {
    History h([this] { return clock; });
    // A failed ASSERT returns from the enclosing function, which must return void; inside this
    // lambda it ends just the lambda.
    auto rec = [&](std::int64_t t, Kind k, const char* from, const char* to) {
        clock = t;
        ASSERT_TRUE(h.record(k, from, to));
    };
    rec(10, Kind::Create, "", "/d/a.txt");  // an older file of the same name
    rec(20, Kind::Delete, "/d/a.txt", "");
    rec(30, Kind::Create, "", "/d/a.txt");  // the file's origin
    rec(40, Kind::Rename, "/d/a.txt", "/d/b.txt");
    rec(50, Kind::Create, "", "/other");
    rec(60, Kind::Rename, "/d", "/e");  // its folder renamed
    // Walks back from the newest event: at 60 the folder rename turns /e/b.txt into /d/b.txt, at
    // 40 that becomes /d/a.txt, and the create at 30 ends the lineage. The events at 10 and 20
    // belong to the earlier file of that name and are left out, as is /other. The folder's rename
    // is listed with its own paths, not the file's.
    auto json = h.lineageJson("/e/b.txt");
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json, R"([{"ts_ms":60,"kind":"rename","from":"/d","to":"/e"},)"
                     R"({"ts_ms":40,"kind":"rename","from":"/d/a.txt","to":"/d/b.txt"},)"
                     R"({"ts_ms":30,"kind":"create","from":"","to":"/d/a.txt"}])");
    EXPECT_EQ(*h.lineageJson("/nothing"), "[]");
}

// Paths are bytes: the lineage stays valid JSON whatever they hold.
TEST_F(HistoryTest, LineageIsValidJsonForAnyPath) {
    History h([this] { return clock; });
    const std::string odd = std::string("/d/\xff\xfe\"q\\\n\x01", 10);
    ASSERT_TRUE(h.record(Kind::Create, "", odd));
    auto json = h.lineageJson(odd);
    ASSERT_TRUE(json.ok());
    // Each of the two bytes that are not valid UTF-8 becomes one U+FFFD (EF BF BD); the quote,
    // backslash, newline and control byte are escaped.
    EXPECT_EQ(*json,
              "[{\"ts_ms\":1000000,\"kind\":\"create\",\"from\":\"\",\"to\":"
              "\"/d/\xEF\xBF\xBD\xEF\xBF\xBD\\\"q\\\\\\n\\u0001\"}]");
    auto parsed = nlohmann::json::parse(*json);
    EXPECT_EQ(parsed[0]["to"], "/d/\xEF\xBF\xBD\xEF\xBF\xBD\"q\\\n\x01");
}

TEST_F(HistoryTest, LineageStopsAfter512RenamesOrDeletes) {
    History h;
    {
        // The scope ends the lock before lineageJson, which takes it itself.
        std::lock_guard lk(h.mutex());
        // Identical events 1 ms apart, which record() would drop as repeats; pushLocked keeps them
        // all.
        for (int i = 0; i < 600; ++i) ASSERT_TRUE(h.pushLocked(i, Kind::Delete, "/x", ""));
    }
    auto parsed = nlohmann::json::parse(*h.lineageJson("/x"));
    EXPECT_EQ(parsed.size(), 512u);
    // Newest first, so the limit cuts off the oldest events: times 599 down to 88 remain.
    EXPECT_EQ(parsed[0]["ts_ms"], 599);
}

TEST_F(HistoryTest, UnusableFolderKeepsHistoryInMemory) {
    const std::string file = dir + "/plain";
    std::ofstream(file) << "x";
    History h;
    h.openLog(file);  // "<file>/index" cannot be made
    EXPECT_FALSE(h.fileOpen());
    EXPECT_EQ(log.lines(),
              (Lines{{1, "watch: history.log unavailable under " + file + "/index: NotDir"}}));
    // Recording still succeeds with no file behind it.
    ASSERT_TRUE(h.record(Kind::Create, "", "/a"));
    EXPECT_EQ(h.count(), 1u);
}

// A write that fails half-way (here: at the file-size limit) leaves no torn
// record behind: later appends follow the valid data, and the next start finds
// a clean file.
TEST_F(HistoryTest, FailedAppendLeavesNoTornRecord) {
    { auto h = opened(); }  // creates the file with its magic
    // The file-size limit applies to a whole process, so a child takes it on and the test runner
    // stays unaffected. SIGXFSZ is ignored there, because by default it would end the child
    // instead of letting the write fail.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        History h([] { return std::int64_t{100}; });
        h.openLog(dir);
        // Discards anything logged so far, so that the count of lines below covers the appends
        // alone.
        log.clear();
        if (!h.record(Kind::Create, "", "/first")) ::_exit(10);
        struct rlimit lim {};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        struct rlimit small = lim;
        // The file has 47 bytes here (magic 4, record 43), so the limit is 107. The next record
        // needs 138 bytes: 60 fit and the rest fails, which is the torn write wanted. Only the
        // soft limit is lowered, so the child may raise it again.
        small.rlim_cur =
            static_cast<rlim_t>(::lseek(::open(logPath().c_str(), O_RDONLY), 0, SEEK_END) + 60);
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(11);
        const std::string longName = "/" + std::string(100, 'n');
        if (!h.record(Kind::Create, "", longName)) ::_exit(12);
        // The added character keeps this from being dropped as a repeat, so a second append really
        // is tried and fails.
        if (!h.record(Kind::Create, "", longName + "2")) ::_exit(13);
        ::setrlimit(RLIMIT_FSIZE, &lim);
        if (!h.record(Kind::Create, "", "/last")) ::_exit(14);
        // The two events that failed to reach the file are still held in memory.
        if (h.count() != 4) ::_exit(15);
        const auto got = log.lines();
        // Two failures but one line, since a failed append is logged once. Only the start of the
        // text is compared, as the rest depends on the error.
        if (got.size() != 1 || got[0].second.rfind("history: append failed: ", 0) != 0) ::_exit(16);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The exit code tells which check in the child failed. The child leaves through _exit, so it
    // runs no destructors and the temporary folder is still there for the parent.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto h = opened();
    const std::vector<Ev> want = {{100, Kind::Create, "", "/first"},
                                  {100, Kind::Create, "", "/last"}};
    EXPECT_EQ(events(*h), want);
    // A torn record would have caused a truncation warning on this start.
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
