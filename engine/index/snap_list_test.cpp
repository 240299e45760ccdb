#include "index/snap_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/index.h"
#include "index/keys.h"
#include "index/test_base.h"
#include "index/varint.h"

namespace tarnix::index {
namespace {

using Ids = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

Bytes encode(const Ids& ids) {
    Bytes out;
    varint::appendList(out, ids);
    return out;
}

// Asks `bytes` for every id of `probes` (ascending) through one cursor and
// returns the ids it holds.
Ids held(const Bytes& bytes, const SkipTable* table, const Ids& probes) {
    SkipCursor cursor(bytes, table);
    Ids out;
    for (const std::uint32_t id : probes) {
        if (cursor.holds(id)) out.push_back(id);
    }
    return out;
}

Ids intersect(const Ids& a, const Ids& b) {
    Ids out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Lists with runs of ids in a row across the table's marks (several marks
// to a word of a bitmap), long gaps of several varint bytes, the first and
// the last possible ids, and random mixes.
std::vector<Ids> sampleLists() {
    constexpr std::uint32_t kEvery = SkipTable::kEvery;
    std::vector<Ids> lists;
    lists.push_back({1});
    lists.push_back({0xFFFFFFFFu});
    lists.push_back({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16});
    {
        Ids runs;  // runs of every length around a stride, from id 1
        std::uint32_t id = 1;
        for (std::uint32_t len : {kEvery - 1, kEvery, kEvery + 1, 3 * kEvery + 5, 7u, 9u, 1u}) {
            for (std::uint32_t k = 0; k < len; ++k) runs.push_back(id++);
            id += 2;
        }
        lists.push_back(runs);
    }
    {
        Ids gaps;  // gaps of one to five varint bytes, up to the last id
        std::uint64_t id = 3;
        for (std::uint64_t gap : {1ull, 127ull, 128ull, 16383ull, 16384ull, 2097152ull,
                                  268435456ull, 1ull, 1ull, 1ull}) {
            id += gap;
            gaps.push_back(static_cast<std::uint32_t>(id));
        }
        for (std::uint32_t k = 0; k < 2 * kEvery; ++k) gaps.push_back(gaps.back() + 300);
        gaps.push_back(0xFFFFFFFFu);
        lists.push_back(gaps);
    }
    {
        std::mt19937 rng(11);
        Ids mixed;
        for (std::uint32_t id = 2; mixed.size() < 20 * kEvery;
             id += 1 + (rng() % 3 == 0 ? rng() % 400 : 0))
            mixed.push_back(id);
        lists.push_back(mixed);
    }
    {
        // Gaps of 1 to 130, one byte up to 127: eights of one-byte gaps,
        // broken by a 0x7f, a two-byte gap or a gap of 1, across the marks.
        std::mt19937 rng(7);
        Ids near;
        for (std::uint32_t id = 1; near.size() < 20 * kEvery; id += 1 + rng() % 130)
            near.push_back(id);
        lists.push_back(near);
    }
    return lists;
}

// A sample list with its encoding and table.
struct Sample {
    Ids ids;
    Bytes bytes;
    std::unique_ptr<SkipTable> table;
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    for (Ids& ids : sampleLists()) {
        Bytes bytes = encode(ids);
        auto table = SkipTable::build(bytes);
        out.push_back(Sample{std::move(ids), std::move(bytes), std::move(table)});
    }
    return out;
}

// The sample lists, each asked for every id in order, for a few ids far
// apart (reading from the marks), for ids past its end, with its table and
// without one.
TEST(SkipCursor, AnswersAsTheListHoldsIds) {
    constexpr std::uint32_t kEvery = SkipTable::kEvery;
    const std::vector<Sample> lists = samples();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& [ids, bytes, table] = lists[i];
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->count(), ids.size()) << "list " << i;
        EXPECT_EQ(table->marks().size(), (ids.size() + kEvery - 1) / kEvery) << "list " << i;

        // Every id from just before the first to just past the last (long
        // gaps taken in steps), a sparse pick of the list's own ids and their
        // neighbours, and ids past the end.
        Ids every;
        for (std::uint64_t id = ids.front() > 2 ? ids.front() - 2 : 1;
             id <= std::min<std::uint64_t>(ids.back() + 2ull, 0xFFFFFFFFull);
             id += id < ids.back() && ids.back() - id > 100000 ? 99991 : 1)
            every.push_back(static_cast<std::uint32_t>(id));
        for (const std::uint32_t id : ids) every.push_back(id);
        std::sort(every.begin(), every.end());
        every.erase(std::unique(every.begin(), every.end()), every.end());
        Ids sparse;
        for (std::size_t k = 0; k < ids.size(); k += 97) {
            if (ids[k] > 1) sparse.push_back(ids[k] - 1);
            sparse.push_back(ids[k]);
        }
        sparse.push_back(ids.back());
        if (ids.back() < 0xFFFFFFFFu) sparse.push_back(ids.back() + 1);
        sparse.erase(std::unique(sparse.begin(), sparse.end()), sparse.end());
        const Ids past = ids.back() < 0xFFFFFFFFu ? Ids{ids.back() + 1, 0xFFFFFFFFu} : Ids{};

        for (const SkipTable* t : std::vector<const SkipTable*>{table.get(), nullptr}) {
            const char* how = t ? "with its table" : "from the start";
            EXPECT_EQ(held(bytes, t, every), intersect(ids, every)) << "list " << i << " " << how;
            EXPECT_EQ(held(bytes, t, sparse), intersect(ids, sparse)) << "list " << i << " " << how;
            EXPECT_EQ(held(bytes, t, past), Ids{}) << "list " << i << " " << how;
        }
    }
}

// A run of ones is told to its last byte whether it ends in the first,
// a middle or the last byte of an eight or of a 32-byte step, at the limit
// or short of it, and whatever byte ends it; nothing past the limit is
// read (the bytes end there, which the sanitizer build checks).
TEST(RunOfOnes, EndsAtTheFirstByteThatIsNotOne) {
    for (std::size_t limit = 0; limit <= 80; ++limit) {
        for (std::size_t end = 0; end <= limit; ++end) {
            for (const std::uint8_t other : {0x00, 0x02, 0x11, 0x81, 0xff}) {
                Bytes bytes(limit, 1);
                if (end < limit) bytes[end] = other;
                // Ones again after the end: only the first run counts.
                for (std::size_t k = end + 1; k < limit; k += 3) bytes[k] = 0;
                EXPECT_EQ(runOfOnes(bytes.data(), limit), end)
                    << "limit " << limit << ", end " << end << ", byte " << int{other};
            }
        }
    }
}

// The sample lists read in pieces between their tables' marks, as threads
// read them side by side: decoded, each piece writes the list's own entries
// at their places; marked, the pieces' bitmaps share no word but the one
// each keeps aside, and all of them or-ed together are the list's bitmap.
// Pieces of one mark, of many, and uneven ones.
TEST(SkipTable, PiecesBetweenMarksReadAsTheWholeList) {
    const std::vector<Sample> lists = samples();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& [ids, bytes, table] = lists[i];
        ASSERT_NE(table, nullptr);
        const std::size_t marks = table->marks().size();
        const std::size_t words = std::min<std::size_t>(ids.back() / 64 + 1, 1u << 16);
        std::vector<std::uint64_t> want(words, 0);
        for (const std::uint32_t id : ids) setBit(want, id);
        for (const std::size_t pieces : {std::size_t{1}, std::size_t{2}, std::size_t{3}, marks}) {
            if (pieces > marks) continue;
            SCOPED_TRACE("list " + std::to_string(i) + ", " + std::to_string(pieces) + " pieces");
            Ids decoded(ids.size(), 0);
            std::vector<std::uint64_t> all(words, 0);
            std::vector<int> owner(words, -1);  // the piece that wrote each word
            std::vector<SharedWord> shared(pieces);
            for (std::size_t p = pieces; p-- > 0;) {  // last first: no piece relies on another
                const std::size_t from = p * marks / pieces, to = (p + 1) * marks / pieces;
                EXPECT_TRUE(decodeSnapMarks(bytes, *table, from, to, decoded));
                std::vector<std::uint64_t> own(words, 0);
                EXPECT_TRUE(markSnapMarks(bytes, *table, from, to, own, shared[p]));
                for (std::size_t w = 0; w < words; ++w) {
                    if (own[w] == 0) continue;
                    EXPECT_EQ(owner[w], -1) << "word " << w << " written by two pieces";
                    owner[w] = static_cast<int>(p);
                    all[w] |= own[w];
                }
            }
            for (const SharedWord& s : shared) s.orInto(all);
            EXPECT_EQ(decoded, ids);
            EXPECT_EQ(all, want);
        }
        Ids room(ids.size());
        EXPECT_FALSE(decodeSnapMarks(bytes, *table, 0, marks + 1, room));
        EXPECT_FALSE(decodeSnapMarks(bytes, *table, 1, 1, room));
    }
}

// A malformed list holds nothing once its table is made (as it decodes to
// nothing); read without a table it ends where it goes wrong.
TEST(SkipCursor, MalformedLists) {
    struct Case {
        Bytes bytes;
        Ids fromStart;  // of ids 1 to 20 and 2^32 - 1, read without a table
    };
    const Case cases[] = {
        {{}, {}},
        {{0x00}, {}},
        {{0x03, 0x05, 0x00, 0x01}, {5}},                          // a gap of 0
        {{0x04, 0x05, 0x01, 0x01, 0x80}, {5, 6, 7}},              // runs out
        {{0x09, 0x01, 0x01}, {}},                                 // a count beyond the bytes
        {{0x02, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, {5}},  // a six-byte varint
        {{0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0x01}, {0xFFFFFFFFu}},  // past 2^32 - 1
    };
    Ids probes;
    for (std::uint32_t id = 1; id <= 20; ++id) probes.push_back(id);
    probes.push_back(0xFFFFFFFFu);
    for (const Case& c : cases) {
        const auto table = SkipTable::build(c.bytes);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->count(), 0u) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(held(c.bytes, table.get(), probes), Ids{}) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(held(c.bytes, nullptr, probes), c.fromStart) << ::testing::PrintToString(c.bytes);
    }
}

// Threads that ask for the same lists' tables at once get one table each
// list, built once, and the same answers.
TEST(SkipTables, SharedBetweenThreads) {
    std::vector<Bytes> lists;
    std::vector<Ids> ids(6);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        for (std::uint32_t id = 1 + static_cast<std::uint32_t>(k); id < 20000; id += 1 + k % 3)
            ids[k].push_back(id);
        lists.push_back(encode(ids[k]));
        ASSERT_GE(lists.back().size(), SkipTables::kFromBytes);
    }
    Ids probes;
    for (std::uint32_t id = 5; id < 20000; id += 37) probes.push_back(id);
    SkipTables tables;
    std::vector<std::vector<const SkipTable*>> got(4, std::vector<const SkipTable*>(lists.size()));
    std::vector<std::vector<Ids>> answers(4, std::vector<Ids>(lists.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < lists.size(); ++k) {
                const std::size_t list = (k + t) % lists.size();
                got[t][list] = tables.get(list, lists[list]);
                answers[t][list] = held(lists[list], got[t][list], probes);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < lists.size(); ++k) {
        ASSERT_NE(got[0][k], nullptr);
        bytes += got[0][k]->memoryBytes();
        for (std::size_t t = 1; t < got.size(); ++t) {
            EXPECT_EQ(got[t][k], got[0][k]);
            EXPECT_EQ(answers[t][k], answers[0][k]);
        }
        EXPECT_EQ(answers[0][k], intersect(ids[k], probes));
    }
    EXPECT_EQ(tables.memoryBytes(), bytes);
    // A short list takes none.
    EXPECT_EQ(tables.get(99, encode({1, 2, 3})), nullptr);
    tables.clear();
    EXPECT_EQ(tables.memoryBytes(), 0u);
}

// keepInTriList keeps exactly the ids an intersection with the merged lists
// keeps: long base lists (probed through their tables) and short ones, keys
// the frozen and active layers add ids to, and records dead in either.
TEST(SkipCursor, KeepInTriListAgreesWithTheMergedLists) {
    constexpr std::uint32_t kRecords = 9000;
    testing::TestBase tb;
    const auto root = tb.add(0, "/r", Kind::directory);
    for (std::uint32_t i = 1; i < kRecords; ++i) tb.add(root, "f" + std::to_string(i), Kind::file);
    const auto key = [](unsigned char c) { return trigramKey('s', 'k', c); };
    std::vector<Ids> base = {
        {},                     // nothing in the base, ids in the layers only
        {},                     // every record: one long run
        {},                     // every third record and a run in the middle
        {7, 40, 41, 42, 8000},  // short
        {1, kRecords},          // the first and last ids
    };
    for (std::uint32_t id = 1; id <= kRecords; ++id) {
        base[1].push_back(id);
        if (id % 3 == 0 || (id > 4000 && id < 4300)) base[2].push_back(id);
    }
    for (std::size_t k = 1; k < base.size(); ++k)
        tb.trigramList(key(static_cast<unsigned char>(k)), base[k]);
    tb.buildPaths();
    Index idx(tb.view());

    // Ids the delta layers list under the keys: some in the base already,
    // some not, in the frozen layer and in the active one.
    std::vector<Ids> layered(base.size());
    const auto addLayered = [&](std::size_t k, std::uint32_t id) {
        ASSERT_TRUE(idx.addTrigramPosting(key(static_cast<unsigned char>(k)), id).ok());
        layered[k].push_back(id);
    };
    addLayered(0, 500);
    addLayered(2, 10);
    addLayered(3, 41);
    ASSERT_TRUE(idx.markDead(300).ok());
    ASSERT_TRUE(idx.freeze().ok());
    addLayered(0, 501);
    addLayered(2, 4301);
    addLayered(4, 4500);
    ASSERT_TRUE(idx.markDead(4100).ok());
    ASSERT_TRUE(idx.markDead(kRecords).ok());

    // Runs of live ids: every one, every 7th, a few, the ends, past the last.
    std::vector<Ids> runs(4);
    for (std::uint32_t id = 1; id <= kRecords + 5; ++id) {
        if (idx.isDead(id)) continue;
        runs[0].push_back(id);
        if (id % 7 == 0) runs[1].push_back(id);
    }
    runs[2] = {10, 41, 500, 501, 4201, 4301, 4500, 8000};
    runs[3] = {1, kRecords - 1, kRecords + 1, kRecords + 5};

    for (std::size_t k = 0; k < base.size(); ++k) {
        const std::uint32_t list = key(static_cast<unsigned char>(k));
        Ids merged;
        {
            const auto m = idx.mergeLists(idx.triListNoScratch(list));
            merged.assign(m.begin(), m.end());
        }
        for (std::size_t r = 0; r < runs.size(); ++r) {
            Ids run = runs[r];
            run.resize(idx.keepInTriList(list, run));
            EXPECT_EQ(run, intersect(runs[r], merged)) << "key " << k << " run " << r;
        }
    }
    // The long lists took tables; the short ones none.
    EXPECT_GT(idx.skipTableBytes(), 0u);
    idx.resetArena(0);
}

}  // namespace
}  // namespace tarnix::index
