/*
 * Turns written numbers into exact decimals and holds the tables of categories, currency codes and
 * signs that this depends on. The central step is read: it drops grouping characters, decides
 * whether a point or comma is the decimal mark, and parses what is left, adding a note when the
 * choice was a guess. parseTyped runs the amount pattern over one line of user input, resolves the
 * currency with currencyKey, passes the number to read and makes a label of the remaining text
 * with clean. The tables and the white space rule are built on first use and are constant from
 * then on.
 */
#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/amount_rules.h"

#include <QTextBoundaryFinder>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tarnix::assist {
namespace {

using amount_rules::Rule;
using amount_rules::unicode;

// A local static, so the pattern is compiled once, on the first call, and shared afterwards.
const Rule& whiteSpaceRuns() {
    static const Rule rule(uR"(\s+)"_qs);
    return rule;
}

// Apostrophes and the various spaces can only group digits, so read drops them at once. Point and
// comma are missing here because their role has to be worked out first.
bool isGrouping(QChar c) {
    switch (c.unicode()) {
        case u'\'':
        case u'\u2019':
        case u' ':
        case u'\u00A0':
        case u'\u202F':
        case u'\u2009':
        case u'\u2007':
            return true;
        default:
            return false;
    }
}

// Besides the hyphen, the true minus sign and the en dash count, as typeset text uses them for
// negative amounts.
bool isMinus(QChar c) {
    return c == u'-' || c == u'\u2212' || c == u'\u2013';
}

// Characters stripped from the ends of a label, not from its middle: "Total: " becomes "Total",
// while "Sub-Total" keeps its hyphen.
bool isLabelTrim(QChar c) {
    static const QString trim = uR"(:：=…·|,;-–—/")"_qs;
    return c.isSpace() || trim.contains(c);
}

// The second argument names the reading that was not chosen, so the user learns what else the
// number could mean.
QString separatorNote(const QString& number, const char16_t* reading) {
    return u"“"_qs + number + u"” has one separator before three digits, so it could also be "_qs +
           QString::fromUtf16(reading) + u"; check it"_qs;
}

}  // namespace

// categoryFromRaw searches this list, so a category missing from it could be written out but not
// read back. The array size has to grow with a new entry.
const std::array<AssistAmount::Category, 9> AssistAmount::allCategories = {
    Category::charge,          Category::tax,      Category::discount, Category::payment,
    Category::previousBalance, Category::subtotal, Category::total,    Category::balance,
    Category::unitPrice};

// The switch has no default, so compilers can warn when a new category is not handled. The strings
// must differ from one another, because categoryFromRaw finds a category by comparing them.
QString AssistAmount::rawValue(Category category) {
    switch (category) {
        case Category::charge:
            return u"charge"_qs;
        case Category::tax:
            return u"tax"_qs;
        case Category::discount:
            return u"discount"_qs;
        case Category::payment:
            return u"payment"_qs;
        case Category::previousBalance:
            return u"previousBalance"_qs;
        case Category::subtotal:
            return u"subtotal"_qs;
        case Category::total:
            return u"total"_qs;
        case Category::balance:
            return u"balance"_qs;
        case Category::unitPrice:
            return u"unitPrice"_qs;
    }
    return {};
}

// The comparison is exact, including case, and an unknown string gives nothing instead of a
// default category.
std::optional<AssistAmount::Category> AssistAmount::categoryFromRaw(const QString& raw) {
    for (Category c : allCategories)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

// A page takes the place of the line, so an amount on a page is shown as "Scan, page 2" without
// its line number.
QString AssistAmount::location() const {
    QString s = sourceTitle;
    if (page)
        s += u", page "_qs + QString::number(*page);
    else
        s += u", line "_qs + QString::number(line);
    if (recognized) s += u" (recognized text)"_qs;
    return s;
}

const std::set<QString>& AmountExtractor::codes() {
    static const std::set<QString> table = {
        u"EUR"_qs, u"USD"_qs, u"GBP"_qs, u"CHF"_qs, u"JPY"_qs, u"CNY"_qs, u"INR"_qs, u"CAD"_qs,
        u"AUD"_qs, u"NZD"_qs, u"SEK"_qs, u"NOK"_qs, u"DKK"_qs, u"ISK"_qs, u"PLN"_qs, u"CZK"_qs,
        u"HUF"_qs, u"RON"_qs, u"BGN"_qs, u"ZAR"_qs, u"BRL"_qs, u"MXN"_qs, u"SGD"_qs, u"HKD"_qs,
        u"KRW"_qs, u"TRY"_qs, u"ILS"_qs, u"AED"_qs, u"SAR"_qs, u"THB"_qs, u"PHP"_qs, u"IDR"_qs,
        u"MYR"_qs, u"TWD"_qs, u"VND"_qs, u"NGN"_qs, u"KES"_qs, u"EGP"_qs, u"ARS"_qs, u"CLP"_qs,
        u"COP"_qs, u"PEN"_qs, u"UAH"_qs};
    return table;
}

// Maps a sign to its currency code. "$", "¥" and "kr" map to themselves because several currencies
// share them, and ambiguousSigns lists the candidates.
const std::map<QString, QString>& AmountExtractor::symbols() {
    static const std::map<QString, QString> table = {
        {u"€"_qs, u"EUR"_qs},   {u"£"_qs, u"GBP"_qs},   {u"₹"_qs, u"INR"_qs},
        {u"₨"_qs, u"INR"_qs},   {u"Rs."_qs, u"INR"_qs}, {u"Rs"_qs, u"INR"_qs},
        {u"₩"_qs, u"KRW"_qs},   {u"₽"_qs, u"RUB"_qs}, {u"₺"_qs, u"TRY"_qs},
        {u"¥"_qs, u"¥"_qs},     {u"₪"_qs, u"ILS"_qs},   {u"₫"_qs, u"VND"_qs},
        {u"฿"_qs, u"THB"_qs},   {u"₱"_qs, u"PHP"_qs},   {u"₦"_qs, u"NGN"_qs},
        {u"zł"_qs, u"PLN"_qs},  {u"Kč"_qs, u"CZK"_qs},  {u"Fr."_qs, u"CHF"_qs},
        {u"US$"_qs, u"USD"_qs}, {u"kr"_qs, u"kr"_qs},   {u"CA$"_qs, u"CAD"_qs},
        {u"C$"_qs, u"CAD"_qs},  {u"A$"_qs, u"AUD"_qs},  {u"AU$"_qs, u"AUD"_qs},
        {u"NZ$"_qs, u"NZD"_qs}, {u"HK$"_qs, u"HKD"_qs}, {u"S$"_qs, u"SGD"_qs},
        {u"R$"_qs, u"BRL"_qs},  {u"$"_qs, u"$"_qs}};
    return table;
}

const std::map<QString, std::set<QString>>& AmountExtractor::ambiguousSigns() {
    static const std::map<QString, std::set<QString>> table = {
        {u"$"_qs,
         {u"USD"_qs, u"CAD"_qs, u"AUD"_qs, u"NZD"_qs, u"HKD"_qs, u"SGD"_qs, u"MXN"_qs, u"ARS"_qs,
          u"CLP"_qs, u"COP"_qs, u"TWD"_qs}},
        {u"¥"_qs, {u"JPY"_qs, u"CNY"_qs}},
        {u"kr"_qs, {u"SEK"_qs, u"NOK"_qs, u"DKK"_qs, u"ISK"_qs}}};
    return table;
}

// For these currencies read takes one separator before three digits as grouping, so "1.250" with
// JPY is 1250. "¥" is listed too, as currencyKey returns that sign unresolved.
const std::set<QString>& AmountExtractor::wholeUnitCurrencies() {
    static const std::set<QString> table = {u"JPY"_qs, u"KRW"_qs, u"ISK"_qs, u"CLP"_qs,
                                            u"VND"_qs, u"IDR"_qs, u"¥"_qs};
    return table;
}

std::optional<QString> AmountExtractor::currencyKey(const QString& text) {
    // White space, but not line breaks: a currency never spans lines.
    qsizetype from = 0, to = text.size();
    // isSpace is also true for line breaks, so they are taken out one by one. A text such as "€"
    // followed by a line break is therefore not trimmed to "€" and finds no currency.
    const auto blank = [](QChar c) {
        return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\u0085' && c != u'\u2028' &&
               c != u'\u2029' && c != u'\u000B' && c != u'\u000C';
    };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    const QString t = text.mid(from, to - from);
    if (codes().contains(t)) return t;
    const auto it = symbols().find(t);
    if (it != symbols().end()) return it->second;
    return std::nullopt;
}

// Gives 2 for "1.234,50". The result 0 can mean that there is no separator or that nothing follows
// the last one.
int AmountExtractor::digitsAfterLastSeparator(const QString& number) {
    for (qsizetype i = number.size(); i-- > 0;)
        if (number[i] == u'.' || number[i] == u',') return static_cast<int>(number.size() - 1 - i);
    return 0;
}

// Says which character a number proves to be the decimal mark, if it proves one. "1.234,50" gives
// the comma, as the later of two kinds, and "12.5" gives the point. "1.250" and "1.234.567" give
// nothing, because their separators may be grouping.
std::optional<QChar> AmountExtractor::decimalEvidence(const QString& number) {
    int dots = 0, commas = 0;
    QChar last;
    for (QChar c : number) {
        if (c == u'.') ++dots;
        if (c == u',') ++commas;
        if (c == u'.' || c == u',') last = c;
    }
    if (dots + commas == 0) return std::nullopt;
    if (dots > 0 && commas > 0) return last;
    if (dots + commas == 1 && digitsAfterLastSeparator(number) != 3) return last;
    return std::nullopt;
}

// Picks the decimal mark from the strongest evidence down: the shape of the number, then the
// currency, then the convention passed in, and last the locale. If no mark is chosen, all
// separators are grouping. tooLong is set to true on that one failure and is not cleared
// otherwise, so the caller has to initialise it.
std::optional<AmountExtractor::Reading> AmountExtractor::read(
    const QString& number, std::optional<QChar> convention, const QLocale& locale,
    const std::optional<QString>& currency, bool* tooLong) {
    QString cleaned;
    cleaned.reserve(number.size());
    for (QChar c : number)
        if (!isGrouping(c)) cleaned += c;

    int dots = 0, commas = 0;
    QChar lastSeparator;
    for (QChar c : cleaned) {
        if (c == u'.') ++dots;
        if (c == u',') ++commas;
        if (c == u'.' || c == u',') lastSeparator = c;
    }
    std::optional<QChar> mark;
    std::optional<QString> note;
    if (dots > 0 && commas > 0) {
        mark = lastSeparator;
    } else if (dots + commas > 1) {
        // One kind of separator, used more than once. "1.234.567" has groups of three after the
        // first and becomes 1234567.
        const QStringList groups = cleaned.split(lastSeparator);
        bool thousands = true;
        for (qsizetype i = 1; i < groups.size(); ++i)
            thousands = thousands && groups[i].size() == 3;
        // Accepts Indian grouping, with a last group of three and pairs before it, as in
        // "1,23,456". A number that fits neither form, such as "12.34.56", takes its last
        // separator as the decimal mark and is read as 1234.56 with a note.
        bool indian = lastSeparator == u',' && groups.last().size() == 3 &&
                      (groups.first().size() == 1 || groups.first().size() == 2);
        for (qsizetype i = 1; indian && i + 1 < groups.size(); ++i) indian = groups[i].size() == 2;
        if (!thousands && !indian) {
            mark = lastSeparator;
            note = u"“"_qs + number + u"” has inconsistent separators; check it"_qs;
        }
    } else if (dots + commas == 1) {
        const qsizetype at = cleaned.indexOf(lastSeparator);
        const QString head = cleaned.left(at);
        const qsizetype tail = cleaned.size() - at - 1;
        // Other than three digits after the separator rules out grouping, and so does a lone 0
        // before it: "0.125" is a fraction.
        if (tail != 3 || head == u"0"_qs) {
            mark = lastSeparator;
        } else if (currency && wholeUnitCurrencies().contains(*currency)) {
            // grouping
        } else if (convention) {
            // If the convention is the other character, mark stays unset and "1.250" becomes 1250.
            // Neither outcome adds a note, because the convention settles the question.
            if (*convention == lastSeparator) mark = lastSeparator;
        } else {
            const QString decimalPoint = locale.decimalPoint();
            const QChar localeMark = decimalPoint.isEmpty() ? QChar(u'.') : decimalPoint[0];
            // Nothing but the locale is left to decide, so a note is added whichever way it goes.
            if (localeMark == lastSeparator) {
                mark = lastSeparator;
                note = separatorNote(number, u"a whole number in thousands");
            } else {
                note = separatorNote(number, u"a decimal number");
            }
        }
    }

    // The last occurrence is the mark; earlier separators are dropped as grouping in the loop
    // below.
    const qsizetype markAt = mark ? cleaned.lastIndexOf(*mark) : -1;
    std::string digits;
    digits.reserve(static_cast<std::size_t>(cleaned.size()) + 1);
    int fraction = 0;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar c = cleaned[i];
        if (c >= u'0' && c <= u'9') {
            digits += static_cast<char>(c.unicode());
            // Counts digits as written, so "12,50" gives 2 although its value is 12.5.
            if (markAt >= 0 && i > markAt) ++fraction;
        } else if (i == markAt) {
            digits += '.';
        } else if (c != u'.' && c != u',') {
            // Digits of other scripts end here too, since the test above accepts just 0 to 9.
            // tooLong is left alone, as length is not the reason.
            return std::nullopt;
        }
    }
    // A number the decimal type cannot hold exactly would be shown as another
    // amount than the one written: it makes no amount at all.
    bool inexact = false;
    const std::optional<numeric::Decimal> value = numeric::Decimal::parse(digits, &inexact);
    if (!value || inexact) {
        // Only ASCII digits and one point are left: too many of them to hold.
        if (tooLong) *tooLong = true;
        return std::nullopt;
    }
    return Reading{*value, fraction, note};
}

QString AmountExtractor::tooLongText(const QString& written) {
    return u"“"_qs + written + u"” has more than "_qs +
           QString::number(numeric::Decimal::kMaxDigits) +
           u" significant digits, too many for Tarnix to add exactly"_qs;
}

// Reads one typed line such as "Coffee 3.50 daily" into the value 3.5 and the label "Coffee
// daily". Without a usable number it returns nothing, and tooLong tells the caller when the cause
// was too many digits.
std::optional<AmountExtractor::Typed> AmountExtractor::parseTyped(const QString& input,
                                                                  const QLocale& locale,
                                                                  bool* tooLong) {
    const QString text = input.trimmed();
    const amount_rules::AmountPattern& ap = amount_rules::amountPattern();
    qsizetype start = -1, end = -1;
    std::optional<QString> pre, suf, num;
    bool psign = false;
    const auto textOf = [&text](std::optional<TextRange> r) -> std::optional<QString> {
        if (!r) return std::nullopt;
        return text.mid(r->location, r->length);
    };
    // Each match overwrites the one before, so the last amount in the line wins and earlier
    // numbers stay in the label.
    ap.rule.forEach(unicode(text), 0, text.size(), [&](const icu::RegexMatcher& m) {
        const TextRange whole = *amount_rules::groupRange(m, 0);
        start = whole.location;
        end = whole.end();
        pre = textOf(amount_rules::groupRange(m, ap.pre));
        suf = textOf(amount_rules::groupRange(m, ap.suf));
        num = textOf(amount_rules::groupRange(m, ap.num));
        psign = amount_rules::groupRange(m, ap.psign).has_value();
        return true;
    });
    if (start < 0 || !num) return std::nullopt;
    const std::optional<QString> written = pre ? pre : suf;
    const std::optional<QString> key = written ? currencyKey(*written) : std::nullopt;
    // There is no document to take a convention from, so "1.250" without a whole-unit currency is
    // read by the locale. The reading's note is not passed on in Typed.
    const std::optional<Reading> reading = read(*num, std::nullopt, locale, key, tooLong);
    if (!reading) return std::nullopt;
    bool negative = psign;
    // Catches a minus directly before the match that the pattern did not take as a sign. Moving
    // start back also keeps that character out of the label.
    if (!negative && start > 0 && isMinus(text[start - 1])) {
        negative = true;
        --start;
    }
    const QString label = clean(text.left(start) + u' ' + text.mid(end));
    return Typed{label, negative ? -reading->value : reading->value, key, reading->fractionDigits};
}

// Makes a one-line label: white space runs become one space, the ends are trimmed, and the length
// is held to 80 visible characters. If the pattern or the replacement fails, the text goes on to
// the trimming with its spaces as they were.
QString AmountExtractor::clean(const QString& text) {
    QString s = text;
    if (const icu::RegexPattern* p = whiteSpaceRuns().pattern()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input = unicode(text);  // the matcher keeps a reference
        std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString out = m->replaceAll(icu::UnicodeString(u" "), status);
            if (U_SUCCESS(status)) s = amount_rules::toQString(out);
        }
    }
    qsizetype from = 0, to = s.size();
    while (from < to && isLabelTrim(s[from])) ++from;
    while (to > from && isLabelTrim(s[to - 1])) --to;
    s = s.mid(from, to - from);
    // Characters as the user sees them: an accented letter or an emoji is one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    qsizetype cut79 = -1;
    // toNextBoundary returns -1 after the end, which ends the loop for short labels. A label of
    // exactly 80 characters is kept whole; at the 81st, the first 79 and the ellipsis are
    // returned, which again makes 80.
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        ++count;
        if (count == 79) cut79 = at;
        if (count > 80) return s.left(cut79) + u'…';
    }
    return s;
}

}  // namespace tarnix::assist
