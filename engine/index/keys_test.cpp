#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/keys.h"
#include "index/postings.h"
#include "index/test_base.h"
#include "index/tokenize.h"
#include "index/unicode.h"
#include "index/varint.h"

namespace tarnix::index {
namespace {

using testing::TestBase;
using Ids = std::vector<std::uint32_t>;

std::uint32_t tri(const char (&s)[4]) {
    return trigramKey(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                      static_cast<unsigned char>(s[2]));
}
std::uint16_t bi(const char (&s)[3]) {
    return bigramKey(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]));
}
Ids vec(std::span<const std::uint32_t> s) {
    return Ids(s.begin(), s.end());
}

std::uint32_t addRecord(Index& idx, std::uint32_t parent, std::string_view name,
                        Kind kind = Kind::file) {
    const auto id = idx.addRecordFull(parent, name, kind, 0, 0, 0, 0, 0);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : 0;
}

// Adds a record the way the event applier does: record, own keys, ancestor keys, flush.
std::uint32_t addKeyed(Index& idx, std::uint32_t parent, std::string_view name,
                       Kind kind = Kind::file) {
    const auto id = addRecord(idx, parent, name, kind);
    idx.clearScratch();
    EXPECT_TRUE(idx.emitOwnKeys(name).ok());
    EXPECT_TRUE(idx.emitAncestorTokenKeys(parent).ok());
    EXPECT_TRUE(idx.flushScratch(id).ok());
    return id;
}

// ---- key sets -------------------------------------------------------------------

TEST(Keys, WorkedExample) {
    Index idx;
    const auto root = addRecord(idx, 0, "/Volumes/Data/docs", Kind::directory);
    const auto work = addRecord(idx, root, "Work", Kind::directory);
    idx.clearScratch();
    ASSERT_TRUE(idx.emitOwnKeys("MyReport_q2.PDF").ok());
    // Before deduplication: 13 trigrams and 4 acronym keys, 14 bigrams (an
    // ASCII name's tokens would add only repeats of these).
    EXPECT_EQ(idx.scratch().trigrams.size(), 13u + 4u);
    EXPECT_EQ(idx.scratch().bigrams.size(), 14u);
    ASSERT_TRUE(idx.emitAncestorTokenKeys(work).ok());

    KeyScratch got = idx.scratch();
    got.sortUnique();
    std::vector<std::uint32_t> wantTri = {
        tri("myr"), tri("yre"), tri("rep"), tri("epo"), tri("por"), tri("ort"),
        tri("rt_"), tri("t_q"), tri("_q2"), tri("q2."), tri("2.p"), tri(".pd"),
        tri("pdf"), 0x01006D72, 0x01007271, 0x01007132, 0x01003270,  // acronyms m-r, r-q, q-2, 2-p
        tri("wor"), tri("ork"), tri("doc"), tri("ocs"),              // ancestors Work and docs
    };
    std::vector<std::uint16_t> wantBi = {bi("my"), bi("yr"), bi("re"), bi("ep"), bi("po"),
                                         bi("or"), bi("rt"), bi("t_"), bi("_q"), bi("q2"),
                                         bi("2."), bi(".p"), bi("pd"), bi("df")};
    std::sort(wantTri.begin(), wantTri.end());
    std::sort(wantBi.begin(), wantBi.end());
    EXPECT_EQ(got.trigrams, wantTri);
    EXPECT_EQ(got.bigrams, wantBi);
    EXPECT_EQ(tri("myr"), 0x6D7972u);
    EXPECT_EQ(tri("pdf"), 0x706466u);
    EXPECT_EQ(bi("my"), 0x6D79u);
}

TEST(Keys, SmallNamesAndTokens) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> tri;
        std::vector<std::uint16_t> bi;
    };
    const Case cases[] = {
        {"a", {}, {}},
        {"ab", {}, {0x6162}},
        {"a_b", {0x615F62, 0x01006162}, {bi("a_"), bi("_b")}},
        {"readme",
         {tri("rea"), tri("ead"), tri("adm"), tri("dme")},
         {bi("re"), bi("ea"), bi("ad"), bi("dm"), bi("me")}},
        {"AAAA", {tri("aaa")}, {bi("aa")}},  // repeated windows count once
        {"Ж", {}, {0xD0B6}},                 // folds to two bytes: one bigram
    };
    for (const Case& c : cases) {
        KeyScratch k;
        ASSERT_TRUE(appendOwnKeys(k, c.name).ok());
        k.sortUnique();
        auto wantTri = c.tri;
        auto wantBi = c.bi;
        std::sort(wantTri.begin(), wantTri.end());
        std::sort(wantBi.begin(), wantBi.end());
        EXPECT_EQ(k.trigrams, wantTri) << c.name;
        EXPECT_EQ(k.bigrams, wantBi) << c.name;
    }
}

TEST(Keys, FoldLimits) {
    // Tokens give keys for their first 512 bytes only.
    KeyScratch k;
    const std::string token = std::string(510, 'a') + "bcdef";
    ASSERT_TRUE(appendTokenKeys(k, token).ok());
    k.sortUnique();
    EXPECT_EQ(k.trigrams, (std::vector<std::uint32_t>{tri("aaa"), tri("aab"), tri("abc")}));
    // The whole name covers its first 1,024 bytes: a token beyond them
    // contributes token keys only.
    KeyScratch own;
    ASSERT_TRUE(appendOwnKeys(own, std::string(1024, '_') + "xyz").ok());
    own.sortUnique();
    EXPECT_EQ(own.trigrams, (std::vector<std::uint32_t>{tri("___"), tri("xyz")}));
    EXPECT_EQ(own.bigrams, (std::vector<std::uint16_t>{bi("__")}));
}

// Own keys as their definition spells them: the whole name's, every token's
// and the acronyms, sorted without repeats.
KeyScratch ownKeysByDefinition(std::string_view name) {
    KeyScratch k;
    std::array<char, kNameFoldOutput> buf;
    const std::size_t n = unicode::fold(name.substr(0, kNameFoldInput), buf);
    EXPECT_TRUE(appendKeys(k, std::string_view(buf.data(), n), true).ok());
    EXPECT_TRUE(appendTokenKeys(k, name).ok());
    EXPECT_TRUE(tokenize::emitAcronymKeys(k.trigrams, name).ok());
    k.sortUnique();
    return k;
}

// appendOwnKeys leaves out an ASCII name's token keys, and sortUnique sorts
// short lists its own way: the keys must come out the same all the same.
TEST(Keys, OwnKeysMatchTheirDefinition) {
    std::vector<std::string> names = {
        "", "a", "ab", "A-B", "MyReport_q2.PDF", "HTMLParser2nd", "fooBar.TXT", "file2version10b",
        "...", "__init__.py", "a b  c\td", "ZZZZ zzzz ZzZz",
        // Not ASCII: combining marks, ligatures, sharp s, Hangul, scripts
        // without case, and bytes that are no UTF-8 (cut off, lone, overlong).
        "Cafe\xCC\x81 Ame\xCC\x81lie", "Straße STRASSE", "\xEF\xAC\x81le", "한국어 파일",
        "Жёлтый_Файл2", "日本語のファイル.txt", "ab\xE2\x82", "ab\xE2\x82z",
        "\xC3"
        "A\xC3",
        "\xC0\xAFx", "x\xF0\x9F\x98\x80yZ", "Ǆemal ǅ ǆ", "ﬃ2ﬄ"};
    // Long names: exactly the folded length, a token across it, beyond it.
    names.push_back(std::string(1024, 'q'));
    names.push_back(std::string(1020, '_') + "AbcDefGhi");
    names.push_back(std::string(1023, 'x') + "Yz");
    names.push_back(std::string(700, 'k') + "_" + std::string(700, 'M'));
    names.push_back(std::string(600, 'a') + "\xC3\xA9" + std::string(600, 'b'));
    // Names made of the pieces above at random.
    const std::vector<std::string> pieces = {"a", "Z",        "7",        "_",        ".",
                                             " ", "\xC3\xA9", "\xCC\x81", "\xE2\x82", "ß",
                                             "Ж", "ﬁ",        "HTML",     "x2"};
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        for (std::uint32_t n = rng() % 24; n-- > 0;) name += pieces[rng() % pieces.size()];
        names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
        KeyScratch got;
        ASSERT_TRUE(appendOwnKeys(got, name).ok());
        got.sortUnique();
        const KeyScratch want = ownKeysByDefinition(name);
        EXPECT_EQ(got.trigrams, want.trigrams) << ::testing::PrintToString(name);
        EXPECT_EQ(got.bigrams, want.bigrams) << ::testing::PrintToString(name);
    }
}

TEST(Keys, AncestorsStopAtTheRoot) {
    Index idx;
    const auto root = addRecord(idx, 0, "/", Kind::directory);
    const auto dir = addRecord(idx, root, "ab", Kind::directory);
    idx.clearScratch();
    ASSERT_TRUE(idx.emitAncestorTokenKeys(dir).ok());  // "ab": one bigram; "/" adds nothing
    EXPECT_TRUE(idx.scratch().trigrams.empty());
    EXPECT_EQ(idx.scratch().bigrams, (std::vector<std::uint16_t>{0x6162}));
    idx.clearScratch();
    ASSERT_TRUE(idx.emitAncestorTokenKeys(0).ok());
    ASSERT_TRUE(idx.emitAncestorTokenKeys(99).ok());  // missing record: nothing
    EXPECT_TRUE(idx.scratch().bigrams.empty());
}

// ---- varints ------------------------------------------------------------------------

TEST(Varint, EncodeDecodeAndContains) {
    std::vector<std::uint8_t> enc;
    varint::appendList(enc, Ids{3, 10, 300});
    EXPECT_EQ(enc, (std::vector<std::uint8_t>{0x03, 0x03, 0x07, 0xA2, 0x02}));

    Index idx;
    struct Case {
        std::vector<std::uint8_t> bytes;
        Ids ids;       // what decodeSnapList gives
        Ids contains;  // the probes containsSortedEncoded finds; it reads only up to the id
    };
    const Case cases[] = {
        {{0x03, 0x03, 0x07, 0xA2, 0x02}, {3, 10, 300}, {3, 10, 300}},
        {{0x01, 0x05}, {5}, {5}},
        {{0x02, 0x05, 0x00}, {}, {5}},  // difference 0
        {{0x02, 0x05}, {}, {5}},        // runs out
        {{}, {}, {}},
        {{0x00}, {}, {}},  // an emptied key
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, {0xFFFFFFFF}, {0xFFFFFFFF}},
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, {}, {}},                  // 2^32 or more
        {{0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, {}, {}},            // six bytes
        {{0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}, {}, {0xFFFFFFFF}},  // sum overflows
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}, {}, {1}},  // count far beyond the bytes
        // Runs of ids in a row (gaps of 1), as a folder's keys list them.
        {{0x0B, 0x05, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x02},
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16},
         {5, 10, 11}},
        {{0x04, 0x01, 1, 1, 1, 1, 1}, {1, 2, 3, 4}, {1, 3}},  // the count ends the run
        {{0x04, 0x01, 1, 1, 0x80}, {}, {1, 3}},               // runs out after a run
        {{0x04, 0xFD, 0xFF, 0xFF, 0xFF, 0x0F, 1, 1, 1}, {}, {0xFFFFFFFF}},  // past 2^32 - 1
        {{0x03, 0xFD, 0xFF, 0xFF, 0xFF, 0x0F, 1, 1},
         {0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF},
         {0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vec(idx.decodeSnapList(c.bytes)), c.ids) << ::testing::PrintToString(c.bytes);
        for (std::uint32_t id : {1u, 3u, 5u, 10u, 11u, 300u, 0xFFFFFFFFu}) {
            const bool want =
                std::find(c.contains.begin(), c.contains.end(), id) != c.contains.end();
            EXPECT_EQ(varint::containsSortedEncoded(c.bytes, id), want)
                << ::testing::PrintToString(c.bytes) << " id " << id;
        }
    }
}

TEST(Varint, RoundTrip) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::set<std::uint32_t> s;
        const int n = static_cast<int>(rng() % 200);
        // Every third round lists ids mostly in a row, as below a big folder.
        const std::uint32_t spread = round % 3 == 2 ? 240u : round % 2 ? 1000u : 0xFFFFFFF0u;
        while (static_cast<int>(s.size()) < n) s.insert(1 + rng() % spread);
        const Ids ids(s.begin(), s.end());
        std::vector<std::uint8_t> enc;
        varint::appendList(enc, ids);
        Index idx;
        EXPECT_EQ(vec(idx.decodeSnapList(enc)), ids);
        for (std::uint32_t id : ids) EXPECT_TRUE(varint::containsSortedEncoded(enc, id));
    }
}

// ---- delta lists --------------------------------------------------------------------

TEST(Postings, InsertSortedMatchesASet) {
    PostingPool pool;
    std::vector<ListHead> heads(40);
    std::vector<std::set<std::uint32_t>> want(heads.size());
    std::mt19937 rng(11);
    for (int step = 0; step < 50000; ++step) {
        const std::size_t k = rng() % heads.size();
        if (rng() % 5 == 0) {
            // A run of ascending ids that usually lies above the last one:
            // appended in one go, or refused with the list unchanged.
            Ids run;
            std::uint32_t next = heads[k].last - std::min<std::uint32_t>(heads[k].last, rng() % 4);
            for (std::uint32_t n = 1 + rng() % 6; n-- > 0;) run.push_back(next += 1 + rng() % 200);
            // (Near the top of the id range the run wraps and is refused.)
            const bool above = run.front() > heads[k].last &&
                               std::is_sorted(run.begin(), run.end(), std::less_equal<>());
            const ListHead before = heads[k];
            const auto appended = pool.appendAscending(heads[k], run);
            ASSERT_TRUE(appended.ok());
            ASSERT_EQ(*appended, above);
            if (above) {
                want[k].insert(run.begin(), run.end());
            } else {
                EXPECT_EQ(heads[k].bytes, before.bytes);
                EXPECT_EQ(heads[k].count, before.count);
            }
            continue;
        }
        std::uint32_t id;
        switch (rng() % 4) {
            case 0:
                id = 1 + rng() % 100000;
                break;  // anywhere
            case 1:
                id = heads[k].last + 1 + rng() % 3;
                break;  // append
            case 2:
                id = 0xFFFFFF00u + rng() % 0xFF;
                break;  // five-byte differences
            default:
                id = heads[k].last;
                break;  // the last one again
        }
        if (id == 0) continue;
        const auto inserted = pool.insertSorted(heads[k], id);
        ASSERT_TRUE(inserted.ok());
        EXPECT_EQ(*inserted, want[k].insert(id).second);
    }
    for (std::size_t k = 0; k < heads.size(); ++k) {
        ASSERT_EQ(heads[k].count, want[k].size());
        Ids got(heads[k].count);
        pool.decode(heads[k], got);
        EXPECT_EQ(got, Ids(want[k].begin(), want[k].end()));
        EXPECT_EQ(heads[k].last, *want[k].rbegin());
        for (std::uint32_t probe : {1u, 500u, 77777u, 0xFFFFFF7Fu}) {
            EXPECT_EQ(pool.contains(heads[k], probe), want[k].count(probe) != 0);
        }
    }
    EXPECT_FALSE(pool.insertSorted(heads[0], 0).value());
}

TEST(Postings, ListsBeyondOneBlock) {
    // A list outgrows the largest pool block (1 KiB) and goes on in chained
    // pieces; inserts in the middle keep working there.
    PostingPool pool;
    ListHead head;
    ListHead small;
    std::set<std::uint32_t> want;
    for (std::uint32_t id = 1; id < 140000; id += 2) {
        ASSERT_TRUE(pool.insertSorted(head, id).value());
        want.insert(id);
        if (id % 1001 == 0) {
            ASSERT_TRUE(pool.insertSorted(small, id).value());
        }
    }
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t id = 2 + 2 * (rng() % 69000);
        ASSERT_EQ(pool.insertSorted(head, id).value(), want.insert(id).second);
    }
    Ids got(head.count);
    pool.decode(head, got);
    EXPECT_EQ(got, Ids(want.begin(), want.end()));
    EXPECT_TRUE(pool.contains(head, 139999));
    EXPECT_FALSE(pool.contains(head, 140001));
    Ids smallGot(small.count);
    pool.decode(small, smallGot);
    EXPECT_EQ(smallGot.size(), 70u);
}

TEST(Postings, ChainedListsAcrossPieces) {
    // Lists of many 1 KiB pieces, grown the ways a walk and later events grow
    // them: every item lands next to a piece's end somewhere, runs are split
    // between pieces, and each list is read whole, in slices that stop at
    // every offset, and probed id by id.
    struct Case {
        const char* name;
        std::uint32_t from;
        std::function<std::uint32_t(std::mt19937&)> gap;  // to the next id
        int batch;  // ids per appendAscending; 1: tryAppend, then insertSorted
    };
    const std::vector<Case> cases = {
        {"runs", 1, [](std::mt19937& r) { return r() % 50 == 0 ? 2u + r() % 9 : 1u; }, 1},
        {"runs in batches", 1, [](std::mt19937& r) { return r() % 50 == 0 ? 300u : 1u; }, 37},
        {"long runs", 7, [](std::mt19937& r) { return r() % 4000 == 0 ? 2u : 1u; }, 1000},
        {"one-byte gaps", 2, [](std::mt19937& r) { return 2u + r() % 100; }, 1},
        {"five-byte gaps", 1, [](std::mt19937& r) { return r() % 3 == 0 ? 1u : 1u << 22; }, 5},
        {"mixed", 3, [](std::mt19937& r) { return r() % 2 ? 1u : 1u + r() % 70000; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(17);
        PostingPool pool;
        ListHead head;
        Ids want;
        std::uint32_t id = c.from;
        while (want.size() < 12000 && id < 0xFF000000u) {
            Ids batch;
            for (int i = 0; i < c.batch && id < 0xFF000000u; ++i, id += c.gap(rng))
                batch.push_back(id);
            if (c.batch == 1) {
                if (!pool.tryAppend(head, batch[0])) {
                    ASSERT_TRUE(pool.insertSorted(head, batch[0]).value());
                }
            } else {
                ASSERT_TRUE(pool.appendAscending(head, batch).value());
            }
            want.insert(want.end(), batch.begin(), batch.end());
        }
        ASSERT_EQ(head.count, want.size());
        EXPECT_EQ(head.last, want.back());
        Ids got(head.count);
        pool.decode(head, got);
        ASSERT_EQ(got, want);
        for (const std::size_t size : {1u, 3u, 255u, 4096u}) {
            Ids pieces, piece(size);
            PostingPool::Cursor from;
            while (const std::size_t n = pool.decodeSome(head, from, piece))
                pieces.insert(pieces.end(), piece.begin(), piece.begin() + static_cast<long>(n));
            EXPECT_EQ(pieces, want) << size;
        }
        for (std::size_t i = 0; i < want.size(); i += 97) {
            EXPECT_TRUE(pool.contains(head, want[i])) << want[i];
            const std::uint32_t after = want[i] + 1;
            EXPECT_EQ(pool.contains(head, after),
                      std::binary_search(want.begin(), want.end(), after))
                << after;
        }
        // Ids merged into the middle build the list anew each time; the old
        // pieces come back for the next time.
        const std::size_t held = pool.memoryBytes();
        for (std::size_t i = 1, merged = 0; i < want.size() && merged < 40; ++i) {
            if (want[i] - want[i - 1] < 2) continue;
            const std::uint32_t gap = want[i - 1] + 1;
            ASSERT_TRUE(pool.insertSorted(head, gap).value());
            want.insert(want.begin() + static_cast<long>(i), gap);
            ++merged;
        }
        got.resize(head.count);
        pool.decode(head, got);
        EXPECT_EQ(got, want);
        EXPECT_LE(pool.memoryBytes(), held + (1u << 20)) << "freed pieces are not reused";
    }
}

TEST(Postings, GrowingListsLeaveNoRoomBehind) {
    // Many lists grown side by side past one block, as a walk grows its
    // keys' lists: the pool holds their bytes and at most one unfilled piece
    // each, never copies of what they held at smaller sizes.
    PostingPool pool;
    std::vector<ListHead> heads(200);
    std::mt19937 rng(5);
    for (std::uint32_t id = 1; id <= 800000; ++id) {
        for (int k = 0; k < 8; ++k) {
            ListHead& h = heads[rng() % heads.size()];
            if (h.last < id && !pool.tryAppend(h, id)) {
                ASSERT_TRUE(pool.insertSorted(h, id).value());
            }
        }
    }
    std::size_t plain = 0;
    for (const ListHead& h : heads) {
        EXPECT_GT(h.plain, 1024u);  // every list is beyond one block
        plain += h.plain;
    }
    // Pages come 1 MiB at a time; the lists' encoded form is at most their
    // plain form; the last piece of each may be all but empty.
    EXPECT_LE(pool.memoryBytes(), plain + plain / 50 + heads.size() * 1024 + (1u << 20));
}

TEST(Postings, ConsecutiveIdsAreHeldAsRuns) {
    // The plain encoded size of ascending ids (the snapshot's form, no count).
    const auto plainBytes = [](const Ids& ids) {
        std::size_t n = 0;
        std::uint32_t prev = 0;
        for (const std::uint32_t id : ids) n += varint::size(id - std::exchange(prev, id));
        return n;
    };
    const auto check = [&](PostingPool& pool, const ListHead& head, const Ids& want) {
        ASSERT_EQ(head.count, want.size());
        Ids got(head.count);
        pool.decode(head, got);
        EXPECT_EQ(got, want);
        // Read in pieces, a run split across them.
        for (const std::size_t size : {1u, 7u, 1000u}) {
            Ids pieces, piece(size);
            PostingPool::Cursor from;
            while (const std::size_t n = pool.decodeSome(head, from, piece))
                pieces.insert(pieces.end(), piece.begin(), piece.begin() + static_cast<long>(n));
            EXPECT_EQ(pieces, want) << size;
        }
        EXPECT_EQ(head.last, want.back());
        EXPECT_EQ(head.plain, plainBytes(want));
        for (const std::uint32_t id : want) EXPECT_TRUE(pool.contains(head, id)) << id;
        for (std::uint32_t id = 1; id < want.back(); ++id) {
            if (!std::binary_search(want.begin(), want.end(), id)) {
                EXPECT_FALSE(pool.contains(head, id)) << id;
            }
        }
    };
    const auto range = [](std::uint32_t from, std::uint32_t to, std::uint32_t step = 1) {
        Ids ids;
        for (std::uint32_t id = from; id <= to; id += step) ids.push_back(id);
        return ids;
    };

    // Appended one at a time, runs of every length, from the first id on.
    {
        PostingPool pool;
        ListHead head;
        Ids want;
        for (const Ids& part : {range(1, 3000), range(3002, 3002), range(3005, 3006),
                                range(200000, 200300), range(200302, 200304)}) {
            for (const std::uint32_t id : part) {
                if (!pool.tryAppend(head, id)) {
                    ASSERT_TRUE(pool.insertSorted(head, id).value());
                }
                want.push_back(id);
            }
        }
        check(pool, head, want);
        EXPECT_LT(head.bytes, 24u);
    }
    // Appended in slices: a run goes on across slices.
    {
        PostingPool pool;
        ListHead head;
        ASSERT_TRUE(pool.appendAscending(head, range(10, 20)).value());
        ASSERT_TRUE(pool.appendAscending(head, range(21, 30)).value());
        ASSERT_TRUE(pool.appendAscending(head, Ids{31, 40, 41}).value());
        Ids want = range(10, 31);
        want.insert(want.end(), {40, 41});
        check(pool, head, want);
        EXPECT_EQ(head.bytes, 5u);  // 10, run of 21, 9, 1
    }
    // A gap filled in the middle joins two runs: the list gets shorter.
    {
        PostingPool pool;
        ListHead head;
        ASSERT_TRUE(pool.appendAscending(head, range(1, 100)).value());
        ASSERT_TRUE(pool.appendAscending(head, range(102, 200)).value());
        const std::uint32_t before = head.bytes;
        ASSERT_TRUE(pool.insertSorted(head, 101).value());
        EXPECT_FALSE(pool.insertSorted(head, 50).value());
        check(pool, head, range(1, 200));
        EXPECT_LT(head.bytes, before);
    }
    // A list beyond one block that collapses into a run moves back into a
    // block, and goes on growing from there.
    {
        PostingPool pool;
        ListHead head;
        ASSERT_TRUE(pool.appendAscending(head, range(2, 6000, 2)).value());
        EXPECT_GT(head.bytes, 1024u);
        EXPECT_EQ(pool.merge(head, range(1, 5999, 2)).value(), 3000u);
        EXPECT_LT(head.bytes, 8u);
        for (std::uint32_t id = 6001; id <= 9000; id += 3)
            ASSERT_TRUE(pool.insertSorted(head, id).value());
        Ids want = range(1, 6000);
        for (std::uint32_t id = 6001; id <= 9000; id += 3) want.push_back(id);
        check(pool, head, want);
    }
    // The index reports the lists' plain size, whatever runs hold.
    {
        Index idx;
        ASSERT_TRUE(idx.addTrigramPostings(tri("rep"), range(1, 500)).ok());
        ASSERT_TRUE(idx.addTrigramPosting(tri("rep"), 501).ok());
        ASSERT_TRUE(idx.addTrigramPosting(tri("rep"), 900).ok());
        Ids want = range(1, 501);
        want.push_back(900);
        EXPECT_EQ(idx.triListBytes(tri("rep")), plainBytes(want));
        EXPECT_EQ(vec(idx.mergeLists(idx.triListNoScratch(tri("rep")))), want);
        EXPECT_EQ(idx.trigramTotal(), want.size());
    }
}

TEST(Postings, RunsOfIdsCountEachIdOnce) {
    // A run of ids under one key: appended when it lies above the list,
    // inserted one at a time when it does not; ids already listed are not
    // counted again.
    Index idx;
    const Ids first{3, 5, 900};
    const Ids overlapping{2, 5, 901, 70000};
    ASSERT_TRUE(idx.addTrigramPostings(tri("rep"), first).ok());
    ASSERT_TRUE(idx.addTrigramPostings(tri("rep"), overlapping).ok());
    ASSERT_TRUE(idx.addTrigramPostings(tri("rep"), {}).ok());
    ASSERT_TRUE(idx.addBigramPostings(bi("re"), overlapping).ok());
    EXPECT_EQ(vec(idx.mergeLists(idx.triListNoScratch(tri("rep")))),
              (Ids{2, 3, 5, 900, 901, 70000}));
    EXPECT_EQ(vec(idx.mergeLists(idx.biListNoScratch(bi("re")))), overlapping);
    EXPECT_EQ(idx.trigramTotal(), 6u);
    EXPECT_EQ(idx.bigramTotal(), 4u);
    EXPECT_EQ(idx.postingTotal(), 10u);
}

// The walk's loop over many keys of new records: the same lists and totals
// as one call a key, whether a key's list is new, goes on, or is reached by
// an id below its end (inserted in order, a repeat not counted).
TEST(Postings, NewPostingsInOneLoopMatchOneCallAKey) {
    using NP = Index::NewPosting;
    const std::vector<NP> postings{{tri("rep"), 4},
                                   {NP::kBigram | bi("re"), 4},
                                   {tri("ort"), 4},
                                   {tri("rep"), 5},
                                   {NP::kBigram | bi("re"), 5},
                                   {tri("rep"), 6},
                                   {tri("rep"), 2},
                                   {tri("rep"), 5},
                                   {NP::kBigram | bi("zz"), 9},
                                   {NP::kBigram | bi("re"), 900}};
    Index loop;
    Index one;
    for (Index* idx : {&loop, &one}) {
        ASSERT_TRUE(idx->addTrigramPostings(tri("rep"), Ids{1, 3}).ok());
        ASSERT_TRUE(idx->addBigramPostings(bi("re"), Ids{1, 3}).ok());
    }
    ASSERT_TRUE(loop.addNewPostings(postings).ok());
    for (const NP& p : postings) {
        if (p.key & NP::kBigram) {
            ASSERT_TRUE(one.addBigramPosting(static_cast<std::uint16_t>(p.key), p.id).ok());
        } else {
            ASSERT_TRUE(one.addTrigramPosting(p.key, p.id).ok());
        }
    }
    for (const std::uint32_t k : {tri("rep"), tri("ort")}) {
        EXPECT_EQ(vec(loop.mergeLists(loop.triListNoScratch(k))),
                  vec(one.mergeLists(one.triListNoScratch(k))));
    }
    for (const std::uint16_t k : {bi("re"), bi("zz")}) {
        EXPECT_EQ(vec(loop.mergeLists(loop.biListNoScratch(k))),
                  vec(one.mergeLists(one.biListNoScratch(k))));
    }
    EXPECT_EQ(vec(loop.mergeLists(loop.triListNoScratch(tri("rep")))), (Ids{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(loop.trigramTotal(), one.trigramTotal());
    EXPECT_EQ(loop.bigramTotal(), one.bigramTotal());
    EXPECT_EQ(loop.postingTotal(), one.postingTotal());
    EXPECT_EQ(loop.postingTotal(), 4u + 9u);  // the repeated 5 is not counted
}

TEST(Postings, FlushAddsIdsAndTotalsOnce) {
    Index idx;
    const auto root = addKeyed(idx, 0, "/r", Kind::directory);
    const auto a = addKeyed(idx, root, "report.pdf");
    const auto b = addKeyed(idx, root, "repo");
    EXPECT_TRUE(idx.scratch().trigrams.empty());  // flush empties the scratch lists
    EXPECT_EQ(vec(idx.mergeLists(idx.triListNoScratch(tri("rep")))), (Ids{a, b}));
    EXPECT_EQ(vec(idx.mergeLists(idx.triListNoScratch(tri("pdf")))), (Ids{a}));
    EXPECT_EQ(vec(idx.mergeLists(idx.biListNoScratch(bi("po")))), (Ids{a, b}));
    EXPECT_EQ(idx.postingTotal(), idx.trigramTotal() + idx.bigramTotal());
    const std::uint64_t tri0 = idx.trigramTotal();
    const std::uint64_t bi0 = idx.bigramTotal();
    // The same keys again insert nothing.
    idx.clearScratch();
    ASSERT_TRUE(idx.emitOwnKeys("report.pdf").ok());
    ASSERT_TRUE(idx.emitAncestorTokenKeys(root).ok());
    ASSERT_TRUE(idx.flushScratch(a).ok());
    EXPECT_EQ(idx.trigramTotal(), tri0);
    EXPECT_EQ(idx.bigramTotal(), bi0);
    // A renamed record keeps its old keys and gains the new ones.
    idx.clearScratch();
    ASSERT_TRUE(idx.emitOwnKeys("xyz").ok());
    ASSERT_TRUE(idx.flushScratch(a).ok());
    EXPECT_EQ(vec(idx.mergeLists(idx.triListNoScratch(tri("xyz")))), (Ids{a}));
    EXPECT_EQ(vec(idx.mergeLists(idx.triListNoScratch(tri("pdf")))), (Ids{a}));
    EXPECT_EQ(idx.trigramTotal(), tri0 + 1);
}

TEST(Postings, OldIdsSkipKeysLowerLayersHave) {
    TestBase tb;
    const auto root = tb.add(0, "/r", Kind::directory);
    const auto f = tb.add(root, "abc", Kind::file);
    tb.trigramList(tri("abc"), {f});
    tb.bigramList(bi("ab"), {f});
    tb.bigramList(bi("bc"), {f});
    tb.buildPaths();
    const snapshot::View view = tb.view();
    Index idx(view);
    // Refreshing the unchanged base record adds nothing to the delta.
    idx.clearScratch();
    ASSERT_TRUE(idx.emitOwnKeys("abc").ok());
    ASSERT_TRUE(idx.flushScratch(f).ok());
    EXPECT_EQ(idx.delta().trigrams.size(), 0u);
    EXPECT_EQ(idx.delta().bigrams.find(bi("ab")), nullptr);
    EXPECT_EQ(idx.trigramTotal(), 0u);

    // A record appended before a freeze is old afterwards: keys the frozen
    // layer holds are skipped, new keys go to the active layer.
    const auto g = addKeyed(idx, root, "ghi");
    ASSERT_TRUE(idx.freeze().ok());
    idx.clearScratch();
    ASSERT_TRUE(idx.emitOwnKeys("ghij").ok());
    ASSERT_TRUE(idx.flushScratch(g).ok());
    EXPECT_EQ(idx.delta().trigrams.find(tri("ghi")), nullptr);
    ASSERT_NE(idx.delta().trigrams.find(tri("hij")), nullptr);
    const KeyLists ghi = idx.triListNoScratch(tri("ghi"));
    EXPECT_TRUE(ghi.base.empty());
    EXPECT_EQ(vec(ghi.frozen), (Ids{g}));
    EXPECT_TRUE(ghi.active.empty());

    // A new id (above the frozen layer) is listed whatever lower layers hold.
    const auto h = addKeyed(idx, root, "abc");
    const KeyLists abc = idx.triListNoScratch(tri("abc"));
    EXPECT_EQ(vec(abc.base), (Ids{f}));
    EXPECT_EQ(vec(abc.active), (Ids{h}));
    EXPECT_EQ(vec(idx.mergeLists(abc)), (Ids{f, h}));
}

TEST(Postings, MergeLists) {
    Index idx;
    const Ids a{1, 5}, b{5, 9}, c{2};
    EXPECT_EQ(vec(idx.mergeLists({a, b, c})), (Ids{1, 2, 5, 9}));
    EXPECT_EQ(vec(idx.mergeLists({a, a, a})), (Ids{1, 5}));
    EXPECT_EQ(vec(idx.mergeLists({{}, {}, {}})), Ids{});
    const Ids withZero{0, 3};
    EXPECT_EQ(vec(idx.mergeLists({withZero, c, {}})), (Ids{2, 3}));
    // One non-empty list and nothing dead: that list itself, not a copy.
    EXPECT_EQ(idx.mergeLists({{}, b, {}}).data(), b.data());
    EXPECT_EQ(idx.mergeLists({a, {}, {}}).data(), a.data());
    // Dead ids are dropped, and then every list is copied.
    ASSERT_TRUE(idx.markDead(5).ok());
    EXPECT_EQ(vec(idx.mergeLists({a, b, c})), (Ids{1, 2, 9}));
    const auto single = idx.mergeLists({a, {}, {}});
    EXPECT_NE(single.data(), a.data());
    EXPECT_EQ(vec(single), (Ids{1}));
    // Ids dead in the frozen layer count too.
    ASSERT_TRUE(idx.freeze().ok());
    EXPECT_EQ(vec(idx.mergeLists({b, {}, {}})), (Ids{9}));
}

TEST(Postings, BaseListsAndMalformedOnes) {
    TestBase tb;
    const auto root = tb.add(0, "/r", Kind::directory);
    tb.add(root, "x", Kind::file);
    tb.rawTrigramList(tri("aaa"), {0x02, 0x05});  // malformed: reads as empty
    tb.trigramList(tri("bbb"), {1, 2});
    tb.rawTrigramList(tri("ccc"), {0x00});  // emptied key
    tb.buildPaths();
    Index idx(tb.view());
    EXPECT_TRUE(idx.triListNoScratch(tri("aaa")).base.empty());
    EXPECT_EQ(vec(idx.triListNoScratch(tri("bbb")).base), (Ids{1, 2}));
    EXPECT_TRUE(idx.triListNoScratch(tri("ccc")).base.empty());
    EXPECT_TRUE(idx.triListNoScratch(tri("zzz")).base.empty());
    // A killed base record disappears from merged lists.
    ASSERT_TRUE(idx.markDead(2).ok());
    EXPECT_EQ(vec(idx.mergeLists(idx.triListNoScratch(tri("bbb")))), (Ids{1}));
    idx.resetArena(0);
}

TEST(Postings, MarkingBaseListsSetsExactlyTheirIds) {
    // Runs of consecutive ids are set a word at a time: runs across word
    // boundaries, of 7 to 9 ids around the eight-byte scan, after long gaps,
    // past the bitmap's end, and a random mix, all against one id at a time.
    struct Case {
        Ids ids;
        std::size_t words;
    };
    std::vector<Case> cases = {
        {{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 4},
        {{}, 8},
        {{1, 300, 301, 302, 450, 451, 452, 453, 454, 455, 456, 457, 458}, 8},
        {{}, 2},  // 100 to 300 below: the bitmap holds only 100 to 127
        {{}, 4},
        {{5}, 4},
    };
    for (std::uint32_t id = 1; id <= 64; ++id) cases[1].ids.push_back(id);
    for (std::uint32_t id = 200; id <= 208; ++id) cases[1].ids.push_back(id);  // 9
    for (std::uint32_t id = 220; id <= 227; ++id) cases[1].ids.push_back(id);  // 8
    for (std::uint32_t id = 240; id <= 246; ++id) cases[1].ids.push_back(id);  // 7
    for (std::uint32_t id = 100; id <= 300; ++id) cases[3].ids.push_back(id);
    for (std::uint32_t id = 60; id <= 255; ++id) cases[4].ids.push_back(id);
    std::mt19937 rng(7);
    Ids mixed;
    for (std::uint32_t id = 1; id < 4000; id += 1 + (rng() % 4 == 0 ? rng() % 300 : 0))
        mixed.push_back(id);
    cases.push_back({mixed, 63});

    TestBase tb;
    const auto root = tb.add(0, "/r", Kind::directory);
    tb.add(root, "x", Kind::file);
    const auto key = [](std::size_t i) {
        return trigramKey('k', 'k', static_cast<unsigned char>(i));
    };
    for (std::size_t i = 0; i < cases.size(); ++i) tb.trigramList(key(i), cases[i].ids);
    // Malformed: a zero gap after 1, 2, 3 (what comes before it is marked, as ever).
    tb.rawTrigramList(key(cases.size()), {0x05, 0x01, 0x01, 0x01, 0x00, 0x01});
    // A count larger than the bytes: nothing.
    tb.rawTrigramList(key(cases.size() + 1), {0x09, 0x01, 0x01});
    tb.buildPaths();
    Index idx(tb.view());

    const auto marked = [&](std::uint32_t k, std::size_t words) {
        std::vector<std::uint64_t> bits(words, 0);
        idx.markTriList(k, bits);
        Ids out;
        for (std::size_t w = 0; w < bits.size(); ++w) {
            for (unsigned b = 0; b < 64; ++b) {
                if (bits[w] >> b & 1) out.push_back(static_cast<std::uint32_t>(w * 64 + b));
            }
        }
        return out;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Ids want;
        for (const std::uint32_t id : cases[i].ids) {
            if (id < cases[i].words * 64) want.push_back(id);
        }
        EXPECT_EQ(marked(key(i), cases[i].words), want) << "case " << i;
    }
    EXPECT_EQ(marked(key(cases.size()), 2), (Ids{1, 2, 3}));
    EXPECT_EQ(marked(key(cases.size() + 1), 2), Ids{});
}

}  // namespace
}  // namespace tarnix::index
