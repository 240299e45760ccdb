// The opened list, recorded opens and the path lookups, through the engine
// and its C interface; the list's own rules are tested on a fake host
// (usage/opened_test.cpp).
#include "usage/opened.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/test_engine.h"
#include "tarnix.h"

namespace enginetest = tarnix::enginetest;
namespace frecency = tarnix::frecency;
namespace history = tarnix::history;
namespace usagetest = tarnix::usagetest;

namespace {

namespace fs = std::filesystem;
using enginetest::LogCapture;
using tarnix::Opened;
using usagetest::EngineFixture;
using usagetest::Kind;

// One column of one row of frecency.db, read behind the engine's back ("" when none).
std::string peek(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out = t ? t : "NULL";
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out;
}

class OpenedTest : public EngineFixture {
  protected:
    tarnix_err open(const std::string& path) {
        return tarnix_engine_record_open(handle(), path.data(), path.size());
    }
    // The opened list as (path, id) pairs, brought up to date first.
    std::vector<std::pair<std::string, std::uint32_t>> list() {
        std::lock_guard lk(e->searchLock());
        tarnix::resolveOpened(*e);
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (const Opened& o : e->usageStores().opened()) out.emplace_back(o.path, o.file_id);
        return out;
    }
    bool marked(std::uint32_t id) {
        std::lock_guard lk(e->searchLock());
        tarnix::resolveOpened(*e);
        return e->usageStores().isOpened(id);
    }
    void noStore() {
        std::lock_guard lk(e->searchLock());
        e->usageStores().setFrecency(nullptr);
    }
    // Runs `body` on a fresh engine with a frecency store, then on one without.
    template <class F>
    void withAndWithoutStore(F body) {
        for (bool store : {true, false}) {
            SCOPED_TRACE(store ? "store" : "no store");
            start();
            if (!store) noStore();
            body();
            fakes = {};
            e.reset();
            fs::remove_all(support);
        }
    }
};

// ---- the store at engine creation ------------------------------------------------

TEST_F(OpenedTest, OpensAreCountedInFrecencyDbBesideTheIndexFolder) {
    start();
    const std::uint32_t id = add("a.txt", Kind::file, 5'123'999'999);
    ASSERT_EQ(open(abs("a.txt")), TARNIX_OK);
    ASSERT_EQ(open(abs("a.txt")), TARNIX_OK);
    e.reset();  // closed at free

    const std::string db = support + "/frecency.db";
    ASSERT_TRUE(fs::exists(db));
    EXPECT_FALSE(fs::exists(support + "/index/frecency.db"));
    EXPECT_EQ(peek(db, "SELECT count(*) FROM frecency"), "1");
    EXPECT_EQ(peek(db, "SELECT opens || ' ' || file_id || ' ' || last_mtime_ms FROM frecency"),
              "2 " + std::to_string(id) + " 5123");

    start();  // the next run starts from the table's rows
    std::lock_guard lk(e->searchLock());
    const frecency::Row* row = e->usageStores().frecency()->find(abs("a.txt"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->opens, 2u);
}

TEST_F(OpenedTest, WithoutAPersistentFolderOrWithABrokenOneOpensStayInMemory) {
    struct Case {
        const char* what;
        bool persistent;
        bool blockDb;  // frecency.db is a folder
        bool warned;
    } cases[] = {{"not persistent", false, false, false}, {"db unusable", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(support);
        if (c.blockDb) fs::create_directories(support + "/frecency.db/x");
        options.persistent = c.persistent;
        LogCapture log;
        start();
        add("a.txt");
        EXPECT_EQ(open(abs("a.txt")), TARNIX_OK);
        {
            std::lock_guard lk(e->searchLock());
            ASSERT_NE(e->usageStores().frecency(), nullptr);
            EXPECT_TRUE(e->usageStores().frecency()->inMemory());
        }
        bool warned = false;
        for (const auto& [level, text] : log.lines()) {
            warned |= level == 1 &&
                      text.starts_with("frecency: cannot open " + support + "/frecency.db (") &&
                      text.ends_with("); using in-memory store");
        }
        EXPECT_EQ(warned, c.warned);
        EXPECT_EQ(list().size(), 1u);
        e.reset();
        if (!c.blockDb) {
            EXPECT_FALSE(fs::exists(support + "/frecency.db"));
        }
    }
}

// ---- the opened list -------------------------------------------------------------

// A reindex empties the index and ids start over: an id remembered before it
// must not mark whichever file gets that id next.
TEST_F(OpenedTest, AReindexDoesNotHandMarksToOtherFiles) {
    withAndWithoutStore([&] {
        const std::uint32_t before = add("a.txt");
        ASSERT_EQ(open(abs("a.txt")), TARNIX_OK);
        ASSERT_TRUE(marked(before));

        std::uint32_t other = 0, again = 0;
        fakes.clearForReindex = [](tarnix::Engine& en) { en.index().freeDelta(); };
        fakes.walk = [&](tarnix::Engine& en) {
            std::lock_guard lk(en.searchLock());
            auto& index = en.index();
            const std::uint32_t top = *index.addRecordFull(0, root, Kind::directory, 0, 0, 0, 0, 0);
            other = *index.addRecordFull(top, "other.txt", Kind::file, 0, 0, 0, 0, 0);
            again = *index.addRecordFull(top, "a.txt", Kind::file, 0, 0, 0, 0, 0);
            tarnix::resolveOpened(en);  // as a walk does when it ends
        };
        e->requestReindex();
        e->maintenanceTick();
        ASSERT_EQ(other, before);  // the old id now names another file
        EXPECT_FALSE(marked(other));
        EXPECT_TRUE(marked(again));
    });
}

// ---- history and path lookups -------------------------------------------------------

class LookupTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        fakes.history = &history;
    }
    // tarnix_engine_history_lookup; `info` keeps what was there on failure.
    tarnix_err lookup(const std::string& path) {
        tarnix_file_info_free(&info);
        info = {};
        info.file_id = 0xDEAD;
        return tarnix_engine_history_lookup(handle(), path.data(), path.size(), &info);
    }
    void TearDown() override {
        tarnix_file_info_free(&info);
        EngineFixture::TearDown();
    }
    history::History history{[] { return std::uint64_t{1'700'000'000'000}; }};
    tarnix_file_info info{};
};

TEST_F(LookupTest, FollowsRenamesToTheRecordAtItsNewPath) {
    start();
    fs::create_directories(root + "/real");
    fs::create_directory_symlink(root + "/real", root + "/link");
    add("new.txt", Kind::file, 77, 12);
    add("kept", Kind::directory);
    add("kept/x.txt");
    add("real", Kind::directory);
    add("real/b.txt");
    ASSERT_TRUE(history.record(history::Kind::Rename, abs("old.txt"), abs("new.txt")));
    ASSERT_TRUE(history.record(history::Kind::Rename, abs("gone-dir"), abs("kept")));
    ASSERT_TRUE(history.record(history::Kind::Rename, abs("real/a.txt"), abs("real/b.txt")));

    struct Case {
        std::string asked;  // none of these exists on disk any more
        std::string found;
    } cases[] = {
        {abs("old.txt"), "new.txt"},
        {abs("gone-dir/x.txt"), "kept/x.txt"},  // a renamed folder carries its files
        {abs("link/a.txt"), "real/b.txt"},      // through the resolved ancestor
        {abs("new.txt"), "new.txt"},            // the index alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(lookup(c.asked), TARNIX_OK);
        EXPECT_EQ(info.file_id, ids.at(c.found));
        EXPECT_STREQ(info.path, abs(c.found).c_str());
        EXPECT_EQ(info.kind, 1u);
    }
    ASSERT_EQ(lookup(abs("old.txt")), TARNIX_OK);
    EXPECT_EQ(info.size, 12u);
    EXPECT_EQ(info.mtime_ns, 77);
}

TEST_F(LookupTest, ADeletedFileGivesItsLastKnownPathOnly) {
    start();
    ASSERT_TRUE(history.record(history::Kind::Create, "", abs("gone.txt")));
    ASSERT_TRUE(history.record(history::Kind::Rename, abs("gone.txt"), abs("moved.txt")));
    ASSERT_TRUE(history.record(history::Kind::Delete, abs("moved.txt"), ""));
    ASSERT_EQ(lookup(abs("gone.txt")), TARNIX_OK);
    EXPECT_STREQ(info.path, abs("moved.txt").c_str());
    EXPECT_EQ(info.file_id, 0u);
    EXPECT_EQ(info.kind, 0u);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.mtime_ns, 0);
    EXPECT_EQ(info.ino, 0u);

    // Never seen by the history, not indexed; a relative path is never
    // resolved against the current folder.
    std::ofstream("here.txt") << "x";
    for (const std::string& p : {abs("never.txt"), std::string("here.txt")}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(lookup(p), TARNIX_ERR_NOT_FOUND);
        EXPECT_EQ(info.file_id, 0xDEADu);  // untouched
        EXPECT_EQ(info.path, nullptr);
    }
    fs::remove("here.txt");
}

TEST_F(LookupTest, FilesOnAnOfflineVolumeAreFlagged) {
    start();
    add("vol", Kind::directory);
    add("vol/in.txt");
    add("here.txt");
    fakes.offlineRoots = {abs("vol"), abs("not-indexed")};
    e->counters().volumes_offline.store(1);
    struct Case {
        const char* rel;
        std::uint32_t flags;
    } cases[] = {{"vol/in.txt", 0x10}, {"vol", 0x10}, {"here.txt", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        ASSERT_EQ(lookup(abs(c.rel)), TARNIX_OK);
        EXPECT_EQ(info.flags, c.flags);
    }
    e->counters().volumes_offline.store(0);  // the count says no volume is away
    ASSERT_EQ(lookup(abs("vol/in.txt")), TARNIX_OK);
    EXPECT_EQ(info.flags, 0u);
}

TEST_F(LookupTest, HistoryOfALiveFileIsItsLineage) {
    start();
    const std::uint32_t id = add("c.txt");
    ASSERT_TRUE(history.record(history::Kind::Create, "", abs("a.txt")));
    ASSERT_TRUE(history.record(history::Kind::Rename, abs("a.txt"), abs("c.txt")));
    char* json = nullptr;
    ASSERT_EQ(tarnix_engine_history(handle(), id, nullptr, 0, &json), TARNIX_OK);
    const std::string t = "1700000000000";
    EXPECT_STREQ(json, ("[{\"ts_ms\":" + t + ",\"kind\":\"rename\",\"from\":\"" + abs("a.txt") +
                        "\",\"to\":\"" + abs("c.txt") + "\"},{\"ts_ms\":" + t +
                        ",\"kind\":\"create\",\"from\":\"\",\"to\":\"" + abs("a.txt") + "\"}]")
                           .c_str());
    tarnix_string_free(json);

    kill(id);
    json = reinterpret_cast<char*>(1);
    EXPECT_EQ(tarnix_engine_history(handle(), id, nullptr, 0, &json), TARNIX_ERR_NOT_FOUND);
    EXPECT_EQ(json, nullptr);
    EXPECT_EQ(tarnix_engine_history(handle(), 999, nullptr, 0, &json), TARNIX_ERR_NOT_FOUND);

    // A live record whose path is longer than any path: no lineage can be
    // asked for, which is a failure of the engine, not a lack of memory.
    std::string deep;
    for (int i = 0; i < 20; ++i) {
        deep += (deep.empty() ? "" : "/") + std::string(250, static_cast<char>('a' + i));
        add(deep, Kind::directory);
    }
    EXPECT_EQ(tarnix_engine_history(handle(), ids.at(deep), nullptr, 0, &json), TARNIX_ERR_ENGINE);
    EXPECT_EQ(json, nullptr);
}

}  // namespace
