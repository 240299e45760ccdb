// The amount reader's table rules (not part of its interface): the delimited
// layout of a text (";" or "," separated rows), the cells of a line (tabs
// always split), the row currency and the label, category and credit mark of
// an amount in a table cell, led by its column's header.
#pragma once

#include <QString>

#include <cstdint>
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

// One row of a text: a line, or the lines a quoted cell of a delimited row
// runs over (its `line` then spans them, with the first one's number and
// page), and the row's delimiters outside quotes (nothing when it is no
// delimited row: a "," followed by a space).
struct Row {
    AssistTextLine line;
    std::optional<std::vector<qsizetype>> separators;
};
// The rows of a text read with `delimiter`, by the quoting rules of the
// Convert tool's table reader: a cell that starts, after spaces, with a
// double quote runs to the quote that is followed by spaces and then the
// delimiter or the end of a line, "" standing for a quote inside it, and may
// hold line breaks (never a page's end). A quote that is not closed so is an
// ordinary character. At most `most` lines are read.
std::vector<Row> rows(std::span<const AssistTextLine> lines, const QString& text,
                      char16_t delimiter, std::size_t most = SIZE_MAX);
// Each line a row of its own (a text without a delimited layout).
std::vector<Row> lineRows(std::span<const AssistTextLine> lines);

std::optional<CSVLayout> csvLayout(std::span<const AssistTextLine> lines, const QString& text);
std::vector<TextRange> fields(const Row& row, const QString& text,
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
