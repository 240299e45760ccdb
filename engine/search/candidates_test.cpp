#include "search/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/snapshot.h"
#include "search/keyed_tree_test_util.h"

namespace tarnix::search {
namespace {

using tarnix::index::Kind;
using testing::Attrs;
using testing::KeyedTree;
using Ids = std::vector<std::uint32_t>;

Ids ids(IdList l) {
    return {l.begin(), l.end()};
}

class Candidates : public ::testing::Test {
  protected:
    Ids run(std::string_view text) {
        auto q = std::make_unique<query::Query>();
        q->parse(text, 0);
        auto r = candidates(t.index, *q, lists);
        EXPECT_TRUE(r.ok()) << text;
        if (!r.ok()) return {};
        const Ids out = ids(*r);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end()) &&
                    std::adjacent_find(out.begin(), out.end()) == out.end())
            << "not ascending and unique: " << text;
        return out;
    }

    KeyedTree t;
    Lists lists;
};

TEST_F(Candidates, WordsIntersectTheirTrigramLists) {
    t.root("/data");
    const auto annual = t.add("/data/annual report.pdf");
    const auto dated = t.add("/data/report-2024.txt");
    t.add("/data/notes.txt");
    const auto folder = t.add("/data/reports", {Kind::directory});
    const auto inside = t.add("/data/reports/summary.md");

    EXPECT_EQ(run("report"), (Ids{annual, dated, folder, inside}));
    EXPECT_EQ(run("REPORT"), run("report"));
    EXPECT_EQ(run("report annual"), (Ids{annual}));
    // A word found only in a folder above the record still selects it.
    EXPECT_EQ(run("summary reports"), (Ids{inside}));
    // One word no name contains empties the whole query.
    EXPECT_EQ(run("report zzzq"), Ids{});
    EXPECT_EQ(run("annual reportx"), Ids{});
    // Lists of every length together, a two-byte word's among them, in any order.
    EXPECT_EQ(run("re annual report"), (Ids{annual}));
    EXPECT_EQ(run("report su reports"), (Ids{inside}));
    EXPECT_EQ(run("mmary reports"), (Ids{inside}));
    EXPECT_EQ(run("reports 2024"), Ids{});
}

TEST_F(Candidates, OneByteWordsAloneGiveNothing) {
    t.root("/data");
    t.add("/data/a.txt");
    EXPECT_EQ(run("a"), Ids{});
    EXPECT_EQ(run(""), Ids{});
    // With a longer word the one-byte word is left to the name check.
    EXPECT_EQ(run("a txt").size(), 1u);
}

TEST_F(Candidates, AcronymCandidatesAddNamesWhoseInitialsSpellThem) {
    t.root("/data");
    const auto initials = t.add("/data/ProjectDesignReview.md");
    const auto literal = t.add("/data/pdr-notes.txt");
    const auto driver = t.add("/data/driver.txt");
    t.add("/data/other.txt");

    EXPECT_EQ(run("pdr"), (Ids{initials, literal}));
    // A quoted word is exact: no initials.
    EXPECT_EQ(run("\"pdr\""), (Ids{literal}));
    // Two letters: the pair in names, joined with the initials.
    EXPECT_EQ(run("dr"), (Ids{initials, literal, driver}));
    // Initials alone carry the word even when a trigram is nowhere.
    EXPECT_EQ(run("pdrm"), (Ids{initials}));
    EXPECT_EQ(run("pdr notes"), (Ids{literal}));
}

TEST_F(Candidates, TwoByteWordsFindThePairAnywhereInAName) {
    const auto root = t.root("/data");
    // Fillers (without keys) push the interesting ids across several bitmap words.
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(
            t.index.addRecordFull(root, "f" + std::to_string(i), Kind::file, 0, 0, 0, 0, 0).ok());
    }
    const auto start = t.add("/data/ab.txt");
    const auto middle = t.add("/data/xaby.txt");
    const auto end = t.add("/data/cab");
    const auto spaced = t.add("/data/a b.txt");
    t.add("/data/ba.txt");
    const auto folder = t.add("/data/ab", {Kind::directory});
    const auto child = t.add("/data/ab/z.txt");

    // Quoted: the pair alone, without initials.
    EXPECT_EQ(run("\"ab\""), (Ids{start, middle, end, folder, child}));
    EXPECT_EQ(run("ab cab"), (Ids{end}));
    // Unquoted it is an acronym candidate too: "a b.txt" has the initials a, b.
    EXPECT_EQ(run("ab"), (Ids{start, middle, end, spaced, folder, child}));

    ASSERT_TRUE(t.index.markDead(middle).ok());
    EXPECT_EQ(run("\"ab\""), (Ids{start, end, folder, child}));
}

TEST_F(Candidates, TwoByteWordsJoinInitialsAndDropTheDeadOfEveryLayer) {
    t.root("/data");
    const auto initials = t.add("/data/zebra quilt.txt");
    const auto both = t.add("/data/zq zoo.txt");
    const auto gone = t.add("/data/zq-old.txt");
    const auto goneEarlier = t.add("/data/zebra quiet.txt");
    t.add("/data/other.txt");

    // No name holds the pair "zq" but initials do: the initials alone stand.
    EXPECT_EQ(run("zq"), (Ids{initials, both, gone, goneEarlier}));
    EXPECT_EQ(run("\"zq\""), (Ids{both, gone}));
    EXPECT_EQ(run("\"qz\""), Ids{});
    // Dead in the frozen layer and dead in the active one.
    ASSERT_TRUE(t.index.markDead(goneEarlier).ok());
    ASSERT_TRUE(t.index.freeze().ok());
    ASSERT_TRUE(t.index.markDead(gone).ok());
    EXPECT_EQ(run("zq"), (Ids{initials, both}));
    EXPECT_EQ(run("zq zoo"), (Ids{both}));
}

TEST_F(Candidates, DeadRecordsAreNoCandidates) {
    t.root("/data");
    const auto a = t.add("/data/budget.xlsx");
    const auto b = t.add("/data/budget.pdf");
    ASSERT_TRUE(t.index.tombstone(a).ok());
    EXPECT_EQ(run("budget"), (Ids{b}));
}

// A folder whose name holds a word lists every record below it under each
// of the word's keys: such lists are intersected as bitmaps, and a rare
// word's few ids are tested against them. The answer is the same as for
// short lists, dead ids of every layer left out.
TEST_F(Candidates, WordsOfABigFolderSelectWhatItHolds) {
    t.root("/data");
    const auto folder = t.add("/data/invoices (2)", {Kind::directory});
    Ids below, dated;
    for (int i = 0; i < 1500; ++i) {
        const bool year = i % 100 == 7;
        below.push_back(t.add("/data/invoices (2)/" + std::string(year ? "2024-" : "f") +
                              std::to_string(i) + ".pdf"));
        if (year) dated.push_back(below.back());
    }
    for (int i = 0; i < 600; ++i) t.add("/data/note-" + std::to_string(i) + ".txt");
    const auto loose = t.add("/data/invoice-2024.pdf");

    Ids invoice{folder};
    invoice.insert(invoice.end(), below.begin(), below.end());
    invoice.push_back(loose);
    Ids both = dated;
    both.push_back(loose);
    EXPECT_EQ(run("invoice"), invoice);
    EXPECT_EQ(run("invoice 2024"), both);
    EXPECT_EQ(run("2024 invoices"), dated);
    EXPECT_EQ(run("invoices nothere"), Ids{});
    // The records whose own names can hold the word: tested in the bitmap
    // the candidates came from, or merged with a copy of them, alike.
    {
        auto q = std::make_unique<query::Query>();
        q->parse("invoice", 0);
        const auto found = candidates(t.index, *q, lists);
        ASSERT_TRUE(found.ok());
        ASSERT_FALSE(lists.bitmapOf(*found).empty());
        const Ids copy = ids(*found);
        const auto merged = ownNameIds(t.index, "invoice", copy, lists);
        const auto inBitmap = ownNameIds(t.index, "invoice", *found, lists);
        ASSERT_TRUE(merged.ok() && inBitmap.ok());
        EXPECT_EQ(ids(*inBitmap), ids(*merged));
        EXPECT_TRUE(std::find(merged->begin(), merged->end(), folder) != merged->end());
        EXPECT_TRUE(std::find(merged->begin(), merged->end(), loose) != merged->end());
        EXPECT_LT(merged->size(), copy.size());
    }
    // A pattern's literal text selects as a word does.
    for (const char* text : {"invoice", "ces (2)", "2024-", "nothere", "in"}) {
        const auto literal = trigramIds(t.index, text, lists);
        ASSERT_TRUE(literal.ok()) << text;
        EXPECT_EQ(ids(*literal), std::string_view(text).size() < 3 ? Ids{} : run(text)) << text;
    }
    // Several literal texts select what each selects, as the words of one query.
    {
        const std::string_view texts[] = {"invoice", "2024-"};
        const auto both = trigramIds(t.index, texts, lists);
        ASSERT_TRUE(both.ok());
        EXPECT_EQ(ids(*both), run("invoice 2024-"));
        EXPECT_FALSE(both->empty());
        const std::string_view none[] = {"invoice", "nothere"};
        const auto empty = trigramIds(t.index, none, lists);
        ASSERT_TRUE(empty.ok());
        EXPECT_TRUE(empty->empty());
    }

    // Dead in the frozen layer and dead in the active one.
    ASSERT_TRUE(t.index.markDead(below[3]).ok());
    ASSERT_TRUE(t.index.markDead(dated[0]).ok());
    ASSERT_TRUE(t.index.freeze().ok());
    ASSERT_TRUE(t.index.markDead(below[900]).ok());
    ASSERT_TRUE(t.index.markDead(dated[1]).ok());
    const auto drop = [](Ids from, std::initializer_list<std::uint32_t> gone) {
        for (const std::uint32_t id : gone) from.erase(std::find(from.begin(), from.end(), id));
        return from;
    };
    EXPECT_EQ(run("invoice"), drop(invoice, {below[3], dated[0], below[900], dated[1]}));
    EXPECT_EQ(run("invoice 2024"), drop(both, {dated[0], dated[1]}));
    EXPECT_EQ(run("2024 invoices"), drop(dated, {dated[0], dated[1]}));
}

// Words whose folders list thousands of records under every key, beside
// rarer words: however the lists are read (decoded, marked, probed through
// the base's skip tables, read once when two keys list the same records),
// the answer is the intersection of every key's merged lists, with the lists
// in the delta layers, in a base, and in a base with frozen and active
// layers that add ids and kill records.
TEST_F(Candidates, LongListsAnswerAsTheirIntersection) {
    t.root("/data");
    Ids quarterly, reports;
    for (int i = 0; i < 5000; ++i) {
        quarterly.push_back(t.add("/data/quarterly/" + std::string(i % 50 == 3 ? "budget-" : "f") +
                                  std::to_string(i) + ".txt"));
    }
    for (int i = 0; i < 100; ++i)
        reports.push_back(t.add("/data/quarterly/reports/r" + std::to_string(i) + ".txt"));
    for (int i = 0; i < 400; ++i) reports.push_back(t.add("/data/reports/x" + std::to_string(i)));
    for (const char* name : {"uart-log.txt", "sport.txt", "budget.txt", "quart.md"})
        t.add("/data/" + std::string(name));
    // Two rare words: too few ids for a bitmap of every id, they are merged.
    for (int i = 0; i < 12; ++i)
        t.add("/data/fruit/" + std::string(i % 3 == 0 ? "kiwi-mango-" : "kiwi-") +
              std::to_string(i));

    const char* const queries[] = {
        "quarterly budget", "budget quarterly", "quarterly reports", "reports quarterly",
        "budget reports",   "quarterly",        "uart quarterly",    "f12 quarterly",
        "f4999 quarterly",  "quart budget-3",   "nothere quarterly", "r99 reports quarterly",
        "kiwi mango",       "mango kiwi",       "kiwi reports",
    };
    // Every key's merged list, intersected one by one.
    const auto expected = [&](std::string_view text) {
        auto q = std::make_unique<query::Query>();
        q->parse(text, 0);
        std::vector<Ids> keyLists;
        for (const query::Atom& w : q->nameWords()) {
            for (std::size_t i = 0; i + 3 <= w.text.size(); ++i) {
                const auto l = t.index.mergeLists(t.index.triListNoScratch(
                    tarnix::index::trigramKey(static_cast<unsigned char>(w.text[i]),
                                              static_cast<unsigned char>(w.text[i + 1]),
                                              static_cast<unsigned char>(w.text[i + 2]))));
                keyLists.emplace_back(l.begin(), l.end());
            }
        }
        Ids all = keyLists.front();
        for (const Ids& l : keyLists) {
            Ids both;
            std::set_intersection(all.begin(), all.end(), l.begin(), l.end(),
                                  std::back_inserter(both));
            all = both;
        }
        t.index.resetArena(0);
        return all;
    };
    // The same with every long base list decoded or marked side by side, in
    // pieces between its skip table's marks, on threads of their own.
    constexpr unsigned kJobs = 3;
    Lists split;
    split.setSplit(IndexSplit{kJobs,
                              [&](std::size_t n, const auto& body) {
                                  std::vector<std::thread> threads;
                                  for (unsigned k = 0; k < kJobs; ++k)
                                      threads.emplace_back(body, n * k / kJobs, n * (k + 1) / kJobs,
                                                           k);
                                  for (std::thread& th : threads) th.join();
                              }},
                   0);
    const auto check = [&](const char* stage) {
        for (const char* text : queries) {
            lists.reset();
            const Ids want = expected(text);
            EXPECT_EQ(run(text), want) << stage << ": " << text;
            auto q = std::make_unique<query::Query>();
            q->parse(text, 0);
            const auto r = candidates(t.index, *q, split);
            ASSERT_TRUE(r.ok()) << text;
            EXPECT_EQ(ids(*r), want) << stage << ", side by side: " << text;
            split.reset();
            t.index.resetArena(0);
        }
    };
    check("delta layers");
    EXPECT_EQ(run("quarterly budget").size(), 100u);

    // Into a base, as a compaction leaves the index.
    std::vector<tarnix::snapshot::Image> images;
    const auto settle = [&] {
        auto frozen = t.index.freeze();
        ASSERT_TRUE(frozen.ok());
        auto image = tarnix::snapshot::build(**frozen, images.size() + 1, {});
        ASSERT_TRUE(image.ok());
        auto view = tarnix::snapshot::parse(image->span());
        ASSERT_TRUE(view.ok());
        images.push_back(std::move(*image));
        t.index.publishSnapshot(*view);
    };
    settle();
    check("base");
    EXPECT_GT(t.index.skipTableBytes(), 0u);  // the long lists were probed

    // Changes in a frozen layer and an active one over the base.
    ASSERT_TRUE(t.index.markDead(quarterly[3]).ok());
    ASSERT_TRUE(t.index.markDead(reports[7]).ok());
    t.add("/data/quarterly/budget-new.txt");
    ASSERT_TRUE(t.index.freeze().ok());
    ASSERT_TRUE(t.index.markDead(quarterly[53]).ok());
    ASSERT_TRUE(t.index.markDead(quarterly[4000]).ok());
    t.add("/data/quarterly/reports/budget-late.txt");
    t.add("/data/reports/quarterly-summary.txt");
    check("frozen and active layers over the base");
    EXPECT_EQ(run("quarterly budget").size(), 100u);  // two dead, two new

    // A new base drops the tables of the old one.
    ASSERT_TRUE(t.index.unfreeze().ok());
    settle();
    EXPECT_EQ(t.index.skipTableBytes(), 0u);
    check("the next base");
}

// A two-byte word over a base: its lists marked side by side, each thread
// in a bitmap of its own taking lists as they come, answer as one thread
// marking them all does, search after search (a thread's bitmap keeps the
// bits of the last search it took part in until it takes up the next).
TEST_F(Candidates, TwoByteWordsMarkedSideBySideAnswerAsAlone) {
    t.root("/data");
    // Over 16,384 ids: the bitmaps are long enough to be marked side by side;
    // over 32,768 in one answer ("at", which the root's name holds): its ids
    // are listed side by side too.
    const char* const words[] = {"quarter", "report", "archive", "budget", "draft", "audio"};
    for (int i = 0; i < 34000; ++i) {
        t.add("/data/" + std::string(words[i % 6]) + "/" + words[(i / 6) % 6] + "-" +
              std::to_string(i) + ".txt");
    }
    std::vector<tarnix::snapshot::Image> images;
    auto frozen = t.index.freeze();
    ASSERT_TRUE(frozen.ok());
    auto image = tarnix::snapshot::build(**frozen, 1, {});
    ASSERT_TRUE(image.ok());
    auto view = tarnix::snapshot::parse(image->span());
    ASSERT_TRUE(view.ok());
    images.push_back(std::move(*image));
    t.index.publishSnapshot(*view);
    t.add("/data/zq-late.txt");  // and a delta layer's lists

    constexpr unsigned kJobs = 4;
    const auto onThreads = [](unsigned jobs, const std::function<void(unsigned)>& body) {
        std::vector<std::thread> threads;
        for (unsigned k = 1; k < jobs; ++k) threads.emplace_back(body, k);
        body(0);
        for (std::thread& th : threads) th.join();
    };
    Lists shared;
    shared.setSplit(IndexSplit{kJobs, [&](std::size_t n, const auto& body) {
                                   onThreads(kJobs, [&](unsigned k) {
                                       body(n * k / kJobs, n * (k + 1) / kJobs, k);
                                   });
                               }});
    shared.setEachItem(
        [&](std::size_t count, const std::function<void(std::size_t, unsigned)>& body) {
            std::atomic<std::size_t> next{0};
            onThreads(kJobs, [&](unsigned k) {
                for (std::size_t i = next++; i < count; i = next++) body(i, k);
            });
        },
        kJobs, 0);
    const auto candidatesOf = [&](std::string_view text, Lists& with) {
        auto q = std::make_unique<query::Query>();
        q->parse(text, 0);
        auto r = candidates(t.index, *q, with);
        EXPECT_TRUE(r.ok()) << text;
        Ids out = r.ok() ? ids(*r) : Ids{};
        with.reset();
        t.index.resetArena(0);
        return out;
    };
    for (const char* text : {"ar", "\"ud\"", "zq", "qu", "\"zq\"", "ar", "xy", "et", "at"}) {
        const Ids alone = candidatesOf(text, lists);
        EXPECT_EQ(candidatesOf(text, shared), alone) << text;
        EXPECT_EQ(alone.empty(), std::string_view(text) == "xy") << text;
    }
    // The records whose own names can hold a word, among more than 32,768
    // candidates: with the pairs' lists marked side by side (two of the four
    // threads' answers joined), as merged on one thread; a pair the delta
    // layer lists too ("zq") is merged.
    Ids every;
    for (std::uint32_t id = 1; id <= t.index.lastId(); ++id) every.push_back(id);
    for (const char* word : {"quarter", "report", "udio", "zq-late", "xylo"}) {
        const auto merged = ownNameIds(t.index, word, every, lists);
        const auto marked = ownNameIds(t.index, word, every, shared);
        ASSERT_TRUE(merged.ok() && marked.ok()) << word;
        EXPECT_EQ(ids(*marked), ids(*merged)) << word;
        EXPECT_EQ(merged->empty(), std::string_view(word) == "xylo") << word;
        EXPECT_LT(merged->size(), every.size()) << word;
        lists.reset();
        shared.reset();
        t.index.resetArena(0);
    }
}

TEST(CandidateLists, IntersectAll) {
    Lists owned;
    const Ids big = [] {
        Ids v;
        for (std::uint32_t i = 1; i <= 5000; ++i) v.push_back(i);
        return v;
    }();
    struct Case {
        std::vector<Ids> in;
        Ids want;
    };
    const Case cases[] = {
        {{}, {}},
        {{{1, 2, 3}}, {1, 2, 3}},
        {{{1, 5, 9}, {5, 9, 12}, {9}}, {9}},
        {{{1, 2}, {}}, {}},
        {{big, {3, 500, 7000}}, {3, 500}},  // a long list against a short one
        {{{2, 4, 6, 8}, {1, 2, 3, 4}, {4, 8}}, {4}},
    };
    for (const Case& c : cases) {
        std::vector<IdList> lists(c.in.begin(), c.in.end());
        auto r = intersectAll(lists, owned);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(ids(*r), c.want);
    }
    // Lists that share long runs, overlap by chance or barely meet, of
    // lengths on either side of the four ids taken at a time: as
    // std::set_intersection gives them.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<Ids> in(2 + round % 3);
        for (std::uint32_t id = 1; id < 400 + static_cast<std::uint32_t>(round) * 7; ++id) {
            const bool shared = (id / 16) % 3 == 0;  // runs every list holds
            for (Ids& l : in) {
                if (shared ? rng() % 8 != 0 : rng() % 3 == 0) l.push_back(id);
            }
        }
        if (round % 10 == 0) in[0].resize(in[0].size() % 7);  // a short list, tails only
        Ids want = in[0];
        for (std::size_t k = 1; k < in.size(); ++k) {
            Ids next;
            std::set_intersection(want.begin(), want.end(), in[k].begin(), in[k].end(),
                                  std::back_inserter(next));
            want = next;
        }
        std::vector<IdList> lists(in.begin(), in.end());
        auto r = intersectAll(lists, owned);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(ids(*r), want) << "round " << round;
    }
    // One list comes back as a copy of its own.
    const Ids one = {4, 7};
    const IdList single[] = {one};
    auto r = intersectAll(single, owned);
    ASSERT_TRUE(r.ok());
    EXPECT_NE(r->data(), one.data());
}

TEST(CandidateLists, UnionSorted) {
    Lists owned;
    struct Case {
        Ids a, b, want;
    };
    const Case cases[] = {
        {{1, 3, 5}, {2, 3, 6}, {1, 2, 3, 5, 6}},
        {{}, {4, 9}, {4, 9}},
        {{7}, {}, {7}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        auto r = unionSorted(c.a, c.b, owned);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(ids(*r), c.want);
    }
}

TEST(CandidateLists, RecentIdsKeepOpenedFilesFirst) {
    KeyedTree t;
    t.root("/data");
    const auto older = t.add("/data/older.txt", {.mtime = 10});
    const auto newer = t.add("/data/newer.txt", {.mtime = 20});
    const auto opened = t.add("/data/opened.txt", {.mtime = 5});
    Ids out;
    const Ids openedList = {opened, 0, older, opened};
    ASSERT_TRUE(recentIds(t.index, openedList, out).ok());
    EXPECT_EQ(out, (Ids{opened, older, newer}));
}

TEST(ExtensionCache, ListsRecordsByExtensionNewestFirst) {
    KeyedTree t;
    t.root("/data");
    const auto notes = t.add("/data/notes.md", {.mtime = 5});
    const auto readme = t.add("/data/README.MD", {.mtime = 9});
    const auto pdf = t.add("/data/a.pdf", {.mtime = 9});
    t.add("/data/.md", {.mtime = 7});              // only a leading dot: no extension
    t.add("/data/md", {.kind = Kind::directory});  // no dot at all
    const auto other = t.add("/data/b.md", {.mtime = 9});
    const auto gone = t.add("/data/gone.md", {.mtime = 50});
    ASSERT_TRUE(t.index.markDead(gone).ok());

    ExtCache cache;
    const ExtCacheKey key{&t, 1, 2, 3, 4};
    EXPECT_FALSE(cache.fresh(key));
    ASSERT_TRUE(cache.rebuild(t.index, key).ok());
    EXPECT_TRUE(cache.fresh(key));
    EXPECT_FALSE(cache.fresh(ExtCacheKey{&t, 2, 2, 3, 4}));
    // The root record (no parent) and the dead record are not listed.
    EXPECT_EQ(cache.all().size(), 6u);

    // Whole, and one at a time, which gives the same order and stops when told.
    const auto exts = [&](std::vector<std::string_view> list) {
        Ids out;
        EXPECT_TRUE(unionExtNames(cache, list, out).ok());
        for (std::size_t stop = 0; stop <= out.size(); ++stop) {
            Ids taken;
            EXPECT_TRUE(eachExtNewest(cache, list, [&](std::uint32_t id) {
                            taken.push_back(id);
                            return taken.size() < std::max<std::size_t>(stop, 1);
                        }).ok());
            EXPECT_EQ(taken, Ids(out.begin(),
                                 out.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                   std::max<std::size_t>(stop, 1), out.size()))))
                << "stopping after " << stop;
        }
        return out;
    };
    EXPECT_EQ(exts({"md"}), (Ids{readme, other, notes}));
    // A repeated extension counts once; lists merge newest first, then by id.
    EXPECT_EQ(exts({"md", "pdf", "MD"}), (Ids{readme, pdf, other, notes}));
    EXPECT_EQ(exts({"txt"}), Ids{});
}

}  // namespace
}  // namespace tarnix::search
