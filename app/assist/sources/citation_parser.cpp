/*
 * Finds bracketed passage marks in an answer, turns them into ids, and compares the numbers and
 * quotations written around them with the texts of the cited passages. Two ICU patterns find the
 * marks and the numbers inside them; sentences, number tokens and quotations come from
 * hand-written scans. Both count in UTF-16 units, so their ranges can be compared and sliced from
 * the same answer. The support check cuts each sentence into claims at its marks and hands each
 * group of marks, with its claims, to one judging step that compares strings exactly.
 */
#include "assist/sources/citation_parser.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>

#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace {

// Gives null when ICU rejects the pattern; eachMatch takes null as no matches.
std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(pattern), UREGEX_CASE_INSENSITIVE, error, status));
    if (U_FAILURE(status)) compiled.reset();
    return compiled;
}

// A whole citation mark; `\d` is the expression engine's (Unicode digits).
const icu::RegexPattern* markPattern() {
    // The first number needs its P and later ones may drop it, so "[P3-5]" is a mark and "[3]" is
    // not. The static is initialised once even when threads race, and a compiled pattern can be
    // shared because matching state lives in each matcher.
    static const std::unique_ptr<icu::RegexPattern> pattern =
        compile(u"\\[\\s*P\\d+(?:\\s*(?:,|;|\u2013|\u2014|-|and)\\s*P?\\d+)*\\s*\\]");
    return pattern.get();
}

// One number inside a mark; group 2 holds its digits.
const icu::RegexPattern* numberPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(u"(P?)(\\d+)");
    return pattern.get();
}

// Wraps the view's units without copying them, so the text must outlive the result. The false says
// that no terminating null is promised, which a slice of a longer string does not have.
icu::UnicodeString alias(QStringView text) {
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                              int32_t(text.size()));
}

// Calls onMatch(start, end, matcher) for every match of `pattern` in `text`.
template <class F>
void eachMatch(const icu::RegexPattern* pattern, QStringView text, F&& onMatch) {
    if (!pattern) return;
    // Must stay alive while the matcher runs, since the matcher refers to this string and holds no
    // copy.
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) return;
        onMatch(qsizetype(start), qsizetype(end), *matcher);
    }
}

// Narrower than the `\d` of the patterns: a mark written with other digits still matches, but ids
// reads no number from it.
bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

void appendOnce(std::vector<QString>& list, const QString& id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// The sentence with its marks removed and the spaces in front of
// punctuation dropped.
QString withoutMarks(QStringView sentence, bool* hadMark = nullptr) {
    QString out;
    out.reserve(sentence.size());
    qsizetype at = 0;
    bool any = false;
    eachMatch(markPattern(), sentence, [&](qsizetype start, qsizetype end, icu::RegexMatcher&) {
        out += sentence.sliced(at, start - at);
        at = end;
        any = true;
    });
    out += sentence.sliced(at);
    if (hadMark) *hadMark = any;
    QString joined;
    joined.reserve(out.size());
    for (qsizetype i = 0; i < out.size();) {
        if (out[i] == u' ') {
            qsizetype j = i;
            while (j < out.size() && out[j] == u' ') ++j;
            // A run of spaces goes when punctuation follows and otherwise stays whole: "1,200 [P3]
            // , up" loses its mark and then both spaces, giving "1,200, up". Spaces at the very
            // end stay, so isCitationOnly trims.
            const bool beforePunctuation =
                j < out.size() && QStringView(u".,;:!?").contains(out[j]);
            if (!beforePunctuation) joined += QStringView(out).sliced(i, j - i);
            i = j;
            continue;
        }
        joined += out[i++];
    }
    return joined;
}

// Combining marks count as letters, so a digit after an accented letter written as two units is
// still inside a word. Half a surrogate pair counts as no letter.
bool isLetter(char16_t c) {
    if (QChar::isSurrogate(c)) return false;
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isDigitUnit(char16_t c) {
    return !QChar::isSurrogate(c) && u_isdigit(c);
}

// Whether the unit at `i` is a character of its own (no combining mark
// or joiner continues it).
bool standsAlone(QStringView text, qsizetype i) {
    if (i + 1 >= text.size()) return true;
    const char16_t next = text[i + 1].unicode();
    if (next == 0x200D) return false;
    if (QChar::isHighSurrogate(next) && i + 2 < text.size())
        return !u_hasBinaryProperty(QChar::surrogateToUcs4(next, text[i + 2].unicode()),
                                    UCHAR_GRAPHEME_EXTEND);
    // Spacing marks are asked for separately, as the grapheme-extend property leaves most of them
    // out.
    return QChar::isSurrogate(next) || !(u_hasBinaryProperty(next, UCHAR_GRAPHEME_EXTEND) ||
                                         u_charType(next) == U_COMBINING_SPACING_MARK);
}

// Nothing but spaces, commas, semicolons, "and" or "&": what stands
// between two marks that cite one claim together ("[P2], [P3]", "[P2] and [P3]").
bool onlyJoins(QStringView between) {
    // Whitespace is dropped as well, so marks with nothing between them, as in "[P2][P3]", count
    // as joined, and ", and" reduces to "and".
    QString rest;
    for (QChar c : between)
        if (!c.isSpace() && c != u',' && c != u';') rest += c;
    return rest.isEmpty() || rest.compare(u"and", Qt::CaseInsensitive) == 0 || rest == u"&";
}

}  // namespace

std::vector<QString> CitationParser::ids(QStringView bracket) {
    std::vector<long long> numbers;
    qsizetype previousEnd = -1;
    bool haveNumber = false;
    long long last = 0;
    eachMatch(numberPattern(), bracket, [&](qsizetype start, qsizetype end, icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t digitsStart = m.start(2, status);
        const int32_t digitsEnd = m.end(2, status);
        const qsizetype between = previousEnd;
        previousEnd = end;
        if (U_FAILURE(status)) return;
        long long n = 0;
        for (int32_t i = digitsStart; i < digitsEnd; ++i) {
            const char16_t c = bracket[i].unicode();
            // The limit is tested before multiplying, so the sum below cannot overflow; the return
            // leaves out this number and the matching goes on.
            if (!isAsciiDigit(c) || n > (std::numeric_limits<long long>::max() - (c - u'0')) / 10)
                return;  // other digits, or too large: skipped
            n = n * 10 + (c - u'0');
        }
        if (haveNumber && between >= 0) {
            const QStringView gap = bracket.sliced(between, start - between);
            const bool dash =
                gap.contains(u'-') || gap.contains(u'\u2013') || gap.contains(u'\u2014');
            // `last` is in the list already, so filling starts one above it: "[P3–P5]" adds 4 and
            // 5. "[P1–P21]" differs by 20 and is filled; "[P1–P30]" differs by 29 and falls
            // through, leaving 1 and 30. Equal or falling ends fall through too.
            if (dash && last < n && n - last <= 20) {
                for (long long k = last + 1; k <= n; ++k) numbers.push_back(k);
                last = n;
                return;
            }
        }
        numbers.push_back(n);
        last = n;
        haveNumber = true;
    });
    std::vector<QString> out;
    for (long long n : numbers) appendOnce(out, QStringLiteral("P") + QString::number(n));
    return out;
}

std::vector<CitationParser::Reference> CitationParser::references(QStringView text) {
    std::vector<Reference> out;
    eachMatch(markPattern(), text, [&](qsizetype start, qsizetype end, icu::RegexMatcher&) {
        // Kept even when no id could be read, so the mark still ends a claim in unsupportedMarks.
        out.push_back({{start, end - start}, ids(text.sliced(start, end - start))});
    });
    return out;
}

AssistCitations CitationParser::validate(QStringView answer,
                                         const std::unordered_set<QString>& sent) {
    AssistCitations citations;
    for (const Reference& reference : references(answer)) {
        for (const QString& id : reference.ids)
            appendOnce(sent.count(id) ? citations.valid : citations.invalid, id);
    }
    return citations;
}

std::vector<CitationParser::Sentence> CitationParser::sentences(QStringView text) {
    std::vector<Sentence> out;
    qsizetype start = 0;
    // A blank piece is not stored, but `start` moves past it all the same, so the next sentence's
    // range does not include it.
    auto close = [&](qsizetype end) {
        const QStringView sentence = text.sliced(start, end - start);
        if (!trimmedSpaces(sentence).isEmpty())
            out.push_back({{start, end - start}, sentence.toString()});
        start = end;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' || c == u'!' || c == u'?') {
            const bool last = i + 1 == n;
            const char16_t next = last ? 0 : text[i + 1].unicode();
            // Needing whitespace after the stop keeps "3.5" in one piece. In "up 12%. [P3]" the
            // mark becomes a sentence of its own, which unsupportedMarks ties back to the one
            // before.
            if (last || (!QChar::isSurrogate(next) && isSpaceOrLineBreak(next))) close(i + 1);
        } else if (c == u'\n' || c == u'\r') {
            close(i + 1);
        }
    }
    if (start < n) close(n);
    return out;
}

std::vector<QString> CitationParser::numberTokens(QStringView text) {
    std::vector<QString> out;
    const qsizetype n = text.size();
    auto digitAt = [&](qsizetype i) { return i < n && isAsciiDigit(text[i].unicode()); };
    for (qsizetype i = 0; i < n;) {
        if (!digitAt(i)) {
            ++i;
            continue;
        }
        if (i > 0) {
            const char16_t before = text[i - 1].unicode();
            // Looking one unit back also rejects the rest of a refused run: in "P12" the 1 follows
            // a letter and the 2 follows a digit.
            if (isDigitUnit(before) || before == u'.' || isLetter(before)) {
                ++i;
                continue;
            }
        }
        qsizetype end = i;
        while (end < n) {
            // A comma joins when a digit follows, so "1,200" is one token and "4," gives "4". One
            // dot with digits after it ends the token.
            if (digitAt(end) || (text[end] == u',' && digitAt(end + 1))) {
                ++end;
            } else if (text[end] == u'.' && digitAt(end + 1)) {
                ++end;
                while (digitAt(end)) ++end;
                break;
            } else {
                break;
            }
        }
        // A further dot and digit mean a version or a date: "12.05.2024" stops after "12.05" and
        // nothing is stored.
        if (!(end < n && text[end] == u'.' && digitAt(end + 1)))
            out.push_back(text.sliced(i, end - i).toString());
        i = end;
    }
    return out;
}

std::vector<QString> CitationParser::quotations(QStringView text) {
    std::vector<QString> out;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        char16_t closing = 0;
        if (c == u'"')
            closing = u'"';
        else if (c == u'\u201C')
            closing = u'\u201D';
        else if (c == u'\u00AB')
            closing = u'\u00BB';
        if (!closing || !standsAlone(text, i)) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && !(text[j] == QChar(closing) && standsAlone(text, j))) ++j;
        // An opening without a close is passed over by one unit, so that quotations after it are
        // still found.
        if (j >= n) {
            ++i;
            continue;
        }
        const QStringView inside = trimmedSpaces(text.sliced(i + 1, j - i - 1));
        if (!inside.isEmpty()) out.push_back(inside.toString());
        i = j + 1;
    }
    return out;
}

std::vector<CitationParser::Claim> CitationParser::claimStrings(QStringView sentence) {
    // Marks go first, or the bare 5 of "[P3-5]" would count as a number the sentence claims.
    const QString bare = withoutMarks(sentence);
    std::vector<Claim> claims;
    for (QString& number : numberTokens(bare))
        claims.push_back({Claim::Kind::number, std::move(number)});
    for (QString& quote : quotations(bare))
        claims.push_back({Claim::Kind::quote, std::move(quote)});
    return claims;
}

bool CitationParser::isCitationOnly(QStringView sentence) {
    bool hadMark = false;
    const QString bare = withoutMarks(sentence, &hadMark);
    // A blank sentence also trims to nothing, so a mark must have been seen.
    return hadMark && trimmedSpaces(bare).isEmpty();
}

std::vector<CitationParser::Mark> CitationParser::unsupportedMarks(
    QStringView answer, const std::unordered_map<QString, QString>& passages) {
    std::vector<Mark> marks;
    const std::vector<Sentence> all = sentences(answer);
    const std::vector<Reference> refs = references(answer);
    std::unordered_map<QString, std::unordered_set<QString>>
        numbersOf;  // number tokens by passage id
    const auto holds = [&](const QString& id, const QString& text, const Claim& claim) {
        // Quotations must occur in the same case and spacing. Numbers are compared as whole
        // tokens, so 12 is not found in 120, nor 1,200 in 1200.
        if (claim.kind == Claim::Kind::quote) return text.contains(claim.text);
        auto numbers = numbersOf.find(id);
        if (numbers == numbersOf.end()) {
            std::unordered_set<QString> tokens;
            for (QString& token : numberTokens(text)) tokens.insert(std::move(token));
            numbers = numbersOf.emplace(id, std::move(tokens)).first;
        }
        return numbers->second.count(claim.text) > 0;
    };
    // One claim and the marks that end it: each judged id must hold some of
    // the claim, and what none of the others holds.
    const auto judge = [&](std::span<const Reference* const> group,
                           const std::vector<Claim>& claims) {
        if (claims.empty()) return;
        std::vector<std::pair<QString, std::vector<bool>>> judged;  // id, holds per claim
        for (const Reference* reference : group)
            for (const QString& id : reference->ids) {
                const auto text = passages.find(id);
                if (text == passages.end() ||
                    std::any_of(judged.begin(), judged.end(),
                                [&](const auto& j) { return j.first == id; }))
                    continue;
                std::vector<bool> held;
                for (const Claim& claim : claims) held.push_back(holds(id, text->second, claim));
                judged.emplace_back(id, std::move(held));
            }
        const auto heldByAny = [&](std::size_t c) {
            return std::any_of(judged.begin(), judged.end(),
                               [&](const auto& j) { return bool(j.second[c]); });
        };
        // With claims 2,450.00 and 60 cited by P2 and P3, each holding one, both pass: each holds
        // something and nothing is left over. With 45 in place of 60, P3 holds nothing, and P2 is
        // flagged as well because no id of the group holds 45. An id cited alone must hold every
        // claim.
        const auto unsupported = [&](const QString& id) {
            const auto j = std::find_if(judged.begin(), judged.end(),
                                        [&](const auto& x) { return x.first == id; });
            if (j == judged.end()) return false;
            if (std::none_of(j->second.begin(), j->second.end(), [](bool h) { return h; }))
                return true;
            for (std::size_t c = 0; c < claims.size(); ++c)
                if (!j->second[c] && !heldByAny(c)) return true;
            return false;
        };
        for (const Reference* reference : group) {
            Mark mark{reference->range, {}};
            for (const QString& id : reference->ids)
                if (unsupported(id)) mark.ids.push_back(id);
            if (!mark.ids.empty()) marks.push_back(std::move(mark));
        }
    };

    std::vector<Claim> previous;
    std::size_t r = 0;
    for (std::size_t s = 0; s < all.size(); ++s) {
        const Sentence& sentence = all[s];
        const std::vector<Claim> whole = claimStrings(sentence.text);
        while (r < refs.size() && refs[r].range.location < sentence.range.location)
            ++r;  // lies across an earlier sentence's end
        std::vector<const Reference*> inside;
        // A mark with a line break inside ends beyond this sentence and stops the loop; it belongs
        // to no sentence and is not judged.
        for (std::size_t k = r; k < refs.size() && refs[k].range.end() <= sentence.range.end(); ++k)
            inside.push_back(&refs[k]);
        // A line of marks alone cites the sentence before it (and so does
        // the next such line).
        if (whole.empty() && s > 0 && isCitationOnly(sentence.text)) {
            judge(inside, previous);
            continue;
        }
        // Stored even when empty, so a line of marks after a sentence without claims is not judged
        // by an older one.
        previous = whole;
        // A mark ends the claim written since the mark before it (or the
        // sentence's start); marks with only a comma or "and" between them
        // end the same claim. What follows the last mark is its claim only when that
        // mark ended none ("[P1] 30 days", "Under [P1], notice is 30 days.").
        const QStringView text(answer);
        qsizetype from = sentence.range.location;
        std::vector<const Reference*> group;
        std::vector<Claim> claims;
        for (const Reference* reference : inside) {
            const QStringView between = text.sliced(from, reference->range.location - from);
            // At the first mark the group is empty, and judge returns at once on empty claims. A
            // joined mark enters the group and `claims` stays as it was.
            if (group.empty() || !onlyJoins(between)) {
                judge(group, claims);
                group.clear();
                claims = claimStrings(between);
            }
            group.push_back(reference);
            from = reference->range.end();
        }
        // In "2,450.00 [P2]; under [P3] notice is 60 days" the text between the marks holds no
        // claim, so P3 is judged by the 60 after it. In "2,450.00 [P2] and notice is 90 days"
        // `claims` is not empty and the 90 is left alone.
        if (claims.empty() && !group.empty())
            claims = claimStrings(text.sliced(from, sentence.range.end() - from));
        judge(group, claims);
    }
    return marks;
}

// An id is listed when a single mark fails with it, even if its passage supports the claims at
// other marks.
std::vector<QString> CitationParser::unsupportedIDs(
    QStringView answer, const std::unordered_map<QString, QString>& passages) {
    std::vector<QString> out;
    for (const Mark& mark : unsupportedMarks(answer, passages)) {
        for (const QString& id : mark.ids) appendOnce(out, id);
    }
    return out;
}

}  // namespace tarnix::assist
