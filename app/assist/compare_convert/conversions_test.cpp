// The units, contrast and suggestion conversions.
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

#include "numeric/units.h"

#include <string>

namespace tarnix::assist {
namespace {

using Converter = AssistConverter;

TEST(UnitConversionTest, OutcomesAsResults) {
    const struct {
        const char* name;
        QString text;
        std::optional<QString> output;
        QString summary;
        std::vector<QString> notes;
    } cases[] = {
        {"converted",
         u"10 km to mi"_qs,
         u"10 km = 6.21371192237333969617 mi\nExact factor 1 km = 1000/1609.344 mi\nDecimal, at "
         u"most 20 decimal places. Rounded to 20 decimal places. Not a currency conversion."_qs,
         u"10 km = 6.21371192237333969617 mi"_qs,
         {u"Exact factor 1 km = 1000/1609.344 mi"_qs,
          u"Decimal, at most 20 decimal places. Rounded to 20 decimal places. Not a currency "
          u"conversion."_qs}},
        {"refused",
         u"5 usd to eur"_qs,
         std::nullopt,
         u"Tarnix doesn't convert currencies (\u201cusd\u201d)."_qs,
         {}},
        {"no outcome",
         u"10 km"_qs,
         std::nullopt,
         u"This isn't a unit conversion. Write a number, a unit, then “in” or “to”, then another "
         u"unit, such as 10 km to mi."_qs,
         {}},
        {"empty",
         u""_qs,
         std::nullopt,
         u"This isn't a unit conversion. Write a number, a unit, then “in” or “to”, then another "
         u"unit, such as 10 km to mi."_qs,
         {}},
        // Past the decimal's range the exact conversion has no value: refused,
        // never "NaN" as a result.
        {"too large",
         QString::fromStdString(std::string(38, '9') + std::string(120, '0') + " eib to b"),
         std::nullopt,
         u"The amount is too large to convert exactly."_qs,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AssistConversionResult r = Converter::units(c.text);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_EQ(r.notes, c.notes);
        EXPECT_FALSE(r.errorRange);
    }
}

// Several requests, one a line, are each converted; the first line that
// gives no conversion says why and where.
TEST(UnitConversionTest, ARequestALine) {
    const auto display = [](const char* request) {
        const auto outcome = numeric::AssistUnits::convert(request);
        return QString::fromStdString(
            std::get<numeric::AssistUnits::Conversion>(outcome.value()).display);
    };
    const QString both = display("10 km to mi") + u'\n' + display("5 kg in lb");
    const struct {
        const char* name;
        QString text;
        std::optional<QString> output;
        QString summary;
        std::optional<TextRange> errorRange;
    } cases[] = {
        {"two requests", u"10 km to mi\n5 kg in lb\n"_qs, both, u"Converted 2 lines."_qs, {}},
        {"blank lines and spaces between",
         u"\n10 km to mi\r\n\n   5 kg in lb  "_qs,
         both,
         u"Converted 2 lines."_qs,
         {}},
        {"a refused line", u"10 km to mi\n5 usd to eur"_qs, std::nullopt,
         u"Line 2: Tarnix doesn't convert currencies (\u201cusd\u201d)."_qs, TextRange{12, 12}},
        {"a line that is no request", u"10 km to mi\nhello\n3 ft to cm"_qs, std::nullopt,
         u"Line 2: This isn't a unit conversion. Write a number, a unit, then “in” or “to”, "
         u"then another unit, such as 10 km to mi."_qs,
         TextRange{12, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AssistConversionResult r = Converter::units(c.text);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_TRUE(r.notes.empty());
        EXPECT_EQ(r.errorRange, c.errorRange);
    }
}

TEST(ColourContrastTest, TwoColours) {
    const QString note =
        u"WCAG 2 relative luminance and contrast ratio for opaque sRGB. Normal text uses 4.5:1 "
        u"(AA) and 7:1 (AAA); large text uses 3:1 (AA) and 4.5:1 (AAA)."_qs;
    const struct {
        const char* name;
        QString text;
        QString output;
        QString summary;
    } cases[] = {
        {"black and white", u"#000 and #fff"_qs,
         u"#000000 on #FFFFFF\nRelative luminance (WCAG): 0 and 1\nContrast ratio: 21:1\n"
         u"Normal text: AA pass (4.5:1), AAA pass (7:1)\nLarge text: AA pass (3:1), AAA pass "
         u"(4.5:1)\nThis is not an accessibility audit."_qs,
         u"Contrast ratio 21:1 (#000000 on #FFFFFF). This is not an accessibility audit."_qs},
        {"the same colour twice", u"#abcdef #ABCDEF"_qs,
         u"#ABCDEF on #ABCDEF\nRelative luminance (WCAG): 0.5855 and 0.5855\nContrast ratio: "
         u"1:1\nNormal text: AA fail (4.5:1), AAA fail (7:1)\nLarge text: AA fail (3:1), AAA fail "
         u"(4.5:1)\nThis is not an accessibility audit."_qs,
         u"Contrast ratio 1:1 (#ABCDEF on #ABCDEF). This is not an accessibility audit."_qs},
        {"grey on white", u"#777777 on #ffffff"_qs,
         u"#777777 on #FFFFFF\nRelative luminance (WCAG): 0.1845 and 1\nContrast ratio: 4.48:1\n"
         u"Normal text: AA fail (4.5:1), AAA fail (7:1)\nLarge text: AA pass (3:1), AAA fail "
         u"(4.5:1)\nThis is not an accessibility audit."_qs,
         u"Contrast ratio 4.48:1 (#777777 on #FFFFFF). This is not an accessibility audit."_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AssistConversionResult r = Converter::contrast(c.text);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_EQ(r.notes, std::vector<QString>{note});
    }
}

TEST(ColourContrastTest, ReadingAndRefusals) {
    const QString channels = u"” is not an opaque rgb() colour. Channels are 0–255 or 0%–100%."_qs;
    const QString three =
        u"” is not an opaque rgb() colour. Write three channels, as in rgb(0, 0, 0)."_qs;
    const struct {
        const char* name;
        QString text;
        QString summary;  // without output
    } refusals[] = {
        {"mixed channels", u"rgb(50%, 0, 0) #fff"_qs, u"“rgb(50%, 0, 0)"_qs + channels},
        {"out of range", u"rgb(300, 0, 0) #fff"_qs, u"“rgb(300, 0, 0)"_qs + channels},
        {"a slash", u"rgb(0 0 0 / 50%) #fff"_qs, u"“rgb(0 0 0 / 50%)"_qs + three},
        {"two channels", u"rgb(0, 0) #fff"_qs, u"“rgb(0, 0)"_qs + three},
        {"rgba, even opaque", u"rgba(0,0,0,1) #fff"_qs,
         u"“rgba(0,0,0,1)” is not an opaque colour. Use #RGB, #RRGGBB or rgb() (no alpha)."_qs},
        {"hsl", u"HSL(0, 0%, 0%) #fff #000"_qs,
         u"“HSL(0, 0%, 0%)” is not an opaque colour. Use #RGB, #RRGGBB or rgb() (no alpha)."_qs},
        {"alpha digits", u"#0000 #fff"_qs,
         u"“#0000” has an alpha channel. Contrast here is for opaque colours only (#RGB, "
         u"#RRGGBB or rgb())."_qs},
        {"five digits", u"#12345 #fff"_qs,
         u"“#12345” is not an opaque colour. Use #RGB, #RRGGBB or rgb()."_qs},
        {"the first refusal decides", u"#fff #000 #12345 rgba(1,1,1)"_qs,
         u"“#12345” is not an opaque colour. Use #RGB, #RRGGBB or rgb()."_qs},
        {"none", u"plain words #123456789"_qs,
         u"No colours found. Write two opaque colours: #RGB, #RRGGBB or rgb()."_qs},
        {"one", u"#fff"_qs,
         u"Contrast needs two colours (#RGB, #RRGGBB or rgb()). One was found."_qs},
        {"three", u"#fff #000 #123"_qs, u"Contrast compares two colours; 3 were found."_qs},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const AssistConversionResult r = Converter::contrast(c.text);
        EXPECT_FALSE(r.output);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_TRUE(r.notes.empty());
    }

    const struct {
        QString text;
        std::vector<QString> hexes;
        std::vector<QString> tokens;
        bool colourOnly;
    } scans[] = {
        {u"rgb(100%, 50%, 0%)"_qs, {u"#FF8000"_qs}, {u"rgb(100%, 50%, 0%)"_qs}, true},
        {u"rgb(255 255 255)"_qs, {u"#FFFFFF"_qs}, {u"rgb(255 255 255)"_qs}, true},
        {u"RGB(0,0,0)"_qs, {u"#000000"_qs}, {u"RGB(0,0,0)"_qs}, true},
        {u" #fff\n\t#000 \n"_qs, {u"#FFFFFF"_qs, u"#000000"_qs}, {u"#fff"_qs, u"#000"_qs}, true},
        {u"#fff on #000"_qs, {u"#FFFFFF"_qs, u"#000000"_qs}, {u"#fff"_qs, u"#000"_qs}, false},
        {u"#123456789"_qs, {}, {}, false},
    };
    for (const auto& s : scans) {
        const Converter::ContrastScan scan = Converter::contrastColours(s.text);
        std::vector<QString> hexes, tokens;
        for (const Converter::ContrastColour& c : scan.colours) {
            hexes.push_back(c.hex);
            tokens.push_back(c.token);
        }
        EXPECT_EQ(hexes, s.hexes) << s.text.toStdString();
        EXPECT_EQ(tokens, s.tokens) << s.text.toStdString();
        EXPECT_FALSE(scan.rejected);
        EXPECT_EQ(scan.colourOnlyLength, s.colourOnly ? s.text.size() : 0) << s.text.toStdString();
    }
}

TEST(ConversionSuggestionTest, FromTheLookOfTheText) {
    using A = AssistConversion;
    const struct {
        const char* name;
        QString text;
        std::optional<A> suggestion;
    } cases[] = {
        {"an object with spacing around", u"  {\"a\": 1}\n"_qs, A::formatJSON},
        {"an array", u"[1, 2"_qs, std::nullopt},
        {"a brace without its end", u"{ not closed"_qs, std::nullopt},
        {"a web token", u"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"_qs, A::decodeBase64},
        {"ten digits", u"1700000000"_qs, A::timestamps},
        {"thirteen digits", u"1700000000000"_qs, A::timestamps},
        {"eleven digits", u"17000000000"_qs, std::nullopt},
        {"an ISO date-time", u"2024-05-01T10:00"_qs, A::timestamps},
        {"an ISO date-time and a second line", u"2024-05-01T10:00\nnext"_qs, std::nullopt},
        {"a percent escape", u"a%20b"_qs, A::decodeURL},
        {"a percent escape among spaces", u"a %20 b"_qs, std::nullopt},
        {"a Markdown table", u"| a | b |\n|---|---|\n| 1 | 2 |"_qs, A::tableToCSV},
        {"a Markdown header alone", u"| a | b |\n|---|---|"_qs, std::nullopt},
        {"a CSV table with a numeric column", u"name,age\nann,31\nbob,42"_qs, A::tableToMarkdown},
        {"two columns, none numeric", u"a,b\nc,d\ne,f"_qs, std::nullopt},
        {"a unit request", u"10 km to mi"_qs, A::units},
        {"a refused unit request", u"5 usd to eur"_qs, A::units},
        {"two colours alone", u"#fff\n#000"_qs, A::contrast},
        {"two colours in words", u"#fff on #000"_qs, std::nullopt},
        {"blank", u" \n\t"_qs, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Converter::suggestion(c.text), c.suggestion) << c.name;
}

}  // namespace
}  // namespace tarnix::assist

namespace tarnix::assist {
namespace {

TEST(UrlCodingTest, DecodeURL) {
    const struct {
        const char* name;
        QString text;
        QString output;
        QString summary;
        std::vector<QString> notes;
    } cases[] = {
        {"UTF-8 escapes",
         u"caf%C3%A9%20au%20lait"_qs,
         u"café au lait"_qs,
         u"Decoded 4 percent-escapes (bytes as UTF-8)."_qs,
         {}},
        {"stray signs and a broken sequence",
         u"100% %zz %E9x %C3%A9"_qs,
         u"100% %zz %E9x é"_qs,
         u"Decoded 2 percent-escapes (bytes as UTF-8)."_qs,
         {u"2 “%” signs not followed by two hex digits were left as written."_qs,
          u"1 percent-escape didn't decode to UTF-8 text and was left as written."_qs}},
        {"nothing to decode",
         u"plain"_qs,
         u"plain"_qs,
         u"Nothing to decode: the text has no percent-escapes (%20 and the like)."_qs,
         {}},
        {"nothing decoded",
         u"%FF%FE"_qs,
         u"%FF%FE"_qs,
         u"Nothing decoded: the percent-escapes don't form UTF-8 text."_qs,
         {u"2 percent-escapes didn't decode to UTF-8 text and were left as written."_qs}},
        {"a byte-order mark at the start is a character like any other",
         u"%EF%BB%BFa%EF%BB%BF"_qs,
         u"\uFEFFa\uFEFF"_qs,
         u"Decoded 6 percent-escapes (bytes as UTF-8)."_qs,
         {}},
        {"a plus outside a query",
         u"a+b"_qs,
         u"a+b"_qs,
         u"Nothing to decode: the text has no percent-escapes (%20 and the like)."_qs,
         {u"“+” is kept as written; in a query string or form data it stands for a space."_qs}},
        {"a query listed",
         u"https://x.test/s?q=a+b%21&empty&bad=%E9"_qs,
         u"https://x.test/s?q=a+b!&empty&bad=%E9\n\nQuery parameters (+ read as a space):\n"
         u"q = a b!\nempty = (no value)\nbad = %E9"_qs,
         u"Decoded 1 percent-escape (bytes as UTF-8)."_qs,
         {u"1 percent-escape didn't decode to UTF-8 text and was left as written."_qs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AssistConversionResult r = AssistConverter::decodeURL(c.text);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_EQ(r.notes, c.notes);
    }

    // 250 items: 200 listed and the rest counted.
    QStringList items;
    for (int k = 0; k < 250; ++k) items.push_back(u"k"_qs + QString::number(k) + u"=v"_qs);
    const AssistConversionResult many =
        AssistConverter::decodeURL(u"https://x.test/?"_qs + items.join(u'&'));
    ASSERT_TRUE(many.output);
    EXPECT_TRUE(many.output->contains(u"\nk199 = v\n… and 50 more"_qs));
    EXPECT_FALSE(many.output->contains(u"k200 = v"_qs));
}

TEST(UrlCodingTest, EncodeURLAndBase64) {
    const AssistConversionResult url = AssistConverter::encodeURL(u"a b/é~-._"_qs);
    EXPECT_EQ(url.output, u"a%20b%2F%C3%A9~-._"_qs);
    EXPECT_TRUE(url.summary.startsWith(u"Encoded for use in a URL"_qs));
    EXPECT_EQ(AssistConverter::encodeURL(QString(QChar(0xD800))).output, QString(QChar(0xD800)));

    const AssistConversionResult b64 = AssistConverter::encodeBase64(u"héllo"_qs);
    EXPECT_EQ(b64.output, u"aMOpbGxv"_qs);
    EXPECT_EQ(b64.summary,
              u"Encoded 6 bytes of UTF-8 text as standard Base64 (with = padding, no line "
              u"breaks)."_qs);
}

}  // namespace
}  // namespace tarnix::assist
