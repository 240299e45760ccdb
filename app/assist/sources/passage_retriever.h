// Chooses the passages that go into a prompt when they do not all fit the
// backend's character budget: the assistant's own tool results first, then
// the passages the user pinned, then the best BM25 matches of the question
// with their neighbours, or, when nothing matches, the beginnings of all
// sources in turn. Reports per source how much was sent and why. Pure
// functions, callable from any thread.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "assist/sources/assist_coverage.h"
#include "assist/sources/assist_source.h"

namespace tarnix::assist {

struct PassageRetriever {
    PassageRetriever() = delete;

    // A source with its passages, in the source's order.
    struct SourcePassages {
        AssistSource source;
        std::vector<AssistPassage> passages;
    };

    // What the user wants the next question to keep.
    struct Pins {
        std::vector<QString> citedIDs;         // passages just cited
        std::optional<QString> openPassageID;  // the passage open in the inspector
        std::vector<QString> pagePassageIDs;   // the passages of a pinned page
    };

    struct Selection {
        std::vector<AssistPassage> passages;         // in source order, then passage order
        std::vector<AssistSourceCoverage> coverage;  // one per source, in input order
        qsizetype characterCount = 0;                // budget units of the chosen passages

        bool operator==(const Selection&) const = default;
    };

    // Budget units: 1 per Unicode scalar, 3 per scalar of the Thai, kana, CJK
    // ideograph and Hangul syllable blocks. The prompt builder measures with it too.
    static qsizetype budgetLength(QStringView text);
    // What a passage costs in a prompt: its trimmed text, its id, its line
    // label and 8 units of framing.
    static qsizetype cost(const AssistPassage& passage);
    // Search terms in text order, with repetitions: case and diacritics
    // folded, split at everything not a letter, mark or digit; CJK-like runs
    // as overlapping pairs of characters; other words of one character and
    // stop words dropped.
    static std::vector<QString> terms(QStringView text);
    // BM25 (k1 1.2, b 0.75, an idf that is always positive) of every passage
    // that holds a query term, by passage id.
    static std::unordered_map<QString, double> bm25(QStringView query,
                                                    std::span<const AssistPassage> passages);
    static Selection select(std::span<const SourcePassages> sources, QStringView query,
                            qsizetype characterBudget, const Pins& pins);
};

}  // namespace tarnix::assist
