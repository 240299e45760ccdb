// content: atoms of a search answered by the engine's own full-text store,
// written by another connection as the indexing helper writes it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/test_engine.h"
#include "content/test_support.h"
#include "tarnix.h"

namespace usagetest = tarnix::usagetest;

namespace {

using tarnix::content::testing::StoredBody;

struct Answer {
    tarnix_err err = -1;
    std::vector<std::string> paths;
    std::uint32_t filterError = 0;
};

void collect(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* a = static_cast<Answer*>(ctx);
    a->err = err;
    if (hits == nullptr) return;
    a->filterError = hits->filter_error;
    for (std::size_t i = 0; i < hits->count; ++i)
        a->paths.emplace_back(hits->strings + hits->hits[i].path_offset, hits->hits[i].path_len);
    std::sort(a->paths.begin(), a->paths.end());
}

class ContentSearch : public usagetest::EngineFixture {
  protected:
    // The engine with the real content store: a writable one, or with
    // `helper` the read-only one of the main program while the helper writes.
    void startWith(bool helper) {
        options.index_content = true;
        options.helper_present = helper;
        tarnix::Seams s = usagetest::fakeSeams();
        s.content = tarnix::defaultSeams().content;
        start(s);
        for (const char* f : {"notes.txt", "todo.md", "quotes.txt", "draft.txt"}) addWithKeys(f);
    }
    // A file below the root with the name keys a walk emits.
    void addWithKeys(const std::string& name) {
        std::lock_guard lk(e->searchLock());
        auto& index = e->index();
        const std::uint32_t parent = ids.at("");
        auto id = index.addRecordFull(parent, name, tarnix::index::Kind::file, 0, 0, 0, 0, 0);
        ASSERT_TRUE(id);
        index.clearScratch();
        ASSERT_TRUE(index.emitOwnKeys(name));
        ASSERT_TRUE(index.emitAncestorTokenKeys(parent));
        ASSERT_TRUE(index.flushScratch(*id));
        ids[name] = *id;
    }
    // Stores the bodies of the files above into the store's file.
    void storeBodies() {
        const std::string texts[] = {"Budget review for the quarterly report",
                                     "budget draft: ask about the NEAR(term) syntax",
                                     "he said \"ship it\" and left", "draft of the annual report"};
        std::vector<std::string> paths;
        for (const char* f : {"notes.txt", "todo.md", "quotes.txt", "draft.txt"})
            paths.push_back(abs(f));
        std::vector<StoredBody> bodies;
        for (std::size_t i = 0; i < paths.size(); ++i) bodies.push_back({paths[i], texts[i]});
        std::string err;
        ASSERT_TRUE(tarnix::content::testing::storeBodies(dbFile(), bodies, &err)) << err;
    }
    std::string dbFile() const { return support + "/index/content.sqlite"; }

    Answer search(std::string_view q) {
        Answer a;
        EXPECT_EQ(tarnix_engine_search(handle(), 1, q.data(), q.size(), collect, &a), 0) << q;
        return a;
    }
    std::vector<std::string> absAll(std::vector<const char*> rels) {
        std::vector<std::string> v;
        for (const char* r : rels) v.push_back(abs(r));
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(ContentSearch, ContentAtomsAnswerFromTheStore) {
    startWith(false);
    storeBodies();
    struct Case {
        const char* query;
        std::vector<const char*> want;
    };
    const Case cases[] = {
        {"content:budget", {"notes.txt", "todo.md"}},
        {"content:\"annual report\"", {"draft.txt"}},
        {"content:budget content:draft", {"todo.md"}},
        {"content:report !content:draft", {"notes.txt"}},
        {"content:NEAR(term)", {"todo.md"}},
        {"content:AND", {"quotes.txt"}},  // an operator typed as a word is a word
        {"todo content:budget", {"todo.md"}},
        {"content:nothing-like-this", {}},
    };
    for (const Case& c : cases) {
        const Answer a = search(c.query);
        EXPECT_EQ(a.err, 0) << c.query;
        EXPECT_EQ(a.paths, absAll(c.want)) << c.query;
        EXPECT_EQ(a.filterError, 0u) << c.query;
    }
    tarnix_status st{};
    ASSERT_EQ(tarnix_engine_status(handle(), &st), 0);
    EXPECT_EQ(st.content_files, 0u);  // counted at open, before the bodies came
}

TEST_F(ContentSearch, AStoreFailureMarksTheAtomAndLosesNothing) {
    // The store exists before the engine starts; the helper writes it in
    // rollback-journal mode, so its write lock keeps this reader out.
    ASSERT_TRUE(tarnix::content::Content::open(support, true, 0));
    storeBodies();
    sqlite3* w = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbFile().c_str(), &w, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(w, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    startWith(true);
    tarnix_status st{};
    ASSERT_EQ(tarnix_engine_status(handle(), &st), 0);
    EXPECT_EQ(st.content_files, 4u);

    ASSERT_EQ(sqlite3_exec(w, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Answer busy = search("notes content:budget");
    EXPECT_EQ(busy.err, 0);
    EXPECT_EQ(busy.filterError, 7u);               // 1 + the atom's offset
    EXPECT_EQ(busy.paths, absAll({"notes.txt"}));  // the name word still finds it
    ASSERT_EQ(sqlite3_exec(w, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(w);

    const Answer after = search("content:budget");
    EXPECT_EQ(after.filterError, 0u);
    EXPECT_EQ(after.paths, absAll({"notes.txt", "todo.md"}));
}

}  // namespace
