#include "assist/tool/convert_command.h"

#include <optional>

#include "assist/compare_convert/convert_model.h"
#include "assist/tool/read_document.h"

namespace tarnix::assist::tool {
namespace {

const char kConvertUsage[] =
    "usage: tarnix-assist convert NAME FILE\n"
    "  NAME: formatJSON, minifyJSON, tableToMarkdown, tableToCSV, tableToTSV,\n"
    "        decodeURL, encodeURL, decodeBase64, encodeBase64, timestamps, units, contrast,\n"
    "        cleanWhitespace, sortLines, uniqueLines, duplicateLines\n"
    "  Dates are shown in the zone of TZ, else the system's.\n";
const char kSuggestUsage[] = "usage: tarnix-assist suggest FILE\n";
// Convert's own limit, not the 2 MB the assistant reads of a document: a
// file cut there would be converted (or judged not valid) in part.
const ToolLimit kConvertLimit{AssistConverter::maxOutput, QStringLiteral("Convert")};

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
    const std::optional<AssistSource> source = readDocument(arguments[1], err, kConvertLimit);
    if (!source) return 2;
    // Nothing here cancels, and a conversion is chosen, so every run answers.
    const AssistConvertModel::Answer answer = AssistConvertModel::convert(
        source->text, *conversion, AssistConvertModel::systemEnvironment());
    const AssistConversionResult& r = answer.result.value();
    out << r.summary << '\n';
    for (const QString& note : r.notes) out << note << '\n';
    if (r.output) out << '\n' << *r.output << '\n';
    // A conversion that gives no output failed: the input is not what it
    // converts, or the result is too large.
    return r.output ? 0 : 1;
}

int runSuggest(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.size() != 1 || arguments.front().startsWith(u'-')) {
        err << kSuggestUsage;
        return 2;
    }
    const std::optional<AssistSource> source = readDocument(arguments.front(), err, kConvertLimit);
    if (!source) return 2;
    const std::optional<AssistConversion> suggestion = AssistConverter::suggestion(source->text);
    out << (suggestion ? AssistConverter::rawValue(*suggestion) : u"none"_qs) << '\n';
    return 0;
}

}  // namespace tarnix::assist::tool
