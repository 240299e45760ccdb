// Cutting a brief into list items, sentences and headings.
#include <QSet>

#include "assist/check/brief_reader.h"
#include "assist/check/brief_rules.h"

namespace tarnix::assist {

using namespace check_rules;

namespace check_rules {

// The end of the match is where the item's text begins, so a task box after a bullet is part of
// the marker: in "- [ ] Attach" the text starts at offset 6. White space must follow the marker,
// which keeps "-5" or "3.5pt" out. Matching is case-sensitive, so roman numerals of several
// letters count only in lower case.
const CheckPattern& listMarker() {
    static const CheckPattern p(
        uR"(^[ \t]*(?:[-*•◦▪‣·–—][ \t]+(?:\[[ xX]?\][ \t]+)?|\(?\d{1,3}[.)][ \t]+|\d{1,3}(?:\.\d{1,3})+\.?[ \t]+|\(?[a-zA-Z][.)][ \t]+|\(?(?:i{1,3}|iv|v|vi{1,3}|ix|x)[.)][ \t]+|\[[ xX]?\][ \t]+))",
        CheckPattern::Case::sensitive);
    return p;
}

// Matches whole words and phrases. isCued tries a list of stems first, so a cue added here also
// needs a stem there, or this pattern is never reached for it.
const CheckPattern& cuePattern() {
    static const CheckPattern p(
        uR"(\b(must|should|shall|required|requires?|need(?:s)? to|have to|has to|include[sd]?|including|ensure|make sure|submit(?:ted)?|submission|upload|attach|provide|at least|no more than|not more than|no fewer than|no less than|exceed|maximum|minimum|limit|deadline|due|closing date|closes|do not|don't|must not|cannot|can't|may not|avoid|expected to|are to|is to|remember to)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Anchored at the start, so the verb must open the text, with at most "please" before it: "Please
// use Arial" matches and "You can use Arial" does not. Leading white space would defeat it;
// oneLine removes that.
const CheckPattern& imperativePattern() {
    static const CheckPattern p(
        uR"(^(?:please\s+)?(use|write|include|submit|cite|reference|explain|discuss|describe|analy[sz]e|choose|select|provide|avoid|keep|make|add|attach|upload|list|answer|compare|evaluate|identify|outline|summari[sz]e|justify|label|number|format|save|name|ensure|check|proofread|present|prepare|create|design|give|state|show|apply|follow|do not|don't|never|limit|send|complete|sign|print|structure|support|demonstrate|reflect|critically)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

}  // namespace check_rules

namespace {

// A label of up to 31 characters, a colon and some text on the same line, as in "Length: 2,000
// words" or "**Format:** PDF". A bare "Length:" does not match and is left to isHeading.
const CheckPattern& labelLine() {
    static const CheckPattern p(
        uR"(^(?:\*\*|__)?[\p{L}][\p{L}\p{N} ]{0,30}(?::\s*(?:\*\*|__)|(?:\*\*|__)?:)\s*\S)",
        CheckPattern::Case::sensitive);
    return p;
}

// Needs white space and text after the hashes, so "#Notes" is not a heading by this pattern.
// markdownHashes is looser and strips the hash from such a line if it passes isHeading another
// way.
const CheckPattern& markdownHeading() {
    static const CheckPattern p(uR"(^#{1,6}\s+\S)", CheckPattern::Case::sensitive);
    return p;
}

const CheckPattern& markdownHashes() {
    static const CheckPattern p(uR"(^#{1,6}\s*)", CheckPattern::Case::sensitive);
    return p;
}

// Stored in lower case without the last full stop but with inner ones, because sentences looks up
// the letters before the mark: "e.g." is looked up as "e.g".
const QSet<QString>& abbreviations() {
    static const QSet<QString> words{
        u"e.g"_qs, u"i.e"_qs, u"etc"_qs, u"approx"_qs, u"no"_qs, u"vs"_qs,  u"dr"_qs,   u"mr"_qs,
        u"mrs"_qs, u"ms"_qs,  u"st"_qs,  u"p"_qs,      u"pp"_qs, u"cf"_qs,  u"incl"_qs, u"min"_qs,
        u"max"_qs, u"fig"_qs, u"ca"_qs,  u"c"_qs,      u"nr"_qs, u"ref"_qs, u"sec"_qs};
    return words;
}

// W: what separates sentences.
bool isSentenceSpace(QChar c) {
    switch (c.unicode()) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
        case 0x85:
        case 0xA0:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

// Closing quotes and brackets right after an end mark stay with the sentence they close.
bool isCloser(QChar c) {
    switch (c.unicode()) {
        case u'"':
        case u'\'':
        case u')':
        case u']':
        case 0x201D:
        case 0x2019:
            return true;
        default:
            return false;
    }
}

bool startsSentence(QChar d) {
    // Half of a surrogate pair cannot be classified alone, so a character outside the basic plane
    // never starts a sentence and its text stays joined to the one before.
    if (d.isSurrogate()) return false;
    if (isUpper(d.unicode()) || QChar::isDigit(d.unicode())) return true;
    switch (d.unicode()) {
        case u'"':
        case u'\'':
        case 0x201C:
        case 0x2018:
        case u'(':
            return true;
        default:
            return false;
    }
}

void push(QStringView text, qsizetype from, qsizetype to, std::vector<TextRange>& out) {
    while (from < to && isSentenceSpace(text[from])) ++from;
    while (to > from && isSentenceSpace(text[to - 1])) --to;
    // A range that was only white space has shrunk to nothing and adds no sentence.
    if (to > from) out.push_back({from, to - from});
}

bool isBlank(QStringView line) {
    return trimmed(line).isEmpty();
}

}  // namespace

// Drops each "**" and "__", paired or not, then joins the words with single spaces. A phrase
// broken across two lines so takes the form the multiword cues are written in. Offsets in the
// result no longer match the source, which is why a unit keeps its range beside its text.
QString AssistBriefReader::oneLine(QStringView text) {
    QString cleaned = text.toString();
    cleaned.remove(u"**"_qs);
    cleaned.remove(u"__"_qs);
    QString out;
    out.reserve(cleaned.size());
    qsizetype i = 0;
    const qsizetype n = cleaned.size();
    while (i < n) {
        while (i < n && isSpaceOrNewline(cleaned[i].unicode())) ++i;
        const qsizetype start = i;
        while (i < n && !isSpaceOrNewline(cleaned[i].unicode())) ++i;
        if (i > start) {
            if (!out.isEmpty()) out += u' ';
            out += QStringView(cleaned).mid(start, i - start);
        }
    }
    return out;
}

bool AssistBriefReader::isCued(QStringView text) {
    // A cue is one of these words or begins with one of these stems; a
    // sentence without any of them is not searched.
    if (!containsAny(
            folded(text),
            {u"must",        u"should",  u"shall",    u"requir",     u"need",         u"have to",
             u"has to",      u"includ",  u"ensure",   u"make sure",  u"submi",        u"upload",
             u"attach",      u"provide", u"at least", u"than",       u"exceed",       u"maximum",
             u"minimum",     u"limit",   u"deadline", u"due",        u"closing date", u"closes",
             u"do not",      u"don't",   u"cannot",   u"can't",      u"may not",      u"avoid",
             u"expected to", u"are to",  u"is to",    u"remember to"}))
        return false;
    // The stems can only rule a text out. "A needle" passes on "need" but fails here, where the
    // pattern wants "need to".
    return cuePattern().search(text);
}

bool AssistBriefReader::isImperative(QStringView text) {
    return imperativePattern().search(text);
}

// Splits at an end mark only if white space and a likely sentence start follow. The ranges
// returned are offsets into text, not into range, and are trimmed of white space. start marks the
// open sentence and a scans ahead of it.
std::vector<TextRange> AssistBriefReader::sentences(QStringView text, TextRange range) {
    std::vector<TextRange> out;
    qsizetype start = std::max<qsizetype>(0, range.location);
    const qsizetype end = std::min(text.size(), range.end());
    qsizetype a = start;
    while (a < end) {
        const QChar mark = text[a];
        if (mark != u'.' && mark != u'!' && mark != u'?') {
            ++a;
            continue;
        }
        qsizetype i = a + 1;
        while (i < end && isCloser(text[i])) ++i;
        if (i >= end) break;
        // No white space after the mark means no end, as in "3.5". Resuming at i, not beyond it,
        // lets "?!" or "..." be judged by its last mark.
        if (!isSentenceSpace(text[i])) {
            a = i;
            continue;
        }
        qsizetype j = i;
        while (j < end && isSentenceSpace(text[j])) ++j;
        if (j >= end) break;
        if (!startsSentence(text[j])) {
            a = j;
            continue;
        }
        if (mark == u'.') {
            qsizetype k = a;
            // Walks back over letters and full stops, stopping at start so the previous sentence
            // is never read. For "See e.g. Smith" it collects "e.g" and the split is refused
            // despite the capital.
            while (k > start && !text[k - 1].isSurrogate() &&
                   (text[k - 1] == u'.' || isLetter(text[k - 1].unicode())))
                --k;
            if (abbreviations().contains(lower(text.mid(k, a - k)))) {
                a = j;
                continue;
            }
        }
        push(text, start, i, out);
        start = j;
        a = j;
    }
    // The last sentence is added here, with or without an end mark, since the loop breaks off when
    // nothing follows.
    push(text, start, end, out);
    return out;
}

// Expects a trimmed line. The rules run from strongest to weakest: Markdown and bold lines count
// at any length, a colon allows 12 words, and other lines need at most six words, no closing
// punctuation and a fitting next line.
bool AssistBriefReader::isHeading(QStringView line, std::optional<QStringView> next,
                                  bool afterBlank) {
    if (markdownHeading().search(line)) return true;
    // The size test keeps a bare "****" from counting as bold text.
    if (line.size() > 4 && line.startsWith(u"**") && line.endsWith(u"**")) return true;
    const std::size_t words = pieces(line, u' ').size();
    if (line.endsWith(u':') && words <= 12) return true;
    if (words > 6 || line.isEmpty()) return false;
    if (QStringView(u".!?;,").contains(line.back())) return false;
    if (!next || isBlank(*next)) return true;
    if (listMarker().search(*next)) return true;
    const QStringView nextTrimmed = trimmed(*next);
    // Two capitalised lines in a row could be wrapped prose, so this case also requires a blank
    // line above.
    return afterBlank && isUpper(codePointAt(line, 0)) && isUpper(codePointAt(nextTrimmed, 0));
}

// Makes one pass with at most one of item and paragraph open, so units come out in text order. The
// lines must be those of text, because their ranges index into it. Cancelling discards what was
// collected.
std::optional<std::vector<AssistBriefReader::Unit>> AssistBriefReader::units(
    const QString& text, std::span<const AssistTextLine> lines,
    const std::function<bool()>& isCancelled) {
    std::vector<Unit> out;
    std::optional<TextRange> paragraph;
    std::optional<TextRange> item;
    std::optional<QString> heading;
    const QStringView all(text);

    const auto flushItem = [&] {
        if (!item) return;
        QString t = oneLine(all.mid(item->location, item->length));
        // An item of fewer than two characters after cleaning is dropped.
        if (t.size() >= 2) out.push_back({Unit::Kind::item, *item, std::move(t), heading});
        item.reset();
    };
    const auto flushParagraph = [&] {
        if (!paragraph) return;
        const TextRange p = *paragraph;
        paragraph.reset();
        for (const TextRange& s : sentences(all, p))
            out.push_back(
                {Unit::Kind::sentence, s, oneLine(all.mid(s.location, s.length)), heading});
    };
    const auto raw = [&](std::size_t i) {
        return all.mid(lines[i].range.location, lines[i].range.length);
    };

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 1024 == 0 && isCancelled && isCancelled()) return std::nullopt;
        const TextRange range = lines[i].range;
        const QStringView line = raw(i);
        const QStringView trimmedLine = trimmed(line);
        if (trimmedLine.isEmpty()) {
            flushItem();
            flushParagraph();
            continue;
        }
        // A marker with nothing after it falls through to the heading test. The untrimmed line is
        // used so that the marker's end can be added to the line's offset.
        if (const auto marker = listMarker().first(line); marker && marker->end() < line.size()) {
            flushItem();
            flushParagraph();
            item = TextRange{range.location + marker->end(), range.length - marker->end()};
            continue;
        }
        const bool afterBlank = i == 0 || isBlank(raw(i - 1));
        std::optional<QStringView> next;
        if (i + 1 < lines.size()) next = raw(i + 1);
        // Tested before continuation, so a short indented line can close an item instead of
        // extending it.
        if (isHeading(trimmedLine, next, afterBlank)) {
            flushItem();
            flushParagraph();
            QString t = oneLine(markdownHashes().removeAll(trimmedLine));
            // The heading's own unit carries the heading before it; only then does it take over
            // for later units.
            out.push_back({Unit::Kind::heading, range, t, heading});
            heading = std::move(t);
            continue;
        }
        if (item) {
            const char32_t first = codePointAt(line, 0);
            if (first == u' ' || first == u'\t' || isLower(first)) {
                // Measures from the item's start to this line's end, taking in the line break. In
                // "1. Write an essay\n   of 2,000 words." the item starts at 3 and the line ends
                // at 36, so the length becomes 33.
                item->length = range.end() - item->location;
                continue;
            }
            flushItem();
        }
        // A label opens a new paragraph, since a line above it without a full stop would otherwise
        // run into it as one sentence.
        if (paragraph && labelLine().search(trimmedLine)) {
            flushParagraph();
            paragraph = range;
        } else if (!paragraph) {
            paragraph = range;
        } else {
            paragraph->length = range.end() - paragraph->location;
        }
    }
    flushItem();
    flushParagraph();
    return out;
}

}  // namespace tarnix::assist
