// The one line index of the assistant's tools: cuts a text into numbered
// lines (per page for a paged text), finds the line that holds a position,
// writes the location label of a line span ("page 3, lines 7–12") and builds
// the citation passage of a line span. The comparison, the conversions and
// the requirements check all label and cite through it, so a line or page
// number means the same in every tool.
//
// Positions and ranges count UTF-16 code units of the text. Line terminators:
// LF, CR, the pair CR LF (one terminator), U+0085, U+2028 and U+2029. Pure
// functions of plain values; safe on any thread.
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

// One line of a text.
struct AssistTextLine {
    TextRange range;          // the line's contents, without its terminator
    int number = 1;           // from 1; restarts on every page of a paged text
    std::optional<int> page;  // the page's number when cut from page spans
    bool operator==(const AssistTextLine&) const = default;
};

// One text handed to a tool, with its identity and page spans.
struct AssistComparisonInput {
    Uuid id;  // the assistant source it comes from
    QString title;
    int revision = 0;  // the source's revision when the text was taken
    QString text;
    std::optional<std::vector<AssistPageSpan>> pages;  // absent: no pages
    bool operator==(const AssistComparisonInput&) const = default;
};

class AssistTextLines {
  public:
    AssistTextLines() = delete;

    // The line table in text order. With page spans (a non-empty list), the
    // lines of each span that ends within the text, numbered from 1 on each
    // page; spans past the end are dropped, and when none is left the table
    // is empty. Units outside every kept span belong to no line. Without page
    // spans, the lines of the whole text. A terminator at the end of a range
    // adds no empty last line.
    static std::vector<AssistTextLine> lines(const QString& text,
                                             std::span<const AssistPageSpan> pages = {});
    // The same table of a long text, asking `isCancelled` every 64 Ki units;
    // nothing once it answered true.
    static std::optional<std::vector<AssistTextLine>> lines(
        const QString& text, std::span<const AssistPageSpan> pages,
        const std::function<bool()>& isCancelled);

    // The last line that starts at or before `position` (the first line for a
    // position before it); nothing for an empty table. A position inside a
    // terminator, or between pages, gives the line before it. The table must
    // be in ascending order of start, as `lines` makes it.
    static std::optional<std::size_t> index(qsizetype position,
                                            std::span<const AssistTextLine> lines);

    // The first and last line of a text range: the lines of its start and of
    // its last unit (the line of its position for an empty range); nothing
    // for an empty table.
    static std::optional<std::pair<std::size_t, std::size_t>> linesOf(
        TextRange range, std::span<const AssistTextLine> lines);

    // "line 7", "lines 7–12", "page 3, lines 7–12", "page 3, line 40 to page 4,
    // line 2". Plain digits; a page is named only when the first line has one.
    static QString label(const AssistTextLine& first, const AssistTextLine& last);

    // The passage of lines `first` to `last` (valid indices, first ≤ last) of
    // `input`: from the first line's start to the last line's end, numbered by
    // the first line (and by the last when both lie on one page), on the first
    // line's page.
    static AssistPassage passage(QString id, const AssistComparisonInput& input,
                                 std::span<const AssistTextLine> lines, std::size_t first,
                                 std::size_t last);
};

}  // namespace tarnix::assist
