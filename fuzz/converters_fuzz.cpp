// The Convert tool on arbitrary text (UTF-8, or UTF-16 with lone surrogates
// and every line terminator): each conversion, and the one suggested for the
// text, must never crash or hang, keep its output within the cap and its
// error range inside the text. What can be written back reads back: JSON
// formatted again is the same and minifies alike, a table written as CSV or
// TSV reads with that delimiter as the same cells, URL and Base64 encodings
// decode to the text.
#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "assist/compare_convert/conversion_text.h"
#include "assist/compare_convert/convert_model.h"
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/json_formatter.h"
#include "assist_fuzz_text.h"

using namespace tarnix::assist;
using fuzz::require;

namespace {

bool hasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// A number past a double's range (a long run of digits, an exponent of
// three digits or more): valid JSON that nlohmann-json refuses.
bool hasHugeNumber(const QString& text) {
    qsizetype digits = 0;
    bool exponent = false;
    for (const QChar c : text) {
        if (c.isDigit()) {
            if (++digits >= (exponent ? 3 : 300)) return true;
        } else if (c == u'e' || c == u'E') {
            exponent = digits > 0;
            digits = 0;
        } else if (!(exponent && digits == 0 && (c == u'+' || c == u'-'))) {
            exponent = false;
            digits = 0;
        }
    }
    return false;
}

void checkResult(const AssistConversionResult& r, const QString& text) {
    if (r.output) require(r.output->size() <= AssistConverter::maxOutput);
    if (r.errorRange)
        require(r.errorRange->location >= 0 && r.errorRange->length >= 0 &&
                r.errorRange->end() <= text.size() + 1);
    require(!r.summary.isEmpty());
}

void checkJSON(const QString& text) {
    constexpr qint64 kMax = AssistConverter::maxOutput;
    const auto pretty = AssistJSONFormatter::format(text, u"  ", kMax);
    const auto minified = AssistJSONFormatter::format(text, std::nullopt, kMax);
    require(pretty && minified);
    const auto* p = std::get_if<AssistJSONFormatter::Output>(&*pretty);
    const auto* m = std::get_if<AssistJSONFormatter::Output>(&*minified);
    require(!p == !m ||
            std::get_if<AssistJSONFormatter::Failure>(p ? &*minified : &*pretty)->tooLarge);
    if (!hasLoneSurrogate(text) && !text.contains(QChar(0))) {
        // The formatter reads RFC 8259 JSON exactly as a strict parser does
        // (nlohmann-json takes a NUL for the end of its input).
        const QByteArray utf8 = text.toUtf8();
        const bool parses = nlohmann::json::accept(utf8.begin(), utf8.end());
        if (m) require(parses || hasHugeNumber(text));
        if (parses && !m) require(std::get<AssistJSONFormatter::Failure>(*minified).tooLarge);
    }
    if (!p || !m) return;
    const auto again = AssistJSONFormatter::format(p->text, u"  ", kMax);
    require(again && std::get<AssistJSONFormatter::Output>(*again).text == p->text);
    const auto small = AssistJSONFormatter::format(p->text, std::nullopt, kMax);
    require(small && std::get<AssistJSONFormatter::Output>(*small).text == m->text);
}

// Whether a cell written between quotes, delimiters and line breaks would
// merge with them into one user-perceived character, which the reader steps
// over whole: a combining mark (or joiner) at its start or after a quote, a
// prepended mark at its end or before a quote. Such cells do not read back.
bool mergesWithSeparators(const QString& cell) {
    const auto gcb = [](char32_t c) {
        return u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    };
    const QList<uint> chars = cell.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const int kind = gcb(chars[i]);
        const bool afterSeparator = i == 0 || chars[i - 1] == '"';
        const bool beforeSeparator = i + 1 == chars.size() || chars[i + 1] == '"';
        if (afterSeparator &&
            (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK))
            return true;
        if (beforeSeparator && kind == U_GCB_PREPEND) return true;
    }
    return false;
}

void checkTable(const QString& text, AssistConverter::TableTarget target) {
    const std::optional<AssistConversionResult> written = AssistConverter::table(text, target);
    require(written.has_value());
    checkResult(*written, text);
    const auto read = AssistConverter::Table::read(text);
    if (!written->output || !read) return;
    const auto* table = std::get_if<AssistConverter::Table>(&*read);
    require(table != nullptr);
    if (target == AssistConverter::TableTarget::markdown) return;
    // A table of one column is written without a delimiter, and text without
    // one is no table to read.
    bool columns = false;
    for (const auto& row : table->rows) {
        columns = columns || row.size() > 1;
        for (const QString& cell : row)
            if (mergesWithSeparators(cell)) return;
    }
    if (!columns) return;
    const QChar delimiter = target == AssistConverter::TableTarget::csv ? u',' : u'\t';
    const auto back = AssistConverter::Table::delimited(*written->output, delimiter);
    require(back.has_value());
    const auto* again = std::get_if<AssistConverter::Table>(&*back);
    require(again != nullptr);
    // A row of one blank cell (a Markdown line of a lone "|") is written as a
    // blank line, which a reader of delimited text passes over as it does in
    // the text it reads first.
    std::vector<std::vector<QString>> rows = table->rows;
    std::erase_if(
        rows, [](const auto& row) { return row.size() == 1 && conversion::isBlank(row.front()); });
    require(again->rows == rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the conversion (or the suggestion) and the reading
    // of the rest: UTF-8 or UTF-16.
    const std::uint8_t pick = data[0];
    const QString text = pick & 0x80 ? fuzz::utf16Text(data + 1, size - 1)
                                     : QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                                         qsizetype(size - 1));
    const auto all = AssistConverter::allConversions();
    const std::size_t choice = pick & 0x1F;
    const std::optional<AssistConversion> conversion =
        choice < all.size() ? std::optional(all[choice]) : std::nullopt;
    static const char16_t* const kZones[] = {u"UTC", u"America/New_York", u"Asia/Kolkata",
                                             u"Australia/Lord_Howe"};
    const AssistConvertModel::Environment environment{QString::fromUtf16(kZones[(pick >> 5) & 3]),
                                                      u"en_US"_qs};
    const AssistConvertModel::Answer answer =
        AssistConvertModel::convert(text, conversion, environment);
    if (conversion) require(!answer.suggested && answer.result);
    if (answer.result) checkResult(*answer.result, text);
    (void)AssistConverter::suggestion(text);

    if (!conversion) return 0;
    switch (*conversion) {
        case AssistConversion::formatJSON:
        case AssistConversion::minifyJSON:
            checkJSON(text);
            break;
        case AssistConversion::tableToMarkdown:
            checkTable(text, AssistConverter::TableTarget::markdown);
            break;
        case AssistConversion::tableToCSV:
            checkTable(text, AssistConverter::TableTarget::csv);
            break;
        case AssistConversion::tableToTSV:
            checkTable(text, AssistConverter::TableTarget::tsv);
            break;
        case AssistConversion::encodeURL:
        case AssistConversion::decodeURL:
            if (!hasLoneSurrogate(text)) {
                const auto encoded = AssistConverter::encodeURL(text);
                require(encoded.output.has_value());
                require(AssistConverter::decodeURL(*encoded.output).output == text);
            }
            break;
        case AssistConversion::encodeBase64:
        case AssistConversion::decodeBase64: {
            const auto encoded = AssistConverter::encodeBase64(text);
            require(encoded.output.has_value());
            if (!text.isEmpty())
                require(AssistConverter::base64Data(*encoded.output) == text.toUtf8());
            break;
        }
        default:
            break;
    }
    return 0;
}
