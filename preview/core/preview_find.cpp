/*
 * Finds literal matches with ICU's regular expressions and works out line boundaries by scanning
 * for breaks. matchRanges and matchCount both run forEachMatch, so they share its cap and agree on
 * the number. lineStarts and snippet both walk the text through lineAround, which alone decides
 * where a line begins and ends.
 */
#include "preview/core/preview_find.h"

#include <unicode/uregex.h>

#include <algorithm>
#include <memory>

namespace tarnix::preview {

namespace {

bool isBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

struct RegexClose {
    void operator()(URegularExpression* re) const { uregex_close(re); }
};

// Runs the literal, case-insensitive search and calls `found` for each match
// until it has been called maximumMatches times.
template <typename Found>
void forEachMatch(const QString& text, const QString& needle, Found found) {
    if (needle.isEmpty() || text.isEmpty()) return;
    UErrorCode status = U_ZERO_ERROR;
    // The literal flag makes "." or "(x)" match only itself. Lengths are passed to ICU as 32-bit
    // counts.
    std::unique_ptr<URegularExpression, RegexClose> re(
        uregex_open(reinterpret_cast<const UChar*>(needle.utf16()), int32_t(needle.size()),
                    UREGEX_LITERAL | UREGEX_CASE_INSENSITIVE, nullptr, &status));
    if (U_FAILURE(status) || !re) return;
    // ICU keeps a pointer to this text rather than a copy, so the string must stay unchanged until
    // the loop ends.
    uregex_setText(re.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                   &status);
    std::size_t n = 0;
    // The cap is tested before the next search, so no work is done past the last reported match.
    // Each search resumes after the previous match: "aa" in "aaaa" is found at 0 and 2, not at 1.
    while (U_SUCCESS(status) && n < PreviewFind::maximumMatches &&
           uregex_findNext(re.get(), &status)) {
        const int32_t start = uregex_start(re.get(), 0, &status);
        const int32_t end = uregex_end(re.get(), 0, &status);
        if (U_FAILURE(status)) return;
        found(TextRange{start, end - start});
        ++n;
    }
}

}  // namespace

std::vector<TextRange> PreviewFind::matchRanges(const QString& text, const QString& needle) {
    std::vector<TextRange> out;
    forEachMatch(text, needle, [&](TextRange r) { out.push_back(r); });
    return out;
}

std::size_t PreviewFind::matchCount(const QString& text, const QString& needle) {
    std::size_t n = 0;
    forEachMatch(text, needle, [&](TextRange) { ++n; });
    return n;
}

TextLine PreviewFind::lineAround(const QString& text, qsizetype position) {
    const qsizetype length = text.size();
    position = std::clamp<qsizetype>(position, 0, length);
    // The LF of a CR LF belongs to the line the CR ends.
    if (position > 0 && position < length && text[position] == u'\n' && text[position - 1] == u'\r')
        --position;
    TextLine line;
    // In "a\r\nb", position 2 has moved back to 1 by now, giving start 0, contentsEnd 1 and end 3.
    line.start = position;
    while (line.start > 0 && !isBreak(text[line.start - 1])) --line.start;
    // A position on a break belongs to the line the break ends.
    qsizetype i = position;
    while (i < length && !isBreak(text[i])) ++i;
    line.contentsEnd = i;
    if (i < length) {
        i += (text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n') ? 2 : 1;
    }
    line.end = i;
    return line;
}

std::vector<qsizetype> PreviewFind::lineStarts(const QString& text) {
    std::vector<qsizetype> starts{0};
    qsizetype position = 0;
    const qsizetype length = text.size();
    while (true) {
        const TextLine line = lineAround(text, position);
        // An empty text stops at the first test. The second keeps a final break from adding a
        // start at the end of the text: "a\n" gives just 0.
        if (line.end <= position || line.end >= length) break;
        starts.push_back(line.end);
        position = line.end;
    }
    return starts;
}

QString PreviewFind::snippet(qsizetype position, const QString& text, int radius) {
    if (text.isEmpty()) return {};
    // Clamping to the last character, not to the length, makes a position after a final break
    // select the last line instead of an empty one.
    position = std::clamp<qsizetype>(position, 0, text.size() - 1);
    const TextLine line = lineAround(text, position);
    qsizetype start = line.start, end = line.end;
    // start - 1 lies on the previous line's break, which lineAround counts as part of that line.
    for (int added = 0; start > 0 && added < radius; ++added)
        start = lineAround(text, start - 1).start;
    for (int added = 0; end < text.size() && added < radius; ++added)
        end = lineAround(text, end).end;
    return text.mid(start, end - start);
}

}  // namespace tarnix::preview
