// The records the calculation worksheet is made of and the calculator
// returns: one worksheet row, the evaluated calculation with its totals and
// shares, and the outcome of a stated-total match. Plain values, copied
// freely; all changes to rows are made by the worksheet.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "assist/calculation/amount_extractor.h"
#include "numeric/decimal.h"

namespace tarnix::assist {

// One row of the worksheet: an amount read from a source, or one the user
// typed (no `amount`).
struct AssistCalculationEntry {
    enum class Operation { add, subtract };

    QString id;                          // "A" and a number (read) or "M" and a number (typed)
    std::optional<AssistAmount> amount;  // as read; never changed after the row is made
    QString label;                       // shown for the row
    bool included = false;               // ticked: takes part in the calculation
    Operation operation = Operation::add;
    numeric::Decimal value;           // the value the calculation uses, signed
    std::optional<QString> currency;  // as the amount records carry it; absent when unknown
    qint64 fractionDigits = 2;        // digits to show for the value
    bool confirmed = false;           // the user typed a correction for a read row
    bool currencyAssumed = false;     // a typed row took the other ticked rows' currency

    bool isManual() const { return !amount.has_value(); }
    // A read row whose value or currency is no longer the amount's.
    bool isCorrected() const {
        return amount && (!(value == amount->value) || currency != amount->currency);
    }
    // The amount's ambiguity note while the row is neither corrected nor confirmed.
    std::optional<QString> unresolvedAmbiguity() const {
        if (!amount || isCorrected() || confirmed) return std::nullopt;
        return amount->ambiguity;
    }
    // The value as it counts: negated for a subtracted row.
    numeric::Decimal signedValue() const {
        return operation == Operation::subtract ? -value : value;
    }

    bool operator==(const AssistCalculationEntry&) const = default;
};

// An evaluated calculation.
struct AssistCalculationResult {
    struct Total {
        std::optional<QString> currency;  // exactly as the rows carry it; none without currency
        numeric::Decimal value;           // sum of the signed values of its lines
        int digits = 2;                   // display digits, 0 to 4
        int count = 0;                    // lines in this currency
        bool operator==(const Total&) const = default;
    };
    struct Share {
        int people = 1;                // how many people pay `value`
        numeric::Decimal value;        // what each of them pays, with the total's sign
        std::optional<QString> label;  // "60%" or "×2"; none for an equal split
        bool operator==(const Share&) const = default;
    };

    std::vector<AssistCalculationEntry> lines;  // the ticked rows, in worksheet order
    std::vector<Total> totals;                  // one per currency, in order of first appearance
    std::vector<QString> formulas;              // one per total
    std::vector<QString> checks;                // comparisons with the stated totals
    std::vector<QString> warnings;              // findings that may make a total wrong
    std::vector<QString> notes;                 // assumed and missing currencies, corrections
    std::vector<Share> shares;                  // the split of the single total
    int people = 1;                             // the requested people, at least 1
    std::optional<QString> splitDetail;         // the sentence of a percent or weight split

    bool operator==(const AssistCalculationResult&) const = default;
};

// What the stated-total match found.
struct AssistCalculationMatchOutcome {
    enum class Kind { matched, noMatch, noStatedTotal };
    Kind kind = Kind::noStatedTotal;
    int count = 0;                      // matched: the rows ticked
    std::optional<AssistAmount> total;  // matched: the stated total they add up to
    int totals = 0;                     // noMatch: the stated totals taken up (at least 1)

    static AssistCalculationMatchOutcome matched(int count, AssistAmount total) {
        return {Kind::matched, count, std::move(total), 0};
    }
    static AssistCalculationMatchOutcome noMatch(int totals) {
        return {Kind::noMatch, 0, std::nullopt, totals};
    }
    static AssistCalculationMatchOutcome noStatedTotal() { return {}; }
    bool operator==(const AssistCalculationMatchOutcome&) const = default;
};

}  // namespace tarnix::assist
