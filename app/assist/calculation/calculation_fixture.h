// Rows for the calculator and worksheet tests: read amounts of one or more
// sources, built with only the fields a case needs.
#pragma once

#include <QLocale>

#include "assist/calculation/calculation_records.h"

namespace tarnix::assist::testing {

inline numeric::Decimal dec(const char* text) {
    return *numeric::Decimal::parse(text);
}

inline const QLocale kEn(QLocale::English, QLocale::UnitedStates);

// A read amount of the source `source` (title `title`), on line `line`.
inline AssistAmount readAmount(const QString& id, const char* value,
                               std::optional<QString> currency = u"EUR"_qs,
                               AssistAmount::Category category = AssistAmount::Category::charge,
                               QString label = u"Fee"_qs, const Uuid& source = Uuid(),
                               const QString& title = u"bill.txt"_qs, int line = 1) {
    AssistAmount a;
    a.id = id;
    a.sourceID = source;
    a.sourceTitle = title;
    a.line = line;
    a.lineRange = {line * 100, 50};
    a.raw = QString::fromLatin1(value);
    a.label = std::move(label);
    a.value = dec(value);
    a.currency = std::move(currency);
    a.fractionDigits = 2;
    a.category = category;
    return a;
}

// The row a worksheet makes of a read amount, ticked.
inline AssistCalculationEntry rowOf(const AssistAmount& a, bool included = true) {
    AssistCalculationEntry e;
    e.id = a.id;
    e.amount = a;
    e.label = a.label;
    e.included = included;
    e.value = a.value;
    e.currency = a.currency;
    e.fractionDigits = a.fractionDigits;
    return e;
}

inline AssistCalculationEntry typedRow(const QString& id, const char* value,
                                       std::optional<QString> currency = std::nullopt) {
    AssistCalculationEntry e;
    e.id = id;
    e.label = u"Amount you entered"_qs;
    e.included = true;
    e.value = dec(value);
    e.currency = std::move(currency);
    return e;
}

}  // namespace tarnix::assist::testing
