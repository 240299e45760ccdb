// The one adapter from transcript runs to Qt's rich text: each run becomes
// text inserted through a QTextCursor with a QTextCharFormat (font, colour,
// anchor, tool tip, underline, strike-through). Nothing goes through HTML or
// Markdown import, and the document never loads a resource.
//
// Roles resolve per appearance: the label colours of the light or dark
// palette, the system orange, purple and red, links in `Glass::accentInk`,
// code in the fixed-pitch font. A run with a link is drawn as a link (the
// accent ink, underlined), as a text view draws its links.
//
// Main thread only (fonts and documents belong to the GUI thread).
#pragma once

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assist/sources/assist_turn.h"
#include "assist/transcript/transcript_text.h"

namespace tarnix::assist {

// The colours of the roles in one appearance.
struct TranscriptPalette {
    QColor label, secondary, tertiary, orange, purple, red, accentInk;

    static TranscriptPalette resolved(bool isDark, bool increasedContrast);
    // The appearance of the moment.
    static TranscriptPalette current();

    const QColor& color(TranscriptColor role) const;
    bool operator==(const TranscriptPalette&) const = default;
};

// The font of a role, made once on first use.
const QFont& transcriptFont(TranscriptFont role);

QTextCharFormat transcriptFormat(const TranscriptRun& run, const TranscriptPalette& palette);
// Inserts the runs at the cursor, which ends after them.
void insertTranscript(QTextCursor& cursor, const TranscriptText& text,
                      const TranscriptPalette& palette);

// A QTextDocument kept in step with a conversation's turns. A turn is
// rendered again only when its id or revision changed, and only the part of
// the document from its first changed run on is replaced, so a redraw while
// an answer streams costs the streaming turn's tail, not the transcript.
//
// Laying out a paragraph costs time in its whole length, and a paragraph is
// laid out again whenever text is added to it: an answer of one endless line
// would cost its whole length at every redraw. So a paragraph longer than
// kPieceUnits is written in pieces: a paragraph break of the document's own
// after the first space past three quarters of a piece (or at the piece's
// end), decided by the text before it alone, so a growing answer keeps the
// pieces it has. `softBreaks` tells those breaks from the text's own.
class TranscriptDocument {
  public:
    static constexpr qsizetype kPieceUnits = 1000;

    TranscriptDocument();
    ~TranscriptDocument();
    TranscriptDocument(const TranscriptDocument&) = delete;
    TranscriptDocument& operator=(const TranscriptDocument&) = delete;

    // Owned here; views show it and never edit it.
    QTextDocument* document() const { return document_.get(); }

    // The turns in order, with the separator between two; an appearance
    // change writes everything again.
    void show(std::span<const AssistTurn> turns, const TranscriptPalette& palette);
    void show(std::span<const AssistTurn> turns) { show(turns, TranscriptPalette::current()); }
    // Where the newest turn's text begins (its separator); 0 without turns.
    int lastTurnStart() const { return shown_.empty() ? 0 : shown_.back().start; }
    // The positions in [from, to) of the paragraph breaks the document put
    // into long paragraphs, ascending.
    std::vector<int> softBreaks(int from, int to) const;

  private:
    struct Shown {
        Uuid id;
        int revision = 0;
        TranscriptText text;    // separator included for every turn but the first,
                                // long paragraphs in pieces
        std::vector<int> soft;  // where the pieces' breaks stand in `text`
        std::vector<int> ends;  // the document position after each run
        int start = 0;
        bool first = false;  // no separator in front
    };

    // Writes the runs of `shown` from run `fromRun`, character `fromChar` on.
    static void write(QTextCursor& cursor, Shown& shown, std::size_t fromRun, qsizetype fromChar,
                      const TranscriptPalette& palette);

    std::unique_ptr<QTextDocument> document_;
    std::optional<TranscriptPalette> palette_;
    std::vector<Shown> shown_;
};

}  // namespace tarnix::assist
