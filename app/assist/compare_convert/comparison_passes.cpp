// The passes that fill a comparison: lines or words to identifiers, the diff
// core over them, the runs gathered into changes, and the test for what kind
// of difference two texts without changes still have.
#include "assist/compare_convert/comparison_builder.h"

namespace tarnix::assist {
namespace {

using Builder = AssistComparison::Builder;

// Changes between two polls of the cancellation test.
constexpr int kPollEvery = 32;
// Lines numbered between two polls.
constexpr std::size_t kPollLines = 1024;
// Runs this many word tokens apart (or closer) on both sides form one change.
constexpr TextDiff::Index kWordJoinGap = 2;

// Brings every kind of line break to \n, so that two texts can be compared apart from them. Form
// feeds are left in place, which lets ignoredDifference() notice page breaks.
QString lineBreaksNormalised(QString text) {
    // The pair has to go first: if the lone \r were replaced before it, “a\r\nb” would become
    // “a\n\nb” and gain a line.
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    text.replace(QChar(0x2028), u'\n');
    text.replace(QChar(0x2029), u'\n');
    text.replace(QChar(0x0085), u'\n');
    return text;
}

// The plain comparison comes first, so canonical forms are made just for texts that differ.
bool canonicallyEqual(const QString& x, const QString& y) {
    return x == y || canonicalText(x) == canonicalText(y);
}

std::vector<QString> lineTexts(const QString& text, std::span<const AssistTextLine> lines) {
    std::vector<QString> out;
    out.reserve(lines.size());
    for (const AssistTextLine& line : lines)
        out.push_back(text.mid(line.range.location, line.range.length));
    return out;
}

}  // namespace

// Gives nothing when cancelled, otherwise a complete comparison. The line tables are already cut
// by then, so a cancel during that step is picked up from tablesCancelled_.
std::optional<AssistComparison> Builder::build() {
    if (tablesCancelled_ || cancelled()) return std::nullopt;
    qsizetype wordsA = 0, wordsB = 0;
    std::optional<std::vector<Change>> changes;
    if (options_.granularity == Granularity::words) {
        changes = wordChanges(wordsA, wordsB);
    } else {
        changes = lineChanges();
        // Counting the words of long texts takes a while: not for nothing.
        if (changes && !cancelled()) {
            const std::optional<qsizetype> a = wordCount(a_.text, isCancelled_);
            // The second count starts only if the first finished, so an empty b stands for a
            // cancel in either one.
            const std::optional<qsizetype> b = a ? wordCount(b_.text, isCancelled_) : std::nullopt;
            if (!b) return std::nullopt;
            wordsA = *a;
            wordsB = *b;
        }
    }
    if (!changes || cancelled()) return std::nullopt;

    AssistComparison out;
    out.original = {
        a_.id, a_.title, a_.revision, qsizetype(linesA_.size()), wordsA, a_.pages.has_value()};
    out.changed = {
        b_.id, b_.title, b_.revision, qsizetype(linesB_.size()), wordsB, b_.pages.has_value()};
    out.options = options_;
    out.changes = std::move(*changes);
    out.approximatedLocations = approximated_;
    out.numbersIncomplete = numbersIncomplete_;
    // Asked only when there are no changes: the report then still has to say whether the texts are
    // identical or what was passed over.
    if (out.changes.empty()) out.ignored = ignoredDifference();
    return out;
}

std::optional<std::vector<AssistComparison::Change>> Builder::lineChanges() {
    // One table serves both texts, so equal lines get equal ids on both sides: “a\nb” and “a\nc”
    // become 0, 1 and 0, 2.
    AssistTextIds ids;
    // False when cancelled.
    const auto number = [&](const QString& text, std::span<const AssistTextLine> lines,
                            std::vector<TextDiff::Id>& out) {
        out.reserve(lines.size());
        for (const AssistTextLine& line : lines) {
            // The number of ids written so far serves as the counter, so it polls before the first
            // line and then at 1,024, 2,048 and so on.
            if (out.size() % kPollLines == 0 && cancelled()) return false;
            // The builder holds the texts: a line is looked up where it lies.
            const QStringView t = QStringView(text).mid(line.range.location, line.range.length);
            out.push_back(options_.ignoreSpacing ? ids.id(spacingNormalised(t)) : ids.idOfView(t));
        }
        return true;
    };
    std::vector<TextDiff::Id> idsA, idsB;
    // With spacing ignored the ids keep a copy of every line: freed elsewhere.
    if (!number(a_.text, linesA_, idsA) || !number(b_.text, linesB_, idsB)) {
        freeElsewhere(std::move(ids));
        return std::nullopt;
    }

    const std::optional<TextDiff::Result> diff =
        TextDiff::diff(idsA, idsB, workLimit_, isCancelled_);
    if (!diff) {
        freeElsewhere(std::move(ids));
        return std::nullopt;
    }
    // The list is a member, so entries of an earlier pass are dropped first. Each region is a
    // stretch the diff gave up on at the work limit.
    approximated_.clear();
    for (const TextDiff::Region& region : diff->regions)
        approximated_.push_back(u"original "_qs + location(region.a, linesA_) + u", changed "_qs +
                                location(region.b, linesB_));

    std::vector<Change> changes;
    const std::vector<TextDiff::Run>& runs = diff->runs;
    for (std::size_t k = 0; k < runs.size();) {
        if (runs[k].op == TextDiff::Op::equal) {
            ++k;
            continue;
        }
        Span removed{runs[k].a.lo, runs[k].a.lo};
        Span added{runs[k].b.lo, runs[k].b.lo};
        // Deletions and insertions with no equal run between them form one change. Moving just the
        // upper ends is enough because the runs come in text order.
        for (; k < runs.size() && runs[k].op != TextDiff::Op::equal; ++k) {
            if (runs[k].op == TextDiff::Op::del)
                removed.hi = runs[k].a.hi;
            else
                added.hi = runs[k].b.hi;
        }
        std::optional<Change> change;
        // Polls at 0, 32, 64 changes and so on. On a cancel change stays empty, so it leaves by
        // the same path as a lineChange() that gives nothing.
        if (changes.size() % kPollEvery != 0 || !cancelled())
            change = lineChange(int(changes.size()) + 1, removed, added);
        if (!change) {
            freeElsewhere(std::move(changes), std::move(ids));
            return std::nullopt;
        }
        changes.push_back(std::move(*change));
    }
    return changes;
}

std::optional<std::vector<AssistComparison::Change>> Builder::wordChanges(qsizetype& wordsA,
                                                                          qsizetype& wordsB) {
    std::optional<std::vector<Token>> cutA =
        tokens(a_.text, {0, a_.text.size()}, false, isCancelled_);
    std::optional<std::vector<Token>> cutB =
        cutA ? tokens(b_.text, {0, b_.text.size()}, false, isCancelled_) : std::nullopt;
    AssistTextIds ids;
    std::vector<Change> changes;
    // A text's tokens are a string each: what is built when a cancel comes
    // is freed elsewhere.
    const auto abandon = [&] {
        freeElsewhere(std::move(cutA), std::move(cutB), std::move(ids), std::move(changes));
        return std::nullopt;
    };
    if (!cutB || cancelled()) return abandon();
    // These refer into cutA and cutB, which abandon() moves away, so they must not be used once it
    // has been called.
    const std::vector<Token>& ta = *cutA;
    const std::vector<Token>& tb = *cutB;
    // The totals count every token, punctuation included: “one, two” gives 3. The summary of
    // changes leaves marks out, so the two are not counted alike.
    wordsA = qsizetype(ta.size());
    wordsB = qsizetype(tb.size());

    const std::optional<std::vector<TextDiff::Id>> idsA = ids.ids(ta, isCancelled_);
    const std::optional<std::vector<TextDiff::Id>> idsB =
        idsA ? ids.ids(tb, isCancelled_) : std::nullopt;
    if (!idsB) return abandon();

    const std::optional<TextDiff::Result> diff =
        TextDiff::diff(*idsA, *idsB, workLimit_, isCancelled_);
    if (!diff) return abandon();
    approximated_.clear();
    for (const TextDiff::Region& region : diff->regions)
        approximated_.push_back(u"original "_qs + wordLocation(ta, region.a, linesA_) +
                                u", changed "_qs + wordLocation(tb, region.b, linesB_));

    std::vector<WordGroup> groups;
    for (const TextDiff::Run& run : diff->runs) {
        if (run.op == TextDiff::Op::equal) continue;
        const bool deletion = run.op == TextDiff::Op::del;
        if (!groups.empty()) {
            WordGroup& last = groups.back();
            // The gap must be small on both sides. For “one two three four” against “one 2 three
            // 4” the first group ends at 2 and the next run starts at 3, within 2 + 2, so both
            // replacements form one change.
            if (run.a.lo <= last.a.hi + kWordJoinGap && run.b.lo <= last.b.hi + kWordJoinGap) {
                last.a.hi = std::max(last.a.hi, run.a.hi);
                last.b.hi = std::max(last.b.hi, run.b.hi);
                (deletion ? last.deleted : last.inserted).push_back(deletion ? run.a : run.b);
                continue;
            }
        }
        // a and b grow to span the whole group, with the equal words between its edits, while
        // deleted and inserted keep the exact runs, so that just those words are marked.
        WordGroup group{run.a, run.b, {}, {}};
        (deletion ? group.deleted : group.inserted).push_back(deletion ? run.a : run.b);
        groups.push_back(std::move(group));
    }

    changes.reserve(groups.size());
    for (const WordGroup& group : groups) {
        if (changes.size() % kPollEvery == 0 && cancelled()) return abandon();
        changes.push_back(wordChange(int(changes.size()) + 1, ta, tb, group));
    }
    return changes;
}

// The tests run from the narrowest difference to the widest, and the order decides the answer: a
// text differing only in Unicode form would otherwise pass the line test and be reported as line
// endings.
std::optional<AssistComparison::IgnoredDifference> Builder::ignoredDifference() const {
    if (a_.text == b_.text) return std::nullopt;
    if (canonicallyEqual(a_.text, b_.text)) return IgnoredDifference::unicodeForm;

    const std::vector<QString> textsA = lineTexts(a_.text, linesA_);
    const std::vector<QString> textsB = lineTexts(b_.text, linesB_);
    // Starting from equal sizes keeps the index within textsB in the loop.
    bool linesEqual = textsA.size() == textsB.size();
    for (std::size_t k = 0; linesEqual && k < textsA.size(); ++k)
        linesEqual = canonicallyEqual(textsA[k], textsB[k]);
    const bool normalisedDiffer =
        !canonicallyEqual(lineBreaksNormalised(a_.text), lineBreaksNormalised(b_.text));

    // “one\ntwo” and “one\n\ftwo” have equal lines but still differ once line breaks are unified,
    // because the form feed remains. Without pages on either side this falls through to line
    // endings.
    if ((a_.pages || b_.pages) && linesEqual && normalisedDiffer)
        return IgnoredDifference::pageBreaks;
    if (linesEqual) return IgnoredDifference::lineEndings;
    // Here some line differs although the diff found no change, so the difference is one the
    // chosen options pass over.
    if (normalisedDiffer)
        return options_.granularity == Granularity::words ? IgnoredDifference::lineBreaksAndSpacing
                                                          : IgnoredDifference::spacing;
    // Reached when the line tables differ but the texts agree once their breaks are unified, which
    // leaves the kind of line break as the difference.
    return IgnoredDifference::lineEndings;
}

}  // namespace tarnix::assist
