/*
 * Checks which encoding a run of bytes is taken for and when a sequence cut at the end is dropped.
 * One table goes through decode, each row giving the bytes, whether they were cut, and the
 * expected text or nothing; the UTF-16 rows build their bytes with a small encoder. A second table
 * tries the trimming step alone.
 */
#include "assist/reading/text_decoding.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

// Goes through the text one UTF-16 unit at a time, so U+1F600 is written as its two surrogates
// D83D and DE00, each in the chosen byte order: little-endian gives 3D D8 00 DE.
QByteArray utf16(const QString& text, bool littleEndian, bool mark = true) {
    QByteArray out =
        mark ? (littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) : QByteArray();
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        out.append(littleEndian ? low : high);
        out.append(littleEndian ? high : low);
    }
    return out;
}

TEST(TextDecodingTest, Decodes) {
    // The last e is written \x65 because a plain e after \xe9 would be taken as one more hex digit
    // of the escape.
    const QByteArray accented = "Caf\xe9 cr\xe8me br\xfbl\xe9\x65 \x93quoted\x94 na\xefve";
    QByteArray mostlyUtf8 = QByteArray(4000, 'a');
    // E9 opens a three-byte sequence but an a follows, so it is the one bad byte. It becomes one
    // U+FFFD at index 100, and the other 3999 characters keep their places.
    mostlyUtf8[100] = '\xe9';
    QString mostlyText = QString(4000, u'a');
    mostlyText[100] = QChar(0xFFFD);
    struct Case {
        const char* name;
        QByteArray data;
        bool truncated;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        {"UTF-8", "na\xc3\xafve", false, u"naïve"_qs},
        {"UTF-8 mark dropped", "\xef\xbb\xbfhello", false, u"hello"_qs},
        {"cut sequence dropped when truncated", "ab\xe2\x82", true, u"ab"_qs},
        // Whole, the cut bytes count: one bad sequence in nine scalars is too
        // many for UTF-8.
        {"cut sequence kept when whole", "abcdefgh\xe2\x82", false, u"abcdefgh\u00E2\u201A"_qs},
        {"UTF-16 LE", utf16(u"Grüße \U0001F600"_qs, true), false, u"Grüße \U0001F600"_qs},
        {"UTF-16 BE", utf16(u"Grüße"_qs, false), false, u"Grüße"_qs},
        {"UTF-16 odd byte", utf16(u"ab"_qs, true) + "\x41", false, u"ab"_qs},
        {"UTF-16 cut surrogate", utf16(u"ab"_qs, true) + QByteArray("\x3d\xd8", 2), true, u"ab"_qs},
        {"UTF-16 cut surrogate, big-endian", utf16(u"ab"_qs, false) + QByteArray("\xd8\x3d", 2),
         true, u"ab"_qs},
        {"UTF-16 lone surrogate inside",
         utf16(u"a"_qs, true) + QByteArray("\x3d\xd8", 2) + QByteArray("b\0", 2), false,
         std::nullopt},
        {"Windows-1252", accented, false, u"Café crème brûlée \u201Cquoted\u201D naïve"_qs},
        {"one stray byte among thousands", mostlyUtf8, false, mostlyText},
        {"bytes Windows-1252 lacks read as Latin-1", "\x81\x8d\x90\x9d\xe9\xe9", false,
         u"\u0081\u008D\u0090\u009D\u00E9\u00E9"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> text = TextDecoding::decode(c.data, c.truncated);
        EXPECT_EQ(text, c.text);
    }
}

TEST(TextDecodingTest, TrimsOnlyACutSequence) {
    // A lone continuation byte such as 80 has no lead byte before it, so it is not a cut sequence
    // and stays.
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"a\xc3", "a"},            // a lead byte last
        {"\xc3\xa9", "\xc3\xa9"},  // a whole two-byte sequence
        {"a\xe2\x82", "a"},        // three-byte sequence with one continuation
        {"a\xe2\x82\xac", "a\xe2\x82\xac"},
        {"a\xf0\x9f\x98", "a"},  // four-byte sequence with two continuations
        {"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
        {"\x80", "\x80"},
        {"a\x80", "a\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDecoding::trimIncompleteUTF8(c.in), c.out) << c.in.toHex().toStdString();
}

}  // namespace
}  // namespace tarnix::assist
