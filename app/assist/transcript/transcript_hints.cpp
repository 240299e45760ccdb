// The tests behind the transcript's hints: what a question asks for, and
// which sources a request carried.
#include <algorithm>
#include <array>

#include "assist/check/check_pattern.h"
#include "assist/transcript/transcript_renderer.h"

namespace tarnix::assist {

namespace {

using check_rules::CheckPattern;
using Case = CheckPattern::Case;

// Typographic apostrophes written as the patterns expect them.
QString withApostrophes(const QString& question) {
    // Only U+2019 is replaced, in a copy: a typed What’s then meets the plain apostrophe in the
    // patterns, which would otherwise miss it.
    QString out = question;
    out.replace(u'\u2019', u'\'');
    return out;
}

template <std::size_t N>
bool anyFound(const std::array<CheckPattern, N>& patterns, const QString& text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const CheckPattern& p) { return p.search(text); });
}

// The opening line of a source block that a passage line follows; group 1
// is its kind.
const CheckPattern& sourceHeader() {
    // (?m) lets ^ match at each line, and the classes without a line feed keep the tag within one
    // line. The "[P1] (" demanded on the next line leaves out a source that was sent without
    // passages.
    static const CheckPattern pattern(
        u"(?m)^<source name=\"[^\\n]*?\" kind=\"([^\"\\n]*)\"[^\\n]*>\\n\\[P\\d+\\] \\(",
        Case::sensitive);
    return pattern;
}

// The opening line of any source block; group 1 is its kind. The prompt
// escapes every line of passage text that could open a block, so only the
// request's own blocks match.
const CheckPattern& sourceOpening() {
    // Asks for no passage line, so a source without passages is found as well.
    static const CheckPattern pattern(u"(?m)^<source name=\"[^\\n]*?\" kind=\"([^\"\\n]*)\"",
                                      Case::sensitive);
    return pattern;
}

// The request carries a kind only as its label, so labels are compared. Sources of these three
// kinds do not count as texts that could be compared.
bool isDerivedLabel(const QString& kind) {
    return kind == AssistSourceKind::calculation().label() ||
           kind == AssistSourceKind::comparison().label() ||
           kind == AssistSourceKind::check().label();
}

}  // namespace

bool AssistTranscriptRenderer::asksForComparison(const QString& question) {
    // The two differ patterns demand a word for a document after or before it: "How do the
    // contracts differ?" matches the last, "Is there a difference in tone?" matches none.
    static const std::array<CheckPattern, 4> patterns{
        CheckPattern(u"\\b(compare|comparing|comparison|diff)\\b", Case::insensitive),
        CheckPattern(u"\\bwhat('s| has| have)? changed\\b|\\bwhat changes\\b|\\bchanges "
                     u"(between|from|since|in the new)\\b|\\bchanged? in the "
                     u"(new|newer|latest|revised|updated)\\b",
                     Case::insensitive),
        CheckPattern(u"\\bdiffer(s|ence|ences|ent)?\\b.*\\b(versions?|drafts?|documents?|texts?|"
                     u"files?|contracts?|copies|editions?|revisions?|v\\d+)\\b",
                     Case::insensitive),
        CheckPattern(u"\\b(versions?|drafts?|documents?|texts?|files?|contracts?|copies|editions?|"
                     u"revisions?)\\b.*\\bdiffer",
                     Case::insensitive),
    };
    return anyFound(patterns, withApostrophes(question));
}

// A question passes when a trigger is found and it either does not look like a look-up or also has
// a word for computing. "How much is the total due?" has a trigger but is a look-up, so the result
// is false. "Please add up the amounts: is the total due correct?" matches the look-up pattern
// too, but its "add" makes the result true.
bool AssistTranscriptRenderer::asksForArithmetic(const QString& question) {
    // The last pattern takes the plus, times and division signs with or without spaces, but a
    // minus or x only between spaces, so "10-12" is not read as a subtraction.
    static const std::array<CheckPattern, 10> triggers{
        CheckPattern(u"\\b(add(ed|ing)? (up|together)|add (the|these|them|all)|sum|summ?ed|"
                     u"subtotal|calculate|calculation|compute|work out|altogether|in total|plus|"
                     u"minus|subtract|deduct|divide|average|combined)\\b",
                     Case::insensitive),
        CheckPattern(u"^\\s*(total|tally)\\b", Case::insensitive),
        CheckPattern(u"\\bwhat'?s the (total|sum|grand total)\\b|\\bwhat is the "
                     u"(total|sum|grand total)\\b",
                     Case::insensitive),
        CheckPattern(u"\\b(is|are) the totals? (right|correct)\\b|\\bdoes (it|this|the bill|the "
                     u"total) add up\\b",
                     Case::insensitive),
        CheckPattern(u"\\bhow much\\b.*\\b(altogether|in total|total|together|each|owe|left|"
                     u"remaining|difference|more|less|per person|come to|plus|after)\\b",
                     Case::insensitive),
        CheckPattern(u"\\bhow much (did|do|will|would) (i|we|they) (spend|pay|owe)\\b",
                     Case::insensitive),
        CheckPattern(u"\\b(what|how much) do (i|we|they) owe\\b", Case::insensitive),
        CheckPattern(u"\\bsplit\\b.*\\b(between|among|by|ways|people|persons|equally)\\b",
                     Case::insensitive),
        CheckPattern(u"\\bdifference between\\b", Case::insensitive),
        CheckPattern(u"\\d\\s*[+\u00D7*/\u00F7]\\s*\\d|\\d\\s+[-x]\\s+\\d", Case::insensitive),
    };
    // Questions that look a stated total up rather than compute one.
    static const CheckPattern lookUp(
        u"\\b(when|where|who|which|what does|what's included|is .* included|on page \\d+|sum "
        u"insured)\\b.*\\b(total|sum)\\b|\\btotal (amount )?due\\b|\\btotal on page\\b|\\bsum "
        u"insured\\b",
        Case::insensitive);
    static const CheckPattern computeWord(
        u"\\b(add|plus|split|calculate|compute|subtract|correct|right)\\b", Case::insensitive);
    const QString text = withApostrophes(question);
    // "When is the total paid?" already ends here, as no trigger matches it.
    if (!anyFound(triggers, text)) return false;
    return !lookUp.search(text) || computeWord.search(text);
}

bool AssistTranscriptRenderer::asksForRequirementsCheck(const QString& question) {
    // In the first pattern the verb must come before the noun: "Does my essay meet the brief?"
    // matches, "What does the brief say?" does not. No pattern has an apostrophe, so the question
    // goes in as it is.
    static const std::array<CheckPattern, 2> patterns{
        CheckPattern(u"\\b(meet|meets|satisfy|satisfies|fulfil|fulfils|fulfill|fulfills|comply|"
                     u"complies|follow|follows|match|matches)\\b.*\\b(requirements?|brief|criteria|"
                     u"rubric|instructions|guidelines|specification|spec)\\b",
                     Case::insensitive),
        CheckPattern(u"\\b(word count|word limit|how many words|page limit|missing anything|"
                     u"anything missing|forgotten anything|checklist)\\b",
                     Case::insensitive),
    };
    return anyFound(patterns, question);
}

qsizetype AssistTranscriptRenderer::textSourceCount(const QString& request) {
    qsizetype count = 0;
    sourceHeader().forEach(request, [&](const check_rules::CheckMatch& m) {
        // Returning true goes on to the next match; the count needs them all.
        if (!isDerivedLabel(m.captured(1))) ++count;
        return true;
    });
    return count;
}

bool AssistTranscriptRenderer::requestHasKind(const QString& request,
                                              const AssistSourceKind& kind) {
    const QString label = kind.label();
    bool found = false;
    sourceOpening().forEach(request, [&](const check_rules::CheckMatch& m) {
        // found is set anew for each match, so the scan must stop at the first hit, or a later
        // block of another kind would turn it back to false. Without blocks it stays false.
        found = m.captured(1) == label;
        return !found;
    });
    return found;
}

}  // namespace tarnix::assist
