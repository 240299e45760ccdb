#include "index/unicode.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace unicode = tarnix::unicode;

namespace {

std::string foldString(std::string_view text, std::size_t cap = 4096) {
    std::vector<char> out(cap);
    const std::size_t n = unicode::fold(text, out);
    return std::string(out.data(), n);
}

TEST(Fold, Examples) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Ärger", "arger"},
        {"\xEF\xAC\x81le", "file"},  // U+FB01 ligature
        {"Straße", "strasse"},
        {"\xEF\xBC\xA6\xEF\xBD\x8F\xEF\xBD\x8F", "foo"},  // full-width Ｆｏｏ
        {"MyReport_q2.PDF", "myreport_q2.pdf"},
        {"e\xCC\x81", "e"},  // e + combining acute
        {"É", "e"},
        {"Über", "uber"},
        {"\xE1\xBA\x9E", "ss"},  // U+1E9E capital sharp s
        {"\xE2\x84\x96", "no"},  // U+2116 numero sign
        {"\xE3\x8E\x8F", "kg"},  // U+338F square kg
        {"\xC7\x85", "dz"},      // U+01C5 Dž
        {"x\xE2\x82\xAC"
         "y",
         "x\xE2\x82\xAC"
         "y"},                                     // euro sign unchanged
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ -> σα
        {"\xC2\xA8", ""},                          // diaeresis: space dropped, mark dropped
        {"\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},  // 한 -> conjoining jamo
        // Invalid UTF-8 loses only the offending bytes.
        {"\xFF", ""},
        {"a\xFF"
         "b",
         "ab"},
        {"ab\xE2\x82", "ab"},  // trailing incomplete sequence
        {"a\xC0\x80"
         "b",
         "ab"},                      // overlong
        {"\xED\xA0\x80x", "x"},      // surrogate
        {"\xF4\x90\x80\x80x", "x"},  // above U+10FFFF
        {"\x80\xBF"
         "A",
         "a"},             // stray continuation bytes
        {"\xC3(x", "(x"},  // bad continuation: lead dropped
        // A lead byte whose sequence would run past the end ends the folding.
        {"\xE2"
         "A",
         ""},
    };
    for (const Case& c : cases) EXPECT_EQ(foldString(c.in), c.out) << "input " << c.in;
}

TEST(Fold, StopsWhereTheOutputIsFull) {
    EXPECT_EQ(foldString("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5), "abcde");
    EXPECT_EQ(foldString("Straße", 5), "stra");  // "ss" needs two bytes
    EXPECT_EQ(foldString("Straße", 6), "strass");
    EXPECT_EQ(foldString("aÄ", 1), "a");
    // A code point folding to several keeps those that fit.
    EXPECT_EQ(foldString("\xC7\x84", 1), "d");  // U+01C4: "dz"
    EXPECT_EQ(foldString("\xC2\xBD", 3), "1");  // U+00BD: "1", U+2044, "2"
    EXPECT_EQ(foldString("x\xC2\xBD", 5), "x1\xE2\x81\x84");
    EXPECT_EQ(foldString("anything", 0), "");
}

TEST(Fold, AsciiFastPathAgreesWithSlowPath) {
    std::string text;
    for (int b = 0; b < 0x80; ++b) text.push_back(static_cast<char>(b));
    std::array<char, 256> fast{};
    std::array<char, 256> slow{};
    const std::size_t nf = unicode::fold(text, fast);
    const std::size_t ns = unicode::foldSlowMap(slow, text, 0);
    ASSERT_EQ(nf, 128u);
    ASSERT_EQ(ns, 128u);
    EXPECT_EQ(std::string(fast.data(), nf), std::string(slow.data(), ns));
    for (int b = 0; b < 0x80; ++b) {
        const char want = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
        EXPECT_EQ(fast[static_cast<std::size_t>(b)], want) << b;
    }
}

TEST(Fold, PositionMap) {
    struct Case {
        std::string in;
        std::size_t cap;
        std::string out;
        std::vector<std::uint16_t> map;  // out.size() + 1 entries
    };
    const Case cases[] = {
        {"AbC", 16, "abc", {0, 1, 2, 3}},
        {"aÄb", 16, "aab", {0, 1, 3, 4}},
        {"ß", 16, "ss", {0, 0, 2}},
        {"x\xFFy", 16, "xy", {0, 2, 3}},
        {"ab\xE2\x82", 16, "ab", {0, 1, 4}},
        {"Straße", 5, "stra", {0, 1, 2, 3, 4}},  // ended at the ß that did not fit
        {"ABCDEF", 3, "abc", {0, 1, 2, 3}},
        {"\xEF\xAC\x81X", 16, "fix", {0, 0, 3, 4}},
        // ASCII runs after a code point beyond ASCII, whole and cut.
        {"\xC3\x84"
         "bCdE",
         16,
         "abcde",
         {0, 2, 3, 4, 5, 6}},
        {"\xC3\x84"
         "bCdE",
         3,
         "abc",
         {0, 2, 3, 4}},  // ended at the d that did not fit
        {"\xC3\xA9"
         "AB/\xE6\x97\xA5X",
         16,
         "eab/\xE6\x97\xA5x",
         {0, 2, 3, 4, 5, 5, 5, 8, 9}},
    };
    for (const Case& c : cases) {
        std::vector<char> out(c.cap);
        std::vector<std::uint16_t> map(c.cap + 1, 0xEEEE);
        const std::size_t n = unicode::fold(c.in, out, map);
        ASSERT_EQ(std::string(out.data(), n), c.out) << c.in;
        EXPECT_EQ(std::vector<std::uint16_t>(map.begin(), map.begin() + static_cast<long>(n) + 1),
                  c.map)
            << c.in;
    }
}

TEST(Fold, ShortMapLimitsTheOutput) {
    std::array<char, 16> out{};
    std::array<std::uint16_t, 4> map{};
    EXPECT_EQ(unicode::fold("ABCDEF", out, map), 3u);
    EXPECT_EQ(unicode::fold("\xC3\x84\xC3\x84\xC3\x84\xC3\x84", out, map), 3u);  // ÄÄÄÄ
    EXPECT_EQ(map[3], 6);
}

TEST(Fold, MapSaturatesAt65535) {
    std::string text(70000, 'a');
    text += "Ä";
    std::vector<char> out(text.size() + 8);
    std::vector<std::uint16_t> map(out.size() + 1);
    const std::size_t n = unicode::fold(text, out, map);
    ASSERT_EQ(n, 70001u);
    EXPECT_EQ(map[100], 100);
    EXPECT_EQ(map[65535], 65535);
    EXPECT_EQ(map[70000], 65535);
    EXPECT_EQ(map[n], 65535);
}

TEST(Fold, SlowPathContinuesAfterFoldedPrefix) {
    // Callers fold the ASCII prefix themselves and hand over at the first high byte.
    const std::string text = "ABÄ";
    std::array<char, 16> out{'a', 'b'};
    std::array<std::uint16_t, 17> map{};
    const std::size_t n = unicode::foldSlowMap(out, text, 2, map);
    EXPECT_EQ(std::string(out.data(), n), "aba");
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], 2);
    EXPECT_EQ(map[3], 4);
}

TEST(Fold, ManyThreadsAtOnce) {
    // Walk workers fold without a lock; the fold must keep no shared state.
    const std::vector<std::string> names = {"Ärger", "Straße", "\xEF\xAC\x81le", "MyReport_q2.PDF",
                                            "\xED\x95\x9C\xEA\xB8\x80"};
    std::vector<std::string> want;
    for (const auto& n : names) want.push_back(foldString(n));
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (std::size_t t = 0; t < bad.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                for (std::size_t i = 0; i < names.size(); ++i)
                    bad[t] += foldString(names[i], 64) != want[i];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(bad.size(), 0));
}

// ---- The exhaustive comparison with ICU ------------------------------------

std::string utf8(char32_t cp) {
    std::string s;
    icu::UnicodeString(static_cast<UChar32>(cp)).toUTF8String(s);
    return s;
}

bool droppedMark(UChar32 c) {
    static constexpr std::array<std::pair<UChar32, UChar32>, 15> kMarks{{
        {0x0300, 0x036F},
        {0x0483, 0x0489},
        {0x0591, 0x05BD},
        {0x05BF, 0x05BF},
        {0x05C1, 0x05C2},
        {0x05C4, 0x05C5},
        {0x05C7, 0x05C7},
        {0x0610, 0x061A},
        {0x064B, 0x065F},
        {0x0670, 0x0670},
        {0x1AB0, 0x1AFF},
        {0x1DC0, 0x1DFF},
        {0x20D0, 0x20FF},
        {0x3099, 0x309A},
        {0xFE20, 0xFE2F},
    }};
    for (const auto& [a, b] : kMarks) {
        if (c >= a && c <= b) return true;
    }
    return false;
}

// Simple folding restricted to status C: ICU's full folding when it yields one
// code point (status C or no mapping); a multi-code-point full folding means
// the code point has no status C entry (its simple form, if any, is status S).
UChar32 foldStatusC(UChar32 c) {
    icu::UnicodeString s(c);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return s.countChar32() == 1 ? s.char32At(0) : c;
}

std::string oracle(const icu::Normalizer2& nfkd, UChar32 cp) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString d = nfkd.normalize(icu::UnicodeString(cp), status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<UChar32> cps;
    for (int32_t i = 0; i < d.length(); i = d.moveIndex32(i, 1)) cps.push_back(d.char32At(i));
    if (cps.size() >= 2 && cps[0] == 0x20) cps.erase(cps.begin());
    std::string out;
    for (UChar32 c : cps) {
        c = foldStatusC(c);
        if (droppedMark(c)) continue;
        if (c == 0xDF || c == 0x1E9E) {
            out += "ss";
            continue;
        }
        out += utf8(static_cast<char32_t>(c));
    }
    return out;
}

TEST(Fold, EveryCodePointMatchesIcu) {
    // Both sides must describe the same Unicode version, or the comparison is meaningless.
    EXPECT_EQ(unicode::dataVersion(), U_UNICODE_VERSION ".0");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::size_t mismatches = 0;
    for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // not encodable in UTF-8
        const std::string want = oracle(*nfkd, cp);
        const std::string got = foldString(utf8(static_cast<char32_t>(cp)), 256);
        if (got != want && ++mismatches <= 20) {
            ADD_FAILURE() << "U+" << std::hex << cp << ": got " << got << ", ICU says " << want;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(Fold, SurrogatesEncodedInUtf8AreDropped) {
    for (char32_t cp : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) {
        std::string s;
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        EXPECT_EQ(foldString(s), "") << std::hex << static_cast<std::uint32_t>(cp);
    }
}

}  // namespace
