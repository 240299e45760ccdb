/*
 * Turns rendered transcript runs into formatted text in a QTextDocument and, on each later call,
 * rewrites only what follows the first difference. TranscriptDocument::show compares ids and
 * revisions with shown_, renders the changed turns, has inPieces split their long paragraphs,
 * removes the document's tail and lets write insert the new one. Palette and fonts reach the text
 * through transcriptFormat. The cut relies on the document positions kept in shown_ (start and
 * ends), so nothing else may edit the document between two calls.
 */
#include "assist/transcript/transcript_document.h"

#include <QFontDatabase>
#include <QVariant>

#include <algorithm>

#include "assist/transcript/transcript_renderer.h"
#include "preview/ui/preview_chrome.h"
#include "preview/ui/tarnix_typography.h"
#include "style/glass.h"
#include "style/plain_tool_tip.h"

namespace tarnix::assist {

namespace {

using preview::TarnixTypography;

// A document that never fetches anything a format might name.
class ClosedDocument final : public QTextDocument {
  public:
    // Each redraw removes and inserts text, and an undo stack would keep the removed tails for as
    // long as the document lives.
    ClosedDocument() { setUndoRedoEnabled(false); }

  protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QFont italicSystemFont(QFont::Weight weight) {
    QFont font = TarnixTypography::systemFont(14, weight);
    font.setItalic(true);
    return font;
}

QFont codeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(TarnixTypography::pointSize(12));
    return font;
}

}  // namespace

// The values fill the struct in declaration order, and all are QColor, so two swapped lines would
// still compile and just show wrong colours. Contrast reaches the last four only; the label
// colours depend on isDark alone.
TranscriptPalette TranscriptPalette::resolved(bool isDark, bool increasedContrast) {
    using panel::Glass;
    return {preview::PreviewGlass::labelColor(isDark),
            preview::PreviewGlass::secondaryLabelColor(isDark),
            preview::PreviewGlass::tertiaryLabelColor(isDark),
            Glass::systemOrange.resolved(isDark, increasedContrast),
            Glass::systemPurple.resolved(isDark, increasedContrast),
            Glass::systemRed.resolved(isDark, increasedContrast),
            Glass::accentInk.resolved(isDark, increasedContrast)};
}

TranscriptPalette TranscriptPalette::current() {
    return resolved(panel::Glass::isDark(), panel::Glass::increasedContrast());
}

const QColor& TranscriptPalette::color(TranscriptColor role) const {
    switch (role) {
        case TranscriptColor::label:
            return label;
        case TranscriptColor::secondary:
            return secondary;
        case TranscriptColor::tertiary:
            return tertiary;
        case TranscriptColor::orange:
            return orange;
        case TranscriptColor::purple:
            return purple;
        case TranscriptColor::red:
            return red;
        case TranscriptColor::accentInk:
            return accentInk;
    }
    return label;
}

const QFont& transcriptFont(TranscriptFont role) {
    // These four are built on the first call, whichever role it asks for; the others wait for
    // their own first use. The returned references stay valid until the program exits.
    static const QFont body = TarnixTypography::font(14, QFont::Normal);
    static const QFont question = TarnixTypography::font(14, QFont::DemiBold);
    static const QFont meta = TarnixTypography::font(11, QFont::Normal);
    static const QFont code = codeFont();
    switch (role) {
        case TranscriptFont::body:
            return body;
        case TranscriptFont::question:
            return question;
        case TranscriptFont::meta:
            return meta;
        case TranscriptFont::code:
            return code;
        case TranscriptFont::heading: {
            static const QFont heading = TarnixTypography::font(13, QFont::Bold);
            return heading;
        }
        case TranscriptFont::strong: {
            static const QFont strong = TarnixTypography::font(14, QFont::Bold);
            return strong;
        }
        case TranscriptFont::emphasis: {
            static const QFont emphasis = italicSystemFont(QFont::Normal);
            return emphasis;
        }
        case TranscriptFont::strongEmphasis: {
            static const QFont strongEmphasis = italicSystemFont(QFont::Bold);
            return strongEmphasis;
        }
        case TranscriptFont::sourcesHeading: {
            static const QFont sources = TarnixTypography::font(11, QFont::DemiBold);
            return sources;
        }
    }
    return body;
}

QTextCharFormat transcriptFormat(const TranscriptRun& run, const TranscriptPalette& palette) {
    QTextCharFormat format;
    // FontPropertiesAll also copies the font's own underline and strike-out, so the two setters
    // below must come after it or the run's values would be lost.
    format.setFont(transcriptFont(run.font), QTextCharFormat::FontPropertiesAll);
    format.setForeground(
        palette.color(run.link.isEmpty() ? run.color : TranscriptColor::accentInk));
    if (!run.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(run.link);
    }
    if (!run.toolTip.isEmpty()) format.setToolTip(panel::plainToolTip(run.toolTip));
    format.setFontUnderline(run.underline || !run.link.isEmpty());
    format.setFontStrikeOut(run.strikeThrough);
    return format;
}

void insertTranscript(QTextCursor& cursor, const TranscriptText& text,
                      const TranscriptPalette& palette) {
    for (const TranscriptRun& run : text.runs())
        cursor.insertText(run.text, transcriptFormat(run, palette));
}

TranscriptDocument::TranscriptDocument() : document_(std::make_unique<ClosedDocument>()) {}

TranscriptDocument::~TranscriptDocument() = default;

namespace {

// `text` with its long paragraphs in pieces; the breaks put in are listed in
// `soft`. Each break is decided by what stands before it, so the pieces of a
// text that grows stay as they were.
TranscriptText inPieces(TranscriptText text, std::vector<int>& soft) {
    const qsizetype piece = TranscriptDocument::kPieceUnits;
    qsizetype line = 0, longest = 0;
    // The count runs on across run borders, as a paragraph may span several runs. A text whose
    // longest paragraph has exactly 1000 units is returned whole, with soft untouched; one unit
    // more and it goes through the loop below.
    for (const TranscriptRun& run : text.runs())
        for (const QChar c : run.text)
            longest = std::max(longest, line = c == u'\n' ? 0 : line + 1);
    if (longest <= piece) return text;
    TranscriptText out;
    qsizetype at = 0;
    line = 0;
    // A space past three quarters of a piece: the break comes before the next
    // character, unless that one ends the paragraph anyway.
    bool afterSpace = false;
    for (TranscriptRun run : text.runs()) {
        QString pieced;
        pieced.reserve(run.text.size() + run.text.size() / (piece / 2) + 1);
        for (const QChar c : run.text) {
            // With 1000 units to a piece, a space that is unit 750 or later breaks before the
            // character after it; a line without such a space breaks before unit 1001. A low
            // surrogate is never parted from its high half, so a piece can run one unit over. A
            // line feed needs no break in front, since it ends the paragraph itself.
            if (c != u'\n' && !c.isLowSurrogate() && (afterSpace || line >= piece)) {
                // The offset counts in the new text, earlier breaks included, and the break takes
                // up one unit itself: with a first break at 760, the next character stands at 761.
                soft.push_back(int(at++));
                pieced += u'\n';
                line = 0;
            }
            pieced += c;
            ++at;
            line = c == u'\n' ? 0 : line + 1;
            afterSpace = c == u' ' && line >= piece * 3 / 4;
        }
        run.text = std::move(pieced);
        out.append(std::move(run));
    }
    return out;
}

}  // namespace

std::vector<int> TranscriptDocument::softBreaks(int from, int to) const {
    std::vector<int> out;
    for (const Shown& s : shown_)
        for (const int offset : s.soft)
            if (const int at = s.start + offset; at >= from && at < to) out.push_back(at);
    return out;
}

void TranscriptDocument::write(QTextCursor& cursor, Shown& shown, std::size_t fromRun,
                               qsizetype fromChar, const TranscriptPalette& palette) {
    const std::vector<TranscriptRun>& runs = shown.text.runs();
    shown.ends.resize(fromRun);
    for (std::size_t i = fromRun; i < runs.size(); ++i) {
        const TranscriptRun& run = runs[i];
        // Only the run where writing resumes is cut: when "Growing" has become "Growing answer",
        // fromChar is 7 and " answer" is all that is inserted.
        const QString piece = i == fromRun && fromChar > 0 ? run.text.sliced(fromChar) : run.text;
        cursor.insertText(piece, transcriptFormat(run, palette));
        // Taken from the cursor rather than the text's length, because insertText turns a CRLF
        // into a single paragraph break.
        shown.ends.push_back(cursor.position());
    }
}

void TranscriptDocument::show(std::span<const AssistTurn> turns, const TranscriptPalette& palette) {
    // The formats hold resolved colours, so a new palette makes all written text stale, even where
    // no revision changed.
    if (palette_ != palette) {
        document_->clear();
        shown_.clear();
        palette_ = palette;
    }
    std::size_t same = 0;
    while (same < turns.size() && same < shown_.size() && shown_[same].id == turns[same].id &&
           shown_[same].revision == turns[same].revision)
        ++same;
    // Both lists must be used up: when turns were dropped from the end, same equals turns.size()
    // while shown_ still has entries to remove.
    if (same == turns.size() && same == shown_.size()) return;

    // What follows the unchanged turns is written again; a turn whose id and
    // revision are unchanged keeps its rendered text.
    std::vector<Shown> old(std::make_move_iterator(shown_.begin() + std::ptrdiff_t(same)),
                           std::make_move_iterator(shown_.end()));
    shown_.resize(same);
    // A turn's text in pieces, and where their breaks stand.
    auto textOf = [&](std::size_t index, std::vector<int>& soft) {
        const AssistTurn& turn = turns[index];
        // An unchanged turn behind a changed one is found here and not rendered again. first must
        // agree too, because a text kept from another place could have a separator it should lack,
        // or lack one it needs.
        for (Shown& o : old)
            if (o.id == turn.id && o.revision == turn.revision && o.first == (index == 0) &&
                !o.text.isEmpty()) {
                soft = std::move(o.soft);
                return std::move(o.text);
            }
        TranscriptText text;
        if (index > 0) text.append(AssistTranscriptRenderer::separator());
        text.append(AssistTranscriptRenderer::render(turn));
        return inPieces(std::move(text), soft);
    };

    QTextCursor cursor(document_.get());
    cursor.movePosition(QTextCursor::End);
    int cut = cursor.position();
    std::size_t keepRuns = 0;
    qsizetype keepChars = 0;
    std::optional<Shown> changed;
    if (!old.empty()) {
        cut = old.front().start;
        if (same < turns.size() && old.front().id == turns[same].id) {
            // The same turn, changed: keep the runs its new text starts with.
            Shown& before = old.front();
            Shown now{turns[same].id, turns[same].revision, {}, {}, {}, before.start, same == 0};
            // before.text is still whole after this call: the id is the same, so the revision must
            // differ, and textOf does not hand it out.
            now.text = textOf(same, now.soft);
            const auto& a = before.text.runs();
            const auto& b = now.text.runs();
            while (keepRuns < a.size() && keepRuns < b.size() && a[keepRuns] == b[keepRuns])
                ++keepRuns;
            const int runStart = keepRuns > 0 ? before.ends[keepRuns - 1] : before.start;
            cut = runStart;
            // Within a run that kept its look (a line that grew), its common
            // start stays too, when the run sits in the document unchanged.
            if (keepRuns < a.size() && keepRuns < b.size() && a[keepRuns].sameLook(b[keepRuns]) &&
                before.ends[keepRuns] - runStart == a[keepRuns].text.size()) {
                // The length test above fails for a run with a CRLF, which takes one position less
                // than its text has units. Character offsets would then miss their place, so such
                // a run is written again whole.
                const QString& x = a[keepRuns].text;
                const QString& y = b[keepRuns].text;
                const qsizetype limit = std::min(x.size(), y.size());
                while (keepChars < limit && x[keepChars] == y[keepChars]) ++keepChars;
                // Never between the halves of a surrogate pair.
                if (keepChars > 0 && keepChars < limit && x[keepChars - 1].isHighSurrogate())
                    --keepChars;
                cut = runStart + int(keepChars);
            }
            now.ends.assign(before.ends.begin(), before.ends.begin() + std::ptrdiff_t(keepRuns));
            changed = std::move(now);
        }
    }
    // The removal runs to the end of the document, so the turns after the changed one go too and
    // are inserted again from their kept text.
    cursor.setPosition(cut);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();

    for (std::size_t i = same; i < turns.size(); ++i) {
        if (i == same && changed) {
            write(cursor, *changed, keepRuns, keepChars, palette);
            shown_.push_back(std::move(*changed));
            continue;
        }
        Shown s{turns[i].id, turns[i].revision, {}, {}, {}, cursor.position(), i == 0};
        s.text = textOf(i, s.soft);
        write(cursor, s, 0, 0, palette);
        shown_.push_back(std::move(s));
    }
}

}  // namespace tarnix::assist
