// URL percent-coding both ways, with the query parameters of a URL listed,
// and standard Base64 encoding. Percent-coding is written here: escapes that
// do not form UTF-8 are kept exactly as written, by ICU's maximal subparts.
#include "assist/compare_convert/converter.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <unicode/utf8.h>

#include <cstring>
#include <string>

#include "assist/compare_convert/conversion_text.h"

namespace tarnix::assist {
namespace {

constexpr int kListedItems = 200;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

QString wasOrWere(qint64 n) {
    return n == 1 ? QStringLiteral("was") : QStringLiteral("were");
}

// The percent-encoding removed from an item's name or value after "+" became
// a space; the text with spaces when an escape is broken or not UTF-8.
QString queryText(QString text) {
    text.replace(u'+', u' ');
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype j = 0; j < bytes.size(); ++j) {
        if (bytes[j] != '%') {
            out += bytes[j];
            continue;
        }
        if (j + 2 >= bytes.size() || hexValue(bytes[j + 1]) < 0 || hexValue(bytes[j + 2]) < 0)
            return text;
        out += char(hexValue(bytes[j + 1]) * 16 + hexValue(bytes[j + 2]));
        j += 2;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(out.constData());
    const int32_t length = int32_t(out.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) return text;
    }
    return QString::fromUtf8(out);
}

// "Query parameters (+ read as a space):" and its lines, or nothing when the
// text is not one URL with a query of at least one item.
std::optional<QString> queryBlock(const QString& text) {
    const QString t = text.trimmed();
    if (t.contains(u'\n')) return std::nullopt;
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery()) return std::nullopt;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return std::nullopt;
    const QStringList items = query.split(u'&');
    QStringList lines{QStringLiteral("Query parameters (+ read as a space):")};
    for (qsizetype k = 0; k < std::min<qsizetype>(items.size(), kListedItems); ++k) {
        const QString& item = items[k];
        const qsizetype equals = item.indexOf(u'=');
        const QString name = queryText(equals < 0 ? item : item.left(equals));
        const QString value =
            equals < 0 ? QStringLiteral("(no value)") : queryText(item.mid(equals + 1));
        lines.push_back(name + u" = "_qs + value);
    }
    if (items.size() > kListedItems)
        lines.push_back(u"… and "_qs + QString::number(items.size() - kListedItems) + u" more"_qs);
    return lines.join(u'\n');
}

}  // namespace

AssistConversionResult AssistConverter::decodeURL(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QByteArray output;
    std::string pending;
    std::string pendingTexts;  // three characters per pending byte, as written
    qint64 stray = 0, decoded = 0, undecodable = 0;
    const auto flush = [&] {
        const auto* data = reinterpret_cast<const uint8_t*>(pending.data());
        const int32_t length = int32_t(pending.size());
        for (int32_t i = 0; i < length;) {
            const int32_t start = i;
            UChar32 c;
            U8_NEXT(data, i, length, c);
            if (c >= 0) {
                output.append(pending.data() + start, i - start);
                decoded += i - start;
            } else {
                output.append(pendingTexts.data() + start * 3, (i - start) * 3);
                undecodable += i - start;
            }
        }
        pending.clear();
        pendingTexts.clear();
    };
    output.reserve(bytes.size());
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype j = 0; j < size;) {
        if (data[j] == '%' && j + 2 < size && hexValue(data[j + 1]) >= 0 &&
            hexValue(data[j + 2]) >= 0) {
            pending.push_back(char(hexValue(data[j + 1]) * 16 + hexValue(data[j + 2])));
            pendingTexts.append(data + j, 3);
            j += 3;
            continue;
        }
        if (!pending.empty()) flush();
        if (data[j] == '%') ++stray;
        // Everything up to the next "%" is literal and goes out as it is.
        const void* next = std::memchr(data + j + 1, '%', std::size_t(size - j - 1));
        const qsizetype end = next ? static_cast<const char*>(next) - data : size;
        output.append(data + j, end - j);
        j = end;
    }
    flush();

    AssistConversionResult r;
    QString out = conversion::utf8Text(output);
    if (stray > 0)
        r.notes.push_back(count(stray, u"“%” sign") + u" not followed by two hex digits "_qs +
                          wasOrWere(stray) + u" left as written."_qs);
    if (undecodable > 0)
        r.notes.push_back(count(undecodable, u"percent-escape") +
                          u" didn't decode to UTF-8 text and "_qs + wasOrWere(undecodable) +
                          u" left as written."_qs);
    if (const std::optional<QString> block = queryBlock(text))
        out += u"\n\n"_qs + *block;
    else if (text.contains(u'+'))
        r.notes.push_back(QStringLiteral(
            "“+” is kept as written; in a query string or form data it stands for a space."));
    if (decoded > 0)
        r.summary = u"Decoded "_qs + count(decoded, u"percent-escape") + u" (bytes as UTF-8)."_qs;
    else if (undecodable == 0)
        r.summary = QStringLiteral(
            "Nothing to decode: the text has no percent-escapes (%20 and the like).");
    else
        r.summary = QStringLiteral("Nothing decoded: the percent-escapes don't form UTF-8 text.");
    r.output = std::move(out);
    return capped(std::move(r));
}

AssistConversionResult AssistConverter::encodeURL(const QString& text) {
    static const char digits[] = "0123456789ABCDEF";
    AssistConversionResult r;
    r.summary = QStringLiteral(
        "Encoded for use in a URL: everything except letters, digits and - . _ ~ is "
        "percent-encoded (UTF-8), so it is safe as one query value or path segment.");
    // A lone surrogate has no UTF-8 form: the text stays as it is.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            r.output = text;
            return capped(std::move(r));
        }
    }
    const QByteArray bytes = text.toUtf8();
    const auto unreserved = [](unsigned char b) {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
               b == '-' || b == '.' || b == '_' || b == '~';
    };
    // The length first: an output over the cap is refused without being
    // written, and one that fits is written straight into its own units.
    qsizetype length = 0;
    for (const char byte : bytes) length += unreserved(static_cast<unsigned char>(byte)) ? 1 : 3;
    if (length > maxOutput) return tooLarge();
    QString out(length, Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(out.data());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (unreserved(b)) {
            *at++ = b;
        } else {
            *at++ = '%';
            *at++ = digits[b >> 4];
            *at++ = digits[b & 15];
        }
    }
    r.output = std::move(out);
    return capped(std::move(r));
}

AssistConversionResult AssistConverter::encodeBase64(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    AssistConversionResult r;
    r.output = QString::fromLatin1(bytes.toBase64());
    r.summary = u"Encoded "_qs + count(bytes.size(), u"byte") +
                u" of UTF-8 text as standard Base64 (with = padding, no line breaks)."_qs;
    return capped(std::move(r));
}

}  // namespace tarnix::assist
