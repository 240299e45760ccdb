// The search run end to end: records put into a live engine's index by hand
// (with the keys a walk gives them), queries through tarnix_engine_search.
#include "search/run.h"

#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/search_host.h"
#include "api/test_engine.h"
#include "core/embedder.h"
#include "core/log.h"
#include "core/test_support.h"
#include "index/path_hash.h"
#include "semantic/store.h"
#include "usage/history.h"
#include "usage/tags.h"

namespace enginetest = tarnix::enginetest;
namespace history = tarnix::history;
namespace search = tarnix::search;
namespace semantic = tarnix::semantic;
namespace tags = tarnix::tags;
namespace usagetest = tarnix::usagetest;
namespace volumes = tarnix::volumes;

namespace {

using tarnix::Engine;
using tarnix::Error;
using tarnix::index::Kind;

// ---- fakes -----------------------------------------------------------------------

class FakeContent final : public search::ContentStore {
  public:
    std::vector<std::uint32_t> matches;   // every positive query, in rank order
    std::vector<std::uint32_t> excluded;  // every negated query
    // A set error is returned before an id is written, so a failing call leaves `out` as it was.
    // The two are separate because one query can hold positive and negated content terms, and a
    // test may want just one kind to fail.
    std::optional<Error> failPositive, failNegated;
    bool cut = false;
    int calls = 0;

    // The terms themselves are ignored: `all` alone picks the list, true for `matches` and false
    // for `excluded`. Ids are appended to `out`, which is not cleared first, and keep the order
    // the test gave them.
    tarnix::Status matchIds(std::span<const std::string_view>, bool all, unsigned limit,
                            const search::RowPredicate* pred,
                            std::vector<std::uint32_t>& out) override {
        ++calls;
        if (all && failPositive) return *failPositive;
        if (!all && failNegated) return *failNegated;
        unsigned n = 0;
        for (const std::uint32_t id : all ? matches : excluded) {
            // The limit counts accepted ids, not visited ones: an id the predicate turns down uses
            // up none of it. As the check comes before the push, a limit of 0 yields nothing.
            if (n == limit) break;
            if (pred && !(*pred)(id)) continue;
            out.push_back(id);
            ++n;
        }
        return {};
    }
    bool walkCut() const noexcept override { return cut; }
};

// A vector store whose answer is fixed by the test. It compares no vectors: the hits come back in
// the order set, whatever the query vector holds.
class FakeVectors final : public search::VectorSearch {
  public:
    std::vector<search::SemanticHit> hits;
    std::optional<Error> fail;
    // The embedder that a test installs must have this dimension, or the meaning term fails. Most
    // tests pass 4 for that reason, and one passes 8 to provoke the failure.
    std::uint64_t dim() const noexcept override { return 4; }
    std::uint16_t modelId() const noexcept override { return 0; }
    tarnix::Status search(std::span<const float> q,
                          std::vector<search::SemanticHit>& out) override {
        // This catches a query vector of the wrong length reaching the store. The test with an
        // embedder of dimension 8 therefore also shows that the mismatch is noticed before the
        // store is asked.
        EXPECT_EQ(q.size(), 4u);
        if (fail) return *fail;
        out = hits;
        return {};
    }
};

// Embeds every text as (3, 0, 0, ...), so all queries point along the first axis. A test can then
// place a stored vector near or far by its first component. The value 3 makes the vector longer
// than unit length.
int embedUnit(void*, const char*, std::size_t, float* out, std::size_t dim) {
    for (std::size_t i = 0; i < dim; ++i) out[i] = i == 0 ? 3.0f : 0.0f;
    return 0;
}

// What the seams of the engine under test read; one test at a time.
struct RunFakes {
    search::RunOptions options;
    search::Stores stores;
};
// The seams are plain functions and a lambda without captures, so they have no state of their own
// and reach the running test's fakes through this pointer. It is set in SetUp and null between
// tests.
RunFakes* g_run = nullptr;

// The stores are read afresh at each call, so a test may swap or remove a store after the engine
// has started and the next search sees the change.
search::Stores fakeStores(search::Host&) noexcept {
    return g_run->stores;
}

// Starts from the fixture's fake seams and replaces the search alone, with the real search::run
// over a host for the engine. The other seams stay fake.
tarnix::Seams runSeams() {
    tarnix::Seams s = usagetest::fakeSeams();
    s.search.run = [](Engine& e, std::string_view text, const search::QueryVectors* v) {
        // A copy for each search: changes a test makes to jobs, clock or starter count from the
        // next search on, and the vectors set below do not leak back into the shared options.
        search::RunOptions o = g_run->options;
        o.vectors = v;
        tarnix::EngineSearchHost host(e);
        return search::run(host, text, o);
    };
    return s;
}

// One answer of tarnix_engine_search, copied out of the callback.
struct Hit {
    std::uint32_t id = 0;
    std::uint16_t score = 0;
    std::uint16_t flags = 0;
    std::uint32_t recordFlags = 0;
    std::uint32_t mask = 0;
    std::string path;
    std::string name;
    std::vector<tarnix_span> spans;
};

struct Answer {
    int calls = 0;
    // Stays -1 until the callback writes it, so a callback that did not run shows up when the
    // helper compares this with the function's return value.
    tarnix_err err = -1;
    std::uint64_t queryId = 0;
    std::vector<Hit> hits;
    // filterError is a byte position in the query counted from 1, and 0 means that no term failed.
    // In "report content:x" the second term starts after seven bytes, so its failure reads 8.
    std::uint32_t candidates = 0, scored = 0, atoms = 0, filterError = 0;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Hit& h : hits) out.push_back(h.name);
        return out;
    }
};

// Copies everything it needs out of `hits` so that the tests can look at the answer after the call
// has returned. `ctx` must point to a live Answer; a second call would append its hits to those of
// the first, which is why calls are counted.
void collect(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* a = static_cast<Answer*>(ctx);
    ++a->calls;
    a->err = err;
    // An answer may come without a hit list. The count and the error are stored before this check
    // so that they are kept in that case too.
    if (hits == nullptr) return;
    a->queryId = hits->query_id;
    a->candidates = hits->candidates;
    a->scored = hits->scored;
    a->atoms = hits->atom_count;
    a->filterError = hits->filter_error;
    for (std::size_t i = 0; i < hits->count; ++i) {
        const tarnix_hit& h = hits->hits[i];
        Hit out;
        out.id = h.file_id;
        out.score = h.score;
        out.flags = h.hit_flags;
        out.recordFlags = h.flags;
        out.mask = h.match_mask;
        // Paths lie together in one block of characters and are given by offset and length, so
        // they must be taken by length and not read as terminated strings.
        out.path.assign(hits->strings + h.path_offset, h.path_len);
        // The name offset counts from the start of this hit's path, not from the start of the
        // shared block, hence the cut from the copied path.
        out.name = out.path.substr(h.name_offset, h.name_len);
        out.spans.assign(hits->spans + h.span_start, hits->spans + h.span_start + h.span_count);
        a->hits.push_back(std::move(out));
    }
}

// One day in nanoseconds, the unit of the record times: 86,400 seconds times 1,000,000,000.
constexpr std::int64_t kDay = 86'400'000'000'000;

// Runs a test engine with the real search over fake stores. The order is: set `options` and, where
// needed, the fakes, then startRun, then add records, then search. Settings in `run` may change
// later, between searches.
class RunTest : public usagetest::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_run = &run;
        run.options.stores = &fakeStores;
        // The base time lies 20 days back, so file times given as t0 plus up to ten days stay in
        // the past.
        t0 = static_cast<std::int64_t>(tarnix::realtimeNs()) - 20 * kDay;
    }
    void TearDown() override {
        // The base teardown comes first, while g_run still points to this test's fakes. Clearing
        // the pointer before it would leave a seam called during teardown with nothing to read.
        EngineFixture::TearDown();
        g_run = nullptr;
        // The embedder belongs to the process and not to the engine, so one left set would carry
        // over into the next test and change what its meaning terms do.
        tarnix::semantic::setEmbedder(std::nullopt);
    }

    // Separate from SetUp so that a test can still change `options` and `fakes` before the engine
    // is made.
    void startRun() { start(runSeams()); }

    // Adds `rel` (its folder added before) with the keys a walk emits.
    std::uint32_t put(const std::string& rel, Kind kind, std::int64_t mtime, std::uint8_t flags = 0,
                      std::uint64_t size = 0) {
        // The last slash splits folder from name: "Documents/reporting/notes.txt" gives
        // "Documents/reporting" and "notes.txt". Without a slash the folder is "", the entry for
        // the root.
        const auto slash = rel.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash);
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        // The index is changed directly here, so the search lock is held over the record and its
        // keys together; no search can meet a record whose keys are still missing.
        std::lock_guard lk(e->searchLock());
        auto& index = e->index();
        // `at` throws if the folder has not been added, so a test that adds a file before its
        // folder fails here instead of filing it in the wrong place.
        const std::uint32_t parent = ids.at(dir);
        auto id = index.addRecordFull(parent, name, kind, flags, size, mtime, 0, 0);
        EXPECT_TRUE(id);
        // The scratch is emptied first so that keys left from another record do not end up on this
        // one. Then the keys of the name and of the folder names above are gathered, and the flush
        // files them under the new id.
        index.clearScratch();
        EXPECT_TRUE(index.emitOwnKeys(name));
        EXPECT_TRUE(index.emitAncestorTokenKeys(parent));
        EXPECT_TRUE(index.flushScratch(*id));
        // Kept by relative path, both for the children added later and for tests that compare ids.
        ids[rel] = *id;
        return *id;
    }
    // A larger `days` means a newer file: 10 is ten days after t0, which is ten days ago, while
    // 1.5 is 36 hours after t0.
    std::uint32_t file(const std::string& rel, double days, std::uint8_t flags = 0) {
        return put(rel, Kind::file, t0 + static_cast<std::int64_t>(days * kDay), flags);
    }
    // Folders are dated one day before t0, so in lists ordered by time they come after every file
    // that this fixture dates at t0 or later.
    std::uint32_t dir(const std::string& rel, std::uint8_t flags = 0) {
        return put(rel, Kind::directory, t0 - kDay, flags);
    }

    // The tree most tests search.
    void tree() {
        // Nineteen records, 7 folders and 12 files. Each file has a day of its own, so newest
        // first gives one definite order. Many tests count on "report" finding five of them;
        // adding a record can change that number, the list of recent files and the 17 left by
        // "!sem:money".
        dir("Documents");
        file("Documents/report.pdf", 10);
        file("Documents/report-final.docx", 9);
        file("Documents/annual_report_2023.pdf", 8);
        dir("Documents/reporting");
        file("Documents/reporting/notes.txt", 7);
        file("Documents/budget.xlsx", 6);
        file("Documents/R\xC3\xA9sum\xC3\xA9.pdf", 1.5);
        dir("Projects");
        dir("Projects/tarnix");
        file("Projects/tarnix/README.md", 5);
        dir("Projects/tarnix/src");
        file("Projects/tarnix/src/search_run.cpp", 4);
        file("Projects/tarnix/src/git-pull-manager.sh", 3);
        dir("Pictures");
        file("Pictures/photo.JPG", 2);
        file("Pictures/holiday.png", 1);
        dir(".config", tarnix::index::flag::hidden);
        file(".config/settings.ini", 0, tarnix::index::flag::hidden);
    }

    // Relies on the callback having run before the call returns: the answer is a local variable
    // and is checked at once. It also demands exactly one callback, and the same error from the
    // callback as from the function.
    Answer search(std::string_view q, std::uint64_t queryId = 7) {
        Answer a;
        const tarnix_err rc =
            tarnix_engine_search(handle(), queryId, q.data(), q.size(), collect, &a);
        EXPECT_EQ(a.calls, 1) << q;
        EXPECT_EQ(rc, a.err) << q;
        return a;
    }

    std::vector<std::string> namesOf(std::initializer_list<const char*> rels) {
        std::vector<std::string> out;
        for (const char* r : rels) out.push_back(std::string(tarnix::index::lastComponent(r)));
        return out;
    }

    // g_run points at this member for the length of the test.
    RunFakes run;
    std::int64_t t0 = 0;
};

// ---- query classes ----------------------------------------------------------------

TEST_F(RunTest, QueryClassesReturnWhatAUserExpects) {
    startRun();
    tree();
    struct Case {
        const char* query;
        std::vector<std::string> expected;  // names, in order
    };
    // The cases share one engine, so none may depend on an earlier one. "notes.txt" is an answer
    // to "report" through its folder "reporting". "resume" finds the accented name, and
    // "REPORT.PDF" the lower-case one. "is:hidden" lists settings.ini, dated t0, before its
    // folder, dated a day earlier.
    const std::vector<Case> cases = {
        // Exact through the stem, prefixes (newer first), a name match, a match in the folder.
        {"report",
         {"report.pdf", "report-final.docx", "reporting", "annual_report_2023.pdf", "notes.txt"}},
        {"REPORT.PDF", {"report.pdf"}},
        {"rep fin", {"report-final.docx"}},
        {"readme", {"README.md"}},
        {"resume", {"R\xC3\xA9sum\xC3\xA9.pdf"}},
        {"photo", {"photo.JPG"}},
        {"gpm", {"git-pull-manager.sh"}},
        {"reprot", {}},  // no name holds "epr": nothing falls back to a scan
        // One-byte words: only the recent files, by the start of their names.
        {"r", {"report.pdf", "report-final.docx", "README.md", "R\xC3\xA9sum\xC3\xA9.pdf"}},
        // Negations and filters beside words.
        {"report !final", {"report.pdf", "reporting", "annual_report_2023.pdf", "notes.txt"}},
        {"report ext:pdf", {"report.pdf", "annual_report_2023.pdf"}},
        {"report !ext:pdf", {"report-final.docx", "reporting", "notes.txt"}},
        {"kind:dir report", {"reporting"}},
        {"in:Projects readme", {"README.md"}},
        {"in:Pictures readme", {}},
        // Filters alone: newest first.
        {"ext:pdf", {"report.pdf", "annual_report_2023.pdf", "R\xC3\xA9sum\xC3\xA9.pdf"}},
        {"type:image", {"photo.JPG", "holiday.png"}},
        {"is:hidden", {"settings.ini", ".config"}},
        {"path:tarnix/src", {"search_run.cpp", "git-pull-manager.sh"}},
        {"glob:*.cpp", {"search_run.cpp"}},
        {"pathre:/src/.*\\.sh$", {"git-pull-manager.sh"}},
        {"re:^report", {"report.pdf", "report-final.docx", "reporting"}},
        // An anchor holds its own folder.
        {"!ext:pdf in:Documents",
         {"report-final.docx", "notes.txt", "budget.xlsx", "Documents", "reporting"}},
    };
    for (const Case& c : cases) {
        const Answer a = search(c.query);
        EXPECT_EQ(a.err, TARNIX_OK) << c.query;
        EXPECT_EQ(a.names(), c.expected) << c.query;
        EXPECT_EQ(a.filterError, 0u) << c.query;
    }

    // Words in the folder path: every hit says so.
    const Answer path = search("tarnix src");
    // The three are the src folder and the two files in it. README.md lies beside src, so it has
    // "tarnix" in its path but not "src".
    EXPECT_EQ(path.hits.size(), 3u);
    for (const Hit& h : path.hits) EXPECT_TRUE(h.flags & TARNIX_HIT_PATH_MATCH) << h.path;

    // The acronym hit: its initials are the spans, capped at 500.
    const Answer gpm = search("gpm");
    ASSERT_EQ(gpm.hits.size(), 1u);
    EXPECT_TRUE(gpm.hits[0].flags & TARNIX_HIT_ACRONYM);
    EXPECT_LE(gpm.hits[0].score, 500);
    ASSERT_EQ(gpm.hits[0].spans.size(), 3u);
    // The offsets are those of the words in "git-pull-manager.sh": "git-" takes four bytes, so
    // "pull" starts at 4, and "pull-" takes five more, so "manager" starts at 9.
    EXPECT_EQ(gpm.hits[0].spans[1].start, 4);
    EXPECT_EQ(gpm.hits[0].spans[2].start, 9);

    // The hit record: path, base name, the statistics.
    const Answer r = search("report ext:pdf", 42);
    // Any id other than the helper's default of 7 will do: it shows that the caller's number comes
    // back in the answer.
    EXPECT_EQ(r.queryId, 42u);
    EXPECT_EQ(r.atoms, 1u);
    // Records that a filter drops are not counted as candidates: "report" alone finds five
    // records, and ext:pdf leaves two of them.
    EXPECT_EQ(r.candidates, 2u);
    EXPECT_EQ(r.scored, 2u);
    ASSERT_FALSE(r.hits.empty());
    EXPECT_EQ(r.hits[0].path, abs("Documents/report.pdf"));
    EXPECT_EQ(r.hits[0].id, ids.at("Documents/report.pdf"));
    // Bit 0 of the mask is set when the query's first atom matched this hit.
    EXPECT_TRUE(r.hits[0].mask & 1);
    EXPECT_GT(r.hits[0].score, r.hits[1].score);
}

// Three of the four files share one time, so only the id can order them. The later b comes first,
// then a, c and d as they were added.
TEST_F(RunTest, FilterOnlyListsNewestFirstThenLowerId) {
    startRun();
    dir("Logs");
    const auto a = put("Logs/a.log", Kind::file, t0);
    const auto b = put("Logs/b.log", Kind::file, t0 + kDay);
    const auto c = put("Logs/c.log", Kind::file, t0);
    const auto d = put("Logs/d.log", Kind::file, t0);
    const Answer ans = search("ext:log");
    ASSERT_EQ(ans.hits.size(), 4u);
    EXPECT_EQ(ans.hits[0].id, b);
    EXPECT_EQ(ans.hits[1].id, a);
    EXPECT_EQ(ans.hits[2].id, c);
    EXPECT_EQ(ans.hits[3].id, d);
    EXPECT_EQ(ans.hits[0].score, 1000);
    // Without words there is nothing to score by, so the score follows the place in the list and
    // drops by one each time: 1000, 999, 998, 997.
    EXPECT_EQ(ans.hits[3].score, 997);
    EXPECT_EQ(ans.candidates, 4u);
}

TEST_F(RunTest, ASearchMayAskForItsOwnNumberOfHits) {
    // Has to be set before startRun, which creates the engine from these options.
    options.max_results = 2;
    startRun();
    dir("Logs");
    // The times are one nanosecond apart. If they were cut to seconds all five would tie, and the
    // lower id would put 0.log first instead of 4.log.
    for (int i = 0; i < 5; ++i) put("Logs/" + std::to_string(i) + ".log", Kind::file, t0 + i);
    const auto limited = [&](std::uint32_t most) {
        Answer a;
        const std::string q = "ext:log";
        EXPECT_EQ(tarnix_engine_search_limit(handle(), 9, q.data(), q.size(), most, collect, &a),
                  a.err);
        EXPECT_EQ(a.calls, 1);
        return a.names();
    };
    EXPECT_EQ(search("ext:log").hits.size(), 2u);
    // A search may ask for more than the configured two as well as for fewer. The oldest file,
    // 0.log, is the one left out.
    EXPECT_EQ(limited(4), (std::vector<std::string>{"4.log", "3.log", "2.log", "1.log"}));
    EXPECT_EQ(limited(1), (std::vector<std::string>{"4.log"}));
    EXPECT_EQ(limited(0).size(), 2u);              // the configured number
    EXPECT_EQ(search("ext:log").hits.size(), 2u);  // the asked number held for its search only

    Answer refused;
    // A limit that is too large is refused by the return value alone: the callback does not run,
    // so a caller must not wait for it.
    EXPECT_EQ(tarnix_engine_search_limit(handle(), 9, "x", 1, 1'000'001, collect, &refused),
              TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(refused.calls, 0);
}

TEST_F(RunTest, FilterOnlyAnswersAlikeWhetherTheIndexMovesOrHoldsStill) {
    startRun();
    dir("Logs");
    put("Logs/a.log", Kind::file, t0);
    put("Logs/b.txt", Kind::file, t0 + kDay);
    // A record added before every search: each meets another index. Before
    // the first compaction and after it, with the extension tables of the
    // base made and before, the newest just added comes first.
    const auto addAndSearch = [&](int i) {
        // Day 2 + i is later than b.txt at day 1 and than all records added before, so the new
        // record has to lead each of the three lists.
        const auto added =
            put("Logs/n" + std::to_string(i) + ".log", Kind::file, t0 + (2 + i) * kDay);
        // The three queries select in different ways: by one extension, by a group of extensions
        // and by size. `put` gives a size of 0 by default, so the new file also passes "size:<1".
        for (const char* q : {"ext:log", "type:text", "size:<1"}) {
            const Answer moving = search(q);
            ASSERT_FALSE(moving.hits.empty()) << q;
            EXPECT_EQ(moving.hits[0].id, added) << q;
        }
        // a.log and the files n0 to n(i) make i + 2: two after the first round, three after the
        // second.
        EXPECT_EQ(search("ext:log").hits.size(), static_cast<std::size_t>(i) + 2);
    };
    // The first search comes right after a change and the next three find the index unmoved. An
    // answer remembered or computed another way for a still index must equal the first one.
    const auto holdsStill = [&](const char* when) {
        for (const char* q : {"ext:log", "type:text", "ext:txt", "!ext:log"}) {
            const std::vector<std::string> moving = search(q).names();
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(search(q).names(), moving) << q << " " << when;
        }
    };
    for (int i = 0; i < 3; ++i) addAndSearch(i);
    holdsStill("in the delta");
    ASSERT_TRUE(e->compactNow());
    // Taken after the compaction but before the tables are made, so the comparison below sets a
    // search without tables for this base against one with them.
    const std::vector<std::string> before = search("ext:log").names();
    e->refreshExtTables();
    ASSERT_NE(e->extTables().get(), nullptr);
    // Tables describe one particular base. Equal serials show that they belong to the present one
    // and that the searches after this do run beside matching tables.
    EXPECT_EQ(e->extTables().get()->serial(), e->index().baseSerial());
    EXPECT_EQ(search("ext:log").names(), before);
    holdsStill("with the tables");
    // These three records are newer than the tables, so a search that trusted the tables alone
    // would miss them.
    for (int i = 3; i < 6; ++i) addAndSearch(i);
    holdsStill("with the tables and changes since");
}

TEST_F(RunTest, ExtensionTablesMadeBesideTheSearchesAnswerAlike) {
    startRun();
    dir("Logs");
    for (int i = 0; i < 40; ++i) {
        // Even numbers become .txt and odd ones .log, 20 of each. The last days lie in the future,
        // which does no harm as only their order counts.
        put("Logs/f" + std::to_string(i) + (i % 2 ? ".log" : ".txt"), Kind::file, t0 + i * kDay);
    }
    // Another thread makes the tables again and again while bases come and
    // go under it; each search must answer as visiting every record does.
    std::atomic<bool> done{false};
    // From here to the join the checks are EXPECT and not ASSERT: a failed ASSERT returns from the
    // test at once, and destroying a thread that has not been joined ends the whole process.
    std::thread maker([&] {
        while (!done.load()) e->refreshExtTables();
    });
    for (int round = 0; round < 20; ++round) {
        // Day 50 and later is newer than the 40 files, whose last day is 39, so the file just
        // added must come first.
        const auto added =
            put("Logs/n" + std::to_string(round) + ".log", Kind::file, t0 + (50 + round) * kDay);
        // Compacts in rounds 0, 4, 8, 12 and 16, so searches meet tables made for the current
        // base, for an older base, and bases with several changes since.
        if (round % 4 == 0) {
            EXPECT_TRUE(e->compactNow());
        }
        const Answer a = search("ext:log");
        EXPECT_FALSE(a.hits.empty());
        // The check above does not stop the test, so an empty answer must not be indexed here.
        EXPECT_EQ(a.hits.empty() ? 0u : a.hits[0].id, added);
        const std::size_t limit = e->maxResults();
        // Twenty .log files from the start and one for each round so far: 21 in round 0 and 40 in
        // round 19, unless the engine's limit on results is lower.
        EXPECT_EQ(a.hits.size(), std::min<std::size_t>(20 + round + 1, limit));
        EXPECT_EQ(search("ext:txt").hits.size(), std::min<std::size_t>(20, limit));
    }
    // Must come before the join, as the thread loops until it sees the flag.
    done.store(true);
    maker.join();
}

TEST_F(RunTest, EmptyQueryListsRecentFiles) {
    startRun();
    tree();
    // The budget file is opened first and the photo second, yet the photo leads the list: opened
    // files are ordered by latest opening. Each also appears once, although both are among the
    // newest files of the index too.
    ASSERT_EQ(tarnix_engine_record_open(handle(), abs("Documents/budget.xlsx").c_str(),
                                        abs("Documents/budget.xlsx").size()),
              TARNIX_OK);
    ASSERT_EQ(tarnix_engine_record_open(handle(), abs("Pictures/photo.JPG").c_str(),
                                        abs("Pictures/photo.JPG").size()),
              TARNIX_OK);
    // The opened files first, then the newest files of the index.
    const std::vector<std::string> expected = {"photo.JPG",
                                               "budget.xlsx",
                                               "report.pdf",
                                               "report-final.docx",
                                               "annual_report_2023.pdf",
                                               "notes.txt",
                                               "README.md",
                                               "search_run.cpp",
                                               "git-pull-manager.sh",
                                               "R\xC3\xA9sum\xC3\xA9.pdf",
                                               "holiday.png",
                                               "settings.ini"};
    // A query of nothing but spaces has no terms and counts as empty.
    for (const char* q : {"", "   "}) {
        const Answer a = search(q);
        EXPECT_EQ(a.names(), expected) << "'" << q << "'";
        for (std::size_t i = 0; i < a.hits.size(); ++i) {
            // Recent files lose 20 for each place: 1000, 980 and so on to 780 for the twelfth and
            // last.
            EXPECT_EQ(a.hits[i].score, 1000 - 20 * i);
            EXPECT_TRUE(a.hits[i].flags & TARNIX_HIT_RECENT);
        }
    }
    // A null text is the empty query.
    Answer none;
    EXPECT_EQ(tarnix_engine_search(handle(), 1, nullptr, 0, collect, &none), TARNIX_OK);
    EXPECT_EQ(none.calls, 1);
    EXPECT_EQ(none.names(), expected);
    // Cancelling has no effect: the search has already run to its end.
    tarnix_engine_cancel(handle(), 1);
    EXPECT_EQ(search("").names(), expected);
}

TEST_F(RunTest, RecentsStopAtThirty) {
    startRun();
    dir("Many");
    // The files are a tenth of a day apart with f39 the newest, so the thirty listed run from f39
    // down to f10 and the last scores 420.
    for (int i = 0; i < 40; ++i) file("Many/f" + std::to_string(i) + ".txt", i * 0.1);
    const Answer a = search("");
    ASSERT_EQ(a.hits.size(), 30u);
    EXPECT_EQ(a.hits[0].name, "f39.txt");
    EXPECT_EQ(a.hits[29].score, 1000 - 20 * 29);
}

TEST_F(RunTest, SeventeenthFilterIsReportedAndTheFirstSixteenApply) {
    startRun();
    tree();
    std::string q;
    // Seventeen filters, with the letters a to q as extensions. No file in the tree has such an
    // extension, so the sixteen that apply exclude nothing and "report" still finds its five.
    for (int i = 0; i < 17; ++i) q += "!ext:" + std::string(1, static_cast<char>('a' + i)) + " ";
    q += "report";
    const Answer a = search(q);
    // The 17th term starts after sixteen terms of 7 bytes.
    EXPECT_EQ(a.filterError, 16u * 7u + 1u);
    EXPECT_EQ(a.hits.size(), 5u);
}

TEST_F(RunTest, FailedAtomsAreReportedAndTheRestStillRuns) {
    startRun();
    tree();
    // Unknown scope, unknown repository, unknown volume: the words still find.
    for (const char* q : {"in:@nowhere report", "repo:nothing report", "on:Backup report"}) {
        const Answer a = search(q);
        // The failed term stands first in each query, so its position is 1. It is dropped and not
        // treated as matching nothing, which would have left no hits.
        EXPECT_EQ(a.filterError, 1u) << q;
        EXPECT_EQ(a.hits.size(), 5u) << q;
    }
    // No active repository: "repo:." matches nothing and is no error.
    const Answer repo = search("repo:. report");
    EXPECT_TRUE(repo.hits.empty());
    EXPECT_EQ(repo.filterError, 0u);
    // A pattern that is only a flag is refused.
    EXPECT_EQ(search("re:(?i)").filterError, 1u);
    // A tag no file carries: nothing, and no error.
    const Answer tag = search("report tag:red");
    EXPECT_TRUE(tag.hits.empty());
    EXPECT_EQ(tag.filterError, 0u);
    {
        // The tags are written straight into the engine's tag table, so the search lock is needed
        // as it is for the index.
        std::lock_guard lk(e->searchLock());
        tags::RawTags raw;
        raw.push("blue");
        raw.push("red");
        ASSERT_TRUE(e->tags().put(ids.at("Documents/report-final.docx"), raw));
    }
    EXPECT_EQ(search("report tag:red").names(), std::vector<std::string>{"report-final.docx"});
    // A comma list matches a file that has any one of the tags, and case does not matter: "Red"
    // finds "red".
    EXPECT_EQ(search("tag:green,Red").names(), std::vector<std::string>{"report-final.docx"});
    EXPECT_EQ(search("report !tag:red").hits.size(), 4u);
}

TEST_F(RunTest, OnSelectsAVolumeByNameOrRoot) {
    startRun();
    tree();
    {
        // The volume is entered in the table by hand. Its root is an ordinary folder of the tree,
        // so every record at or below "Pictures" counts as lying on it.
        std::lock_guard lk(e->searchLock());
        volumes::Volume v;
        v.volume_id = 1;
        v.name = "Backup";
        v.mounted = true;
        v.root = abs("Pictures");
        v.dev = 2065;
        e->volumeTable().list.push_back(v);
    }
    EXPECT_EQ(search("on:backup").names(),
              (std::vector<std::string>{"photo.JPG", "holiday.png", "Pictures"}));
    // A root may be written with a slash at the end and still names the same volume as the stored
    // root without one.
    EXPECT_EQ(search("on:" + abs("Pictures") + "/ holiday").names(),
              std::vector<std::string>{"holiday.png"});
    // The number is matched against the volume's `dev` field.
    EXPECT_EQ(search("on:2065 photo").names(), std::vector<std::string>{"photo.JPG"});
    // No volume has this name, so the term fails at position 1, like the unknown scope and
    // repository in the test before.
    EXPECT_EQ(search("on:Other photo").filterError, 1u);
}

TEST_F(RunTest, OfflineVolumesAreHiddenUnlessAskedFor) {
    startRun();
    tree();
    dir("Ext");
    file("Ext/report-ext.pdf", 3);
    fakes.offlineRoots = {abs("Ext")};
    e->counters().volumes_offline.store(1);
    EXPECT_TRUE(search("report-ext").hits.empty());
    // The term does two things: it selects offline records and lifts the rule that hides them. The
    // state is reported among the record's flags, not among the hit's flags.
    const Answer a = search("report-ext is:offline");
    ASSERT_EQ(a.hits.size(), 1u);
    EXPECT_TRUE(a.hits[0].recordFlags & TARNIX_FLAG_OFFLINE);
    EXPECT_EQ(search("ext:pdf").hits.size(), 3u);  // the offline one stays hidden
}

TEST_F(RunTest, ScanOfLargeIndexStopsAt200000UnlessExtensionsNarrowIt) {
    startRun();
    {
        std::lock_guard lk(e->searchLock());
        auto& index = e->index();
        const std::uint32_t rootId = ids.at("");
        // The records go in without `put`, hence without keys for their names. Every one is hidden
        // and has the same time, so "is:hidden" accepts each record it visits and equal times
        // leave the order to the ids.
        for (std::uint32_t i = 0; i < search::kScanLimit; ++i) {
            ASSERT_TRUE(index.addRecordFull(rootId, "f" + std::to_string(i), Kind::file,
                                            tarnix::index::flag::hidden, 0, t0, 0, 1 + i));
        }
        // One record beyond the scan limit, added last. A plain scan stops before it, while an
        // extension search must still reach it.
        ids["late.txt"] = *index.addRecordFull(rootId, "late.txt", Kind::file,
                                               tarnix::index::flag::hidden, 0, t0, 0, 1);
    }
    const Answer hidden = search("is:hidden");
    // Stopping early is reported at the term's position, yet the search succeeds and returns what
    // it had found, so a caller can get hits and a filter error together.
    EXPECT_EQ(hidden.filterError, 1u);
    EXPECT_EQ(hidden.hits.size(), 50u);
    for (const Hit& h : hidden.hits) EXPECT_NE(h.name, "late.txt");
    // A literal run that no name holds leaves nothing to scan.
    const Answer glob = search("glob:*.xyz");
    EXPECT_EQ(glob.filterError, 0u);
    EXPECT_TRUE(glob.hits.empty());
    const Answer ext = search("ext:txt");
    EXPECT_EQ(ext.filterError, 0u);
    // The extension narrows the search to this one record, so the limit is not reached and no
    // error is set.
    EXPECT_EQ(ext.names(), std::vector<std::string>{"late.txt"});
}

// ---- content and meaning ---------------------------------------------------------

TEST_F(RunTest, ContentAndMeaningWithoutStoresFailTheirAtoms) {
    startRun();
    tree();
    // Both store pointers are null now: the filters cannot be answered at all, which is a failure
    // and differs from a store that finds nothing.
    run.stores = {};
    const Answer c = search("content:budget report");
    EXPECT_EQ(c.filterError, 1u);
    EXPECT_EQ(c.hits.size(), 5u);
    const Answer s = search("report sem:quarterly numbers");
    // The term starts after the seven bytes of "report ". The word "numbers" belongs to the text
    // of sem: and fails with it; as a word of its own it would have left no hits.
    EXPECT_EQ(s.filterError, 8u);
    EXPECT_EQ(s.hits.size(), 5u);
    // A store but no embedder is no better.
    FakeVectors vectors;
    // The stores hold plain pointers, so the fake has to live until the last search that uses it.
    run.stores.vectors = &vectors;
    EXPECT_EQ(search("sem:anything").filterError, 1u);
}

TEST_F(RunTest, EmptyStoresMatchNothing) {
    startRun();
    tree();
    FakeContent content;
    FakeVectors vectors;
    run.stores = {&content, &vectors};
    // With an embedder and a store of the same dimension the term can run. Its empty result then
    // counts as an answer: no hits and no error, where a missing store would have dropped the
    // term.
    tarnix::semantic::setEmbedder(tarnix::semantic::Embedder{embedUnit, nullptr, 4, 0});
    for (const char* q : {"content:budget", "sem:money", "report content:budget"}) {
        const Answer a = search(q);
        EXPECT_TRUE(a.hits.empty()) << q;
        EXPECT_EQ(a.filterError, 0u) << q;
    }
    // A negated term that matches nothing excludes nothing.
    EXPECT_EQ(search("report !content:budget").hits.size(), 5u);
}

TEST_F(RunTest, ContentMatchesKeepTheStoreOrder) {
    startRun();
    tree();
    FakeContent content;
    run.stores.content = &content;
    // With no words in the query, the store's rank decides the place. A folder is accepted as a
    // content match like any other record.
    content.matches = {ids.at("Documents/reporting/notes.txt"), ids.at("Documents/budget.xlsx"),
                       ids.at("Documents/reporting")};
    const Answer a = search("content:budget");
    EXPECT_EQ(a.names(), (std::vector<std::string>{"notes.txt", "budget.xlsx", "reporting"}));
    EXPECT_EQ(a.hits[0].score, 1000);
    // Content matches lose four points for each place, where filters alone lose one.
    EXPECT_EQ(a.hits[1].score, 996);
    for (const Hit& h : a.hits) EXPECT_TRUE(h.flags & TARNIX_HIT_CONTENT);
    // With words the content matches restrict the scored names.
    const Answer w = search("report content:budget");
    // Here the words decide the order, not the store: "reporting" matches by its own name and
    // overtakes notes.txt, which matches through its folder. The budget file has the content but
    // not the word, so it drops out.
    EXPECT_EQ(w.names(), (std::vector<std::string>{"reporting", "notes.txt"}));
    for (const Hit& h : w.hits) EXPECT_TRUE(h.flags & TARNIX_HIT_CONTENT);
    // Negated: the matches are left out.
    content.excluded = {ids.at("Documents/report.pdf")};
    EXPECT_EQ(search("report !content:draft").hits.size(), 4u);
}

TEST_F(RunTest, ContentStoreTroubleSetsTheFilterError) {
    startRun();
    tree();
    FakeContent content;
    run.stores.content = &content;
    // Collects the log lines of the failures provoked below for as long as it is in scope.
    enginetest::LogCapture log;
    // A failing store: the atom is reported and the words still find.
    for (Error err : {Error::SqliteStep, Error::OutOfMemory}) {
        content.failPositive = err;
        const Answer a = search("report content:x");
        EXPECT_EQ(a.err, TARNIX_OK);
        EXPECT_EQ(a.filterError, 8u);
        EXPECT_EQ(a.hits.size(), 5u);
    }
    content.failPositive.reset();
    content.failNegated = Error::SqliteStep;
    // `matches` is empty, so content:y alone would leave no hits. The five show that it does not
    // restrict either once the negated term has failed. The position reported is that of the
    // negated term.
    const Answer n = search("report !content:x content:y");
    EXPECT_EQ(n.filterError, 8u);
    EXPECT_EQ(n.hits.size(), 5u);
    // A refused term is a failed atom as well.
    content.failNegated = Error::BadQuery;
    EXPECT_EQ(search("report !content:x").filterError, 8u);
    // A walk cut at the store's row cap: what was found applies, and the atom is named.
    content.failNegated.reset();
    content.cut = true;
    content.excluded = {ids.at("Documents/report.pdf")};
    const Answer cut = search("report !content:x");
    // A cut walk differs from a failed one: the ids found still count, so report.pdf is left out
    // and four hits remain, and the position warns that the exclusion may be incomplete.
    EXPECT_EQ(cut.filterError, 8u);
    EXPECT_EQ(cut.hits.size(), 4u);
    content.matches = {ids.at("Documents/budget.xlsx")};
    const Answer pos = search("content:y");
    EXPECT_EQ(pos.filterError, 1u);
    EXPECT_EQ(pos.names(), std::vector<std::string>{"budget.xlsx"});
}

TEST_F(RunTest, MeaningMatchesMapHashesToRecordsInSimilarityOrder) {
    startRun();
    tree();
    FakeVectors vectors;
    run.stores.vectors = &vectors;
    tarnix::semantic::setEmbedder(tarnix::semantic::Embedder{embedUnit, nullptr, 4, 0});
    // The store knows files by the hash of their full path, and the search has to find the record
    // for each. No record exists for gone.txt, as if the file had been deleted after it was
    // embedded.
    vectors.hits = {{tarnix::index::pathHash(abs("Documents/budget.xlsx")), 0.9f},
                    {tarnix::index::pathHash(abs("Documents/gone.txt")), 0.8f},
                    {tarnix::index::pathHash(abs("Documents/report.pdf")), 0.5f}};
    const Answer a = search("sem:money matters");
    EXPECT_EQ(a.names(), (std::vector<std::string>{"budget.xlsx", "report.pdf"}));
    // The hash without a record takes up no place: report.pdf is third in the store's list but
    // second in the answer, so it scores 1000 - 4 = 996.
    EXPECT_EQ(a.hits[1].score, 996);
    EXPECT_EQ(a.candidates, 2u);
    // A filter written after sem: is still read as a filter and not as more of its text, unlike a
    // plain word such as "matters" above.
    EXPECT_EQ(search("sem:money ext:pdf").names(), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(search("report sem:money").names(), std::vector<std::string>{"report.pdf"});
    // Negated, the matches are left out of what the rest of the query finds.
    const Answer notMoney = search("!sem:money");
    EXPECT_EQ(notMoney.filterError, 0u);
    EXPECT_EQ(notMoney.names().size(), 17u);  // every record of the tree but the two matches
    for (const std::string& n : notMoney.names()) {
        EXPECT_NE(n, "budget.xlsx");
        EXPECT_NE(n, "report.pdf");
    }
    EXPECT_EQ(search("report !sem:money").hits.size(), 4u);

    // A store that fails in the middle of its scan: the atom is named, nothing restricts.
    enginetest::LogCapture log;
    // The error is returned before `out` is written, so this stands for a store whose partial
    // result must not be used.
    vectors.fail = Error::SqliteStep;
    const Answer f = search("report sem:money");
    EXPECT_EQ(f.filterError, 8u);
    EXPECT_EQ(f.hits.size(), 5u);
    bool logged = false;
    for (const auto& [level, line] : log.lines())
        logged = logged || line == "semantic filter failed: SqliteStep";
    EXPECT_TRUE(logged);

    // An embedder of another dimension than the store's.
    vectors.fail.reset();
    // The fake store reports 4, so a query vector of 8 values cannot be compared with its
    // contents. The term fails like one without a store.
    tarnix::semantic::setEmbedder(tarnix::semantic::Embedder{embedUnit, nullptr, 8, 0});
    EXPECT_EQ(search("sem:money").filterError, 1u);
}

TEST_F(RunTest, TheEnginesOwnVectorStoreAnswersMeaningFilters) {
    // Both options are set before startRun, since the engine opens its stores according to them.
    options.index_content = true;
    options.index_semantic = true;
    tarnix::semantic::setEmbedder(tarnix::semantic::Embedder{embedUnit, nullptr, 4, 0});
    // Undoes what SetUp chose, so that this test passes through the real store and not the fakes.
    run.options.stores = nullptr;  // the engine's own stores
    startRun();
    tree();
    tarnix::semantic::Store* store = e->vectorStore();
    ASSERT_NE(store, nullptr);
    // Hides the fixture's `put` on purpose of brevity: this one adds no record but stores one
    // vector with an empty snippet for a record that is already there. The hash and the id must
    // name the same file.
    const auto put = [&](const char* rel, std::vector<float> v) {
        const std::span<const float> vectors[] = {v};
        const std::string_view snippets[] = {""};
        store->writeChunks(tarnix::index::pathHash(abs(rel)), ids.at(rel), vectors, snippets);
    };
    put("Documents/report.pdf", {0.5f, 0.5f, 0.5f, 0.5f});
    // Stored after report.pdf but listed before it: along the first axis, where every query
    // points, it has 0.9 against 0.5.
    put("Documents/budget.xlsx", {0.9f, 0.1f, 0, 0});
    put("Pictures/holiday.png", {0.1f, 0, 0, 0.9f});  // below the threshold
    const Answer a = search("sem:money");
    EXPECT_EQ(a.filterError, 0u);
    EXPECT_EQ(a.names(), (std::vector<std::string>{"budget.xlsx", "report.pdf"}));
    std::uint32_t vectors = 0;
    ASSERT_EQ(tarnix_semantic_stats(handle(), &vectors, nullptr), TARNIX_OK);
    // The statistics count stored vectors, including the one too far away to be a hit.
    EXPECT_EQ(vectors, 3u);
}

// ---- former names -----------------------------------------------------------------

TEST_F(RunTest, RenamedFileIsFoundByItsFormerName) {
    history::History hist;
    // Set before the start so that the engine is created with this history.
    fakes.history = &hist;
    startRun();
    tree();
    file("Documents/plan.xlsx", 4.5);
    // Only the history is told of the rename. The index holds plan.xlsx alone, so any hit for the
    // old name must come through the history.
    ASSERT_TRUE(hist.record(history::Kind::Rename, abs("Documents/q3-forecast.xlsx"),
                            abs("Documents/plan.xlsx")));
    // The file named "report.docx" before is found by its new name as well.
    ASSERT_TRUE(hist.record(history::Kind::Rename, abs("Documents/report.docx"),
                            abs("Documents/report-final.docx")));
    // A renamed file that was deleted afterwards stays gone.
    ASSERT_TRUE(hist.record(history::Kind::Rename, abs("Documents/old-notes.txt"),
                            abs("Documents/gone.txt")));
    ASSERT_TRUE(hist.record(history::Kind::Delete, abs("Documents/gone.txt"), ""));

    const Answer a = search("q3-forecast");
    ASSERT_EQ(a.names(), std::vector<std::string>{"plan.xlsx"});
    const Hit& h = a.hits[0];
    EXPECT_EQ(h.flags & (TARNIX_HIT_FORMER_NAME | TARNIX_HIT_ALL_IN_NAME),
              TARNIX_HIT_FORMER_NAME | TARNIX_HIT_ALL_IN_NAME);
    // Spans mark places in the present name, and "q3-forecast" does not occur in "plan.xlsx", so
    // there is nothing to mark.
    EXPECT_TRUE(h.spans.empty());
    EXPECT_EQ(h.mask, 1u);
    // A former name earns 1.35 points out of a possible 1.75: 1.35 / 1.75 = 0.7714, which on the
    // scale of 1000 gives 771.
    EXPECT_EQ(h.score, 771);  // 1.35 of 1.75
    EXPECT_EQ(search("q3-forecast.xlsx").names(), std::vector<std::string>{"plan.xlsx"});
    // Filters and negated words are tested against the file as it is named now: plan.xlsx is no
    // pdf, and "!plan" excludes it although the old name lacks that word.
    EXPECT_TRUE(search("q3-forecast ext:pdf").hits.empty());
    EXPECT_TRUE(search("q3-forecast !plan").hits.empty());
    EXPECT_TRUE(search("old-notes").hits.empty());

    const Answer both = search("report");
    ASSERT_EQ(both.hits.size(), 5u);
    for (const Hit& r : both.hits) {
        // The flag belongs to a former name that matches the query, even when the present name
        // matches too. In that case the hit keeps the span of its present name.
        EXPECT_EQ((r.flags & TARNIX_HIT_FORMER_NAME) != 0, r.name == "report-final.docx") << r.name;
        if (r.name == "report-final.docx") {
            EXPECT_EQ(r.spans.size(), 1u);
        }
    }

    // A new event rebuilds the cached names.
    ASSERT_TRUE(hist.record(history::Kind::Rename, abs("Documents/plan.xlsx"),
                            abs("Documents/budget.xlsx")));
    // Both exact: the file still named plan.xlsx scores higher than a former name.
    const Answer plan = search("plan");
    ASSERT_EQ(plan.names(), (std::vector<std::string>{"plan.xlsx", "budget.xlsx"}));
    EXPECT_TRUE(plan.hits[1].flags & TARNIX_HIT_FORMER_NAME);
    // plan.xlsx has a former name as well, but "q3-forecast" does not match this query, so the
    // flag stays off.
    EXPECT_FALSE(plan.hits[0].flags & TARNIX_HIT_FORMER_NAME);
}

// ---- scoring threads and the cap --------------------------------------------------

TEST_F(RunTest, OneAndManyScoringThreadsGiveTheSameHits) {
    // More than the 2,602 records of this test, so no hit is cut off and whole answers can be
    // compared.
    options.max_results = 5000;
    startRun();
    dir("Data");
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Data/data-%04d.csv", i);
        // The times repeat every 97 files, so many files tie on recency and the order among equals
        // is tested as well.
        file(name, (i % 97) * 0.1);
    }
    for (int i = 0; i < 600; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Data/data-%04d.txt", i);
        file(name, (i % 89) * 0.1);
    }
    file("Data/data", 1);
    // Puts the hits into one string in their order, so a difference in order, score, flags or
    // number of spans makes the comparison fail.
    const auto flatten = [](const Answer& a) {
        std::string s;
        for (const Hit& h : a.hits) {
            s += std::to_string(h.id) + ":" + std::to_string(h.score) + ":" +
                 std::to_string(h.flags) + ":" + h.path + ":" + std::to_string(h.spans.size()) +
                 ";";
        }
        return s;
    };
    // Recency scores move with the clock; every search here scores at one
    // instant so only the number of jobs differs.
    static const std::int64_t pinnedNow = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }();
    // The clock seam takes a function without captures; the pinned time is static so that the
    // lambda can read it.
    run.options.wallClock = []() noexcept { return pinnedNow; };
    run.options.jobs = 1;
    const Answer one = search("data csv");
    ASSERT_EQ(one.hits.size(), 2000u);
    run.options.jobs = 4;
    const Answer four = search("data csv");
    EXPECT_EQ(flatten(one), flatten(four));
    // A thread that cannot be started runs its job on the calling thread.
    run.options.starter = [](std::function<void()>) -> tarnix::Result<tarnix::Thread> {
        return Error::SystemResources;
    };
    EXPECT_EQ(flatten(one), flatten(search("data csv")));
    run.options.starter = &search::startJobThread;
    run.options.jobs = 0;
    EXPECT_EQ(flatten(one), flatten(search("data csv")));

    // Filters over thousands of candidates are tested by several jobs too:
    // after name words, in a scan of every record and in a literal's list.
    for (const char* q : {"data ext:txt", "data !ext:txt", "data path:Data kind:file", "path:Data",
                          "glob:data-0*.txt"}) {
        run.options.jobs = 1;
        const Answer single = search(q);
        // Guards the comparison from becoming trivial: the narrowest of these queries match the
        // 600 .txt files, enough for the work to be split.
        EXPECT_GT(single.hits.size(), 500u) << q;
        for (const unsigned jobs : {4u, 0u}) {
            run.options.jobs = jobs;
            EXPECT_EQ(flatten(single), flatten(search(q))) << q << ", " << jobs << " jobs";
        }
    }
}

TEST_F(RunTest, CandidateCapKeepsTheBestNames) {
    options.candidate_cap = 100;
    // Above the cap, so that the number of hits is limited by the candidates kept and not by the
    // result limit.
    options.max_results = 1000;
    startRun();
    dir("Data");
    // Its low id and its time, newer than all the others, would save it if the cap went by id or
    // by recency. It must lose to names that begin with the word.
    file("Data/xdata.csv", 11);  // contains the word: ranked after every prefix by the cap
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Data/data-%04d.csv", i);
        file(name, 1);
    }
    // Dated and numbered last among the files, so a cap that kept the first hundred candidates it
    // met would lose the best match.
    file("Data/data", 0);  // exact, and the last id
    // The cut falls inside the bucket of equal-length prefix names: after the
    // two exact names, the lowest 98 ids of that bucket are kept, with one
    // job and with the candidates split over four and eight.
    std::set<std::string> want = {"Data", "data"};
    for (int i = 0; i < 98; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "data-%04d.csv", i);
        want.insert(name);
    }
    for (const unsigned jobs : {1u, 4u, 8u}) {
        run.options.jobs = jobs;
        const Answer a = search("data");
        // The count is taken before the cap: 1 folder, 300 numbered files, xdata.csv and data make
        // 303. Only the 100 that were kept are scored.
        EXPECT_EQ(a.candidates, 303u);  // the Data folder, the files
        EXPECT_EQ(a.scored, 100u);
        ASSERT_FALSE(a.hits.empty());
        EXPECT_EQ(a.hits[0].name, "data");
        std::set<std::string> got;
        for (const Hit& h : a.hits) got.insert(h.name);
        std::vector<std::string> diff;
        // Needs both ranges sorted, which the sets provide. It lists names wrongly kept as well as
        // names wrongly dropped, so the failure message shows both.
        std::set_symmetric_difference(got.begin(), got.end(), want.begin(), want.end(),
                                      std::back_inserter(diff));
        EXPECT_TRUE(diff.empty()) << jobs << " jobs; differ: " << ::testing::PrintToString(diff);
    }
}

}  // namespace
