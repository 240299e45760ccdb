// Which matches of the amount pattern on a line are money: the two repairs of
// mis-split neighbours, the tests that reject dates, times, quantities with
// units, rates and unit-price operands, and the sign of a kept amount.
#include "assist/calculation/amount_lines.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "assist/calculation/amount_extractor.h"

namespace tarnix::assist::amount_lines {
namespace {

using amount_rules::Rule;
using amount_rules::withoutCounters;

// Every line with an amount is searched for dates: the digit counts are
// written without counters (see `withoutCounters`).
const std::array<Rule, 6>& datePatterns() {
    // The positions in this array carry meaning: `dateRanges` flags index 3 as a short date, tries
    // index 4 just on lines that pass `timeContext`, and keeps a parallel table of required
    // characters. Reordering or inserting a rule means changing all three.
    static const std::array<Rule, 6> rules = {
        Rule(withoutCounters(uR"((?<!\d)\d{1,2}([./-])\d{1,2}\1\d{2,4}(?!\d))"_qs)),
        Rule(withoutCounters(uR"((?<!\d)\d{4}([./-])\d{1,2}\1\d{1,2}(?!\d))"_qs)),
        Rule(withoutCounters(uR"((?<!\d)\d{1,2}:\d{2}(?::\d{2})?(?!\d))"_qs)),
        Rule(uR"((?<!\d)(?:0?[1-9]|[12]\d|3[01])\.(?:0?[1-9]|1[0-2])\.(?!\d))"_qs),
        Rule(
            uR"((?<!\d)(?:[01]?\d|2[0-4])[.:](?:00|15|30|45)\s?(?:[–—-]|to|bis|until|till|à|a)\s?(?:[01]?\d|2[0-4])[.:](?:00|15|30|45)(?!\d))"_qs),
        Rule(uR"((?<=\bum\s)(?:[01]?\d|2[0-4])[.:]\d{2}(?!\d))"_qs),
    };
    return rules;
}

// A span such as "9.00-17.00" could be two prices or opening hours; one of these words on the line
// is what lets it count as a time.
const Rule& timeContext() {
    static const Rule rule(
        uR"((?i)\b(hours|open|opening|closed|öffnungszeiten|sprechzeiten|geöffnet|horaires|ouvert|uhr|mon|tue|wed|thu|fri|sat|sun|monday|tuesday|wednesday|thursday|friday|mo|di|mi|do|fr|sa|so|lun|mar|mer|jeu|ven)\b)"_qs);
    return rule;
}

// The look-ahead for a letter stops "km" or "min" from matching the start of a longer word. The
// last branch takes a number followed by a multiplication, as in "1.50 x 3".
const Rule& unitAfter() {
    static const Rule rule(
        uR"(^\s?(?:%|‰|°|(?i:kwh|mwh|wh|kw|kva|kvarh|m3|m³|m2|m²|cbm|ltrs?|litres?|liters?|gal|gallons?|kgal|therms?|thm|ccf|hcf|mcf|mj|gj|ft3|ft³|kg|lbs?|oz|fl\.? ?oz|cl|ml|hrs?|hours?|min|mins|minutes?|sec|gb|mb|kb|tb|gib|mib|km|mi|miles?|pcs|pc|units?|days?|nights?|ct|cents?|people|persons?|a\.m\.|p\.m\.|uhr|std|per\s?cent|percent|pct)(?![\p{L}])|(?:x|×)\s?\d))"_qs);
    return rule;
}

// Weaker evidence than `unitAfter`, so `keep` applies it to numbers without a currency. "am"
// before a digit or a capital is not matched, since in German it is a preposition ("am Montag").
const Rule& softUnitAfter() {
    static const Rule rule(
        uR"(^\s?(?:(?i:am|pm)(?![\p{L}])(?!\s*(?:\d|[A-ZÄÖÜ]))|(?i:[lgtshp])(?![\p{L}])))"_qs);
    return rule;
}

const Rule& amPmStart() {
    static const Rule rule(uR"(^\s?(?i:am|pm)\b)"_qs);
    return rule;
}

// A price per thing is a rate ("0.25/kWh", "3.00 per item"), but a price per period is an amount
// charged ("9.99/month"), as is one followed by a means of payment ("per Lastschrift"). A slash, a
// space and a capital is taken as a plain divider.
const Rule& rateAfter() {
    static const Rule rule = [] {
        const QString periods =
            u"month|months|mth|mo|year|yr|annum|week|wk|quarter|qtr|monat|jahr|mois|an|année|maand|jaar|mes|año"_qs;
        return Rule(
            uR"(^\s?(?:/(?!\s+\p{Lu})(?!\s?(?i:)"_qs + periods +
            uR"()(?![\p{L}]))\s?\p{L}|(?i:per|pro|je|par)\s+(?!\d)(?!(?i:prélèvement|prelevement|virement|chèque|cheque|carte|card|check|transfer|direct debit|débit|lastschrift|überweisung|bankeinzug)\b)(?!(?i:(?:a|an|1|le|la|un|une|ein|eine|einen)\s+)?(?:)"_qs +
            periods + uR"()(?![\p{L}]))\p{L}|(?i:each)(?![\p{L}])))"_qs);
    }();
    return rule;
}

// Searched in the text before a candidate, hence the anchor at its end. The look-behind keeps the
// last letter of a word like "Box" from passing as a multiplication sign.
const Rule& unitPricePrefix() {
    static const Rule rule(uR"((?:@|×|(?<![\p{L}])x|(?<![\p{L}])à)\s?$)"_qs, true);
    return rule;
}

// Case matters here: "12,50 H" carries a marker, while "12,50 h" is left to the soft units. A
// following letter rules out words such as "Strom".
const Rule& debitCreditMarker() {
    static const Rule rule(uR"(^\s?([SH])(?![\p{L}]))"_qs);
    return rule;
}

// The minus must be followed by a space, the end or closing punctuation, so the dash in
// "12.50-15.00" does not make the first number negative.
const Rule& trailingMinus() {
    static const Rule rule(uR"(^(?:-(?=\s|$|[,;)])|\s?(?:CR|Cr)\b))"_qs);
    return rule;
}

// Accepts groups that are already joined ("1 234"), which lets `joinSpaceGroups` add a further
// group to its own result.
const Rule& leadingGroup() {
    static const Rule rule(uR"(^\d{1,3}( \d{3})*$)"_qs);
    return rule;
}

const Rule& trailingGroup() {
    static const Rule rule(uR"(^\d{3}(?:[.,]\d{1,2})?$)"_qs);
    return rule;
}

bool isMinus(QChar c) {
    return c == u'-' || c == u'\u2212' || c == u'\u2013';
}

bool isSignNeighbour(QChar c) {
    return c.isSpace() || QStringView(u"(:=,;\"").contains(c);
}

// Ranges are half-open, so two that merely touch, such as 0 to 5 and 5 to 8, do not overlap.
bool overlaps(TextRange a, TextRange b) {
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

}  // namespace

// `m` must hold a current match, because group 0 is dereferenced unchecked. Its positions are
// relative to the searched piece and are shifted by `offset` before they index `text`.
Candidate candidate(const icu::RegexMatcher& m, qsizetype offset, int lineIndex,
                    std::optional<int> field, const QString& text) {
    const amount_rules::AmountPattern& ap = amount_rules::amountPattern();
    const auto shifted = [offset](TextRange r) { return TextRange{r.location + offset, r.length}; };
    const auto textOf = [&](int group) -> std::optional<QString> {
        const std::optional<TextRange> r = amount_rules::groupRange(m, group);
        if (!r) return std::nullopt;
        return text.mid(r->location + offset, r->length);
    };
    Candidate c;
    c.lineIndex = lineIndex;
    c.core = shifted(*amount_rules::groupRange(m, 0));
    c.numRange = shifted(amount_rules::groupRange(m, ap.num).value_or(TextRange{}));
    c.number = textOf(ap.num).value_or(QString());
    c.prefix = textOf(ap.pre);
    c.suffix = textOf(ap.suf);
    c.innerMinus = amount_rules::groupRange(m, ap.psign).has_value();
    c.field = field;
    return c;
}

// In "Qty 2 EUR 15.00" the pattern first yields "2 EUR" and "15.00". The currency moves over,
// leaving "2" and "EUR 15.00".
std::vector<Candidate> releaseSuffixes(std::vector<Candidate> candidates, const QString& text) {
    for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
        Candidate& c = candidates[i];
        Candidate& next = candidates[i + 1];
        // A number with a separator, as in "2.50 EUR 15.00", looks like an amount itself and keeps
        // its currency.
        if (!c.suffix || c.prefix || c.number.contains(u'.') || c.number.contains(u',') ||
            next.prefix)
            continue;
        if (!text.mid(c.core.end(), next.core.location - c.core.end()).trimmed().isEmpty())
            continue;
        next.prefix = c.suffix->trimmed();
        c.suffix.reset();
        // Without a prefix the core starts at the number, so cutting it at the number's end drops
        // both the space and the currency.
        c.core.length = c.numRange.end() - c.core.location;
        qsizetype start = c.numRange.end();
        if (start < text.size() && text[start] == u' ') ++start;
        const qsizetype end = next.core.end();
        next.core = {start, end - start};
    }
    return candidates;
}

std::vector<Candidate> joinSpaceGroups(const std::vector<Candidate>& candidates,
                                       const QString& text) {
    std::vector<Candidate> joined;
    for (const Candidate& cur : candidates) {
        // A currency after the previous number ends it, and a currency or inner minus before the
        // current one starts a new amount; neither can be a thousands boundary.
        if (joined.empty() || joined.back().suffix || cur.prefix || cur.innerMinus) {
            joined.push_back(cur);
            continue;
        }
        Candidate& prev = joined.back();
        // Exactly one plain space may lie between the groups; a wider gap or a tab keeps them
        // apart.
        const bool adjacent = prev.core.end() + 1 == cur.core.location &&
                              prev.core.end() < text.size() && text[prev.core.end()] == u' ';
        // "EUR 1 234.50" arrives as "EUR 1" and "234.50" and is joined because the currency leads.
        // With the currency behind, "1 234 EUR" is joined but "3 234.50 EUR" is not, as the 3 may
        // be a quantity.
        if (adjacent && leadingGroup().matches(prev.number) &&
            trailingGroup().matches(cur.number) &&
            (prev.prefix || (cur.suffix && !cur.number.contains(u'.')))) {
            prev.number += u' ' + cur.number;
            prev.core = {prev.core.location, cur.core.end() - prev.core.location};
            prev.numRange = {prev.numRange.location, cur.numRange.end() - prev.numRange.location};
            prev.suffix = cur.suffix;
            prev.joined = true;
        } else {
            joined.push_back(cur);
        }
    }
    return joined;
}

// Searches in line positions and returns positions in the whole text. The ranges come pattern by
// pattern, so they are not sorted by place.
std::vector<DateRange> dateRanges(const QString& lineText, TextRange line) {
    std::vector<DateRange> ranges;
    const icu::UnicodeString text = amount_rules::unicode(lineText);
    // Each pattern needs one of these characters; most lines of a long
    // document lack them, and a search that cannot match is skipped.
    static constexpr std::array<std::u16string_view, 6> needs = {u"./-", u"./-", u":",
                                                                 u".",   u".:",  u"um"};
    const auto mayMatch = [&lineText](std::size_t i) {
        if (i == 5) return lineText.contains(u"um"_qs);
        return std::any_of(needs[i].begin(), needs[i].end(),
                           [&lineText](char16_t c) { return lineText.contains(QChar(c)); });
    };
    for (std::size_t i = 0; i < datePatterns().size(); ++i) {
        if (!mayMatch(i)) continue;
        if (i == 4 && !timeContext().matches(lineText)) continue;
        datePatterns()[i].forEach(text, 0, lineText.size(), [&](const icu::RegexMatcher& m) {
            const TextRange r = *amount_rules::groupRange(m, 0);
            ranges.push_back({{r.location + line.location, r.length}, i == 3});
            return true;
        });
    }
    return ranges;
}

// The tests run on the number and on short windows around the core, clipped to the line so that a
// neighbouring line cannot influence the result.
bool keep(const Candidate& c, std::span<const DateRange> dates, const QString& text,
          TextRange line) {
    // A currency rescues a number that looks like a short date: "EUR 12.05." can be an amount
    // ending a sentence. A full date or a time rejects it even with a currency.
    for (const DateRange& d : dates)
        if (overlaps(d.range, c.numRange) && !(d.isShort && (c.prefix || c.suffix))) return false;
    // Without a currency, two decimals are the evidence for money: "12.50" goes on to the next
    // tests, "2024" and "1.234" do not.
    if (!c.prefix && !c.suffix && AmountExtractor::digitsAfterLastSeparator(c.number) != 2)
        return false;
    const QString after =
        text.mid(c.core.end(), std::min<qsizetype>(48, line.end() - c.core.end()));
    const qsizetype beforeStart = std::max(line.location, c.core.location - 24);
    const QString before = text.mid(beforeStart, c.core.location - beforeStart);
    // `softUnitAfter` ignores case and would take the marker in "12,50 H" for a unit, so a comma
    // number with a marker skips that test.
    const bool commaMark = c.number.contains(u',') && debitCreditMarker().matches(after);
    if (!c.suffix && unitAfter().matches(after)) return false;
    // "12.50 am" is rejected as a time and "12,50 g" as a quantity, but "12,50 am" stays, because
    // a decimal comma does not fit a clock time.
    if (!c.prefix && !c.suffix && !commaMark && softUnitAfter().matches(after)) {
        if (!c.number.contains(u',')) return false;
        if (!amPmStart().matches(after)) return false;
    }
    if (rateAfter().matches(after)) return false;
    if (unitPricePrefix().matches(before)) return false;
    return true;
}

// Starts from the core and widens the range over each sign or marker it accepts. An inner minus
// needs no widening, being inside the core already.
Signed sign(const Candidate& c, const QString& text, TextRange line) {
    Signed s{false, c.core};
    const qsizetype before3Start = std::max(line.location, c.core.location - 3);
    const QString before3 = text.mid(before3Start, c.core.location - before3Start);
    const QString after8 =
        text.mid(c.core.end(), std::min<qsizetype>(8, line.end() - c.core.end()));
    const auto grow = [&s](qsizetype left, qsizetype right) {
        s.range = {s.range.location - left, s.range.length + left + right};
    };
    if (c.innerMinus) {
        s.negative = true;
    } else if (!before3.isEmpty() && isMinus(before3.back())) {
        // A dash counts as a minus at the line start or after a space or one of a few punctuation
        // marks; in "INV-12.50" it is a hyphen.
        const qsizetype minusAt = c.core.location - 1;
        const bool lineStart = minusAt == line.location;
        const bool nothingBefore = before3.size() == 1;
        const QChar prev = before3.size() >= 2 ? before3[before3.size() - 2] : QChar();
        const bool neighbour = before3.size() >= 2 && !prev.isSurrogate() && isSignNeighbour(prev);
        if (lineStart || nothingBefore || neighbour) {
            s.negative = true;
            grow(1, 0);
        }
    } else if (!before3.isEmpty() && before3.back() == u'(' && after8.startsWith(u')')) {
        s.negative = true;
        grow(1, 1);
    }
    // Skipped when a leading sign or brackets were found, so a second mark is not read. A trailing
    // one ends the work before the S/H step.
    if (!s.negative) {
        if (const std::optional<TextRange> m = trailingMinus().find(after8)) {
            s.negative = true;
            grow(0, m->end());
            return s;
        }
    }
    // S flips the sign found so far, while H leaves it; both join the range. For "12,50 S" the
    // marker ends at 2 in `after8`, so the range grows by the space and the letter.
    if (c.number.contains(u',')) {
        std::optional<TextRange> marker;
        debitCreditMarker().forEach(amount_rules::unicode(after8), 0, after8.size(),
                                    [&](const icu::RegexMatcher& m) {
                                        marker = amount_rules::groupRange(m, 1);
                                        return false;
                                    });
        if (marker) {
            if (after8[marker->location] == u'S') s.negative = !s.negative;
            grow(0, marker->end());
        }
    }
    return s;
}

// A joined "1 234.50" could also be quantity 1 and amount 234.50, so the message quotes the number
// and names both readings.
QString mergedNote(const QString& number) {
    return u"“"_qs + number +
           u"” was read as one number; if it is two (a quantity and an amount), correct it"_qs;
}

}  // namespace tarnix::assist::amount_lines
