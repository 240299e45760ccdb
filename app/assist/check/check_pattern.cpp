/*
 * Wraps ICU regular expressions for the check rules and adds the character tests and text helpers
 * they share. The search methods all end in run(), which walks the matches and hands them to a
 * callback; collecting, picking the first or last, and removing are built on that callback.
 * Positions are in UTF-16 units, the same as in QString.
 */
#include "assist/check/check_pattern.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "assist/compare_convert/text_characters.h"
#include "numeric/display_locale.h"

namespace tarnix::assist::check_rules {
namespace {

// Steps of ICU's match engine a single search may take (ICU counts them in
// ticks of roughly a millisecond or less): generous for any sound input to a
// pattern, a cut-off for the backtracking a hostile one could cause.
constexpr int32_t kTimeLimit = 100;

// The `false` says that the text need not end in a null, as a view into a longer string does not.
// The viewed string has to outlive the alias.
icu::UnicodeString alias(QStringView text) {
    // Read-only alias: the matcher reads the QString's units in place.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

}  // namespace

// A pattern that does not compile leaves pattern_ null, and searches with it then find nothing
// instead of failing.
CheckPattern::CheckPattern(std::u16string_view pattern, Case c) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    const icu::UnicodeString source(pattern.data(), static_cast<int32_t>(pattern.size()));
    pattern_.reset(icu::RegexPattern::compile(
        source, c == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0, parse, status));
    if (U_FAILURE(status)) pattern_.reset();
}

CheckPattern::~CheckPattern() = default;

// The callback returns true to go on and false to stop.
void CheckPattern::forEach(QStringView text, const std::function<bool(const CheckMatch&)>& each,
                           std::optional<TextRange> within) const {
    run(text, each, within, nullptr);
}

// Returns false only if the search was cut short by cancellation. A callback that stops the
// search, a time limit reached or an unusable pattern gives true.
bool CheckPattern::forEachUnlessCancelled(QStringView text,
                                          const std::function<bool(const CheckMatch&)>& each,
                                          const std::function<bool()>& isCancelled) const {
    return run(text, each, std::nullopt, &isCancelled);
}

// The time limit is 100 plus one for every 64 units of text, so 64,000 units get 1,100; the added
// part is capped at 1,048,576.
bool CheckPattern::run(QStringView text, const std::function<bool(const CheckMatch&)>& each,
                       std::optional<TextRange> within,
                       const std::function<bool()>* isCancelled) const {
    if (!pattern_) return true;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return true;
    // The limit grows with the text: a long draft takes its time to scan,
    // while a backtracking blow-up outgrows any limit linear in the text.
    m->setTimeLimit(kTimeLimit + int32_t(std::min<qsizetype>(text.size() / 64, 1 << 20)), status);
    if (isCancelled && *isCancelled)
        m->setFindProgressCallback(
            [](const void* context, int64_t) -> UBool {
                // ICU stops when this returns false, hence the negation. The context points to the
                // caller's function, which stays alive for the whole of run().
                return !(*static_cast<const std::function<bool()>*>(context))();
            },
            isCancelled, status);
    // A range that does not fit the text counts as no match. Inside a region ICU lets ^ and $
    // match at its ends and hides the text around it from lookarounds, while the positions found
    // still refer to the whole text.
    if (within) {
        if (within->location < 0 || within->length < 0 || within->end() > text.size()) return true;
        m->region(within->location, within->end(), status);
    }
    const int32_t groups = m->groupCount();
    // An ICU error, such as reaching the time limit, ends the loop; matches already handed out
    // stand.
    while (U_SUCCESS(status)) {
        // Asked between matches as well, because the progress callback runs only inside find().
        if (isCancelled && *isCancelled && (*isCancelled)()) return false;
        if (!m->find(status) || U_FAILURE(status)) break;
        std::vector<std::optional<TextRange>> ranges(std::size_t(groups) + 1);
        for (int32_t g = 0; g <= groups; ++g) {
            const int32_t start = m->start(g, status);
            const int32_t end = m->end(g, status);
            // ICU gives -1 for a group that took no part in the match; its entry stays empty,
            // which differs from a group that matched an empty string.
            if (U_SUCCESS(status) && start >= 0)
                ranges[std::size_t(g)] = TextRange{start, end - start};
        }
        if (!each(CheckMatch(text, std::move(ranges)))) return true;
    }
    return status != U_REGEX_STOPPED_BY_CALLER;
}

std::vector<CheckMatch> CheckPattern::all(QStringView text) const {
    std::vector<CheckMatch> out;
    forEach(text, [&](const CheckMatch& m) {
        out.push_back(m);
        return true;
    });
    return out;
}

std::optional<CheckMatch> CheckPattern::first(QStringView text,
                                              std::optional<TextRange> within) const {
    return pick(text, within, true);
}

std::optional<CheckMatch> CheckPattern::last(QStringView text,
                                             std::optional<TextRange> within) const {
    return pick(text, within, false);
}

// For the first match the callback stops at once. For the last it lets the search run on and
// overwrites `found`, so the whole range is scanned.
std::optional<CheckMatch> CheckPattern::pick(QStringView text, std::optional<TextRange> within,
                                             bool first) const {
    std::optional<CheckMatch> found;
    forEach(
        text,
        [&](const CheckMatch& m) {
            found = m;
            return !first;
        },
        within);
    return found;
}

// Copies the gaps between matches: removing "b" from "abcb" appends "a", then "c", then the empty
// rest. If the search ends early, the remaining text is kept as it is.
QString CheckPattern::removeAll(QStringView text) const {
    QString out;
    qsizetype at = 0;
    forEach(text, [&](const CheckMatch& m) {
        out += text.mid(at, m.start() - at);
        at = m.end();
        return true;
    });
    out += text.mid(at);
    return out;
}

bool isLetter(char32_t c) {
    return u_isalpha(UChar32(c));
}

// Titlecase letters, single characters such as "ǅ", count as upper case too.
bool isUpper(char32_t c) {
    return u_isupper(UChar32(c)) || u_istitle(UChar32(c));
}

bool isLower(char32_t c) {
    return u_islower(UChar32(c));
}

// Takes in every kind of number, "½" and Roman numeral characters included, where hasDigit()
// accepts decimal digits only.
bool isLetterOrNumber(char32_t c) {
    const int8_t type = u_charType(UChar32(c));
    return (U_GC_L_MASK | U_GC_N_MASK) & U_MASK(type);
}

// Includes the no-break space but no line breaks; those are left to isSpaceOrNewline().
bool isSpace(char32_t c) {
    return c == u'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isSpaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    return (U_GC_Z_MASK & U_MASK(u_charType(UChar32(c)))) != 0;
}

// `at` has to lie inside the text. Half of a broken surrogate pair is returned as it is.
char32_t codePointAt(QStringView text, qsizetype at) {
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[at + 1]);
    return c.unicode();
}

// Looks at single UTF-16 units, so `drop` sees a character above U+FFFF as two surrogates.
// isSpace() accepts neither, so trimmed() does not split a pair. Text that is dropped entirely
// gives an empty view.
QStringView trimmedBy(QStringView text, const std::function<bool(char32_t)>& drop) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && drop(text[from].unicode())) ++from;
    while (to > from && drop(text[to - 1].unicode())) --to;
    return text.mid(from, to - from);
}

QStringView trimmed(QStringView text) {
    return trimmedBy(text, isSpace);
}

// Empty pieces are skipped, so "a,,b" split at the comma gives two. The views point into `text`
// and must not outlive it.
std::vector<QStringView> pieces(QStringView text, QChar separator) {
    std::vector<QStringView> out;
    for (QStringView piece : text.tokenize(separator, Qt::SkipEmptyParts)) out.push_back(piece);
    return out;
}

bool hasLetterOrNumber(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (isLetterOrNumber(c)) return true;
        // Such a character takes two units; this steps over the second one.
        if (c > 0xFFFF) ++i;
    }
    return false;
}

bool hasDigit(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (u_isdigit(UChar32(c))) return true;
        if (c > 0xFFFF) ++i;
    }
    return false;
}

// Folding can change the length, as "ß" becomes "ss", so positions in the result must not be used
// in the original text.
QString folded(QStringView text) {
    icu::UnicodeString s(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// Only the text is folded here: the needle must be folded already, or one with a capital letter is
// never found.
bool containsFolded(QStringView text, QStringView needle) {
    return folded(text).contains(needle);
}

bool containsAny(QStringView foldedText, std::initializer_list<QStringView> needles) {
    for (QStringView n : needles)
        if (foldedText.contains(n)) return true;
    return false;
}

qsizetype characterCount(QStringView text) {
    return AssistCharacterSteps::count(text);
}

// Compares by full case folding, so "STRASSE" equals "straße".
bool equalIgnoringCase(QStringView a, QStringView b) {
    icu::UnicodeString x = alias(a);
    icu::UnicodeString y = alias(b);
    return x.caseCompare(y, U_FOLD_CASE_DEFAULT) == 0;
}

// Qt's lowercasing does not depend on the user's language, so "I" becomes "i" under a Turkish
// locale too.
QString lower(QStringView text) {
    return text.toString().toLower();
}

// In an English locale 12500 becomes "12,500". If ICU fails, the plain digits are returned.
QString grouped(qint64 n) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString s =
        icu::number::NumberFormatter::withLocale(numeric::displayLocale(icu::Locale::getDefault()))
            .formatInt(n, status)
            .toString(status);
    if (U_FAILURE(status)) return QString::number(n);
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

}  // namespace tarnix::assist::check_rules
