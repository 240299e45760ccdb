/*
 * Tests the strict JSON formatter in three ways: fixed texts with exact expected results, checks
 * of its counts, output limit, cancellation and depth, and random texts judged by nlohmann's
 * parser. The tests without a cancel callback call the formatter through one helper, which records
 * a failure if a run comes back empty. The fixed texts are compared as one printable line holding
 * either the output or the offset and message. The random part builds valid JSON as UTF-8, damages
 * about half of it, and requires both readers to agree on accepting it. Accepted texts must also
 * keep their parsed value and survive being indented and then minified again.
 */
#include "assist/compare_convert/json_formatter.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace tarnix::assist {
namespace {

using JF = AssistJSONFormatter;
// The largest qint64, so the output limit cannot be what stops a run unless a test passes its own
// limit.
constexpr qint64 kNoOutputLimit = INT64_MAX;

// Passes no cancel callback, so an empty optional is itself recorded as a test failure.
JF::Result formatted(const QString& text, std::optional<QStringView> indent = std::nullopt,
                     qint64 maxOutput = kNoOutputLimit) {
    auto result = JF::format(text, indent, maxOutput);
    EXPECT_TRUE(result.has_value());
    return result ? *result : JF::Result(JF::Failure{-1, u"cancelled"_qs});
}

// Folds both outcomes into one string so that a table row needs a single expected value. It leaves
// out `tooLarge`, the counts and the repeated names; tests that care about those must compare the
// struct itself.
QString shown(const JF::Result& result) {
    if (const auto* f = std::get_if<JF::Failure>(&result))
        return u"fails at "_qs + QString::number(f->offset) + u": "_qs + f->message;
    return u"gives "_qs + std::get<JF::Output>(result).text;
}

// `expected` must match the text built by `shown` to the letter, including its "gives " or "fails
// at " prefix.
struct JsonCase {
    QString input;
    bool indented;
    QString expected;  // the output, or "fails at N: message"
};

TEST(JsonFormatterTest, WritesOrNamesTheFirstFault) {
    const QString bom = QString(QChar(0xFEFF));
    // The offset depends on the kind of fault. A misplaced character is reported where it stands,
    // a missing part where the text ends ("[1" at 2), and an unclosed string at its opening quote
    // ("\"abc" at 0). A bad escape is reported at its backslash, and a leading zero at the start
    // of the number, so "-01" gives 0. After a byte-order mark, the "]" of "[1,]" sits at 4
    // instead of 3.
    const JsonCase cases[] = {
        {u""_qs, false, u"fails at 0: There is no JSON here."_qs},
        {u"   "_qs, false, u"fails at 3: There is no JSON here."_qs},
        {bom + u"1"_qs, false, u"gives 1"_qs},
        {bom + u"[1,]"_qs, false,
         u"fails at 4: Found “]” where a value was expected. A comma before “]” is not allowed in "
         u"JSON (trailing comma)."_qs},
        {u"[]"_qs, true, u"gives []"_qs},
        {u"{ }"_qs, false, u"gives {}"_qs},
        {u"[[]]"_qs, true, u"gives [\n  []\n]"_qs},
        {u"{\"a\": 1,}"_qs, false,
         u"fails at 8: Expected a name in double quotes, found “}”. A comma before “}” is not "
         u"allowed in JSON (trailing comma)."_qs},
        {u"[1 2]"_qs, false,
         u"fails at 3: Expected “,” or “]” after a value, found “2”. Is a comma missing?"_qs},
        {u"[1}"_qs, false,
         u"fails at 2: Expected “,” or “]” after a value, found “}”. The brackets don't match."_qs},
        {u"[1 -2]"_qs, false, u"fails at 3: Expected “,” or “]” after a value, found “-”."_qs},
        {u"[1 /* x */]"_qs, false,
         u"fails at 3: Expected “,” or “]” after a value, found “/”. JSON does not allow "
         u"comments."_qs},
        {u"{'a': 1}"_qs, false,
         u"fails at 1: Expected a name in double quotes, found “'”. JSON strings and names use "
         u"double quotes (\"), not single quotes."_qs},
        {u"{a:1}"_qs, false,
         u"fails at 1: Expected a name in double quotes, found “a”. Text and names must be in "
         u"double quotes."_qs},
        {u"// x"_qs, false,
         u"fails at 0: Unexpected “/” where a value was expected. JSON does not allow comments."_qs},
        {u"['x']"_qs, false,
         u"fails at 1: Unexpected “'” where a value was expected. JSON strings and names use "
         u"double quotes (\"), not single quotes."_qs},
        {u"[True]"_qs, false,
         u"fails at 1: Unexpected “T” where a value was expected. JSON's literals are lowercase: "
         u"true, false, null."_qs},
        {u"[None]"_qs, false,
         u"fails at 1: Unexpected “N” where a value was expected. JSON's literals are lowercase: "
         u"true, false, null."_qs},
        {u"[NaN]"_qs, false,
         u"fails at 1: Unexpected “N” where a value was expected. JSON has no NaN or Infinity; "
         u"use null or a string."_qs},
        {u"[-Infinity]"_qs, false,
         u"fails at 1: A number needs digits after “-”. JSON has no NaN or Infinity; use null or "
         u"a string."_qs},
        {u"nul"_qs, false,
         u"fails at 0: Unexpected text where a value was expected. Text and names must be in "
         u"double quotes."_qs},
        {u"nulls"_qs, false,
         u"fails at 0: Unexpected text where a value was expected. Text must be in double "
         u"quotes."_qs},
        {u"null_"_qs, false,
         u"fails at 4: Unexpected text after the JSON value. (Several values, one per line, is "
         u"JSON Lines — format each line separately.)"_qs},
        {u"01"_qs, false, u"fails at 0: JSON numbers can't have leading zeros."_qs},
        {u"-01"_qs, false, u"fails at 0: JSON numbers can't have leading zeros."_qs},
        {u"1."_qs, false, u"fails at 2: A number needs digits after the decimal point."_qs},
        {u"1e+"_qs, false, u"fails at 3: A number's exponent needs digits."_qs},
        {u"1.5.3"_qs, false, u"fails at 3: Unexpected “.” after a number."_qs},
        {u"5:"_qs, false, u"fails at 1: Unexpected “:” after a number."_qs},
        {u"\"a\tb\""_qs, false,
         u"fails at 2: A control character inside a string must be escaped (\\n, \\t…). Is a "
         u"closing quote missing?"_qs},
        {u"[\"a\nb\"]"_qs, false,
         u"fails at 3: A line break inside a string must be escaped (\\n, \\t…). Is a closing "
         u"quote missing?"_qs},
        {u"\"abc"_qs, false, u"fails at 0: This string is never closed (no closing \")."_qs},
        {u"\"ab\\"_qs, false, u"fails at 0: This string is never closed (no closing \")."_qs},
        {u"\"a\\qb\""_qs, false,
         u"fails at 2: “\\q” is not a JSON escape. Use \\\\ for a backslash."_qs},
        {u"\"\\u12G4\""_qs, false, u"fails at 1: A \\u escape needs four hex digits."_qs},
        {u"\"\\u12\""_qs, false, u"fails at 1: A \\u escape needs four hex digits."_qs},
        {u"[1e5, -0, 1E+05, 1e999, \"\\u00e9 \\n\"]"_qs, false,
         u"gives [1e5,-0,1E+05,1e999,\"\\u00e9 \\n\"]"_qs},
        {u"{} {}"_qs, false,
         u"fails at 3: Unexpected text after the JSON value. (Several values, one per line, is "
         u"JSON Lines — format each line separately.)"_qs},
        {u"1\n2"_qs, false,
         u"fails at 2: Unexpected text after the JSON value. (Several values, one per line, is "
         u"JSON Lines — format each line separately.)"_qs},
        {u"[1,\u00A02]"_qs, false,
         u"fails at 3: Unexpected “\u00A0” where a value was expected."_qs},
        {u"[\u200B]"_qs, false,
         u"fails at 1: Unexpected character U+200B where a value was expected."_qs},
        {u"[1, \uFEFF2]"_qs, false,
         u"fails at 4: Unexpected character U+FEFF where a value was expected."_qs},
        {u"[1,"_qs, false, u"fails at 3: The text ends where a value was expected."_qs},
        {u"[1"_qs, false, u"fails at 2: The text ends inside an array; a “]” is missing."_qs},
        {u"{\"a\":1"_qs, false,
         u"fails at 6: The text ends inside an object; a “}” is missing."_qs},
        {u"{"_qs, false, u"fails at 1: The text ends inside an object; a “}” is missing."_qs},
        {u"{\"a\" "_qs, false,
         u"fails at 5: The text ends after a name; “:” and a value are missing."_qs},
        {u"{\"a\" 1}"_qs, false, u"fails at 5: Expected “:” after the name, found “1”."_qs},
        {u"{\"a\":1 \"b\":2}"_qs, false,
         u"fails at 7: Expected “,” or “}” after a value, found “\"”. Is a comma missing?"_qs},
        {u"{\"a\":[1,2],\"b\":{}}"_qs, true,
         u"gives {\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"_qs},
        {u" { \"k\" : [ true , false , null ] } "_qs, false, u"gives {\"k\":[true,false,null]}"_qs},
    };
    for (const JsonCase& c : cases) {
        // The view refers to a string literal, which lives for the whole program, so it stays
        // valid during the call.
        const auto indent = c.indented ? std::optional<QStringView>(u"  ") : std::nullopt;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the input is
        // printed because rows carry no name.
        EXPECT_EQ(shown(formatted(c.input, indent)), c.expected) << c.input.toStdString();
    }
}

TEST(JsonFormatterTest, CountsContainersValuesDepthAndRepeatedNames) {
    // The second name is spelled with an escape but decodes to "a", so it must count as a repeat.
    // The names equal to "a" in the outer object open at 1, 7 and 24; the first is not a repeat,
    // which leaves 7 and 24.
    const QString text = u"{\"a\":1,\"\\u0061\":[[],{}],\"a\":\"x\",\"b\":{\"a\":true}}"_qs;
    const JF::Result result = formatted(text);
    ASSERT_TRUE(std::holds_alternative<JF::Output>(result)) << shown(result).toStdString();
    const auto& out = std::get<JF::Output>(result);
    EXPECT_EQ(out.text, text);  // the escape is kept as written
    // Objects are the outer one, the empty one in the array and the value of "b". Arrays are the
    // value of the escaped name and the empty one inside it. Scalars are 1, "x" and true; names
    // are not counted. Depth 2 is reached inside that array and inside "b", since empty containers
    // add nothing.
    EXPECT_EQ(out.objects, 3);
    EXPECT_EQ(out.arrays, 2);
    EXPECT_EQ(out.scalars, 3);
    EXPECT_EQ(out.maxDepth, 2);
    // Names repeat within one object only; the inner "a" is its own object's.
    EXPECT_EQ(out.duplicateKeys, (std::vector<JF::DuplicateKey>{{u"a"_qs, 7}, {u"a"_qs, 24}}));

    // Only the outer array has content, so the depth is 1 although two arrays are nested.
    EXPECT_EQ(std::get<JF::Output>(formatted(u"[[]]"_qs)).maxDepth, 1);
    EXPECT_EQ(std::get<JF::Output>(formatted(u"{}"_qs)).maxDepth, 0);
    EXPECT_EQ(std::get<JF::Output>(formatted(u"7"_qs)).scalars, 1);
}

TEST(JsonFormatterTest, StopsAtTheOutputLimit) {
    // Compares the whole Failure because `shown` would hide `tooLarge`. With a limit of 1 the "["
    // fits and the "1" does not; the expected offset is 2, just past the number.
    EXPECT_EQ(formatted(u"[1]"_qs, std::nullopt, 1),
              JF::Result(JF::Failure{2, u"The formatted text would be too large."_qs, true}));
    EXPECT_EQ(shown(formatted(u"[1]"_qs, std::nullopt, 3)), u"gives [1]"_qs);
    // An output exactly as long as the limit is given; one unit more is not.
    for (const QString& text : {u"[1]"_qs, u"{\"a\": [1, {\"b\": \"x\"}], \"c\": null} "_qs,
                                u"\"😀\""_qs, u"[[[]]]"_qs, u"7"_qs})
        for (const std::optional<QStringView> indent :
             {std::optional<QStringView>(), std::optional<QStringView>(u"  ")}) {
            // The unlimited run supplies the exact length to test against. `size()` counts UTF-16
            // units, so the quoted emoji is 4 long: two quotes and a surrogate pair.
            const auto whole = std::get<JF::Output>(formatted(text, indent)).text;
            EXPECT_EQ(shown(formatted(text, indent, whole.size())), u"gives "_qs + whole)
                << text.toStdString();
            // For "7" this makes the limit 0, so even a single unit of output must be refused.
            EXPECT_TRUE(
                std::holds_alternative<JF::Failure>(formatted(text, indent, whole.size() - 1)))
                << text.toStdString();
        }
}

TEST(JsonFormatterTest, AsksForCancellationOnlyOnLongRuns) {
    int asked = 0;
    const auto counting = [&] {
        ++asked;
        return false;
    };
    QString shortText = u"["_qs;
    for (int i = 0; i < 1000; ++i) shortText += u"1,"_qs;
    shortText += u"1]"_qs;
    // True here means only that the run was not cancelled; a Failure would pass as well. The input
    // is 2,003 units and the indented output about 5,000, both far below the 65,536 at which the
    // callback is first asked.
    ASSERT_TRUE(JF::format(shortText, u"  ", kNoOutputLimit, counting));
    EXPECT_EQ(asked, 0);

    QString longText = u"["_qs;
    // Gives 400,003 units of input and as many of minified output, several times the 65,536
    // interval.
    for (int i = 0; i < 200000; ++i) longText += u"1,"_qs;
    longText += u"1]"_qs;
    EXPECT_FALSE(JF::format(longText, std::nullopt, kNoOutputLimit, [] { return true; }));
    // `asked` is still 0 here, because the callback in the cancelled run above does not touch it.
    // Only "at least once" is required, so the exact number of questions may change.
    ASSERT_TRUE(JF::format(longText, std::nullopt, kNoOutputLimit, counting));
    EXPECT_GT(asked, 0);
}

TEST(JsonFormatterTest, ReadsDeepNestingWithoutRecursion) {
    // Deep enough that one call frame per level would be likely to exhaust an ordinary thread
    // stack.
    constexpr qsizetype depth = 1'000'000;
    const QString text = QString(depth, u'[') + QString(depth, u']');
    const JF::Result result = formatted(text);
    ASSERT_TRUE(std::holds_alternative<JF::Output>(result));
    const auto& out = std::get<JF::Output>(result);
    EXPECT_EQ(out.text, text);
    EXPECT_EQ(out.arrays, depth);
    EXPECT_EQ(out.maxDepth, depth - 1);  // the innermost array is empty
}

// ---- Oracle: random texts, valid and broken, against nlohmann's reader ----

class JsonGenerator {
  public:
    // The same seed repeats the same texts with a given standard library. The standard leaves the
    // algorithm of `uniform_int_distribution` open, so another library may draw different ones.
    explicit JsonGenerator(unsigned seed) : random_(seed) {}

    std::string text() {
        std::string out;
        value(out, 0);
        // An edited text can still be valid, for instance after a tab lands between two tokens, so
        // validity is left to the oracle and not recorded here.
        if (pick(2) == 0) mutate(out);
        return out;
    }

  private:
    // Draws from 0 to n - 1, both included. `n` must be at least 1, since 0 would wrap the upper
    // bound; where it indexes a table, it must equal the number of entries.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

    void space(std::string& out) {
        static const char* spaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
        out += spaces[pick(7)];
    }

    void string(std::string& out) {
        // Escapes are written as backslash sequences, so an unedited string holds no raw control
        // character. No piece contains a bracket or brace, which `mutate` benefits from when it
        // looks for a closer.
        static const char* pieces[] = {"a",   "b",       "key",     " ", "\\n", "\\\"", "\\\\",
                                       "\\/", "\\u00e9", "\\u20AC", "é", "€",   "\\t",  "x y"};
        out += '"';
        for (unsigned i = pick(4); i > 0; --i) out += pieces[pick(14)];
        out += '"';
    }

    void number(std::string& out) {
        if (pick(3) == 0) out += '-';
        // A zero stands alone and other integers start with 1 to 9, so no leading zero arises
        // before an edit.
        if (pick(4) == 0) {
            out += '0';
        } else {
            out += char('1' + pick(9));
            for (unsigned i = pick(4); i > 0; --i) out += char('0' + pick(10));
        }
        if (pick(3) == 0) {
            out += '.';
            for (unsigned i = 1 + pick(3); i > 0; --i) out += char('0' + pick(10));
        }
        if (pick(4) == 0) {
            out += pick(2) ? 'e' : 'E';
            static const char* signs[] = {"", "+", "-"};
            out += signs[pick(3)];
            // One exponent digit keeps unedited numbers below 1e13. nlohmann rejects numbers too
            // large for a double, such as 1e999, while the formatter copies them, so large
            // exponents would make the two disagree.
            out += char('0' + pick(10));
        }
    }

    void value(std::string& out, int depth) {
        space(out);
        // Kinds 0 and 1 are containers. Below depth 4 only kinds 2 to 5 are drawn, which ends the
        // recursion: the deepest container is at depth 4 and its values at depth 5.
        const unsigned kind = depth > 4 ? 2 + pick(4) : pick(6);
        if (kind < 2) {
            const bool object = kind == 0;
            out += object ? '{' : '[';
            const unsigned n = pick(4);
            for (unsigned i = 0; i < n; ++i) {
                // The comma goes before every element but the first, so a trailing comma can come
                // only from `mutate`.
                if (i) out += ',';
                if (object) {
                    space(out);
                    string(out);
                    space(out);
                    out += ':';
                }
                value(out, depth + 1);
            }
            space(out);
            out += object ? '}' : ']';
        } else if (kind == 2) {
            string(out);
        } else if (kind == 3) {
            number(out);
        } else {
            static const char* literals[] = {"true", "false", "null"};
            out += literals[pick(3)];
        }
        space(out);
    }

    // One of the usual mistakes of hand-written JSON, or a random edit.
    void mutate(std::string& out) {
        static const char* inserts[] = {",",   "// c\n", "/* c */", "'a'", "01", "\t",      "\x01",
                                        "NaN", "True",   "]",       "}",   "{",  "[",       ":",
                                        "\"",  "\\x",    "-",       ".5",  "1e", "\"a\":1", " 2"};
        // Edits stay on character boundaries: a text cut inside a UTF-8
        // sequence would differ once read as UTF-16.
        std::size_t at = pick(unsigned(out.size() + 1));
        while (at < out.size() && (static_cast<unsigned char>(out[at]) & 0xC0) == 0x80) ++at;
        // `at` may equal the size of the text, meaning its end. Inserting there appends, while the
        // cases that read or erase a character test the bound first.
        switch (pick(4)) {
            case 0: {  // a trailing comma before a closer
                // If no closer follows `at`, the text stays unedited and valid.
                const std::size_t closer = out.find_first_of("]}", at);
                if (closer != std::string::npos) out.insert(closer, ",");
                break;
            }
            case 1:
                // Erases ASCII only; dropping the first byte of "é" would leave a broken UTF-8
                // sequence.
                if (at < out.size() && static_cast<unsigned char>(out[at]) < 0x80) out.erase(at, 1);
                break;
            case 2:
                // Turns an opening or closing double quote into a single one. Elsewhere it inserts
                // a raw control character, which JSON allows neither inside nor between tokens.
                if (at < out.size() && out[at] == '"')
                    out[at] = '\'';
                else
                    out.insert(at, "\x02");
                break;
            default:
                out.insert(at, inserts[pick(21)]);
                break;
        }
    }

    std::mt19937 random_;
};

TEST(JsonFormatterTest, AgreesWithAnIndependentReader) {
    JsonGenerator generator(20261216);
    int accepted = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string utf8 = generator.text();
        // The formatter gets UTF-16 and the oracle the original UTF-8, so both judge the same
        // characters.
        const QString text = QString::fromStdString(utf8);
        const JF::Result minified = formatted(text);
        // `accept` reports validity without throwing and, by default, refuses comments as the
        // formatter does.
        const bool oracle = nlohmann::json::accept(utf8);
        // Checks both directions: valid text refused and broken text accepted. The text and the
        // formatter's result are printed for the first disagreement, which ends the test.
        ASSERT_EQ(std::holds_alternative<JF::Output>(minified), oracle)
            << utf8 << "\n"
            << shown(minified).toStdString();
        if (!oracle) continue;
        ++accepted;
        const QString small = std::get<JF::Output>(minified).text;
        // Compares parsed values, so whitespace does not matter but a lost or changed value does.
        EXPECT_EQ(nlohmann::json::parse(small.toStdString()), nlohmann::json::parse(utf8)) << utf8;
        // Indenting and then minifying must give back the direct minified text exactly. This also
        // catches a change of spelling that leaves the parsed value equal, such as a decoded
        // escape.
        const JF::Result indented = formatted(text, u"  ");
        ASSERT_TRUE(std::holds_alternative<JF::Output>(indented)) << utf8;
        const JF::Result again = formatted(std::get<JF::Output>(indented).text);
        ASSERT_TRUE(std::holds_alternative<JF::Output>(again)) << utf8;
        EXPECT_EQ(std::get<JF::Output>(again).text, small) << utf8;
    }
    // Both kinds were drawn.
    EXPECT_GT(accepted, 400);
    // About half of the 2,000 texts are unedited, and some edited ones stay valid. The wide bounds
    // allow for that and still show that neither outcome went nearly untested.
    EXPECT_LT(accepted, 1600);
}

}  // namespace
}  // namespace tarnix::assist
