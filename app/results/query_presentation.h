// The panel's display-side reading of a typed query: terms as the user sees
// them (plain words, quoted phrases, negations, key:value filters) with their
// UTF-16 ranges, and the styled texts built from them. It mirrors the surface
// syntax only; the engine's parser decides what a query means.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include "engine_client/records.h"
#include "engine_client/result_text.h"

namespace tarnix::panel {

// A location and a length in UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool contains(qsizetype at) const { return location <= at && at < end(); }
    bool operator==(const TextRange&) const = default;
};

struct QueryTerm {
    enum class Kind { atom, filter, exact, negated };
    QString text;  // as typed, "!" and quotes included
    TextRange range;
    Kind kind = Kind::atom;
    std::optional<QString> filterKey;  // lower case, one of QueryPresentation::filterKeys()
    bool operator==(const QueryTerm&) const = default;
};

// A text with format ranges over its UTF-16 units, ready for QTextLayout.
struct StyledText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// The colours and fonts the styled texts use; the panel fills it from its
// palette and typography.
struct PresentationStyle {
    QFont fieldFont;        // 20 pt regular
    QFont fieldFilterFont;  // 20 pt medium
    QColor label;
    QColor secondaryLabel;
    QColor accent;     // background of exact phrases, at alpha 0.12
    QColor accentInk;  // filter tokens and matched characters
    QColor errorUnderline;
};

namespace QueryPresentation {

// The fifteen filter keys the panel presents as filters.
std::span<const std::string_view> filterKeys();

std::vector<QueryTerm> terms(const QString& query);
std::vector<QueryTerm> filters(const QString& query);
// The query with the term cut out, trimmed, and whitespace runs collapsed to
// one space. A term whose range lies outside the query leaves it unchanged.
QString removing(const QueryTerm& term, const QString& query);
// The term holding the UTF-8 byte offset `error` - 1 (the engine's filter
// error value; 0 is none).
std::optional<TextRange> rangeForFilterError(std::uint32_t error, const QString& query);

// The search field's text: terms styled by kind, the rejected filter
// underlined in red.
StyledText attributedField(const QString& query, std::uint32_t filterError,
                           const PresentationStyle& style);

// The UTF-16 ranges of `text` the hit's spans of `field` emphasise, in span
// order. Spans count UTF-16 units of the text they name; a span that starts
// at or past the end is dropped, one that runs past it is cut, and one whose
// boundary splits a surrogate pair is dropped.
std::vector<TextRange> matchRanges(const QString& text, std::span<const engine_client::Span> spans,
                                   std::uint16_t field);

// Adapts terms() to the engine client's term reader.
engine_client::QueryTermReader termReader();

}  // namespace QueryPresentation

}  // namespace tarnix::panel
