// Word and character limits in a unit of a brief.
#include <algorithm>
#include <climits>
#include <memory>

#include <unicode/uchar.h>

#include "assist/check/brief_reader.h"
#include "assist/check/brief_rules.h"

namespace tarnix::assist {

using namespace check_rules;

namespace {

// The grouped form comes first so that "word limit 2,000" is read as 2,000. With the plain form
// first, a rule that ends in the number would stop after the 2. The macro adds exactly one capture
// group.
#define NUM u"(\\d{1,3}(?:[,.\\u00A0\\u202F ’']\\d{3})+|\\d{1,9})"
// Adds one capture group as well. The closing word boundary keeps "500 wordsmiths" from counting
// as 500 words.
#define UNIT u"(words?|characters?|chars)\\b"

// The "Post" kinds have the bounding phrase after the number, as in "500 words maximum". The
// strict kinds exclude the number itself, so lengthLimits shifts it by one.
enum class Kind {
    tolerance,
    range,
    maxCount,
    minCount,
    limit,
    max,
    strictMax,
    maxPost,
    min,
    strictMin,
    minPost,
    target
};

// Each NUM and UNIT is a capture group, and the switch in lengthLimits addresses groups by number,
// so a change to a rule's groups must be made there too. The target rule has to stay last: its
// "about" is optional, so it would otherwise claim the "500 words" inside "no more than 500
// words". The strict maximum runs before the minimum rule, and its lookbehinds leave "no fewer
// than 500 words" for that later rule.
std::vector<KindPattern<Kind>> makeLengthRules() {
    // The order decides which reading of overlapping phrases wins.
    return kindPatterns<Kind>(
        {
            {Kind::tolerance, NUM u"[\\s-]*" UNIT u"\\s*\\(?\\s*(?:±|\\+/-|\\+/−|\\+-|plus or "
                                  u"minus)\\s*(\\d{1,4})\\s*(%|percent|words?|characters?)"},
            {Kind::range, u"(?:between\\s+)?" NUM u"\\s*(?:and|to|-|–|—)\\s*" NUM u"[\\s-]*" UNIT},
            {Kind::maxCount,
             u"\\b(?:maximum|max\\.?)\\s+(word|character)\\s+count\\s*(?:of|is|:)?\\s*" NUM},
            {Kind::minCount,
             u"\\b(?:minimum|min\\.?)\\s+(word|character)\\s+count\\s*(?:of|is|:)?\\s*" NUM},
            {Kind::limit,
             u"\\b(word|character)\\s+(limit|maximum|minimum|count)\\s*(?:is|of|:)?\\s*(?:about|"
             u"around|"
             u"approximately|approx\\.?|roughly|c\\.|~)?\\s*" NUM},
            {Kind::max,
             u"\\b(?:no more than|not more than|(?:not |never )?exceed(?:ing)?|maximum(?: "
             u"of)?|max\\.?|up to|at most|no longer than|limit(?:ed)? (?:of|to)|capped "
             u"at)(?:\\s+(?:word|character)\\s+count)?\\s*(?:of|is|:)?\\s*" NUM u"[\\s-]*" UNIT},
            {Kind::strictMax,
             u"(?<!no )(?<!not )\\b(?:fewer than|less than|under|below)\\s+" NUM u"[\\s-]*" UNIT},
            {Kind::maxPost,
             NUM u"[\\s-]"
                 u"*" UNIT u"\\s*(?:maximum|max\\b\\.?|or (?:less|fewer)|at (?:the )?most|limit)"},
            {Kind::min,
             u"\\b(?:at least|no fewer than|no less than|not less than|a minimum of|minimum(?: "
             u"of)?|min\\.?)(?:\\s+(?:word|character)\\s+count)?\\s*(?:of|is|:)?"
             u"\\s*" NUM u"[\\s-]*" UNIT},
            {Kind::strictMin, u"(?<!no )(?<!not )\\b(?:more than|over)\\s+" NUM u"[\\s-]*" UNIT},
            {Kind::minPost,
             NUM u"[\\s-]*" UNIT u"\\s*(?:minimum|min\\b\\.?|or more|at (?:the )?least)"},
            {Kind::target,
             u"(?:\\b(?:about|around|approximately|approx\\.?|roughly|circa|c\\.)\\s*|~\\s*)"
             u"?" NUM u"[\\s-]*" UNIT},
        },
        CheckPattern::Case::insensitive);
}

// The patterns are built on the first call and kept for the life of the program, as are the other
// static patterns below.
const std::vector<KindPattern<Kind>>& lengthRules() {
    static const auto rules = makeLengthRules();
    return rules;
}

#undef NUM
#undef UNIT

// Each of the three wordings has its own group and a match fills just one of them, so the caller
// has to test which group took part.
const CheckPattern& percentTolerance() {
    static const CheckPattern p(
        uR"((?:(?:±|\+/-|\+/−|plus or minus)\s*(\d{1,2})\s*(?:%|percent)|(\d{1,2})\s*(?:%|percent)\s*(?:either way|over or under|above or below|leeway|tolerance|margin)|(?:within|leeway of|tolerance of|margin of)\s*(\d{1,2})\s*(?:%|percent)))",
        CheckPattern::Case::insensitive);
    return p;
}

// Group 1 runs up to the next full stop, semicolon or closing bracket. For "(excluding references
// and appendices)" it holds "references and appendices", which listItems then splits.
const CheckPattern& excludedClause() {
    static const CheckPattern p(
        uR"(\b(?:excluding|not including|(?:does|do) not include|exclusive of|excludes|except(?: for)?|apart from)\s+([^.;)]+))",
        CheckPattern::Case::insensitive);
    return p;
}

// Covers the reverse word order, with the names before the verb: "References are not counted".
// Group 1 accepts letters, spaces and commas, so it cannot reach back over a full stop into the
// previous sentence.
const CheckPattern& notCountedClause() {
    static const CheckPattern p(
        uR"(([\p{L}][\p{L} ,]*?)\s+(?:are|is|do|does)\s+not\s+(?:included|counted|count)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Words that stand for the work as a whole. In lengthScope one of them as a label settles the
// scope, but one beside a part name leaves it unclear.
const CheckPattern& wholeWords() {
    static const CheckPattern p(
        uR"(\b(essay|report|assignment|submission|document|paper|draft|application|proposal|response|piece|thesis|dissertation|total|overall|entire|whole|article|text)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

const CheckPattern& eachWords() {
    static const CheckPattern p(uR"(\b(each|per|every)\b)", CheckPattern::Case::insensitive);
    return p;
}

const CheckPattern& spacesPattern() {
    static const CheckPattern p(uR"(\b(?:excluding|without|not including|no) spaces\b)",
                                CheckPattern::Case::insensitive);
    return p;
}

// Labels that describe the limit itself. Both anchors matter: "Word limit" is generic, but
// "Introduction word limit" is not and can still name a part.
const CheckPattern& genericLabel() {
    static const CheckPattern p(
        uR"(^(length|word count|word limit|limit|words|characters|character limit|format|size|maximum|minimum|requirement|requirements|note)$)",
        CheckPattern::Case::insensitive);
    return p;
}

// The ampersand stands outside the word boundaries, since with spaces around it there is no
// boundary next to it.
const CheckPattern& joiner() {
    static const CheckPattern p(uR"(\b(?:and|or)\b|&)", CheckPattern::Case::insensitive);
    return p;
}

// The required space after the word keeps "theory" and "anyone" whole.
const CheckPattern& leadingArticle() {
    static const CheckPattern p(uR"(^(?:the|any|your|all)\s+)", CheckPattern::Case::insensitive);
    return p;
}

// Entries must be lower case, because their patterns are case-sensitive and run on lowered text. A
// longer name must come before a shorter one it contains, as "executive summary" does before
// "summary": lengthScope takes the first hit as the name and checks that the others lie within it.
const std::vector<QString>& partWords() {
    static const std::vector<QString> words{
        u"executive summary"_qs,  u"abstract"_qs,     u"summary"_qs,  u"introduction"_qs,
        u"conclusion"_qs,         u"biography"_qs,    u"bio"_qs,      u"reflection"_qs,
        u"personal statement"_qs, u"cover letter"_qs, u"caption"_qs,  u"literature review"_qs,
        u"methodology"_qs,        u"discussion"_qs,   u"synopsis"_qs, u"rationale"_qs};
    return words;
}

// "\b" + word + "\b" for each part word, in the same order.
std::vector<std::unique_ptr<CheckPattern>> makePartWordPatterns() {
    std::vector<std::unique_ptr<CheckPattern>> out;
    for (const QString& word : partWords())
        out.push_back(std::make_unique<CheckPattern>(
            (u"\\b"_qs + word + u"\\b"_qs).toStdU16String(), CheckPattern::Case::sensitive));
    return out;
}

// Index i here belongs to partWords()[i], and lengthScope walks both lists with one index.
const std::vector<std::unique_ptr<CheckPattern>>& partWordPatterns() {
    static const auto patterns = makePartWordPatterns();
    return patterns;
}

// One reading before merging.
struct Found {
    // Has no initial value, so every branch of the switch in lengthLimits must set it before the
    // reading is stored.
    AssistLengthLimit::Unit unit;
    // A tolerance reading fills all three, a range fills both bounds, and the other kinds fill
    // one. A bound of 0 is still a bound, since the test below asks whether a value is present.
    std::optional<int> min, max, target;
    std::optional<QString> tolerance;
    bool bounded() const { return min || max; }
};

// The first letter is enough because the patterns capture just forms of "word", "character" and
// "chars".
AssistLengthLimit::Unit unitOf(QStringView word) {
    return word.startsWith(u'w', Qt::CaseInsensitive) ? AssistLengthLimit::Unit::words
                                                      : AssistLengthLimit::Unit::characters;
}

// A count computed in 64 bits, kept within what a limit can hold: a count
// below zero means nothing, one past the largest int cannot be written.
int clampCount(qint64 n) {
    return int(std::clamp<qint64>(n, 0, INT_MAX));
}

std::optional<int> plainInteger(QStringView text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The text with every match of the pattern deleted, the last match first.
QString deleteMatches(const CheckPattern& pattern, QStringView text) {
    // The match positions refer to the original text. Deleting from the back leaves the positions
    // of earlier matches valid.
    QString out = text.toString();
    const auto matches = pattern.all(text);
    for (auto it = matches.rbegin(); it != matches.rend(); ++it)
        out.remove(it->start(), it->range().length);
    return out;
}

}  // namespace

// Skips whatever is not an ASCII digit, so "2,000", "2.000" and "2 000" all give 2000. Text
// without digits gives no value, which lengthLimits also uses to tell names from amounts.
std::optional<int> AssistBriefReader::number(QStringView text) {
    qint64 value = 0;
    int digits = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') continue;
        // Nine digits reach at most 999,999,999, which fits in an int, so the cast at the end
        // loses nothing. Leading zeros count towards the nine.
        if (++digits > 9) return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (digits == 0) return std::nullopt;
    return int(value);
}

// Turns joining words into commas, then splits at commas. "the references, appendices and any
// tables" becomes "references", "appendices" and "tables".
std::vector<QString> AssistBriefReader::listItems(QStringView text) {
    QString joined;
    qsizetype at = 0;
    joiner().forEach(text, [&](const CheckMatch& m) {
        joined += text.mid(at, m.start() - at);
        joined += u',';
        at = m.end();
        return true;
    });
    // Adds what follows the last joining word, or the whole text if there was none.
    joined += text.mid(at);
    std::vector<QString> out;
    for (QStringView piece : pieces(joined, u',')) {
        // Trimming comes before the article is removed, because that pattern is anchored to the
        // start. A piece left empty, as between the comma and the "and" in "a, b, and c", is
        // dropped below.
        const QStringView t = trimmedBy(
            piece, [](char32_t c) { return isSpaceOrNewline(c) || u_ispunct(UChar32(c)); });
        QString item = leadingArticle().removeAll(t);
        if (!item.isEmpty()) out.push_back(std::move(item));
    }
    return out;
}

// Decides what a limit applies to by going from the strongest sign to the weakest: several limits,
// a word such as "each", a leading label, then part names anywhere in the text. Where the signs
// conflict it answers unclear instead of choosing.
AssistLengthLimit::Scope AssistBriefReader::lengthScope(QStringView text, int limits) {
    using Scope = AssistLengthLimit::Scope;
    if (limits > 1) return Scope::unclear();
    // Exclusions go first, because the parts they name are not what the limit covers. In "1,000
    // words excluding the abstract" the word "abstract" would otherwise make this a limit for the
    // abstract.
    const QString cleaned =
        deleteMatches(notCountedClause(), deleteMatches(excludedClause(), text));
    if (eachWords().search(cleaned)) return Scope::unclear();
    // A plain hyphen needs a space on both sides to end a label, so a hyphenated word is not cut
    // in two.
    static const CheckPattern label(uR"(^\s*([\p{L}][\p{L} ]{0,40}?)\s*(?::|–|—| - ))",
                                    CheckPattern::Case::insensitive);
    if (const auto m = label.first(cleaned)) {
        const QString name = m->captured(1);
        // "Introduction: 200 words" gives the part "Introduction" and "Essay: 1,500 words" the
        // whole. A longer or generic label decides nothing, and the search goes on below.
        if (pieces(name, u' ').size() <= 4 && !genericLabel().search(name)) {
            if (wholeWords().search(name)) return Scope::whole();
            return Scope::part(trimmedBy(name, isSpaceOrNewline).toString());
        }
    }
    const QString lowered = lower(cleaned);
    std::vector<QString> found;
    const auto& words = partWords();
    for (std::size_t i = 0; i < words.size(); ++i)
        if (partWordPatterns()[i]->search(lowered)) found.push_back(words[i]);
    if (found.empty()) return Scope::whole();
    // A part and the whole work are both mentioned, so the number could belong to either.
    if (wholeWords().search(cleaned)) return Scope::unclear();
    // "Executive summary" also matches "summary", and since the first name contains the second
    // they count as one part. "Abstract" and "conclusion" together fail this test and give
    // unclear.
    if (std::all_of(found.begin(), found.end(),
                    [&](const QString& w) { return found.front().contains(w); })) {
        QString name = found.front();
        name[0] = name[0].toUpper();
        return Scope::part(name);
    }
    return Scope::unclear();
}

// Works in three stages: the rules collect readings from the text, the readings of each unit are
// merged into limits, and scope and exclusions are then set alike on every limit. No limits found
// means an empty result.
std::vector<AssistLengthLimit> AssistBriefReader::lengthLimits(QStringView text) {
    using Unit = AssistLengthLimit::Unit;
    // Every length pattern needs a number.
    if (!hasDigit(text)) return {};
    // Stretches of text already used by an accepted reading. A later rule that touches one is
    // skipped, which is what gives the rule order its effect.
    std::vector<TextRange> claimed;
    std::vector<Found> founds;
    for (const auto& rule : lengthRules()) {
        rule.pattern->forEach(text, [&](const CheckMatch& m) {
            const TextRange whole = m.range();
            if (std::any_of(claimed.begin(), claimed.end(),
                            [&](TextRange c) { return overlaps(c, whole); }))
                return true;
            Found f;
            switch (rule.kind) {
                case Kind::tolerance: {
                    const auto v = number(m.captured(1));
                    const auto t = plainInteger(m.captured(3));
                    // Returning true moves on to the next match. As nothing has been claimed yet,
                    // a later rule may still read the same words; the other early returns in this
                    // switch work the same way.
                    if (!v || !t) return true;
                    f.unit = unitOf(m.captured(2));
                    const QString tolUnit = lower(m.captured(4));
                    const bool percent = tolUnit.startsWith(u'%') || tolUnit.startsWith(u"percent");
                    // Works in hundredths so that the bounds round outwards. For 333 words ± 10%,
                    // s is 33300 and r is 3330, giving 299 (from 299.7) and 367 (from 366.3). A
                    // tolerance given in words is scaled likewise: 500 ± 50 gives 450 and 550. An
                    // amount larger than the count makes the lower bound negative, and it is
                    // clamped to 0.
                    const qint64 s = 100 * qint64(*v);
                    const qint64 r = percent ? qint64(*v) * *t : 100 * qint64(*t);
                    f.min = clampCount((s - r) / 100);
                    f.max = clampCount((s + r + 99) / 100);
                    f.target = *v;
                    f.tolerance =
                        grouped(*v) + u" ± "_qs + QString::number(*t) +
                        (percent ? u"%"_qs
                                 : (f.unit == Unit::words ? u" words"_qs : u" characters"_qs));
                    break;
                }
                case Kind::range: {
                    const auto a = number(m.captured(1));
                    const auto b = number(m.captured(2));
                    // A reversed or equal pair is no range. "500 to 300 words" is left unclaimed,
                    // and the target rule then reads "300 words".
                    if (!a || !b || *a >= *b) return true;
                    f.unit = unitOf(m.captured(3));
                    f.min = a;
                    f.max = b;
                    break;
                }
                // These kinds come before the limit rule, which would read the end of "maximum
                // word count 2,000" as a mere target.
                case Kind::maxCount:
                case Kind::minCount: {
                    const auto n = number(m.captured(2));
                    if (!n) return true;
                    f.unit = unitOf(m.captured(1));
                    (rule.kind == Kind::maxCount ? f.max : f.min) = n;
                    break;
                }
                case Kind::limit: {
                    const auto n = number(m.captured(3));
                    if (!n) return true;
                    f.unit = unitOf(m.captured(1));
                    // "Word count: 2,000" states a target, while "word limit" and "word maximum"
                    // set an upper bound.
                    const QString kind = lower(m.captured(2));
                    if (kind == u"minimum")
                        f.min = n;
                    else if (kind == u"count")
                        f.target = n;
                    else
                        f.max = n;
                    break;
                }
                case Kind::max:
                case Kind::maxPost:
                case Kind::min:
                case Kind::minPost:
                case Kind::strictMax:
                case Kind::strictMin:
                case Kind::target: {
                    const auto n = number(m.captured(1));
                    if (!n) return true;
                    f.unit = unitOf(m.captured(2));
                    if (rule.kind == Kind::max || rule.kind == Kind::maxPost)
                        f.max = n;
                    else if (rule.kind == Kind::min || rule.kind == Kind::minPost)
                        f.min = n;
                    else if (rule.kind == Kind::strictMax) {
                        // "Fewer than 0" cannot be met, so it is ignored. "Fewer than 500" gives
                        // 499, and "over 500" in the next branch gives 501.
                        if (*n < 1) return true;
                        f.max = *n - 1;
                    } else if (rule.kind == Kind::strictMin) {
                        f.min = clampCount(qint64(*n) + 1);
                    } else {
                        if (*n < 1) return true;
                        f.target = n;
                    }
                    break;
                }
            }
            founds.push_back(std::move(f));
            claimed.push_back(whole);
            return true;
        });
    }

    std::vector<AssistLengthLimit> limits;
    // Words and characters are never merged with each other, and word limits come first in the
    // result.
    for (const Unit unit : {Unit::words, Unit::characters}) {
        // These pointers into founds stay valid because nothing is added to it after the rules
        // have run.
        std::vector<const Found*> ofUnit;
        for (const Found& f : founds)
            if (f.unit == unit) ofUnit.push_back(&f);
        if (ofUnit.empty()) continue;
        // Holds distinct values, so the same bound stated twice does not look like a conflict.
        std::vector<int> mins, maxes;
        std::vector<const Found*> bounded;
        for (const Found* f : ofUnit) {
            if (f->min && std::find(mins.begin(), mins.end(), *f->min) == mins.end())
                mins.push_back(*f->min);
            if (f->max && std::find(maxes.begin(), maxes.end(), *f->max) == maxes.end())
                maxes.push_back(*f->max);
            // Once a unit has a bounded reading, its bare targets are left out. "About 500 words,
            // no more than 600 words" gives just the maximum of 600.
            if (f->bounded()) bounded.push_back(f);
        }
        const std::size_t before = limits.size();
        const auto make = [&](std::optional<int> min, std::optional<int> max,
                              std::optional<int> target, std::optional<QString> note) {
            AssistLengthLimit l;
            l.unit = unit;
            l.min = min;
            l.max = max;
            l.target = target;
            l.toleranceNote = std::move(note);
            limits.push_back(std::move(l));
        };
        // At most one distinct value on each side means the readings can be combined: "at least
        // 300 words" and "no more than 500 words" become one limit from 300 to 500.
        if (!bounded.empty() && mins.size() <= 1 && maxes.size() <= 1) {
            const std::optional<int> min = mins.empty() ? std::nullopt : std::optional(mins[0]);
            const std::optional<int> max = maxes.empty() ? std::nullopt : std::optional(maxes[0]);
            // A minimum of 800 with a maximum of 500 cannot form one range, so each is kept as its
            // own one-sided limit. Having two limits also makes the scope unclear.
            if (min && max && *max < *min) {
                make(min, std::nullopt, std::nullopt, std::nullopt);
                make(std::nullopt, max, std::nullopt, std::nullopt);
            } else {
                std::optional<int> target;
                std::optional<QString> note;
                // Among bounded readings, just the tolerance kind carries a target and a note, and
                // the first one found is used.
                for (const Found* f : bounded)
                    if (f->target) {
                        target = f->target;
                        break;
                    }
                for (const Found* f : bounded)
                    if (f->tolerance) {
                        note = f->tolerance;
                        break;
                    }
                make(min, max, target, note);
            }
        } else if (!bounded.empty()) {
            // Several different minimums or maximums probably belong to different things, so each
            // reading keeps its own limit.
            for (const Found* f : bounded) make(f->min, f->max, f->target, f->tolerance);
        } else {
            std::vector<int> targets;
            for (const Found* f : ofUnit)
                if (f->target &&
                    std::find(targets.begin(), targets.end(), *f->target) == targets.end())
                    targets.push_back(*f->target);
            // Distinct targets become separate limits in ascending order, whichever rule or place
            // in the text they came from.
            std::sort(targets.begin(), targets.end());
            for (int t : targets) make(std::nullopt, std::nullopt, t, std::nullopt);
        }
        // A percentage found elsewhere in the text can be tied to a target just when this unit
        // produced a single limit. Existing bounds are not widened by it.
        if (limits.size() == before + 1) {
            AssistLengthLimit& l = limits.back();
            if (!l.min && !l.max && l.target) {
                if (const auto m = percentTolerance().first(text)) {
                    std::optional<int> p;
                    // Finds the one group that took part in the match, whichever wording was used.
                    for (int g = 1; g <= 3 && !p; ++g)
                        if (m->took(g)) p = plainInteger(m->captured(g));
                    if (p) {
                        // For "1,500 words, 10% either way" this gives 1350 and 1650. The lower
                        // bound rounds down and the upper one up, as in the tolerance case, and 64
                        // bits keep the products from overflowing.
                        const qint64 t = *l.target;
                        l.min = clampCount(t * (100 - *p) / 100);
                        l.max = clampCount((t * (100 + *p) + 99) / 100);
                        l.toleranceNote = grouped(t) + u" ± "_qs + QString::number(*p) + u'%';
                    }
                }
            }
        }
    }
    if (limits.empty()) return limits;

    // The count covers both units, so one word limit and one character limit together already give
    // an unclear scope.
    const AssistLengthLimit::Scope scope = lengthScope(text, int(limits.size()));
    std::vector<QString> excluded;
    const auto collect = [&](const CheckPattern& clause) {
        clause.forEach(text, [&](const CheckMatch& m) {
            // Drops items over 40 characters, which are more likely prose than a name, and items
            // with a number in them. "Spaces" is left out because it has its own flag below.
            for (QString& item : listItems(m.captured(1)))
                if (characterCount(item) <= 40 && !number(item) &&
                    !equalIgnoringCase(item, u"spaces"))
                    excluded.push_back(std::move(item));
            return true;
        });
    };
    collect(excludedClause());
    collect(notCountedClause());
    // Leaving out spaces has a meaning just for character counts, so word limits in the same text
    // do not get the flag.
    const bool noSpaces = spacesPattern().search(text);
    for (AssistLengthLimit& l : limits) {
        l.scope = scope;
        l.excluded = excluded;
        l.excludesSpaces = noSpaces && l.unit == Unit::characters;
    }
    return limits;
}

}  // namespace tarnix::assist
