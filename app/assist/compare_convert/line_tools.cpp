// The line tools and the spacing clean-up of the Convert tool.
#include <QSet>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>

#include "assist/compare_convert/conversion_text.h"
#include "assist/compare_convert/converter.h"
#include "numeric/display_locale.h"

namespace tarnix::assist {
namespace {

using conversion::CappedText;

// Makes a read-only alias of the view's own units, without a copy; `false` tells ICU that no
// terminating zero follows them. The characters behind the view must outlive the alias and stay
// unchanged while it is in use.
icu::UnicodeString aliasOf(QStringView text) {
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()),
                              int32_t(text.size()));
}

// The trailing-space rule: "[ \t]+$" replaced by nothing. One pattern for
// the program; one matcher per call of a tool.
class TrailingSpaces {
  public:
    TrailingSpaces() {
        // Compiled on the first call and then shared, since a compiled pattern isn't changed by
        // matching. If compilation fails the pointer is null, the matcher stays null too, and
        // apply() hands each line back unchanged.
        static const std::unique_ptr<icu::RegexPattern> pattern = [] {
            UErrorCode status = U_ZERO_ERROR;
            UParseError where;
            return std::unique_ptr<icu::RegexPattern>(
                icu::RegexPattern::compile(u"[ \\t]+$", where, status));
        }();
        UErrorCode status = U_ZERO_ERROR;
        if (pattern) matcher_.reset(pattern->matcher(status));
        if (U_FAILURE(status)) matcher_.reset();
    }

    // `kept` is a view, either into the line given to apply() or into tail_. In the second case it
    // holds only until a later apply() rewrites tail_, so a caller that needs it longer must copy
    // it.
    struct Removed {
        QStringView kept;
        bool changed = false;
        bool hadTab = false;
    };

    // `line` holds no line feed; the result points into it.
    Removed apply(QStringView line) {
        // "$" matches at the end or before a final line terminator, so a run
        // can only end the line or stand before a last vertical tab or form
        // feed: every other line is left alone without a match.
        if (line.isEmpty() || !matcher_) return {line};
        const char16_t last = line.back().unicode();
        if (last != ' ' && last != '\t' && last != 0x0B && last != 0x0C) return {line};
        icu::UnicodeString units = aliasOf(line);
        // The matcher keeps a reference to `units` and not a copy, so the alias has to stay in
        // scope until start() and end() have been read. The reference left behind afterwards does
        // no harm because each call resets the matcher before it searches.
        matcher_->reset(units);
        UErrorCode status = U_ZERO_ERROR;
        if (!matcher_->find(status) || U_FAILURE(status)) return {line};
        const qsizetype start = matcher_->start(status), end = matcher_->end(status);
        if (U_FAILURE(status)) return {line};
        // For "a \t" the match runs from 1 to 3: `kept` is "a" and hadTab is true.
        Removed out{line.left(start), true, line.mid(start, end - start).contains(u'\t')};
        // Only a vertical tab or form feed can follow the run; it stays.
        if (end < line.size()) {
            // For "a  \v" the run is cut from the middle, and "a\v" isn't one stretch of the
            // input. It therefore needs a buffer of its own, which a view can point to after the
            // return.
            tail_ = line.left(start).toString() + line.mid(end).toString();
            out.kept = tail_;
        }
        return out;
    }

  private:
    std::unique_ptr<icu::RegexMatcher> matcher_;
    QString tail_;
};

// A key compared under canonical equivalence.
QString canonical(QStringView key) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return key.toString();
    const icu::UnicodeString units = aliasOf(key);
    if (nfc->quickCheck(units, status) == UNORM_YES && U_SUCCESS(status)) return key.toString();
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = nfc->normalize(units, status);
    if (U_FAILURE(status)) return key.toString();
    // The QString copies the characters, which it must, as `normal` and its buffer end with this
    // function.
    return QString(reinterpret_cast<const QChar*>(normal.getBuffer()), normal.length());
}

}  // namespace

// Works in three passes whose order matters. Odd characters are first made plain or dropped, then
// line ends are trimmed, then blank lines are reduced. A non-breaking space at a line's end is
// thus an ordinary space by the time the trimming looks at it, and a line of nothing but spaces is
// empty when blank lines are counted.
AssistConversionResult AssistConverter::cleanWhitespace(const QString& text) {
    qint64 returns = 0, separators = 0, noBreakSpaces = 0, zeroWidth = 0;
    QString rewritten;
    rewritten.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
            case '\r':
                ++returns;
                rewritten += u'\n';
                // CR LF counts as one ending and gives one line feed; without this step the LF
                // would be added again and double the line break.
                if (i + 1 < n && text[i + 1] == u'\n') ++i;
                break;
            case 0x85:
            case 0x2028:
            case 0x2029:
                ++separators;
                rewritten += u'\n';
                break;
            case 0xA0:
            case 0x2007:
            case 0x202F:
                ++noBreakSpaces;
                rewritten += u' ';
                break;
            // Dropped without a replacement. U+200C and U+200D aren't listed here, so they take
            // the default branch and stay: they affect how the letters beside them join.
            case 0x200B:
            case 0x2060:
            case 0xFEFF:
                ++zeroWidth;
                break;
            default:
                rewritten += QChar(c);
        }
    }
    // Remembered now because the split gives an empty piece after a final line feed. That piece is
    // popped, so "a\n" is one line and not a line plus a blank one, and the break is put back when
    // the output is written. The pieces are views into `rewritten`, which must not change from
    // here on.
    const bool endsWithBreak = rewritten.endsWith(u'\n');
    std::vector<QStringView> pieces;
    if (!rewritten.isEmpty()) {
        for (QStringView piece : QStringView(rewritten).split(u'\n')) pieces.push_back(piece);
        if (endsWithBreak) pieces.pop_back();
    }
    TrailingSpaces trailing;
    std::vector<QString> kept;  // lines the rule changed past a vertical tab or form feed
    qint64 changedLines = 0;
    bool removedTab = false;
    for (QStringView& piece : pieces) {
        const auto removed = trailing.apply(piece);
        if (!removed.changed) continue;
        ++changedLines;
        removedTab = removedTab || removed.hadTab;
        // Tells by address where `kept` lies. Inside the piece it can be used as it is; otherwise
        // it points to tail_, which a later line may overwrite, and is copied first.
        if (removed.kept.data() >= piece.data() &&
            removed.kept.data() + removed.kept.size() <= piece.data() + piece.size()) {
            piece = removed.kept;
        } else {
            // The vector may move its strings as it grows, but the characters of a QString stay in
            // their heap block, so the views taken from earlier entries remain valid.
            kept.push_back(removed.kept.toString());
            piece = kept.back();
        }
    }
    std::size_t first = 0;
    while (first < pieces.size() && pieces[first].isEmpty()) ++first;
    std::size_t last = pieces.size();
    while (last > first && pieces[last - 1].isEmpty()) --last;
    // In a text of blank lines alone, `first` runs to the end and the second loop never starts, so
    // they all count as lines at the start: "\n\n\n" gives 3 and 0.
    const qint64 blankAtStart = qint64(first), blankAtEnd = qint64(pieces.size() - last);
    qint64 reducedRuns = 0;
    CappedText output(rewritten.size());
    for (std::size_t i = first; i < last; ++i) {
        // The line at `first` is not blank, so a blank line after a blank
        // one has a line two places back, blank only in a longer run.
        if (pieces[i].isEmpty() && pieces[i - 1].isEmpty()) {
            // Counts a run once, at its second blank line. In a, blank, blank, blank, b the third
            // piece has "a" two places back and is counted; the fourth has a blank there and is
            // only skipped.
            if (!pieces[i - 2].isEmpty()) ++reducedRuns;
            continue;
        }
        if (i > first) output.append(u'\n');
        output.append(pieces[i]);
    }
    // The second condition keeps a text of blank lines from becoming a single line break: its
    // output is empty.
    if (endsWithBreak && last > first) output.append(u'\n');
    if (output.over()) return tooLarge();

    QStringList parts;
    if (returns) parts << count(returns, u"Windows/old Mac line ending") + u" made plain"_qs;
    if (separators) parts << count(separators, u"Unicode line separator") + u" made plain"_qs;
    // removedTab covers the whole text, so one tab at the end of one line gives the wording
    // "spaces and tabs" for all the changed lines together.
    if (changedLines)
        parts << (removedTab ? u"spaces and tabs"_qs : u"spaces"_qs) +
                     u" removed from the end of "_qs + count(changedLines, u"line");
    if (noBreakSpaces) parts << count(noBreakSpaces, u"non-breaking space") + u" made ordinary"_qs;
    if (zeroWidth) parts << count(zeroWidth, u"invisible zero-width character") + u" removed"_qs;
    if (reducedRuns) parts << count(reducedRuns, u"run") + u" of blank lines reduced to one"_qs;
    if (blankAtStart) parts << count(blankAtStart, u"blank line") + u" at the start removed"_qs;
    if (blankAtEnd) parts << count(blankAtEnd, u"blank line") + u" at the end removed"_qs;
    AssistConversionResult result;
    result.output = output.take();
    result.summary = parts.isEmpty()
                         ? u"Nothing to clean up: no trailing spaces, odd line endings, "
                           u"non-breaking or invisible spaces, or repeated blank lines."_qs
                         : u"Cleaned up: "_qs + parts.join(u"; ") + u'.';
    result.notes = {u"Indentation, tabs inside lines and the words themselves are unchanged."_qs};
    return result;
}

AssistConversionResult AssistConverter::sortLines(const QString& text, const icu::Locale& locale) {
    const Lines all = lines(text);
    // Pointers into `all`, so that ordering moves pointers and not text. `all` must stay alive and
    // unchanged until the output has been written.
    std::vector<const QString*> kept;
    kept.reserve(all.lines.size());
    for (const QString& line : all.lines)
        if (!conversion::isBlank(line)) kept.push_back(&line);
    const qint64 blank = qint64(all.lines.size() - kept.size());

    // Case and width are tertiary differences: secondary strength ignores
    // them; digits compare as numbers; keys under canonical equivalence.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(numeric::displayLocale(locale), status));
    if (collator && U_SUCCESS(status)) {
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        std::vector<std::pair<std::string, const QString*>> keyed;
        keyed.reserve(kept.size());
        for (const QString* line : kept) {
            const icu::UnicodeString units = aliasOf(*line);
            // A first guess at the key's size. getSortKey returns the size it needs even when the
            // buffer is too small, so a longer key costs one resize and a second call.
            std::string key(std::size_t(line->size()) * 2 + 16, '\0');
            int32_t size = collator->getSortKey(units, reinterpret_cast<uint8_t*>(key.data()),
                                                int32_t(key.size()));
            if (size > int32_t(key.size())) {
                key.resize(std::size_t(size));
                size = collator->getSortKey(units, reinterpret_cast<uint8_t*>(key.data()),
                                            int32_t(key.size()));
            }
            // Cut to the bytes really written, or the unused zeros would take part in the
            // comparison.
            key.resize(std::size_t(std::max(size, 0)));
            keyed.emplace_back(std::move(key), line);
        }
        // std::string compares its chars as unsigned bytes, which is the order sort keys are built
        // for. The sort has to be stable: "apple" and "Apple" have equal keys and must stay in the
        // order they came in.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) kept[i] = keyed[i].second;
    }
    CappedText output(text.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Line feeds stand between lines only; a break at the end of the input isn't put back
        // here, unlike in the other tools that keep the lines' text.
        if (i) output.append(u'\n');
        output.append(*kept[i]);
    }
    if (output.over()) return tooLarge();
    AssistConversionResult result;
    result.output = output.take();
    result.summary = u"Sorted "_qs + count(qint64(kept.size()), u"line") +
                     u" A→Z (case ignored, numbers in numeric order: 2 before 10)."_qs;
    if (blank) result.notes = {count(blank, u"blank line") + u" left out."_qs};
    return result;
}

// Lines are compared by the canonical form of their text without trailing spaces and tabs, but
// written as they were. In "a\nb\na  " the third line has the key "a" and is dropped.
AssistConversionResult AssistConverter::uniqueLines(const QString& text) {
    const Lines all = lines(text);
    TrailingSpaces trailing;
    QSet<QString> seen;
    std::vector<qsizetype> removed;
    CappedText output(text.size());
    bool first = true;
    for (std::size_t i = 0; i < all.lines.size(); ++i) {
        const QString& line = all.lines[i];
        // The view may point into the buffer of `trailing`; it is used up by canonical(), which
        // returns a copy, before the next line is trimmed.
        const QStringView key = trailing.apply(line).kept;
        // A line with nothing left after trimming never enters `seen`, so blank lines are kept
        // however many there are.
        if (!key.isEmpty()) {
            const QString canonicalKey = canonical(key);
            if (seen.contains(canonicalKey)) {
                removed.push_back(qsizetype(i + 1));
                continue;
            }
            seen.insert(canonicalKey);
        }
        if (!first) output.append(u'\n');
        output.append(line);
        first = false;
    }
    if (all.endsWithBreak) output.append(u'\n');
    if (output.over()) return tooLarge();
    AssistConversionResult result;
    result.output = output.take();
    const qint64 r = qint64(removed.size());
    // Lists at most ten line numbers and then an ellipsis, while the count before them is the full
    // one.
    result.summary =
        r == 0 ? u"No duplicate lines: every line is different."_qs
               : u"Removed "_qs + count(r, u"repeated line") + u" (line"_qs +
                     (r == 1 ? u""_qs : u"s"_qs) + u' ' + conversion::joinNumbers(removed, 10) +
                     (r > 10 ? u"…"_qs : u""_qs) + u"), keeping each first occurrence in order."_qs;
    result.notes = {
        u"Lines must match exactly (apart from spaces at the end); blank lines are "
        u"kept."_qs};
    return result;
}

AssistConversionResult AssistConverter::duplicateLines(const QString& text, LineKey) {
    const Lines all = lines(text);
    TrailingSpaces trailing;
    struct Group {
        QString key;  // as first written
        std::vector<qsizetype> lines;
    };
    // Kept in the order in which each key first appears, which is also the order of the output.
    // The hash can't give that order.
    std::vector<Group> groups;
    // From canonical key to a position in `groups`. A position stays right when the vector grows
    // and moves its elements; a pointer would not.
    QHash<QString, std::size_t> byKey;
    for (std::size_t i = 0; i < all.lines.size(); ++i) {
        const QStringView key = trailing.apply(all.lines[i]).kept;
        // Blank lines are passed over but still numbered, so the lines after them are reported by
        // their place in the input.
        if (key.isEmpty()) continue;
        const QString canonicalKey = canonical(key);
        auto found = byKey.find(canonicalKey);
        if (found == byKey.end()) {
            // The size before the push is the index the new group gets, so the insertion into the
            // hash has to come first.
            found = byKey.insert(canonicalKey, groups.size());
            groups.push_back({key.toString(), {}});
        }
        groups[*found].lines.push_back(qsizetype(i + 1));
    }
    CappedText output(text.size());
    qint64 repeated = 0;
    for (std::size_t g = 0; g < groups.size() && !output.over(); ++g) {
        const Group& group = groups[g];
        // Counts keys that occur more than once, not occurrences: "a" on three lines adds one.
        if (group.lines.size() > 1) ++repeated;
        if (g) output.append(u'\n');
        output.append(QString::number(group.lines.size()));
        output.append(u" × ");
        output.append(group.key);
        output.append(group.lines.size() == 1 ? u" — line " : u" — lines ");
        for (std::size_t k = 0; k < group.lines.size(); ++k) {
            if (k) output.append(u", ");
            output.append(QString::number(group.lines[k]));
        }
    }
    if (output.over()) return tooLarge();
    AssistConversionResult result;
    result.output = output.take();
    const qint64 g = qint64(groups.size());
    if (g == 0)
        result.summary = u"No non-blank lines to group."_qs;
    else if (repeated == 0)
        result.summary = u"Grouped "_qs + count(g, u"distinct line") +
                         u"; none are repeated. The key is exact (trailing spaces ignored)."_qs;
    else
        result.summary = u"Grouped "_qs + count(g, u"distinct line") + u". "_qs +
                         count(repeated, u"line") + (repeated == 1 ? u" is"_qs : u" are"_qs) +
                         u" repeated. The key is exact (trailing spaces ignored)."_qs;
    result.notes = {
        u"Blank lines are left out. Spaces and tabs at the end of a line are ignored; "
        u"spaces at the start count. The default key is exact."_qs};
    return result;
}

}  // namespace tarnix::assist
