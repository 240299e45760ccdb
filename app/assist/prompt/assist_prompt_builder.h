// Turns a question, the passages chosen for it and the earlier exchanges of
// the conversation into the prompt a backend receives, and says before any
// passage is chosen how much of the budget the fixed parts of that prompt
// take. Pure functions on the assistant's records, callable from any thread;
// the same inputs always give the same text.
//
// Everything that comes from a file or from the model (titles, notes,
// passage lines, earlier answers) is written so that it cannot pose as the
// prompt's own markup: attribute values are escaped and kept on one line, and
// a line that would open or close a source block is escaped too.
#pragma once

#include <QString>
#include <QStringView>

#include <span>

#include "assist/sources/assist_prompt.h"
#include "assist/sources/assist_source.h"
#include "assist/sources/fit_estimate.h"
#include "assist/sources/passage_retriever.h"

namespace tarnix::assist {

struct AssistPromptBuilder {
    AssistPromptBuilder() = delete;

    // One earlier question with the answer stored in its turn.
    struct Exchange {
        QString question;
        QString answer;  // citations included

        bool operator==(const Exchange&) const = default;
    };

    // The earlier exchanges as they go into a prompt.
    struct History {
        QString text;       // empty when nothing fits
        int exchanges = 0;  // how many `text` holds

        bool operator==(const History&) const = default;
    };

    // An answer cut to this many characters enters the history with " …".
    static constexpr qsizetype kHistoryAnswerCharacters = 1200;

    // The instructions every prompt carries, unchanged.
    static const QString& systemText();

    // `sources` in the session's order; `includeImages`: the backend takes pictures.
    static AssistPrompt prompt(const QString& question,
                               const PassageRetriever::Selection& selection,
                               std::span<const AssistSource> sources, const History& history,
                               int maxOutputTokens, bool includeImages);
    // The newest exchanges that fit `limit` characters, oldest first, their
    // answers without citation marks.
    static History history(std::span<const Exchange> exchanges, qsizetype limit);
    // In budget units: the system text, the question, the history, the
    // framing of every source and, with `includeImages`, every picture.
    static qsizetype fixedCost(const QString& question, const History& history,
                               std::span<const AssistSource> sources, bool includeImages);

    // An attribute value: & " < > escaped, line breaks written as spaces.
    static QString attributeValue(QStringView text);
    // A line that would open or close a source block, after any leading
    // spaces, gets its "<" as "&lt;".
    static QString guardedLines(QStringView text);
};

// The fit estimate's view of the fixed cost: a prompt without history.
class AssistPromptBuilderCost final : public AssistPromptCost {
  public:
    qsizetype fixedCost(const QString& question, std::span<const AssistSource> sources,
                        bool includeImages) const override {
        return AssistPromptBuilder::fixedCost(question, {}, sources, includeImages);
    }
};

}  // namespace tarnix::assist
