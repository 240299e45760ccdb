// The units conversion: the exact unit conversion of the calculator, its
// outcome written as a conversion result.
#include "assist/compare_convert/converter.h"

#include "numeric/units.h"

namespace tarnix::assist {

AssistConversionResult AssistConverter::units(const QString& text) {
    using numeric::AssistUnits;
    AssistConversionResult r;
    const std::optional<AssistUnits::Outcome> outcome = AssistUnits::convert(text.toStdString());
    if (!outcome) {
        r.summary = QStringLiteral(
            "This isn't a unit conversion. Write a number, a unit, then “in” or “to”, then "
            "another unit, such as 10 km to mi.");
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
    r.summary = lines.front();
    for (qsizetype k = 1; k < lines.size(); ++k) r.notes.push_back(lines[k]);
    return r;
}

}  // namespace tarnix::assist
