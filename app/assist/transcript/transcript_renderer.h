// The assistant's transcript as rich text: for each turn the question, a
// meta line (the backend, what context was sent, a link to the request), a
// status line while the answer is pending, the answer with light Markdown
// and clickable passage citations, and footnotes that list the cited
// passages, flag citations the passages do not support or that were never
// sent, close a stopped or failed turn, and point to Calculate, Compare and
// Check where a model is likely to be wrong. Also the plain-text copy of an
// answer, and the in-app links `tarnixassist://passage/<turn>/<id>` and
// `tarnixassist://request/<turn>`.
//
// Pure functions without state, on the main thread. Texts are runs with font
// and colour roles (transcript_text.h); Markdown is parsed line by line into
// runs, never handed to a rich-text importer.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <span>
#include <vector>

#include "assist/sources/assist_turn.h"
#include "assist/transcript/transcript_text.h"

namespace tarnix::assist {

struct AssistTranscriptRenderer {
    AssistTranscriptRenderer() = delete;

    // A transcript link: one passage sent with a turn, or a turn's request.
    struct Link {
        enum class Kind { passage, request };

        Kind kind = Kind::request;
        Uuid turn;
        QString passageID;  // passage links only: "P" and digits

        static Link passage(Uuid turn, QString id) { return {Kind::passage, turn, std::move(id)}; }
        static Link request(Uuid turn) { return {Kind::request, turn, {}}; }

        // tarnixassist://passage/<TURN UUID>/<id> or tarnixassist://request/<TURN UUID>,
        // the UUID in upper case with hyphens.
        QString url() const;
        // The link a URL stands for; none for anything but a well-formed
        // transcript link.
        static std::optional<Link> from(const QUrl& url);

        bool operator==(const Link&) const = default;
    };

    // What a click on a link of the transcript does: a transcript link opens
    // its inspector, a web link written by the model opens in the browser,
    // anything else does nothing (never the desktop's URL handler).
    struct LinkTarget {
        std::optional<Link> inspect;
        std::optional<QUrl> browse;  // http and https only
    };
    static LinkTarget target(const QUrl& url);

    // Where the transcript is shown, which decides how its hints reach the
    // tools: the assistant's pane opens them with its own keys; the "Ask
    // about this file" card has no tool panes and none of their keys.
    enum class Shown { inPane, inCard };

    // One turn: question, meta line, status line, answer, footnotes.
    static TranscriptText render(const AssistTurn& turn, Shown shown = Shown::inPane);
    // The turns in order with `separator()` between two; empty for none.
    static TranscriptText render(std::span<const AssistTurn> turns, Shown shown = Shown::inPane);
    // Two line breaks between two turns.
    static TranscriptText separator();

    // The answer trimmed, a line saying it is incomplete when it was
    // stopped or failed, then "Sources:" and a line per cited passage.
    static QString copyText(const AssistTurn& turn);

    static TranscriptText meta(const AssistTurn& turn);
    // The answer with Markdown styling and citation links.
    static TranscriptText answer(const AssistTurn& turn);
    // The block pass: code fences, headings; other lines through inlineLine.
    static TranscriptText markdown(const QString& text);
    // The inline pass of one line: emphasis, strong, code, strike-through,
    // and web links.
    static TranscriptText inlineLine(const QString& line);
    static TranscriptText footnotes(const AssistTurn& turn, Shown shown = Shown::inPane);
    // One line per sent passage of the ids: "P3: Report, page 2".
    static QString tooltip(std::span<const QString> ids, const AssistTurn& turn);

    // Whether a question asks what differs between texts (the Compare hint's test).
    static bool asksForComparison(const QString& question);
    static bool asksForArithmetic(const QString& question);
    static bool asksForRequirementsCheck(const QString& question);
    // Source blocks of a request that sent passages, derived sources not counted.
    static qsizetype textSourceCount(const QString& request);
    // Whether a request sent a source of this kind: only the opening lines
    // of its source blocks are read, which passage text cannot forge.
    static bool requestHasKind(const QString& request, const AssistSourceKind& kind);

    static TranscriptText plain(const QString& text, TranscriptFont font, TranscriptColor color);
    // Link colour and a single underline.
    static TranscriptText link(const QString& text, const Link& target, TranscriptFont font);
};

}  // namespace tarnix::assist
