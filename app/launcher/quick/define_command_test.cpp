/*
 * Tests the dictd reader and the rows of the define command. The helpers write a small dictionary
 * to a temporary folder, as an index of base64 offsets and lengths beside data that is either
 * plain or dictzip. The reader tests then open those files and compare lookups with the entries
 * that went in. The row test needs no files, since it passes its own definition source to
 * defineRows.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/test_support.h"
#include "launcher/quick/quick_commands.h"
#include "launcher/quick/wordnet_dictionary.h"

namespace tarnix::launcher {
namespace {

using enginetest::TempDir;
using enginetest::writeFile;

// Writes the number in base 64, most significant digit first and without padding. For 64 the first
// pass yields A and the second puts B in front, giving "BA". The loop body runs at least once, so
// 0 becomes "A" and not an empty string.
std::string base64Number(std::uint64_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 64]);
        n /= 64;
    } while (n);
    return out;
}

// A dictd dictionary of the entries (given in dictd's index order): the
// index and the data, the data as dictzip with chunks of `chunk` bytes, or
// plain when `chunk` is 0.
struct DictFiles {
    std::string index, data;
};

// Builds a gzip file whose extra field lists the compressed size of each chunk. A reader can add
// up those sizes to find the chunk holding a given offset and inflate only that one. chunk must
// not be 0, or the loop would never advance.
std::string dictzip(const std::string& text, std::uint16_t chunk) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        const std::string part = text.substr(at, chunk);
        // Each piece gets a new stream, so it can be inflated without the ones before it. Negative
        // window bits give raw deflate data, as the gzip header is written by hand below.
        z_stream z{};
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // The 64 spare bytes leave room for the flush marker, so a single deflate call can write
        // everything.
        std::string out(deflateBound(&z, part.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // A full flush ends the piece on a byte boundary without marking a last block, so the
        // pieces can simply be joined.
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        pieces.push_back(out);
    }
    // Low byte first, as gzip requires. Values above 65535 would lose their upper bits, so chunks
    // must stay small.
    auto le16 = [](std::string& s, std::size_t v) {
        s.push_back(char(v & 0xff));
        s.push_back(char((v >> 8) & 0xff));
    };
    // Version, chunk length, chunk count, then one compressed size per chunk in file order.
    std::string ra;
    le16(ra, 1);
    le16(ra, chunk);
    le16(ra, pieces.size());
    for (const std::string& p : pieces) le16(ra, p.size());
    std::string extra = "RA";
    le16(extra, ra.size());
    extra += ra;
    // The flags 4 | 8 announce the extra field and the file name, which must follow in this order.
    // The name ends with a zero byte, and the compressed data starts right after it.
    std::string file = {'\x1f', '\x8b', 8, 4 | 8, 0, 0, 0, 0, 2, 3};
    le16(file, extra.size());
    file += extra;
    file += std::string("wn.dict") + '\0';
    for (const std::string& p : pieces) file += p;
    return file;  // the trailer's CRC and length are not read by a dictd reader
}

// Writes the entries in the order given, without sorting, so the caller must supply them as the
// reader expects to search them.
DictFiles makeDictionary(const TempDir& dir,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         std::uint16_t chunk) {
    std::string data, index;
    for (const auto& [word, text] : entries) {
        // The offset is the data size before this text is appended. In kEntries the first text has
        // 16 bytes, so the line for "cat" reads offset Q (16) and length c (28).
        index += word + "\t" + base64Number(data.size()) + "\t" + base64Number(text.size()) + "\n";
        data += text;
    }
    DictFiles f{dir / "test.index", dir / (chunk ? "test.dict.dz" : "test.dict")};
    writeFile(f.index, index);
    writeFile(f.data, chunk ? dictzip(data, chunk) : data);
    return f;
}

// Tests refer to these entries by position, so a new one in the middle shifts their indices. The
// order ignores the apostrophe, which puts "'hood" next to "hood". The "house" text wraps onto an
// indented line for the definition() check.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"00-database-short", "test dictionary\n"},
    {"cat", "cat\n     n 1: feline mammal\n"},
    {"'hood", "'hood\n     n 1: a neighbourhood\n"},
    {"hood", "hood\n     n 1: a headdress\n"},
    {"house",
     "house\n     n 1: a dwelling that serves as living quarters for one or\n          more "
     "families\n"},
    {"ice cream", "ice cream\n     n 1: frozen dessert\n"},
    {"zebra", "zebra\n     n 1: striped horse\n"},
};

TEST(DictdDictionary, Base64Numbers) {
    EXPECT_EQ(DictdDictionary::decodeNumber("A"), 0u);
    EXPECT_EQ(DictdDictionary::decodeNumber("B"), 1u);
    EXPECT_EQ(DictdDictionary::decodeNumber("BA"), 64u);
    EXPECT_EQ(DictdDictionary::decodeNumber("/"), 63u);
    // The digits z, t, 4 and W are worth 51, 45, 56 and 22, each shifted six bits further than the
    // one after it.
    EXPECT_EQ(DictdDictionary::decodeNumber("zt4W"), (51u << 18) + (45u << 12) + (56u << 6) + 22u);
    // A character outside the alphabet, or no digits at all, gives no number instead of 0, which
    // would be a valid offset.
    EXPECT_FALSE(DictdDictionary::decodeNumber("A-B"));
    EXPECT_FALSE(DictdDictionary::decodeNumber(""));
}

TEST(DictdDictionary, LooksUpPlainAndDictzipData) {
    TempDir dir;
    // 0 writes plain data, and 4096 holds all the entries in one chunk.
    for (const std::uint16_t chunk : {0, 16, 4096}) {  // 16: entries span several chunks
        TempDir sub;
        const DictFiles f = makeDictionary(sub, kEntries, chunk);
        const DictdDictionary dict(f.index, f.data);
        EXPECT_TRUE(dict.installed());
        EXPECT_EQ(dict.lookup("house"), kEntries[4].second) << chunk;
        // Lookup ignores case but returns the stored text, whose first line is in lower case.
        EXPECT_EQ(dict.lookup("House"), kEntries[4].second) << chunk;
        EXPECT_EQ(dict.lookup("ice cream"), kEntries[5].second) << chunk;
        EXPECT_EQ(dict.lookup("zebra"), kEntries[6].second) << chunk;
        EXPECT_EQ(dict.lookup("cat"), kEntries[1].second) << chunk;
        // Headwords that sort level ("'hood" and "hood") are told apart.
        EXPECT_EQ(dict.lookup("hood"), kEntries[3].second) << chunk;
        EXPECT_EQ(dict.lookup("'hood"), kEntries[2].second) << chunk;
        // A mere prefix of a headword is no match.
        EXPECT_FALSE(dict.lookup("hous")) << chunk;
        EXPECT_FALSE(dict.lookup("aardvark")) << chunk;  // before the first headword
        EXPECT_FALSE(dict.lookup("zzz")) << chunk;       // after the last
        EXPECT_FALSE(dict.lookup("xyzzy")) << chunk;
    }
    // definition() differs from lookup() in tidying the text: the indentation of each line and the
    // final line break are gone, while the inner breaks stay.
    const DictFiles f = makeDictionary(dir, kEntries, 64);
    EXPECT_EQ(DictdDictionary(f.index, f.data).definition("house"),
              "house\nn 1: a dwelling that serves as living quarters for one or\nmore families");
    // Paths that don't exist must not make the constructor fail; the object just reports itself as
    // not installed and finds nothing.
    const DictdDictionary missing(dir / "none.index", dir / "none.dict");
    EXPECT_FALSE(missing.installed());
    EXPECT_FALSE(missing.lookup("house"));
}

TEST(DictdDictionary, AnAllCharsIndexSortsEveryCharacter) {
    // With "00-database-allchars" the punctuation counts: WordNet's order.
    TempDir dir;
    // Here the apostrophe and the full stop sort before digits and letters, so "'hood" is far from
    // "hood". A search that skipped punctuation would find this index out of order.
    const DictFiles f = makeDictionary(dir,
                                       {{"'hood", "'hood: a neighbourhood\n"},
                                        {".22 caliber", ".22 caliber: a calibre\n"},
                                        {"00-database-allchars", "\n"},
                                        {"hood", "hood: a headdress\n"},
                                        {"zebra", "zebra: striped horse\n"}},
                                       32);
    const DictdDictionary dict(f.index, f.data);
    EXPECT_EQ(dict.lookup("'hood"), "'hood: a neighbourhood\n");
    EXPECT_EQ(dict.lookup(".22 caliber"), ".22 caliber: a calibre\n");
    EXPECT_EQ(dict.lookup("hood"), "hood: a headdress\n");
    EXPECT_EQ(dict.lookup("zebra"), "zebra: striped horse\n");
    // The full stop is part of the headword, so leaving it out finds nothing.
    EXPECT_FALSE(dict.lookup("22 caliber"));
}

TEST(DictdDictionary, EntriesPointingOutsideTheDataAreSkipped) {
    TempDir dir;
    // "cat" has offset 0 and length 4, exactly the whole data file. "house" claims offset 64, far
    // past its end, and must give no result without spoiling the good entry.
    writeFile(dir / "bad.index", "cat\tA\tE\nhouse\tBA\tZZZ\n");
    writeFile(dir / "bad.dict", "cat\n");
    const DictdDictionary dict(dir / "bad.index", dir / "bad.dict");
    EXPECT_FALSE(dict.lookup("house"));
    EXPECT_EQ(dict.lookup("cat"), "cat\n");
}

TEST(DefineCommand, Rows) {
    auto source = [](std::string_view word) -> std::optional<std::string> {
        // The capital S matters: this matches only if defineRows passes the word on as typed,
        // though the row id is in lower case.
        if (word == "Serendipity") return std::string("  luck\nin finding  \n");
        if (word == "blank") return std::string(" \n ");
        if (word == "long180") return std::string(180, 'a');
        if (word == "long181") return std::string(181, 'a');
        if (word == "accents")
            return std::string(179, 'a') + "e\u0301e\u0301";  // two combined characters
        return std::nullopt;
    };
    // EXPECT_TRUE doesn't end the test, so an empty row is returned on failure and the checks
    // after it can still run.
    auto row = [&](const char* text) {
        auto rows = QuickCommands::defineRows(text, source);
        EXPECT_TRUE(rows && rows->size() == 1) << text;
        return rows && !rows->empty() ? (*rows)[0] : LauncherRow{};
    };
    const LauncherRow found = row("Define Serendipity");
    EXPECT_EQ(found.id, "define.serendipity");
    // Outer whitespace goes and the inner line break becomes a space in the title, while the
    // copied text keeps that break.
    EXPECT_EQ(found.title, "luck in finding");
    EXPECT_EQ(found.subtitle, "System dictionary · offline");
    EXPECT_EQ(found.action, LauncherAction(LauncherAction::Copy{"luck\nin finding"}));
    EXPECT_EQ(found.accessory, "↩ copies");
    EXPECT_EQ(found.badge, "Dictionary");
    EXPECT_EQ(found.symbol, "character.book.closed");

    EXPECT_EQ(row("define long180").title, std::string(180, 'a'));
    EXPECT_EQ(row("define long181").title, std::string(180, 'a') + "…");
    // There are 181 characters as a reader sees them but 183 code points. Cutting by code points
    // would end on a bare "e" without its accent.
    EXPECT_EQ(row("define accents").title, std::string(179, 'a') + "e\u0301…");

    const LauncherRow none = row("define xyzzy");
    EXPECT_EQ(none.id, "define.none");
    EXPECT_EQ(none.title, "The system dictionary had no entry for “xyzzy”.");
    EXPECT_EQ(none.subtitle, "Offline dictionary only");
    EXPECT_EQ(row("define blank").id, "define.none");

    // No word after the command means no rows at all, so the query is not claimed, unlike an
    // unknown word.
    EXPECT_FALSE(QuickCommands::defineRows("define", source));
    EXPECT_FALSE(QuickCommands::defineRows("define     ", source));

    // A missing dictionary gets its own advice, so users aren't told that the word is unknown.
    auto absent = QuickCommands::defineRows("define house", source, false);
    ASSERT_TRUE(absent && absent->size() == 1);
    EXPECT_EQ((*absent)[0].id, "define.none");
    EXPECT_EQ((*absent)[0].title, "No offline dictionary is installed");
    EXPECT_EQ((*absent)[0].subtitle, "Install the dict-wn package for WordNet definitions");
    EXPECT_TRUE((*absent)[0].action.is<LauncherAction::None>());
}

}  // namespace
}  // namespace tarnix::launcher
