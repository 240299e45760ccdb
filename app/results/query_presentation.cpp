/*
 * Splits a typed search query into terms by a single left-to-right scan and derives filters,
 * styled text, error positions and the engine client's term list from that same scan. terms() is
 * the common source: the functions that need term boundaries call it afresh on the query they are
 * given, so nothing is cached between calls. Positions are UTF-16 units throughout; byte offsets
 * and UTF-8 text are converted on entry or exit. A range is meaningful only for the exact query
 * string it was computed from.
 */
#include "results/query_presentation.h"

#include <algorithm>
#include <array>

#include <QRegularExpression>
#include <QStringDecoder>

namespace tarnix::panel {

namespace {

// Keys are stored in lower case because filterKeyOf() lowers the typed key before it searches
// here. The array size is spelled out, so a new key needs the count raised with it.
constexpr std::array<std::string_view, 15> kFilterKeys{"ext",  "size", "dm",      "path", "in",
                                                       "kind", "is",   "content", "repo", "on",
                                                       "glob", "re",   "pathre",  "tag",  "sem"};

bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r';
}

// Expects the term without its leading "!". A quoted phrase never yields a key, since its first
// piece starts with the quote character: "\"ext:md\"" gives "\"ext", which is not in the list.
std::optional<QString> filterKeyOf(const QString& stripped) {
    if (!stripped.contains(u':')) return std::nullopt;
    // One split at the first colon, empty pieces dropped: leading colons are
    // skipped, so ":ext" reads as "ext".
    const QStringList pieces = stripped.split(u':', Qt::SkipEmptyParts);
    // A term made only of colons, such as ":", has no pieces, and front() on an empty list would
    // be invalid.
    if (pieces.isEmpty()) return std::nullopt;
    const QString key = pieces.front().toLower();
    const std::string k = key.toStdString();
    if (std::find(kFilterKeys.begin(), kFilterKeys.end(), k) == kFilterKeys.end())
        return std::nullopt;
    return key;
}

}  // namespace

namespace QueryPresentation {

std::span<const std::string_view> filterKeys() {
    return kFilterKeys;
}

// Terms come out in query order and never overlap. Each pass ends at least one unit after its
// start, even for a lone "!", so the loop terminates.
std::vector<QueryTerm> terms(const QString& query) {
    std::vector<QueryTerm> out;
    const qsizetype n = query.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && isSpace(query[i])) ++i;
        if (i >= n) break;
        const qsizetype start = i;
        // Only one "!" is skipped when looking for an opening quote; start still points at it, so
        // the range covers the "!" too.
        const qsizetype p = query[i] == u'!' ? i + 1 : i;
        qsizetype end = n;
        bool quoted = false;
        if (p < n && query[p] == u'"') {
            quoted = true;
            // An unclosed quote runs to the end of the query. After a closed one the term stops at
            // once, so "\"a\"b" gives two terms with no space between them.
            const qsizetype close = query.indexOf(u'"', p + 1);
            end = close < 0 ? n : close + 1;
        } else {
            // Quotes inside a plain term only suspend splitting: path:"My Folder"/x stays one term
            // of 18 units.
            bool inQuotes = false;
            qsizetype j = p;
            for (; j < n; ++j) {
                if (query[j] == u'"')
                    inQuotes = !inQuotes;
                else if (!inQuotes && isSpace(query[j]))
                    break;
            }
            end = j;
        }
        const QString shortText = query.mid(start, end - start);
        const bool negated = shortText.startsWith(u'!');
        const QString stripped = negated ? shortText.mid(1) : shortText;
        // "sem:" takes the rest of the query as its sentence, unless its
        // value is quoted; the key is case-sensitive here on purpose.
        if (stripped.startsWith(QLatin1String("sem:")) &&
            !stripped.startsWith(QLatin1String("sem:\"")) && end < n) {
            end = n;
        }
        QueryTerm t;
        t.text = query.mid(start, end - start);
        t.range = {start, end - start};
        t.filterKey = filterKeyOf(stripped);
        // The order of tests decides overlaps: "!ext:png" is negated although it carries the key
        // "ext", and "type:pdf" is an atom because its key is unknown.
        t.kind = negated       ? QueryTerm::Kind::negated
                 : quoted      ? QueryTerm::Kind::exact
                 : t.filterKey ? QueryTerm::Kind::filter
                               : QueryTerm::Kind::atom;
        out.push_back(std::move(t));
        i = end;
    }
    return out;
}

// Selects by key and not by kind, so negated filters such as "!ext:png" are included.
std::vector<QueryTerm> filters(const QString& query) {
    std::vector<QueryTerm> out;
    for (auto& t : terms(query)) {
        if (t.filterKey) out.push_back(std::move(t));
    }
    return out;
}

// Cuts by position alone; term.text is not compared with the query. For "a  b   c", removing {3,1}
// leaves five spaces, which collapse to "a c".
QString removing(const QueryTerm& term, const QString& query) {
    if (term.range.location < 0 || term.range.length < 0 || term.range.end() > query.size())
        return query;
    QString out = query;
    out.remove(term.range.location, term.range.length);
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    return out.trimmed().replace(whitespaceRun, QStringLiteral(" "));
}

// Turns the byte offset into a UTF-16 index by decoding the bytes before it. For "é size:x" and
// error 4, the first 3 bytes decode to 2 units, and index 2 lies in the term {2,6}. An offset on a
// separator or at the end of the query finds no term.
std::optional<TextRange> rangeForFilterError(std::uint32_t error, const QString& query) {
    if (error == 0) return std::nullopt;
    const QByteArray utf8 = query.toUtf8();
    const qsizetype cut = static_cast<qsizetype>(error) - 1;
    if (utf8.size() < cut) return std::nullopt;
    // Stateless makes the decoder treat a sequence cut off at the end as finished input instead of
    // holding it back for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString prefix = decoder.decode(QByteArrayView(utf8.constData(), cut));
    // A cut inside a character either fails to decode or leaves a partial
    // sequence; both mean there is no term to point at.
    if (decoder.hasError() || prefix.toUtf8().size() != cut) return std::nullopt;
    const qsizetype at = prefix.size();
    for (const auto& t : terms(query)) {
        if (t.range.contains(at)) return t.range;
    }
    return std::nullopt;
}

StyledText attributedField(const QString& query, std::uint32_t filterError,
                           const PresentationStyle& style) {
    // Formats are pushed from general to specific: base, then terms in query order, then the error
    // underline. The later ones overlap the base, so this order must be kept.
    StyledText out{query, {}};
    const auto add = [&out](TextRange r, const QTextCharFormat& f) {
        out.formats.push_back({static_cast<int>(r.location), static_cast<int>(r.length), f});
    };
    QTextCharFormat base;
    base.setFont(style.fieldFont);
    base.setForeground(style.label);
    if (!query.isEmpty()) add({0, query.size()}, base);
    for (const auto& t : terms(query)) {
        QTextCharFormat f;
        switch (t.kind) {
            case QueryTerm::Kind::atom:
                continue;
            case QueryTerm::Kind::filter:
                f.setForeground(style.accentInk);
                f.setFont(style.fieldFilterFont);
                break;
            case QueryTerm::Kind::exact: {
                // Works on a copy, as the style is shared and only the background is translucent.
                QColor fill = style.accent;
                fill.setAlphaF(0.12f);
                f.setBackground(fill);
                break;
            }
            case QueryTerm::Kind::negated:
                f.setFontStrikeOut(true);
                f.setForeground(style.secondaryLabel);
                break;
        }
        add(t.range, f);
    }
    if (const auto r = rangeForFilterError(filterError, query)) {
        QTextCharFormat f;
        // Sets nothing but the underline, so the term's own colour and font are left to the
        // earlier formats.
        f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        f.setUnderlineColor(style.errorUnderline);
        add(*r, f);
    }
    return out;
}

std::vector<TextRange> matchRanges(const QString& text, std::span<const engine_client::Span> spans,
                                   std::uint16_t field) {
    std::vector<TextRange> out;
    const qsizetype n = text.size();
    // A boundary between the two halves of a surrogate pair splits a character.
    const auto splits = [&](qsizetype at) { return at > 0 && at < n && text[at].isLowSurrogate(); };
    for (const auto& s : spans) {
        if (s.field != field) continue;
        const qsizetype start = std::min<qsizetype>(s.start, n);
        const qsizetype end = std::min<qsizetype>(start + s.length, n);
        // Compares the unclamped start, so this one test drops spans past the end and spans of
        // length zero. With n = 5, a span {3,9} becomes start 3, end 5 and is kept as {3,2}.
        if (static_cast<qsizetype>(s.start) >= end) continue;
        if (splits(start) || splits(end)) continue;
        out.push_back({start, end - start});
    }
    return out;
}

// Kind and range are not passed on, but the text keeps its "!" and quotes, so the receiver can
// still tell the forms apart.
engine_client::QueryTermReader termReader() {
    return [](std::string_view query) {
        std::vector<engine_client::QueryTerm> out;
        for (const auto& t :
             terms(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())))) {
            engine_client::QueryTerm e;
            e.text = t.text.toStdString();
            if (t.filterKey) e.filterKey = t.filterKey->toStdString();
            out.push_back(std::move(e));
        }
        return out;
    };
}

}  // namespace QueryPresentation

}  // namespace tarnix::panel
