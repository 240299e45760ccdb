// Turns and passages for the transcript's tests, and a look at the runs of
// a text by their characters.
#pragma once

#include <QString>

#include <optional>
#include <ostream>
#include <vector>

#include "assist/sources/assist_turn.h"
#include "assist/transcript/transcript_text.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tarnix::assist::transcript_test {

inline const Uuid& turnID() {
    static const Uuid id = *Uuid::parse("0b7e1f5c-3a2d-4c8e-9f10-a1b2c3d4e5f6");
    return id;
}

inline AssistPassage passage(const QString& id, const QString& text, int line = 1,
                             const QString& title = QStringLiteral("Report")) {
    AssistPassage p;
    p.id = id;
    p.sourceTitle = title;
    p.lineStart = line;
    p.lineEnd = line;
    p.text = text;
    return p;
}

// A complete turn with an answer, the passages it sent and a request.
inline AssistTurn answeredTurn(const QString& answer, std::vector<AssistPassage> sent = {}) {
    AssistTurn turn;
    turn.id = turnID();
    turn.question = QStringLiteral("What does the report say?");
    turn.backend.mode = AssistMode::local;
    turn.backend.provider = QStringLiteral("Ollama");
    turn.backend.model = QStringLiteral("llama3");
    turn.state = AssistTurn::State::complete();
    turn.answer = answer;
    turn.sentPassages = std::move(sent);
    return turn;
}

// The look of the run that holds the first occurrence of `piece` whole
// (its text set to `piece`); none when no single run holds it.
inline std::optional<TranscriptRun> runOf(const TranscriptText& text, const QString& piece) {
    const qsizetype at = text.string().indexOf(piece);
    if (at < 0) return std::nullopt;
    qsizetype start = 0;
    for (const TranscriptRun& run : text.runs()) {
        if (start <= at && at + piece.size() <= start + run.text.size()) {
            TranscriptRun out = run;
            out.text = piece;
            return out;
        }
        start += run.text.size();
    }
    return std::nullopt;
}

}  // namespace tarnix::assist::transcript_test
