// The calculator of the Calculate tool: pure functions that total the
// worksheet's ticked rows per currency (never converting), write the
// formulas, compare the totals with the totals the documents state, warn
// about rows that may be counted twice or read wrongly, split a single total
// to the minor unit, and write numbers, money and the plain-text calculation.
// All arithmetic is exact decimal arithmetic; no floating point anywhere.
// Safe on any thread (the number formatters are cached per thread).
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "assist/calculation/calculation_records.h"

namespace tarnix::assist {

class AssistCalculator {
  public:
    AssistCalculator() = delete;

    // ---- evaluation

    // The calculation of the rows (ticked or not), the people count of an
    // equal split and the share spec of a percent or weight split.
    static AssistCalculationResult evaluate(std::span<const AssistCalculationEntry> entries,
                                            int people, const QString& shareSpec,
                                            const QLocale& locale);
    // Display digits for a currency: 0 for a whole-unit currency, else 2,
    // raised to the largest of the lines' digits, at most 4.
    static int displayDigits(const std::optional<QString>& currency,
                             std::span<const qint64> inputs);
    // The rows read as a stated total (category `total`), ticked or not.
    static std::vector<AssistCalculationEntry> statedTotalEntries(
        std::span<const AssistCalculationEntry> entries);

    // ---- splits

    struct Percents {
        std::vector<numeric::Decimal> values;
        bool operator==(const Percents&) const = default;
    };
    struct Weights {
        std::vector<std::int64_t> values;
        bool operator==(const Weights&) const = default;
    };
    struct Invalid {
        QString message;
        bool operator==(const Invalid&) const = default;
    };
    using ShareParse = std::variant<Percents, Weights, Invalid>;

    // "60% 40%", "2 1", "60%,40%"…: 2 to 99 percents or positive weights.
    static ShareParse parseShareSpec(const QString& spec);
    // Empty, blank or readable: the field shows no fault while it is typed.
    static bool shareSpecIsSettled(const QString& spec);
    // Fills the result's shares and split detail, or appends a warning.
    // `spec` is trimmed and not empty.
    static void applyShareSpec(AssistCalculationResult& result, const QString& spec,
                               const QLocale& locale);
    struct Allocation {
        std::vector<numeric::Decimal> shares;
        bool remainder = false;  // minor units were handed out one by one
    };
    // The total divided in proportion to the parts, exactly in minor units
    // of `digits`; the left-over units go one each to the shares whose part
    // is above zero, in order.
    static Allocation allocate(const numeric::Decimal& total,
                               std::span<const numeric::Decimal> parts, int digits);
    // An equal split: those who pay one minor unit more first; at most two
    // shares, none for fewer than two people.
    static std::vector<AssistCalculationResult::Share> split(const numeric::Decimal& total,
                                                             int people, int digits);

    // ---- text

    // The value with exactly `digits` fraction digits in the locale's
    // writing, grouped, halves away from zero, minus as "−" (U+2212).
    static QString format(const numeric::Decimal& value, int digits, const QLocale& locale);
    // The value with its currency: "12.50 EUR", "12.50 kr", "$12.50", "−$5.00".
    static QString money(const numeric::Decimal& value, const std::optional<QString>& currency,
                         int digits, const QLocale& locale);
    // "a", "a and b", "a, b and c".
    static QString list(std::span<const QString> items);
    // An equal split: "$33.34 for 1 person, $33.33 each for 2".
    static QString shareText(std::span<const AssistCalculationResult::Share> shares,
                             const AssistCalculationResult::Total& total, const QLocale& locale);
    // The plain-text calculation; empty without lines.
    static QString text(const AssistCalculationResult& result,
                        std::span<const AssistStatedPeriod> periods, const QLocale& locale);

    // The closing line of the exported calculation.
    static const QString kProvenance;
    // The warning in place of shares that would not add up to the total
    // shown: its minor units pass the decimal's 38 digits.
    static const QString kTooLargeToSplit;
};

}  // namespace tarnix::assist
