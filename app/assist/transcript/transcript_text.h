// The transcript's rich text as plain values: a list of runs, each a stretch
// of text with one look (a font role, a colour role, a link, a tool tip,
// underline and strike-through). The renderer builds it without any font or
// colour of its own; the document adapter (transcript_document.h) resolves
// the roles for the appearance on show and writes the runs into a
// QTextDocument. Model text never becomes markup on the way.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarnix::assist {

enum class TranscriptFont {
    body,            // 14, regular
    question,        // 14, semibold
    meta,            // 11, regular
    code,            // the fixed-pitch font, 12
    heading,         // 13, bold
    strong,          // 14, bold
    emphasis,        // the system font, 14, regular, italic
    strongEmphasis,  // the system font, 14, bold, italic
    sourcesHeading,  // 11, semibold
};

enum class TranscriptColor { label, secondary, tertiary, orange, purple, red, accentInk };

struct TranscriptRun {
    QString text{};
    TranscriptFont font = TranscriptFont::body;
    TranscriptColor color = TranscriptColor::label;
    QString link{};     // the URL; empty: no link
    QString toolTip{};  // empty: none
    bool underline = false;
    bool strikeThrough = false;

    // Everything but the text is equal.
    bool sameLook(const TranscriptRun& other) const;
    bool operator==(const TranscriptRun&) const = default;
};

class TranscriptText {
  public:
    TranscriptText() = default;
    explicit TranscriptText(TranscriptRun run) { append(std::move(run)); }

    // Joins the run to the last one when both look the same; an empty run
    // adds nothing.
    void append(TranscriptRun run);
    void append(const TranscriptText& text);
    void append(TranscriptText&& text);

    const std::vector<TranscriptRun>& runs() const { return runs_; }
    // The characters of every run in order.
    QString string() const;
    qsizetype length() const;
    bool isEmpty() const { return runs_.empty(); }

    // A change of look over [from, to), and a run to insert right after it.
    struct Restyle {
        qsizetype from = 0;
        qsizetype to = 0;
        std::function<void(TranscriptRun&)> change;
        std::optional<TranscriptRun> after;
    };
    // Applies the changes in one pass, splitting runs at their ends. The
    // ranges count UTF-16 units of string() before any insertion, in
    // ascending order and not overlapping.
    void restyle(const std::vector<Restyle>& changes);

    bool operator==(const TranscriptText&) const = default;

  private:
    std::vector<TranscriptRun> runs_;
};

}  // namespace tarnix::assist
