/*
 * Finds tables in positioned glyphs by geometry alone and renders them as Markdown. Usable glyphs
 * are grouped into lines from top to bottom, each line is split into cells at wide horizontal
 * gaps, and successive lines whose cells start at matching left edges collect into one table. The
 * distance thresholds come from the median glyph size, so they must be measured before any
 * grouping. Glyphs are handled by pointer into the caller's span, while the returned tables hold
 * finished text and a row range.
 */
#include "assist/reading/pdf_table_extractor.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace {

using Glyph = PDFTableExtractor::Glyph;
using Line = std::vector<const Glyph*>;
using Cell = std::vector<const Glyph*>;
using Row = std::vector<Cell>;

double minX(const Glyph* g) {
    return g->bounds.x();
}
double maxX(const Glyph* g) {
    return g->bounds.x() + g->bounds.width();
}
double minY(const Glyph* g) {
    return g->bounds.y();
}
double maxY(const Glyph* g) {
    return g->bounds.y() + g->bounds.height();
}
double midY(const Glyph* g) {
    return g->bounds.y() + g->bounds.height() / 2;
}

// The element at count / 2 of the ascending sort.
double upperMedian(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct Measures {
    double rowTolerance = 0;
    double columnGap = 0;
    double alignTolerance = 0;
    double rowGapLimit = 0;
};

// Scales the thresholds to the type size, with floors for very small glyphs. Median width 5 and
// height 10 give a row tolerance of 6, column gap 11, align tolerance 4 and row gap limit 12.5.
// Zero heights are left out, and if none remain the width stands in.
Measures measure(const std::vector<const Glyph*>& glyphs) {
    std::vector<double> widths;
    std::vector<double> heights;
    widths.reserve(glyphs.size());
    for (const Glyph* g : glyphs) {
        widths.push_back(g->bounds.width());
        if (g->bounds.height() > 0) heights.push_back(g->bounds.height());
    }
    const double medianWidth = std::max(upperMedian(std::move(widths)), 1.0);
    const double medianHeight = heights.empty() ? medianWidth : upperMedian(std::move(heights));
    return {std::max(0.6 * medianHeight, 2.0), 2.2 * medianWidth, std::max(0.8 * medianWidth, 4.0),
            1.25 * medianHeight};
}

// Expects the line sorted by left edge. With a column gap of 11 and a cell ending at 50, a glyph
// starting at 61 still joins it, while one at 62 opens a new cell.
std::vector<Cell> cellsOf(const Line& line, double columnGap) {
    std::vector<Cell> cells;
    for (const Glyph* g : line) {
        if (cells.empty() || minX(g) > maxX(cells.back().back()) + columnGap) cells.emplace_back();
        cells.back().push_back(g);
    }
    return cells;
}

// The empty space between an upper and a lower line (y grows upwards).
double gapBetween(const Line& upper, const Line& lower) {
    double lowest = 0;
    double highest = 0;
    if (!upper.empty())
        lowest = minY(*std::min_element(upper.begin(), upper.end(),
                                        [](auto a, auto b) { return minY(a) < minY(b); }));
    if (!lower.empty())
        highest = maxY(*std::max_element(lower.begin(), lower.end(),
                                         [](auto a, auto b) { return maxY(a) < maxY(b); }));
    return lowest - highest;
}

QString cellText(const Cell& cell) {
    QString text;
    for (const Glyph* g : cell) text += g->text;
    // An unescaped pipe would end the cell early, and a newline would break the table row.
    // Newlines become spaces before the trim, so those at either end go too.
    text.replace(u'|', u"\\|"_qs);
    text.replace(u'\n', u' ');
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
    return text.sliced(from, to - from);
}

QString pipe(const Row& row) {
    QStringList cells;
    for (const Cell& cell : row) cells << cellText(cell);
    return u"| "_qs + cells.join(u" | "_qs) + u" |"_qs;
}

// Spans the row numbers carried by the glyphs, not positions in the table. The flag lets the first
// glyph seed both ends; without glyphs the result is 0 and 0.
std::pair<int, int> rowSpan(const std::vector<Row>& rows) {
    bool any = false;
    int first = 0;
    int last = 0;
    for (const Row& row : rows)
        for (const Cell& cell : row)
            for (const Glyph* g : cell) {
                first = any ? std::min(first, g->row) : g->row;
                last = any ? std::max(last, g->row) : g->row;
                any = true;
            }
    return {first, any ? last : first};
}

std::optional<QString> markdownOf(const std::vector<Row>& rows) {
    if (rows.empty() || rows.front().size() < 2) return std::nullopt;
    const auto [first, last] = rowSpan(rows);
    QStringList lines;
    lines << u"rows %1\u2013%2"_qs.arg(first).arg(last);
    lines << pipe(rows.front());
    QStringList separator;
    for (std::size_t i = 0; i < rows.front().size(); ++i) separator << u"---"_qs;
    lines << u"| "_qs + separator.join(u" | "_qs) + u" |"_qs;
    // A row is written only if its cell count matches the header's, yet the span above counts its
    // glyphs regardless.
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (rows[r].size() == rows.front().size()) lines << pipe(rows[r]);
    return lines.join(u'\n');
}

}  // namespace

std::vector<PDFTableExtractor::Table> PDFTableExtractor::tables(std::span<const Glyph> glyphs) {
    std::vector<const Glyph*> kept;
    kept.reserve(glyphs.size());
    for (const Glyph& g : glyphs)
        if (!trimmedSpaces(g.text).isEmpty() && g.bounds.width() > 0) kept.push_back(&g);
    // Two rows of two cells need at least four glyphs. The check also guarantees that the medians
    // have input.
    if (kept.size() < 4) return {};
    const Measures m = measure(kept);

    // Reading order: higher lines first, left to right within a 0.5-point band.
    std::stable_sort(kept.begin(), kept.end(), [](const Glyph* a, const Glyph* b) {
        const double ay = midY(a);
        const double by = midY(b);
        if (std::abs(ay - by) > 0.5) return ay > by;
        return minX(a) < minX(b);
    });
    std::vector<Line> lines;
    for (const Glyph* g : kept) {
        // Compares with the line's first glyph rather than its latest, so small vertical offsets
        // cannot add up and pull a line into the next.
        if (lines.empty() || std::abs(midY(g) - midY(lines.back().front())) > m.rowTolerance)
            lines.emplace_back();
        lines.back().push_back(g);
    }
    // The row tolerance is at least 2, wider than the sort band, so a line can mix several bands
    // and must be reordered before it is split into cells.
    for (Line& line : lines)
        std::stable_sort(line.begin(), line.end(),
                         [](const Glyph* a, const Glyph* b) { return minX(a) < minX(b); });

    std::vector<Table> result;
    std::vector<Row> table;
    std::vector<double> anchors;
    // Closes the current table, emitting it only with two or more rows and while under the limit.
    // The state is cleared either way, so a rejected candidate never leaks into the next.
    const auto flush = [&] {
        if (table.size() >= 2 && result.size() < maxTables) {
            if (std::optional<QString> markdown = markdownOf(table)) {
                const auto [first, last] = rowSpan(table);
                result.push_back({std::move(*markdown), first, last});
            }
        }
        table.clear();
        anchors.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<Cell> cells = cellsOf(lines[i], m.columnGap);
        std::vector<double> lefts;
        for (const Cell& cell : cells) lefts.push_back(minX(cell.front()));
        // Must run before this line is added, so that a line after a large vertical gap starts
        // afresh.
        if (i > 0 && gapBetween(lines[i - 1], lines[i]) > m.rowGapLimit) flush();
        if (cells.size() < 2) {
            flush();
            continue;
        }
        // The anchors stay those of the table's first row, so columns cannot drift. With anchors
        // 50 and 200 and a tolerance of 4, left edges 53 and 198 fit, but 55 and 200 do not.
        bool aligned = !table.empty() && anchors.size() >= 2 && anchors.size() == lefts.size();
        for (std::size_t k = 0; aligned && k < lefts.size(); ++k)
            aligned = std::abs(anchors[k] - lefts[k]) <= m.alignTolerance;
        if (aligned) {
            table.push_back(std::move(cells));
        } else {
            // A line that does not fit may itself head the next table, so it is kept as the new
            // first row.
            flush();
            table.push_back(std::move(cells));
            anchors = std::move(lefts);
        }
    }
    // No later line closes a table that runs to the end of the input.
    flush();
    return result;
}

}  // namespace tarnix::assist
