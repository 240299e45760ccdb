// The amount reader's label steps over a whole text (not part of its
// interface): labels from the lines above, unit prices, the billing period.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <span>
#include <utility>

#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/amount_rules.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist::amount_labels {

// A found amount with the index of its line.
using IndexedFound = std::pair<int, AmountExtractor::Found>;

// Labels for the lines of label-less amounts, taken from the name lines
// above a block of them.
std::map<int, QString> labelsFromAbove(std::span<const IndexedFound> found,
                                       std::span<const AssistTextLine> lines, const QString& text);
// Marks an amount that another amount of its line multiplies by a quantity;
// that line total, when it has no label, takes the unit price's.
void markUnitPrices(std::span<IndexedFound> found, std::span<const AssistTextLine> lines,
                    const QString& text);
// Whether the text names a balance or a tax (the word lists of the categories).
bool hasBalanceWords(const QString& text);
bool hasTaxWords(const QString& text);

// The first billing period stated, with a digit in it.
std::optional<AmountExtractor::Period> period(std::span<const AssistTextLine> lines,
                                              const QString& text);

}  // namespace tarnix::assist::amount_labels
