// Cuts a source's text into segments of at most 1,200 UTF-16 units that
// follow its lines and paragraphs, and numbers them into the passages ("P1",
// "P2", …) that prompts carry and answers cite. Pure functions, callable from
// any thread; the passage counter belongs to the caller, which keeps one for
// all the sources of a session.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

struct PassageSegmenter {
    PassageSegmenter() = delete;

    // No segment spans more; a longer line is split.
    static constexpr qsizetype kMaxSpan = 1200;
    // A chunk of lines that spans this much takes no further line.
    static constexpr qsizetype kChunkClose = 700;
    // A one-line segment shorter than this joins the segment after it.
    static constexpr qsizetype kShortHeading = 160;
    // A long line is cut no earlier than this far into the piece.
    static constexpr qsizetype kCutWindowStart = 350;

    struct Segment {
        int lineStart = 1;  // lines count from 1 within the text segmented (a page's, or the whole)
        int lineEnd = 1;
        TextRange range;          // in the whole text, also for pages
        std::optional<int> page;  // absent for sources without pages
        bool recognized = false;  // the page's text came from recognition
        bool isTable = false;     // lies mostly inside one table range of its page

        bool operator==(const Segment&) const = default;
    };

    // Segments of one text, in text order, never overlapping. Segments that
    // touch a `keepSeparate` range are never merged with a neighbour.
    static std::vector<Segment> segment(QStringView text,
                                        std::span<const TextRange> keepSeparate = {});
    // Without pages the whole text; with pages each page on its own (a page
    // that runs past the text is left out), its lines counted from 1.
    static std::vector<Segment> segment(QStringView text,
                                        const std::optional<std::vector<AssistPageSpan>>& pages);
    // One passage per segment, numbered from nextID + 1; nextID advances by
    // the number of segments.
    static std::vector<AssistPassage> passages(const AssistSource& source,
                                               std::span<const Segment> segments, int& nextID);
};

}  // namespace tarnix::assist
