// Page limits, file names, file types, sections and quoted phrases in a unit
// of a brief.
#include <QSet>

#include <algorithm>
#include <array>
#include <memory>

#include "assist/check/brief_reader.h"
#include "assist/check/brief_rules.h"

namespace tarnix::assist {

using namespace check_rules;

namespace {

// Captures one page count, in digits or as a word. Each word listed here also needs an entry in
// `pageValue()`, or its match is thrown away.
#define PAGE_NUM                                                                                \
    u"(\\d{1,4}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|fifteen|twenty|" \
    u"single)"
// Matches the unit after the count, so “2-page”, “2 A4 sides” and “2 pages” all fit. It has no
// capturing group, which keeps the count in group 1 and the upper end of a range in group 2.
#define PAGES u"[\\s-]*(?:A4\\s+|single-sided\\s+|double-spaced\\s+)?(?:pages?|sides?)\\b"

enum class PageKind { range, max, strictMax, maxPost, min, target };

// The order matters, because `pageLimits()` skips a match that overlaps an accepted one. The bare
// target comes last since it would match inside the others: in “at least 4 pages” the minimum
// claims “4 pages” first. The lookbehinds of strictMax leave “no fewer than 3 pages” to the
// minimum rule, which would otherwise come too late.
std::vector<KindPattern<PageKind>> makePageRules() {
    return kindPatterns<PageKind>(
        {
            {PageKind::range,
             u"(?:between\\s+)?" PAGE_NUM u"\\s*(?:and|to|-|–)\\s*" PAGE_NUM PAGES},
            {PageKind::max,
             u"\\b(?:no more than|not more than|(?:not |never )?exceed(?:ing)?|maximum(?: "
             u"of)?|max\\.?|up to|at most|no longer than|limit(?:ed)? "
             u"(?:of|to))\\s+(?:a\\s+)?" PAGE_NUM PAGES},
            {PageKind::strictMax,
             u"(?<!no )(?<!not )\\b(?:fewer than|less than|under)\\s+" PAGE_NUM PAGES},
            {PageKind::maxPost,
             PAGE_NUM PAGES u"\\s*(?:maximum|max\\b\\.?|or (?:less|fewer)|at (?:the )?most|limit)"},
            {PageKind::min,
             u"\\b(?:at least|no fewer than|no less than|minimum(?: of)?|a minimum of)\\s+" PAGE_NUM
                 PAGES},
            {PageKind::target, u"\\b" PAGE_NUM PAGES},
        },
        CheckPattern::Case::insensitive);
}

#undef PAGE_NUM
#undef PAGES

const std::vector<KindPattern<PageKind>>& pageRules() {
    static const auto rules = makePageRules();
    return rules;
}

// A name is letters, digits, underscores and template brackets; its pieces
// are joined by a full stop or a hyphen. The underscore belongs to the name
// alone: were it a joiner too, a run of them ("Name: ______") could be split
// in exponentially many ways before the extension fails to match.
const CheckPattern& fileNamePattern() {
    // Group 1 is the name without its extension, group 2 the extension. The lookbehind keeps a
    // match from starting in the middle of a longer name, and the lookahead keeps “report.docs”
    // from being read as a .doc file.
    static const CheckPattern p(
        uR"((?<![\p{L}\p{N}_.\-<\[{>\]}])([\p{L}\p{N}_<>\[\]{}]+(?:[.\-][\p{L}\p{N}_<>\[\]{}]+)*)\.(pdf|docx?|xlsx?|pptx?|csv|txt|rtf|odt|ods|odp|zip|md|png|jpe?g|key|pages|numbers)(?![\p{L}\p{N}]))",
        CheckPattern::Case::insensitive);
    return p;
}

// Has to match a whole piece of a name, in any letter case: “name” or “XX” counts, “names” does
// not.
const CheckPattern& placeholderWord() {
    static const CheckPattern p(
        uR"(^(?:surname|lastname|last|firstname|first|forename|name|yourname|fullname|studentid|studentnumber|student|id|number|no|initials|date|yyyy|yy|mm|dd|x{2,}|n{2,}|module|course|code|candidate|candidatenumber)$)",
        CheckPattern::Case::insensitive);
    return p;
}

// Finds joined words that `placeholderWord()` misses, such as “SurnameFirstname”. It is tied to
// the start of the piece alone, and case matters: “YourEssay” counts while “yours” does not.
const CheckPattern& camelPlaceholder() {
    static const CheckPattern p(
        uR"(^(?:[Ss]urname|[Ll]ast[Nn]ame|[Ff]irst[Nn]ame|[Ss]tudent(?:ID|Id|Number|No)|[Yy]our[A-Z]))",
        CheckPattern::Case::sensitive);
    return p;
}

// Contains weak words such as “in” and “only”, which is enough because `fileTypes()` asks for a
// cue just after a format word was found.
const CheckPattern& formatCue() {
    static const CheckPattern p(
        uR"(\b(format|formats|file|files|type|save|saved|submit|submitted|submission|upload|uploaded|send|attach|attached|as an?|as|in|only|accepted|accept|convert)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Has twelve groups, and the number of the one that matched picks the row in `formatExtensions()`,
// so the two must change together. Case matters so that the program “Word” is told from an
// ordinary “word”; “Word count” and “Word limit” are left out as well.
const CheckPattern& formatWord() {
    static const CheckPattern p(
        uR"(\b(?:(PDF|pdf)|(DOCX|docx|DOC|doc)|(Word)(?!\s+(?:count|limit|maximum|minimum))|(RTF|rtf)|(ODT|odt)|(TXT|txt|[Pp]lain text)|(PowerPoint|PPTX|pptx)|(Excel|XLSX|xlsx)|(CSV|csv)|(ZIP|zip)|(JPE?G|jpe?g)|(PNG|png))\b)",
        CheckPattern::Case::sensitive);
    return p;
}

// Tied to the end, for use on the text in front of a match: it finds the “2,000 ” before “Word”.
const CheckPattern& numberBeforeWord() {
    static const CheckPattern p(uR"(\d[\d,.]*[\s-]*$)", CheckPattern::Case::sensitive);
    return p;
}

// Row g - 1 belongs to group g of `formatWord()`. The second and third rows are alike because
// “docx” and “Word” are separate groups there.
const std::array<std::vector<QString>, 12>& formatExtensions() {
    static const std::array<std::vector<QString>, 12> table{{
        {u"pdf"_qs},
        {u"docx"_qs, u"doc"_qs},
        {u"docx"_qs, u"doc"_qs},
        {u"rtf"_qs},
        {u"odt"_qs},
        {u"txt"_qs},
        {u"pptx"_qs, u"ppt"_qs},
        {u"xlsx"_qs, u"xls"_qs},
        {u"csv"_qs},
        {u"zip"_qs},
        {u"jpg"_qs, u"jpeg"_qs},
        {u"png"_qs},
    }};
    return table;
}

const CheckPattern& sectionHeading() {
    static const CheckPattern p(uR"(\b(sections?|headings?|structure|outline)\b)",
                                CheckPattern::Case::insensitive);
    return p;
}

const CheckPattern& namedSection() {
    static const CheckPattern p(
        uR"(\b(?:sections?|headings?)\s+(?:called|titled|named|headed)\s+[“"‘']([^”"’']{1,60})[”"’'])",
        CheckPattern::Case::insensitive);
    return p;
}

// Group 1 takes the rest of the text after the colon, which `sections()` then splits into items.
const CheckPattern& sectionList() {
    static const CheckPattern p(
        uR"(\b(?:sections?|headings?)\s*(?:called|titled|named|headed)?\s*:\s*(.+)$)",
        CheckPattern::Case::insensitive);
    return p;
}

// The name in group 1 is matched lazily, so it stops at the first “section” or “heading”. A
// leading “short”, “brief” or “separate” is left out if a name follows: “include a short methods
// section” gives “methods”.
const CheckPattern& inlineSection() {
    static const CheckPattern p(
        uR"(\b(?:include|includes|including|contain|contains|with|have|has|add)\s+(?:an?|the|one)\s+(?:short\s+|brief\s+|separate\s+)?([\p{L}][\p{L}\- ]{0,40}?)\s+(?:section|heading)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Words that describe a section but do not name it. They are needed because in “include a separate
// section” no name follows the adjective, so `inlineSection()` takes “separate” itself as the
// name.
const QSet<QString>& notSectionNames() {
    static const QSet<QString> words{
        u"new"_qs,      u"separate"_qs,    u"short"_qs,      u"brief"_qs,     u"same"_qs,
        u"clear"_qs,    u"final"_qs,       u"first"_qs,      u"last"_qs,      u"second"_qs,
        u"third"_qs,    u"main"_qs,        u"own"_qs,        u"dedicated"_qs, u"single"_qs,
        u"distinct"_qs, u"appropriate"_qs, u"relevant"_qs,   u"suitable"_qs,  u"different"_qs,
        u"each"_qs,     u"further"_qs,     u"additional"_qs, u"extra"_qs,     u"this"_qs,
        u"that"_qs};
    return words;
}

const CheckPattern& phraseCue() {
    static const CheckPattern p(
        uR"(\b(include|includes|including|included|mention|mentions|use|uses|using|contain|contains|refer|reference|state|states|cite|keyword|keywords|phrase|phrases|term|terms|word|words|title|titled|appear|appears|quote|statement)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Has one group per quotation style, each holding 1 to 80 characters without the marks and without
// a line break. Single quotes must not touch a letter or digit on their outer side, so the
// apostrophe in “don't” opens nothing. The raw string needs its own delimiter because the pattern
// contains a bracket followed by a quotation mark.
const CheckPattern& quoted() {
    static const CheckPattern p(
        uR"x(“([^”\n]{1,80})”|"([^"\n]{1,80})"|«\s?([^»\n]{1,80}?)\s?»|„([^“”\n]{1,80})[“”]|(?<![\p{L}\p{N}])‘([^’\n]{1,80})’(?![\p{L}\p{N}])|(?<![\p{L}\p{N}])'([^'\n]{1,80})'(?![\p{L}\p{N}]))x",
        CheckPattern::Case::sensitive);
    return p;
}

// Tries digits first and then the word list, where “single” counts as 1. Gives nothing if the
// group took no part in the match.
std::optional<int> pageValue(const CheckMatch& m, int group) {
    if (!m.took(group)) return std::nullopt;
    const QString text = lower(m.captured(group));
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok) return v;
    static const QHash<QString, int> words{
        {u"one"_qs, 1},      {u"two"_qs, 2},     {u"three"_qs, 3},   {u"four"_qs, 4},
        {u"five"_qs, 5},     {u"six"_qs, 6},     {u"seven"_qs, 7},   {u"eight"_qs, 8},
        {u"nine"_qs, 9},     {u"ten"_qs, 10},    {u"eleven"_qs, 11}, {u"twelve"_qs, 12},
        {u"fifteen"_qs, 15}, {u"twenty"_qs, 20}, {u"single"_qs, 1}};
    const auto it = words.find(text);
    if (it == words.end()) return std::nullopt;
    return *it;
}

}  // namespace

// Collects limits over all rules, so “at least 2 pages” and “no more than 4 pages” in one unit
// give both ends. If several matches set the same end, the last one handled stays.
std::optional<AssistPageLimit> AssistBriefReader::pageLimits(QStringView text) {
    // Every page pattern ends in "page" or "side".
    if (!containsFolded(text, u"page") && !containsFolded(text, u"side")) return std::nullopt;
    std::optional<int> min, max, target;
    std::vector<TextRange> accepted;
    for (const auto& rule : pageRules()) {
        rule.pattern->forEach(text, [&](const CheckMatch& m) {
            if (std::any_of(accepted.begin(), accepted.end(),
                            [&](TextRange a) { return overlaps(a, m.range()); }))
                return true;
            const auto v = pageValue(m, 1);
            if (!v || *v < 1) return true;
            switch (rule.kind) {
                case PageKind::range: {
                    const auto w = pageValue(m, 2);
                    // A range must rise. “4 to 2 pages” is refused and not recorded as accepted,
                    // so the target rule may still read its “2 pages”.
                    if (!w || *v >= *w) return true;
                    min = v;
                    max = w;
                    break;
                }
                case PageKind::max:
                case PageKind::maxPost:
                    max = v;
                    break;
                case PageKind::strictMax:
                    // “under 5 pages” allows at most 4; “less than 1 page” would leave 0 and is
                    // ignored.
                    if (*v == 1) return true;
                    max = *v - 1;
                    break;
                case PageKind::min:
                    min = v;
                    break;
                case PageKind::target: {
                    // Skips counts that refer to pages instead of asking for a length, as in “on 3
                    // pages”. “limit of 3 pages” is not lost by this, since the maximum rule has
                    // already taken it.
                    const QString before = lower(text.left(m.start()));
                    if (before.endsWith(u"on ") || before.endsWith(u"see ") ||
                        before.endsWith(u"of "))
                        return true;
                    target = v;
                    break;
                }
            }
            accepted.push_back(m.range());
            return true;
        });
    }
    if (accepted.empty()) return std::nullopt;
    AssistPageLimit limit;
    limit.min = min;
    limit.max = max;
    // A bare count is a target just while nothing stricter was found; beside a minimum or maximum
    // it is dropped.
    if (!min && !max) limit.target = target;
    return limit;
}

// Returns the file names and, in `rest`, the text with a space in place of each name, so that dots
// and words inside names cannot be taken for prose later. If there are none, `rest` is the text
// unchanged.
AssistBriefReader::FileNames AssistBriefReader::fileNames(QStringView text) {
    FileNames out;
    out.rest = text.toString();
    // A name needs a full stop before a letter (its extension).
    bool dotLetter = false;
    for (qsizetype i = text.indexOf(u'.'); i >= 0 && i + 1 < text.size() && !dotLetter;
         i = text.indexOf(u'.', i + 1))
        dotLetter = isLetter(codePointAt(text, i + 1));
    if (!dotLetter) return out;
    const auto matches = fileNamePattern().all(text);
    std::vector<QString> names;
    // Goes from the last match to the first, because replacing a name changes the length of `rest`
    // and would shift the offsets of later matches. Inserting at the front brings the names back
    // into text order.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const QString stem = it->captured(1);
        const QString lowered = lower(stem);
        // A stem of underscores or brackets alone is a blank to fill in, not a name, and “e.g” and
        // “i.e” are abbreviations that happen to meet an extension. Both stay in `rest`.
        if (!hasLetterOrNumber(stem) || lowered == u"e.g" || lowered == u"i.e" || lowered == u"e" ||
            lowered == u"i")
            continue;
        names.insert(names.begin(), it->captured(0));
        out.rest.replace(it->start(), it->range().length, u" "_qs);
    }
    QSet<QString> seen;
    // Repeated names are compared without regard to case and the first spelling is kept:
    // “Essay.pdf” and “essay.pdf” give one entry, though both have left `rest`.
    for (QString& name : names) {
        const QString key = lower(name);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.names.push_back(std::move(name));
    }
    return out;
}

// Needs two things: a format word in the text, and a cue in the text or its heading that a file is
// meant. It gives nothing instead of an empty list, so a value always holds at least one
// extension.
std::optional<std::vector<QString>> AssistBriefReader::fileTypes(
    QStringView text, std::optional<QStringView> heading) {
    // The format words first: most units name none, and they are cheaper to
    // look for than the cue words.
    if (!containsAny(folded(text),
                     {u"pdf", u"doc", u"word", u"rtf", u"odt", u"txt", u"plain text", u"powerpoint",
                      u"pptx", u"excel", u"xlsx", u"csv", u"zip", u"jp", u"png"}))
        return std::nullopt;
    const std::vector<CheckMatch> words = formatWord().all(text);
    if (words.empty()) return std::nullopt;
    // The space keeps the last word of the text and the first of the heading apart, as the cues
    // match whole words.
    QString probe = text.toString() + u' ';
    if (heading) probe += *heading;
    if (!formatCue().search(probe)) return std::nullopt;
    std::vector<QString> out;
    for (const CheckMatch& m : words) {
        for (int g = 1; g <= 12; ++g) {
            if (!m.took(g)) continue;
            std::vector<QString> extensions;
            // After a number “Word” is part of a length, as in “a 2,000 Word report”, not a file
            // format.
            if (g == 3 && numberBeforeWord().search(text.left(m.start()))) continue;
            // With a full stop in front, the exact extension is meant: “.doc” gives just doc,
            // while “DOC” on its own gives docx and doc.
            if (g == 2 && m.start() > 0 && text[m.start() - 1] == u'.')
                extensions = {lower(m.captured(g))};
            else
                extensions = formatExtensions()[std::size_t(g - 1)];
            // Keeps the order of first mention without repeats, so “Word or PDF” gives docx, doc,
            // pdf.
            for (QString& e : extensions)
                if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(std::move(e));
        }
    }
    // Reached when the number check above ruled out each format word.
    if (out.empty()) return std::nullopt;
    return out;
}

// Writes the types for a sentence: pdf, docx and doc become “.pdf, .docx or .doc”. One type stands
// alone, and an empty list gives an empty string.
QString AssistBriefReader::typeList(const std::vector<QString>& types) {
    QStringList dotted;
    for (const QString& t : types) dotted << u'.' + t;
    if (dotted.size() <= 1) return dotted.isEmpty() ? QString() : dotted.front();
    const QString lastOne = dotted.takeLast();
    return dotted.join(u", "_qs) + u" or "_qs + lastOne;
}

// Gathers names from the unit itself, if its heading announces a structure, and then from three
// phrasings that name a section outright. All go through `add`, so a name found twice is listed
// once, in its first spelling.
std::vector<QString> AssistBriefReader::sections(QStringView text,
                                                 std::optional<QStringView> heading) {
    std::vector<QString> out;
    const auto add = [&](QStringView candidate) {
        static const QStringView strip(u".:;,–—-*“”\"'");
        const QStringView name = trimmedBy(candidate, [](char32_t c) {
            // The range check comes before the cast, which would otherwise cut a character beyond
            // 16 bits down to an unrelated one.
            return isSpaceOrNewline(c) || (c <= 0xFFFF && strip.contains(QChar(char16_t(c))));
        });
        // Anything longer than six words or 60 characters is taken for a sentence, not a name.
        if (name.isEmpty() || pieces(name, u' ').size() > 6 || characterCount(name) > 60) return;
        if (std::any_of(out.begin(), out.end(),
                        [&](const QString& n) { return equalIgnoringCase(n, name); }))
            return;
        out.push_back(name.toString());
    };
    // Under a heading such as “Structure” a unit is often a section name followed by details, so
    // the name is what stands before the first colon, bracket or dash: “Introduction (200 words)”
    // gives “Introduction”.
    if (heading && sectionHeading().search(*heading)) {
        QStringView candidate = text;
        qsizetype cut = candidate.size();
        for (QChar c : {QChar(u':'), QChar(u'('), QChar(u'–'), QChar(u'—')}) {
            const qsizetype at = candidate.indexOf(c);
            if (at >= 0) cut = std::min(cut, at);
        }
        candidate = candidate.left(cut);
        // Just a hyphen with spaces around it ends the name, so “Self-evaluation” stays whole.
        if (const qsizetype at = candidate.indexOf(u" - "); at >= 0) candidate = candidate.left(at);
        // Text that still holds a length limit, a cue or a command is an instruction about the
        // work and not the name of a section.
        if (pieces(candidate, u' ').size() <= 6 && lengthLimits(candidate).empty() &&
            !isCued(candidate) && !isImperative(candidate))
            add(candidate);
    }
    // The patterns below all name a section or a heading.
    if (!containsFolded(text, u"section") && !containsFolded(text, u"heading")) return out;
    namedSection().forEach(text, [&](const CheckMatch& m) {
        add(m.captured(1));
        return true;
    });
    sectionList().forEach(text, [&](const CheckMatch& m) {
        for (const QString& item : listItems(m.captured(1))) add(item);
        return true;
    });
    inlineSection().forEach(text, [&](const CheckMatch& m) {
        const QString name = m.captured(1);
        // Compares the whole name, so “final” is refused but “final remarks” is kept.
        if (!notSectionNames().contains(lower(name))) add(name);
        return true;
    });
    return out;
}

// One cue word anywhere in the unit lets in each quoted phrase, whatever the distance between
// them.
std::vector<QString> AssistBriefReader::phrases(QStringView text) {
    std::vector<QString> out;
    // No quotation mark, no phrase: spares the cue words' search.
    if (!std::any_of(text.begin(), text.end(),
                     [](QChar c) { return QStringView(u"“\"«„‘'").contains(c); }))
        return out;
    if (!phraseCue().search(text)) return out;
    quoted().forEach(text, [&](const CheckMatch& m) {
        // One group takes part per match, depending on the style of the quotation marks, so the
        // loop finds the phrase without knowing the style.
        for (int g = 1; g <= 6; ++g) {
            if (!m.took(g)) continue;
            QString phrase = trimmed(m.captured(g)).toString();
            // Drops quotes without a letter or digit, such as “...”, and exact repeats. Case
            // counts here: “Risk” and “risk” are two phrases.
            if (phrase.isEmpty() || !hasLetterOrNumber(phrase) ||
                std::find(out.begin(), out.end(), phrase) != out.end())
                continue;
            out.push_back(std::move(phrase));
        }
        return true;
    });
    return out;
}

// Tells a naming pattern such as “Surname_Essay.pdf” from a literal file name. A bracket anywhere
// settles it; otherwise the name is split into pieces and a single placeholder piece is enough.
bool AssistBriefReader::isPlaceholder(QStringView name) {
    for (QChar c : name)
        if (QStringView(u"<>[]{}").contains(c)) return true;
    QStringView stem = name;
    const qsizetype dot = stem.lastIndexOf(u'.');
    const qsizetype slash = stem.lastIndexOf(u'/');
    // Removes the extension unless the dot begins the name, with or without a folder in front, so
    // “.txt” is not cut down to nothing.
    if (dot > 0 && dot > slash + 1) stem = stem.left(dot);
    std::vector<QStringView> parts;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is added too; the end is tested first, so
    // no character beyond it is read. Separators in a row give no empty pieces.
    for (qsizetype i = 0; i <= stem.size(); ++i) {
        if (i == stem.size() || QStringView(u"_-. ").contains(stem[i])) {
            if (i > start) parts.push_back(stem.mid(start, i - start));
            start = i + 1;
        }
    }
    return std::any_of(parts.begin(), parts.end(), [](QStringView piece) {
        return placeholderWord().search(piece) || camelPlaceholder().search(piece);
    });
}

}  // namespace tarnix::assist
