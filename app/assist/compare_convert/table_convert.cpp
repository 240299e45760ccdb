// The table conversions of the Convert tool: a table pasted as TSV, CSV (with
// commas or semicolons) or a Markdown pipe table is read with its cells
// unchanged and written in another of these forms. Reading steps over
// user-perceived characters (CR LF is one) while offsets stay UTF-16 units.
#include <algorithm>
#include <memory>

#include <unicode/regex.h>

#include "assist/compare_convert/conversion_text.h"
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/text_characters.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist {
namespace {

using Table = AssistConverter::Table;
using conversion::CappedText;
using conversion::isHorizontalSpace;

// True only if the whole character is this one unit. A comma or quote followed by a combining mark
// is a character of two units, so it doesn't match and is read as text.
bool isUnit(QStringView character, char16_t unit) {
    return character.size() == 1 && character[0] == unit;
}

// CR LF arrives as one character of two units, which isUnit can't match, so it is compared as a
// whole.
bool isLineBreak(QStringView character) {
    return isUnit(character, '\n') || isUnit(character, '\r') || character == u"\r\n";
}

// Moves the two ends inward and returns a view without copying. The second loop stops at `from`,
// so text of spaces alone gives an empty view.
QStringView trimmed(QStringView text) {
    qsizetype from = 0, to = text.size();
    while (from < to && isHorizontalSpace(text[from])) ++from;
    while (to > from && isHorizontalSpace(text[to - 1])) --to;
    return text.mid(from, to - from);
}

// The reader of one delimiter: one pass over the characters, going back only
// to re-read a cell whose quotes turn out not to enclose it.
class DelimitedReader {
  public:
    // The text is held by reference and must outlive the reader.
    DelimitedReader(const QString& text, QChar delimiter)
        : text_(text), delimiter_(delimiter.unicode()), steps_(text) {}

    // Has three outcomes: a table, a Failure for a quote that is never closed, or nothing when the
    // delimiter doesn't occur outside quotes or no row remains. The rows are moved out at the end
    // and no state is reset at the start, so a reader serves for one call.
    std::optional<Table::ReadResult> read() {
        const qsizetype n = text_.size();
        // A byte order mark is stepped over so that it doesn't become part of the first cell.
        // Offsets still count it, as they refer to the text as given.
        qsizetype i = (n > 0 && text_[0] == QChar(0xFEFF)) ? 1 : 0;
        while (i < n) {
            const qsizetype j = steps_.next(i);
            const QStringView c = QStringView(text_).mid(i, j - i);
            if (!inQuotes_) {
                // A quote opens a quoted field only where the cell has held nothing but blanks so
                // far; in `a "b"` it is an ordinary character. The blanks before an opening quote
                // are cleared from the cell.
                if (isUnit(c, '"') && !cellLiteral_ && conversion::isBlank(cell_)) {
                    // Enough to come back to this point: the blanks before the quote, its offset
                    // and the line number.
                    remembered_ = {cell_, i, line_};
                    cell_.clear();
                    cellStarted_ = true;
                    inQuotes_ = true;
                } else if (isUnit(c, delimiter_)) {
                    endCell();
                    delimiterSeen_ = true;
                } else if (isLineBreak(c)) {
                    // endRow() reports an uneven row by rowStartLine_, so it must run before the
                    // line numbers move on.
                    endRow();
                    ++line_;
                    rowStartLine_ = line_;
                } else {
                    // A run of Latin units without a delimiter, quote or line
                    // break is one character each: appended in one piece.
                    qsizetype k = j;
                    if (c.size() == 1)
                        while (k < n && isPlain(text_[k].unicode()) &&
                               (k + 1 >= n || text_[k + 1].unicode() < 0x300))
                            ++k;
                    cell_.append(QStringView(text_).mid(i, k - i));
                    cellStarted_ = true;
                    i = k;
                    continue;
                }
                i = j;
                continue;
            }
            if (isUnit(c, '"')) {
                // A doubled quote stands for one: `"a""b"` is a"b. The step check makes sure that
                // the second quote is a character by itself and not the base of a combining mark.
                if (j < n && text_[j] == u'"' && steps_.next(j) == j + 1) {
                    cell_ += u'"';
                    i = j + 1;
                    continue;
                }
                // Looks ahead past spaces, and past tabs where they aren't the delimiter. The
                // quote closes the field only if a delimiter, a line break or the end of the text
                // comes next.
                qsizetype k = j;
                while (k < n && (text_[k] == u' ' || (delimiter_ != '\t' && text_[k] == u'\t')))
                    ++k;
                if (k >= n || text_[k] == QChar(delimiter_) || text_[k] == u'\n' ||
                    text_[k] == u'\r') {
                    ++quotedFields_;
                    inQuotes_ = false;
                    i = j;
                    continue;
                }
                // The quotes do not enclose the field: read it again from the
                // opening quote, every quote of it now an ordinary character.
                ++literalQuotes_;
                // The line number goes back too, because breaks inside the quotes were already
                // counted and are met again. cellLiteral_ keeps the same quote from opening a
                // field a second time, so this can't loop. `"a,b" c` is then read as the two cells
                // `"a` and `b" c`.
                cell_ = remembered_.cell;
                line_ = remembered_.line;
                cellLiteral_ = true;
                inQuotes_ = false;
                i = remembered_.offset;
                continue;
            }
            append(c);
            // Inside quotes only line_ advances; rowStartLine_ stays on the line where the row
            // began.
            if (isLineBreak(c)) ++line_;
            i = j;
        }
        if (inQuotes_)
            return Table::Failure{
                remembered_.offset,
                u"A quoted field starting here is never closed (no closing \")."_qs};
        // Closes a last row that has no line break after it. When the text ends with a break there
        // is nothing pending, and no further row is made.
        if (cellStarted_ || !row_.empty() || !cell_.isEmpty()) endRow();
        // Without a delimiter outside quotes this reading isn't a table, and the caller can try
        // another delimiter.
        if (!delimiterSeen_ || rows_.empty()) return std::nullopt;
        Table table;
        table.rows = std::move(rows_);
        // Set to Csv even when the delimiter is a tab; Table::read replaces it with Tsv in that
        // case.
        table.format = Table::Csv{QChar(delimiter_)};
        table.ragged = std::move(ragged_);
        table.quotedFields = quotedFields_;
        table.literalQuotes = literalQuotes_;
        return table;
    }

  private:
    // Leaves out each unit that read() must handle itself. A tab is plain unless it is the
    // delimiter.
    bool isPlain(char16_t u) const {
        return u < 0x300 && u != delimiter_ && u != '"' && u != '\n' && u != '\r';
    }

    // Most characters are one unit: QString's append of one QChar is the
    // cheaper call on a million-cell table.
    void append(QStringView c) {
        if (c.size() == 1)
            cell_.append(c.front());
        else
            cell_.append(c);
    }

    void endCell() {
        // A copy of the cell's own size; the buffer keeps its room for the
        // next cell instead of growing again from nothing.
        row_.emplace_back(cell_.constData(), cell_.size());
        cell_.resize(0);
        cellStarted_ = false;
        cellLiteral_ = false;
    }

    void endRow() {
        endCell();
        // A row of one blank cell is an empty line and is dropped. A line with just a comma has
        // two cells and is kept.
        const bool blank = row_.size() == 1 && conversion::isBlank(row_[0]);
        if (!blank) {
            if (!rows_.empty() && row_.size() != rows_[0].size()) ragged_.push_back(rowStartLine_);
            rows_.push_back(std::move(row_));
        }
        // The row may have been moved from, which leaves it valid but with unspecified contents;
        // clearing makes it empty for certain.
        row_.clear();
        // The next row is most likely as wide as the first.
        if (!rows_.empty()) row_.reserve(rows_.front().size());
    }

    struct Remembered {
        QString cell;
        qsizetype offset = 0;
        int line = 1;
    };

    const QString& text_;
    const char16_t delimiter_;
    AssistCharacterSteps steps_;
    QString cell_;
    std::vector<QString> row_;
    std::vector<std::vector<QString>> rows_;
    std::vector<int> ragged_;
    // Counts from 1 and includes the line breaks inside quoted fields.
    int line_ = 1;
    int rowStartLine_ = 1;
    qint64 quotedFields_ = 0;
    qint64 literalQuotes_ = 0;
    bool inQuotes_ = false;
    bool cellStarted_ = false;
    // Set when a cell is read again with its quotes as ordinary characters, and cleared at the end
    // of that cell.
    bool cellLiteral_ = false;
    bool delimiterSeen_ = false;
    Remembered remembered_;
};

// The cells of one Markdown row.
std::vector<QString> markdownCells(QStringView line) {
    // The outer pipes are optional; removing them here avoids an empty cell at either end of the
    // row.
    if (line.startsWith(u'|')) line = line.mid(1);
    if (line.endsWith(u'|')) {
        // A final pipe is part of the frame only after an even number of backslashes. In `a\|` the
        // pipe is escaped and stays; in `a\\|` the backslashes escape each other and the pipe is
        // dropped.
        qsizetype backslashes = 0;
        while (backslashes < line.size() - 1 && line[line.size() - 2 - backslashes] == u'\\')
            ++backslashes;
        if (backslashes % 2 == 0) line.chop(1);
    }
    std::vector<QString> cells;
    QString cell;
    const auto endCell = [&] {
        // Trimming comes before the replacement, so a line break written as <br> at the edge of a
        // cell can't be trimmed off.
        QString done = trimmed(cell).toString();
        done.replace(u"<br>"_qs, u"\n"_qs);
        cells.push_back(std::move(done));
        cell.clear();
    };
    AssistCharacterSteps steps(line);
    for (qsizetype i = 0; i < line.size();) {
        const qsizetype j = steps.next(i);
        const QStringView c = line.mid(i, j - i);
        // Undoes the escaping of cell(): only `\|` and `\\` lose their backslash, and other pairs
        // stay as they are. Taking both characters at once keeps the second backslash of `\\` from
        // escaping a pipe after it. A lone backslash at the end is ordinary text.
        if (isUnit(c, '\\') && j < line.size()) {
            const qsizetype k = steps.next(j);
            const QStringView escaped = line.mid(j, k - j);
            if (isUnit(escaped, '|') || isUnit(escaped, '\\'))
                cell += escaped;
            else
                cell += line.mid(i, k - i);
            i = k;
            continue;
        }
        if (isUnit(c, '|'))
            endCell();
        else
            cell += c;
        i = j;
    }
    // The last cell has no pipe left to end it.
    endCell();
    return cells;
}

QString formName(const Table::Format& format) {
    if (std::holds_alternative<Table::Tsv>(format)) return u"TSV (tab-separated)"_qs;
    if (std::holds_alternative<Table::Markdown>(format)) return u"a Markdown table"_qs;
    return std::get<Table::Csv>(format).delimiter == u';' ? u"CSV (semicolon-separated)"_qs
                                                          : u"CSV"_qs;
}

// Tests for the breaks at which the delimited reader ends a row, so a cell holding one can't be
// written without quotes. The wider test below matches what cell() turns into <br>.
bool hasCSVBreak(const QString& cell) {
    return cell.contains(u'\n') || cell.contains(u'\r');
}

bool hasAnyBreak(const QString& cell) {
    return std::any_of(cell.begin(), cell.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) ||
               c == QChar(0x2029);
    });
}

// A cell for CSV or TSV, quoted when needed.
QString field(const QString& cell, QChar delimiter) {
    // With commas, a space at either edge also calls for quotes, to mark it as part of the value.
    // The quotes inside are doubled before the outer pair is added: `say "hi"` becomes `"say
    // ""hi"""`.
    const bool quote = cell.contains(delimiter) || cell.contains(u'"') || hasCSVBreak(cell) ||
                       (delimiter == u',' && (cell.startsWith(u' ') || cell.endsWith(u' ')));
    if (!quote) return cell;
    QString out = cell;
    out.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + out + u'"';
}

// A cell for Markdown.
QString cell(const QString& text) {
    // Most cells hold none of the characters a table cell must escape; a
    // table of a million cells then makes no copies.
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\\' || c == u'|' || c == u'\r' || c == u'\n' || c == QChar(0x2028) ||
               c == QChar(0x2029) || c == QChar(0x85);
    });
    if (plain) return text;
    QString out = text;
    // Backslashes go first. In the other order the backslash added for a pipe would itself be
    // doubled, and `a|b` would come out as `a\\|b`, where the pipe is live again.
    out.replace(u"\\"_qs, u"\\\\"_qs);
    out.replace(u"|"_qs, u"\\|"_qs);
    // CR LF stands before CR and LF in the list, or each pair would become two <br>.
    for (QStringView lineBreak : {u"\r\n", u"\r", u"\n", u"\u2028", u"\u2029", u"\u0085"})
        out.replace(lineBreak.toString(), u"<br>"_qs);
    return out;
}

// Takes the rows by value, since they are widened and escaped in place. `columns` must be at least
// the width of the widest row, because the resize below would cut off cells beyond it. The result
// is empty-handed only when the text would pass the cap. Three is the least width, which gives the
// separator at least three dashes.
std::optional<QString> markdown(std::vector<std::vector<QString>> rows, qsizetype columns) {
    std::vector<qsizetype> widths(std::size_t(columns), 3);
    // The character count of every cell, row after row, in one block.
    std::vector<qsizetype> characters(rows.size() * std::size_t(columns));
    const auto counted = [&](std::size_t r, std::size_t c) -> qsizetype& {
        return characters[r * std::size_t(columns) + c];
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rows[r].resize(std::size_t(columns));
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Escaped before it is counted, so the widths include the added backslashes and <br>.
            rows[r][c] = cell(rows[r][c]);
            counted(r, c) = AssistCharacterSteps::count(rows[r][c]);
            widths[c] = std::max(widths[c], counted(r, c));
        }
    }
    if (rows.empty()) return QString();
    // Padding to the widest cell multiplies one long cell by every row: the
    // length is known before anything is written, and a text over the cap
    // is never built.
    const qint64 framing = 4 + 3 * qint64(columns - 1);
    // One row holding "a" and "b" has widths 3 and 3 and framing 7. The separator with its break
    // takes 6 + 7 + 1 = 14 and the row takes 13, so the total is 27.
    qint64 total = 0;
    for (qsizetype w : widths) total += w;
    total += framing + 1;  // the separator row and its line break
    for (std::size_t r = 0; r < rows.size(); ++r) {
        total += framing + (r ? 1 : 0);
        // Length is measured in UTF-16 units but padding in characters. An "é" made of two units,
        // in a column of width 3, takes 2 units plus 2 spaces.
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            total += rows[r][c].size() + widths[c] - counted(r, c);
        if (total > AssistConverter::maxOutput) return std::nullopt;
    }
    QString out;
    out.reserve(qsizetype(total));
    const auto writeRow = [&](std::size_t r) {
        const std::vector<QString>& row = rows[r];
        out += u"| "_qs;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) out += u" | "_qs;
            out += row[c];
            out.resize(out.size() + widths[c] - counted(r, c), u' ');
        }
        out += u" |"_qs;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) out += u'\n';
        writeRow(r);
        // The separator follows the first row even when there is no second one.
        if (r == 0) {
            out += u"\n| "_qs;
            for (std::size_t c = 0; c < widths.size(); ++c) {
                if (c) out += u" | "_qs;
                out.resize(out.size() + widths[c], u'-');
            }
            out += u" |"_qs;
        }
    }
    return out;
}

}  // namespace

// The pattern is compiled once and shared, with a matcher for each call. One dash for each column
// is enough, colons and outer pipes are optional, and the whole line has to match.
bool AssistConverter::Table::isMarkdownSeparator(QStringView line) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(
            u"^\\s*\\|?\\s*:?-{1,}:?\\s*(\\|\\s*:?-{1,}:?\\s*)*\\|?\\s*$", where, status));
    }();
    // The pattern needs a dash, so lines without one are turned away cheaply before a matcher is
    // made.
    if (!pattern || !line.contains(u'-')) return false;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_FAILURE(status) || !matcher) return false;
    const icu::UnicodeString units(false, reinterpret_cast<const char16_t*>(line.utf16()),
                                   int32_t(line.size()));
    matcher->reset(units);
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

AssistConverter::Table AssistConverter::Table::readMarkdown(const QString& text) {
    Table table;
    table.format = Markdown{};
    const Lines all = lines(text);
    std::optional<std::size_t> expected;
    for (std::size_t i = 0; i < all.lines.size(); ++i) {
        const QStringView line = trimmed(all.lines[i]);
        if (line.isEmpty() || isMarkdownSeparator(line)) continue;
        std::vector<QString> cells = markdownCells(line);
        // The first row sets the expected number of cells. Later rows that differ are kept as they
        // are and noted by their line in the text, with blank and separator lines counted.
        if (!expected)
            expected = cells.size();
        else if (cells.size() != *expected)
            table.ragged.push_back(int(i + 1));
        table.rows.push_back(std::move(cells));
    }
    return table;
}

std::optional<AssistConverter::Table::ReadResult> AssistConverter::Table::delimited(
    const QString& text, QChar delimiter) {
    return DelimitedReader(text, delimiter).read();
}

// The forms are tried from the most telling sign to the least: a Markdown separator under a line
// with a pipe, then a tab in the first line with text, then commas against semicolons.
std::optional<AssistConverter::Table::ReadResult> AssistConverter::Table::read(
    const QString& text) {
    // Only the first two lines with text decide the form; the lines are
    // views, so a long table is not copied line by line for it.
    std::vector<QStringView> nonBlank;
    for (const AssistTextLine& line : AssistTextLines::lines(text)) {
        const QStringView view = QStringView(text).mid(line.range.location, line.range.length);
        if (conversion::isBlank(view)) continue;
        nonBlank.push_back(view);
        if (nonBlank.size() == 2) break;
    }
    if (nonBlank.empty()) return std::nullopt;
    if (nonBlank.size() >= 2 && nonBlank[0].contains(u'|') && isMarkdownSeparator(nonBlank[1]))
        return readMarkdown(text);
    if (nonBlank[0].contains(u'\t')) {
        // A tab in the first line settles the matter: this result is returned even if it is a
        // failure, and no other delimiter is tried.
        auto result = delimited(text, u'\t');
        if (result)
            if (auto* table = std::get_if<Table>(&*result)) table->format = Tsv{};
        return result;
    }
    // `steady` is the number of rows as wide as the first, `width` is that width, and `rows`
    // counts them all.
    struct Reading {
        std::optional<ReadResult> result;
        qsizetype steady = 0, width = 0, rows = 0;
    };
    Reading best;
    for (QChar delimiter : {QChar(u','), QChar(u';')}) {
        // Without a semicolon that reading can only give no table or a
        // failure, and either loses to what the commas already gave.
        if (delimiter == u';' && best.result && !text.contains(u';')) continue;
        auto result = delimited(text, delimiter);
        if (!result) continue;
        auto* table = std::get_if<Table>(&*result);
        if (!table) {
            // A failure is kept only while there is nothing else; a table from the other delimiter
            // can still replace it.
            if (!best.result) best.result = std::move(result);
            continue;
        }
        const qsizetype k = qsizetype(table->rows.size());
        const qsizetype l = k ? qsizetype(table->rows[0].size()) : 0;
        const qsizetype steady =
            std::count_if(table->rows.begin(), table->rows.end(),
                          [&](const auto& row) { return qsizetype(row.size()) == l; });
        // Asks for two columns or more and for at least four fifths of the rows to be as wide as
        // the first. Of ten rows, eight pass (80 against 80) and seven don't. Integers avoid any
        // rounding.
        if (k == 0 || l < 2 || 10 * steady < 8 * k) continue;
        if (best.result && std::holds_alternative<Table>(*best.result)) {
            // More steady rows win, then more columns. On a full draw the later reading, by
            // semicolons, replaces the one by commas. The draw is flagged only if both split every
            // row evenly: `a,b;c` gives two cells either way.
            if (steady < best.steady || (steady == best.steady && l < best.width)) continue;
            table->delimiterTie =
                steady == best.steady && l == best.width && steady == k && best.steady == best.rows;
        }
        // Moves the result together with the table that `table` points into, so the tie had to be
        // set before this.
        best = {std::move(result), steady, l, k};
    }
    return best.result;
}

// Returns nothing only when cancelled. Text that isn't a table, a field left open and an output
// over the cap all come back as a result with an explanation.
std::optional<AssistConversionResult> AssistConverter::table(const QString& text,
                                                             TableTarget target,
                                                             const IsCancelled& isCancelled) {
    auto read = Table::read(text);
    AssistConversionResult result;
    if (!read) {
        result.summary =
            u"This doesn't look like a table: no tabs, commas, semicolons or Markdown "
            u"pipes separate its columns consistently."_qs;
        return result;
    }
    if (const auto* failure = std::get_if<Table::Failure>(&*read)) {
        result.summary = u"Can't read the table — "_qs + position(failure->offset, text) +
                         u": "_qs + failure->message;
        // Marks one unit, the quote that opened the field.
        result.errorRange = TextRange{failure->offset, 1};
        return result;
    }
    if (isCancelled && isCancelled()) return std::nullopt;
    Table& table = std::get<Table>(*read);
    qsizetype columns = 0;
    // The widest row counts here, not the first, so that a longer row further down loses no cells.
    for (const auto& row : table.rows) columns = std::max(columns, qsizetype(row.size()));

    // The list stops after eight line numbers and an ellipsis takes the place of the rest.
    if (const qint64 j = qint64(table.ragged.size())) {
        result.notes.push_back(
            count(j, u"row") + (j == 1 ? u" has"_qs : u" have"_qs) +
            u" a different number of fields from the first (line"_qs + (j == 1 ? u""_qs : u"s"_qs) +
            u' ' + conversion::joinNumbers(table.ragged, 8) + (j > 8 ? u"…"_qs : u""_qs) + u')' +
            (target == TableTarget::markdown ? u"; missing cells are left empty"_qs : u""_qs) +
            u". Check the columns line up."_qs);
    }
    if (const qint64 g = table.literalQuotes) {
        result.notes.push_back(count(g, u"field") + (g == 1 ? u" has"_qs : u" have"_qs) +
                               u" quotes that don't enclose the whole field; "_qs +
                               (g == 1 ? u"it is"_qs : u"they are"_qs) +
                               u" read as written, quotes included."_qs);
    }
    if (table.delimiterTie)
        result.notes.push_back(
            u"Commas and semicolons both split every row evenly; it was read "
            u"as semicolon-separated, so commas stay inside the cells."_qs);
    // The row count and the scan for line breaks are both taken before the rows are moved into
    // markdown().
    const qint64 rowCount = qint64(table.rows.size());
    result.summary = u"Read "_qs + formName(table.format) + u": "_qs + count(rowCount, u"row") +
                     u" × "_qs + count(columns, u"column") + u". Cell text is unchanged."_qs;

    if (target == TableTarget::markdown) {
        bool breaks = false;
        for (const auto& row : table.rows)
            for (const QString& c : row) breaks = breaks || hasAnyBreak(c);
        auto written = markdown(std::move(table.rows), columns);
        if (!written) return tooLarge();
        result.output = std::move(*written);
        result.notes.push_back(u"The first row is used as the header."_qs);
        if (breaks) result.notes.push_back(u"Line breaks inside cells are written as <br>."_qs);
        return result;
    }
    // CSV is written with commas even if the table was read with semicolons.
    const QChar delimiter = target == TableTarget::csv ? u',' : u'\t';
    CappedText output(text.size());
    bool breaks = false;
    for (std::size_t r = 0; r < table.rows.size() && !output.over(); ++r) {
        if (r) output.append(u'\n');
        // Each row is written with the cells it has. Short rows aren't filled up here, unlike in
        // the Markdown form, which needs the same number in each row.
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            if (c) output.append(delimiter);
            const QString& value = table.rows[r][c];
            breaks = breaks || hasCSVBreak(value);
            output.append(field(value, delimiter));
        }
    }
    if (output.over()) return tooLarge();
    result.output = output.take();
    if (target == TableTarget::tsv)
        result.notes.push_back(u"Paste into a spreadsheet to fill the cells."_qs);
    if (breaks)
        result.notes.push_back(u"Some cells contain line breaks; they are kept inside quotes."_qs);
    return result;
}

}  // namespace tarnix::assist
