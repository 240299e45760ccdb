// The amount reader's line rules (not part of its interface): candidates
// made from matches of the amount pattern, the repairs of mis-split
// neighbours, the keep-or-reject test and the sign of a kept amount.
// Positions are UTF-16 units of the whole source text.
#pragma once

#include <QString>

#include <optional>
#include <span>
#include <vector>

#include "assist/calculation/amount_rules.h"

namespace tarnix::assist::amount_lines {

// One match of the amount pattern before it is judged.
struct Candidate {
    int lineIndex = 0;
    TextRange core;      // currency, sign and number
    TextRange numRange;  // the number alone
    QString number;      // as written, with its separators
    std::optional<QString> prefix;
    std::optional<QString> suffix;
    bool innerMinus = false;   // a minus between a currency before and the number
    bool joined = false;       // two space-separated groups made one
    std::optional<int> field;  // the table cell, on a line of two or more cells
    bool operator==(const Candidate&) const = default;
};

struct DateRange {
    TextRange range;
    bool isShort = false;  // day and month only ("12.05.")
};

struct Signed {
    bool negative = false;
    TextRange range;  // the amount with the sign or marker taken into it
};

// The candidate of the current match of `m`, searched in a text whose first
// unit lies at `offset` of `text`.
Candidate candidate(const icu::RegexMatcher& m, qsizetype offset, int lineIndex,
                    std::optional<int> field, const QString& text);
// A currency after a bare whole number directly followed by another amount
// moves to that amount ("Qty 2 EUR 15.00").
std::vector<Candidate> releaseSuffixes(std::vector<Candidate> candidates, const QString& text);
// Thousands separated by plain spaces, matched as two candidates, become one.
std::vector<Candidate> joinSpaceGroups(const std::vector<Candidate>& candidates,
                                       const QString& text);
// The dates and times of a line (`lineText` is the text of `line`).
std::vector<DateRange> dateRanges(const QString& lineText, TextRange line);
// Whether a candidate is money.
bool keep(const Candidate& c, std::span<const DateRange> dates, const QString& text,
          TextRange line);
// The sign and final range of a kept amount.
Signed sign(const Candidate& c, const QString& text, TextRange line);
// The note of a number that may be two.
QString mergedNote(const QString& number);

}  // namespace tarnix::assist::amount_lines
