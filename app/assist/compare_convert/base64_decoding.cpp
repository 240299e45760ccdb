// Base64 decoding in either alphabet, inside PEM armour or not, JSON Web
// Tokens with their times, and the hex dump binary data is shown as. The
// character scan is written here so that the first character that cannot be
// Base64 is named at its line and column; Qt decodes the bytes afterwards.
#include "assist/compare_convert/converter.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>

#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/conversion_text.h"
#include "assist/compare_convert/json_formatter.h"

namespace tarnix::assist {
namespace {

using conversion::Pattern;

// The most binary data shown as hex: 1024 bytes fill 64 rows of 16.
constexpr qsizetype kShownBytes = 1024;

const QString kNothing = QStringLiteral("There is nothing to decode.");

// U8_NEXT moves the index past one whole sequence and yields a negative value for an ill-formed
// one, such as a sequence cut off at the end. Empty input is valid. The length has to fit the
// 32-bit index the macro works with.
bool isValidUtf8(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = int32_t(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Valid UTF-8 without control characters other than tab, line feed and
// carriage return.
bool isText(QByteArrayView bytes) {
    // Looking at single bytes is enough for control characters, because every byte of a multi-byte
    // UTF-8 sequence is 0x80 or above.
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    }
    return isValidUtf8(bytes);
}

// Limited to ASCII on purpose of the caller's narrowing: decodeBase64() casts the accepted
// characters straight to char.
bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// to_chars() writes lower-case digits without a terminator, so the length comes from the returned
// end. Padding only widens: 10 at width 2 becomes "0a", while a longer number is kept whole.
QString hex(unsigned value, int width) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    QString digits = QString::fromLatin1(buffer, end - buffer);
    return digits.rightJustified(width, u'0');
}

// A half-open range of indexes into the original text, not into a copy, so error positions found
// inside it need no conversion. The note is set only when armour was removed.
struct Armour {
    qsizetype start = 0;
    qsizetype end = 0;
    std::optional<QString> note;
};

// The stretch between a PEM header and footer, or the whole text.
Armour armour(const QString& text) {
    // The header takes the line break after it and the footer the one before it, so the range
    // between them starts and ends with the body.
    static const Pattern header(u"^\\s*-----BEGIN ([A-Z0-9 ]+)-----[ \\t]*(?:\\r\\n|\\r|\\n)");
    static const Pattern footer(u"(?:\\r\\n|\\r|\\n)[ \\t]*-----END ([A-Z0-9 ]+)-----\\s*$");
    // Returned whenever a pattern or a match fails, so text with only a header or only a footer is
    // scanned in full.
    Armour whole{0, text.size(), std::nullopt};
    // ICU matchers refer to their input without copying it, so this string has to live as long as
    // both of them.
    const icu::UnicodeString source = Pattern::view(text);
    const std::unique_ptr<icu::RegexMatcher> h = header.matcher(source);
    const std::unique_ptr<icu::RegexMatcher> f = footer.matcher(source);
    if (!h || !f) return whole;
    UErrorCode status = U_ZERO_ERROR;
    if (!h->find(status) || U_FAILURE(status)) return whole;
    const int32_t bodyStart = h->end(status);
    // Confines the footer search to what follows the header; the positions reported still count
    // from the start of the text.
    f->region(bodyStart, int32_t(text.size()), status);
    if (U_FAILURE(status) || !f->find(status) || U_FAILURE(status)) return whole;
    const auto label = [&](icu::RegexMatcher& m) {
        const int32_t s = m.start(1, status), e = m.end(1, status);
        return text.mid(s, e - s);
    };
    // The labels are not compared with each other, so both are quoted in the note.
    return {bodyStart, f->start(status),
            u"Removed the PEM header and footer (BEGIN "_qs + label(*h) + u" … END "_qs +
                label(*f) + u")."_qs};
}

// Either alphabet, padded or not, as bytes.
std::optional<QByteArray> decodedBase64(QByteArray chars) {
    // Maps the URL-safe alphabet to the standard one, so a single decoding call serves both.
    chars.replace('-', '+');
    chars.replace('_', '/');
    // Padding is removed and then added afresh, which makes it optional: "QUI" is filled up to
    // "QUI=" and decodes to "AB".
    qsizetype begin = 0, end = chars.size();
    while (begin < end && chars[begin] == '=') ++begin;
    while (end > begin && chars[end - 1] == '=') --end;
    chars = chars.sliced(begin, end - begin);
    // Four characters carry three bytes. A single one left over holds 6 bits, less than a byte,
    // and no padding can complete it.
    if (chars.size() % 4 == 1) return std::nullopt;
    while (chars.size() % 4 != 0) chars += '=';
    // By default Qt skips characters it doesn't know; with this option it reports them as a
    // failure.
    auto decoded = QByteArray::fromBase64Encoding(chars, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
}

}  // namespace

// Goes straight to the decoder without the scan of decodeBase64(): white space makes it fail, both
// alphabets may be mixed, and a failure has no position.
std::optional<QByteArray> AssistConverter::base64Data(QStringView text) {
    return decodedBase64(text.toLatin1());
}

QString AssistConverter::hexDump(QByteArrayView bytes) {
    QString out;
    // A full row takes 8 + 2 + 48 + 2 + 16 = 76 characters and a line break. Rounding up counts a
    // partial row too: 17 bytes reserve 2 × 77 = 154.
    out.reserve((bytes.size() + 15) / 16 * 77);
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        if (row > 0) out += u'\n';
        const QByteArrayView cells = bytes.sliced(row, std::min<qsizetype>(16, bytes.size() - row));
        out += hex(unsigned(row), 8);
        out += u"  "_qs;
        QString codes;
        for (qsizetype k = 0; k < cells.size(); ++k) {
            if (k > 0) codes += u' ';
            codes += hex(static_cast<unsigned char>(cells[k]), 2);
        }
        // Sixteen codes with spaces between them take 47 characters. Padding to 48 keeps the
        // character column in line when the last row is short.
        out += codes.leftJustified(48, u' ');
        out += u"  "_qs;
        for (const char byte : cells) {
            const auto b = static_cast<unsigned char>(byte);
            // Printable ASCII is shown as it is; other bytes become a dot, so a line break in the
            // data can't break the row.
            out += b >= 0x20 && b <= 0x7E ? QChar(b) : u'.';
        }
    }
    return out;
}

// Tries a JSON Web Token first, then removes armour, scans character by character and decodes what
// was collected. The scan stops at the first character that doesn't fit, and the result then has a
// summary and an error range but no output.
AssistConversionResult AssistConverter::decodeBase64(const QString& text,
                                                     const icu::TimeZone& zone) {
    // The third piece may be empty, which admits tokens without a signature, but both dots are
    // required. Plain Base64 contains no dot and so never matches.
    static const Pattern token(u"^[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*$");
    const QString trimmed = text.trimmed();
    if (token.in(trimmed, true)) return capped(decodeJWT(trimmed, zone));

    // Works on the untrimmed text, so that the positions in messages and error ranges match what
    // was entered.
    const Armour part = armour(text);
    AssistConversionResult r;
    if (part.start >= part.end) {
        r.summary = kNothing;
        return r;
    }
    // Builds a new result, so nothing gathered up to then reaches the failure.
    const auto stop = [&](qsizetype i, const QString& message) {
        AssistConversionResult failed;
        failed.summary = u"Not Base64 — "_qs + position(i, text) + message;
        failed.errorRange = TextRange{i, 1};
        return failed;
    };
    const auto paddingError = [&](qsizetype i) {
        return stop(i, u": text after the = padding can't appear in Base64."_qs);
    };
    const auto surrogateError = [&](qsizetype i) {
        return stop(i, u": only letters, digits, + / (or - _) and = padding can appear."_qs);
    };
    // The flag names the alphabet of the offending character; the text before it used the other
    // one.
    const auto mixingError = [&](qsizetype i, bool urlSafe) {
        return stop(i, u": “"_qs + text[i] + u"” "_qs +
                           (urlSafe ? u"belongs to URL-safe Base64, but the text before it uses "
                                      u"standard Base64 (+ /)"_qs
                                    : u"belongs to standard Base64, but the text before it uses "
                                      u"URL-safe Base64 (- _)"_qs) +
                           u"; the two can't be mixed."_qs);
    };

    bool afterPadding = false, seenStandard = false, seenUrlSafe = false;
    // Every collected character is ASCII: kept as bytes for the decoder,
    // written in place into room for the whole part.
    QByteArray collected(part.end - part.start, Qt::Uninitialized);
    // Each character of the part adds at most one byte, so the room reserved for the part can't
    // run out.
    char* const first = collected.data();
    char* out = first;
    for (qsizetype i = part.start; i < part.end; ++i) {
        const QChar c = text[i];
        // Half of a surrogate pair can't be quoted on its own, so this message leaves the
        // character out.
        if (c.isSurrogate()) return surrogateError(i);
        // White space is skipped wherever it stands, so wrapped lines need no preparation.
        if (c.isSpace()) continue;
        if (c == u'+' || c == u'/') {
            // Checked before the alphabets, so a sign after the padding is reported as a padding
            // error even if it would also mix them.
            if (afterPadding) return paddingError(i);
            if (seenUrlSafe) return mixingError(i, false);
            seenStandard = true;
            *out++ = char(c.unicode());
        } else if (c == u'-' || c == u'_') {
            if (afterPadding) return paddingError(i);
            if (seenStandard) return mixingError(i, true);
            seenUrlSafe = true;
            *out++ = char(c.unicode());
        } else if (isAsciiAlnum(c)) {
            if (afterPadding) return paddingError(i);
            // The body of a line: letters and digits in one piece.
            qsizetype k = i + 1;
            while (k < part.end && isAsciiAlnum(text[k])) ++k;
            for (qsizetype u = i; u < k; ++u) *out++ = char(text[u].unicode());
            // The loop's own increment then moves on to k, the first character after the run.
            i = k - 1;
        } else if (c == u'=') {
            *out++ = '=';
            // The padding runs on until white space; after that only white
            // space and more padding may follow.
            qsizetype j = i + 1;
            for (; j < part.end; ++j) {
                const QChar d = text[j];
                if (d == u'=') {
                    *out++ = '=';
                } else if (d.isSpace()) {
                    // Set only at white space, because any other character directly after the
                    // padding fails at once. So "QQ= =" is accepted, while in "QQ== QQ==" the
                    // third Q is refused.
                    afterPadding = true;
                    break;
                } else if (d.isSurrogate()) {
                    return surrogateError(j);
                } else {
                    return paddingError(j);
                }
            }
            // Leaves i at the white space, which the increment steps over, or at the end of the
            // part, which ends the loop.
            i = j;
        } else {
            if (afterPadding) return paddingError(i);
            return stop(i, u": “"_qs + c + u"” can't appear in Base64."_qs);
        }
    }
    // The array was created uninitialised, so the unwritten rest has to be cut off before anything
    // reads it.
    collected.truncate(out - first);
    // Reached when the part holds nothing but white space.
    if (collected.isEmpty()) {
        r.summary = kNothing;
        return r;
    }
    const std::optional<QByteArray> bytes = decodedBase64(collected);
    if (!bytes) {
        // The scan has settled the alphabet and allows padding only at the end, so what can still
        // fail is the count. It leaves out the padding, as decodedBase64() does: "QUJDR" is
        // reported as 5 characters.
        qsizetype begin = 0, end = collected.size();
        while (begin < end && collected[begin] == '=') ++begin;
        while (end > begin && collected[end - 1] == '=') --end;
        r.summary = u"Not Base64: "_qs + QString::number(end - begin) +
                    u" characters can't be a whole number of bytes (a character is missing or "
                    u"extra)."_qs;
        return r;
    }
    if (part.note) r.notes.push_back(*part.note);
    if (seenUrlSafe) r.notes.push_back(u"Read as URL-safe Base64 (- and _)."_qs);
    // Bytes that are valid UTF-8 but contain a control character such as zero count as binary and
    // go to the hex dump.
    if (isText(*bytes)) {
        r.output = conversion::utf8Text(*bytes);
        r.summary = u"Decoded "_qs + count(bytes->size(), u"byte") + u" of UTF-8 text."_qs;
        return capped(std::move(r));
    }
    const qsizetype shown = std::min(bytes->size(), kShownBytes);
    r.notes.push_back(u"Showing the first "_qs + AssistComparison::localNumber(shown) +
                      u" bytes as hex; copy the Base64 itself to keep the data."_qs);
    r.output = hexDump(QByteArrayView(*bytes).first(shown));
    r.summary = u"Decoded "_qs + count(bytes->size(), u"byte") + u" of binary data (not text)."_qs;
    return capped(std::move(r));
}

// Splits the token, decodes header and payload and adds the time claims found in the payload. The
// signature is never verified. The result is returned without a cap, which decodeBase64() applies.
AssistConversionResult AssistConverter::decodeJWT(const QString& token, const icu::TimeZone& zone) {
    const QStringList pieces = token.split(u'.');
    AssistConversionResult r;
    QStringList sections;
    const char16_t* names[] = {u"Header", u"Payload"};
    QByteArray payload;
    for (int k = 0; k < 2; ++k) {
        const QString name = QString::fromUtf16(names[k]);
        // A missing piece is treated like one that doesn't decode, so a token without a dot fails
        // at its payload.
        const std::optional<QByteArray> bytes =
            k < pieces.size() ? base64Data(pieces[k]) : std::nullopt;
        if (!bytes || !isValidUtf8(*bytes)) {
            r.summary = u"Not a JWT: its "_qs + name.toLower() + u" isn't Base64-encoded text."_qs;
            return r;
        }
        const QString decoded = QString::fromUtf8(*bytes);
        const auto formatted = AssistJSONFormatter::format(decoded, QStringView(u"  "),
                                                           std::numeric_limits<qint64>::max());
        // Null both when the formatter returned nothing and when it returned something other than
        // an output. The piece is then shown as decoded, marked as not JSON, and decoding goes on.
        const auto* output =
            formatted ? std::get_if<AssistJSONFormatter::Output>(&*formatted) : nullptr;
        if (output)
            sections << name + u":\n"_qs + output->text;
        else
            sections << name + u" (not JSON):\n"_qs + decoded;
        // The claims are parsed from the decoded bytes, not from the formatted text.
        if (k == 1) payload = *bytes;
    }

    // Only JSON numbers are times; true, a quoted number or an overflowing
    // one are not.
    const nlohmann::json claims = nlohmann::json::parse(payload.begin(), payload.end(), nullptr,
                                                        /*allow_exceptions=*/false);
    // With exceptions off, a payload that can't be parsed gives a discarded value, which is not an
    // object, so the times are left out without an error.
    if (claims.is_object()) {
        static const std::pair<const char*, const char16_t*> table[] = {
            {"iat", u"issued"}, {"nbf", u"not before"}, {"exp", u"expires"}};
        QStringList times;
        // The times follow the order of the table, whatever order the payload has them in.
        for (const auto& [claim, label] : table) {
            const auto found = claims.find(claim);
            if (found == claims.end() || !found->is_number()) continue;
            const double seconds = found->get<double>();
            if (!std::isfinite(seconds)) continue;
            // JWT time claims count seconds and are passed on in milliseconds: 1700000000 becomes
            // 1700000000000.
            times << QString::fromLatin1(claim) + u" ("_qs + QString::fromUtf16(label) + u"): "_qs +
                         describe(seconds * 1000.0, zone, false);
        }
        if (!times.isEmpty()) sections << u"Times:\n"_qs + times.join(u'\n');
    }
    r.output = sections.join(u"\n\n"_qs);
    r.summary = u"Decoded a JSON Web Token (header and payload)."_qs;
    r.notes.push_back(pieces.size() > 2 && !pieces[2].isEmpty()
                          ? u"The signature is not checked: this only shows what the token says."_qs
                          : u"The token has no signature."_qs);
    return r;
}

}  // namespace tarnix::assist
