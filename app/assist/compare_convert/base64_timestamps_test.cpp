// Base64 with PEM armour, JSON Web Tokens and the hex dump; timestamps and
// the date texts, in UTC and in New York.
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include <unicode/timezone.h>

namespace tarnix::assist {
namespace {

using Converter = AssistConverter;

// ICU's createTimeZone hands over a new object, and the unique_ptr takes it so that each test
// frees its zones. An id that ICU doesn't know gives its unknown zone, which behaves like GMT,
// rather than null: a mistyped id shows up later as a wrong time or zone name, not here.
std::unique_ptr<icu::TimeZone> zone(const char16_t* id) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id));
}

// The parts of a token use the URL-safe alphabet and carry no = padding. The bytes fb ff, for
// instance, become "-_8" here, where standard Base64 would give "+/8=".
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Bad input is reported through the result itself: there is no output, and the summary gives the
// reason. The zone matters for the times inside a token, and no row here gets as far as printing
// one.
TEST(Base64DecodingTest, Cases) {
    const auto utc = zone(u"UTC");
    // The first character that belongs to one alphabet alone settles which one is in use. In
    // "ab+c_d" the + settles on standard, so the _ at offset 4 is the error; "ab_c+d" is the
    // mirror case. A text with neither kind, such as "AAEC", gets no note about the alphabet.
    const struct {
        const char* name;
        QString text;
        // An empty optional means that nothing was decoded, because the text is wrong or because
        // it is blank once spaces and armour are gone. It differs from an output that holds an
        // empty string.
        std::optional<QString> output;
        QString summary;
        // Compared as a list, so the order counts as well: the note on the alphabet comes before
        // the one on the hex dump.
        std::vector<QString> notes;
        std::optional<TextRange> errorRange;
    } cases[] = {
        {"text", u"SGVsbG8="_qs, u"Hello"_qs, u"Decoded 5 bytes of UTF-8 text."_qs, {}, {}},
        {"binary as hex",
         u"AAEC"_qs,
         u"00000000  00 01 02                                          ..."_qs,
         u"Decoded 3 bytes of binary data (not text)."_qs,
         {u"Showing the first 3 bytes as hex; copy the Base64 itself to keep the data."_qs},
         {}},
        {"URL-safe",
         u"-_8"_qs,
         u"00000000  fb ff                                             .."_qs,
         u"Decoded 2 bytes of binary data (not text)."_qs,
         {u"Read as URL-safe Base64 (- and _)."_qs,
          u"Showing the first 2 bytes as hex; copy the Base64 itself to keep the data."_qs},
         {}},
        {"URL-safe after standard",
         u"ab+c_d"_qs,
         {},
         u"Not Base64 — line 1, column 5: “_” belongs to URL-safe Base64, but the text before it "
         u"uses standard Base64 (+ /); the two can't be mixed."_qs,
         {},
         TextRange{4, 1}},
        {"standard after URL-safe",
         u"ab_c+d"_qs,
         {},
         u"Not Base64 — line 1, column 5: “+” belongs to standard Base64, but the text before it "
         u"uses URL-safe Base64 (- _); the two can't be mixed."_qs,
         {},
         TextRange{4, 1}},
        {"padding, a line break, more padding",
         u"QQ==\n="_qs,
         u"A"_qs,
         u"Decoded 1 byte of UTF-8 text."_qs,
         {},
         {}},
        {"text right after the padding",
         u"QQ==x"_qs,
         {},
         u"Not Base64 — line 1, column 5: text after the = padding can't appear in Base64."_qs,
         {},
         TextRange{4, 1}},
        {"text after the padding and a space",
         u"QQ== x"_qs,
         {},
         u"Not Base64 — line 1, column 6: text after the = padding can't appear in Base64."_qs,
         {},
         TextRange{5, 1}},
        {"a foreign character on line 2",
         u"QUJD\nQU*D"_qs,
         {},
         u"Not Base64 — line 2, column 3: “*” can't appear in Base64."_qs,
         {},
         TextRange{7, 1}},
        {"outside the BMP",
         u"QQ\U0001F600"_qs,
         {},
         u"Not Base64 — line 1, column 3: only letters, digits, + / (or - _) and = padding can "
         u"appear."_qs,
         {},
         TextRange{2, 1}},
        {"not whole bytes",
         u"QUJDR"_qs,
         {},
         u"Not Base64: 5 characters can't be a whole number of bytes (a character is missing or "
         u"extra)."_qs,
         {},
         {}},
        {"empty", u""_qs, {}, u"There is nothing to decode."_qs, {}, {}},
        {"blank", u" \n\t"_qs, {}, u"There is nothing to decode."_qs, {}, {}},
        {"empty armour",
         u"-----BEGIN X-----\n\n-----END X-----"_qs,
         {},
         u"There is nothing to decode."_qs,
         {},
         {}},
        {"armour with CR LF and different labels",
         u"  -----BEGIN CERTIFICATE-----\r\nQUJD\r\nREVG\r\n-----END PUBLIC KEY-----\r\n"_qs,
         u"ABCDEF"_qs,
         u"Decoded 6 bytes of UTF-8 text."_qs,
         {u"Removed the PEM header and footer (BEGIN CERTIFICATE … END PUBLIC KEY)."_qs},
         {}},
        {"a byte-order mark kept",
         u"77u/QUJD"_qs,
         u"\uFEFFABC"_qs,
         u"Decoded 6 bytes of UTF-8 text."_qs,
         {},
         {}},
        {"a token that is no JWT",
         u"alpha.beta.gamma"_qs,
         {},
         u"Not a JWT: its header isn't Base64-encoded text."_qs,
         {},
         {}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message. The checks below are EXPECTs, so one failing row
        // doesn't keep the later ones from running.
        SCOPED_TRACE(c.name);
        const AssistConversionResult r = Converter::decodeBase64(c.text, *utc);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_EQ(r.notes, c.notes);
        EXPECT_EQ(r.errorRange, c.errorRange);
    }
}

TEST(Base64DecodingTest, HexDumpRows) {
    QByteArray bytes;
    // Bytes 3c to 4f, all printable. Twenty of them fill one row of 16 and leave 4 for a second
    // row, whose hex part must be padded with spaces to keep the text column in line.
    for (int k = 0; k < 20; ++k) bytes += char(0x3c + k);
    EXPECT_EQ(Converter::hexDump(bytes),
              u"00000000  3c 3d 3e 3f 40 41 42 43 44 45 46 47 48 49 4a 4b   <=>?@ABCDEFGHIJK\n"
              u"00000010  4c 4d 4e 4f                                       LMNO"_qs);
    // Qt compares a null and an empty QString as equal, so either one passes.
    EXPECT_EQ(Converter::hexDump({}), QString());

    // Only the first 1,024 bytes are shown.
    const AssistConversionResult r = Converter::decodeBase64(
        QString::fromLatin1(QByteArray(2000, '\0').toBase64()), *zone(u"UTC"));
    // The summary counts all 2,000 bytes, while the note below counts the 1,024 that are shown.
    // Both expected texts go through count(), so this test doesn't depend on how a large number is
    // written.
    EXPECT_EQ(r.summary,
              u"Decoded "_qs + Converter::count(2000, u"byte") + u" of binary data (not text)."_qs);
    EXPECT_EQ(r.notes,
              std::vector<QString>{u"Showing the first "_qs + Converter::count(1024, u"byte") +
                                   u" as hex; copy the Base64 itself to keep the data."_qs});
    // 1,024 bytes at 16 a row make 64 rows, joined by 63 line breaks with none after the last.
    EXPECT_EQ(r.output->count(u'\n'), 63);
    // The last row starts at byte 63 × 16 = 1,008, which is 3f0 in hex. One "00" plus 15 repeats
    // makes a full row, and zero bytes appear as dots in the text column.
    EXPECT_TRUE(r.output->endsWith(u"000003f0  00"_qs + QString(u" 00"_qs).repeated(15) +
                                   u"   ................"_qs));
}

TEST(Base64DecodingTest, JsonWebTokens) {
    const auto newYork = zone(u"America/New_York");
    const QString header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    // The second point is written even when the signature is empty, so an unsigned token still has
    // three parts.
    const auto token = [&](const QByteArray& payload, const QString& signature) {
        return header + u'.' + base64Url(payload) + u'.' + signature;
    };

    // The spaces before the token and the line break after it must not keep it from being
    // recognised.
    const AssistConversionResult numbers = Converter::decodeBase64(
        u"  "_qs +
            token(R"({"sub":"a","iat":1700000000,"nbf":1700000000.5,"exp":1700003600})",
                  u"c2ln"_qs) +
            u"\n"_qs,
        *newYork);
    EXPECT_EQ(numbers.summary, u"Decoded a JSON Web Token (header and payload)."_qs);
    EXPECT_EQ(numbers.notes, std::vector<QString>{u"The signature is not checked: this only "
                                                  u"shows what the token says."_qs});
    // Keys stay in the order of the payload and numbers stay as written, so nbf keeps its .5 in
    // the JSON, while its line under Times leaves the fraction out. 1700000000 is 22:13:20 UTC,
    // five hours later than the New York time shown; exp is 3,600 seconds after iat, hence
    // 18:13:20.
    EXPECT_EQ(
        numbers.output,
        u"Header:\n{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}\n\n"
        u"Payload:\n{\n  \"sub\": \"a\",\n  \"iat\": 1700000000,\n  \"nbf\": 1700000000.5,\n"
        u"  \"exp\": 1700003600\n}\n\n"
        u"Times:\n"
        u"iat (issued): Tuesday 14 November 2023, 17:13:20 EST (America/New_York, UTC-5)\n"
        u"nbf (not before): Tuesday 14 November 2023, 17:13:20 EST (America/New_York, "
        u"UTC-5)\n"
        u"exp (expires): Tuesday 14 November 2023, 18:13:20 EST (America/New_York, UTC-5)"_qs);

    // Times only from JSON numbers; no signature.
    const struct {
        const char* name;
        // All three are valid JSON, but none has a time claim that is a number in an object: one
        // exp is a boolean, one is a string, and the last payload is a bare array.
        QByteArray payload;
    } noTimes[] = {
        {"true", R"({"exp":true})"},
        {"a quoted number", R"({"exp":"1700000000"})"},
        {"an array", R"([1700000000])"},
    };
    for (const auto& c : noTimes) {
        SCOPED_TRACE(c.name);
        const AssistConversionResult r = Converter::decodeBase64(token(c.payload, {}), *newYork);
        // The next line reads through the optional, so the test has to stop here if there is no
        // output.
        ASSERT_TRUE(r.output);
        EXPECT_FALSE(r.output->contains(u"Times:"_qs));
        // This note takes the place of the one saying that the signature is not checked; the two
        // don't appear together.
        EXPECT_EQ(r.notes, std::vector<QString>{u"The token has no signature."_qs});
    }

    // A payload that is text but no JSON is shown as it is.
    const AssistConversionResult plain =
        Converter::decodeBase64(token("not json", u"x"_qs), *newYork);
    // Checking the end of the output also shows that no Times block follows a payload that isn't
    // JSON.
    EXPECT_TRUE(plain.output->endsWith(u"\n\nPayload (not JSON):\nnot json"_qs));
    // A payload that is not UTF-8.
    EXPECT_EQ(Converter::decodeBase64(token("\xff\xfe", u"x"_qs), *newYork).summary,
              u"Not a JWT: its payload isn't Base64-encoded text."_qs);
}

TEST(TimestampsTest, DateTexts) {
    const auto utc = zone(u"UTC");
    const auto gmt = zone(u"GMT");
    const auto newYork = zone(u"America/New_York");
    const auto kolkata = zone(u"Asia/Kolkata");
    const auto berlin = zone(u"Europe/Berlin");
    // A UDate counts milliseconds since 1970, so these are Unix seconds times 1,000.
    const UDate summer = 1791711000000.0;  // 2026-10-11T09:30:00Z
    const UDate winter = 1700000000000.0;  // 2023-11-14T22:13:20Z
    EXPECT_EQ(Converter::zoneName(*utc, summer), u"UTC"_qs);
    EXPECT_EQ(Converter::zoneName(*gmt, summer), u"UTC"_qs);
    // The name depends on the instant as well as the zone: 11 October still falls in New York's
    // daylight time, and 14 November does not.
    EXPECT_EQ(Converter::zoneName(*newYork, summer), u"EDT (America/New_York, UTC-4)"_qs);
    EXPECT_EQ(Converter::zoneName(*newYork, winter), u"EST (America/New_York, UTC-5)"_qs);
    // Without an abbreviation the offset comes first and the id follows in brackets. Minutes are
    // written only when the offset has them: UTC+5:30, but UTC+2 for Berlin.
    EXPECT_EQ(Converter::zoneName(*kolkata, summer), u"UTC+5:30 (Asia/Kolkata)"_qs);
    EXPECT_EQ(Converter::zoneName(*berlin, summer), u"UTC+2 (Europe/Berlin)"_qs);

    // The last argument asks for milliseconds, written with three digits: 7 ms becomes .007.
    EXPECT_EQ(Converter::describe(winter + 7, *utc, true),
              u"Tuesday 14 November 2023, 22:13:20.007 UTC"_qs);
    // The date must move with the zone: 22:13:20 plus 5:30 is 03:43:20 on the next day.
    EXPECT_EQ(Converter::describe(winter, *kolkata, false),
              u"Wednesday 15 November 2023, 03:43:20 UTC+5:30 (Asia/Kolkata)"_qs);

    // Seconds are rounded to a whole number, halves away from zero: 0.5 gives 1 second and -2.5
    // gives −3. The sign stands once before the whole text, even before "0 days", and infinity
    // reads as zero. 90061 is 86,400 + 3,600 + 60 + 1, one of each unit, all in the singular.
    const struct {
        double seconds;
        const char16_t* text;
    } intervals[] = {
        {90061, u"1 day 1 hour 1 minute 1 second"},
        {-300, u"−0 days 0 hours 5 minutes 0 seconds"},
        {0.5, u"0 days 0 hours 0 minutes 1 second"},
        {-2.5, u"−0 days 0 hours 0 minutes 3 seconds"},
        {172800, u"2 days 0 hours 0 minutes 0 seconds"},
        {std::numeric_limits<double>::infinity(), u"0 days 0 hours 0 minutes 0 seconds"},
    };
    for (const auto& i : intervals)
        EXPECT_EQ(Converter::formatInterval(i.seconds), QString::fromUtf16(i.text)) << i.seconds;
}

// The first line of each block of an output, and the notes.
struct Reading {
    QStringList heads;
    std::vector<QString> notes;
};

// Cuts a result down to what the table in WhatIsRead compares, so that its rows needn't repeat the
// full blocks, which the Blocks test checks.
Reading read(const QString& text, const icu::TimeZone& zone) {
    const std::optional<AssistConversionResult> r = Converter::timestamps(text, zone);
    Reading out;
    // With no output the notes are left out too, so a row that expects no heads must expect no
    // notes either.
    if (!r || !r->output) return out;
    for (const QString& block : r->output->split(u"\n\n"_qs))
        out.heads << block.section(u'\n', 0, 0);
    // With two or more timestamps the output ends with a block of intervals, which is not a
    // reading. Four numbers give five blocks and must leave four heads.
    if (out.heads.size() > 1 && out.heads.back().startsWith(u"Time between"_qs))
        out.heads.removeLast();
    out.notes = r->notes;
    return out;
}

TEST(TimestampsTest, WhatIsRead) {
    const auto newYork = zone(u"America/New_York");
    const QString local =
        u"Some date-times have no time zone; they are read as local time "
        u"(America/New_York)."_qs;
    // After a date and time separated by a space, "-11:00" may be the end of a range, so it is
    // quoted in the head but not applied. The same offset form after a T does count as a zone, and
    // so does the four-digit "+0200" after a space.
    const QString range =
        u"Some date-times are followed by a + or - number that may end a time range "
        u"(09:30-11:00) rather than give a time zone; it was not used, and they are read as "
        u"local time (America/New_York)."_qs;
    // The dates read as local time below all fall on 11 October, so one daylight-time name serves
    // them all.
    const QString edt = u"EDT (America/New_York, UTC-4)"_qs;
    const struct {
        const char* name;
        // Inside a longer text the digits decide the unit: 10 are seconds and 19 nanoseconds,
        // while 11 or 12 are not read. A number is also passed over when a sign, slash, colon,
        // point or comma stands right before it, or when such a mark after it leads on to another
        // digit. So "1700000000, " counts and "1700000000,5" doesn't.
        QString text;
        // A second of 60 is accepted at 09:30:60, where it carries into the next minute, but
        // 23:59:60 would carry into the next day and is dropped, as are 30 February, 24:00:00 and
        // an offset of +19:00.
        QStringList heads;
        std::vector<QString> notes;
    } cases[] = {
        {"seconds", u"1700000000"_qs, {u"1700000000  — line 1, Unix time in seconds"_qs}, {}},
        {"nanoseconds in text",
         u"at 1700000000123456789 ok"_qs,
         {u"1700000000123456789  — line 1, Unix time in nanoseconds"_qs},
         {}},
        {"a time range, not a zone",
         u"2026-10-11 09:30-11:00"_qs,
         {u"2026-10-11 09:30  — line 1, ISO 8601 date and time; “-11:00” after it was not "
          u"taken as a time zone: read as "_qs +
          edt},
         {range}},
        {"an offset after T",
         u"2026-10-11T09:30-05:00"_qs,
         {u"2026-10-11T09:30-05:00  — line 1, ISO 8601 date and time"_qs},
         {}},
        {"a short offset after a space",
         u"2026-10-11 09:30:00 +02"_qs,
         {u"2026-10-11 09:30:00  — line 1, ISO 8601 date and time; “+02” after it was not taken "
          u"as a time zone: read as "_qs +
          edt},
         {range}},
        {"a long offset after a space",
         u"2026-10-11 09:30:00 +0200"_qs,
         {u"2026-10-11 09:30:00 +0200  — line 1, ISO 8601 date and time"_qs},
         {}},
        {"Z after a space",
         u"2026-10-11 09:30:00 Z"_qs,
         {u"2026-10-11 09:30:00  — line 1, ISO 8601 date and time, no time zone given: read as "_qs +
          edt},
         {local}},
        {"Z",
         u"x\n2026-10-11T09:30:00Z"_qs,
         {u"2026-10-11T09:30:00Z  — line 2, ISO 8601 date and time"_qs},
         {}},
        {"a leap second carried within the day",
         u"2026-10-11T09:30:60Z"_qs,
         {u"2026-10-11T09:30:60Z  — line 1, ISO 8601 date and time"_qs},
         {}},
        {"an e-mail date and the number inside it",
         u"Date: Sun, 11 Oct 2026 09:30:00 +0000"_qs,
         {u"Sun, 11 Oct 2026 09:30:00 +0000  — line 1, email/HTTP date (RFC 2822)"_qs},
         {}},
        {"a plausible number beside an implausible one",
         u"id 0000000001 at 2026-10-11T09:30:00Z"_qs,
         {u"2026-10-11T09:30:00Z  — line 1, ISO 8601 date and time"_qs},
         {u"1 long number outside 2001–2100 as a Unix time was not read as a date."_qs}},
        {"punctuation after a number ends it",
         u"placed 1700000000, shipped 1700003600; seen 1700007200: done 1700010800."_qs,
         {u"1700000000  — line 1, Unix time in seconds"_qs,
          u"1700003600  — line 1, Unix time in seconds"_qs,
          u"1700007200  — line 1, Unix time in seconds"_qs,
          u"1700010800  — line 1, Unix time in seconds"_qs},
         {}},
        {"a number that goes on after a comma, colon or point",
         u"1700000000,5 1700000000:30 1700000000.1234567 1700000000-2 1700000000/2"_qs,
         {},
         {}},
        {"a whole text of one number is always read",
         u" 0000000000\n"_qs,
         {u"0000000000  — line 1, Unix time in seconds"_qs},
         {}},
        {"dropped",
         u"2026-02-30T10:00:00Z 2026-10-11T24:00:00Z 2026-10-11T23:59:60Z "
         u"2026-10-11T09:30:00+19:00 12345678901 123456789012 -1700000000 /1700000000 "
         u":1700000000 .1700000000 ,1700000000"_qs,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = read(c.text, *newYork);
        EXPECT_EQ(r.heads, c.heads);
        EXPECT_EQ(r.notes, c.notes);
    }
}

TEST(TimestampsTest, Blocks) {
    const auto utc = zone(u"UTC");
    const auto newYork = zone(u"America/New_York");

    const auto one = Converter::timestamps(u"1700000000"_qs, *utc);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->summary, u"Converted 1 timestamp. Local time is UTC."_qs);
    EXPECT_EQ(one->output,
              u"1700000000  — line 1, Unix time in seconds\n"
              u"  UTC:       Tuesday 14 November 2023, 22:13:20 UTC\n"
              u"  Local:     Tuesday 14 November 2023, 22:13:20 UTC\n"
              u"  ISO 8601:  2023-11-14T22:13:20Z\n"
              u"  Unix:      1700000000"_qs);
    EXPECT_FALSE(one->errorRange);

    // Thirteen digits are read as milliseconds, and the precision of the input carries through:
    // each line shows .000 although the fraction is zero, where the ten-digit number above shows
    // none.
    const auto millis = Converter::timestamps(u"1700000000000"_qs, *newYork);
    ASSERT_TRUE(millis);
    EXPECT_EQ(millis->output,
              u"1700000000000  — line 1, Unix time in milliseconds\n"
              u"  UTC:       Tuesday 14 November 2023, 22:13:20.000 UTC\n"
              u"  Local:     Tuesday 14 November 2023, 17:13:20.000 EST (America/New_York, UTC-5)\n"
              u"  ISO 8601:  2023-11-14T22:13:20.000Z\n"
              u"  Unix:      1700000000.000"_qs);

    // Intervals, a negative one included; a fraction shown when written.
    const auto three = Converter::timestamps(
        u"2026-10-11T09:30:00Z then 2026-10-11T10:00:00.25Z then 2026-10-11T09:00:00Z"_qs, *utc);
    ASSERT_TRUE(three && three->output);
    // 10:00:00.25 is 1,800.25 seconds after 1791711000, and its fraction is filled up to three
    // digits.
    EXPECT_TRUE(three->output->contains(u"  Unix:      1791712800.250"_qs));
    // Intervals follow the order in the text, not in time, so they can be negative. The quarter
    // second disappears in rounding: 1,800.25 seconds read as 30 minutes and −3,600.25 as −1 hour.
    EXPECT_TRUE(three->output->endsWith(
        u"\n\nTime between consecutive timestamps (each minus the one before it; only times read "
        u"above):\n"
        u"  1 → 2: 0 days 0 hours 30 minutes 0 seconds\n"
        u"  2 → 3: −0 days 1 hour 0 minutes 0 seconds\n"
        u"  First to last: −0 days 0 hours 30 minutes 0 seconds"_qs))
        << three->output->toStdString();

    // Nothing found.
    const auto none = Converter::timestamps(u"id 0000000001 here"_qs, *utc);
    // Finding nothing still gives a result, with a summary but no output; an empty optional is
    // what a cancelled run returns. The implausible number gets no note here, unlike in a text
    // where another time was read.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->output);
    EXPECT_TRUE(none->notes.empty());
    EXPECT_TRUE(none->summary.startsWith(u"No timestamps found. Tarnix reads Unix times"_qs));
}

TEST(TimestampsTest, TheFirst200AndCancellation) {
    const auto utc = zone(u"UTC");
    QStringList stamps;
    // One-minute steps make each interval the same and put the 201st stamp at 1700000000 + 200 ×
    // 60 = 1700012000.
    for (int k = 0; k < 201; ++k) stamps << QString::number(1700000000 + k * 60);
    const QString text = stamps.join(u'\n');
    const auto r = Converter::timestamps(text, *utc);
    ASSERT_TRUE(r && r->output);
    EXPECT_EQ(r->summary, u"Converted 200 timestamps. Local time is UTC."_qs);
    EXPECT_EQ(r->notes, std::vector<QString>{u"Only the first 200 of 201 are shown."_qs});
    // The last interval must join the last two stamps shown. The line break at its end is there
    // because the "First to last" line follows.
    EXPECT_TRUE(r->output->contains(u"  199 → 200: 0 days 0 hours 1 minute 0 seconds\n"_qs));
    EXPECT_FALSE(r->output->contains(u"1700012000"_qs));  // the 201st

    // Asked before every 256th match of a pass and once at the end.
    int asked = 0;
    // The comma operator counts the call and then answers false, so the run goes on to a full
    // result. The 201 matches stay below 256, so the pass over them asks just once.
    EXPECT_TRUE(Converter::timestamps(text, *utc, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 2);  // the first Unix match and the end
    // A cancelled run gives no result at all, not the part finished so far.
    EXPECT_FALSE(Converter::timestamps(text, *utc, [] { return true; }));
}

}  // namespace
}  // namespace tarnix::assist
