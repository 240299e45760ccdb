/*
 * Turns the raw bytes of a saved message into header fields and a plain-text body. parse splits
 * the bytes at the first blank line, reads the header into a map and hands the body to walk, which
 * descends through multipart containers and gathers the decoded texts in one shared Collected.
 * Transfer encoding is undone on bytes first; only then is the charset applied. HTML is reduced to
 * text only when no plain text was gathered. The regular-expression rules go through one helper
 * that sets their time limit.
 */
#include "assist/reading/email_message_parser.h"

#include <QStringDecoder>
#include <QStringList>

#include <unicode/regex.h>

#include <map>
#include <memory>
#include <vector>

#include "assist/reading/text_decoding.h"
#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace {

// Steps of ICU's match engine a rule may take over one text (of the order
// of tens of milliseconds): beyond it the rule is left out.
constexpr int32_t kRegexTimeLimit = 60;

// Borrows the QString's buffer without copying it, so the string must stay alive and unchanged
// while the alias is used.
icu::UnicodeString alias(const QString& text) {
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The matcher refers to `input` and does not copy it, so callers keep the input in a variable that
// outlives the matcher. On null they return their text as it came.
std::unique_ptr<icu::RegexMatcher> matcher(const char16_t* pattern, uint32_t flags,
                                           const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    auto m = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), input, flags, status);
    if (U_FAILURE(status)) return nullptr;
    m->setTimeLimit(kRegexTimeLimit, status);
    return U_SUCCESS(status) ? std::move(m) : nullptr;
}

// Every match replaced; the text unchanged when the rule cannot be built or
// runs out of time.
QString replaceAll(const QString& text, const char16_t* pattern, uint32_t flags,
                   const char16_t* replacement) {
    const icu::UnicodeString input = alias(text);
    const auto m = matcher(pattern, flags, input);
    if (!m) return text;
    UErrorCode status = U_ZERO_ERROR;
    // Most rules find nothing in most bodies: no copy of the text then.
    if (!m->find(status) || U_FAILURE(status)) return text;
    m->reset();
    const icu::UnicodeString out = m->replaceAll(icu::UnicodeString(replacement), status);
    return U_SUCCESS(status) ? fromIcu(out) : text;
}

QStringView trimmedBlanks(QStringView text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
    return text.sliced(from, to - from);
}

// The earlier blank line of either kind ends the header: in "A: b\n\nx\r\n\r\ny" lf is 4 and crlf
// is 7, so the header is "A: b". Without a blank line the whole data is header and the body is
// empty.
std::pair<QByteArray, QByteArray> splitHeaders(const QByteArray& data) {
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf < 0 && lf < 0) return {data, {}};
    if (lf < 0 || (crlf >= 0 && crlf < lf)) return {data.left(crlf), data.mid(crlf + 4)};
    return {data.left(lf), data.mid(lf + 2)};
}

// Header bytes that are valid UTF-8 (raw UTF-8 subjects are common) read as
// UTF-8, any others as Latin-1, which reads every byte.
QString headerText(const QByteArray& header) {
    // Stateless makes a sequence cut off at the end of the header count as an error too, so such a
    // header is read as Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(header);
    if (utf8.hasError()) text = QString::fromLatin1(header);
    // The CRLF forms go first: replacing "\n " earlier would leave the "\r" behind, and
    // headerFields would end the folded field there.
    text.replace(u"\r\n "_qs, u" "_qs);
    text.replace(u"\r\n\t"_qs, u" "_qs);
    text.replace(u"\n "_qs, u" "_qs);
    text.replace(u"\n\t"_qs, u" "_qs);
    return text;
}

using Fields = std::map<QString, QString>;

// Expects folded lines to be joined already. CR and LF each end a line, so CRLF yields an extra
// empty line, which has no colon and is passed over. Names are stored in lowercase and must be
// looked up that way.
Fields headerFields(const QString& unfolded) {
    Fields fields;
    qsizetype start = 0;
    while (start <= unfolded.size()) {
        qsizetype end = start;
        while (end < unfolded.size() && unfolded[end] != u'\n' && unfolded[end] != u'\r') ++end;
        const QStringView line = QStringView(unfolded).sliced(start, end - start);
        const qsizetype colon = line.indexOf(u':');
        if (colon >= 0) {
            const QString name = trimmedBlanks(line.left(colon)).toString().toLower();
            // try_emplace keeps the value already stored, so the first of repeated fields counts.
            fields.try_emplace(name, trimmedBlanks(line.sliced(colon + 1)).toString());
        }
        if (end >= unfolded.size()) break;
        start = end + 1;
    }
    return fields;
}

QString field(const Fields& fields, const QString& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? QString() : found->second;
}

struct ContentType {
    QString mediaType;
    std::map<QString, QString> parameters;
};

// Cuts the value at semicolons outside quotes, then each later piece at its first equals sign:
// `multipart/mixed; boundary="a;b"` gives the parameter boundary with the value a;b. A repeated
// parameter keeps its last value.
ContentType contentType(const QString& value) {
    ContentType type;
    if (value.isEmpty()) return type;
    QStringList pieces;
    bool quoted = false;
    QString piece;
    for (QChar c : value) {
        if (c == u'"') quoted = !quoted;
        if (c == u';' && !quoted) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty()) pieces << piece;
    if (pieces.isEmpty()) return type;
    type.mediaType = trimmedBlanks(pieces.front()).toString().toLower();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const qsizetype equals = pieces[i].indexOf(u'=');
        if (equals < 0) continue;
        const QString name =
            trimmedBlanks(QStringView(pieces[i]).left(equals)).toString().toLower();
        QString parameter = trimmedBlanks(QStringView(pieces[i]).sliced(equals + 1)).toString();
        // A lone quote both starts and ends with one; the size check keeps the slice length from
        // going negative.
        if (parameter.size() > 1 && parameter.startsWith(u'"') && parameter.endsWith(u'"'))
            parameter = parameter.sliced(1, parameter.size() - 2);
        type.parameters[name] = parameter;
    }
    return type;
}

// Expects bytes whose transfer encoding is already undone. Charsets not named here are read as
// UTF-8. Windows-1252 data that the strict decoder refuses gives an empty text.
QString text(const QByteArray& data, const QString& charset) {
    QString name = trimmedSpaces(charset).toString().toLower();
    name.remove(u'"');
    if (name == u"iso-8859-1" || name == u"latin1" || name == u"iso-latin-1")
        return QString::fromLatin1(data);
    if (name == u"windows-1252" || name == u"cp1252")
        return TextDecoding::strict("windows-1252", data).value_or(QString());
    return QString::fromUtf8(data);
}

// Encoded bodies are wrapped into lines, which the strict decoder would reject, so white space
// goes first: "SGVs\nbG8=" becomes "SGVsbG8=" and then "Hello". Other invalid input gives an empty
// result, not a partial one.
QByteArray base64(const QByteArray& encoded) {
    QByteArray compact;
    compact.reserve(encoded.size());
    for (char c : encoded)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') compact += c;
    const auto decoded =
        QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QString decodeBody(const QByteArray& data, const QString& encoding, const QString& charset) {
    const QString name = trimmedBlanks(encoding).toString().toLower();
    if (name == u"base64") return text(base64(data), charset);
    if (name == u"quoted-printable")
        return text(EmailMessageParser::decodeQuotedPrintable(data), charset);
    return text(data, charset);
}

// Goes from line start to line start looking for the delimiter; partStart stays -1 until the first
// one, which drops the preamble. In "pre\n--b\nA\n--b--" with boundary b, the delimiter at 4 sets
// partStart to 8, and the one at 10 ends the part "A".
std::vector<QByteArray> splitMultipart(const QByteArray& body, const QString& boundary) {
    const QByteArray delimiter = "--" + boundary.toUtf8();
    std::vector<QByteArray> parts;
    if (body.size() < delimiter.size()) return parts;
    qsizetype partStart = -1;
    qsizetype at = 0;
    while (at <= body.size() - delimiter.size()) {
        const bool lineStart = at == 0 || body[at - 1] == '\n';
        if (!lineStart || body.mid(at, delimiter.size()) != delimiter) {
            const qsizetype next = body.indexOf('\n', at);
            if (next < 0) break;
            at = next + 1;
            continue;
        }
        if (partStart >= 0) {
            qsizetype end = at - 1;  // the "\n" before the delimiter
            if (end > 0 && body[end - 1] == '\r') --end;
            // Delimiters on successive lines put `end` before partStart, and no part is added; a
            // blank line between them gives an empty part.
            if (end >= partStart) parts.push_back(body.mid(partStart, end - partStart));
        }
        qsizetype after = at + delimiter.size();
        if (after < body.size() && body[after] == '-') return parts;
        if (after + 1 < body.size() && body[after] == '\r' && body[after + 1] == '\n')
            after += 2;
        else if (after < body.size() && (body[after] == '\r' || body[after] == '\n'))
            after += 1;
        partStart = after;
        at = after;
    }
    // Without a closing delimiter, as in a message cut short, the rest of the body is the last
    // part.
    if (partStart >= 0 && partStart <= body.size()) parts.push_back(body.mid(partStart));
    return parts;
}

// One object serves the whole recursion of walk, so each list is in document order.
struct Collected {
    QStringList plain;
    QStringList html;
    bool skipped = false;
};

// A leaf is decoded into `out`; a multipart body is split and its parts walked one level deeper. A
// missing content type counts as plain text.
void walk(const QByteArray& body, const Fields& fields, int depth, Collected& out) {
    const ContentType type = contentType(field(fields, u"content-type"_qs));
    if (!type.mediaType.startsWith(u"multipart/")) {
        // The size of a message's own body is bounded by the loader's read
        // limit; only parts of a multipart message are skipped for theirs.
        if (!type.mediaType.isEmpty() && type.mediaType != u"text/plain" &&
            type.mediaType != u"text/html")
            return;
        const auto charset = type.parameters.find(u"charset"_qs);
        const QString decoded =
            trimmedSpaces(
                decodeBody(body, field(fields, u"content-transfer-encoding"_qs),
                           charset == type.parameters.end() ? u"utf-8"_qs : charset->second))
                .toString();
        // A blank plain part must not be listed: it would make `plain` non-empty, and parse would
        // then ignore the HTML that may hold the real text.
        if (decoded.isEmpty()) return;
        (type.mediaType == u"text/html" ? out.html : out.plain) << decoded;
        return;
    }
    const auto boundary = type.parameters.find(u"boundary"_qs);
    // Containers at depths 0, 1 and 2 are split. One at depth 3 is dropped, while a text part at
    // that depth is still read.
    if (depth > 2 || boundary == type.parameters.end()) return;
    for (const QByteArray& part : splitMultipart(body, boundary->second)) {
        const auto [header, partBody] = splitHeaders(part);
        const Fields partFields = headerFields(headerText(header));
        const ContentType partType = contentType(field(partFields, u"content-type"_qs));
        // The size is that of the part as sent, before its transfer encoding is undone; exactly
        // 524288 bytes still pass. A nested container may be larger, since its own parts are
        // measured in the next call.
        if (!partType.mediaType.startsWith(u"multipart/") &&
            partBody.size() > EmailMessageParser::largePart) {
            out.skipped = true;
            continue;
        }
        walk(partBody, partFields, depth + 1, out);
    }
}

// The first case-insensitive occurrence of `needle` at or after `from`.
qsizetype find(const QString& text, QStringView needle, qsizetype from) {
    return text.indexOf(needle, from, Qt::CaseInsensitive);
}

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

// "<script ...>…</script>" and the like removed in one pass: after an
// opener, up to the next closing tag; without one nothing more is removed.
QString removeElements(const QString& html, QStringView name) {
    // The opener lacks the ">" so that tags with attributes match. The character after the name is
    // checked below, which leaves "<scripts>" alone.
    const QString opener = u"<"_qs + name.toString();
    const QString closer = u"</"_qs + name.toString() + u">"_qs;
    QString out;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = find(html, opener, at);
        if (open < 0) break;
        const qsizetype afterName = open + opener.size();
        if (afterName < html.size() && isWordCharacter(html[afterName])) {
            at = afterName;
            continue;
        }
        const qsizetype tagEnd = html.indexOf(u'>', afterName);
        if (tagEnd < 0) break;
        const qsizetype close = find(html, closer, tagEnd + 1);
        // When no closing tag follows this opener, none follows a later one either, so stopping
        // avoids rescanning the rest for each opener.
        if (close < 0) break;
        out += QStringView(html).sliced(copied, open - copied);
        copied = at = close + closer.size();
    }
    if (copied == 0) return html;
    out += QStringView(html).sliced(copied);
    return out;
}

// Runs of spaces and tabs as one space, then runs of three or more line
// feeds as two, in one pass.
QString collapseRuns(const QString& text) {
    QString blanks;
    blanks.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t') {
            while (i + 1 < text.size() && (text[i + 1] == u' ' || text[i + 1] == u'\t')) ++i;
            blanks += u' ';
        } else {
            blanks += c;
        }
    }
    QString out;
    out.reserve(blanks.size());
    for (qsizetype i = 0; i < blanks.size(); ++i) {
        if (blanks[i] != u'\n') {
            out += blanks[i];
            continue;
        }
        // Four line feeds in a row come out as two; one or two stay. A space or carriage return
        // between them ends the run.
        qsizetype run = 1;
        while (i + 1 < blanks.size() && blanks[i + 1] == u'\n') {
            ++run;
            ++i;
        }
        out += run >= 3 ? u"\n\n"_qs : QString(run, u'\n');
    }
    return out;
}

}  // namespace

QString EmailMessageParser::Message::text() const {
    QString out = u"Subject: "_qs + subject + u"\nFrom: "_qs + from + u"\nDate: "_qs + date +
                  u"\n\n"_qs + body;
    // The header block already ends in a blank line, so a separator is needed only after a body.
    if (skippedLargePart)
        out += (body.isEmpty() ? QString() : u"\n\n"_qs) + u"(A large attachment was skipped.)"_qs;
    return out;
}

std::optional<EmailMessageParser::Message> EmailMessageParser::parse(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    const auto [header, body] = splitHeaders(data);
    const Fields fields = headerFields(headerText(header));
    bool telling = false;
    for (const char16_t* name : {u"subject", u"from", u"date", u"mime-version", u"content-type"})
        telling = telling || fields.contains(QString::fromUtf16(name));
    if (!telling) return std::nullopt;
    Collected collected;
    walk(body, fields, 0, collected);
    Message message;
    // The plain and HTML parts of a multipart/alternative body normally carry the same content, so
    // joining both would repeat it. A single plain text leaves out the HTML of the whole message.
    if (!collected.plain.isEmpty()) {
        message.body = collected.plain.join(u"\n\n"_qs);
    } else {
        QStringList stripped;
        for (const QString& html : collected.html) stripped << stripHTML(html);
        message.body = stripped.join(u"\n\n"_qs);
    }
    message.body = trimmedSpaces(message.body).toString();
    // Encoded words are decoded after the fields were split, so a colon or line feed inside one
    // cannot start another field.
    message.subject = decodeWords(field(fields, u"subject"_qs));
    message.from = decodeWords(field(fields, u"from"_qs));
    message.date = decodeWords(field(fields, u"date"_qs));
    message.skippedLargePart = collected.skipped;
    return message;
}

// The order matters. Scripts and styles go first with their contents, which tag removal alone
// would leave as text. Break and closing block tags become line feeds before the other tags
// vanish. Entities follow the tags, so "&lt;b&gt;" ends as visible text. Runs are collapsed last,
// once the tags have left their line feeds.
QString EmailMessageParser::stripHTML(const QString& html) {
    QString text = removeElements(html, u"script");
    text = removeElements(text, u"style");
    constexpr uint32_t kDotAllCaseless = UREGEX_DOTALL | UREGEX_CASE_INSENSITIVE;
    text = replaceAll(text, u"<br\\s*/?>", kDotAllCaseless, u"\n");
    text = replaceAll(text, u"</(p|div|tr|h[1-6]|li|table|blockquote)>", kDotAllCaseless, u"\n");
    text = replaceAll(text, u"<[^>]+>", UREGEX_DOTALL, u"");
    text.replace(u"&amp;"_qs, u"&"_qs);
    text.replace(u"&lt;"_qs, u"<"_qs);
    text.replace(u"&gt;"_qs, u">"_qs);
    text.replace(u"&quot;"_qs, u"\""_qs);
    text.replace(u"&apos;"_qs, u"'"_qs);
    text.replace(u"&#39;"_qs, u"'"_qs);
    text.replace(u"&nbsp;"_qs, u" "_qs);
    text = decodeNumericEntities(text);
    return trimmedSpaces(collapseRuns(text)).toString();
}

QString EmailMessageParser::decodeNumericEntities(const QString& text) {
    const icu::UnicodeString input = alias(text);
    const auto m = matcher(u"&#(x?[0-9A-Fa-f]+);", UREGEX_CASE_INSENSITIVE, input);
    if (!m) return text;
    QString out;
    qsizetype copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) {
        // ICU and QString both count UTF-16 units, so match offsets index `text` directly.
        const qsizetype start = m->start(status);
        const qsizetype end = m->end(status);
        const QString digits = fromIcu(m->group(1, status));
        // Copying the text before the entity and moving `copied` past it come ahead of the checks,
        // so a refused number drops only the entity itself.
        out += QStringView(text).sliced(copied, start - copied);
        copied = end;
        bool ok = false;
        const bool hex = digits.startsWith(u'x') || digits.startsWith(u'X');
        // "x41" is read in base 16 as 65, the letter A. The pattern also admits hex digits without
        // the x, as in "12ab"; base 10 then fails and clears `ok`, as does a number too large for
        // uint.
        const uint value = hex ? digits.sliced(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
        if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) continue;
        out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1);
    }
    if (U_FAILURE(status)) return text;
    if (copied == 0 && out.isEmpty()) return text;
    out += QStringView(text).sliced(copied);
    return out;
}

// Works on bytes and knows no charset: "=E9" becomes the byte 0xE9, which the caller then reads in
// the declared one.
QByteArray EmailMessageParser::decodeQuotedPrintable(const QByteArray& data) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < data.size() && data[i + 1] == '\n') {
            ++i;
        } else if (i + 1 < data.size() && data[i + 1] == '\r') {
            i += (i + 2 < data.size() && data[i + 2] == '\n') ? 2 : 1;
        } else if (i + 2 < data.size() && hex(data[i + 1]) >= 0 && hex(data[i + 2]) >= 0) {
            // "=41" gives 4 * 16 + 1 = 65, the letter A. An equals sign without two hex digits
            // falls to the last branch, so "=4G" stays as written.
            out += static_cast<char>(hex(data[i + 1]) * 16 + hex(data[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QString EmailMessageParser::decodeWords(const QString& value) {
    const icu::UnicodeString input = alias(value);
    const auto m = matcher(u"=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?=", 0, input);
    if (!m) return value;
    QString out;
    qsizetype copied = 0;
    bool any = false;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) {
        const qsizetype start = m->start(status);
        const QStringView between = QStringView(value).sliced(copied, start - copied);
        // White space between two encoded words only separates them and is dropped; text before
        // the first word, or with other characters in it, is kept with its spaces.
        if (!any || !trimmedSpaces(between).isEmpty()) out += between;
        const QString charset = fromIcu(m->group(1, status));
        const QString encoding = fromIcu(m->group(2, status));
        const QString encoded = fromIcu(m->group(3, status));
        if (encoding.compare(u"b"_qs, Qt::CaseInsensitive) == 0) {
            out += text(base64(encoded.toLatin1()), charset);
        } else {
            QString spaced = encoded;
            // An underscore stands for a space in Q encoding. It is replaced before the escapes
            // are decoded, so an underscore written as "=5F" survives.
            spaced.replace(u'_', u' ');
            out += text(decodeQuotedPrintable(spaced.toUtf8()), charset);
        }
        copied = m->end(status);
        any = true;
    }
    if (U_FAILURE(status) || !any) return value;
    out += QStringView(value).sliced(copied);
    return out;
}

}  // namespace tarnix::assist
