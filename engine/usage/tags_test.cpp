/*
 * Checks the tag code from raw bytes up to the table: cleaning and limits of RawTags, the text and
 * binary parsers, reading and editing of real extended attributes, and the table with its blob.
 * Results pass through names(), which turns a RawTags into strings so that one comparison covers
 * order, case and duplicates. bplist() builds binary property lists by hand, which the tests parse
 * whole, patch with bad bytes or store as an attribute. Tests on TagsRead must begin with
 * SKIP_WITHOUT_XATTRS: when SetUp finds no usable folder, dir_ is empty and their paths would
 * start at the root.
 */
#include "usage/tags.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace tags = tarnix::tags;
namespace testutil = tarnix::enginetest;

namespace {

// Copies each tag into its own string, since tag() returns a view into the area of t. The order of
// reading is kept.
std::vector<std::string> names(const tags::RawTags& t) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < t.count; ++i) out.emplace_back(t.tag(i));
    return out;
}

using Names = std::vector<std::string>;

tags::RawTags pushAll(std::initializer_list<std::string> items) {
    tags::RawTags t;
    for (const auto& s : items) t.push(s);
    return t;
}

TEST(TagsPush, CleansLowerCasesAndLimits) {
    // Duplicates are judged on the cleaned form: the third item is cut to ALPHA at the line feed,
    // lower-cased, and then equals the first.
    EXPECT_EQ(names(pushAll({"Alpha", "alpha ", "ALPHA\n3"})), Names{"alpha"});
    // Trimming has to follow the cut at the line feed; done first, it would leave Work with a CR
    // at its end. The other three items clean to nothing.
    EXPECT_EQ(names(pushAll({"  \tWork\r\n6", "\r", "", "\n"})), Names{"work"});
    EXPECT_EQ(names(pushAll({"\xC3\x89t\xC3\xA9"})), Names{"\xC3\x89t\xC3\xA9"});  // only A-Z fold
    // A name over 64 bytes is dropped whole, not shortened, while one of exactly 64 stays.
    EXPECT_EQ(names(pushAll({std::string(65, 'x'), std::string(64, 'y')})),
              Names{std::string(64, 'y')});
    // push() takes a comma as part of the name, since splitting is the work of parseXdg, and it
    // strips no control bytes beyond tab, LF and CR.
    EXPECT_EQ(names(pushAll({"a,b", "c\x01\x02"})), (Names{"a,b", "c\x01\x02"}));

    tags::RawTags nine;
    for (int i = 0; i < 9; ++i) nine.push("t" + std::to_string(i));
    ASSERT_EQ(nine.count, 8);
    EXPECT_EQ(nine.tag(7), "t7");

    tags::RawTags full;  // eight names of 64 bytes fill the area exactly
    // 8 times 64 is 512, equal to kAreaBytes, so the limits on count and length together keep the
    // names within the area. Raising either limit needs a larger area.
    for (char c = 'a'; c < 'a' + 8; ++c) full.push(std::string(64, c));
    EXPECT_EQ(full.count, 8);
    EXPECT_EQ(full.used, 512);
}

TEST(TagsXdg, CommaSeparatedAndTrimmed) {
    // The value with NUL bytes is given its length of 5, as the string would otherwise end at the
    // first NUL. Empty pieces between commas add nothing.
    struct Case {
        std::string value;
        Names expect;
    } cases[] = {
        {"Work, urgent ,,Red\n2", {"work", "urgent", "red"}},
        {" , ,", {}},
        {"", {}},
        {std::string("a\0,b\0", 5), {"a", "b"}},  // NUL-terminated names
        {"x\x7f,\tTAB\t", {"x\x7f", "tab"}},
    };
    for (const auto& c : cases) {
        tags::RawTags t;
        tags::parseXdg(c.value, t);
        EXPECT_EQ(names(t), c.expect) << c.value;
    }
    std::string many;
    for (int i = 0; i < 300; ++i) many += "tag" + std::to_string(i) + ",";
    tags::RawTags t;
    tags::parseXdg(many, t);
    EXPECT_EQ(t.count, 8);
    EXPECT_EQ(t.tag(0), "tag0");
}

// ---- binary property lists --------------------------------------------------

struct Obj {
    // Selects the text that is encoded: text16 when true, text when false. The other one is
    // ignored.
    bool utf16;
    std::u16string text16;
    std::string text;
};

// Appends the low n bytes of v, highest first, which is the byte order of binary property lists:
// 22 with n = 2 gives hex 00 16. Higher bytes are dropped, so n must be wide enough for the value.
void putBe(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An array of strings as the Finder writes it, with 1-byte references and
// offsets (or `offSize` bytes when given).
std::vector<std::uint8_t> bplist(const std::vector<Obj>& strings, int offSize = 1) {
    std::vector<std::uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    offsets.push_back(out.size());
    // The low four bits hold the element count, so this form serves at most 14 strings; 15 would
    // mean that a length integer follows. Two strings give hex A2 and then the references 01 and
    // 02, because object 0 is the array itself.
    out.push_back(static_cast<std::uint8_t>(0xA0 | strings.size()));
    for (std::size_t i = 0; i < strings.size(); ++i)
        out.push_back(static_cast<std::uint8_t>(i + 1));
    for (const Obj& o : strings) {
        offsets.push_back(out.size());
        std::size_t len = o.utf16 ? o.text16.size() : o.text.size();
        std::uint8_t type = o.utf16 ? 0x60 : 0x50;
        // A length below 15 fits in the marker's low bits. From 15 on they hold F and an integer
        // object follows, where hex 11 announces two bytes: 22 ASCII characters give 5F 11 00 16.
        // For UTF-16 the length counts 16-bit units, not bytes.
        if (len < 15) {
            out.push_back(static_cast<std::uint8_t>(type | len));
        } else {
            out.push_back(type | 0x0F);
            out.push_back(0x11);
            putBe(out, len, 2);
        }
        if (o.utf16) {
            for (char16_t u : o.text16) putBe(out, u, 2);
        } else {
            out.insert(out.end(), o.text.begin(), o.text.end());
        }
    }
    std::uint64_t table = out.size();
    // Entry i is the start of object i, so the offsets must have been collected in object order.
    // With 1-byte entries each object has to start below offset 256, or its entry loses the high
    // byte.
    for (auto off : offsets) putBe(out, off, offSize);
    // Byte 6 is the size of a table entry, byte 7 the size of a reference, bytes 8 to 15 the
    // object count and 24 to 31 the table's offset, both big-endian. Bytes 16 to 23, the index of
    // the top object, stay 0 because the array is object 0.
    std::vector<std::uint8_t> trailer(32, 0);
    trailer[6] = static_cast<std::uint8_t>(offSize);
    trailer[7] = 1;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<std::uint8_t>(offsets.size() >> (56 - 8 * i));
        trailer[24 + i] = static_cast<std::uint8_t>(table >> (56 - 8 * i));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

Names parseMac(const std::vector<std::uint8_t>& v) {
    tags::RawTags t;
    tags::parseMacValue(v, t);
    return names(t);
}

Names parseMac(std::string_view s) {
    return parseMac(std::vector<std::uint8_t>(s.begin(), s.end()));
}

TEST(TagsBplist, FinderArraysOfStrings) {
    EXPECT_EQ(parseMac(bplist({{false, u"", "Work\n6"}, {false, u"", "urgent"}})),
              (Names{"work", "urgent"}));
    EXPECT_EQ(parseMac(bplist({{false, u"", "Work\n6"}}, 8)), Names{"work"});
    // With its suffix the text has 22 bytes, which exercises the long form of the length.
    EXPECT_EQ(parseMac(bplist({{false, u"", std::string(20, 'L') + "\n1"}})),
              Names{std::string(20, 'l')});
    EXPECT_EQ(parseMac(bplist({{true, u"Caf\u00e9", ""}})), Names{"caf\xC3\xA9"});
    // A character outside the BMP (a surrogate pair) ends the conversion.
    EXPECT_EQ(parseMac(bplist({{true, u"ab\U0001F600cd", ""}})), Names{"ab"});
    // At most 190 bytes are converted; the result is then too long to keep.
    EXPECT_EQ(parseMac(bplist({{true, std::u16string(100, u'\u00e9'), ""}})), Names{});
}

TEST(TagsBplist, MalformedValuesYieldNoTagsAndStayInBounds) {
    // Shorter than 40 bytes: no tags, and no reading as text either.
    EXPECT_EQ(parseMac("bplist00<string>x</string>"), Names{});

    // The value has 56 bytes: magic at 0, array at 8, work at 11, home at 16, the offset table
    // (hex 08 0B 10) at 21 and the trailer at 24. So t is 24, home is 16, and t - 2 is the table
    // entry of work.
    const auto good = bplist({{false, u"", "work"}, {false, u"", "home"}});
    const std::size_t t = good.size() - 32;  // the trailer
    const std::size_t home = good[t - 1];    // offset of the second string
    // Overwrites bytes of a copy without changing its length, so everything outside the patch
    // keeps its offset. The patch must end within the value.
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
        return v;
    };
    auto be8 = [](std::uint64_t x) {
        std::vector<std::uint8_t> b;
        putBe(b, x, 8);
        return b;
    };
    // Damage to the trailer yields no tags at all, while a bad string costs only that string. A
    // count of 1024 needs 1024 table bytes, but only 3 lie before the trailer. The wrapping offset
    // is 2 to the power 64 minus 3: adding 3 entries of 1 byte gives 0, which a bounds check on
    // the sum alone would accept.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> value;
        Names expect;
    } cases[] = {
        {"offset size 0", patched(t + 6, {0}), {}},
        {"offset size 9", patched(t + 6, {9}), {}},
        {"no objects", patched(t + 8, be8(0)), {}},
        {"1025 objects", patched(t + 8, be8(1025)), {}},
        {"object count past the table", patched(t + 8, be8(1024)), {}},
        {"table past the end", patched(t + 24, be8(good.size())), {}},
        {"table offset that wraps", patched(t + 24, be8(~std::uint64_t{0} - 2)), {}},
        {"first string offset out of range", patched(t - 2, {0xFF}), {"home"}},
        {"length integer marker invalid", patched(home, {0x5F, 0x20}), {"work"}},
        {"length past the end", patched(home, {0x5F, 0x13, 0x7F, 0xFF}), {"work"}},
        {"huge 8-byte length", patched(home, {0x5F, 0x13}), {"work"}},
        {"utf-16 past the end", patched(home, {0x6F, 0x10, 0xFF}), {"work"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseMac(c.value), c.expect) << c.what;
}

TEST(TagsText, XmlAndPlainForms) {
    EXPECT_EQ(parseMac("<?xml version=\"1.0\"?><plist><array><string>Red</string>"
                       "<string>Projects\n2</string></array></plist>"),
              (Names{"red", "projects"}));
    // Entities stay as written and are not decoded, and a string element without its end tag gives
    // no tag.
    EXPECT_EQ(parseMac("<plist><string>A &amp; B</string><string>unclosed"), Names{"a &amp; b"});
    EXPECT_EQ(parseMac("<?xml<string></string><string>x</string>"), Names{"x"});
    EXPECT_EQ(parseMac("Home\n  Work \r\n\0\n"), (Names{"home", "work"}));
    // The length is given because a plain literal would end at its first NUL and leave the parser
    // an empty value.
    EXPECT_EQ(parseMac(std::string_view("\0\0Zed\0", 6)), Names{"zed"});
    EXPECT_EQ(parseMac(""), Names{});
}

// ---- reading attributes ------------------------------------------------------

class TagsRead : public ::testing::Test {
  protected:
    void SetUp() override {
        // User attributes need a file system that takes them: try the
        // temporary folder, then the folder the tests run in.
        std::string local = "./tarnix-tags-XXXXXX";
        // mkdtemp replaces the X characters in the string's own buffer, so local names the real
        // folder only afterwards. On failure local_ stays empty and the loop passes over it.
        if (::mkdtemp(local.data())) local_ = local;
        for (const std::string& dir : {tmp_.path(), local_}) {
            if (dir.empty()) continue;
            std::string probe = dir + "/probe";
            testutil::writeFile(probe, "");
            // Only an actual write shows whether the file system takes user attributes. The first
            // folder that passes is used; if none does, dir_ stays empty and reason_ holds the
            // errors for the skip message.
            if (::lsetxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0) {
                dir_ = dir;
                return;
            }
            reason_ += dir + ": " + std::strerror(errno) + "; ";
        }
    }
    void TearDown() override {
        std::error_code ec;
        // The local folder goes even when the probe chose the other one. The error_code form
        // reports a failed removal without throwing.
        if (!local_.empty()) std::filesystem::remove_all(local_, ec);
    }
    // A fresh empty file named `name`.
    std::string file(const std::string& name) {
        std::string p = dir_ + "/" + name;
        testutil::writeFile(p, "");
        return p;
    }
    // A failing ASSERT leaves only this helper, and the calling test goes on. Passing data and
    // size lets binary values with NUL bytes be stored whole.
    void set(const std::string& path, const char* attr, std::string_view value) {
        ASSERT_EQ(::lsetxattr(path.c_str(), attr, value.data(), value.size(), 0), 0)
            << attr << ": " << std::strerror(errno);
    }

    testutil::TempDir tmp_;
    std::string local_;
    std::string dir_;
    std::string reason_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and here
// must end the test body itself.
#define SKIP_WITHOUT_XATTRS() \
    if (dir_.empty()) GTEST_SKIP() << "no file system here takes user xattrs: " << reason_

TEST_F(TagsRead, EveryFormFromTheTwoAttributes) {
    SKIP_WITHOUT_XATTRS();
    const auto bp = bplist({{false, u"", "Work\n6"}, {false, u"", "urgent"}});
    // In the case named both, the xdg names come first; the property list then adds only work,
    // since urgent is already held.
    struct Case {
        const char* name;
        const char* xdg;  // nullptr: not set
        std::string mac;  // empty: not set
        Names expect;
    } cases[] = {
        {"none", nullptr, "", {}},
        {"xdg", "Work, Home ,work", "", {"work", "home"}},
        {"bplist", nullptr, std::string(bp.begin(), bp.end()), {"work", "urgent"}},
        {"xml",
         nullptr,
         "<plist><string>Red</string><string>Projects\n2</string></plist>",
         {"red", "projects"}},
        {"plain", nullptr, "Alpha\nBeta\n", {"alpha", "beta"}},
        {"both", "Urgent,Later", std::string(bp.begin(), bp.end()), {"urgent", "later", "work"}},
        {"empty values", "", "", {}},
    };
    for (const auto& c : cases) {
        std::string p = file(c.name);
        if (c.xdg) set(p, tags::kXdgAttr, c.xdg);
        // An empty mac otherwise means that the attribute is not set. When the xdg value is empty
        // too, both attributes are stored with zero bytes, to show that an existing but empty
        // attribute adds no tags.
        if (!c.mac.empty() || (c.xdg && !*c.xdg)) set(p, tags::kMacAttr, c.mac);
        auto t = tags::read(p);
        ASSERT_TRUE(t.ok()) << c.name << ": " << tarnix::errorName(t.error());
        EXPECT_EQ(names(*t), c.expect) << c.name;
    }
}

TEST_F(TagsRead, ErrorsAreReportedNotReadAsNoTags) {
    SKIP_WITHOUT_XATTRS();
    auto missing = tags::read(dir_ + "/does-not-exist");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), tarnix::Error::FileNotFound);

    // /proc takes no user attributes at all.
    auto unsupported = tags::read("/proc/self/status");
    ASSERT_FALSE(unsupported.ok());
    EXPECT_EQ(unsupported.error(), tarnix::Error::Unavailable);

    // The final symbolic link is not followed: the link has no tags of its own.
    std::string target = file("target");
    set(target, tags::kXdgAttr, "linked");
    std::string link = dir_ + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    auto viaLink = tags::read(link);
    ASSERT_TRUE(viaLink.ok());
    // Following the link would have given the tag linked.
    EXPECT_EQ(names(*viaLink), Names{});

    // A path too long to hold has no tags.
    auto longPath = tags::read(std::string(5000, 'a'));
    ASSERT_TRUE(longPath.ok());
    EXPECT_EQ(longPath->count, 0);
}

// ---- the tag table -----------------------------------------------------------

TEST(TagsTable, InternPutAndTheLimitOfNames) {
    tags::Table table;
    EXPECT_EQ(table.put(7, pushAll({"work", "home"})).ok(), true);
    ASSERT_NE(table.find(7), nullptr);
    EXPECT_EQ(table.find(7)->count, 2);
    // Ids count from 1 in the order of interning, so work is 1 and home is 2.
    EXPECT_EQ(table.idOf("work"), 1);
    EXPECT_EQ(table.name(2), "home");
    EXPECT_EQ(table.name(0), "");
    EXPECT_EQ(table.name(3), "");

    // Clearing a record's tags removes its entry; names stay interned.
    ASSERT_TRUE(table.put(7, tags::RawTags{}).ok());
    EXPECT_EQ(table.find(7), nullptr);
    EXPECT_EQ(table.nameCount(), 2u);

    // work and home are already interned, so n0 to n252 bring the table to 255 names, the highest
    // id that fits in one byte.
    for (int i = 0; table.nameCount() < tags::kMaxNames; ++i) table.intern("n" + std::to_string(i));
    testutil::LogCapture log;
    EXPECT_EQ(table.intern("one-too-many"), 0);
    EXPECT_TRUE(log.has("tags: more than 255 distinct tags; 'one-too-many' is not filterable"));
    ASSERT_TRUE(table.put(9, pushAll({"brand-new", "home"})).ok());
    ASSERT_NE(table.find(9), nullptr);
    // brand-new gets no id from the full table and is left out, while home still counts and takes
    // the first place in the set, without a gap.
    EXPECT_EQ(table.find(9)->count, 1);
    EXPECT_EQ(table.find(9)->ids[0], 2);

    // Sets compare by their 8 id bytes and count.
    auto a = table.setOf(9), b = table.setOf(9), none = table.setOf(1234);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(none.has_value());
    EXPECT_NE(a, none);
}

TEST(TagsTable, SerializeAndLoadRoundTrip) {
    tags::Table table;
    ASSERT_TRUE(table.put(1, pushAll({"red", "blue"})).ok());
    ASSERT_TRUE(table.put(2, pushAll({"blue"})).ok());
    ASSERT_TRUE(table.put(3, pushAll({"green"})).ok());
    // The filter keeps record 3 out of the blob, but the names are written in full: the loaded
    // table still counts green as its third name. Ids are positions in that list, so dropping a
    // name would shift those after it.
    auto bytes = table.serialize([](std::uint32_t id) { return id != 3; });
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(table.find(3) != nullptr, true);  // left out of the blob, kept here

    tags::Table loaded;
    ASSERT_TRUE(loaded.load(*bytes, [](std::uint32_t id) { return id != 2; }).ok());
    EXPECT_EQ(loaded.nameCount(), 3u);
    EXPECT_EQ(loaded.name(1), "red");
    ASSERT_NE(loaded.find(1), nullptr);
    EXPECT_EQ(loaded.find(1)->count, 2);
    EXPECT_EQ(loaded.find(2), nullptr);  // not live at load
    EXPECT_EQ(loaded.find(3), nullptr);  // not live at serialisation

    // Exact bytes of a small table.
    tags::Table small;
    ASSERT_TRUE(small.put(0x01020304, pushAll({"ab"})).ok());
    auto b = small.serialize([](std::uint32_t) { return true; });
    ASSERT_TRUE(b.ok());
    // In order: name count 1 as two bytes, length 2 and the name ab, record id 01020304 with its
    // lowest byte first, tag count 1, tag id 1.
    EXPECT_EQ(*b, (std::vector<std::uint8_t>{1, 0, 2, 'a', 'b', 4, 3, 2, 1, 1, 1}));
}

TEST(TagsTable, DamagedBlobsAreRejectedWhole) {
    auto all = [](std::uint32_t) { return true; };
    using B = std::vector<std::uint8_t>;
    // Which error comes out depends on what is cut off: a missing fixed-size field (name count,
    // name length, record id, tag count) is EndOfStream, while names or tag ids shorter than their
    // announced length are CorruptTags, as are values out of range.
    struct Case {
        const char* what;
        B bytes;
        tarnix::Error err;
    } cases[] = {
        {"one byte", {1}, tarnix::Error::EndOfStream},
        {"256 names", {0, 1}, tarnix::Error::CorruptTags},
        {"missing name length", {1, 0}, tarnix::Error::EndOfStream},
        {"name length 0", {1, 0, 0}, tarnix::Error::CorruptTags},
        {"name length 65", {1, 0, 65, 'a'}, tarnix::Error::CorruptTags},
        {"name cut short", {1, 0, 3, 'a', 'b'}, tarnix::Error::CorruptTags},
        {"record id cut short", {1, 0, 1, 'a', 1, 0}, tarnix::Error::EndOfStream},
        {"missing tag count", {1, 0, 1, 'a', 1, 0, 0, 0}, tarnix::Error::EndOfStream},
        {"nine tags",
         {1, 0, 1, 'a', 1, 0, 0, 0, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         tarnix::Error::CorruptTags},
        {"tags cut short", {1, 0, 1, 'a', 1, 0, 0, 0, 2, 1}, tarnix::Error::CorruptTags},
        {"tag number 0", {1, 0, 1, 'a', 1, 0, 0, 0, 1, 0}, tarnix::Error::CorruptTags},
        {"tag number past the names", {1, 0, 1, 'a', 1, 0, 0, 0, 1, 2}, tarnix::Error::CorruptTags},
    };
    for (const auto& c : cases) {
        tags::Table table;
        // The table starts with a known record, so a load that cleared or partly filled it before
        // failing would show.
        ASSERT_TRUE(table.put(5, pushAll({"keep"})).ok());
        auto st = table.load(c.bytes, all);
        ASSERT_FALSE(st.ok()) << c.what;
        EXPECT_EQ(st.error(), c.err) << c.what;
        EXPECT_EQ(table.name(1), "keep") << c.what;  // the old table stays
        EXPECT_NE(table.find(5), nullptr) << c.what;
    }

    tags::Table table;
    ASSERT_TRUE(table.put(5, pushAll({"keep"})).ok());
    EXPECT_TRUE(table.load(B{}, all).ok());  // empty: unchanged
    EXPECT_NE(table.find(5), nullptr);
    // Duplicate ids within an entry are dropped; a repeated name keeps one id.
    ASSERT_TRUE(table.load(B{2, 0, 1, 'a', 1, 'a', 7, 0, 0, 0, 3, 1, 2, 1}, all).ok());
    // Both names of the blob are a, so its ids 1 and 2 both become id 1, and the entry 1, 2, 1 of
    // record 7 shrinks to a single tag. Record 5 is gone because a load replaces the content and
    // does not merge.
    EXPECT_EQ(table.nameCount(), 1u);
    ASSERT_NE(table.find(7), nullptr);
    EXPECT_EQ(table.find(7)->count, 1);
    EXPECT_EQ(table.find(5), nullptr);
}

// ---- editing -----------------------------------------------------------------

TEST_F(TagsRead, EditingKeepsCaseAndRefusesWhatItCannotRead) {
    SKIP_WITHOUT_XATTRS();
    const std::string f = file("edit");
    EXPECT_EQ(*tags::readXdgNames(f), Names{});
    const Names names{"Red", "Project X"};
    ASSERT_TRUE(tags::writeXdgNames(f, names).ok());
    EXPECT_EQ(*tags::readXdgNames(f), names);
    set(f, tags::kXdgAttr, " Red ,, Work\n");
    EXPECT_EQ(*tags::readXdgNames(f), (Names{"Red", "Work"}));
    // Writing an empty list removes the attribute itself and does not leave an empty value behind.
    ASSERT_TRUE(tags::writeXdgNames(f, Names{}).ok());
    EXPECT_EQ(::lgetxattr(f.c_str(), tags::kXdgAttr, nullptr, 0), -1);
    EXPECT_TRUE(tags::writeXdgNames(f, Names{}).ok());  // already without tags

    // Read back, a comma would split the name in two and an empty name would vanish, so writing
    // refuses such names instead of storing a different list.
    for (const char* bad : {"a,b", "", "line\nbreak"})
        EXPECT_EQ(tags::writeXdgNames(f, Names{bad}).error(), tarnix::Error::InvalidArg) << bad;
    EXPECT_EQ(tags::readXdgNames(dir_ + "/missing").error(), tarnix::Error::FileNotFound);
    // A value too large to read whole is an error, never "no tags" (ext4
    // without large attribute values cannot hold one).
    const std::string big(tags::kMaxValueBytes + 1, 'x');
    // This check stands last because it may skip, and the expectations above have run by then.
    // read() takes an oversized value as no tags; an edit built on such an answer would overwrite
    // names it never saw.
    if (::lsetxattr(f.c_str(), tags::kXdgAttr, big.data(), big.size(), 0) != 0)
        GTEST_SKIP() << "this file system holds no attribute value of " << big.size() << " bytes";
    EXPECT_EQ(tags::readXdgNames(f).error(), tarnix::Error::FileTooBig);
}

}  // namespace
