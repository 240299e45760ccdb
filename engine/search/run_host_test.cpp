// The search run on a host without an engine: everything it reads of the
// engine (limits, opened files, offline volumes, tags, volumes, the context
// folder, the rename history) comes through search::Host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/snapshot.h"
#include "index/test_rename.h"
#include "search/candidates.h"
#include "search/ext_tables.h"
#include "search/host.h"
#include "search/regex.h"
#include "search/run.h"
#include "usage/fake_host_test_util.h"
#include "usage/history.h"
#include "usage/opened.h"
#include "usage/tags.h"
#include "volumes/table.h"

namespace history = tarnix::history;
namespace search = tarnix::search;
namespace tags = tarnix::tags;
namespace volumes = tarnix::volumes;

namespace {

using tarnix::index::Kind;

constexpr std::int64_t kNowNs = 1'767'225'600'000'000'000;  // 2026-01-01
constexpr std::int64_t kDay = 86'400'000'000'000;

class FakeSearchHost final : public search::Host {
  public:
    FakeSearchHost() { cfg->roots = {"/r"}; }

    tarnix::UsageHost& usage() noexcept override { return use; }
    const void* owner() const noexcept override { return this; }
    std::shared_ptr<const tarnix::Config> config() const override { return cfg; }
    std::uint32_t maxResults() const noexcept override { return max_results; }
    std::uint32_t candidateCap() const noexcept override { return cap; }
    const tarnix::Counters& counters() const noexcept override { return count; }
    const tarnix::PendingChanges& pending() const noexcept override { return changes; }
    tarnix::JobPool& searchJobs() noexcept override { return pool; }
    tarnix::index::Index& index() noexcept override { return use.idx; }
    const tags::Table& tags() const noexcept override { return tag_table; }
    tarnix::repo::Table& repos() noexcept override { return use.repo_table; }
    tarnix::UsageStores& usageStores() noexcept override { return use.stores; }
    const std::optional<std::string>& contextFolder() const noexcept override {
        return use.context;
    }
    const search::Extra* extras() const noexcept override { return nullptr; }
    const volumes::Table& volumeTable() const noexcept override { return volume_table; }
    tarnix::content::Content* contentStore() const noexcept override { return nullptr; }
    tarnix::semantic::Store* vectorStore() const noexcept override { return nullptr; }
    history::History* renameHistory() override { return use.renameHistory(); }
    search::NameLengths* nameLengths() noexcept override { return &lengths; }
    std::shared_ptr<const search::ExtTables> extTables() const override { return tables; }
    search::Lists* keptLists() noexcept override { return keepLists ? &kept : nullptr; }

    tarnix::usagetest::FakeUsageHost use;
    bool keepLists = false;
    search::Lists kept;
    search::NameLengths lengths;
    std::shared_ptr<const search::ExtTables> tables;
    std::shared_ptr<tarnix::Config> cfg = std::make_shared<tarnix::Config>();
    std::uint32_t max_results = 50;
    std::uint32_t cap = 8000;
    tarnix::Counters count;
    tarnix::PendingChanges changes;
    tarnix::JobPool pool{"test-score", tarnix::kSearchJobStack, tarnix::kSearchJobGuard};
    tags::Table tag_table;
    volumes::Table volume_table;
};

class RunHostTest : public ::testing::Test {
  protected:
    void SetUp() override { ids[""] = host.use.add(0, "/r", Kind::directory); }

    // Adds `name` below `parent` with the keys a walk emits.
    std::uint32_t addKeyed(std::uint32_t parent, const std::string& name, Kind kind,
                           std::int64_t mtime) {
        auto& index = host.use.idx;
        const std::uint32_t id = host.use.add(parent, name, kind, mtime);
        EXPECT_NE(id, 0u);
        index.clearScratch();
        EXPECT_TRUE(index.emitOwnKeys(name));
        EXPECT_TRUE(index.emitAncestorTokenKeys(parent));
        EXPECT_TRUE(index.flushScratch(id));
        return id;
    }

    // Adds `rel` below the root (its folder added before) with the keys a walk emits.
    std::uint32_t put(const std::string& rel, Kind kind = Kind::file, double days = 0) {
        const auto slash = rel.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash);
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        const std::uint32_t id = addKeyed(
            ids.at(dir), name, kind, kNowNs - 30 * kDay + static_cast<std::int64_t>(days * kDay));
        ids[rel] = id;
        return id;
    }

    struct Answer {
        std::vector<std::string> names;
        std::uint64_t candidates = 0;
        std::uint64_t scored = 0;
        std::uint32_t filterError = 0;
    };
    Answer search(std::string_view text,
                  std::size_t lengthsFrom = search::RunOptions{}.name_lengths_from,
                  std::size_t codesFrom = search::RunOptions{}.ext_codes_from,
                  unsigned jobs = search::RunOptions{}.jobs,
                  std::size_t denseFrom = search::RunOptions{}.dense_side_by_side_from) {
        std::lock_guard lk(host.use.searchLock());
        host.use.idx.resetArena(0);
        search::RunOptions o;
        o.wallClock = []() noexcept { return kNowNs; };
        o.jobs = jobs;
        o.name_lengths_from = lengthsFrom;
        o.ext_codes_from = codesFrom;
        o.dense_side_by_side_from = denseFrom;
        const tarnix::Result<tarnix::SearchRun> r = search::run(host, text, o);
        EXPECT_TRUE(r) << text;
        Answer a;
        if (!r) return a;
        for (std::size_t i = 0; i < r->count; ++i) {
            const tarnix_hit& h = r->hits[i];
            a.names.emplace_back(r->strings.get() + h.path_offset + h.name_offset, h.name_len);
        }
        a.candidates = r->candidates;
        a.scored = r->scored;
        a.filterError = r->filter_error;
        return a;
    }
    using Names = std::vector<std::string>;
    // Each text answered with the kept name lengths (from one candidate on)
    // and with every name read: the same hits and counts.
    void keptAnswersAsRead(std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            // Every name read: neither the base's tables nor lengths of its own.
            const auto tables = std::exchange(host.tables, nullptr);
            const Answer read = search(text, SIZE_MAX);
            host.tables = tables;
            const Answer kept = search(text, 1);
            EXPECT_EQ(kept.names, read.names);
            EXPECT_EQ(kept.candidates, read.candidates);
            EXPECT_EQ(kept.scored, read.scored);
            EXPECT_FALSE(read.names.empty());
        }
    }

    // Each text answered on one thread and side by side on four: the same
    // hits, counts and filter error.
    void sameSideBySide(std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            const Answer one = search(text, SIZE_MAX, SIZE_MAX, 1);
            const Answer four = search(text, SIZE_MAX, SIZE_MAX, 4, 0);
            EXPECT_EQ(four.names, one.names);
            EXPECT_EQ(four.candidates, one.candidates);
            EXPECT_EQ(four.filterError, one.filterError);
            EXPECT_FALSE(one.names.empty());
        }
    }

    // Every change so far becomes the index's base, as a compaction leaves it.
    void settle() {
        auto& index = host.use.idx;
        index.refreshRecents();
        auto frozen = index.freeze();
        ASSERT_TRUE(frozen);
        auto image = tarnix::snapshot::build(**frozen, ++generation, {});
        ASSERT_TRUE(image);
        auto view = tarnix::snapshot::parse(image->span());
        ASSERT_TRUE(view);
        images.push_back(std::move(*image));  // the base points into it
        index.publishSnapshot(*view);
    }
    // A root "/home" whose name holds "om" (but is not keyed by it) with 300
    // files below it, below a folder whose name holds it and below one whose
    // name does not; their ids.
    std::vector<std::uint32_t> homeHoldingThePair() {
        host.cfg->roots.push_back("/home");
        const std::uint32_t home = host.use.add(0, "/home", Kind::directory);
        const std::array<std::uint32_t, 3> parents{home,
                                                   addKeyed(home, "Roomy", Kind::directory, kNowNs),
                                                   addKeyed(home, "docs", Kind::directory, kNowNs)};
        std::vector<std::uint32_t> files;
        for (int i = 0; i < 300; ++i) {
            // Lengths from 3 to 40 bytes, some shorter once folded ("É" is
            // two bytes, "e" one), a few holding the pair themselves.
            std::string name =
                i % 50 == 0 ? "component" : std::string(3 + (i * 7) % 38, 'a' + i % 26);
            if (i % 9 == 0) name = "\xc3\x89\xc3\x89" + name;
            name += "-" + std::to_string(i);
            files.push_back(addKeyed(parents[i % 3], name, Kind::file, kNowNs - (i % 7) * kDay));
        }
        return files;
    }
    // The extension tables of the index's current base, as the engine makes them.
    void makeTables() {
        auto& index = host.use.idx;
        auto made = search::ExtTables::build(index.base(), index.baseSerial());
        ASSERT_TRUE(made);
        host.tables = *made;
    }

    std::vector<tarnix::snapshot::Image> images;  // outlive the index that reads them
    FakeSearchHost host;
    std::uint64_t generation = 0;
    std::map<std::string, std::uint32_t> ids;
};

TEST_F(RunHostTest, TheHostsLimitsCutTheCandidatesAndTheHits) {
    put("Data", Kind::directory);
    for (int i = 0; i < 30; ++i)
        put("Data/data-" + std::to_string(100 + i) + ".csv", Kind::file, i);
    EXPECT_EQ(search("data").names.size(), 31u);  // the folder and its files
    host.max_results = 5;
    EXPECT_EQ(search("data").names.size(), 5u);
    EXPECT_EQ(search("ext:csv").names.size(), 5u);
    host.max_results = 50;
    host.cap = 10;
    const Answer capped = search("data");
    EXPECT_EQ(capped.candidates, 31u);
    EXPECT_EQ(capped.scored, 10u);
}

// A one-byte word beside a longer one is looked for in each candidate's path,
// side by side when there are threads for it: the same records as on one
// thread, with and without a filter.
TEST_F(RunHostTest, OneByteWordsFindTheSameRecordsSideBySide) {
    put("Data", Kind::directory);
    put("Data/2024", Kind::directory);
    int expected = 0;
    for (int i = 0; i < 120; ++i) {
        const std::string name = "invoice-" + std::to_string(i) + (i % 3 == 0 ? ".pdf" : ".txt");
        put((i % 4 == 0 ? "Data/2024/" : "Data/") + name, Kind::file, i % 25);
        expected += (i % 4 == 0 || name.find('2') != std::string::npos) ? 1 : 0;  // folder or name
    }
    host.max_results = 200;
    sameSideBySide({"invoice 7", "invoice 7 ext:pdf", "invoic 2 !ext:txt"});
    const Answer twos = search("invoice 2", SIZE_MAX, SIZE_MAX, 4);
    EXPECT_EQ(twos.candidates, static_cast<std::uint64_t>(expected));
}

// A root whose name holds the pair makes every record below it a candidate;
// those whose own names cannot hold it are ranked by their names' folded
// lengths, which the host keeps between searches while the index stays the
// same.
TEST_F(RunHostTest, KeptNameLengthsRankAsReadNamesDo) {
    auto& index = host.use.idx;
    const std::vector<std::uint32_t> files = homeHoldingThePair();
    host.cap = 40;
    const auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        const Answer read = search("om", SIZE_MAX);
        const Answer kept = search("om", 1);
        EXPECT_EQ(kept.names, read.names);
        EXPECT_EQ(kept.candidates, read.candidates);
        EXPECT_EQ(kept.scored, read.scored);
        EXPECT_EQ(read.names.size(), 40u);
    };
    same("made");
    EXPECT_FALSE(host.lengths.entries().empty());
    same("kept");
    // A long name becomes the shortest: lengths kept from before would leave
    // it out.
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[37], "zz"));
    host.changes.touch(1);
    const Answer after = search("om", 1);
    EXPECT_NE(std::find(after.names.begin(), after.names.end(), "zz"), after.names.end());
    same("after a rename");
}

// The lengths kept for the index's base (made with its extension tables)
// serve the cap in place of the host's own, and the records the delta
// layers change or add after it are read: the hits stay those of reading
// every name.
TEST_F(RunHostTest, TheBasesKeptNameLengthsRankAsReadNamesDo) {
    auto& index = host.use.idx;
    const std::vector<std::uint32_t> files = homeHoldingThePair();
    host.cap = 40;
    const auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        keptAnswersAsRead({"om", "roo", "ent"});
    };
    settle();
    makeTables();
    ASSERT_TRUE(host.tables->names().built());
    same("made");
    // The base's lengths served: the host made none of its own.
    EXPECT_TRUE(host.lengths.entries().empty());

    // A long name becomes the shortest, a short one long, one goes, and a
    // new root whose name holds the pair comes with files of its own: the
    // base's entries of the changed ones no longer tell.
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[37], "zz"));
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[4], std::string(60, 'q')));
    ASSERT_TRUE(index.markDead(files[10]));
    host.cfg->roots.push_back("/atoms");
    const std::uint32_t atoms = host.use.add(0, "/atoms", Kind::directory);
    for (int i = 0; i < 5; ++i) addKeyed(atoms, "x" + std::to_string(i), Kind::file, kNowNs);
    host.changes.touch(1);
    const Answer after = search("om", 1);
    EXPECT_NE(std::find(after.names.begin(), after.names.end(), "zz"), after.names.end());
    EXPECT_NE(std::find(after.names.begin(), after.names.end(), "x0"), after.names.end());
    same("changed since");
    ASSERT_TRUE(index.freeze());
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[40], "q"));
    same("while frozen");
    ASSERT_TRUE(index.unfreeze());

    // Tables of another base: the host's own lengths serve until new ones are made.
    settle();
    same("another base");
    EXPECT_FALSE(host.lengths.entries().empty());
    makeTables();
    same("made again");
    EXPECT_TRUE(host.lengths.entries().empty());
}

// The name lengths of the base made alone, before its lists and codes (as
// an engine makes them at its start), serve the cap, while the extension
// searches visit the records until the whole tables are made; those then
// take the same lengths over.
TEST_F(RunHostTest, TheBasesNameLengthsAloneServeTheCapOnly) {
    auto& index = host.use.idx;
    homeHoldingThePair();
    for (int i = 0; i < 40; ++i)
        addKeyed(host.use.add(0, "/r", Kind::directory), "note-" + std::to_string(i) + ".md",
                 Kind::file, kNowNs - i * kDay);
    host.cap = 40;
    settle();
    const Answer visited = search("ext:md");
    const search::IndexSplit alone{1, [](std::size_t n, const auto& body) { body(0, n, 0); }};
    auto names = search::ExtTables::buildNames(index.base(), index.baseSerial(), alone);
    ASSERT_TRUE(names);
    EXPECT_FALSE((*names)->complete());
    host.tables = *names;
    keptAnswersAsRead({"om", "roo", "ent"});
    EXPECT_TRUE(host.lengths.entries().empty());  // the base's served
    const Answer alsoVisited = search("ext:md");
    EXPECT_EQ(alsoVisited.names, visited.names);
    EXPECT_EQ(alsoVisited.candidates, visited.candidates);

    auto whole = search::ExtTables::build(index.base(), index.baseSerial(), {}, *names);
    ASSERT_TRUE(whole);
    EXPECT_TRUE((*whole)->complete());
    EXPECT_EQ(&(*whole)->names(), &(*names)->names());
    host.tables = *whole;
    keptAnswersAsRead({"om", "roo", "ent"});
    EXPECT_EQ(search("ext:md").names, visited.names);
}

// Lists kept by the host from one search to the next give every search the
// answer of lists of its own, whatever the searches before it held.
TEST_F(RunHostTest, ListsKeptBetweenSearchesAnswerAsOwnOnesDo) {
    homeHoldingThePair();
    host.cap = 40;
    const char* const texts[] = {"om", "roo", "ent", "component", "om ent", "zz"};
    std::vector<Answer> own;
    for (const char* text : texts) own.push_back(search(text));
    host.keepLists = true;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            SCOPED_TRACE(texts[i]);
            const Answer kept = search(texts[i]);
            EXPECT_EQ(kept.names, own[i].names);
            EXPECT_EQ(kept.candidates, own[i].candidates);
        }
    }
}

// With the kept lengths, the cap reads only the names it needs: those that
// can begin with the word, then the others shortest first. The answer is
// the one of reading every name: a whole name or stem equal to the word
// comes first however long its extension, then the names beginning with it.
TEST_F(RunHostTest, KeptNameStartsReadOnlyWhatTheCutNeeds) {
    const std::uint32_t below = put("reports", Kind::directory);
    ids["reports"] = below;
    for (int i = 0; i < 120; ++i) {
        const std::string n = std::to_string(i);
        put("reports/" + std::string(1 + i % 23, 'x') + "-re-" + n);  // the word inside
        put("reports/re" + std::string(i % 17, 'y') + n);             // beginning with it
        put("reports/plain" + n);                                     // only through the folder
    }
    put("reports/re.a-very-long-extension-after-the-word");
    put("reports/RE");
    put("reports/rep.ort.txt");
    host.cap = 30;
    keptAnswersAsRead({"re", "rep", "re-", "ports", "plain"});
    const Answer re = search("re", 1);
    ASSERT_GE(re.names.size(), 2u);
    EXPECT_EQ(re.names[0], "RE");
    EXPECT_EQ(re.names[1], "re.a-very-long-extension-after-the-word");
}

// A word that begins more names than the cap keeps is ranked by reading
// only the names whose kept starts are the word's, shortest first; when too
// few of them begin with it, the cap ranks every candidate as before. Either
// way the hits are those of reading every name: ties of equal length stay
// in id order, a whole name or stem equal to the word comes first however
// long, names whose folds are longer or shorter than their bytes rank by
// their folds, and names that lack the word (held by their folder) come
// after every name that holds it.
TEST_F(RunHostTest, NamesThatCanBeginTheWordFillTheCapAsReadNamesDo) {
    auto& index = host.use.idx;
    put("Holidays", Kind::directory);
    put("Holidays/Kelvin", Kind::directory);
    const std::string kelvin = "\xe2\x84\xaa";  // "K" as the Kelvin sign: folds to one byte
    const std::string dotted = "\xc4\xb0";      // "I" with a dot: folds to three
    std::vector<std::uint32_t> files, photos;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(10 + i);
        files.push_back(put("Holidays/hol-" + n, Kind::file, i % 3));  // equal lengths
        put("Holidays/HOLIDAY-" + n + ".jpg", Kind::file, i % 5);
        put("Holidays/my-hol-" + n);                   // the word inside
        photos.push_back(put("Holidays/photo-" + n));  // only through the folder
        // "ho" inside, far more often than at the beginning of a name.
        for (int j = 0; j < 10; ++j) put("Holidays/echo-" + n + "-" + std::to_string(j));
        put("Holidays/Kelvin/" + kelvin + "ernel-" + n);
        put("Holidays/Kelvin/" + dotted + "kern-" + n);
        put("Holidays/Kelvin/ke" + std::string(i % 7, 'x') + "rn-" + n);
    }
    put("Holidays/hol");
    put("Holidays/HOL.txt");
    put("Holidays/hol.a-very-long-extension-after-the-word");
    put("Holidays/hol.two.dots");
    // A word longer than the kept starts that is the stem of several names.
    put("Holidays/holiday.txt");
    put("Holidays/Holiday.md");
    put("Holidays/holiday");
    put("Holidays/holiday.tar.gz");
    settle();
    makeTables();
    struct Case {
        const char* text;
        std::uint32_t cap;
    };
    // The last row: words shorter than the kept starts, looked for among the
    // names whose starts share their first two bytes (a third may differ).
    const Case cases[] = {
        {"hol", 10},    {"hol", 3},     {"hol", 45},  {"hol", 90},      {"hol", 200},
        {"holi", 7},    {"kern", 5},    {"kern", 50}, {"ke", 12},       {"ol", 10},
        {"days", 5},    {"hol 12", 10}, {"hol-1", 4}, {"\xc4\xb0k", 6}, {"holiday", 2},
        {"holiday", 3}, {"holiday", 4}, {"hol", 2},   {"holiday", 1},   {"hol", 1},
        {"ho", 10},     {"ho", 45},     {"ke", 40},   {"ker", 5},       {"kex", 3},
    };
    const auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " cap " + std::to_string(c.cap));
            host.cap = c.cap;
            keptAnswersAsRead({c.text});
        }
    };
    same("the base");
    // Names changed after the base: their kept starts and lengths no longer tell.
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[39], "ho"));
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[38], "hol"));
    // Its kept start not among those of the word's first two bytes.
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, photos[5], "ho.txt"));
    ASSERT_TRUE(index.markDead(files[0]));
    host.changes.touch(1);
    same("changed since");
}

// The names that can begin a word are found, grouped and ordered in pieces
// side by side. With enough of them for several pieces, on one thread and
// on four the cap keeps what reading every name keeps: the names read at
// once (a dot after the word) shortest first and in id order within a
// length when they are far more than the cap, else in id order, then the
// others by length. Names that cannot begin the word lie between them, so
// that a piece's ids and the word's starts do not line up.
TEST_F(RunHostTest, NamesThatBeginTheWordAreGroupedSideBySideAsReadNamesDo) {
    put("Deep", Kind::directory);
    for (int i = 0; i < 600; ++i) {
        const std::string n = std::to_string(i);
        // Read at once, of 9 to 17 bytes in no order of id.
        put("Deep/kernel." + std::string(1 + i * 5 % 7, 'v') + n, Kind::file, i % 4);
        put("Deep/other-" + n);
        put("Deep/kernel-" + std::string(i % 13, 'x') + n);  // by length
        if (i % 3 == 0) put("Deep/my-kernel-" + n);          // the word inside
    }
    settle();
    makeTables();
    // Caps below and above half the names read at once.
    for (const std::uint32_t cap : {5u, 50u, 400u, 700u, 1500u}) {
        host.cap = cap;
        for (const char* text : {"kernel", "kern", "kernel.v1"}) {
            SCOPED_TRACE(std::string(text) + " cap " + std::to_string(cap));
            const auto tables = std::exchange(host.tables, nullptr);
            const Answer read = search(text, SIZE_MAX, SIZE_MAX, 1);
            host.tables = tables;
            for (const unsigned jobs : {1u, 4u}) {
                const Answer kept = search(text, 1, search::RunOptions{}.ext_codes_from, jobs);
                EXPECT_EQ(kept.names, read.names) << jobs << " jobs";
                EXPECT_EQ(kept.candidates, read.candidates) << jobs << " jobs";
                EXPECT_EQ(kept.scored, read.scored) << jobs << " jobs";
            }
            EXPECT_FALSE(read.names.empty());
        }
    }
}

TEST_F(RunHostTest, ExtensionTablesOfTheBaseAnswerAsReadNamesDo) {
    auto& index = host.use.idx;
    put("Rooms", Kind::directory);
    const char* const exts[] = {"pdf", "PDF", "md", "txt", "", "\xc3\x89x", "tar.gz", "jpg"};
    std::vector<std::uint32_t> files;
    for (int i = 0; i < 400; ++i) {
        const std::string ext = exts[i % 8];
        files.push_back(put("Rooms/file-" + std::to_string(i) + (ext.empty() ? "" : "." + ext),
                            Kind::file, i % 11));
    }
    // Word and filter-only queries, each answered with the tables and
    // without them (names read, every record visited): the same hits. The
    // candidate counts of word queries are the same too; a filter-only
    // scan with the tables stops once the newest are in.
    constexpr auto npos = std::string_view::npos;
    const auto same = [&](const char* when) {
        for (const char* text :
             {"room ext:pdf", "room !ext:pdf,md", "room type:doc", "room !type:archive",
              "room ext:\xc3\xa9x", "ext:pdf", "ext:md,txt", "type:doc ext:md", "size:<1",
              "!ext:pdf", "dm:>2000-01-01", "glob:*file-3* size:<1", "glob:*late* size:<1"}) {
            SCOPED_TRACE(std::string(when) + ": " + text);
            const auto tables = host.tables;
            host.tables = nullptr;
            const Answer read = search(text, SIZE_MAX, SIZE_MAX);
            host.tables = tables;
            const Answer kept = search(text, SIZE_MAX, 1);
            EXPECT_EQ(kept.names, read.names);
            // In pieces side by side, the changed records among them.
            const Answer pieces = search(text, SIZE_MAX, 1, 4);
            EXPECT_EQ(pieces.names, read.names);
            if (std::string_view(text).starts_with("room")) {
                EXPECT_EQ(kept.candidates, read.candidates);
                EXPECT_EQ(pieces.candidates, read.candidates);
            }
            EXPECT_EQ(read.names.empty(), std::string_view(text).find("*late*") != npos &&
                                              std::string_view(when) == "made");
        }
    };
    // The files become the base, the tables are made from it.
    settle();
    makeTables();
    same("made");
    // A file that takes another extension, one that goes, one that comes:
    // the tables keep the old base, the searches take the changes from the
    // index.
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[3], "renamed.pdf"));
    // The base's last record too: the bit of the highest changed id.
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files.back(), "last.md"));
    ASSERT_TRUE(index.markDead(files[0]));
    put("Rooms/late.pdf", Kind::file, 20);
    same("changed since");
    // Frozen by a compaction that is still writing: the same.
    ASSERT_TRUE(index.freeze());
    ASSERT_TRUE(tarnix::index::testing::renameInPlace(index, files[11], "again.md"));
    same("while frozen");
    // Tables of a base the index no longer stands on are not used.
    ASSERT_TRUE(index.unfreeze());
    const auto old = host.tables;
    settle();
    ASSERT_NE(old->serial(), index.baseSerial());
    const Answer stale = search("ext:pdf");
    host.tables = nullptr;
    EXPECT_EQ(stale.names, search("ext:pdf").names);
    host.tables = old;
    same("another base");
    makeTables();
    same("made again");
}

TEST_F(RunHostTest, PatternsSideBySideSpendTheBudgetAsInCandidateOrder) {
    // Names that cost a nested repetition more the longer they are, some of
    // them its whole allowance: the search's budget runs out part way
    // through, and the newest records (the last ids) come after that point.
    for (int i = 0; i < 3000; ++i) {
        const std::string name = i % 3 == 0
                                     ? std::string(4 + i % 5, 'x') + "y-" + std::to_string(i)
                                     : std::string(8 + i % 17, 'x') + "z-" + std::to_string(i);
        put(name, Kind::file, i / 1000.0);
    }
    sameSideBySide({"re:(x+x+)+y", "re:^x+y", "re:(x+x+)+y kind:file", "!re:(x+x+)+y kind:file",
                    "re:(x+x+)+y re:^x{1,6}y", "xxxx re:(x+x+)+y", "xxxx 2 re:(x+x+)+y",
                    "!re:^x+z re:(x+x+)+y", "re:(x+x+)+y !re:^x+z"});
    // The first pattern did run out: its answer stops short of the newest.
    const Answer spent = search("re:(x+x+)+y", SIZE_MAX, SIZE_MAX, 4);
    EXPECT_EQ(spent.filterError, 1u);
    EXPECT_EQ(search("re:^x+y", SIZE_MAX, SIZE_MAX, 4).filterError, 0u);
}

TEST_F(RunHostTest, PatternsSideBySideSpendTheBudgetToItsLastStep) {
    // Names whose costs for "^yz" add up to the search's budget exactly: the
    // last of them takes its last step, no record runs out of its allowance,
    // and the budget is spent then and said to be; the newer hit after it is
    // not tested. (The newest files, tested first one by one, are others.)
    tarnix::regex::Program prog;
    ASSERT_TRUE(prog.compile("^yz"));
    std::uint64_t left = tarnix::regex::kSearchSteps;
    const auto putCosting = [&](const std::string& name, double days) {
        const tarnix::regex::Trial t = prog.trial(name);
        ASSERT_FALSE(t.capped);
        ASSERT_LE(t.cost, left);
        left -= t.cost;
        put(name, Kind::file, days);
    };
    for (int i = 0; i < 30; ++i) putCosting("recent-" + std::to_string(i), 3);
    putCosting("yz-first", 1);
    for (int i = 0; left > 40'000; ++i) putCosting(std::string(9'000, 'a') + std::to_string(i), 1);
    // The last name: a name costs 2 steps a byte and 4 more, and one more
    // when it begins with "y".
    const std::size_t bytes = (left - 4) / 2;
    putCosting(((left - 4) % 2 == 1 ? "y" : "a") + std::string(bytes - 1, 'a'), 1);
    ASSERT_EQ(left, 0u);
    put("yz-late", Kind::file, 2);
    sameSideBySide({"re:^yz"});
    const Answer spent = search("re:^yz", SIZE_MAX, SIZE_MAX, 4);
    EXPECT_EQ(spent.names, Names{"yz-first"});
    EXPECT_EQ(spent.filterError, 1u);
}

TEST_F(RunHostTest, DenseListsMarkedSideBySideKeepWhatOneThreadKeeps) {
    // A folder's words list every record below it: dense lists, which a
    // rarer word's few records are tested against, thread by thread.
    put("invoices", Kind::directory);
    for (int i = 0; i < 2000; ++i) {
        put("invoices/" + std::string(i % 97 == 0 ? "2024-" : "f") + std::to_string(i) + ".pdf",
            Kind::file, i / 100.0);
    }
    for (int i = 0; i < 600; ++i) put("note-" + std::to_string(i) + ".txt");
    put("invoice-2024.pdf");
    settle();
    sameSideBySide({"2024 invoices", "invoice 2024", "f1999 invoices"});
    EXPECT_EQ(search("2024 invoices", SIZE_MAX, SIZE_MAX, 4, 0).candidates, 21u);
    // A record a delta layer adds under the dense keys counts as well.
    put("invoices/2024-late.pdf", Kind::file, 30);
    sameSideBySide({"2024 invoices", "invoice 2024"});
    EXPECT_EQ(search("2024 invoices", SIZE_MAX, SIZE_MAX, 4, 0).candidates, 22u);
}

TEST_F(RunHostTest, TheEmptyQueryListsTheOpenedFilesFirst) {
    put("old.txt", Kind::file, 1);
    put("new.txt", Kind::file, 2);
    ASSERT_TRUE(tarnix::recordOpen(host.use, "/r/old.txt"));
    EXPECT_EQ(search("").names, (Names{"old.txt", "new.txt"}));
}

TEST_F(RunHostTest, OfflineVolumesAreHiddenThroughTheUsageSide) {
    put("Ext", Kind::directory);
    put("Ext/report-ext.pdf");
    put("report.pdf");
    host.use.offline_roots = {"/r/Ext"};
    // The count says whether any volume is away; only then are the roots asked for.
    EXPECT_EQ(search("report").names.size(), 2u);
    host.count.volumes_offline.store(1);
    EXPECT_EQ(search("report").names, Names{"report.pdf"});
    EXPECT_EQ(search("report is:offline").names, Names{"report-ext.pdf"});
}

TEST_F(RunHostTest, TagsVolumesAndTheContextFolderComeFromTheHost) {
    put("Pictures", Kind::directory);
    put("Pictures/photo.jpg");
    put("Work", Kind::directory);
    put("Work/photo-notes.txt");
    tags::RawTags raw;
    raw.push("red");
    ASSERT_TRUE(host.tag_table.put(ids.at("Work/photo-notes.txt"), raw));
    EXPECT_EQ(search("photo tag:red").names, Names{"photo-notes.txt"});

    volumes::Volume v;
    v.volume_id = 1;
    v.name = "Camera";
    v.mounted = true;
    v.root = "/r/Pictures";
    v.dev = 2065;
    host.volume_table.list.push_back(v);
    EXPECT_EQ(search("photo on:camera").names, Names{"photo.jpg"});

    host.use.context = "/r/Work";
    EXPECT_EQ(search("photo in:.").names, Names{"photo-notes.txt"});
}

TEST_F(RunHostTest, FormerNamesComeFromTheHostsRenameHistory) {
    put("plan.xlsx");
    EXPECT_TRUE(search("forecast").names.empty());
    history::History hist([] { return std::uint64_t{1'700'000'000'000}; });
    ASSERT_TRUE(hist.record(history::Kind::Rename, "/r/forecast.xlsx", "/r/plan.xlsx"));
    host.use.history = &hist;
    EXPECT_EQ(search("forecast").names, Names{"plan.xlsx"});
    host.use.history = nullptr;
}

}  // namespace
