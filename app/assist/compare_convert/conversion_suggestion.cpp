// Which conversion fits the look of a text the user has not picked one for:
// fixed rules in a fixed order, the cheap textual tests first, then a table
// reading, a unit-conversion reading and a colour reading. Only looks.
#include "assist/compare_convert/converter.h"

#include <algorithm>

#include "assist/compare_convert/conversion_text.h"
#include "numeric/units.h"

namespace tarnix::assist {
namespace {

using conversion::Pattern;

bool hasDigit(const QString& cell) {
    return std::any_of(cell.begin(), cell.end(), [](QChar c) { return c.isDigit(); });
}

// Whether a delimited table looks like one a person would want as Markdown.
bool worthMarkdown(const AssistConverter::Table& table) {
    const auto& rows = table.rows;
    if (rows.size() < 3 || rows.front().size() < 2 || !table.ragged.empty()) return false;
    const std::size_t width = rows.front().size();
    bool numericColumn = false;
    for (std::size_t column = 0; column < width && !numericColumn; ++column) {
        numericColumn = std::all_of(rows.begin() + 1, rows.end(), [&](const auto& row) {
            return column < row.size() && hasDigit(row[column]);
        });
    }
    if (width == 2) return numericColumn;
    if (numericColumn || table.quotedFields > 0) return true;
    const auto spaced = std::count_if(rows.begin(), rows.end(), [](const auto& row) {
        return std::any_of(row.begin() + std::min<std::size_t>(1, row.size()), row.end(),
                           [](const QString& cell) { return cell.startsWith(u' '); });
    });
    return std::size_t(spaced) * 2 > rows.size();
}

}  // namespace

std::optional<AssistConversion> AssistConverter::suggestion(const QString& text) {
    static const Pattern token(u"^eyJ[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]*$");
    static const Pattern unixTime(u"^(\\d{10}|\\d{13})$");
    static const Pattern isoStart(u"^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}");
    static const Pattern escape(u"%[0-9A-Fa-f]{2}");

    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if ((t.front() == u'{' && t.back() == u'}') || (t.front() == u'[' && t.back() == u']'))
        return AssistConversion::formatJSON;
    if (token.in(t, true)) return AssistConversion::decodeBase64;
    if (unixTime.in(t, true)) return AssistConversion::timestamps;
    if (!t.contains(u'\n') && isoStart.in(t, false)) return AssistConversion::timestamps;
    if (!t.contains(u' ') && escape.in(t, false)) return AssistConversion::decodeURL;

    if (const std::optional<Table::ReadResult> read = Table::read(t)) {
        if (const Table* table = std::get_if<Table>(&*read)) {
            if (std::holds_alternative<Table::Markdown>(table->format)) {
                if (table->rows.size() > 1) return AssistConversion::tableToCSV;
                return std::nullopt;
            }
            if (worthMarkdown(*table)) return AssistConversion::tableToMarkdown;
        }
    }
    if (numeric::AssistUnits::convert(t.toStdString())) return AssistConversion::units;
    // A text of colours alone starts a token ("#", "rgb(", "hsl(") and ends
    // one (a hex digit or ")"): anything else is not scanned for colours.
    const char16_t first = t.front().toLower().unicode(), last = t.back().toLower().unicode();
    if (first != '#' && first != 'r' && first != 'h') return std::nullopt;
    if (last != ')' && !(last >= '0' && last <= '9') && !(last >= 'a' && last <= 'f'))
        return std::nullopt;
    const ContrastScan colours = contrastColours(t);
    if (colours.colours.size() == 2 && !colours.rejected && colours.colourOnlyLength > 0)
        return AssistConversion::contrast;
    return std::nullopt;
}

}  // namespace tarnix::assist
