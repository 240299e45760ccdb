/*
 * Exercises the ZIP and TAR listing readers against two kinds of input: archives written in memory
 * by libarchive, and byte buffers assembled field by field. The put helpers append little-endian
 * numbers, centralDirectory and putEndRecord build ZIP structures from them, and tarBlock and
 * addMember build TAR members with valid checksums. Tests then damage chosen bytes or lie in the
 * size and count fields, pass the buffer through zipOf or tarOf, and compare entries and totals.
 * The last test goes through real files in a scratch directory, to cover how the path is opened
 * and how the extension picks a reader.
 */
#include "preview/core/archive_listing.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnix::preview {
namespace {

using Entry = ArchiveListing::Entry;
using Listing = ArchiveListing::Listing;
using Bytes = std::vector<std::uint8_t>;

// The span does not own the bytes, so `b` must outlive the call; a temporary argument does, since
// it lives until the end of the calling expression. The default limit of 300 is what the larger
// tests count against.
std::optional<Listing> zipOf(const Bytes& b, std::size_t limit = 300) {
    return ArchiveListing::listZip(ArchiveListing::FileBytes(std::span(b)), limit);
}
std::optional<Listing> tarOf(const Bytes& b, std::size_t limit = 300) {
    return ArchiveListing::listTar(ArchiveListing::FileBytes(std::span(b)), limit);
}

std::vector<std::string> names(const Listing& l) {
    std::vector<std::string> out;
    for (const Entry& e : l.entries) out.push_back(e.name);
    return out;
}

// Real archives, written by libarchive.

struct Member {
    // A path for the archive writer. Folders carry a trailing slash and empty data.
    std::string name;
    std::string data;
    bool folder = false;
};

// Runs libarchive's writer into a fixed 4 MiB buffer and returns the part that was filled. The
// format is passed as a setter function, so one routine serves ZIP and every TAR flavour. Members
// that together outgrow the buffer would fail the expectations here.
Bytes writeArchive(int (*setFormat)(struct archive*), const std::vector<Member>& members) {
    std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                                     &archive_write_free);
    EXPECT_EQ(setFormat(a.get()), ARCHIVE_OK);
    Bytes buffer(4 << 20);
    std::size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used), ARCHIVE_OK);
    for (const Member& m : members) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                        &archive_entry_free);
        archive_entry_set_pathname(e.get(), m.name.c_str());
        archive_entry_set_filetype(e.get(), m.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        // The size goes in before the header is written, because a TAR header stores it ahead of
        // the data.
        archive_entry_set_size(e.get(), la_int64_t(m.data.size()));
        EXPECT_EQ(archive_write_header(a.get(), e.get()), ARCHIVE_OK) << m.name;
        if (!m.data.empty()) {
            EXPECT_EQ(archive_write_data(a.get(), m.data.data(), m.data.size()),
                      la_ssize_t(m.data.size()));
        }
    }
    // Closing writes the archive's tail (for a ZIP, the central directory and end record), so
    // `used` is final only after this and the resize must follow it.
    EXPECT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
    buffer.resize(used);
    return buffer;
}

// 135 characters, more than the 100-byte name field of a TAR header. The slash after 60 characters
// lets ustar split it into a prefix of 60 and a name of 74, while GNU tar needs a long-name
// record.
const std::string kLongName = std::string(60, 'd') + "/" + std::string(70, 'f') + ".txt";

// Tests refer to these members by index and by data length (0, 0, 8, 5 and 4 bytes), so a change
// in order or content has to be carried into their expectations.
const std::vector<Member> kTree = {
    {"docs/", "", true},     {"docs/guide/", "", true}, {"docs/guide/intro.md", "# Intro\n"},
    {"readme.txt", "hello"}, {kLongName, "long"},
};

TEST(ArchiveListing, RealZipAndTarArchivesListTheirTree) {
    const Bytes zip = writeArchive(archive_write_set_format_zip, kTree);
    const auto z = zipOf(zip);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->entries, (std::vector<Entry>{{"docs/", 0},
                                              {"docs/guide/", 0},
                                              {"docs/guide/intro.md", 8},
                                              {"readme.txt", 5},
                                              {kLongName, 4}}));
    EXPECT_EQ(z->total, 5u);

    // GNU long names, POSIX prefixes, pax records: every format lists the
    // same tree, folders with size 0 (their names as the writer stores them).
    struct Format {
        const char* name;
        int (*set)(struct archive*);
    } formats[] = {{"gnutar", archive_write_set_format_gnutar},
                   {"ustar", archive_write_set_format_ustar},
                   {"pax", archive_write_set_format_pax}};
    for (const Format& f : formats) {
        const auto t = tarOf(writeArchive(f.set, kTree));
        ASSERT_TRUE(t) << f.name;
        EXPECT_EQ(t->total, 5u) << f.name;
        EXPECT_FALSE(t->totalCapped);
        ASSERT_EQ(t->entries.size(), 5u) << f.name;
        // rfind with position 0 is a starts-with test; it accepts the folder name with or without
        // its trailing slash.
        EXPECT_EQ(t->entries[0].name.rfind("docs", 0), 0u) << f.name;
        EXPECT_EQ(t->entries[0].size, 0u) << f.name;
        EXPECT_EQ(t->entries[2], (Entry{"docs/guide/intro.md", 8})) << f.name;
        EXPECT_EQ(t->entries[3], (Entry{"readme.txt", 5})) << f.name;
        EXPECT_EQ(t->entries[4].size, 4u) << f.name;
        // pax keeps the long path in its (skipped) record, the header a
        // shortened one; the other two carry it whole.
        if (std::string(f.name) != "pax") {
            EXPECT_EQ(t->entries[4].name, kLongName) << f.name;
        }
    }
}

TEST(ArchiveListing, TruncatedRealArchives) {
    const Bytes zip = writeArchive(archive_write_set_format_zip, kTree);
    // An end record without a comment is 22 bytes, so dropping 30 removes all of it and a little
    // of what precedes it.
    EXPECT_FALSE(zipOf(Bytes(zip.begin(), zip.end() - 30)));  // the end record is gone

    const Bytes tar = writeArchive(archive_write_set_format_ustar, kTree);
    // Cut inside the third member's data: what was read before stays.
    const auto cut = tarOf(Bytes(tar.begin(), tar.begin() + 512 * 3 + 100));
    // Two folder headers and the third header fill blocks 0 to 2, so the data block starts at 1536
    // and the cut falls at 1636. The next header would start at 2048, past the end, which leaves
    // three members.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->total, 3u);
}

// Hand-made ZIP structures.

void put16(Bytes& b, std::uint16_t v) {
    // Low byte first, as ZIP stores numbers: 0x4B50 becomes 50 4B. The wider helpers build on this
    // order by writing their low half first.
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, std::uint16_t(v));
    put16(b, std::uint16_t(v >> 16));
}
void put64(Bytes& b, std::uint64_t v) {
    put32(b, std::uint32_t(v));
    put32(b, std::uint32_t(v >> 32));
}
void putBytes(Bytes& b, std::string_view s) {
    // Copies by the view's length, so NUL bytes inside it are kept.
    b.insert(b.end(), s.begin(), s.end());
}

struct CentralEntry {
    // The constructor lets tests write {"a", 1} and leave out the extra field. The size is the
    // 32-bit header field; a larger one is expressed as 0xFFFFFFFF plus a zip64 extra record.
    CentralEntry(std::string n, std::uint32_t s, Bytes x = {})
        : name(std::move(n)), size(s), extra(std::move(x)) {}
    std::string name;
    std::uint32_t size = 0;
    Bytes extra;
};

// Each header is 46 fixed bytes followed by the name and the extra field, so {"a", 1} takes 47
// bytes. No local headers or file data are produced and the local offset stays 0, because the
// listing is taken from the directory alone.
Bytes centralDirectory(const std::vector<CentralEntry>& entries) {
    Bytes d;
    for (const CentralEntry& e : entries) {
        put32(d, 0x02014B50);
        put16(d, 20);  // made by
        put16(d, 20);  // needed
        put16(d, 0);   // flags
        put16(d, 0);   // method
        put32(d, 0);   // time and date
        put32(d, 0);   // crc
        put32(d, e.size);
        put32(d, e.size);
        // Name and extra lengths are 16-bit fields; a longer value would be cut here and the
        // headers after it would no longer line up.
        put16(d, std::uint16_t(e.name.size()));
        put16(d, std::uint16_t(e.extra.size()));
        put16(d, 0);  // comment
        put16(d, 0);  // disk
        put16(d, 0);  // internal attributes
        put32(d, 0);  // external attributes
        put32(d, 0);  // local header offset
        putBytes(d, e.name);
        d.insert(d.end(), e.extra.begin(), e.extra.end());
    }
    return d;
}

void putEndRecord(Bytes& b, std::uint16_t count, std::uint32_t size, std::uint32_t offset,
                  std::string_view comment = {}) {
    // 22 bytes plus the comment. The count is written twice: entries on this disk, then entries in
    // total. Nothing is checked against the buffer, which is what lets callers claim false counts,
    // sizes and offsets.
    put32(b, 0x06054B50);
    put16(b, 0);
    put16(b, 0);
    put16(b, count);
    put16(b, count);
    put32(b, size);
    put32(b, offset);
    put16(b, std::uint16_t(comment.size()));
    putBytes(b, comment);
}

// A directory of `n` entries named "f<i>", then an end record that claims
// `claimed` entries (n when negative).
Bytes zipOfNames(int n, int claimed = -1) {
    std::vector<CentralEntry> entries;
    for (int i = 0; i < n; ++i) entries.push_back({"f" + std::to_string(i), std::uint32_t(i)});
    Bytes b = centralDirectory(entries);
    // The size argument is evaluated before putEndRecord appends anything, so it is the length of
    // the directory alone. The directory starts the file, hence offset 0.
    putEndRecord(b, std::uint16_t(claimed < 0 ? n : claimed), std::uint32_t(b.size()), 0);
    return b;
}

TEST(ArchiveListing, ZipLimitAndTotals) {
    const auto big = zipOf(zipOfNames(1000));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->entries.size(), 300u);
    EXPECT_EQ(big->entries[299], (Entry{"f299", 299}));
    EXPECT_EQ(big->total, 1000u);

    // The walk stops at the limit when the end record promises more: a
    // damaged header after the 300th is never read.
    Bytes damaged = zipOfNames(1000);
    // Sums the lengths of the first 300 headers to find where the one for "f300" starts: 10 of 48
    // bytes, 90 of 49 and 200 of 50 give 14,890. Overwriting the byte there breaks that header's
    // signature.
    std::size_t at = 0;
    for (int i = 0; i < 300; ++i) at += 46 + ("f" + std::to_string(i)).size();
    damaged[at] = 'X';
    // Compares the whole listing, so the total must still be the 1000 from the end record although
    // the walk ended at 300.
    EXPECT_EQ(zipOf(damaged), big);

    // An end record that counts fewer than the directory holds: counted to
    // the end.
    const auto under = zipOf(zipOfNames(500, 100));
    // Here the claim of 100 is lower than what the walk finds, so counting goes on past the 300
    // kept entries. Together with the next case this fixes the total as the larger of the claimed
    // and the found count.
    ASSERT_TRUE(under);
    EXPECT_EQ(under->entries.size(), 300u);
    EXPECT_EQ(under->total, 500u);

    // One that counts more than it holds is trusted.
    const auto over = zipOf(zipOfNames(2, 50));
    ASSERT_TRUE(over);
    EXPECT_EQ(names(*over), (std::vector<std::string>{"f0", "f1"}));
    EXPECT_EQ(over->total, 50u);
}

TEST(ArchiveListing, ZipEndRecordAndDirectoryBounds) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<Listing> expected;
    };
    Bytes onlyEnd;
    putEndRecord(onlyEnd, 0, 0, 0);
    Bytes commented = zipOfNames(1);
    // Removes the end record's zero comment length, its last two bytes, so that a false one can
    // take its place. The explicit length of 6 below is needed because the literal contains a NUL.
    commented.resize(commented.size() - 2);
    putBytes(commented, std::string_view("\x05\x00note", 6));  // a comment of 4, said to be 5
    Bytes withComment;
    {
        Bytes d = centralDirectory({{"a", 1}});
        withComment = d;
        putEndRecord(withComment, 1, std::uint32_t(d.size()), 0, "a comment");
    }
    Bytes trailing = withComment;
    // The comment length now ends two bytes short of the file's end, and the reader accepts an end
    // record only when its comment reaches the end exactly.
    putBytes(trailing, "xx");
    // The directory claims a megabyte more than the file holds: what is there
    // is read, nothing is allocated from the claim.
    Bytes longClaim = centralDirectory({{"a", 1}, {"b", 2}});
    putEndRecord(longClaim, 2, 1 << 20, 0);
    Bytes tooBig = centralDirectory({{"a", 1}});
    // 1 << 26 is exactly 64 MiB, the smallest size that is refused. The claim alone decides, as
    // the file itself is only 69 bytes.
    putEndRecord(tooBig, 1, 1 << 26, 0);
    // 60 bytes are enough for a 46-byte header, so the wrong signature is seen and the archive is
    // refused. The 10 bytes of the next case cannot hold a header at all; that gives an empty
    // listing with the claimed total of 3.
    Bytes notCentral(60, 'z');
    putEndRecord(notCentral, 1, 60, 0);
    Bytes shortGarbage(10, 'z');
    putEndRecord(shortGarbage, 3, 10, 0);
    Bytes pastEnd;
    putEndRecord(pastEnd, 1, 46, 4000);  // a directory that starts past the end
    // The last header's name runs past the directory.
    Bytes cutHeader = centralDirectory({{"a", 1}, {"bbbb", 2}});
    // Removes two of the four name bytes of "bbbb". The end record then gives the shortened size,
    // 95 bytes, so the damage lies inside the directory and not in the claim about it. The first
    // entry is kept and the total stays at the claimed 2.
    cutHeader.resize(cutHeader.size() - 2);
    putEndRecord(cutHeader, 2, std::uint32_t(cutHeader.size()), 0);

    const Case cases[] = {
        {"shorter than an end record", Bytes(21, 0), std::nullopt},
        {"only an end record", onlyEnd, Listing{}},
        {"a comment", withComment, Listing{{{"a", 1}}, 1}},
        {"bytes after the comment", trailing, std::nullopt},
        {"a comment length that does not fit", commented, std::nullopt},
        {"a directory claimed past the file", longClaim, Listing{{{"a", 1}, {"b", 2}}, 2}},
        {"a directory of 64 MiB", tooBig, std::nullopt},
        {"a directory that is not one", notCentral, std::nullopt},
        {"a short directory that is not one", shortGarbage, Listing{{}, 3}},
        {"a directory past the end", pastEnd, std::nullopt},
        {"a header cut by the directory's end", cutHeader, Listing{{{"a", 1}}, 2}},
    };
    // Listing's equality covers entries, total and totalCapped, so each case pins all three.
    for (const Case& c : cases) EXPECT_EQ(zipOf(c.bytes), c.expected) << c.what;
}

// Builds an extra field of two records; the reader has to step over the first by its length to
// reach the zip64 one with id 0x0001.
Bytes zip64Extra(std::uint64_t size, std::uint16_t length = 8) {
    Bytes x;
    put16(x, 0x9901);  // another record first
    put16(x, 2);
    put16(x, 0);
    put16(x, 0x0001);
    put16(x, length);
    put64(x, size);
    // Cuts the 8-byte size down to `length` bytes, so the record agrees with its own length field.
    // With 4, the field shrinks from 18 to 14 bytes and holds only half a size.
    x.resize(x.size() - 8 + length);
    return x;
}

// A zip64 archive: the directory, the zip64 end record, its locator and an
// end record whose count says "see zip64".
Bytes zip64Of(const std::vector<CentralEntry>& entries, std::uint64_t count,
              std::uint32_t locatorSignature = 0x07064B50) {
    Bytes b = centralDirectory(entries);
    const std::uint64_t dirSize = b.size();
    const std::uint64_t recordAt = b.size();
    put32(b, 0x06064B50);
    // The record's size field leaves out the signature and itself: 56 - 12 = 44.
    put64(b, 44);
    put16(b, 45);
    put16(b, 45);
    put32(b, 0);
    put32(b, 0);
    put64(b, count);
    put64(b, count);
    put64(b, dirSize);
    put64(b, 0);
    // The locator is 20 bytes, with the record's offset at byte 8, and sits directly before the
    // 22-byte end record. Zip64CountsAndSizes relies on this layout when it patches the offset.
    put32(b, locatorSignature);
    put32(b, 0);
    put64(b, recordAt);
    put32(b, 1);
    putEndRecord(b, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    return b;
}

TEST(ArchiveListing, Zip64CountsAndSizes) {
    // 5,368,709,120, above the 4,294,967,295 that a 32-bit size field can hold. Of the three
    // entries marked 0xFFFFFFFF, only the one with a complete zip64 record gets this size; the
    // other two keep the marker value as their size.
    const std::uint64_t fiveGiB = 5ull << 30;
    const std::vector<CentralEntry> entries = {
        {"big.bin", 0xFFFFFFFF, zip64Extra(fiveGiB)},
        {"short-extra.bin", 0xFFFFFFFF, zip64Extra(fiveGiB, 4)},
        {"no-extra.bin", 0xFFFFFFFF, {}},
        {"small.txt", 12, {}},
    };
    // 70,000 does not fit the end record's 16-bit count, so seeing it as the total proves that it
    // came from the zip64 record.
    const auto l = zipOf(zip64Of(entries, 70000));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->entries, (std::vector<Entry>{{"big.bin", fiveGiB},
                                              {"short-extra.bin", 0xFFFFFFFF},
                                              {"no-extra.bin", 0xFFFFFFFF},
                                              {"small.txt", 12}}));
    EXPECT_EQ(l->total, 70000u);

    // A count past the largest signed value is clamped to it.
    const auto huge = zipOf(zip64Of(entries, ~0ull));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->total, std::uint64_t(INT64_MAX));

    // With the end record's fields all saying "see zip64", a locator with a wrong signature makes
    // the reader refuse the archive and not fall back to those fields.
    EXPECT_FALSE(zipOf(zip64Of(entries, 4, 0x12345678)));  // a broken locator
    Bytes shortRecord = zip64Of(entries, 4);
    // The locator points past the end: no 56-byte record there.
    shortRecord[shortRecord.size() - 22 - 20 + 8] = 0xFF;
    shortRecord[shortRecord.size() - 22 - 20 + 9] = 0xFF;
    EXPECT_FALSE(zipOf(shortRecord));
}

TEST(ArchiveListing, NamesAreDecodedAndEscaped) {
    struct Case {
        // Kept as std::string, because a NUL inside a name would end a C string early. The bytes
        // go into the archive as they are; `shown` is the UTF-8 expected back. Decoding is decided
        // for the whole name: in "caf\xE9.txt" the E9 lacks its continuation bytes, so the name is
        // read as Latin-1 and E9 becomes C3 A9.
        std::string raw;
        std::string shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},  // UTF-8
        {"caf\xE9.txt", "caf\xC3\xA9.txt"},      // Latin-1
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},        // overlong: not UTF-8
        {"a\nb\rc\td", "a\\nb\\rc\\td"},         // line breaks and tabs
        {std::string("x\x01y\x7F", 4), "x\\u{0001}y\\u{007F}"},
        {std::string("nul\0", 4), "nul\\u{0000}"},
        {"\xC2\x85", "\xC2\x85"},  // U+0085 stays
    };
    std::vector<CentralEntry> entries;
    for (const Case& c : cases) entries.push_back({c.raw, 1});
    Bytes b = centralDirectory(entries);
    putEndRecord(b, std::uint16_t(entries.size()), std::uint32_t(b.size()), 0);
    const auto l = zipOf(b);
    ASSERT_TRUE(l);
    // Stops the test on a mismatch, so the loop below cannot index past the listed entries.
    ASSERT_EQ(l->entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(l->entries[i].name, cases[i].shown) << i;
}

// Hand-made TAR blocks.

struct TarField {
    // The defaults describe a regular ustar file. The magic literal is split after \0 because
    // "\000" would be read as one octal escape, and its length is given because of the NUL inside
    // it.
    TarField(std::string n, std::uint64_t s, char t = '0', std::string p = {},
             std::string m = std::string("ustar\0"
                                         "00",
                                         8))
        : name(std::move(n)), size(s), type(t), prefix(std::move(p)), magic(std::move(m)) {}
    std::string name;
    std::uint64_t size = 0;
    char type = '0';
    std::string prefix;
    std::string magic;
};

Bytes tarBlock(const TarField& f) {
    Bytes b(512, 0);
    // Longer names are cut to the 100-byte field, and prefixes below to 155; a test that needs a
    // longer name adds a long-name record.
    std::memcpy(b.data(), f.name.data(), std::min<std::size_t>(f.name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(&b[100]), 8, "%07o", 0644);
    // Eleven octal digits and a NUL fill the 12-byte field, so sizes must stay below 8 GiB.
    std::snprintf(reinterpret_cast<char*>(&b[124]), 12, "%011llo",
                  static_cast<unsigned long long>(f.size));
    b[156] = std::uint8_t(f.type);
    std::memcpy(&b[257], f.magic.data(), f.magic.size());
    std::memcpy(&b[345], f.prefix.data(), std::min<std::size_t>(f.prefix.size(), 155));
    // A TAR checksum is taken with its own field filled with spaces, so this comes after every
    // other field is set and before the sum. Whoever edits the block later must repeat these steps
    // or the header is rejected.
    std::memset(&b[148], ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t c : b) sum += c;
    std::snprintf(reinterpret_cast<char*>(&b[148]), 8, "%06o", sum);
    return b;
}

// A member: its header and its data padded to whole blocks.
void addMember(Bytes& tar, const TarField& f, std::string_view data = {}) {
    // The size in the header comes from `f` and is not tied to `data`, which lets a test claim
    // more than it stores.
    const Bytes h = tarBlock(f);
    tar.insert(tar.end(), h.begin(), h.end());
    tar.insert(tar.end(), data.begin(), data.end());
    // Rounds up to a whole block so that the next header starts on a multiple of 512: 512 + 3
    // bytes become 1024, and a member without data stays at 512.
    tar.resize((tar.size() + 511) / 512 * 512, 0);
}

TEST(ArchiveListing, TarRecordsFoldersAndPrefixes) {
    Bytes tar;
    const std::string longName = std::string(150, 'n') + ".txt";
    // The size counts the closing NUL, which must not show up in the listed name. The
    // 154-character name then replaces the header name of the member that follows.
    addMember(tar, {"././@LongLink", longName.size() + 1, 'L'}, longName + '\0');
    addMember(tar, {"short-stand-in", 3}, "abc");
    // A pax header comes between this long name and the next member, and that drops the name: the
    // member is listed as "kept-own-name".
    addMember(tar, {"././@LongLink", 6, 'L'}, std::string("lost\0", 5));
    addMember(tar, {"PaxHeader/x", 0, 'x'});
    addMember(tar, {"kept-own-name", 0});
    addMember(tar, {"folder", 0, '5'});
    addMember(tar, {"name.txt", 2, '0', "deep/prefix"}, "hi");
    // The GNU magic: bytes from 345 are times there, not a prefix.
    addMember(tar, {"gnu.txt", 0, '0', "14712345670", std::string("ustar  \0", 8)});
    // Old-style header: no magic at all, NUL type.
    addMember(tar, {"old.txt", 1, '\0', "", std::string(8, '\0')}, "x");
    // Two zero blocks, the usual end of a TAR archive.
    tar.resize(tar.size() + 1024, 0);
    const auto l = tarOf(tar);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->entries, (std::vector<Entry>{{longName, 3},
                                              {"kept-own-name", 0},
                                              {"folder", 0},
                                              {"deep/prefix/name.txt", 2},
                                              {"gnu.txt", 0},
                                              {"old.txt", 1}}));
    // Nine headers were written, but the two long-name records and the pax header are not entries.
    EXPECT_EQ(l->total, 6u);
}

TEST(ArchiveListing, TarEndsAndDamage) {
    Bytes five;
    for (int i = 0; i < 5; ++i) addMember(five, {"m" + std::to_string(i), 3}, "abc");
    Bytes damaged = five;
    // Each member takes 1024 bytes, so the fifth header starts at 4096. Damage there ends the
    // listing after four members, while the same damage in the first header, below, means that the
    // bytes are not taken for a TAR at all.
    damaged[4 * 1024 + 10] ^= 0x55;  // the fifth header's name, its checksum now wrong
    Bytes firstBad = five;
    firstBad[10] ^= 0x55;
    Bytes zeroBlocks(2048, 0);
    // A header whose size cannot be rounded to a block: listed, then the end.
    Bytes huge;
    addMember(huge, {"first", 0});
    Bytes hugeHeader = tarBlock({"huge", 0});
    // A first byte with its high bit set marks a binary size instead of octal digits. The checksum
    // has to be computed again, since tarBlock summed the old size field; otherwise the header
    // would be refused for that reason and the size never tested.
    std::memset(&hugeHeader[124], 0xFF, 12);
    std::memset(&hugeHeader[148], ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t c : hugeHeader) sum += c;
    std::snprintf(reinterpret_cast<char*>(&hugeHeader[148]), 8, "%06o", sum);
    huge.insert(huge.end(), hugeHeader.begin(), hugeHeader.end());
    addMember(huge, {"after", 0});
    // A member whose data runs past the end of the file.
    Bytes cut;
    addMember(cut, {"whole", 1}, "x");
    // Claims 100,000 bytes but stores 9, so the next header would lie past the end of the file.
    // The member itself still counts.
    addMember(cut, {"claims-more", 100000}, "only this");

    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<std::size_t> count;  // none: no listing
    } cases[] = {
        {"a damaged fifth header", damaged, 4},
        {"a damaged first header", firstBad, std::nullopt},
        {"an empty file", {}, 0},
        {"zero blocks", zeroBlocks, 0},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"a size past 64 bits", huge, 2},
        {"data past the end", cut, 2},
    };
    for (const Case& c : cases) {
        const auto l = tarOf(c.bytes);
        ASSERT_EQ(l.has_value(), c.count.has_value()) << c.what;
        if (!l) continue;
        // Both numbers must match the same count, as these archives stay far below the limit of
        // 300.
        EXPECT_EQ(l->entries.size(), *c.count) << c.what;
        EXPECT_EQ(l->total, *c.count) << c.what;
    }
    // The oversized value is reported as the largest 64-bit number and does not wrap to a small
    // one.
    EXPECT_EQ(tarOf(huge)->entries[1].size, ~0ull);
}

TEST(ArchiveListing, TarHeaderCap) {
    // Builds `n` empty members of one block each, then the two zero blocks that end the archive.
    auto many = [](int n) {
        Bytes tar;
        for (int i = 0; i < n; ++i) addMember(tar, {"e" + std::to_string(i), 0});
        tar.resize(tar.size() + 1024, 0);
        return tar;
    };
    const auto over = tarOf(many(12000));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->entries.size(), 300u);
    EXPECT_EQ(over->entries[299].name, "e299");
    // The limit of 300 bounds the entries kept, while the walk goes on counting up to the header
    // cap of 10,000.
    EXPECT_EQ(over->total, 10000u);
    EXPECT_TRUE(over->totalCapped);

    const auto exact = tarOf(many(10000));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->total, 10000u);
    // At exactly the cap, what follows is a zero block and not another header, so the total is
    // exact and the flag stays off.
    EXPECT_FALSE(exact->totalCapped);
}

// The file.

class ScratchDir {
  public:
    ScratchDir() {
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and the name is stored
        // only afterwards.
        std::string t = (std::filesystem::temp_directory_path() / "archive-XXXXXX").string();
        EXPECT_NE(::mkdtemp(t.data()), nullptr);
        path_ = t;
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const Bytes& b) const {
        const std::string p = path_ + "/" + name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

TEST(ArchiveListing, ListOpensOnlyRegularFilesWithAKnownExtension) {
    ScratchDir dir;
    const std::string zip = dir.write("a.zip", zipOfNames(3));
    const std::string tar = dir.write("a.tar", writeArchive(archive_write_set_format_ustar, kTree));
    EXPECT_EQ(ArchiveListing::list(zip, "zip", 300)->total, 3u);
    EXPECT_EQ(ArchiveListing::list(tar, "tar", 2)->entries.size(), 2u);
    EXPECT_FALSE(ArchiveListing::list(zip, "ZIP", 300));  // the caller lower-cases
    EXPECT_FALSE(ArchiveListing::list(zip, "tar", 300));
    EXPECT_FALSE(ArchiveListing::list(zip, "gz", 300));
    EXPECT_FALSE(ArchiveListing::list(dir.path("absent.zip"), "zip", 300));
    // The link points to an archive that was listed above, so the refusal can only come from the
    // link itself.
    ASSERT_EQ(::symlink(zip.c_str(), dir.path("link.zip").c_str()), 0);
    EXPECT_FALSE(ArchiveListing::list(dir.path("link.zip"), "zip", 300));
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(dir.path("pipe.tar").c_str(), 0600), 0);
    EXPECT_FALSE(ArchiveListing::list(dir.path("pipe.tar"), "tar", 300));  // never blocks
}

}  // namespace
}  // namespace tarnix::preview
