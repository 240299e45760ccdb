/*
 * Checks the snapshot format from both ends: an index is serialized to bytes, in memory or through
 * a temporary file, and those bytes are parsed or mapped back and compared with the index they
 * came from. The in-memory image is the reference for the file path, where writeTmp must run
 * before commitTmp, and commitTmp before the file can be mapped under its final name. Damage tests
 * start from an image known to parse and change one thing at a time, so a rejection points at one
 * rule. A shared fixture supplies an index with layered changes; the remaining tests build small
 * or very large ones whose ids and offsets can be worked out by hand.
 */
#include "index/snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/fsutil.h"
#include "core/test_support.h"
#include "index/index.h"
#include "index/test_reads.h"
#include "index/varint.h"

namespace tarnix::snapshot {
namespace {

namespace ix = tarnix::index;
using enginetest::TempDir;
using ix::testing::captureReads;
using ix::testing::Changes;
using ix::testing::firstDifference;
using tarnix::Error;

// An image copied into 8-aligned memory, editable.
struct Bytes {
    std::vector<std::uint64_t> words;
    std::size_t length = 0;

    // Rounds up to whole words: 4138 bytes take 518 words, which is 4144 bytes. The true size is
    // kept in length.
    explicit Bytes(std::span<const std::uint8_t> image)
        : words((image.size() + 7) / 8), length(image.size()) {
        std::memcpy(words.data(), image.data(), image.size());
    }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words.data()); }
    // Covers length bytes rather than the whole word storage, so a cut of a single byte is visible
    // to parse.
    std::span<const std::uint8_t> span() const {
        return {reinterpret_cast<const std::uint8_t*>(words.data()), length};
    }
    Header& header() { return *reinterpret_cast<Header*>(data()); }
    // Adds one spare word beyond the rounded size, zero when newly added. The storage may move, so
    // pointers and references taken from data() or header() before the call must not be used after
    // it.
    void resize(std::size_t n) {
        words.resize((n + 7) / 8 + 1, 0);
        length = n;
    }
};

// Uses EXPECT_ because ASSERT_ needs a function returning void. On failure the caller gets an
// empty Image and carries on.
Image mustBuild(const ix::Index& idx, std::uint64_t generation = 1, const Blobs& blobs = {}) {
    auto img = build(idx, generation, blobs);
    EXPECT_TRUE(img.ok()) << tarnix::errorName(img.error());
    return img.ok() ? std::move(*img) : Image{};
}

// Copies the header out, so the image may have any alignment, but it must hold at least
// sizeof(Header) bytes.
Header headerOf(std::span<const std::uint8_t> image) {
    Header h;
    std::memcpy(&h, image.data(), sizeof h);
    return h;
}

const std::vector<std::uint8_t> kEmptyTags = {0, 0};

// A small index with records of every kind, keys, a kill, a rename and
// changes in a frozen and an active layer over a snapshot base.
struct Fixture {
    ix::Index base0;
    // Holds the bytes that idx's base view points into. Members are destroyed in reverse order, so
    // declaring it before idx lets it outlive idx.
    Image baseImage;
    std::unique_ptr<ix::Index> idx;
    // One object drives both indexes: it first fills base0, then goes on with idx, which starts
    // from base0's image.
    Changes changes{7};

    Fixture() {
        changes.addRoot(base0, "/home/user");
        changes.run(base0, 300);
        baseImage = mustBuild(base0);
        auto view = parse(baseImage.span());
        // A constructor cannot contain ASSERT_, whose failure path returns a value expression.
        EXPECT_TRUE(view.ok());
        idx = std::make_unique<ix::Index>(*view);
        changes.run(*idx, 150);
        // The freeze splits the later changes: the 150 before it end up in the frozen layer, the
        // 150 after it in the active one.
        EXPECT_TRUE(idx->freeze().ok());
        changes.run(*idx, 150);
    }
};

// Pins the on-disk layout to exact numbers, so a change to the record size, header size, version
// or hash shows up here. The payload is one 40-byte record, 2 tag bytes and 6 bytes of padding: 48
// in all.
TEST(Snapshot, GoldenEmptyIndex) {
    ix::Index idx;
    const Image img = mustBuild(idx, 1, {.cursor = {}, .repos = {}, .tags = kEmptyTags});
    ASSERT_EQ(img.length, kHeaderBytes + 48);
    const Header h = headerOf(img.span());
    // Compares the bytes as they lie in the image, which fixes their order; the next check ties
    // the same bytes to the constant.
    EXPECT_EQ(std::memcmp(img.bytes.get(), "TRNX", 4), 0);
    EXPECT_EQ(h.magic, MAGIC);
    EXPECT_EQ(h.version, 5u);
    EXPECT_EQ(h.generation, 1u);
    EXPECT_EQ(h.payload_length, 48u);
    // The hash uses seed 0 and covers the whole payload, padding included, but not the header.
    EXPECT_EQ(h.payload_hash, XXH64(img.bytes.get() + kHeaderBytes, 48, 0));
    // Slot 0 exists even with no records, and it is not counted as dead.
    EXPECT_EQ(h.record_slots, 1u);
    EXPECT_EQ(h.dead_slots, 0u);
    EXPECT_EQ(h.top_level_count, 0u);
    EXPECT_EQ(h.trigram_postings + h.bigram_postings, 0u);
    EXPECT_NE(h.written_ms, 0u);
    // The zero record, then the tags blob 00 00, then padding.
    std::array<std::uint8_t, 48> payload{};
    EXPECT_EQ(std::memcmp(img.bytes.get() + kHeaderBytes, payload.data(), payload.size()), 0);
    EXPECT_EQ(h.sections[section::records].offset, 4096u);
    EXPECT_EQ(h.sections[section::records].length, 40u);
    EXPECT_EQ(h.sections[section::tags].offset, 4136u);
    EXPECT_EQ(h.sections[section::tags].length, 2u);
    // Only lengths are checked here, because the offset of an empty section carries no meaning.
    for (std::size_t no = 0; no < section::count; ++no) {
        if (no != section::records && no != section::tags) {
            EXPECT_EQ(h.sections[no].length, 0u) << no;
        }
    }
    // Everything after the section table is zero.
    for (std::size_t i = 328; i < kHeaderBytes; ++i) ASSERT_EQ(img.bytes[i], 0) << i;

    const auto view = parse(img.span());
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view->records.size(), 1u);
    EXPECT_EQ(view->tags.size(), 2u);
    // With no keys there are no offsets at all. Otherwise there is one more offset than there are
    // keys, the last one closing the last list.
    EXPECT_TRUE(view->trigramOffsets.empty());
    EXPECT_TRUE(view->pathHashes.empty());
}

// The reads of the source index are the yardstick. They must match those of an index over the
// in-memory image, and again those of one over the mapped file.
TEST(Snapshot, RoundTripKeepsEveryRead) {
    // 0, 1 and many records, the many spread over base, frozen and active
    // layers; and enough records that a file's path table is sorted in
    // several pieces, with lists longer than the writer reads at once.
    std::vector<std::unique_ptr<ix::Index>> cases;
    cases.push_back(std::make_unique<ix::Index>());
    cases.push_back(std::make_unique<ix::Index>());
    ASSERT_TRUE(cases.back()->addRecordFull(0, "/only", ix::Kind::file, 0, 3, 4, 5, 0).ok());
    // Refers to the Index on the heap, not to the vector's element, so it would stay valid if the
    // vector grew.
    auto& big = *cases.emplace_back(std::make_unique<ix::Index>());
    const auto top = *big.addRecordFull(0, "/big", ix::Kind::directory, 0, 0, 0, 0, 0);
    for (int d = 0; d < 40; ++d) {
        const auto dir =
            *big.addRecordFull(top, "d" + std::to_string(d), ix::Kind::directory, 0, 0, 0, 0, 0);
        for (int f = 0; f < 600; ++f) {
            ASSERT_TRUE(big.addRecordFull(dir, "f" + std::to_string(f) + ".txt", ix::Kind::file, 0,
                                          1, 2, 3, 0)
                            .ok());
        }
    }
    // Ids run from 1 to 24041 (1 top, 40 directories, 24000 files). One list is dense with 24041
    // ids, the other has steps of 3 and 8013 ids.
    std::vector<std::uint32_t> every, third;
    for (std::uint32_t id = 1; id <= big.lastId(); ++id) {
        every.push_back(id);
        if (id % 3 == 0) third.push_back(id);
    }
    ASSERT_TRUE(big.addTrigramPostings(0x626967, every).ok());
    ASSERT_TRUE(big.addTrigramPostings(0x747874, third).ok());
    ASSERT_TRUE(big.addBigramPostings(0x6269, every).ok());
    Fixture fx;
    const std::vector<std::uint8_t> repos = {'T', 'R', 'P', '1', 0, 0, 0, 0};
    const Blobs blobs{"/home/user 1 2\n", repos, kEmptyTags};

    for (auto* idx : {cases[0].get(), cases[1].get(), cases[2].get(), fx.idx.get()}) {
        // The last id tells the cases apart in a failure message: 0, 1 and 24041 for the first
        // three.
        SCOPED_TRACE(idx->lastId());
        const auto before = captureReads(*idx);
        const Image img = mustBuild(*idx, 9, blobs);
        const auto view = parse(img.span());
        ASSERT_TRUE(view.ok());
        EXPECT_EQ(view->generation, 9u);
        EXPECT_EQ(view->cursor, blobs.cursor);
        EXPECT_TRUE(std::equal(view->repos.begin(), view->repos.end(), repos.begin(), repos.end()));
        ix::Index again(*view);
        EXPECT_EQ(firstDifference(captureReads(again), before), "");

        // The same bytes through a file: written, committed, mapped, verified.
        TempDir dir;
        auto dirfd = tarnix::openDir(dir.path());
        ASSERT_TRUE(dirfd.ok());
        const auto length = writeTmp(dirfd->get(), *idx, 9, blobs);
        ASSERT_TRUE(length.ok());
        // The length returned by writeTmp counts the header as well as the payload.
        EXPECT_EQ(*length, img.length);
        ASSERT_TRUE(commitTmp(dirfd->get()).ok());
        auto mapped = mapFile(dirfd->get(), kFileName, true);
        ASSERT_TRUE(mapped.ok());
        ASSERT_EQ(mapped->mapping.size(), img.length);
        // Only the payloads are compared: the two headers are written at different moments, so
        // written_ms may differ.
        EXPECT_EQ(std::memcmp(mapped->mapping.data() + kHeaderBytes, img.bytes.get() + kHeaderBytes,
                              img.length - kHeaderBytes),
                  0);
        ix::Index fromFile(mapped->view);
        EXPECT_EQ(firstDifference(captureReads(fromFile), before), "");
        // A mapping stays valid after the file is gone.
        std::filesystem::remove(dir / kFileName);
        EXPECT_EQ(firstDifference(captureReads(fromFile), before), "");
    }
}

TEST(Snapshot, HeaderAndSectionLayout) {
    Fixture fx;
    const Image img = mustBuild(*fx.idx, 3, {.tags = kEmptyTags});
    const Header h = headerOf(img.span());
    const auto& idx = *fx.idx;
    // One more than the last id, because slot 0 is stored too.
    EXPECT_EQ(h.record_slots, idx.lastId() + 1);
    EXPECT_EQ(img.length, kHeaderBytes + h.payload_length);
    EXPECT_EQ(h.payload_length % 8, 0u);
    std::uint32_t live = 0;
    // Adds 1 for a live id and 0 for a dead one. Slot 0 is left out, so it enters neither the live
    // nor the dead count.
    for (std::uint32_t id = 1; id <= idx.lastId(); ++id) live += idx.isLive(id);
    EXPECT_EQ(h.dead_slots, idx.lastId() - live);
    // Guards the test itself: without removed records in the fixture, the dead-slot check above
    // would prove little.
    EXPECT_GT(h.dead_slots, 0u);
    const auto c = idx.counts();
    EXPECT_EQ(h.file_count, c.files);
    EXPECT_EQ(h.directory_count, c.directories);
    EXPECT_EQ(h.package_count, c.packages);
    EXPECT_EQ(h.symlink_count, c.symlinks);
    // Each live record falls under exactly one of the four kinds, and dead ones under none.
    EXPECT_EQ(h.file_count + h.directory_count + h.package_count + h.symlink_count, live);
    EXPECT_EQ(h.reserved, 0u);
    // Sections lie back to back in the writer's order, each 8-aligned.
    std::uint64_t at = kHeaderBytes;
    // The three checks together allow a single offset per section, the next multiple of 8. A
    // section ending at 4138 is followed by one at 4144, and one ending at 4136 by one at 4136.
    // Empty sections written by the serializer obey this too.
    for (const std::size_t no : kFileOrder) {
        SCOPED_TRACE(no);
        EXPECT_EQ(h.sections[no].offset % 8, 0u);
        EXPECT_GE(h.sections[no].offset, at);
        EXPECT_LT(h.sections[no].offset, at + 8);
        at = h.sections[no].offset + h.sections[no].length;
    }
    const auto view = parse(img.span());
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view->topLevel.size(), h.top_level_count);
    EXPECT_TRUE(std::is_sorted(view->trigramKeys.begin(), view->trigramKeys.end()));
    // Sorted and without equal neighbours means strictly ascending, so a binary search finds one
    // entry per key. Path hashes below need only be sorted, since two paths may share a hash.
    EXPECT_TRUE(std::adjacent_find(view->trigramKeys.begin(), view->trigramKeys.end()) ==
                view->trigramKeys.end());
    EXPECT_TRUE(std::is_sorted(view->pathHashes.begin(), view->pathHashes.end()));
    // The path table has one entry per live record; removed ones are left out.
    EXPECT_EQ(view->pathIds.size(), live);
    // The posting totals are the sums of the lists' counts.
    for (const auto& [keys, offsets, lists, total] :
         {std::tuple{view->trigramKeys.size(), view->trigramOffsets, view->trigramLists,
                     h.trigram_postings},
          std::tuple{view->bigramKeys.size(), view->bigramOffsets, view->bigramLists,
                     h.bigram_postings}}) {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < keys; ++k) {
            // An offset leads to the start of a key's list, where a varint holds the number of ids
            // in it.
            std::size_t pos = offsets[k];
            const auto n = varint::read(lists, pos);
            ASSERT_TRUE(n.has_value());
            sum += *n;
        }
        EXPECT_EQ(sum, total);
    }
}

// A removed record must leave the ids of the others alone. Here root is 1, alpha 2 and beta 3;
// after alpha dies, beta is still read from slot 3 of 4.
TEST(Snapshot, RemovedRecordsKeepTheirSlots) {
    ix::Index idx;
    const auto root = *idx.addRecordFull(0, "/r", ix::Kind::directory, 0, 0, 0, 0, 0);
    const auto a = *idx.addRecordFull(root, "alpha", ix::Kind::file, 0, 0, 0, 0, 0);
    const auto b = *idx.addRecordFull(root, "beta", ix::Kind::file, 0, 0, 0, 0, 0);
    idx.clearScratch();
    // The keys of "alpha" are gathered in the scratch and then posted under its id. This comes
    // before markDead, so that the index holds lists whose only id is a dead one.
    ASSERT_TRUE(idx.emitOwnKeys("alpha").ok());
    ASSERT_TRUE(idx.flushScratch(a).ok());
    ASSERT_TRUE(idx.markDead(a).ok());
    const Image img = mustBuild(idx);
    const auto view = parse(img.span());
    ASSERT_TRUE(view.ok());
    ASSERT_EQ(view->records.size(), 4u);
    EXPECT_EQ(std::memcmp(&view->records[a], &ZERO_RECORD, sizeof ZERO_RECORD), 0);
    EXPECT_EQ(view->deadSlots, 1u);
    // The dead record's name is dropped from the names, so beta starts right after the 2 bytes of
    // "/r". Had alpha's 5 bytes stayed, it would start at 7.
    EXPECT_EQ(view->names, "/rbeta");
    EXPECT_EQ(view->records[b].name_off, 2u);
    EXPECT_EQ(view->pathIds.size(), 2u);
    EXPECT_EQ(std::count(view->pathIds.begin(), view->pathIds.end(), a), 0);
    // "alp" lists only the dead record: the key stays, with the list 00.
    const auto key = ix::trigramKey('a', 'l', 'p');
    const auto it = std::lower_bound(view->trigramKeys.begin(), view->trigramKeys.end(), key);
    ASSERT_NE(it, view->trigramKeys.end());
    ASSERT_EQ(*it, key);
    const auto k = static_cast<std::size_t>(it - view->trigramKeys.begin());
    // The difference between neighbouring offsets is the list's length in bytes: one byte, the
    // zero count.
    EXPECT_EQ(view->trigramOffsets[k + 1] - view->trigramOffsets[k], 1u);
    EXPECT_EQ(view->trigramLists[view->trigramOffsets[k]], 0);
    EXPECT_EQ(view->trigramPostings, 0u);
}

// Covers the joins where a slash could be doubled or lost: a child of "/" hashes as "/x" and not
// "//x", "/data//" loses both trailing slashes, and "/" alone is not trimmed to nothing.
TEST(Snapshot, PathTableHashesTrimmedPaths) {
    ix::Index idx;
    const auto slash = *idx.addRecordFull(0, "/", ix::Kind::directory, 0, 0, 0, 0, 0);
    const auto x = *idx.addRecordFull(slash, "x", ix::Kind::file, 0, 0, 0, 0, 0);
    const auto data = *idx.addRecordFull(0, "/data//", ix::Kind::directory, 0, 0, 0, 0, 0);
    const auto a = *idx.addRecordFull(data, "a.txt", ix::Kind::file, 0, 0, 0, 0, 0);
    const Image img = mustBuild(idx);
    const auto view = parse(img.span());
    ASSERT_TRUE(view.ok());
    // The arrays are ordered by hash, so an id's position is not known in advance; the map turns
    // them round for lookup by id.
    std::map<std::uint32_t, std::uint64_t> hashOf;
    for (std::size_t i = 0; i < view->pathIds.size(); ++i)
        hashOf[view->pathIds[i]] = view->pathHashes[i];
    EXPECT_EQ(hashOf[slash], XXH64("/", 1, 0));
    EXPECT_EQ(hashOf[x], XXH64("/x", 2, 0));
    EXPECT_EQ(hashOf[data], XXH64("/data", 5, 0));
    EXPECT_EQ(hashOf[a], XXH64("/data/a.txt", 11, 0));
    ix::Index again(*view);
    // The lookup trims its argument in the same way, so a trailing slash still finds the file.
    EXPECT_EQ(again.lookupPath("/data/a.txt/"), a);
}

// Parse does not compare the payload hash, so these rejections come from its checks of structure
// and ranges. Each case gets a fresh copy of the good image.
TEST(Snapshot, CorruptFilesAreRejected) {
    Fixture fx;
    const Image good = mustBuild(*fx.idx, 2, {.cursor = "c", .tags = kEmptyTags});
    ASSERT_TRUE(parse(good.span()).ok());
    const Header h0 = headerOf(good.span());
    // Reads from the header of the untouched image, so a case sees the original offsets whatever
    // it has already edited.
    const auto sec = [&](std::size_t no) { return h0.sections[no]; };

    struct Case {
        const char* what;
        std::function<void(Bytes&)> corrupt;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", [](Bytes& b) { b.resize(4095); }},
        {"one byte short", [](Bytes& b) { b.resize(b.length - 1); }},
        {"one byte long", [](Bytes& b) { b.resize(b.length + 1); }},
        {"magic", [](Bytes& b) { b.data()[0] = 'X'; }},
        {"version", [](Bytes& b) { b.header().version = 4; }},
        {"payload length", [](Bytes& b) { b.header().payload_length += 8; }},
        {"section before the payload",
         [](Bytes& b) { b.header().sections[section::names].offset = 8; }},
        {"misaligned section", [](Bytes& b) { b.header().sections[section::cursor].offset += 1; }},
        {"section beyond the end",
         [](Bytes& b) { b.header().sections[section::tags].offset = b.length + 8; }},
        {"length beyond the end",
         [](Bytes& b) { b.header().sections[section::tags].length = 4096; }},
        {"offset + length wraps",
         [](Bytes& b) {
             auto& s = b.header().sections[section::tags];
             // The sum of offset and length comes to 2^64 + 8, which wraps to 8 in 64 bits. A
             // plain test of the sum against the file size would let it through.
             s.length = ~std::uint64_t{0} - s.offset + 9;
         }},
        {"offset near 2^64",
         [](Bytes& b) {
             // The offset is 2^64 - 8, still a multiple of 8, so alignment is not what trips.
             // Adding 16 wraps to 8.
             b.header().sections[section::cursor] = {~std::uint64_t{0} - 7, 16};
         }},
        {"records not whole", [](Bytes& b) { b.header().sections[section::records].length -= 8; }},
        {"sections out of order",
         [](Bytes& b) {
             // Both sections are non-empty and stay aligned and inside the file, so their order is
             // the only thing broken.
             std::swap(b.header().sections[section::cursor], b.header().sections[section::tags]);
         }},
        {"overlapping sections",
         [&](Bytes& b) {
             // Makes the cursor's last byte the first byte of the tags. If the tags began 8 bytes
             // after the cursor, the length would become 9.
             b.header().sections[section::cursor].length =
                 sec(section::tags).offset - sec(section::cursor).offset + 1;
         }},
        {"record slots differ", [](Bytes& b) { b.header().record_slots += 1; }},
        {"record slots huge", [](Bytes& b) { b.header().record_slots = 0xFFFFFFFFu; }},
        {"oversized kind counts", [](Bytes& b) { b.header().file_count = 0xFFFFFFF0u; }},
        {"oversized dead slots", [](Bytes& b) { b.header().dead_slots += 1; }},
        {"oversized top-level count", [](Bytes& b) { b.header().top_level_count += 1; }},
        {"oversized postings",
         [&](Bytes& b) { b.header().trigram_postings = sec(section::trigram_lists).length + 1; }},
        {"offsets missing an entry",
         [](Bytes& b) { b.header().sections[section::trigram_offsets].length -= 4; }},
        {"last offset short of the lists",
         [&](Bytes& b) {
             auto* offs =
                 reinterpret_cast<std::uint32_t*>(b.data() + sec(section::bigram_offsets).offset);
             // The length divided by 4 is the number of 32-bit offsets. The last one must equal
             // the length of the lists section, and here it falls one byte short.
             offs[sec(section::bigram_offsets).length / 4 - 1] -= 1;
         }},
        {"offsets decreasing",
         [&](Bytes& b) {
             auto* offs =
                 reinterpret_cast<std::uint32_t*>(b.data() + sec(section::trigram_offsets).offset);
             // Changes an inner entry, leaving the first and last offsets correct, so only a walk
             // over neighbouring pairs notices.
             offs[1] = offs[2] + 1;
         }},
        {"path arrays differ",
         [](Bytes& b) { b.header().sections[section::path_ids].length -= 4; }},
        {"parent beyond the slots",
         [&](Bytes& b) {
             auto* rec = reinterpret_cast<ix::Record*>(b.data() + sec(section::records).offset);
             // Valid parents are 0 to record_slots - 1, so this is the first value out of range.
             rec[3].parent = b.header().record_slots;
         }},
        {"dead entry with a parent",
         [&](Bytes& b) {
             auto* rec = reinterpret_cast<ix::Record*>(b.data() + sec(section::records).offset);
             // Slot 0 is a zero record like the dead ones, so the check has to cover slots that
             // hold no live record.
             rec[0].parent = 0xFFFFFFFFu;
         }},
        {"name beyond the names",
         [&](Bytes& b) {
             auto* rec = reinterpret_cast<ix::Record*>(b.data() + sec(section::records).offset);
             // The name starts exactly at the end of the names, so its single byte lies outside.
             rec[1].name_off = static_cast<std::uint32_t>(sec(section::names).length);
             rec[1].name_len = 1;
         }},
        {"name offset wraps",
         [&](Bytes& b) {
             auto* rec = reinterpret_cast<ix::Record*>(b.data() + sec(section::records).offset);
             // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like an end inside the
             // names; the sum has to be taken in a wider type.
             rec[1].name_off = 0xFFFFFFFFu;
             rec[1].name_len = 2;
         }},
    };
    for (const auto& c : cases) {
        Bytes b(good.span());
        c.corrupt(b);
        const auto v = parse(b.span());
        EXPECT_FALSE(v.ok()) << c.what;
        if (!v.ok()) {
            EXPECT_EQ(v.error(), Error::CorruptSnapshot) << c.what;
        }
    }

    // Empty sections may have any offset.
    Bytes b(good.span());
    // The next step relies on repos being empty, as no repos blob was given. The new offset is
    // neither aligned nor inside the file, and still parses.
    ASSERT_EQ(b.header().sections[section::repos].length, 0u);
    b.header().sections[section::repos].offset = ~std::uint64_t{0};
    EXPECT_TRUE(parse(b.span()).ok());
    // A misaligned image is the caller's mistake, not the file's.
    std::vector<std::uint64_t> raw(good.length / 8 + 1);
    std::memcpy(reinterpret_cast<std::uint8_t*>(raw.data()) + 4, good.bytes.get(), good.length);
    EXPECT_EQ(parse({reinterpret_cast<std::uint8_t*>(raw.data()) + 4, good.length}).error(),
              Error::InvalidArg);
}

// Writes `bytes` as `name` in `dir`.
void put(const TempDir& dir, const std::string& name, std::span<const std::uint8_t> bytes) {
    auto fd = tarnix::openDir(dir.path());
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(tarnix::writeFileAtomic(fd->get(), name,
                                        {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                        false)
                    .ok());
}

TEST(Snapshot, MapFileChecks) {
    Fixture fx;
    const Image good = mustBuild(*fx.idx);
    TempDir dir;
    auto dirfd = tarnix::openDir(dir.path());
    ASSERT_TRUE(dirfd.ok());
    EXPECT_EQ(mapFile(dirfd->get(), kFileName, true).error(), Error::FileNotFound);

    // Both cut files are mapped without verification: size checks apply regardless of the hash.
    // The first lacks a whole header; the second has one, but its payload is 8 bytes shorter than
    // the header states.
    put(dir, "short", good.span().first(100));
    EXPECT_EQ(mapFile(dirfd->get(), "short", false).error(), Error::CorruptSnapshot);
    put(dir, "cut", good.span().first(good.length - 8));
    EXPECT_EQ(mapFile(dirfd->get(), "cut", false).error(), Error::CorruptSnapshot);

    // A flipped payload byte fails verification; unverified, the checks of
    // parse alone may pass (this byte lies in a name).
    Bytes flipped(good.span());
    // XOR with a non-zero mask is certain to change the byte, here the first one of the names,
    // without touching any offset or count.
    flipped.data()[headerOf(good.span()).sections[section::names].offset] ^= 0x20;
    put(dir, "flipped", flipped.span());
    EXPECT_EQ(mapFile(dirfd->get(), "flipped", true).error(), Error::CorruptSnapshot);
    EXPECT_TRUE(mapFile(dirfd->get(), "flipped", false).ok());

    put(dir, "good", good.span());
    EXPECT_TRUE(mapFile(dirfd->get(), "good", true).ok());
}

// Resident bytes of the mapping holding `p` (its entry in /proc/self/smaps).
std::size_t residentOf(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        // A mapping's first line starts with its range; its fields follow.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2) {
            // The end of a range is exclusive, so an address equal to it belongs to the next
            // mapping.
            inside = at >= from && at < to;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            // Skips the 4 characters of "Rss:"; stoul passes over the blanks and stops before the
            // unit. The value is in units of 1024 bytes.
            return std::stoul(line.substr(4)) * 1024;
        }
    }
    return 0;
}

// A file this process has just written (unverified) is mapped without
// keeping the pages its checks read, in more than one piece; the records
// read back intact. A verified map keeps them. The file is large enough that
// a second thread maps its pages while the hash reads them: a byte flipped
// anywhere in the payload (the first, one at a piece's edge, the last)
// still fails verification.
TEST(Snapshot, LargeFileMapsVerifiedOrNot) {
    ix::Index idx;
    const auto root = idx.addRecordFull(0, "/r", ix::Kind::directory, 0, 0, 0, 0, 0);
    ASSERT_TRUE(root.ok());
    // Records over many pieces and many 2 MiB pages: the page cache may map a
    // file in huge pages, and dropping part of one keeps its other part.
    constexpr std::uint32_t kFiles = 400'000;
    for (std::uint32_t i = 0; i < kFiles; ++i) {
        // Root takes id 1, so file i gets id i + 2. Its size i and ino i + 1 let the checks below
        // tell neighbouring records apart.
        ASSERT_TRUE(
            idx.addRecordFull(*root, "f" + std::to_string(i), ix::Kind::file, 0, i, i, i + 1, 0)
                .ok());
    }
    TempDir dir;
    auto dirfd = tarnix::openDir(dir.path());
    ASSERT_TRUE(dirfd.ok());
    ASSERT_TRUE(writeTmp(dirfd->get(), idx, 1, {}).ok());

    const std::string path = dir / kTmpName;
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path));
    // Makes sure the payload reaches the size from which pages are mapped ahead; a smaller file
    // would leave that path untested.
    ASSERT_GE(size - kHeaderBytes, kMapAheadFrom);
    tarnix::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    // Inverts one bit in place, so a second call at the same offset restores the byte.
    const auto flip = [&](std::uint64_t at) {
        std::uint8_t b = 0;
        ASSERT_EQ(::pread(fd.get(), &b, 1, static_cast<off_t>(at)), 1);
        b ^= 0x01;
        ASSERT_EQ(::pwrite(fd.get(), &b, 1, static_cast<off_t>(at)), 1);
    };
    for (const std::uint64_t at :
         {std::uint64_t{kHeaderBytes}, kHeaderBytes + kMapAheadPiece - 1, size / 2, size - 1}) {
        SCOPED_TRACE(at);
        flip(at);
        EXPECT_EQ(mapFile(dirfd->get(), kTmpName, true).error(), Error::CorruptSnapshot);
        // Restoring the byte keeps each offset a test of its own and leaves the file whole for the
        // mappings below.
        flip(at);  // back
    }

    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "unverified");
        auto mapped = mapFile(dirfd->get(), kTmpName, verify);
        ASSERT_TRUE(mapped.ok());
        // Residency is measured before any record is read, since the reads further down bring
        // pages back in. The records take 400002 * 40 bytes, about 16 MB.
        const std::size_t recordBytes = mapped->view.records.size_bytes();
        if (verify) {
            EXPECT_GE(residentOf(mapped->mapping.data()), recordBytes);
        } else {
            // Half is a loose bound that allows for some pages staying mapped, yet is far below
            // what the checks have read.
            EXPECT_LT(residentOf(mapped->mapping.data()), recordBytes / 2);
        }
        ASSERT_EQ(mapped->view.records.size(), kFiles + 2);
        // The stride gives 24 samples, from i = 0 to i = 399947, spread over the whole records
        // section.
        for (std::uint32_t i = 0; i < kFiles; i += 17'389) {
            const ix::Record& r = mapped->view.records[i + 2];
            EXPECT_EQ(r.parent, 1u);
            EXPECT_EQ(r.size, i);
            EXPECT_EQ(r.ino, i + 1);
            EXPECT_EQ(mapped->view.names.substr(r.name_off, r.name_len), "f" + std::to_string(i));
        }
    }
}

TEST(Snapshot, CommitKeepsOneBackup) {
    TempDir dir;
    auto dirfd = tarnix::openDir(dir.path());
    ASSERT_TRUE(dirfd.ok());
    ix::Index idx;
    // Maps with verification and returns 0 if that fails, so the tests use generations from 1 up.
    const auto genOf = [&](const char* name) -> std::uint64_t {
        auto m = mapFile(dirfd->get(), name, true);
        return m.ok() ? m->view.generation : 0;
    };

    ASSERT_TRUE(writeTmp(dirfd->get(), idx, 1, {}).ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / kTmpName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(commitTmp(dirfd->get()).ok());
    EXPECT_EQ(genOf(kFileName), 1u);
    // The first commit has no current file to turn into a backup, and must succeed all the same.
    EXPECT_FALSE(std::filesystem::exists(dir / kBakName));
    EXPECT_FALSE(std::filesystem::exists(dir / kTmpName));

    // After g = 2 the backup is 1; after g = 3 it is 2, and generation 1 is gone.
    for (std::uint64_t g = 2; g <= 3; ++g) {
        ASSERT_TRUE(writeTmp(dirfd->get(), idx, g, {}).ok());
        ASSERT_TRUE(commitTmp(dirfd->get()).ok());
        EXPECT_EQ(genOf(kFileName), g);
        EXPECT_EQ(genOf(kBakName), g - 1);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    // Just the current file and its backup remain: no temporary file and no older generation.
    EXPECT_EQ(files, 2u);

    // Without a temporary file the second rename fails: the current file has
    // become the backup, which the next start loads.
    EXPECT_EQ(commitTmp(dirfd->get()).error(), Error::FileNotFound);
    EXPECT_EQ(genOf(kBakName), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir / kFileName));
}

TEST(Snapshot, TmpFileIsNeverFollowed) {
    TempDir dir;
    auto dirfd = tarnix::openDir(dir.path());
    ASSERT_TRUE(dirfd.ok());
    const std::string victim = dir / "victim";
    put(dir, "victim", std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
    // A write that followed this link would overwrite the victim. The link must instead give way
    // to a regular file, with writeTmp still succeeding.
    std::filesystem::create_symlink(victim, dir / kTmpName);
    ix::Index idx;
    ASSERT_TRUE(writeTmp(dirfd->get(), idx, 1, {}).ok());
    EXPECT_EQ(enginetest::slurp(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / kTmpName));
    EXPECT_TRUE(mapFile(dirfd->get(), kTmpName, true).ok());
}

TEST(Snapshot, SinkFlushesAndReportsWriteErrors) {
    Fixture fx;
    const Image img = mustBuild(*fx.idx, 4, {.tags = kEmptyTags});
    // A tiny flush limit takes every path of the buffered writer (flushes,
    // direct writes) and still yields the same payload and hash.
    for (const std::size_t limit : {1u, 7u, 64u, 4096u, 100000u}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        tarnix::Fd fd(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
        ASSERT_TRUE(fd);
        auto sink = Sink::toFile(fd.get(), limit);
        ASSERT_TRUE(sink.ok());
        auto h = serialize(*sink, *fx.idx, 4, {.tags = kEmptyTags});
        ASSERT_TRUE(h.ok());
        // Serialize may leave its last bytes in the buffer, so the file is complete only after
        // this flush.
        ASSERT_TRUE(sink->flush().ok());
        EXPECT_EQ(sink->total(), img.length);
        EXPECT_EQ(h->payload_hash, headerOf(img.span()).payload_hash);
        const std::string out = enginetest::slurp(dir / "out");
        ASSERT_EQ(out.size(), img.length);
        EXPECT_EQ(std::memcmp(out.data() + kHeaderBytes, img.bytes.get() + kHeaderBytes,
                              img.length - kHeaderBytes),
                  0);
        // Serialize leaves zeros where the header goes and returns the header instead: the payload
        // hash is known only once the whole payload has passed through.
        EXPECT_EQ(out.substr(0, kHeaderBytes), std::string(kHeaderBytes, '\0'));
    }
    // Writes to this device fail with ENOSPC, which gives a full disk without filling one.
    tarnix::Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full) GTEST_SKIP() << "no /dev/full";
    auto sink = Sink::toFile(full.get(), 4096);
    ASSERT_TRUE(sink.ok());
    auto h = serialize(*sink, *fx.idx, 4, {});
    // The failure may surface during serialize or only in the final flush, depending on how much
    // is still buffered; either way it must be the same error.
    EXPECT_EQ(h.ok() ? sink->flush().error() : h.error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace tarnix::snapshot
