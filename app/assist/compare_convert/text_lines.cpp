/*
 * Cuts a text into numbered lines and answers questions about the resulting table. Both `lines`
 * overloads go through `table`, which runs `split` over the whole text or over one page span after
 * another, adding to a single vector and carrying one poll mark along. `index` then searches the
 * finished table by line start, and `linesOf` builds on it. `passage` takes its offsets from the
 * table and its text from the input, so the two must belong together.
 */
#include "assist/compare_convert/text_lines.h"

#include <algorithm>

namespace tarnix::assist {
namespace {

bool isTerminator(char16_t c) {
    // One test for the common case: every terminator is ≤ U+000D, U+0085 or
    // U+2028/U+2029.
    if (c > 0x0D && c != 0x85 && c != 0x2028 && c != 0x2029) return false;
    // U+000B and U+000C get past the range test above but fail here, so they stay inside a line.
    return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Units scanned between two questions to the cancellation test.
constexpr qsizetype kLinePollUnits = 65536;

// Appends the lines of [start, end) numbered from 1. A line never reaches
// past the range: a range that ends inside a line cuts it, one that starts
// inside a line starts a line there. False when `isCancelled` (asked about
// every kLinePollUnits units from `nextPoll` on) answered true.
bool split(const char16_t* t, qsizetype start, qsizetype end, std::optional<int> page,
           std::vector<AssistTextLine>& out, const std::function<bool()>* isCancelled,
           qsizetype& nextPoll) {
    int number = 1;
    while (start < end) {
        // Asked only where a line starts, so the distance between two questions is at least
        // kLinePollUnits and grows with the line being scanned.
        if (isCancelled && start >= nextPoll) {
            if ((*isCancelled)()) return false;
            nextPoll = start + kLinePollUnits;
        }
        qsizetype contentsEnd = start;
        while (contentsEnd < end && !isTerminator(t[contentsEnd])) ++contentsEnd;
        out.push_back({{start, contentsEnd - start}, number, page});
        if (contentsEnd >= end) return true;
        qsizetype lineEnd = contentsEnd + 1;
        // The bound comes before the read, so an LF beyond the range is not taken into this page's
        // pair.
        if (t[contentsEnd] == 0x0D && lineEnd < end && t[lineEnd] == 0x0A) ++lineEnd;
        if (lineEnd >= end) return true;
        start = lineEnd;
        ++number;
    }
    return true;
}

std::optional<std::vector<AssistTextLine>> table(const QString& text,
                                                 std::span<const AssistPageSpan> pages,
                                                 const std::function<bool()>* isCancelled) {
    std::vector<AssistTextLine> out;
    const auto* t = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype nextPoll = kLinePollUnits;
    // Decided on the list as handed in: spans that are all dropped below give an empty table, not
    // the whole text.
    if (pages.empty()) {
        if (!split(t, 0, text.size(), std::nullopt, out, isCancelled, nextPoll))
            return std::nullopt;
        return out;
    }
    for (const AssistPageSpan& page : pages) {
        // A span that ends past the text (or has no sensible range) is dropped.
        if (page.range.location < 0 || page.range.length < 0 || page.range.end() > text.size())
            continue;
        // Lines are added in the order of the spans, so these must ascend for the search in
        // `index` to work.
        if (!split(t, page.range.location, page.range.end(), page.number, out, isCancelled,
                   nextPoll))
            return std::nullopt;
    }
    return out;
}

}  // namespace

std::vector<AssistTextLine> AssistTextLines::lines(const QString& text,
                                                   std::span<const AssistPageSpan> pages) {
    // Without a cancellation test `split` cannot return false, so the result always holds a table.
    return *table(text, pages, nullptr);
}

std::optional<std::vector<AssistTextLine>> AssistTextLines::lines(
    const QString& text, std::span<const AssistPageSpan> pages,
    const std::function<bool()>& isCancelled) {
    // Calling an empty std::function throws, so it is passed on as no test at all.
    return table(text, pages, isCancelled ? &isCancelled : nullptr);
}

std::optional<std::size_t> AssistTextLines::index(qsizetype position,
                                                  std::span<const AssistTextLine> lines) {
    if (lines.empty()) return std::nullopt;
    std::size_t low = 0, high = lines.size() - 1;
    while (low < high) {
        // Rounds up so that `low = middle` makes progress: with low 0 and high 1, rounding down
        // would pick 0 forever. It also keeps middle at 1 or more, so `middle - 1` cannot wrap.
        const std::size_t middle = (low + high + 1) / 2;
        if (position < lines[middle].range.location)
            high = middle - 1;
        else
            low = middle;
    }
    return low;
}

std::optional<std::pair<std::size_t, std::size_t>> AssistTextLines::linesOf(
    TextRange range, std::span<const AssistTextLine> lines) {
    const std::optional<std::size_t> first = index(range.location, lines);
    // For the empty range {12, 0} the last unit would be 11, on an earlier line; the maximum keeps
    // it at 12.
    const std::optional<std::size_t> last = index(std::max(range.location, range.end() - 1), lines);
    if (!first || !last) return std::nullopt;
    return std::pair{*first, *last};
}

QString AssistTextLines::label(const AssistTextLine& first, const AssistTextLine& last) {
    if (first.page && last.page && *first.page != *last.page) {
        return u"page "_qs + QString::number(*first.page) + u", line "_qs +
               QString::number(first.number) + u" to page "_qs + QString::number(*last.page) +
               u", line "_qs + QString::number(last.number);
    }
    QString out = first.page ? u"page "_qs + QString::number(*first.page) + u", "_qs : QString();
    if (first.number == last.number)
        out += u"line "_qs + QString::number(first.number);
    else
        out += u"lines "_qs + QString::number(first.number) + u'–' + QString::number(last.number);
    return out;
}

AssistPassage AssistTextLines::passage(QString id, const AssistComparisonInput& input,
                                       std::span<const AssistTextLine> lines, std::size_t first,
                                       std::size_t last) {
    const AssistTextLine& f = lines[first];
    const AssistTextLine& l = lines[last];
    AssistPassage p;
    p.id = std::move(id);
    p.sourceID = input.id;
    p.sourceTitle = input.title;
    p.sourceRevision = input.revision;
    p.lineStart = f.number;
    p.lineEnd = f.page == l.page ? l.number : f.number;
    // Terminators and any gap between pages inside the span are included; the last line's
    // terminator is not.
    p.range = {f.range.location, l.range.end() - f.range.location};
    p.text = input.text.mid(p.range.location, p.range.length);
    p.page = f.page;
    p.recognized = false;
    p.isTable = false;
    p.correctedByYou = false;
    p.originalExcerpt = std::nullopt;
    return p;
}

}  // namespace tarnix::assist
