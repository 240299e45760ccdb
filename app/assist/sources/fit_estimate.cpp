/*
 * Turns a trial retrieval into one line of text that says how much of the sources would fit the
 * prompt. describe first collects notes for pictures without text, then takes the fixed prompt
 * cost off the budget and hands the rest to PassageRetriever::select. The coverage that comes back
 * is worded by cut, source by source, and the picture notes follow at the end.
 */
#include "assist/sources/fit_estimate.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

#include "assist/sources/text_units.h"

namespace tarnix::assist {

QString AssistFitEstimate::cut(const AssistSourceCoverage& coverage) {
    // The default locale formats the digits, so the same count can read differently from one
    // locale to another.
    const QLocale locale;
    const QString n = locale.toString(coverage.totalPassages);
    const QString part = locale.toString(coverage.sentPassages) + QStringLiteral(" of ") + n;
    using Strategy = AssistSourceCoverage::Strategy;
    switch (coverage.strategy) {
        case Strategy::all:
            return coverage.totalPassages == 1
                       ? QStringLiteral("all of it fits")
                       : QStringLiteral("all ") + n + QStringLiteral(" passages fit");
        case Strategy::matched:
            return part + QStringLiteral(" passages, matched");
        case Strategy::leading:
            return part + QStringLiteral(" passages, the beginning, nothing matched");
        case Strategy::pinned:
            return part + QStringLiteral(" passages, in order");
        case Strategy::kept:
            return part + QStringLiteral(" passages, kept");
    }
    return {};
}

std::optional<QString> AssistFitEstimate::describe(
    const QString& question, std::span<const AssistSource> sources,
    std::span<const PassageRetriever::SourcePassages> entries, const AssistBudget& budget,
    bool includeImages, const PassageRetriever::Pins& pins, const AssistPromptCost& promptCost) {
    QStringList imageNotes;
    for (const AssistSource& source : sources) {
        // all_of is true for an empty range, so a source with no text at all counts like one
        // holding just spaces and line breaks.
        const bool noText = std::all_of(source.text.begin(), source.text.end(),
                                        [](QChar c) { return isSpaceOrLineBreak(c.unicode()); });
        if (noText && source.image)
            imageNotes << source.title +
                              (includeImages
                                   ? QStringLiteral(": no text was recognized, image attached")
                                   : QStringLiteral(": no text was recognized"));
    }
    if (entries.empty() && imageNotes.isEmpty()) return std::nullopt;
    const qsizetype fixed = promptCost.fixedCost(question, sources, includeImages);
    // A fixed cost above the budget leaves zero, not a negative figure: 200 minus 500 gives 0, and
    // then no passage fits.
    const qsizetype characters = std::max<qsizetype>(0, budget.promptCharacters - fixed);
    const PassageRetriever::Selection selection =
        PassageRetriever::select(entries, question, characters, pins);
    QStringList parts{QStringLiteral("Estimate")};
    for (const AssistSourceCoverage& coverage : selection.coverage) {
        // A source without passages would read "0 passages fit", so it gets no phrase.
        if (coverage.totalPassages > 0)
            parts << coverage.sourceTitle + QStringLiteral(": ") + cut(coverage);
    }
    parts << imageNotes;
    return parts.join(itemSeparator());
}

}  // namespace tarnix::assist
