/*
 * Puts a finished comparison into words: a summary, a list of changed numbers, a description of
 * the inputs, and a plain-text rendering that joins all of these with the changed lines. render()
 * is the outermost step; it calls description(), summary() and numbersSummary() for the header,
 * then writes one block per change through plain(). NumberChange::strict() and formatSigned() work
 * as a pair, the first reading a number with its scale and separator, the second printing a
 * difference in the same style. The texts are built from the stored changes and options, and
 * nothing is modified.
 */
#include "assist/compare_convert/comparison.h"

#include <QStringList>

#include <memory>
#include <string>

#include <unicode/numberformatter.h>

#include "numeric/display_locale.h"

namespace tarnix::assist {
namespace {

using numeric::Decimal;

// Accepted as a sign by strict() and printed by formatSigned(), so printed differences carry this
// character and not the ASCII hyphen.
constexpr QChar kMinus(0x2212);  // "−"
// Entries past these two limits are not dropped silently: the texts end with how many more there
// are.
constexpr int kListedNumbers = 20;
constexpr int kListedRegions = 3;

// Ids, totals after "of", "more" counts: plain digits, never the locale's.
QString digits(qint64 n) {
    return QString::number(n);
}

// Singular on purpose, because count() adds the plural ending.
QString unit(const AssistComparison& c) {
    return c.options.granularity == AssistComparison::Granularity::words ? QStringLiteral("word")
                                                                         : QStringLiteral("line");
}

QString formatInLocale(qint64 n, const icu::Locale& locale) {
    // ICU calls do nothing when handed a status that already holds a failure, so it has to start
    // at zero.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(numeric::displayLocale(locale))
            .formatInt(n, status)
            .toString(status);
    // A number in plain digits is better than an empty one in the middle of a sentence.
    if (U_FAILURE(status)) return digits(n);
    // Both sides hold UTF-16, so the buffer is read as it is; the length is passed because the
    // buffer need not end in a null. QString copies it before the local text goes.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString AssistComparison::rawValue(Granularity granularity) {
    return granularity == Granularity::words ? QStringLiteral("words") : QStringLiteral("lines");
}

// The inverse of rawValue(), so the two must change together. The match is exact: "Words" gives
// nothing.
std::optional<AssistComparison::Granularity> AssistComparison::granularityFromRaw(QStringView raw) {
    if (raw == u"lines"_qs) return Granularity::lines;
    if (raw == u"words"_qs) return Granularity::words;
    return std::nullopt;
}

// Joins changed and unchanged fragments alike, without the marks that plain() adds in word mode.
QString AssistComparison::DisplayLine::text() const {
    QString out;
    for (const Fragment& f : fragments) out += f.text;
    return out;
}

QString AssistComparison::localNumber(qint64 n) {
    return formatInLocale(n, icu::Locale::getDefault());
}

QString AssistComparison::count(qint64 n, QStringView noun) {
    return count(n, noun, icu::Locale::getDefault());
}

// The plural is a bare "s" for everything but 1, so 0 gives "0 lines" and 1 gives "1 line". The
// noun must form its plural that way; a phrase such as "more line" works too, as the ending lands
// on its last word.
QString AssistComparison::count(qint64 n, QStringView noun, const icu::Locale& locale) {
    QString out = formatInLocale(n, locale);
    out += u' ';
    out += noun;
    if (n != 1) out += u's';
    return out;
}

// Reads a number only if the whole text is one, and keeps how it was written. For "-12,50" the
// digits start at 1, intEnd is 3 and end is 6, so the scale is 6 - 3 - 1 = 2; the digits "1250"
// are split after two and parsed as "-12.50", with the comma returned as separator.
std::optional<AssistComparison::NumberChange::StrictNumber> AssistComparison::NumberChange::strict(
    QStringView text) {
    // ^[+\-−]?\d+([.,]\d+)?$ over ASCII digits: other decimal digits would
    // match the pattern but never read as a number in the POSIX locale.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-' || text[i] == kMinus))
        negative = text[i++] != u'+';
    const auto digitsFrom = [&](qsizetype at) {
        qsizetype end = at;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
        return end;
    };
    const qsizetype intEnd = digitsFrom(i);
    if (intEnd == i) return std::nullopt;
    std::optional<QChar> separator;
    qsizetype end = intEnd;
    if (end < text.size()) {
        if (text[end] != u'.' && text[end] != u',') return std::nullopt;
        separator = text[end];
        end = digitsFrom(intEnd + 1);
        // Turns away "5.", which has no digit after the separator, and "1.2.3", which has text
        // left over.
        if (end == intEnd + 1 || end != text.size()) return std::nullopt;
    }
    const int scale = separator ? int(end - intEnd - 1) : 0;
    // Only the comma is treated so: "1.234" is read as a decimal with scale 3.
    if (separator == u',' && scale == 3) return std::nullopt;  // 1,234 is grouping

    std::string digitsOnly;
    digitsOnly.reserve(std::size_t(end - i));
    for (qsizetype k = i; k < end; ++k)
        if (k != intEnd) digitsOnly += char(text[k].unicode());
    // More significant digits than a Decimal holds would be rounded on
    // reading: two different amounts could then show a difference of zero.
    const std::size_t first = digitsOnly.find_first_not_of('0');
    // Leading and trailing zeros do not count: "00120.50" has the four significant digits 1205. A
    // number made of zeros alone has no first digit and skips the check.
    if (first != std::string::npos &&
        digitsOnly.find_last_not_of('0') - first + 1 > std::size_t(Decimal::kMaxDigits))
        return std::nullopt;
    std::string plain = negative ? "-" : "";
    // Rebuilt with a point whatever the text used, and without a plus sign.
    plain += digitsOnly.substr(0, std::size_t(intEnd - i));
    if (separator) plain += '.' + digitsOnly.substr(std::size_t(intEnd - i));
    const std::optional<Decimal> value = Decimal::parse(plain);
    if (!value) return std::nullopt;
    return StrictNumber{*value, scale, separator};
}

// Prints the value in brackets with its sign and exactly scale decimals: 1.5 with scale 2 and a
// comma becomes "(+1,50)", and 3 with scale 2 and a point becomes "(+3.00)".
QString AssistComparison::NumberChange::formatSigned(const Decimal& value, int scale,
                                                     std::optional<QChar> separator) {
    const Decimal rounded = value.rounded(scale, Decimal::Rounding::plain);
    const bool negative = rounded.isNegative();
    QString body;
    if (rounded.isNaN()) {
        body = QStringLiteral("0");
    } else {
        // The absolute value is printed so that the sign can be put in front separately.
        const std::string text = rounded.abs().toString();
        body = QString::fromLatin1(text.data(), qsizetype(text.size()));
        const qsizetype point = body.indexOf(u'.');
        const qsizetype have = point < 0 ? 0 : body.size() - point - 1;
        if (scale > 0 && point < 0) body += u'.';
        if (scale > have) body += QString(scale - have, u'0');
    }
    // Done last, because the padding above looks for a point.
    if (separator == u',') body.replace(u'.', u',');
    return u'(' + QString(negative ? kMinus : QChar(u'+')) + body + u')';
}

QString AssistComparison::summary() const {
    if (changes.empty()) {
        if (!ignored) return QStringLiteral("No differences: the two texts are identical.");
        // Each case returns. An enumerator added without a case here would fall through to the
        // counts and read as "0 changes".
        switch (*ignored) {
            case IgnoredDifference::lineEndings:
                return QStringLiteral(
                    "No differences apart from line endings (Windows and Mac line breaks are not "
                    "compared).");
            case IgnoredDifference::unicodeForm:
                return QStringLiteral(
                    "No visible differences: some characters are written in different Unicode "
                    "forms (é as one character, or e plus an accent).");
            case IgnoredDifference::pageBreaks:
                return QStringLiteral("No differences apart from page breaks.");
            case IgnoredDifference::spacing:
                return QStringLiteral("No differences apart from spacing (ignored).");
            case IgnoredDifference::lineBreaksAndSpacing:
                return QStringLiteral(
                    "No differences in the words. The texts differ only in spacing or line "
                    "breaks.");
        }
    }
    const QString noun = unit(*this);
    qsizetype removed = 0, added = 0;
    qsizetype spacingOnly = 0;
    for (const Change& c : changes) {
        removed += c.removedCount;
        added += c.addedCount;
        if (c.spacingOnly) ++spacingOnly;
    }
    // Two changes that remove 1 and 2 lines and add 1 and 0 give "2 changes: 3 lines removed, 1
    // line added".
    QString out = count(qint64(changes.size()), u"change"_qs) + u": "_qs + count(removed, noun) +
                  u" removed, "_qs + count(added, noun) + u" added"_qs;
    if (spacingOnly > 0) {
        out += u"; "_qs;
        out +=
            spacingOnly == qsizetype(changes.size()) ? QStringLiteral("all") : digits(spacingOnly);
        out += u" only in spacing"_qs;
    }
    out += u'.';
    if (options.granularity == Granularity::words)
        out += u" Line breaks and spacing are ignored."_qs;
    if (!approximatedLocations.empty()) {
        out += u" Not compared "_qs + noun + u" by "_qs + noun +
               u" within the time limit, so shown as replaced whole: "_qs;
        // With five such places, three are named and "; and 2 more" follows.
        const qsizetype total = qsizetype(approximatedLocations.size());
        for (qsizetype k = 0; k < std::min<qsizetype>(total, kListedRegions); ++k) {
            if (k > 0) out += u"; "_qs;
            out += approximatedLocations[std::size_t(k)];
        }
        if (total > kListedRegions)
            out += u"; and "_qs + digits(total - kListedRegions) + u" more"_qs;
        out += u'.';
    }
    if (numbersIncomplete)
        out +=
            u" Numbers were not all compared within the time limit, so some changed numbers "
            u"may not be listed."_qs;
    return out;
}

std::optional<QString> AssistComparison::numbersSummary() const {
    QStringList entries;
    qsizetype counted = 0;
    for (const Change& c : changes) {
        for (const NumberChange& n : c.numbers) {
            // Counted before the limit is tested, so the loop runs on past a full list and 25
            // numbers end in "; and 5 more".
            ++counted;
            if (entries.size() >= kListedNumbers) continue;
            QString entry;
            if (n.from && n.to) {
                entry = *n.from + u" → "_qs + *n.to;
                // The entry quotes both numbers as written; a difference is added only when both
                // can be read strictly.
                const auto a = NumberChange::strict(*n.from), b = NumberChange::strict(*n.to);
                if (a && b) {
                    bool inexact = false;
                    const Decimal difference = Decimal::sum(b->value, -a->value, &inexact);
                    // A difference rounded to 38 digits could print a wrong
                    // figure; the entry then goes without one.
                    if (!inexact && !difference.isNaN()) {
                        // The comma is used only if both numbers have it: "1,50 → 2,25" gets
                        // "(+0,75)", while "10,5 → 12" gets "(+1.5)".
                        const std::optional<QChar> separator =
                            a->separator && b->separator && *a->separator == *b->separator
                                ? a->separator
                                : std::optional<QChar>(u'.');
                        // The larger scale holds every decimal of an exact difference, so
                        // formatSigned() pads here but does not round anything away.
                        entry += u' ' + NumberChange::formatSigned(
                                            difference, std::max(a->scale, b->scale), separator);
                    }
                }
            } else if (n.from) {
                entry = *n.from + u" removed"_qs;
            } else if (n.to) {
                entry = *n.to + u" added"_qs;
            }
            entry += u" (change "_qs + digits(c.id) + u')';
            entries.push_back(entry);
        }
    }
    if (entries.empty()) return std::nullopt;
    QString out = entries.join(u"; "_qs);
    if (counted > entries.size())
        out += u"; and "_qs + digits(counted - entries.size()) + u" more"_qs;
    return out;
}

// The word mode is tested first and says nothing of spacing, which summary() mentions when there
// are changes. Sizes are given in lines in either mode.
QString AssistComparison::description() const {
    QString mode;
    if (options.granularity == Granularity::words)
        mode = QStringLiteral("word by word");
    else if (options.ignoreSpacing)
        mode = QStringLiteral("line by line, ignoring spacing");
    else
        mode = QStringLiteral("line by line");
    return u"Comparison by Tarnix of “"_qs + original.title + u"” (original, "_qs +
           count(original.lineCount, u"line"_qs) + u") with “"_qs + changed.title +
           u"” (changed, "_qs + count(changed.lineCount, u"line"_qs) + u"), "_qs + mode + u'.';
}

// Each kind gets a prefix of two characters, so the texts line up. In word mode, a removed line
// with "the " unchanged and "red" changed becomes "- the [-red-]".
QString AssistComparison::plain(const DisplayLine& line) const {
    QString out;
    switch (line.kind) {
        case DisplayLine::Kind::removed:
            out = QStringLiteral("- ");
            break;
        case DisplayLine::Kind::added:
            out = QStringLiteral("+ ");
            break;
        case DisplayLine::Kind::context:
            out = QStringLiteral("  ");
            break;
    }
    // In line mode the whole line is the unit of change, so marks inside it would say nothing
    // more.
    if (options.granularity == Granularity::lines) return out + line.text();
    const bool added = line.kind == DisplayLine::Kind::added;
    for (const Fragment& f : line.fragments) {
        if (!f.changed)
            out += f.text;
        else if (added)
            out += u"{+"_qs + f.text + u"+}"_qs;
        else
            out += u"[-"_qs + f.text + u"-]"_qs;
    }
    return out;
}

QString AssistComparison::render(bool full) const {
    QStringList header{description(), summary()};
    if (const std::optional<QString> numbers = numbersSummary())
        header.push_back(u"Numbers that differ: "_qs + *numbers);
    if (options.granularity == Granularity::words && !changes.empty())
        header.push_back(QStringLiteral(
            "In each line, only the words inside [-…-] (removed) or {+…+} (added) differ; the "
            "words around them are unchanged."));
    QStringList blocks{header.join(u'\n')};

    const QString total = digits(qint64(changes.size()));
    for (const Change& c : changes) {
        QStringList block;
        QString heading = u"Change "_qs + digits(c.id) + u" of "_qs + total + u" — original "_qs +
                          c.originalLocation + u" → changed "_qs + c.changedLocation;
        if (c.spacingOnly) heading += u" (spacing only)"_qs;
        block.push_back(heading);
        // Asking for the full text is not enough: a change without allLines still shows its
        // shortened lines, and then needs the note on what was left out.
        const bool all = full && c.allLines;
        for (const DisplayLine& line : all ? *c.allLines : c.lines) block.push_back(plain(line));
        if (!all && c.omitted >= 1) {
            // The noun is passed as "more line" or "more word", so 12 omitted lines read "… 12
            // more lines in this change".
            QString more =
                u"… "_qs + count(c.omitted, u"more "_qs + unit(*this)) + u" in this change"_qs;
            if (c.omittedLocation) more += u" ("_qs + *c.omittedLocation + u") are not included"_qs;
            block.push_back(more);
        }
        blocks.push_back(block.join(u'\n'));
    }
    // Lines within a block are joined by one break and blocks by two, which leaves an empty line
    // between changes.
    return blocks.join(u"\n\n"_qs);
}

}  // namespace tarnix::assist
