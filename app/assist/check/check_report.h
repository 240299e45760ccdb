// The finished result of one requirements check: which brief and draft were
// compared, each requirement with its status and the findings behind it,
// and the texts the user sees (description, summary, the plain-text
// checklist). A plain value, built on the check's worker thread and read on
// any thread.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "assist/check/check_records.h"

namespace tarnix::assist {

struct AssistCheckReport {
    // One side of the comparison.
    struct Side {
        Uuid sourceID;
        QString title;
        int revision = 0;
        bool isPDF = false;    // the text has pages
        bool isEmpty = false;  // nothing but whitespace and line breaks
        bool operator==(const Side&) const = default;
    };

    enum class Status { met, notMet, needsReview };

    // A place in the draft that backs a verdict.
    struct Evidence {
        QString label;          // "draft lines 4–9, not counted"
        AssistPassage passage;  // id "E{requirement}.{n}"
        bool operator==(const Evidence&) const = default;
    };

    struct Finding {
        Status status = Status::needsReview;
        QString text;
        std::vector<Evidence> evidence;
        bool operator==(const Finding&) const = default;
    };

    struct Result {
        AssistRequirement requirement;
        Status status = Status::needsReview;
        std::vector<Finding> findings;  // one per check, in check order (one when it has none)

        int id() const { return requirement.id; }
        // The evidence of all findings in finding order; an entry's index here
        // is how the model and the checklist address it.
        std::vector<Evidence> evidence() const;
        bool operator==(const Result&) const = default;
    };

    Side brief;
    std::optional<Side> draft;
    std::vector<Result> results;
    std::vector<QString> issues;  // the brief's repeated or conflicting instructions
    bool capped = false;
    std::vector<QString> rules;      // the counting rules the length checks used, each once
    std::vector<QString> documents;  // documents in the context besides the brief
    bool checksFiles = false;        // some requirement checks a file name
    QString today;                   // "Friday 14 March 2025"

    // What was compared, and when.
    QString description() const;
    // "5 requirements: 3 met, 1 not met, 1 needs review.", or why there are none.
    QString summary() const;
    // The whole checklist as plain text.
    QString text() const;
    int count(Status status) const;

    bool operator==(const AssistCheckReport&) const = default;
};

}  // namespace tarnix::assist
