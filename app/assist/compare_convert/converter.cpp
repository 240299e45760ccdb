/*
 * Backs the conversion menu with one constant table and turns the outcome of a JSON run into
 * sentences for the user. Raw names, titles and the list of conversions are read from that table,
 * with the enum value as index where a conversion is given. A JSON request goes to
 * AssistJSONFormatter, whose answer becomes an error summary with a range, the fixed too-large
 * result, or the output with a summary and notes. Formatter offsets pass through position() to
 * become line and column. Nothing but constant tables outlives a call.
 */
#include "assist/compare_convert/converter.h"

#include <algorithm>

#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/json_formatter.h"
#include "assist/compare_convert/text_characters.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist {
namespace {

using enum AssistConversion;

struct CatalogueEntry {
    AssistConversion conversion;
    QStringView raw;
    QStringView title;
};

// Row order must follow the enumerators of AssistConversion, since entry() uses the enum value as
// the index; a swapped row would give a conversion its neighbour's name and title. The size is
// repeated in allConversions(), so a new conversion changes both.
constexpr std::array<CatalogueEntry, 16> kCatalogue{{
    {formatJSON, u"formatJSON", u"Format JSON"},
    {minifyJSON, u"minifyJSON", u"Minify JSON"},
    {tableToMarkdown, u"tableToMarkdown", u"Table → Markdown"},
    {tableToCSV, u"tableToCSV", u"Table → CSV"},
    {tableToTSV, u"tableToTSV", u"Table → TSV (spreadsheet)"},
    {decodeURL, u"decodeURL", u"Decode URL (percent-encoding)"},
    {encodeURL, u"encodeURL", u"Encode for a URL"},
    {decodeBase64, u"decodeBase64", u"Decode Base64 / JWT"},
    {encodeBase64, u"encodeBase64", u"Encode as Base64"},
    {timestamps, u"timestamps", u"Convert timestamps and dates"},
    {units, u"units", u"Convert units"},
    {contrast, u"contrast", u"Colour contrast"},
    {cleanWhitespace, u"cleanWhitespace", u"Clean up spacing"},
    {sortLines, u"sortLines", u"Sort lines"},
    {uniqueLines, u"uniqueLines", u"Remove duplicate lines"},
    {duplicateLines, u"duplicateLines", u"Duplicate lines"},
}};

// Expects a declared enumerator: decodeBase64 has the value 7 and picks the eighth row. A number
// from outside has to be checked before it is cast and passed here.
const CatalogueEntry& entry(AssistConversion conversion) {
    return kCatalogue[std::size_t(conversion)];
}

}  // namespace

std::span<const AssistConversion> AssistConverter::allConversions() {
    // The static array keeps the returned span valid after the call, and its first initialization
    // is thread-safe.
    static const std::array<AssistConversion, 16> all = [] {
        std::array<AssistConversion, 16> out{};
        for (std::size_t i = 0; i < kCatalogue.size(); ++i) out[i] = kCatalogue[i].conversion;
        return out;
    }();
    return all;
}

QString AssistConverter::rawValue(AssistConversion conversion) {
    return entry(conversion).raw.toString();
}

// The comparison is exact, including case, so "FormatJSON" yields nothing.
std::optional<AssistConversion> AssistConverter::conversionFromRaw(QStringView raw) {
    for (const CatalogueEntry& e : kCatalogue)
        if (e.raw == raw) return e.conversion;
    return std::nullopt;
}

QString AssistConverter::title(AssistConversion conversion) {
    return entry(conversion).title.toString();
}

std::span<const std::vector<AssistConversion>> AssistConverter::groups() {
    // Block scope: the case names, not the member operations of the same names.
    using enum AssistConversion;
    // Read one after another, the sections must repeat the catalogue's order; the tests compare
    // the two sequences.
    static const std::array<std::vector<AssistConversion>, 5> sections{{
        {formatJSON, minifyJSON},
        {tableToMarkdown, tableToCSV, tableToTSV},
        {decodeURL, encodeURL, decodeBase64, encodeBase64},
        {timestamps, units, contrast},
        {cleanWhitespace, sortLines, uniqueLines, duplicateLines},
    }};
    return sections;
}

AssistConverter::Lines AssistConverter::lines(const QString& text) {
    Lines out;
    const std::vector<AssistTextLine> index = AssistTextLines::lines(text);
    out.lines.reserve(index.size());
    for (const AssistTextLine& line : index)
        out.lines.push_back(text.mid(line.range.location, line.range.length));
    // A last line that ends before the text does must be followed by a terminator. In "a\nb\n" the
    // line "b" ends at 3 and the size is 4, so the flag is set. An empty index is tested first
    // because back() needs an element.
    out.endsWithBreak = !index.empty() && index.back().range.end() < text.size();
    return out;
}

QString AssistConverter::position(qsizetype offset, const QString& text) {
    const qsizetype at = std::clamp<qsizetype>(offset, 0, text.size());
    const std::vector<AssistTextLine> index = AssistTextLines::lines(text);
    const std::optional<std::size_t> found = AssistTextLines::index(at, index);
    if (!found) return u"line 1, column 1"_qs;
    const AssistTextLine& line = index[*found];
    const qsizetype column =
        1 + AssistCharacterSteps::count(QStringView(text).mid(
                line.range.location, std::min(at, line.range.end()) - line.range.location));
    return u"line "_qs + QString::number(line.number) + u", column "_qs + QString::number(column);
}

QString AssistConverter::count(qint64 n, QStringView noun) {
    return AssistComparison::count(n, noun);
}

AssistConversionResult AssistConverter::tooLarge() {
    return {std::nullopt,
            u"The result would be larger than "_qs + QString::number(maxOutput / 1'000'000) +
                u" million characters, so it isn't shown."_qs,
            {},
            std::nullopt};
}

AssistConversionResult AssistConverter::capped(AssistConversionResult result) {
    // An output of exactly maxOutput units still passes.
    if (result.output && result.output->size() > maxOutput) return tooLarge();
    return result;
}

std::optional<AssistConversionResult> AssistConverter::json(const QString& text,
                                                            std::optional<QStringView> indent,
                                                            const IsCancelled& isCancelled) {
    auto formatted = AssistJSONFormatter::format(text, indent, maxOutput, isCancelled);
    // An empty optional from the formatter means cancelled, and is handed on as such rather than
    // as a failure.
    if (!formatted) return std::nullopt;
    if (const auto* failure = std::get_if<AssistJSONFormatter::Failure>(&*formatted)) {
        if (failure->tooLarge) return tooLarge();
        AssistConversionResult result;
        result.summary =
            u"Not valid JSON — "_qs + position(failure->offset, text) + u": "_qs + failure->message;
        // One unit is marked where reading stopped. At the end of the text there is no unit to
        // mark, so the range is empty and stays within the text.
        result.errorRange = TextRange{failure->offset, failure->offset < text.size() ? 1 : 0};
        return result;
    }
    auto& output = std::get<AssistJSONFormatter::Output>(*formatted);
    QStringList parts;
    // Zero objects or arrays are left out, but the value count is kept even at zero so that the
    // list is not empty: "{}" reads "1 object, 0 values".
    if (output.objects > 0) parts << count(output.objects, u"object");
    if (output.arrays > 0) parts << count(output.arrays, u"array");
    parts << count(output.scalars, u"value");
    // The length of the indent string is reported as a number of spaces, so callers should pass
    // spaces.
    const QString mode =
        indent ? u"Formatted with "_qs + QString::number(indent->size()) + u"-space indentation"_qs
               : u"Minified"_qs;
    AssistConversionResult result;
    result.summary = u"Valid JSON: "_qs + parts.join(u", ") + u". "_qs + mode +
                     u"; names, values and their order are unchanged."_qs;
    const auto& repeated = output.duplicateKeys;
    if (!repeated.empty()) {
        QStringList named;
        // Each position() call indexes the lines of the whole text again, so naming at most five
        // also bounds this work.
        for (std::size_t i = 0; i < std::min<std::size_t>(5, repeated.size()); ++i)
            named << u"“"_qs + repeated[i].key + u"” ("_qs + position(repeated[i].offset, text) +
                         u')';
        QString note = u"Repeated name"_qs + (repeated.size() == 1 ? u""_qs : u"s"_qs) +
                       u" in one object: "_qs + named.join(u", ");
        // Seven repeats give five named ones "and 2 more".
        if (repeated.size() >= 6)
            note += u" and "_qs + QString::number(repeated.size() - 5) + u" more"_qs;
        note += u". Programs disagree on which value wins."_qs;
        result.notes.push_back(std::move(note));
    }
    result.output = std::move(output.text);
    return result;
}

}  // namespace tarnix::assist
