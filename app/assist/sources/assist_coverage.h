// How much of one source went into a question's prompt, and what happened to
// the passages the user wanted kept. The retriever makes these records; the
// session stores them with the turn and writes each `summary` into its line.
#pragma once

#include <QString>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

struct AssistSourceCoverage {
    // How a source's passages were chosen.
    enum class Strategy {
        all,      // every passage was sent
        matched,  // the best matches, their neighbours and the pinned passages
        leading,  // nothing matched: the first passages
        pinned,   // a tool's result, passage after passage as far as it fitted
        kept,     // nothing matched: the passages the user wanted kept
    };

    Uuid sourceID;
    QString sourceTitle;
    int sentPassages = 0;
    int totalPassages = 0;
    Strategy strategy = Strategy::all;
    int keptCited = 0;     // passages just cited that were kept
    int droppedCited = 0;  // passages just cited that did not fit
    bool keptOpenPassage = false;
    bool droppedOpenPassage = false;
    bool askedAboutPage = false;
    int droppedPagePassages = 0;

    // "Report (3 of 40 passages, matched to the question); kept the passages
    // just cited; 2 passages of this page did not fit".
    QString summary() const;

    bool operator==(const AssistSourceCoverage&) const = default;
};

}  // namespace tarnix::assist
