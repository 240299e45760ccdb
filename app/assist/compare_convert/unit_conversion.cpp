// The units conversion: the exact unit conversion of the calculator, its
// outcome written as a conversion result.
#include "assist/compare_convert/converter.h"

#include "assist/compare_convert/text_lines.h"
#include "numeric/units.h"

namespace tarnix::assist {

namespace {

// Sends requests to AssistUnits::convert and turns each outcome into a summary, an output and
// notes. A text with two or more lines that are not blank is converted line by line; anything else
// goes over whole, in one call. An outcome can fail by being absent, by being a refusal with its
// own sentence, or by having a value that is not a number, and in these cases the reason becomes
// the summary and the output stays empty.
const QString kNotAConversion = QStringLiteral(
    "This isn't a unit conversion. Write a number, a unit, then “in” or “to”, then another "
    "unit, such as 10 km to mi.");

}  // namespace

AssistConversionResult AssistConverter::units(const QString& text) {
    using numeric::AssistUnits;
    // Several requests, one a line, are converted each on its own line.
    std::vector<AssistTextLine> requests;
    for (const AssistTextLine& line : AssistTextLines::lines(text))
        if (!QStringView(text).mid(line.range.location, line.range.length).trimmed().isEmpty())
            requests.push_back(line);
    if (requests.size() >= 2) {
        AssistConversionResult r;
        QStringList shown;
        for (const AssistTextLine& line : requests) {
            const QString request = text.mid(line.range.location, line.range.length);
            const std::optional<AssistUnits::Outcome> outcome =
                AssistUnits::convert(request.toStdString());
            QString refusal;
            if (!outcome) {
                refusal = kNotAConversion;
            } else if (const auto* refused = std::get_if<AssistUnits::Refused>(&*outcome)) {
                refusal = QString::fromStdString(refused->sentence);
            } else if (std::get<AssistUnits::Conversion>(*outcome).value.isNaN()) {
                refusal = QStringLiteral("The amount is too large to convert exactly.");
            }
            // The first line that gives no conversion stops the reading there.
            if (!refusal.isEmpty()) {
                // The results collected so far are not kept: the output stays empty, and
                // errorRange marks the whole failing line in the text.
                r.summary = u"Line "_qs + QString::number(line.number) + u": "_qs + refusal;
                r.errorRange = line.range;
                return r;
            }
            shown << QString::fromStdString(std::get<AssistUnits::Conversion>(*outcome).display);
        }
        r.output = shown.join(u'\n');
        r.summary = u"Converted "_qs + count(qint64(requests.size()), u"line") + u'.';
        return r;
    }
    // A text of blank lines only also comes here, as does a single request with blank lines around
    // it.
    AssistConversionResult r;
    const std::optional<AssistUnits::Outcome> outcome = AssistUnits::convert(text.toStdString());
    if (!outcome) {
        r.summary = kNotAConversion;
        return r;
    }
    if (const auto* refused = std::get_if<AssistUnits::Refused>(&*outcome)) {
        r.summary = QString::fromStdString(refused->sentence);
        return r;
    }
    const auto& converted = std::get<AssistUnits::Conversion>(*outcome);
    // An amount past the decimal's range has no exact value to show.
    if (converted.value.isNaN()) {
        r.summary = QStringLiteral("The amount is too large to convert exactly.");
        return r;
    }
    const QString detail = QString::fromStdString(converted.detail);
    r.output = detail;
    const QStringList lines = detail.split(u'\n');
    // The output keeps the whole detail, and its lines are used again: the first as the summary,
    // the others as notes. Splitting gives at least one entry even for an empty text, so front()
    // has something to return.
    r.summary = lines.front();
    for (qsizetype k = 1; k < lines.size(); ++k) r.notes.push_back(lines[k]);
    return r;
}

}  // namespace tarnix::assist
