#include "assist/tool/convert_command.h"

#include <optional>

#include "assist/compare_convert/converter.h"
#include "assist/tool/read_utf8.h"

namespace tarnix::assist::tool {
namespace {

const char kConvertUsage[] =
    "usage: tarnix-assist convert NAME FILE\n"
    "  NAME: formatJSON, minifyJSON, tableToMarkdown, tableToCSV, tableToTSV,\n"
    "        decodeURL, encodeURL, encodeBase64, units, contrast, cleanWhitespace, sortLines, "
    "uniqueLines, duplicateLines\n";
const char kSuggestUsage[] = "usage: tarnix-assist suggest FILE\n";

// Nothing for a conversion this program does not run.
std::optional<std::optional<AssistConversionResult>> convert(AssistConversion conversion,
                                                             const QString& text) {
    using C = AssistConverter;
    switch (conversion) {
        case AssistConversion::formatJSON:
            return C::json(text, u"  ");
        case AssistConversion::minifyJSON:
            return C::json(text, std::nullopt);
        case AssistConversion::tableToMarkdown:
            return C::table(text, C::TableTarget::markdown);
        case AssistConversion::tableToCSV:
            return C::table(text, C::TableTarget::csv);
        case AssistConversion::tableToTSV:
            return C::table(text, C::TableTarget::tsv);
        case AssistConversion::decodeURL:
            return C::decodeURL(text);
        case AssistConversion::encodeURL:
            return C::encodeURL(text);
        case AssistConversion::encodeBase64:
            return C::encodeBase64(text);
        case AssistConversion::units:
            return C::units(text);
        case AssistConversion::contrast:
            return C::contrast(text);
        case AssistConversion::cleanWhitespace:
            return C::capped(C::cleanWhitespace(text));
        case AssistConversion::sortLines:
            return C::capped(C::sortLines(text, icu::Locale::getDefault()));
        case AssistConversion::uniqueLines:
            return C::capped(C::uniqueLines(text));
        case AssistConversion::duplicateLines:
            return C::capped(C::duplicateLines(text, C::LineKey::exact));
        default:
            return std::nullopt;
    }
}

}  // namespace

int runConvert(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.size() != 2) {
        err << kConvertUsage;
        return 2;
    }
    const auto conversion = AssistConverter::conversionFromRaw(arguments[0]);
    if (!conversion) {
        err << kConvertUsage;
        return 2;
    }
    const std::optional<QString> text = readUtf8(arguments[1], err);
    if (!text) return 2;
    const auto result = convert(*conversion, *text);
    if (!result) {
        err << "tarnix-assist: " << arguments[0] << " is not available here\n" << kConvertUsage;
        return 2;
    }
    // Nothing here cancels, so every conversion answers.
    const AssistConversionResult& r = result->value();
    out << r.summary << '\n';
    for (const QString& note : r.notes) out << note << '\n';
    if (r.output) out << '\n' << *r.output << '\n';
    return 0;
}

int runSuggest(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.size() != 1 || arguments.front().startsWith(u'-')) {
        err << kSuggestUsage;
        return 2;
    }
    const std::optional<QString> text = readUtf8(arguments.front(), err);
    if (!text) return 2;
    const std::optional<AssistConversion> suggestion = AssistConverter::suggestion(*text);
    out << (suggestion ? AssistConverter::rawValue(*suggestion) : u"none"_qs) << '\n';
    return 0;
}

}  // namespace tarnix::assist::tool
