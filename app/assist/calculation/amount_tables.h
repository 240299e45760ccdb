// The amount reader's table rules (not part of its interface): the delimited
// layout of a text (";" or "," separated rows), the cells of a line (tabs
// always split), the row currency and the label, category and credit mark of
// an amount in a table cell, led by its column's header.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "assist/calculation/amount_extractor.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist::amount_tables {

struct CSVLayout {
    char16_t delimiter = u';';
    int delimiterCount = 0;  // a trailing delimiter counted
};

using FieldsByLine = std::map<int, std::vector<TextRange>>;

std::optional<CSVLayout> csvLayout(std::span<const AssistTextLine> lines, const QString& text);
std::vector<TextRange> fields(TextRange line, const QString& text,
                              const std::optional<CSVLayout>& layout);
// The first cell that is a currency code.
std::optional<QString> rowCurrency(std::span<const TextRange> cells, const QString& text);

// What the table rules make of one amount in a cell; nothing drops it.
struct TableAmount {
    QString label;
    AssistAmount::Category category = AssistAmount::Category::charge;
    bool creditRow = false;
};
std::optional<TableAmount> tableAmount(int field, int lineIndex, const FieldsByLine& fieldsByLine,
                                       const std::set<int>& amountCells, const QString& text);

}  // namespace tarnix::assist::amount_tables
