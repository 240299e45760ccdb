// The indexer over a scripted name index and real files: what a scan and a
// batch store, how a failed commit leaves store and maps, and the thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/content.h"
#include "content/hooks.h"
#include "content/test_support.h"
#include "core/embedder.h"
#include "core/test_support.h"
#include "index/index.h"
#include "semantic/store.h"

namespace tarnix::content {
namespace {

using enginetest::LogCapture;
using enginetest::TempDir;
using index::Kind;

using testing::ScriptedHost;

// Files under a temporary root, mirrored in the host's name index.
class Indexer : public ::testing::Test {
  protected:
    void SetUp() override {
        files = tmp.path() + "/files";
        std::filesystem::create_directories(files);
        auto h = std::make_unique<ScriptedHost>();
        host = h.get();
        root = host->ix.addRecordFull(0, files, Kind::directory, 0, 0, 0, 0, 0).value();
        auto c = Content::open(tmp.path(), true, 0, std::move(h), false);
        ASSERT_TRUE(c);
        store = std::move(*c);
    }

    std::string pathOf(const std::string& name) const { return files + "/" + name; }

    // A new host whose name index holds the files put so far, as on disk.
    std::unique_ptr<ScriptedHost> freshHost() const {
        auto h = std::make_unique<ScriptedHost>();
        const std::uint32_t r =
            h->ix.addRecordFull(0, files, Kind::directory, 0, 0, 0, 0, 0).value();
        for (const auto& [name, id] : ids) {
            struct stat st {};
            ::stat(pathOf(name).c_str(), &st);
            h->ix
                .addRecordFull(r, name, Kind::file, 0, static_cast<std::uint64_t>(st.st_size),
                               st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, 0, 0)
                .value();
        }
        return h;
    }
    // Closes the store and opens it again over freshHost().
    void reopen(bool thread) {
        store.reset();
        auto h = freshHost();
        host = h.get();
        for (auto& [name, id] : ids) id = h->ix.lookupPath(pathOf(name));
        store = Content::open(tmp.path(), true, 0, std::move(h), thread).value();
    }

    // Writes the file with a distinct modification time and records it.
    std::uint32_t put(const std::string& name, const std::string& text) {
        std::ofstream(pathOf(name), std::ios::binary) << text;
        const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + ++clock, 0}};
        ::utimensat(AT_FDCWD, pathOf(name).c_str(), times, 0);
        struct stat st {};
        ::stat(pathOf(name).c_str(), &st);
        const std::int64_t mtime = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
        std::lock_guard lk(host->lock);
        if (auto it = ids.find(name); it != ids.end()) {
            index::Record* r = host->ix.getMut(it->second).value();
            r->mtime_ns = mtime;
            r->size = static_cast<std::uint64_t>(st.st_size);
            return it->second;
        }
        const std::uint32_t id =
            host->ix
                .addRecordFull(root, name, Kind::file, 0, static_cast<std::uint64_t>(st.st_size),
                               mtime, 0, 0)
                .value();
        ids[name] = id;
        return id;
    }
    // Removes file and record; returns the old id.
    std::uint32_t drop(const std::string& name) {
        std::filesystem::remove(pathOf(name));
        std::lock_guard lk(host->lock);
        const std::uint32_t id = ids.at(name);
        EXPECT_TRUE(host->ix.markDead(id));
        ids.erase(name);
        return id;
    }
    void changed(std::uint32_t id) {
        std::lock_guard lk(host->lock);
        onChanged(store.get(), host->ix, id);
    }

    // What the thread does, on this thread: the scan, then every batch.
    Status drain(bool withScan = true) {
        if (withScan) store->scan();
        Status first;
        while (store->pending() > 0) {
            if (Status s = store->process(store->takeBatch()); !s && first) first = s;
        }
        return first;
    }

    std::vector<std::string> storedPaths() { return column("SELECT path FROM meta ORDER BY path"); }
    // One statement on a connection of its own.
    void execOther(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((tmp / "index/content.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        sqlite3_open_v2((tmp / "index/content.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(db);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.emplace_back(t ? t : "");
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
    // Record ids whose body holds `word`.
    std::vector<std::uint32_t> matching(std::string_view word) {
        std::vector<std::uint32_t> out;
        std::lock_guard lk(host->lock);
        const std::string_view terms[] = {word};
        EXPECT_TRUE(store->matchIds(host->ix, terms, true, 100, nullptr, out));
        return out;
    }

    TempDir tmp;
    std::string files;
    ScriptedHost* host = nullptr;
    std::unique_ptr<Content> store;
    std::uint32_t root = 0;
    std::map<std::string, std::uint32_t> ids;
    int clock = 0;
};

TEST_F(Indexer, AddChangeRemoveAndRenameKeepTheRowsInStep) {
    const std::uint32_t a = put("a.txt", "alpha words");
    put("Makefile", "all: build");
    put("id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----");
    put("zero.txt", std::string("text\0more", 9));
    put("photo.jpg", "not text");
    LogCapture logs;
    ASSERT_TRUE(drain());
    EXPECT_TRUE(logs.has("content: scan queued 3 bodies"));
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{pathOf("Makefile"), pathOf("a.txt")}));
    EXPECT_EQ(store->files(), 2u);
    EXPECT_EQ(matching("alpha"), std::vector<std::uint32_t>{a});

    // Changed: the body is replaced under the same row.
    const std::string rowBefore = column("SELECT rowid FROM meta WHERE path LIKE '%a.txt'").at(0);
    put("a.txt", "gamma words");
    changed(a);
    ASSERT_TRUE(drain(false));
    EXPECT_EQ(matching("alpha"), std::vector<std::uint32_t>{});
    EXPECT_EQ(matching("gamma"), std::vector<std::uint32_t>{a});
    EXPECT_EQ(column("SELECT rowid FROM meta WHERE path LIKE '%a.txt'").at(0), rowBefore);

    // Renamed: the old path goes, the new one comes.
    std::filesystem::rename(pathOf("a.txt"), pathOf("b.txt"));
    drop("a.txt");
    const std::uint32_t b = put("b.txt", "gamma words");
    onRemoved(store.get(), pathOf("a.txt"));
    changed(b);
    ASSERT_TRUE(drain(false));
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{pathOf("Makefile"), pathOf("b.txt")}));
    EXPECT_EQ(matching("gamma"), std::vector<std::uint32_t>{b});

    // Removed.
    drop("Makefile");
    onRemoved(store.get(), pathOf("Makefile"));
    ASSERT_TRUE(drain(false));
    EXPECT_EQ(storedPaths(), std::vector<std::string>{pathOf("b.txt")});
    EXPECT_EQ(store->files(), 1u);

    // A scan of a store in step queues nothing: the binary file is
    // remembered as giving no text for its version, not read at every scan.
    // Once it is gone, a scan drops that mark, and says nothing.
    store->scan();
    EXPECT_EQ(store->pending(), 0u);
    EXPECT_EQ(column("SELECT path FROM unread"), std::vector<std::string>{pathOf("zero.txt")});
    drop("zero.txt");
    logs.clear();
    ASSERT_TRUE(drain());
    EXPECT_TRUE(column("SELECT path FROM unread").empty());
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(Indexer, AScanPrunesWhatNoLongerQualifies) {
    put("keep.txt", "kept");
    put("gone.txt", "vanishes without a hook");
    put("ruled.txt", "excluded later");
    ASSERT_TRUE(drain());
    ASSERT_EQ(store->files(), 3u);
    drop("gone.txt");
    host->rejected.insert(pathOf("ruled.txt"));
    ASSERT_TRUE(drain());
    EXPECT_EQ(storedPaths(), std::vector<std::string>{pathOf("keep.txt")});
    EXPECT_EQ(store->files(), 1u);
}

TEST_F(Indexer, RemovingAFolderRemovesEverythingBelowItOnly) {
    const testing::StoredBody bodies[] = {
        {"/a/b", "x"}, {"/a/b/c.txt", "x"}, {"/a/bc.txt", "x"}, {"/a/b/d/e.txt", "x"}};
    store.reset();
    std::string err;
    ASSERT_TRUE(testing::storeBodies(tmp / "index/content.sqlite", bodies, &err)) << err;
    auto h = std::make_unique<ScriptedHost>();
    host = h.get();
    store = Content::open(tmp.path(), true, 0, std::move(h), false).value();
    ASSERT_EQ(store->files(), 4u);
    onRemoved(store.get(), "/a/b/");
    ASSERT_TRUE(drain(false));
    EXPECT_EQ(storedPaths(), std::vector<std::string>{"/a/bc.txt"});
    EXPECT_EQ(store->files(), 1u);
}

// FTS5 keeps the terms of the bodies it is given in memory and writes them
// out as one segment at the commit, unless another statement in between
// makes it write them at once: a segment per file, merged again and again.
TEST_F(Indexer, ACommitWritesItsBodiesAsOneSegment) {
    // No merging, so every segment the commit wrote is still there to count.
    execOther("INSERT INTO body(body, rank) VALUES('automerge', 0)");
    for (int i = 0; i < 12; ++i)
        put("n" + std::to_string(i) + ".txt", "shared words of note " + std::to_string(i));
    ASSERT_TRUE(drain());
    EXPECT_EQ(store->revision(), 1u);
    EXPECT_EQ(column("SELECT count(DISTINCT segid) FROM body_idx").at(0), "1");
    EXPECT_EQ(matching("words of note").size(), 12u);
}

// A batch takes up to kBatchItems items and commits what it read whenever
// it has read for kBatchAge, so what it read is searchable soon and a kill
// loses at most that much.
TEST_F(Indexer, BatchesAreBoundedByCountAndTime) {
    for (std::size_t i = 0; i < kBatchItems + 76; ++i)
        onRemoved(store.get(), pathOf("gone" + std::to_string(i)));
    EXPECT_EQ(store->takeBatch().size(), kBatchItems);
    EXPECT_EQ(store->takeBatch().size(), 76u);

    put("one.txt", "first body");
    put("two.txt", "second body");
    store->scan();
    store->setBatchAge(std::chrono::nanoseconds(0));
    const std::uint64_t before = store->revision();
    ASSERT_TRUE(store->process(store->takeBatch()));
    EXPECT_EQ(store->revision(), before + 2);
    EXPECT_EQ(matching("body").size(), 2u);
}

TEST_F(Indexer, ARolledBackCommitLeavesMapsAndRowsAsTheyWere) {
    const std::uint32_t a = put("a.txt", "first");
    ASSERT_TRUE(drain());
    const Known before = *store->known().find(index::pathHash(pathOf("a.txt")));
    const std::uint64_t revision = store->revision();

    // Another connection holds the write lock: the commit meets SQLITE_BUSY.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((tmp / "index/content.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    put("a.txt", "second version");
    put("b.txt", "brand new");
    changed(a);
    changed(ids.at("b.txt"));
    LogCapture logs;
    EXPECT_FALSE(drain(false));
    EXPECT_EQ(*store->known().find(index::pathHash(pathOf("a.txt"))), before);
    EXPECT_EQ(store->known().find(index::pathHash(pathOf("b.txt"))), nullptr);
    EXPECT_EQ(store->files(), 1u);
    EXPECT_EQ(store->revision(), revision);
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(storedPaths(), std::vector<std::string>{pathOf("a.txt")});
    EXPECT_EQ(matching("first"), std::vector<std::uint32_t>{a});

    // The next scan finds both and the commit goes through.
    ASSERT_TRUE(drain());
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{pathOf("a.txt"), pathOf("b.txt")}));
    EXPECT_EQ(matching("second"), std::vector<std::uint32_t>{a});
    EXPECT_EQ(store->files(), 2u);
    EXPECT_EQ(store->revision(), revision + 1);
}

TEST_F(Indexer, OneRefusedItemDoesNotPoisonTheBatch) {
    // A body SQLite refuses, and a deletion of a path past the old 1,024-byte limit.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((tmp / "index/content.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER refuse BEFORE INSERT ON meta WHEN NEW.path LIKE "
                           "'%poison%' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    const std::string longPath = "/deep/" + std::string(2000, 'd');
    const testing::StoredBody longBody[] = {{longPath, "x"}};
    ASSERT_TRUE(testing::storeBodies(tmp / "index/content.sqlite", longBody));

    put("poison.txt", "refused body");
    put("fine.txt", "stored body");
    onRemoved(store.get(), longPath);
    onRemoved(store.get(), "/" + std::string(kStorePathMax + 10, 'z'));
    LogCapture logs;
    ASSERT_TRUE(drain());
    EXPECT_EQ(storedPaths(), std::vector<std::string>{pathOf("fine.txt")});
    EXPECT_EQ(store->known().find(index::pathHash(pathOf("poison.txt"))), nullptr);
}

TEST_F(Indexer, AFileWithoutVectorsIsReadOnce) {
    auto v = semantic::Store::open("", false, 3);
    ASSERT_TRUE(v);
    host->vec = v->get();
    semantic::setEmbedder(
        semantic::Embedder{[](void*, const char*, std::size_t, float* out, std::size_t dim) {
                               for (std::size_t i = 0; i < dim; ++i) out[i] = 1.0f;
                               return 0;
                           },
                           nullptr, 3, 0});
    put("blank.txt", " \n\t \r\n");
    put("words.txt", "Some Words\n\nMore words here");
    ASSERT_TRUE(drain());
    const std::uint64_t blank = index::pathHash(pathOf("blank.txt"));
    const std::uint64_t words = index::pathHash(pathOf("words.txt"));
    EXPECT_NE(store->known().find(blank), nullptr);
    EXPECT_FALSE(v->get()->contains(blank));
    EXPECT_TRUE(v->get()->contains(words));

    store->scan();
    EXPECT_EQ(store->pending(), 0u) << "an unchanged file without vectors was queued again";

    // Vectors deleted from the store: the file is read again and gets them back.
    v->get()->forget(words);
    ASSERT_TRUE(drain());
    EXPECT_TRUE(v->get()->contains(words));

    // Without an embedder a new file is stored once and not read again.
    semantic::setEmbedder(std::nullopt);
    put("later.txt", "no embedder now");
    ASSERT_TRUE(drain());
    EXPECT_NE(store->known().find(index::pathHash(pathOf("later.txt"))), nullptr);
    store->scan();
    EXPECT_EQ(store->pending(), 0u);
    host->vec = nullptr;
}

// A file the embedder cannot embed (a failing callback, an embedder of
// another dimension) is read, stored and warned about once per stamp, not at
// every scan; a new stamp tries again.
TEST_F(Indexer, AnEmbeddingFailureIsRememberedPerStamp) {
    struct Case {
        const char* what;
        std::uint64_t embedderDim;
        int (*embed)(void*, const char*, std::size_t, float*, std::size_t);
        const char* warning;
    };
    const auto fails = [](void*, const char*, std::size_t, float*, std::size_t) { return 1; };
    const auto ones = [](void*, const char*, std::size_t, float* out, std::size_t dim) {
        for (std::size_t i = 0; i < dim; ++i) out[i] = 1.0f;
        return 0;
    };
    const Case cases[] = {
        {"callback fails", 3, fails, "semantic: embed failed: EmbedFailed"},
        {"other dimension", 4, ones, "semantic: embed failed: DimMismatch"},
    };
    auto v = semantic::Store::open("", false, 3);
    ASSERT_TRUE(v);
    host->vec = v->get();
    for (const Case& c : cases) {
        semantic::setEmbedder(semantic::Embedder{c.embed, nullptr, c.embedderDim, 0});
        const std::string name = std::string(c.what) + ".txt";
        put(name, "words no model knows");
        LogCapture logs;
        ASSERT_TRUE(drain()) << c.what;
        EXPECT_EQ(logs.count(c.warning), 1) << c.what;
        EXPECT_NE(store->known().find(index::pathHash(pathOf(name))), nullptr) << c.what;
        const std::uint64_t revision = store->revision();

        logs.clear();
        store->scan();
        EXPECT_EQ(store->pending(), 0u) << c.what << ": queued again with an unchanged stamp";
        ASSERT_TRUE(drain(false));
        EXPECT_EQ(store->revision(), revision) << c.what;
        EXPECT_FALSE(logs.has(c.warning)) << c.what;

        // A changed file is read and tried again.
        put(name, "changed words");
        ASSERT_TRUE(drain()) << c.what;
        EXPECT_EQ(logs.count(c.warning), 1) << c.what;
    }
    semantic::setEmbedder(std::nullopt);
    host->vec = nullptr;
}

// A file that gave no text for its stamp (a PDF the main program could not
// read, binary bytes where text was expected) is not read or asked for again
// while it is unchanged: not at the next scan, and not after the store is
// opened again, as after a restart of the helper or the program. A new stamp
// is tried again, and a file that gives text then loses its mark.
TEST_F(Indexer, AFileThatGaveNoTextIsNotReadAgainUntilItChanges) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> pdfAnswer;  // PDFs: the text the program answers
    };
    const Case cases[] = {
        {"zeros.pdf", std::string(4096, '\0'), std::string()},
        {"blank.pdf", "%PDF-1.4 scanned", std::string(" \n ")},
        {"image.txt", std::string("PNG\0\0\x01", 6), std::nullopt},
        {"program", std::string("caf\xE9 cr\xE8me"), std::nullopt},
    };
    const auto answer = [&](const Case& c) {
        struct stat st {};
        ::stat(pathOf(c.name).c_str(), &st);
        const Known stamp{st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                          static_cast<std::uint64_t>(st.st_size)};
        store->push(Item::pdfResult(pathOf(c.name), stamp, *c.pdfAnswer, c.pdfAnswer->empty()));
    };
    for (const Case& c : cases) put(c.name, c.bytes);
    host->pdfsAsked.clear();
    ASSERT_TRUE(drain());
    for (const Case& c : cases)
        if (c.pdfAnswer) answer(c);
    ASSERT_TRUE(drain(false));
    EXPECT_TRUE(storedPaths().empty());
    std::vector<std::string> unread = column("SELECT path FROM unread ORDER BY path");
    std::vector<std::string> all;
    for (const Case& c : cases) all.push_back(pathOf(c.name));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(unread, all);

    for (const bool restart : {false, true}) {
        if (restart) reopen(false);
        host->pdfsAsked.clear();
        store->forgetPdfRequests();  // as after a new snapshot
        store->scan();
        EXPECT_EQ(store->pending(), 0u) << "queued again, restart " << restart;
        EXPECT_TRUE(host->pdfsAsked.empty()) << "asked again, restart " << restart;
        for (const Case& c : cases) store->push(Item::changed(pathOf(c.name)));
        const std::uint64_t revision = store->revision();
        ASSERT_TRUE(drain(false));
        EXPECT_TRUE(host->pdfsAsked.empty()) << "a change line asked again, restart " << restart;
        EXPECT_EQ(store->revision(), revision) << "restart " << restart;
    }

    // New versions: the PDFs are asked for, the files read, and those that
    // give text now are stored and no longer marked.
    host->pdfsAsked.clear();
    put("zeros.pdf", std::string(5000, '\0'));
    put("image.txt", "now it is text");
    put("program", "plain words");
    ASSERT_TRUE(drain());
    EXPECT_EQ(host->pdfsAsked, std::vector<std::string>{pathOf("zeros.pdf")});
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{pathOf("image.txt"), pathOf("program")}));
    EXPECT_EQ(column("SELECT path FROM unread ORDER BY path"),
              (std::vector<std::string>{pathOf("blank.pdf"), pathOf("zeros.pdf")}));

    // A removed file takes its mark along, and so does one the prune pass
    // finds gone.
    store->push(Item::removed(pathOf("blank.pdf")));
    drop("zeros.pdf");
    ASSERT_TRUE(drain());
    EXPECT_TRUE(column("SELECT path FROM unread").empty());
}

// The write-ahead log is cut back to nothing once the indexer has nothing
// left to do, and again after the next writes; a reader in the middle of a
// match only puts it off to a later quiet turn.
TEST_F(Indexer, TheWriteAheadLogIsCutBackWhenTheQueueIsQuiet) {
    const std::string wal = tmp / "index/content.sqlite-wal";
    const auto walBytes = [&] {
        std::error_code ec;
        const auto n = std::filesystem::file_size(wal, ec);
        return ec ? 0 : n;
    };
    for (int i = 0; i < 20; ++i)
        put("f" + std::to_string(i) + ".txt", "words " + std::to_string(i));
    ASSERT_TRUE(drain());
    ASSERT_GT(walBytes(), 0u);

    // A reader holds the log.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2((tmp / "index/content.sqlite").c_str(), &reader, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM meta;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(store->workOnce());
    EXPECT_GT(walBytes(), 0u);
    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);

    EXPECT_FALSE(store->workOnce());
    EXPECT_EQ(walBytes(), 0u);
    put("later.txt", "more words");
    ASSERT_TRUE(drain());
    EXPECT_GT(walBytes(), 0u);
    EXPECT_FALSE(store->workOnce());
    EXPECT_EQ(walBytes(), 0u);
    EXPECT_EQ(matching("more").size(), 1u);
}

// The engine indexes a symbolic link itself, never its target: no phase
// stores a body for a link, whichever way the path reaches the indexer.
TEST_F(Indexer, ASymbolicLinkNeverHasABody) {
    const auto linkTo = [&](const std::string& name, const std::string& target) {
        std::filesystem::remove(pathOf(name));
        std::filesystem::create_symlink(pathOf(target), pathOf(name));
    };
    put("target.txt", "target words");
    put("target.pdf", "%PDF-1.4");

    // A stored body whose file became a link to a file of the very same
    // stamp (a copy that kept its time): the link's CHANGED removes the body.
    put("was-file.txt", "target words");
    ASSERT_TRUE(drain());
    const Known* stored = store->known().find(index::pathHash(pathOf("was-file.txt")));
    ASSERT_NE(stored, nullptr);
    linkTo("was-file.txt", "target.txt");
    const timespec times[2] = {
        {0, UTIME_OMIT}, {stored->mtime_ns / 1'000'000'000, stored->mtime_ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pathOf("target.txt").c_str(), times, 0), 0);
    store->push(Item::changed(pathOf("was-file.txt")));
    ASSERT_TRUE(drain(false));
    EXPECT_EQ(storedPaths(), std::vector<std::string>{pathOf("target.txt")});

    // A link to a PDF is not asked for, and a PDF text for a link is not stored.
    linkTo("link.pdf", "target.pdf");
    host->pdfsAsked.clear();
    store->push(Item::changed(pathOf("link.pdf")));
    store->push(Item::pdfResult(pathOf("link.pdf"), Known{1, 8}, "pdf words", false));
    ASSERT_TRUE(drain(false));
    EXPECT_EQ(host->pdfsAsked, std::vector<std::string>{});
    EXPECT_EQ(storedPaths(), std::vector<std::string>{pathOf("target.txt")});
}

// A PDF swapped between a file and a link while its text was asked for: the
// answer is for what was read (the link's stamp, nothing), and the path is
// looked at again, so the file it ends as is asked for and indexed, not left
// out until it is touched.
TEST_F(Indexer, APdfSwappedWithALinkWhileAskedForIsAskedAgain) {
    put("target.pdf", "%PDF-1.4 other");
    put("swap.pdf", "%PDF-1.4 mine");
    struct stat file {};
    ASSERT_EQ(::lstat(pathOf("swap.pdf").c_str(), &file), 0);
    const Known fileStamp{std::int64_t(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec,
                          std::uint64_t(file.st_size)};
    host->pdfsAsked.clear();
    store->push(Item::changed(pathOf("swap.pdf")));
    ASSERT_TRUE(drain(false));
    ASSERT_EQ(host->pdfsAsked, std::vector<std::string>{pathOf("swap.pdf")});

    // The text was read while a link stood there: skipped, for the link's stamp.
    host->pdfsAsked.clear();
    store->push(Item::pdfResult(pathOf("swap.pdf"), Known{fileStamp.mtime_ns + 1, 23}, "", true));
    ASSERT_TRUE(drain(false));
    EXPECT_EQ(host->pdfsAsked, std::vector<std::string>{pathOf("swap.pdf")}) << "asked again";
    store->push(Item::pdfResult(pathOf("swap.pdf"), fileStamp, "swapped pdf words", false));
    ASSERT_TRUE(drain(false));
    const std::vector<std::string> stored = storedPaths();
    EXPECT_NE(std::find(stored.begin(), stored.end(), pathOf("swap.pdf")), stored.end());
}

TEST_F(Indexer, TheThreadIndexesAndStopsAtClose) {
    put("one.txt", "thread body");
    reopen(true);
    store->waitQuiet();
    EXPECT_EQ(store->files(), 1u);
    EXPECT_EQ(storedPaths(), std::vector<std::string>{pathOf("one.txt")});
    // Work still queued at close is dropped, not waited for.
    for (int i = 0; i < 1000; ++i) onRemoved(store.get(), pathOf("x" + std::to_string(i)));
    store.reset();
}

// Once the store has begun to stop, work pushed meanwhile (a helper's CHANGED
// or TEXT racing its close) is refused, not queued behind the last batch.
TEST_F(Indexer, AStoppingIndexerRefusesNewWork) {
    static std::mutex m;
    static std::condition_variable cv;
    static bool entered = false, release = false;
    entered = release = false;
    auto v = semantic::Store::open("", false, 2);
    ASSERT_TRUE(v);
    put("one.txt", "the batch waits in its embedding");
    store.reset();
    auto h = freshHost();
    h->vec = v->get();
    host = h.get();
    semantic::setEmbedder(
        semantic::Embedder{[](void*, const char*, std::size_t, float* out, std::size_t dim) {
                               std::unique_lock lk(m);
                               entered = true;
                               cv.notify_all();
                               cv.wait(lk, [] { return release; });
                               for (std::size_t i = 0; i < dim; ++i) out[i] = 1.0f;
                               return 0;
                           },
                           nullptr, 2, 0});
    store = Content::open(tmp.path(), true, 0, std::move(h), true).value();
    Content* const c = store.get();
    {
        std::unique_lock lk(m);
        cv.wait(lk, [] { return entered; });
    }
    std::thread closer([&] { store.reset(); });
    c->waitQuiet();  // returns once stop has begun: the batch is still running
    c->push(Item::changed(pathOf("late.txt")));
    c->push(Item::pdfResult(pathOf("late.pdf"), Known{1, 2}, "late text", false));
    EXPECT_EQ(c->pending(), 0u);
    EXPECT_FALSE(c->accepting());
    {
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    closer.join();
    semantic::setEmbedder(std::nullopt);
}

// The indexer is killed while a commit holds its transaction open (inside the
// embedding callback); the reopened store is consistent and catches up.
TEST_F(Indexer, KilledMidCommitTheStoreReopensConsistentAndResumes) {
    for (int i = 0; i < 50; ++i)
        put("f" + std::to_string(i) + ".txt", "body number " + std::to_string(i));
    store.reset();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static int signalFd = ready[1];
        auto h = freshHost();
        auto v = semantic::Store::open("", false, 2);
        h->vec = v ? v->get() : nullptr;
        // The first embedding announces the open transaction and waits to be killed.
        semantic::setEmbedder(
            semantic::Embedder{[](void*, const char*, std::size_t, float*, std::size_t) {
                                   const char b = 'x';
                                   (void)!::write(signalFd, &b, 1);
                                   for (;;) ::pause();
                                   return 1;
                               },
                               nullptr, 2, 0});
        auto c = Content::open(tmp.path(), true, 0, std::move(h), false);
        if (c) {
            (*c)->scan();
            (void)(*c)->process((*c)->takeBatch());
        }
        ::_exit(3);
    }
    ::close(ready[1]);
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    {
        auto reopened = Content::open(tmp.path(), true, 0);
        ASSERT_TRUE(reopened);
        EXPECT_EQ((*reopened)->files(), 0u);
    }
    EXPECT_EQ(column("SELECT count(*) FROM meta").at(0), "0");
    EXPECT_EQ(column("PRAGMA integrity_check").at(0), "ok");

    reopen(false);
    ASSERT_TRUE(drain());
    EXPECT_EQ(store->files(), 50u);
    EXPECT_EQ(column("SELECT count(*) FROM meta").at(0), "50");
    EXPECT_EQ(matching("number").size(), 50u);
}

// A backlog behind a batch makes a bulk run: FTS5 writes larger segments and
// merges them less often until the queue runs dry, then the steady settings
// come back and the run's segments are merged to their shape.
TEST_F(Indexer, ABulkRunUsesItsOwnMergeSettingsUntilTheQueueRunsDry) {
    store->setBatchItems(4);
    for (int i = 0; i < 20; ++i)
        put("bulk" + std::to_string(i) + ".txt", "bulk body " + std::to_string(i));
    ASSERT_EQ(store->mergeSettings().value(), kSteadyMerge);
    store->scan();
    ASSERT_TRUE(store->workOnce());
    EXPECT_EQ(store->mergeSettings().value(), kBulkMerge);
    EXPECT_EQ(store->files(), 4u);
    while (store->workOnce()) {
    }
    EXPECT_EQ(store->mergeSettings().value(), kSteadyMerge);
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->files(), 20u);
    EXPECT_EQ(matching("bulk body").size(), 20u);
    EXPECT_EQ(column("PRAGMA integrity_check").at(0), "ok");

    // A few files are no bulk run.
    put("bulk0.txt", "changed body");
    changed(ids.at("bulk0.txt"));
    ASSERT_TRUE(store->workOnce());
    EXPECT_EQ(store->mergeSettings().value(), kSteadyMerge);
    EXPECT_EQ(matching("changed").size(), 1u);
}

// Killed in the middle of a bulk run: the store opens with the steady
// settings, every file committed before the kill is found, and the next
// scan indexes the rest.
TEST_F(Indexer, KilledDuringABulkRunTheCommittedFilesStayAndTheRestFollow) {
    for (int i = 0; i < 20; ++i)
        put("b" + std::to_string(i) + ".txt", "bulk words " + std::to_string(i));
    store.reset();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static int signalFd = ready[1];
        static int embedded = 0;
        auto h = freshHost();
        auto v = semantic::Store::open("", false, 2);
        h->vec = v ? v->get() : nullptr;
        // Batches of four: the first body of the third batch's commit
        // announces it and waits to be killed, two batches committed.
        semantic::setEmbedder(
            semantic::Embedder{[](void*, const char*, std::size_t, float* out, std::size_t dim) {
                                   if (++embedded == 9) {
                                       const char b = 'x';
                                       (void)!::write(signalFd, &b, 1);
                                       for (;;) ::pause();
                                   }
                                   for (std::size_t i = 0; i < dim; ++i) out[i] = 1.0f;
                                   return 0;
                               },
                               nullptr, 2, 0});
        auto c = Content::open(tmp.path(), true, 0, std::move(h), false);
        if (c) {
            (*c)->setBatchItems(4);
            (*c)->scan();
            while ((*c)->workOnce()) {
            }
        }
        ::_exit(3);
    }
    ::close(ready[1]);
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(column("SELECT v FROM body_config WHERE k = 'automerge'"),
              std::vector<std::string>{std::to_string(kBulkMerge.automerge)});

    reopen(false);
    EXPECT_EQ(store->mergeSettings().value(), kSteadyMerge);
    EXPECT_EQ(store->files(), 8u);
    EXPECT_EQ(matching("bulk words").size(), 8u);
    EXPECT_EQ(column("PRAGMA integrity_check").at(0), "ok");
    ASSERT_TRUE(drain());
    EXPECT_EQ(store->files(), 20u);
    EXPECT_EQ(matching("bulk words").size(), 20u);
}

}  // namespace
}  // namespace tarnix::content
