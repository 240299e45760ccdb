/*
 * Turns a source's text into numbered passages in two stages. The text is first divided into
 * lines, and runs of non-blank lines are gathered into chunks, while a line longer than the
 * maximum span is cut at a sentence end, a space or a grapheme boundary. A second pass joins short
 * one-line segments to what follows them. Paged sources go through the same steps page by page,
 * after which the ranges are moved to their place in the whole text and marked with page, table
 * and recognition. The passages are then copied out of the source by those ranges, so the segments
 * must come from the same text.
 */
#include "assist/sources/passage_segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <memory>

#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace {

using Segment = PassageSegmenter::Segment;

// Offsets count UTF-16 units in the text handed to linesOf(), which for paged sources is a single
// page.
struct Line {
    int number;
    qsizetype start;
    qsizetype end;  // the terminator excluded
    bool isBlank;
};

// Text after the last terminator forms a line of its own, but a terminator at the very end opens
// no further one: "ab\n" is one line and "\n\n" is two blank ones.
std::vector<Line> linesOf(QStringView text) {
    std::vector<Line> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    int number = 1;
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (!isHorizontalSpace(text[i].unicode())) return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (!isLineBreak(c)) continue;
        lines.push_back({number++, start, i, blank(start, i)});
        // A CR LF pair ends one line, not two. In "ab\r\ncd" the first line is [0, 2) and the
        // second starts at 4; without the skip a blank line would appear between them and split
        // the paragraph.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.push_back({number, start, n, blank(start, n)});
    return lines;
}

// Grapheme boundaries of one text, created only when a long line needs one.
class Graphemes {
  public:
    // Keeps a view, so the text must outlive this object.
    explicit Graphemes(QStringView text) : text_(text) {}
    ~Graphemes() {
        if (opened_) utext_close(&utext_);
    }
    Graphemes(const Graphemes&) = delete;
    Graphemes& operator=(const Graphemes&) = delete;

    // The start of the composed character sequence holding `position`.
    qsizetype startOf(qsizetype position) {
        // The iterator reads an offset inside a surrogate pair as the pair's
        // start, so the pair's start is the offset to ask about.
        position = codePointStart(position);
        // Without an iterator the cut may fall inside a grapheme, but still not inside a surrogate
        // pair.
        if (!ready()) return position;
        const auto at = static_cast<int32_t>(position);
        if (iterator_->isBoundary(at)) return position;
        const int32_t before = iterator_->preceding(at);
        return before == icu::BreakIterator::DONE ? 0 : before;
    }

  private:
    // Creates the iterator on first use. A failure is remembered, so that a text with many long
    // lines does not try again at each cut.
    bool ready() {
        if (iterator_ || failed_) return iterator_ != nullptr;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&utext_, reinterpret_cast<const UChar*>(text_.utf16()), text_.size(),
                         &status);
        // Noted before `status` passes through the next calls, so that the destructor closes the
        // text even when creating the iterator fails. ICU functions return at once when handed a
        // failed status, so one check at the end covers all three steps.
        opened_ = U_SUCCESS(status);
        iterator_.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && iterator_) iterator_->setText(&utext_, status);
        if (U_FAILURE(status) || !iterator_) {
            iterator_.reset();
            failed_ = true;
        }
        return iterator_ != nullptr;
    }

    qsizetype codePointStart(qsizetype position) const {
        if (position > 0 && position < text_.size() && text_[position].isLowSurrogate() &&
            text_[position - 1].isHighSurrogate())
            return position - 1;
        return position;
    }

    QStringView text_;
    UText utext_ = UTEXT_INITIALIZER;
    bool opened_ = false;
    bool failed_ = false;
    std::unique_ptr<icu::BreakIterator> iterator_;
};

// The end of the next piece of the long line [start, e), start + 1,200 < e.
qsizetype cutPoint(QStringView text, qsizetype start, Graphemes& graphemes) {
    // The window is [start + 350, start + 1,200). Its lower bound keeps an early full stop from
    // producing a tiny piece.
    const qsizetype windowStart = start + PassageSegmenter::kCutWindowStart;
    const qsizetype windowEnd = start + PassageSegmenter::kMaxSpan;
    const QStringView window = text.sliced(windowStart, windowEnd - windowStart);
    // Listed by preference: the first separator found anywhere in the window wins, even if a later
    // one in the list would give a longer piece. With ". " at 900 and "; " at 1,100 the cut falls
    // at 902.
    static constexpr std::array<QStringView, 5> kSeparators = {u". ", u"? ", u"! ", u"\u3002",
                                                               u"; "};
    qsizetype cut = -1;
    for (QStringView separator : kSeparators) {
        // The last start a separator can have inside the window, given
        // explicitly: Qt 6.4 reads one unit past the end of a view for a
        // one-unit needle searched from the default position, so a separator
        // just after the window would be taken.
        const qsizetype at = window.lastIndexOf(separator, window.size() - separator.size());
        if (at >= 0) {
            // Behind the separator, so that the punctuation and its space stay with the sentence
            // they end.
            cut = windowStart + at + separator.size();
            break;
        }
    }
    // With no sentence end, cut at the last space. The cut lies before that space, which
    // splitLongLine() then skips.
    if (cut < 0) {
        for (qsizetype i = windowEnd - 1; i >= windowStart; --i) {
            if (isHorizontalSpace(text[i].unicode())) {
                cut = i;
                break;
            }
        }
    }
    if (cut < 0) cut = windowEnd;
    // The chosen place may still lie inside a composed sequence, for instance between a space and
    // a combining mark, so it moves back to where the sequence starts.
    const qsizetype sequenceStart = graphemes.startOf(cut);
    // A piece must not be empty, or splitLongLine() would come back with the same start forever.
    if (sequenceStart > start) return sequenceStart;
    // A single composed sequence longer than the span: cut it, but never
    // between the two halves of a surrogate pair.
    if (text[windowEnd].isLowSurrogate() && text[windowEnd - 1].isHighSurrogate())
        return windowEnd - 1;
    return windowEnd;
}

// The pieces share the number of their line. Each is at most the maximum span long, and a
// remainder that fits becomes the last one.
void splitLongLine(QStringView text, const Line& line, Graphemes& graphemes,
                   std::vector<Segment>& out) {
    qsizetype start = line.start;
    const qsizetype e = line.end;
    while (true) {
        const qsizetype end =
            start + PassageSegmenter::kMaxSpan < e ? cutPoint(text, start, graphemes) : e;
        out.push_back({line.number, line.number, {start, end - start}, std::nullopt, false, false});
        if (end >= e) return;
        // The spaces at a cut belong to no piece. If nothing but spaces is left of the line, no
        // blank segment is made of them.
        qsizetype next = end;
        while (next < e && isHorizontalSpace(text[next].unicode())) ++next;
        if (next >= e) return;
        start = next;
    }
}

// True for a shared unit at least: ranges that merely meet end to start do not touch, and an empty
// range touches nothing.
bool touches(const TextRange& range, std::span<const TextRange> ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) {
        return std::max(range.location, r.location) < std::min(range.end(), r.end());
    });
}

}  // namespace

std::vector<Segment> PassageSegmenter::segment(QStringView text,
                                               std::span<const TextRange> keepSeparate) {
    std::vector<Segment> emitted;
    if (text.isEmpty()) return emitted;
    const std::vector<Line> lines = linesOf(text);
    Graphemes graphemes(text);

    // Chunks of the lines of each paragraph (a run of non-blank lines).
    const Line* first = nullptr;
    const Line* last = nullptr;
    // Closes the open chunk and does nothing when none is open, so it can be called at each
    // possible end. The span includes the terminators between its lines but not the last one's.
    auto emitChunk = [&] {
        if (first)
            emitted.push_back({first->number,
                               last->number,
                               {first->start, last->end - first->start},
                               std::nullopt,
                               false,
                               false});
        first = last = nullptr;
    };
    for (const Line& line : lines) {
        if (line.isBlank) {
            emitChunk();
            continue;
        }
        // The open chunk has to go out first to keep the segments in text order.
        if (line.end - line.start > kMaxSpan) {
            emitChunk();
            splitLongLine(text, line, graphemes, emitted);
            continue;
        }
        // Two reasons to close: the line would push the span over 1,200, or the chunk already
        // spans 700. With lines of 100 units and one terminator each, six lines span 605 and take
        // a seventh; seven span 706, so the eighth starts a new chunk.
        if (first &&
            (line.end - first->start > kMaxSpan || last->end - first->start >= kChunkClose))
            emitChunk();
        if (!first) first = &line;
        last = &line;
    }
    emitChunk();

    // A short one-line segment (a heading) joins the segment after it.
    std::vector<Segment> merged;
    merged.reserve(emitted.size());
    // Set after a join so that the result takes no third segment, which a run of short lines would
    // otherwise keep adding.
    bool previousJoined = false;
    for (const Segment& s : emitted) {
        if (!merged.empty() && !previousJoined) {
            Segment& p = merged.back();
            // The short last piece of a long line counts as one-line too and may join what
            // follows. The joined length includes the blank lines between the two, and that total
            // is what must stay within the maximum.
            if (p.lineStart == p.lineEnd && p.range.length < kShortHeading &&
                s.range.end() - p.range.location <= kMaxSpan && !touches(p.range, keepSeparate) &&
                !touches(s.range, keepSeparate)) {
                p = {p.lineStart,  s.lineEnd, {p.range.location, s.range.end() - p.range.location},
                     std::nullopt, false,     false};
                previousJoined = true;
                continue;
            }
        }
        merged.push_back(s);
        previousJoined = false;
    }
    return merged;
}

std::vector<Segment> PassageSegmenter::segment(
    QStringView text, const std::optional<std::vector<AssistPageSpan>>& pages) {
    // Absent pages mean the whole text, whereas a present but empty list yields no segments. The
    // span's type selects the overload above.
    if (!pages) return segment(text, std::span<const TextRange>{});
    std::vector<Segment> result;
    for (const AssistPageSpan& page : *pages) {
        const TextRange& r = page.range;
        // Checked before sliced(), which requires a range inside the text. The other pages are
        // still segmented.
        if (r.location < 0 || r.length < 0 || r.end() > text.size()) continue;
        std::vector<Segment> own = segment(text.sliced(r.location, r.length), page.tableRanges);
        for (Segment& s : own) {
            // Tables and segments are both relative to the page here, so this comparison has to
            // come before the shift below. Disjoint ranges give a negative overlap, which the 0
            // absorbs.
            qsizetype best = 0;
            for (const TextRange& table : page.tableRanges) {
                const qsizetype overlap = std::min(s.range.end(), table.end()) -
                                          std::max(s.range.location, table.location);
                best = std::max(best, overlap);
            }
            // One table must cover at least half the segment: 50 of 100 units are enough, 49 are
            // not. Overlaps with several tables are not added up.
            s.isTable = best >= 1 && 2 * best >= s.range.length;
            s.range.location += r.location;
            s.page = page.number;
            // The presence of the list decides, even when it is empty.
            s.recognized = page.recognizedLines.has_value();
            result.push_back(s);
        }
    }
    return result;
}

// `nextID` holds the last number given, not the next one: with 4 on entry, three segments become
// P5 to P7 and it leaves as 7. Passing the same counter for each source keeps ids from repeating.
std::vector<AssistPassage> PassageSegmenter::passages(const AssistSource& source,
                                                      std::span<const Segment> segments,
                                                      int& nextID) {
    std::vector<AssistPassage> out;
    out.reserve(segments.size());
    int number = nextID;
    for (const Segment& s : segments) {
        AssistPassage p;
        p.id = QStringLiteral("P") + QString::number(++number);
        p.sourceID = source.id;
        p.sourceTitle = source.title;
        p.sourceRevision = source.revision;
        p.lineStart = s.lineStart;
        p.lineEnd = s.lineEnd;
        p.range = s.range;
        p.text = source.text.mid(s.range.location, s.range.length);
        p.page = s.page;
        // A source with an image has all its passages marked as recognized, whatever the segments
        // say.
        p.recognized = s.recognized || source.image.has_value();
        p.isTable = s.isTable;
        out.push_back(std::move(p));
    }
    nextID = number;
    return out;
}

}  // namespace tarnix::assist
