/*
 * Keeps rich text as a list of runs and changes their looks by character position. Runs enter the
 * list through the single-run append, except when an empty text takes over another's list whole,
 * so no empty run is stored and neighbours with the same look are merged. restyle empties the list
 * and feeds the pieces back through that append, so its result is merged again.
 */
#include "assist/transcript/transcript_text.h"

namespace tarnix::assist {

bool TranscriptRun::sameLook(const TranscriptRun& other) const {
    return font == other.font && color == other.color && underline == other.underline &&
           strikeThrough == other.strikeThrough && link == other.link && toolTip == other.toolTip;
}

void TranscriptText::append(TranscriptRun run) {
    if (run.text.isEmpty()) return;
    if (!runs_.empty() && runs_.back().sameLook(run)) {
        runs_.back().text += run.text;
        return;
    }
    runs_.push_back(std::move(run));
}

void TranscriptText::append(const TranscriptText& text) {
    for (const TranscriptRun& run : text.runs_) append(run);
}

void TranscriptText::append(TranscriptText&& text) {
    if (runs_.empty()) {
        runs_ = std::move(text.runs_);
        return;
    }
    for (TranscriptRun& run : text.runs_) append(std::move(run));
}

QString TranscriptText::string() const {
    QString out;
    out.reserve(length());
    for (const TranscriptRun& run : runs_) out += run.text;
    return out;
}

qsizetype TranscriptText::length() const {
    qsizetype n = 0;
    for (const TranscriptRun& run : runs_) n += run.text.size();
    return n;
}

void TranscriptText::restyle(const std::vector<Restyle>& changes) {
    if (changes.empty()) return;
    std::vector<TranscriptRun> runs = std::move(runs_);
    runs_.clear();
    runs_.reserve(runs.size() + 2 * changes.size());
    std::size_t next = 0;
    qsizetype start = 0;
    for (TranscriptRun& run : runs) {
        // Read before the run may be moved from below; the next run's start depends on it.
        const qsizetype end = start + run.text.size();
        qsizetype at = start;
        while (at < end) {
            // Changes that ended before this point (empty ones) only insert.
            while (next < changes.size() && changes[next].to <= at && changes[next].from < at) {
                if (changes[next].after) append(*changes[next].after);
                ++next;
            }
            if (next < changes.size() && changes[next].from <= at) {
                const Restyle& change = changes[next];
                // A change may span runs: with runs "abc" and "def", [2, 5) restyles "c", stays
                // current, then restyles "de", and only there is its insertion added. An empty
                // range such as [3, 3) yields an empty piece, which append drops, so only the
                // insertion goes in.
                const qsizetype pieceEnd = std::min(end, change.to);
                TranscriptRun piece = run;
                piece.text = run.text.sliced(at - start, pieceEnd - at);
                if (change.change) change.change(piece);
                append(std::move(piece));
                at = pieceEnd;
                if (at == change.to) {
                    if (change.after) append(*change.after);
                    ++next;
                }
                continue;
            }
            const qsizetype pieceEnd =
                next < changes.size() ? std::min(end, changes[next].from) : end;
            if (at == start && pieceEnd == end) {
                append(std::move(run));
            } else {
                TranscriptRun piece = run;
                piece.text = run.text.sliced(at - start, pieceEnd - at);
                append(std::move(piece));
            }
            at = pieceEnd;
        }
        start = end;
    }
    // Changes starting at or past the end of the text, or given for an empty text, reach no run:
    // their insertions go at the end, in order.
    for (; next < changes.size(); ++next)
        if (changes[next].after) append(*changes[next].after);
}

}  // namespace tarnix::assist
