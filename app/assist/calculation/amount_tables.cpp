/*
 * Turns lines of text into table cells and works out what an amount in a cell means from its
 * column heading and its row neighbours. The layout step reads the rows once per candidate
 * delimiter and throws them away, so a caller reads them again with the delimiter it found, or one
 * row per line when there is none, before cutting them into cells. The amount step needs the cells
 * of the earlier lines too, since it looks up headings there. Nothing is kept between calls but
 * the compiled heading patterns.
 */
#include "assist/calculation/amount_tables.h"

#include <QStringList>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "assist/calculation/amount_labels.h"
#include "assist/calculation/amount_rules.h"
#include "assist/compare_convert/conversion_text.h"

namespace tarnix::assist::amount_tables {
namespace {

using amount_rules::Rule;
using Category = AssistAmount::Category;

// A cap on lines, not rows: a table that starts below it has no say in the layout.
constexpr qsizetype kLayoutLines = 5000;

// Anchored at both ends, so only a heading that is one of these words as a whole rules a column
// out: "Rate" does, "Rate total" does not.
const Rule& nonMoneyColumn() {
    static const Rule rule(
        uR"((?i)^(qty|quantity|menge|anzahl|quantité|cantidad|hours?|hrs|stunden|heures|units?|rate|unit ?price|price per|einzelpreis|prix unitaire|precio unitario|stückpreis|%|vat ?%|tax ?%)$)"_qs);
    return rule;
}
// Kept apart from the patterns above because such a heading alone may well be the amount;
// isNonMoney drops it only beside a total column.
const Rule& priceColumn() {
    static const Rule rule(uR"((?i)^(price|preis|prix|precio|prijs)$)"_qs);
    return rule;
}
// Not anchored, unlike the other two: "Total EUR" and "Line amount" count as well.
const Rule& totalColumn() {
    static const Rule rule(uR"((?i)total|amount|betrag|montant|importe|bedrag)"_qs);
    return rule;
}

// Case folded, decomposed and without combining marks; no locale.
QString fold(const QString& text) {
    // Case folding comes first, then decomposition splits a letter from its accent so that the
    // loop below can drop the accent: "Gebühr" becomes "gebuhr". The word lists matched against
    // this result must therefore be written in lower case without accents. If the normalizer
    // fails, the text is only case folded and precomposed accents stay.
    icu::UnicodeString u = amount_rules::unicode(text);
    u.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString decomposed = nfd->normalize(u, status);
        if (U_SUCCESS(status)) u = decomposed;
    }
    QString out;
    out.reserve(u.length());
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        const int8_t type = u_charType(c);
        if (type != U_NON_SPACING_MARK && type != U_COMBINING_SPACING_MARK &&
            type != U_ENCLOSING_MARK)
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        // Steps by code point, so a surrogate pair is read and copied once as a whole.
        i = u.moveIndex32(i, 1);
    }
    return out;
}

// True when the text is one of the words or begins with one followed by a space or a full stop.
// "debit eur" matches "debit", while "debitor" does not.
bool starts(const QString& folded, std::initializer_list<const char16_t*> words) {
    for (const char16_t* w : words) {
        const QString word = QString::fromUtf16(w);
        if (folded == word) return true;
        if (folded.startsWith(word) && folded.size() > word.size() &&
            (folded[word.size()] == u' ' || folded[word.size()] == u'.'))
            return true;
    }
    return false;
}

bool hasDigit(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

QString cellText(TextRange cell, const QString& text) {
    return text.mid(cell.location, cell.length);
}

// Where the quoted cell whose opening quote stands at `open` on line
// `first` closes: the line and the position of its closing quote, the one
// followed by spaces and then the delimiter or its line's end. Nothing when
// no quote closes it so before a page or the text ends.
std::optional<std::pair<std::size_t, qsizetype>> closingQuote(std::span<const AssistTextLine> lines,
                                                              std::size_t first, qsizetype open,
                                                              char16_t delimiter,
                                                              const QString& text) {
    for (std::size_t l = first; l < lines.size(); ++l) {
        // A quote left open on one page must not swallow the rows of the next.
        if (l > first && lines[l].page != lines[first].page) return std::nullopt;
        const qsizetype end = lines[l].range.end();
        for (qsizetype j = l == first ? open + 1 : lines[l].range.location; j < end; ++j) {
            if (text[j] != u'"') continue;
            // A doubled quote stands for a quote inside the cell, so both characters are passed
            // over and neither can close it.
            if (j + 1 < end && text[j + 1] == u'"') {
                ++j;
                continue;
            }
            qsizetype k = j + 1;
            while (k < end && (text[k] == u' ' || text[k] == u'\t')) ++k;
            // The first quote that is not doubled decides. With ";" as delimiter, the cell in
            // "a;b" ;c closes at the quote after b, but in "a" b;c text follows that quote, so the
            // answer is nothing and no later quote is tried.
            if (k >= end || text[k] == delimiter) return std::pair(l, j);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The heading of a column is the cell in the same position on the first line of the text that has
// as many cells, provided that line stands above the amount's line. Only that one line is asked:
// if its cell is empty after cleaning or holds a digit, there is no heading, and later lines are
// not tried.
std::optional<QString> header(int field, int lineIndex, std::size_t cellCount,
                              const FieldsByLine& fieldsByLine, const QString& text) {
    for (const auto& [index, cells] : fieldsByLine) {
        if (index >= lineIndex) break;
        if (cells.size() != cellCount) continue;
        if (field < 0 || static_cast<std::size_t>(field) >= cells.size()) return std::nullopt;
        const QString cleaned =
            AmountExtractor::clean(cellText(cells[static_cast<std::size_t>(field)], text));
        if (!cleaned.isEmpty() && !hasDigit(cleaned)) return cleaned;
        return std::nullopt;
    }
    return std::nullopt;
}

// A price column is dropped only when another column's heading names a total. With "Price" and
// "Total" the price is left out, so that one item does not count twice; with "Price" as the only
// money heading it stays.
bool isNonMoney(const QString& head, int field, int lineIndex, std::size_t cellCount,
                const FieldsByLine& fieldsByLine, const QString& text) {
    if (nonMoneyColumn().matches(head)) return true;
    if (priceColumn().matches(head) && cellCount > 0) {
        for (std::size_t k = 0; k < cellCount; ++k) {
            if (static_cast<int>(k) == field) continue;
            const auto other =
                header(static_cast<int>(k), lineIndex, cellCount, fieldsByLine, text);
            if (other && totalColumn().matches(*other)) return true;
        }
    }
    return false;
}

// The order of the tests matters, as the first hit wins: a heading with balance words is a balance
// even if it starts with "credit", and "Net" followed by a tax word is a subtotal, not tax.
// Nothing means that the heading does not settle the category.
std::optional<Category> columnCategory(const QString& head) {
    const QString folded = fold(head);
    // The label helpers get the heading as written; only the word lists here work on the folded
    // text.
    if (amount_labels::hasBalanceWords(head) || folded.startsWith(u"running"_qs) ||
        folded.startsWith(u"closing"_qs))
        return Category::balance;
    if (starts(folded, {u"debit", u"debits", u"soll", u"belastung", u"withdrawal", u"withdrawals",
                        u"paid out", u"money out", u"ausgabe", u"af"}))
        return Category::charge;
    if (starts(folded, {u"credit", u"credits", u"haben", u"deposit", u"deposits", u"paid in",
                        u"money in", u"einnahme", u"bij"}))
        return Category::payment;
    if (starts(folded, {u"net", u"netto", u"ht", u"net amount", u"subtotal", u"nettobetrag"}))
        return Category::subtotal;
    if (amount_labels::hasTaxWords(head)) return Category::tax;
    if (starts(folded, {u"fee", u"fees", u"gebuhr", u"gebuhren", u"frais"}))
        return Category::charge;
    return std::nullopt;
}

// Joins the row's cells that hold a letter, leaving out the amount cells and bare currency codes.
QString csvLabel(std::span<const TextRange> cells, const std::optional<QString>& head,
                 const std::set<int>& amountFields, const std::set<int>& excluded,
                 const QString& text) {
    QStringList kept;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (excluded.contains(static_cast<int>(k))) continue;
        const QString cleaned = AmountExtractor::clean(cellText(cells[k], text));
        const bool letter =
            std::any_of(cleaned.begin(), cleaned.end(), [](QChar c) { return c.isLetter(); });
        if (letter && !AmountExtractor::codes().contains(cleaned)) kept << cleaned;
    }
    QString label = kept.join(u" · "_qs);
    // A row with several amounts would give each the same label, so the heading tells them apart:
    // "Rent (Debit)" and "Rent (Balance)". With no other words in the row, the heading is the
    // whole label.
    if (amountFields.size() > 1 && head)
        label = label.isEmpty() ? *head : label + u" ("_qs + *head + u")"_qs;
    return label;
}

}  // namespace

std::vector<Row> rows(std::span<const AssistTextLine> lines, const QString& text,
                      char16_t delimiter, std::size_t most) {
    // Cut before any quote is looked at, so a quoted cell that would close beyond the limit counts
    // as not closed.
    lines = lines.first(std::min(lines.size(), most));
    std::vector<Row> out;
    out.reserve(lines.size());
    for (std::size_t l = 0; l < lines.size();) {
        const std::size_t first = l;
        std::vector<qsizetype> found;
        bool commaSpace = false;
        bool blank = true;     // the cell so far holds only spaces
        bool literal = false;  // the cell's quote turned out to be text
        for (qsizetype i = lines[l].range.location;;) {
            if (i >= lines[l].range.end()) break;
            const QChar c = text[i];
            if (c == u'"' && blank && !literal) {
                if (const auto closed = closingQuote(lines, l, i, delimiter, text)) {
                    // Jumps to the closing line, which also moves the end that the loop tests
                    // against. Delimiters inside the quotes are thereby never noted, and the outer
                    // loop goes on after the last line used.
                    l = closed->first;
                    i = closed->second + 1;
                    blank = false;
                    continue;
                }
                literal = true;
            } else if (c == delimiter) {
                // One such comma marks the whole row as prose, as in "Dear Sir, thank you".
                if (delimiter == u',' && i + 1 < lines[l].range.end() && text[i + 1] == u' ')
                    commaSpace = true;
                found.push_back(i);
                blank = true;
                literal = false;
                ++i;
                continue;
            }
            if (!conversion::isHorizontalSpace(c)) blank = false;
            ++i;
        }
        Row row{lines[first], std::nullopt};
        row.line.range = {lines[first].range.location,
                          lines[l].range.end() - lines[first].range.location};
        if (!commaSpace) {
            // A delimiter at the very end is not noted. csvLayout and fields look at the row's
            // last character to account for it, so the three places must change together.
            if (!found.empty() && found.back() == row.line.range.end() - 1) found.pop_back();
            row.separators = std::move(found);
        }
        out.push_back(std::move(row));
        l += 1;
    }
    return out;
}

std::vector<Row> lineRows(std::span<const AssistTextLine> lines) {
    std::vector<Row> out;
    out.reserve(lines.size());
    for (const AssistTextLine& line : lines) out.push_back({line, std::nullopt});
    return out;
}

// Tries ";" first and takes it if at least three rows agree on a delimiter count, even when ","
// would fit more rows.
std::optional<CSVLayout> csvLayout(std::span<const AssistTextLine> lines, const QString& text) {
    for (const char16_t delimiter : {u';', u','}) {
        std::map<int, int> perKey;
        for (const Row& row : rows(lines, text, delimiter, kLayoutLines)) {
            const TextRange line = row.line.range;
            const std::optional<std::vector<qsizetype>>& noted = row.separators;
            if (!noted || noted->empty()) continue;
            if (delimiter == u',') {
                std::size_t between = 0;
                for (qsizetype at : *noted)
                    if (at > line.location && at + 1 < line.end() && text[at - 1].isDigit() &&
                        text[at + 1].isDigit())
                        ++between;
                // A row whose commas all stand between digits, such as "Total 1,234.50", holds
                // written numbers rather than cells. One comma elsewhere is enough to keep it:
                // "Rent,1,250" counts with two.
                if (between >= noted->size()) continue;
            }
            // Adds back the delimiter that rows left off: "a;b;c;" has two noted and counts as
            // three, the same as "a;b;c;d".
            const bool trailing = line.length > 0 && text[line.end() - 1] == delimiter;
            ++perKey[static_cast<int>(noted->size()) + (trailing ? 1 : 0)];
        }
        // The most lines win; on a tie the smaller count (the map's order).
        const auto best = std::max_element(perKey.begin(), perKey.end(),
                                           [](auto a, auto b) { return a.second < b.second; });
        if (best != perKey.end() && best->second >= 3) return CSVLayout{delimiter, best->first};
    }
    return std::nullopt;
}

// Cuts at the noted delimiters only if their count fits the layout; otherwise only tabs split the
// row, and without tabs it is a single cell. The row must have been read with the layout's
// delimiter.
std::vector<TextRange> fields(const Row& row, const QString& text,
                              const std::optional<CSVLayout>& layout) {
    const TextRange line = row.line.range;
    std::vector<qsizetype> cuts;
    bool trailingEmpty = false;
    const bool endsWithDelimiter =
        layout && line.length > 0 && text[line.end() - 1] == layout->delimiter;
    if (layout) {
        if (const auto& noted = row.separators) {
            const int n = static_cast<int>(noted->size());
            if (line.length == 0 || n == layout->delimiterCount) {
                if (n == layout->delimiterCount) cuts = *noted;
            } else if (endsWithDelimiter && layout->delimiterCount == n + 1) {
                // With a layout of three, "a;b;c;" has two noted delimiters and gets an empty
                // fourth cell. Without it the row would have fewer cells than its heading line,
                // and header would not find that line.
                cuts = *noted;
                trailingEmpty = true;
            }
        }
    }
    for (qsizetype i = line.location; i < line.end(); ++i)
        if (text[i] == u'\t') cuts.push_back(i);
    if (cuts.empty()) return {line};
    // The tabs were added after the delimiters, and the cells are cut from left to right.
    std::sort(cuts.begin(), cuts.end());
    // Keeps the closing delimiter out of the last cell.
    const qsizetype end = line.end() - (endsWithDelimiter ? 1 : 0);
    cuts.push_back(end);
    std::vector<TextRange> cells;
    qsizetype start = line.location;
    for (const qsizetype cut : cuts) {
        if (cut < start) continue;
        TextRange cell{start, cut - start};
        // Quotes come off only when they are the cell's first and last characters; spaces outside
        // them keep them on. Doubled quotes inside stay doubled, because a cell is a range of the
        // text and not a copy.
        if (cell.length > 1 && text[cell.location] == u'"' && text[cell.end() - 1] == u'"')
            cell = {cell.location + 1, cell.length - 2};
        cells.push_back(cell);
        start = cut + 1;
    }
    if (trailingEmpty) cells.push_back({line.end(), 0});
    return cells;
}

// The code must fill the cell apart from spaces around it; a code next to a number, as in "EUR 5",
// is not found here.
std::optional<QString> rowCurrency(std::span<const TextRange> cells, const QString& text) {
    for (const TextRange cell : cells) {
        const QString t = cellText(cell, text).trimmed();
        if (AmountExtractor::codes().contains(t)) return t;
    }
    return std::nullopt;
}

// The line must be in the map, as `at` throws otherwise. A negative field, or one past the last
// cell, has no heading and is judged by the row alone.
std::optional<TableAmount> tableAmount(int field, int lineIndex, const FieldsByLine& fieldsByLine,
                                       const std::set<int>& amountCells, const QString& text) {
    const std::vector<TextRange>& cells = fieldsByLine.at(lineIndex);
    const std::optional<QString> head = header(field, lineIndex, cells.size(), fieldsByLine, text);
    std::optional<Category> column;
    if (head) {
        if (isNonMoney(*head, field, lineIndex, cells.size(), fieldsByLine, text))
            return std::nullopt;
        column = columnCategory(*head);
    }
    // The marks below must fill a whole cell, which is what makes single letters such as "h" and
    // "s" usable. These cells are lowered but not folded, so accented spellings are listed as they
    // are.
    std::set<QString> rowWords;
    for (const TextRange cell : cells) rowWords.insert(cellText(cell, text).trimmed().toLower());
    const auto shares = [&rowWords](std::initializer_list<const char16_t*> words) {
        for (const char16_t* w : words)
            if (rowWords.contains(QString::fromUtf16(w))) return true;
        return false;
    };
    const bool credit = shares({u"credit", u"cr", u"bij", u"haben", u"h", u"gutschrift", u"deposit",
                                u"einnahme", u"crédit"});
    const bool debit =
        shares({u"debit", u"dr", u"af", u"soll", u"s", u"lastschrift", u"withdrawal", u"débit"});
    // The column's category goes before the row's mark, and a credit mark before a debit mark. An
    // amount under "Debit" in a row marked "CR" stays a charge, yet is still flagged as a credit
    // row below.
    std::optional<Category> category = column;
    if (credit)
        category = column.value_or(Category::payment);
    else if (debit)
        category = column.value_or(Category::charge);
    TableAmount result;
    result.creditRow = credit || (head && columnCategory(*head) == Category::payment);
    std::set<int> amountFields;
    // Quantities and unit prices are not counted, so a row with a quantity and one sum keeps its
    // plain label without the heading.
    for (const int k : amountCells) {
        const auto h = header(k, lineIndex, cells.size(), fieldsByLine, text);
        if (!(h && isNonMoney(*h, k, lineIndex, cells.size(), fieldsByLine, text)))
            amountFields.insert(k);
    }
    result.label = csvLabel(cells, head, amountFields, amountCells, text);
    if (!category) {
        // The category is read from the row's own words, without the heading, so that a heading
        // added to the label cannot sway it. A row without words is a charge.
        const QString plain = csvLabel(cells, std::nullopt, {}, amountCells, text);
        category = plain.isEmpty() ? Category::charge : AmountExtractor::category(plain);
    }
    result.category = *category;
    return result;
}

}  // namespace tarnix::assist::amount_tables
