#include "assist/calculation/amount_rules.h"

#include <QStringList>

#include <algorithm>
#include <vector>

#include "assist/calculation/amount_extractor.h"

namespace tarnix::assist::amount_rules {

icu::UnicodeString unicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString quoted(const QString& literal) {
    return u"\\Q"_qs + literal + u"\\E"_qs;
}

Rule::Rule(const QString& text, bool caseless) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    pattern_.reset(icu::RegexPattern::compile(unicode(text), caseless ? UREGEX_CASE_INSENSITIVE : 0,
                                              parse, status));
    if (U_FAILURE(status)) pattern_.reset();
}

void Rule::forEach(const icu::UnicodeString& text, qsizetype from, qsizetype to,
                   const std::function<bool(const icu::RegexMatcher&)>& each) const {
    if (!pattern_ || from > to) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return;
    m->region(static_cast<int64_t>(from), static_cast<int64_t>(to), status);
    while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status))
        if (!each(*m)) return;
}

std::optional<TextRange> Rule::find(const icu::UnicodeString& text, qsizetype from,
                                    qsizetype to) const {
    std::optional<TextRange> found;
    forEach(text, from, to, [&](const icu::RegexMatcher& m) {
        found = groupRange(m, 0);
        return false;
    });
    return found;
}

std::optional<TextRange> Rule::find(const QString& text) const {
    return find(unicode(text), 0, text.size());
}

int Rule::group(const char* name) const {
    if (!pattern_) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = pattern_->groupNumberFromName(name, -1, status);
    return U_SUCCESS(status) ? n : 0;
}

std::optional<TextRange> groupRange(const icu::RegexMatcher& m, int group) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = m.start(group, status);
    const int32_t end = m.end(group, status);
    if (U_FAILURE(status) || start < 0) return std::nullopt;
    return TextRange{start, end - start};
}

namespace {

QString currencyAlternation() {
    std::vector<QString> all;
    for (const auto& [sign, key] : AmountExtractor::symbols()) all.push_back(sign);
    for (const QString& code : AmountExtractor::codes()) all.push_back(code);
    // Longest first, so "US$" wins over "$" and "Rs." over "Rs".
    std::stable_sort(all.begin(), all.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList parts;
    for (const QString& s : all) parts << quoted(s);
    return parts.join(u'|');
}

QString amountPatternText() {
    const QString cur = u"(?:"_qs + currencyAlternation() + u")"_qs;
    const QString num =
        uR"(\d{1,2}(?:,\d{2})+,\d{3}(?:\.\d{1,4})?)"
        uR"(|\d{1,3}(?:(?<sep>[.,'’\u00A0\u202F\u2009\u2007])\d{3})(?:\k<sep>\d{3})*(?:[.,]\d{1,4})?)"
        uR"(|\d{1,3}(?: \d{3})+,\d{2}(?!\d))"
        uR"(|\d+(?:[.,]\d{1,4})?)"_qs;
    return uR"((?<![\p{L}\p{N}_.,'’/]))"_qs + u"(?:(?<pre>"_qs + cur +
           uR"()\s?(?:(?<psign>[-−–])(?=\d))?)?)"_qs + u"(?<num>"_qs + num + u")"_qs +
           uR"((?![\p{N}]|[.,'’]\d))"_qs + uR"((?:\s?(?<suf>)"_qs + cur + uR"()(?![\p{L}]))?)"_qs;
}

}  // namespace

const AmountPattern& amountPattern() {
    static const AmountPattern compiled = [] {
        AmountPattern p{Rule(amountPatternText())};
        p.pre = p.rule.group("pre");
        p.psign = p.rule.group("psign");
        p.num = p.rule.group("num");
        p.suf = p.rule.group("suf");
        return p;
    }();
    return compiled;
}

}  // namespace tarnix::assist::amount_rules
