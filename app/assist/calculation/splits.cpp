// Dividing a single total between people, by percents or by weights, exactly
// in minor units: the shares always add up to the total as displayed.
#include <QStringList>

#include <limits>

#include "assist/calculation/assist_calculator.h"

namespace tarnix::assist {
namespace {

using numeric::Decimal;
using Rounding = Decimal::Rounding;

const QString kTooFew = u"A split needs at least two shares."_qs;
const QString kTooMany = u"A split can have at most 99 shares."_qs;
const QString kMix = u"Use only percents (60% 40%) or only weights (2 1), not a mix."_qs;
const QString kBadWeight =
    u"Weights must be positive whole numbers (or use percents that add up to 100)."_qs;
constexpr int kMaxShares = 99;

Decimal scaleFor(int digits) {
    Decimal scale = Decimal::fromInt(1);
    for (int i = 0; i < digits; ++i) scale = scale * Decimal::fromInt(10);
    return scale;
}

// A whole decimal that is small enough to count with (the number of
// left-over minor units is below the number of shares).
std::int64_t smallWhole(const Decimal& value) {
    return static_cast<std::int64_t>(value.mantissa()) * (value.isNegative() ? -1 : 1) * [&] {
        std::int64_t f = 1;
        for (int e = 0; e < value.exponent(); ++e) f *= 10;
        return f;
    }();
}

// The total's size in minor units of `digits`, or nothing when that passes
// the decimal's 38 digits: the shares could then not be told to the last
// unit, and would no longer add up to the total shown.
std::optional<Decimal> minorUnits(const Decimal& total, int digits) {
    bool inexact = false;
    const Decimal units =
        Decimal::product(total.abs(), scaleFor(digits), &inexact).rounded(0, Rounding::plain);
    Decimal limit = Decimal::fromInt(1);
    for (int i = 0; i < Decimal::kMaxDigits; ++i) limit = limit * Decimal::fromInt(10);
    if (units.isNaN() || inexact || !(units - limit).isNegative()) return std::nullopt;
    return units;
}

// What is left of `units` once the bases are given. Each base lost less than
// one unit to its floor, and a quotient rounded up at 38 digits made it at
// most one unit high, so fewer units than there are shares are left over or
// given too many; nothing when the sums themselves lost digits.
std::optional<std::int64_t> leftOver(const Decimal& units, const Decimal& given,
                                     std::size_t shares) {
    bool inexact = false;
    const Decimal left = Decimal::sum(units, -given, &inexact);
    const Decimal bound = Decimal::fromInt(static_cast<std::int64_t>(shares));
    if (inexact || left.isNaN() || !(left.abs() - bound).isNegative()) return std::nullopt;
    return smallWhole(left);
}

QStringList tokens(const QString& spec) {
    // Spaces before a percent sign belong to the number before them.
    QString text;
    text.reserve(spec.size());
    for (qsizetype i = 0; i < spec.size(); ++i) {
        if (spec[i].isSpace()) {
            qsizetype j = i;
            while (j < spec.size() && spec[j].isSpace()) ++j;
            if (j < spec.size() && spec[j] == u'%') {
                i = j - 1;
                continue;
            }
        }
        text += spec[i];
    }
    QStringList out;
    QString current;
    for (QChar c : text) {
        if (c.isSpace() || c == u',' || c == u';' || c == u'/' || c == u':' || c == u'|') {
            if (!current.isEmpty()) out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) out << current;
    return out;
}

}  // namespace

const QString AssistCalculator::kTooLargeToSplit =
    u"The total has too many digits to split to the last minor unit, so no shares are shown."_qs;

AssistCalculator::ShareParse AssistCalculator::parseShareSpec(const QString& spec) {
    const QStringList parts = tokens(spec);
    if (parts.size() < 2) return Invalid{kTooFew};
    if (parts.size() > kMaxShares) return Invalid{kTooMany};
    qsizetype percents = 0;
    for (const QString& t : parts) percents += t.endsWith(u'%') ? 1 : 0;
    if (percents == parts.size()) {
        Percents out;
        for (const QString& t : parts) {
            const auto number = Decimal::parse(t.left(t.lastIndexOf(u'%')).toStdString());
            if (!number || number->isNegative())
                return Invalid{u"“"_qs + t + u"” is not a percent."_qs};
            out.values.push_back(*number);
        }
        return out;
    }
    if (percents > 0) return Invalid{kMix};
    Weights out;
    for (const QString& t : parts) {
        std::int64_t weight = 0;
        for (QChar c : t) {
            if (c < u'0' || c > u'9') return Invalid{kBadWeight};
            const int digit = c.unicode() - u'0';
            if (weight > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return Invalid{kBadWeight};
            weight = weight * 10 + digit;
        }
        if (weight < 1) return Invalid{kBadWeight};
        out.values.push_back(weight);
    }
    return out;
}

bool AssistCalculator::shareSpecIsSettled(const QString& spec) {
    const QString trimmed = spec.trimmed();
    return trimmed.isEmpty() || !std::holds_alternative<Invalid>(parseShareSpec(trimmed));
}

AssistCalculator::Allocation AssistCalculator::allocate(const Decimal& total,
                                                        std::span<const Decimal> parts,
                                                        int digits) {
    Decimal sum;
    for (const Decimal& p : parts) sum = sum + p;
    if (parts.empty() || sum.isNegative() || sum.isZero()) return {};
    const Decimal scale = scaleFor(digits);
    const std::optional<Decimal> units = minorUnits(total, digits);
    if (!units) return {};
    std::vector<Decimal> bases;
    Decimal given;
    for (const Decimal& p : parts) {
        Decimal base = (*units * p / sum).rounded(0, Rounding::down);
        if (base.isNegative()) base = Decimal();
        given = given + base;
        bases.push_back(base);
    }
    const std::optional<std::int64_t> left = leftOver(*units, given, parts.size());
    if (!left) return {};
    Allocation out;
    out.remainder = *left > 0;
    // Only shares with a part above zero take a left-over unit: a 0 % share
    // pays nothing.
    std::vector<std::size_t> takers;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].isNegative() && !parts[i].isZero()) takers.push_back(i);
    for (std::int64_t j = 0; j < *left && !takers.empty(); ++j)
        bases[takers[static_cast<std::size_t>(j) % takers.size()]] =
            bases[takers[static_cast<std::size_t>(j) % takers.size()]] + Decimal::fromInt(1);
    // Units given too many come back from the last shares, one each.
    std::int64_t over = -*left;
    for (auto taker = takers.rbegin(); taker != takers.rend() && over > 0; ++taker)
        if (!bases[*taker].isZero()) {
            bases[*taker] = bases[*taker] - Decimal::fromInt(1);
            --over;
        }
    const Decimal sign = Decimal::fromInt(total.isNegative() ? -1 : 1);
    for (const Decimal& base : bases) out.shares.push_back(base * sign / scale);
    return out;
}

std::vector<AssistCalculationResult::Share> AssistCalculator::split(const Decimal& total,
                                                                    int people, int digits) {
    if (people < 2) return {};
    const Decimal scale = scaleFor(digits);
    const std::optional<Decimal> units = minorUnits(total, digits);
    if (!units) return {};
    const Decimal count = Decimal::fromInt(people);
    Decimal base = (*units / count).rounded(0, Rounding::down);
    // The quotient is rounded to 38 digits before it is cut, so it may have
    // come out one unit high.
    if ((*units - base * count).isNegative()) base = base - Decimal::fromInt(1);
    const std::optional<std::int64_t> left =
        leftOver(*units, base * count, static_cast<std::size_t>(people));
    if (!left || *left < 0) return {};
    const Decimal sign = Decimal::fromInt(total.isNegative() ? -1 : 1);
    std::vector<AssistCalculationResult::Share> out;
    if (*left >= 1)
        out.push_back({static_cast<int>(*left), sign * (base + Decimal::fromInt(1)) / scale, {}});
    if (people - *left > 0)
        out.push_back({static_cast<int>(people - *left), sign * base / scale, {}});
    return out;
}

void AssistCalculator::applyShareSpec(AssistCalculationResult& result, const QString& spec,
                                      const QLocale& locale) {
    if (result.totals.size() != 1) {
        result.warnings.push_back(
            u"A percent or weight split needs one currency total, so no shares are shown."_qs);
        return;
    }
    const auto& total = result.totals.front();
    const ShareParse parse = parseShareSpec(spec);
    std::vector<Decimal> parts;
    QStringList labels;
    QString specText;
    if (const auto* invalid = std::get_if<Invalid>(&parse)) {
        result.warnings.push_back(invalid->message);
        return;
    } else if (const auto* percents = std::get_if<Percents>(&parse)) {
        Decimal sum;
        for (const Decimal& p : percents->values) sum = sum + p;
        if (!(sum == Decimal::fromInt(100))) {
            result.warnings.push_back(u"Percents add up to "_qs +
                                      QString::fromStdString(sum.toString()) +
                                      u"%, not 100%, so no shares are shown. They are not scaled "
                                      u"to 100%."_qs);
            return;
        }
        parts = percents->values;
        for (const Decimal& p : parts) labels << QString::fromStdString(p.toString()) + u'%';
        specText = u"percent "_qs + labels.join(u" + "_qs) + u" = 100%"_qs;
    } else {
        const auto& weights = std::get<Weights>(parse).values;
        QStringList plain;
        for (std::int64_t w : weights) {
            parts.push_back(Decimal::fromInt(w));
            labels << u"×"_qs + QString::number(w);
            plain << QString::number(w);
        }
        specText = u"weight "_qs + plain.join(u" : "_qs);
    }
    const Allocation allocation = allocate(total.value, parts, total.digits);
    if (allocation.shares.empty()) {
        result.warnings.push_back(kTooLargeToSplit);
        return;
    }
    auto m = [&](const Decimal& v) { return money(v, total.currency, total.digits, locale); };
    result.shares.clear();
    QStringList texts;
    for (std::size_t i = 0; i < allocation.shares.size(); ++i) {
        result.shares.push_back({1, allocation.shares[i], labels[static_cast<qsizetype>(i)]});
        texts << m(allocation.shares[i]) + u" ("_qs + labels[static_cast<qsizetype>(i)] + u')';
    }
    QString detail = u"Split by "_qs + specText + u" of "_qs + m(total.value) + u": "_qs +
                     texts.join(u" + "_qs) + u" = "_qs + m(total.value);
    if (allocation.remainder) detail += u". Remainder minor units went to the first shares."_qs;
    result.splitDetail = detail;
}

}  // namespace tarnix::assist
