// The one-line preview shown while a question is typed: the same retrieval
// the question would run, with the same budget, saying per source how much
// would fit. It runs the full term scoring, so callers run it off the main
// thread after a pause in typing.
#pragma once

#include <QString>

#include <optional>
#include <span>

#include "assist/sources/assist_backend.h"
#include "assist/sources/passage_retriever.h"

namespace tarnix::assist {

// What a prompt costs before any passage, in budget units: the prompt
// builder's to say (instructions, question, framing of each source, pictures).
class AssistPromptCost {
  public:
    virtual ~AssistPromptCost() = default;
    // For a prompt without earlier exchanges.
    virtual qsizetype fixedCost(const QString& question, std::span<const AssistSource> sources,
                                bool includeImages) const = 0;
};

struct AssistFitEstimate {
    AssistFitEstimate() = delete;

    // "Estimate · Contract.pdf: 12 of 85 passages, matched · Notes: all 3
    // passages fit · Screenshot: no text was recognized"; nothing when there
    // are no passages and no picture without text.
    static std::optional<QString> describe(
        const QString& question, std::span<const AssistSource> sources,
        std::span<const PassageRetriever::SourcePassages> entries, const AssistBudget& budget,
        bool includeImages, const PassageRetriever::Pins& pins, const AssistPromptCost& promptCost);
    // The phrase for one source: "all of it fits", "12 of 85 passages, matched", …
    static QString cut(const AssistSourceCoverage& coverage);
};

}  // namespace tarnix::assist
