// PreviewFind: the text search behind the preview's find. Every occurrence of
// a term as a literal, case-insensitive match (diacritics count: "e" does not
// find "é"), left to right without overlap, at most 2000; and the few lines
// around a position, for copying when nothing is selected. Positions and
// lengths are UTF-16 units, as the text views use them. Pure functions.
#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace tarnix::preview {

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const TextRange&) const = default;
};

// One line of a text: where it starts, where its contents end (before its
// break) and where it ends (after its break). A line ends after LF, CR,
// CR LF, NEL (U+0085), LINE SEPARATOR (U+2028) or PARAGRAPH SEPARATOR (U+2029).
struct TextLine {
    qsizetype start = 0;
    qsizetype contentsEnd = 0;
    qsizetype end = 0;
};

class PreviewFind {
  public:
    PreviewFind() = delete;

    static constexpr std::size_t maximumMatches = 2000;

    static std::vector<TextRange> matchRanges(const QString& text, const QString& needle);
    static std::size_t matchCount(const QString& text, const QString& needle);
    // The lines around `position` (clamped into the text): its own line and up
    // to `radius` lines before and after, breaks included.
    static QString snippet(qsizetype position, const QString& text, int radius);

    // The line that holds `position` (0 ≤ position ≤ length).
    static TextLine lineAround(const QString& text, qsizetype position);
    // The offset of the first character of every line: 0, then the end of
    // every line that ends before the end of the text.
    static std::vector<qsizetype> lineStarts(const QString& text);
};

}  // namespace tarnix::preview
