// The draft's index (lines, headings, sections, evidence, matches) and the
// counting rules the user is told about.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

#include "assist/check/draft_checker.h"
#include "assist/compare_convert/text_characters.h"

namespace tarnix::assist {

using namespace check_rules;
using Span = AssistDraftChecker::LineSpan;

namespace {

// Wants white space after the hashes, so “#tag” is no heading. The lazy group leaves closing
// hashes out of the name: “## Methods ##” gives “Methods”.
const CheckPattern& markdownHeadingLine() {
    static const CheckPattern p(uR"(^\s*#{1,6}\s+(\S.*?)\s*#*\s*$)", CheckPattern::Case::sensitive);
    return p;
}

// Takes “2 Methods”, “2.1 Data” and “Chapter 3 Results”. Each number has at most two digits, so a
// line that opens with a year such as 2025 doesn't match.
const CheckPattern& numberedHeadingLine() {
    static const CheckPattern p(
        uR"(^\s*(?:(?:section|part|chapter)\s+)?\d{1,2}(?:\.\d{1,2})*\.?\s+(\S.*)$)",
        CheckPattern::Case::insensitive);
    return p;
}

// The prefix that headingKey cuts off. It is case-sensitive and in lower case, so it has to run on
// folded text. The white space at the end is required: “2.1 data” loses its number, but “3d
// models” keeps the 3.
const CheckPattern& headingNumbering() {
    static const CheckPattern p(
        uR"(^\s*(?:#{1,6}\s*|\*\*)?(?:(?:section|part|chapter)\s+)?(?:\d{1,2}(?:\.\d{1,2})*\.?|[ivx]{1,4}\.|[a-z][.)])\s+)",
        CheckPattern::Case::sensitive);
    return p;
}

// Kana and Han characters. countWords takes each of them as a word of its own.
bool isCJK(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

// Scripts written without spaces between words.
bool isUnspaced(char32_t c) {
    // Adds Thai and Hangul to the set. phrasePattern puts no boundary guard beside these letters;
    // countWords doesn't use this test, so a Thai or Hangul run is one word up to the next space.
    return isCJK(c) || (c >= 0x0E00 && c <= 0x0E7F) || (c >= 0xAC00 && c <= 0xD7AF);
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// UTF-16 units taken by a code point. Loops over the text step by this, so they don't stop in the
// middle of a surrogate pair.
qsizetype width(char32_t c) {
    return c > 0xFFFF ? 2 : 1;
}

// The last user-perceived character of the text, by its first code point.
char32_t lastCharacterStart(QStringView text) {
    // Steps forward from the start so that combining marks stay with their letter: for “e”
    // followed by U+0301 the result is the “e”. The text must not be empty, which phrasePattern
    // makes sure of.
    AssistCharacterSteps steps(text);
    qsizetype at = 0;
    qsizetype start = 0;
    while (at < text.size()) {
        start = at;
        at = steps.next(at);
    }
    return codePointAt(text, start);
}

// Makes regex source that matches the word itself, with straight and curly quotation marks taken
// as equal: “don't” in the brief finds “don’t” in the draft.
QString escapeLiterally(QStringView word) {
    QString out;
    for (QChar c : word) {
        switch (c.unicode()) {
            case u'\'':
            case 0x2019:
                out += u"['\u2019]"_qs;
                continue;
            case u'"':
            case 0x201C:
            case 0x201D:
                out += u"[\"\u201C\u201D]"_qs;
                continue;
            default:
                break;
        }
        // ASCII punctuation could be regex syntax, so “a.b” becomes “a\.b”. Letters and digits
        // must stay bare, since a backslash would give them another meaning.
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != u' ') out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace

// Reduces a heading to the form in which headings are compared: “2.1 The Résumé” becomes “resume”.
// The result can be empty, for text with no letters or digits or for “The” alone, and callers must
// treat that as no heading.
QString AssistDraftChecker::headingKey(QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString s(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    // Decomposing splits “é” into “e” and a mark, which the loop below can then drop. If ICU can't
    // supply the normalizer, the text goes on as it is.
    if (U_SUCCESS(status)) s = nfkd->normalize(s, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK && u_charType(c) != U_ENCLOSING_MARK &&
            u_charType(c) != U_COMBINING_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    QString folded(reinterpret_cast<const QChar*>(bare.getBuffer()), bare.length());
    // Comes after case folding, because the numbering pattern knows only lower case, and before
    // the words are split, because that would lose the dots and brackets it looks for.
    if (const auto m = headingNumbering().first(folded)) folded.remove(0, m->end());

    QStringList words;
    QString word;
    for (qsizetype i = 0; i < folded.size(); i += width(codePointAt(folded, i))) {
        const char32_t c = codePointAt(folded, i);
        // Everything but letters and digits separates words, so “Q&A” becomes “q a” and runs of
        // spaces or dashes don't matter.
        if (isLetterOrNumber(c)) {
            word += QStringView(folded).mid(i, width(c));
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) words << word;
    if (!words.isEmpty() && words.front() == u"the") words.removeFirst();
    return words.join(u' ');
}

// A word is a run without spaces that holds at least one letter, mark or digit: “net-zero” is one,
// and a lone dash or “#” is none. Gives nullopt only when cancelled; empty text gives 0.
std::optional<qint64> AssistDraftChecker::countWords(QStringView text,
                                                     const std::function<bool()>& isCancelled) {
    qint64 words = 0;
    bool inRun = false;
    bool runHasWordCharacter = false;
    qint64 scalars = 0;
    const auto endRun = [&] {
        if (inRun && runHasWordCharacter) ++words;
        inRun = false;
        runHasWordCharacter = false;
    };
    for (qsizetype i = 0; i < text.size();) {
        // Asks once every 65,536 code points, and not at the very first, so a shorter text is
        // counted without asking.
        if ((scalars++ & 0xFFFF) == 0 && scalars > 1 && isCancelled && isCancelled())
            return std::nullopt;
        const char32_t c = codePointAt(text, i);
        i += width(c);
        // ASCII is settled by comparison alone, without looking up the Unicode category.
        if (c < 0x80) {
            if (c == u' ' || (c >= 0x09 && c <= 0x0D)) {
                endRun();
                continue;
            }
            inRun = true;
            if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
                runHasWordCharacter = true;
            continue;
        }
        const auto mask = U_MASK(u_charType(UChar32(c)));
        // U+0085 is a control character, not a separator by category, so it has to be named.
        if (c == 0x85 || (mask & U_GC_Z_MASK)) {
            endRun();
            continue;
        }
        if (isCJK(c)) {
            // Closes the run before it, so “abc東京” is three words: “abc” and one for each
            // character.
            endRun();
            ++words;
            continue;
        }
        inRun = true;
        if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) runHasWordCharacter = true;
    }
    // Counts the last word when the text doesn't end in a space.
    endRun();
    return words;
}

// Counts user-perceived characters, so a letter with combining marks is one. Each is judged by its
// first code point, which means that a CR LF pair is left out as a single line break.
qint64 AssistDraftChecker::countCharacters(QStringView text, bool excludingSpaces) {
    AssistCharacterSteps steps(text);
    qint64 count = 0;
    for (qsizetype at = 0; at < text.size();) {
        const char32_t first = codePointAt(text, at);
        at = steps.next(at);
        if (isLineBreak(first)) continue;
        if (excludingSpaces && isSpaceOrNewline(first)) continue;
        ++count;
    }
    return count;
}

// Builds the search for a quoted phrase: “net zero” becomes net\s+zero, case ignored, with guards
// at both ends. Returns null for a blank phrase or a pattern that doesn't compile, so callers must
// test the result.
std::unique_ptr<CheckPattern> AssistDraftChecker::phrasePattern(QStringView phrase) {
    QStringList words;
    // The words' pieces between quotation marks (which match any of their
    // forms), folded: each is in the folding of every match.
    std::vector<QString> required;
    qsizetype start = -1;
    // Runs one step past the end so that the last word is closed like the others.
    for (qsizetype i = 0; i <= phrase.size(); ++i) {
        const bool space = i == phrase.size() || isSpaceOrNewline(phrase[i].unicode());
        if (space && start >= 0) {
            const QStringView word = phrase.mid(start, i - start);
            words << escapeLiterally(word);
            qsizetype from = 0;
            for (qsizetype at = 0; at <= word.size(); ++at) {
                if (at < word.size() && !QStringView(u"'\u2019\"\u201C\u201D").contains(word[at]))
                    continue;
                // A quotation mark in the draft may have another form than in the phrase, so the
                // pieces on either side are required separately: “don't” gives “don” and “t”.
                // Requiring the whole word would make find reject drafts that do contain it.
                if (at > from) required.push_back(folded(word.mid(from, at - from)));
                from = at + 1;
            }
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    if (words.isEmpty()) return nullptr;
    const QStringView trimmedPhrase = trimmedBy(phrase, isSpaceOrNewline);
    const char32_t first = codePointAt(trimmedPhrase, 0);
    const char32_t last = lastCharacterStart(trimmedPhrase);
    // Only the words ignore case. Under the case-insensitive flag ICU would
    // close the guards' set of every letter and number over case, which took
    // milliseconds for each phrase of a check; written out, the closure adds
    // just U+0345 (a combining mark that folds to ι), so the guards stand
    // case-sensitively for what the flag made of them.
    static constexpr char16_t kGuard[] = u"[\\p{L}\\p{N}\\u0345]";
    QString pattern = u"(?i:"_qs + words.join(u"\\s+"_qs) + u')';
    // Keeps “used” from matching inside “unused”. There is no guard where the phrase begins or
    // ends with punctuation, as at the end of “C++”, or with an unspaced script, where a
    // neighbouring letter doesn't mean the same word goes on.
    if (isLetterOrNumber(first) && !isUnspaced(first))
        pattern.prepend(u"(?<!"_qs + QString::fromUtf16(kGuard) + u')');
    if (isLetterOrNumber(last) && !isUnspaced(last))
        pattern += u"(?!"_qs + QString::fromUtf16(kGuard) + u')';
    auto compiled =
        std::make_unique<CheckPattern>(pattern.toStdU16String(), CheckPattern::Case::sensitive);
    if (!compiled->valid()) return nullptr;
    compiled->setRequired(std::move(required));
    return compiled;
}

// The order matters: the lines are ranges in input_.text, and the headings are found from the
// lines. The folded copy serves only as the quick test in find; positions refer to the original
// text.
AssistDraftChecker::DraftIndex::DraftIndex(AssistCheckInput input) : input_(std::move(input)) {
    lines_ = AssistTextLines::lines(input_.text,
                                    input_.pages ? std::span<const AssistPageSpan>(*input_.pages)
                                                 : std::span<const AssistPageSpan>());
    headings_ = headings(input_.text, lines_);
    folded_ = folded(input_.text);
}

// Finds headings in line order, which heading() and body() depend on. Markdown and bold lines
// count by their marking; other lines must look like a numbered or a plain heading.
std::vector<AssistDraftChecker::Heading> AssistDraftChecker::DraftIndex::headings(
    QStringView text, std::span<const AssistTextLine> lines) {
    std::vector<Heading> out;
    const auto lineText = [&](std::size_t i) {
        return text.mid(lines[i].range.location, lines[i].range.length);
    };
    std::ptrdiff_t lastNonBlank = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!trimmed(lineText(i)).isEmpty()) lastNonBlank = std::ptrdiff_t(i);

    QStringView previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QStringView raw = lineText(i);
        const QStringView t = trimmed(raw);
        // Taken before any line is skipped, so a blank line leaves before empty for the line that
        // follows, and that line then stands alone.
        const QStringView before = previous;
        previous = t;
        if (t.isEmpty() || characterCount(t) > 100) continue;
        QString name;
        if (const auto m = markdownHeadingLine().first(raw)) {
            name = m->captured(1);
        } else if (t.size() > 4 && t.startsWith(u"**") && t.endsWith(u"**")) {
            // More than four units means there is something between the two pairs of asterisks;
            // “****” isn't a heading.
            name = t.mid(2, t.size() - 4).toString();
        } else {
            const std::size_t words = pieces(t, u' ').size();
            const bool endsWithStop = QStringView(u".,;?!").contains(t.back());
            const char32_t first = codePointAt(t, 0);
            // An upper-case letter or a digit. A letter from a script without case doesn't qualify
            // here.
            const bool startsStrong =
                isUpper(first) || (isLetterOrNumber(first) && !isLetter(first));
            // Plain text is a heading only where a paragraph can begin: after a blank line, after
            // closing punctuation, or directly below another heading. This keeps wrapped lines of
            // a paragraph out.
            const bool standsAlone = before.isEmpty() ||
                                     QStringView(u".!?:").contains(before.back()) ||
                                     (!out.empty() && out.back().line + 1 == i);
            const bool numbered = numberedHeadingLine().search(raw) && words <= 9 && !endsWithStop;
            // Something must follow a plain heading, so a short last line such as a signature
            // isn't one. A numbered line has no such condition.
            const bool plain = std::ptrdiff_t(i) < lastNonBlank && words <= 8 && startsStrong &&
                               !endsWithStop && standsAlone;
            if (!numbered && !plain) continue;
            name = t.toString();
        }
        QStringView trimmedName = trimmed(name);
        // “Summary:” is stored as “Summary”, so the name reads well when quoted in a finding.
        if (trimmedName.endsWith(u':')) trimmedName.chop(1);
        QString key = headingKey(trimmedName);
        if (key.isEmpty()) continue;
        out.push_back({i, trimmedName.toString(), std::move(key)});
    }
    return out;
}

// An exact key wins wherever it stands in the draft. After that comes the first heading that
// starts with the name and has at most four more words: “methods” finds “methods and materials”.
// The space in the prefix stops “method” from finding “methods”.
std::optional<AssistDraftChecker::Heading> AssistDraftChecker::DraftIndex::heading(
    QStringView named) const {
    const QString key = headingKey(named);
    if (key.isEmpty()) return std::nullopt;
    const std::size_t n = pieces(key, u' ').size();
    for (const Heading& h : headings_)
        if (h.key == key) return h;
    const QString prefix = key + u' ';
    for (const Heading& h : headings_)
        if (h.key.startsWith(prefix) && pieces(h.key, u' ').size() <= n + 4) return h;
    return std::nullopt;
}

// The lines after the heading up to the next heading of whatever level, so a subheading ends the
// body too. Spans are half-open; a heading with nothing below it gets an empty one.
Span AssistDraftChecker::DraftIndex::body(const Heading& heading) const {
    std::size_t end = lines_.size();
    for (const Heading& h : headings_)
        if (h.line > heading.line) {
            end = h.line;
            break;
        }
    return {heading.line + 1, std::max(end, heading.line + 1)};
}

QString AssistDraftChecker::DraftIndex::text(Span span) const {
    if (span.first >= span.second || span.second > lines_.size()) return {};
    const qsizetype from = lines_[span.first].range.location;
    // The span's end is exclusive, so its last line is second - 1. Line breaks between the lines
    // are kept in the text.
    const qsizetype to = lines_[span.second - 1].range.end();
    return input_.text.mid(from, to - from);
}

std::optional<AssistCheckReport::Evidence> AssistDraftChecker::DraftIndex::evidence(
    const QString& id, Span span, const std::optional<QString>& note) const {
    // An empty body has no line to cite, so there is no evidence for it; text() answers the same
    // spans with an empty string.
    if (span.first >= span.second || span.second > lines_.size()) return std::nullopt;
    const AssistComparisonInput cited{input_.id, input_.title, input_.revision, input_.text,
                                      input_.pages};
    AssistCheckReport::Evidence e;
    e.passage = AssistTextLines::passage(id, cited, lines_, span.first, span.second - 1);
    e.label = u"draft "_qs + AssistTextLines::label(lines_[span.first], lines_[span.second - 1]);
    if (note) e.label += u", "_qs + *note;
    return e;
}

// Counts every match but keeps the places of no more than limit of them: five matches with a limit
// of 3 give a count of 5 and three places. No match is a Found with count 0; nullopt means
// cancelled, and the two must not be confused.
std::optional<AssistDraftChecker::DraftIndex::Found> AssistDraftChecker::DraftIndex::find(
    const CheckPattern& pattern, int limit, const std::function<bool()>& isCancelled) const {
    Found found;
    // Most phrases a brief asks for are checked against drafts that lack
    // them: one look in the folding spares the search of the whole draft.
    for (const QString& piece : pattern.required())
        if (!folded_.contains(piece)) return found;
    const bool finished = pattern.forEachUnlessCancelled(
        input_.text,
        [&](const CheckMatch& m) {
            ++found.count;
            if (int(found.places.size()) < limit) {
                const auto first = AssistTextLines::index(m.start(), lines_);
                const auto last = AssistTextLines::index(std::max(m.start(), m.end() - 1), lines_);
                if (first && last) found.places.push_back({*first, *last + 1});
            }
            return true;
        },
        isCancelled);
    if (!finished) return std::nullopt;
    return found;
}

}  // namespace tarnix::assist
