// One block of removed and added lines, or one group of word edits, made into
// a complete change: pairing, in-line word changes, context, shortening,
// locations, passages and the numbers that changed.
//
// This file is compiled without floating-point contraction: the pairing walk
// tests a table cell for exact equality with a sum it computes again, which
// holds only when both are rounded the same way (a fused multiply-add in one
// place and not the other would lose pairs).
#include "assist/compare_convert/comparison_builder.h"

#include <algorithm>

namespace tarnix::assist {
namespace {

using Builder = AssistComparison::Builder;
using Fragment = AssistComparison::Fragment;
using DisplayLine = AssistComparison::DisplayLine;
using Token = AssistComparison::Token;
using Span = TextDiff::Span;
using Index = TextDiff::Index;

constexpr double kPairingThreshold = 0.4;
constexpr std::size_t kPairingLimit = 40'000;
constexpr qsizetype kInlineLengthLimit = 4'000;
// Pairs compared word by word between two polls of the cancellation test:
// one in-line diff costs far more than a poll.
constexpr std::size_t kPollPairs = 1;
constexpr Index kDisplayLines = 60;
constexpr Index kDisplayShare = 30;
constexpr Index kContextWords = 5;
constexpr Index kLongWordChange = 300;
constexpr Index kShortenedHead = 200;
constexpr Index kShortenedTail = 50;

bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The similarity of two lines, computed in one place for the fill and the
// walk of the pairing table.
double similarity(const std::vector<Builder::WordBag>& x, std::size_t i,
                  const std::vector<Builder::WordBag>& y, std::size_t j) {
    return Builder::dice(x[i], y[j]);
}

DisplayLine wholeLine(DisplayLine::Kind kind, const QString& text) {
    return {kind, {{text, false}}};
}

// Whether a token lies in one of the ranges, which are in order and apart.
bool marked(Index token, std::span<const Span> ranges) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), token,
                                        [](Index t, const Span& r) { return t < r.lo; });
    return after != ranges.begin() && token < std::prev(after)->hi;
}

// The fragments of tokens [s, e) of `text`: runs of tokens with one mark, the
// text between runs as unchanged fragments, line breaks shown as spaces.
std::vector<Fragment> wordFragments(const QString& text, std::span<const Token> tokens, Index s,
                                    Index e, std::span<const Span> marks) {
    std::vector<Fragment> out;
    const auto add = [&](qsizetype from, qsizetype to, bool changed) {
        QString piece = text.mid(from, to - from);
        for (QChar& c : piece)
            if (isLineBreak(c.unicode())) c = u' ';
        out.push_back({std::move(piece), changed});
    };
    Index k = s;
    while (k < e) {
        const bool mark = marked(k, marks);
        Index end = k + 1;
        while (end < e && marked(end, marks) == mark) ++end;
        if (k > s) {
            const qsizetype gapFrom = tokens[std::size_t(k - 1)].range.end();
            const qsizetype gapTo = tokens[std::size_t(k)].range.location;
            if (gapTo > gapFrom) add(gapFrom, gapTo, false);
        }
        add(tokens[std::size_t(k)].range.location, tokens[std::size_t(end - 1)].range.end(), mark);
        k = end;
    }
    return out;
}

// The text from the start of token `first` to the end of token `last`.
QString tokenText(const QString& text, std::span<const Token> tokens, Index first, Index last) {
    if (tokens.empty() || first > last) return {};
    const qsizetype from = tokens[std::size_t(first)].range.location;
    return text.mid(from, tokens[std::size_t(last)].range.end() - from);
}

Index total(std::span<const Span> ranges) {
    Index n = 0;
    for (const Span& r : ranges) n += r.size();
    return n;
}

// The words among the tokens of the ranges: a mark or a symbol (":", "—",
// "€") is compared like a word but is not one when words are counted.
Index words(std::span<const AssistComparison::Token> tokens, std::span<const Span> ranges) {
    Index n = 0;
    for (const Span& r : ranges)
        for (Index k = r.lo; k < r.hi; ++k) {
            const QString& text = tokens[std::size_t(k)].text;
            n += std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); })
                     ? 1
                     : 0;
        }
    return n;
}

}  // namespace

std::optional<AssistComparison::Change> Builder::lineChange(int id, Span removed, Span added) {
    const Index r = removed.size(), n = added.size();
    std::vector<QString> removedTexts, addedTexts;
    removedTexts.reserve(std::size_t(r));
    addedTexts.reserve(std::size_t(n));
    for (Index k = removed.lo; k < removed.hi; ++k)
        removedTexts.push_back(lineText(a_.text, linesA_[std::size_t(k)]));
    for (Index k = added.lo; k < added.hi; ++k)
        addedTexts.push_back(lineText(b_.text, linesB_[std::size_t(k)]));

    std::vector<DisplayLine> removedLines, addedLines;
    removedLines.reserve(removedTexts.size());
    addedLines.reserve(addedTexts.size());
    for (const QString& t : removedTexts)
        removedLines.push_back(wholeLine(DisplayLine::Kind::removed, t));
    for (const QString& t : addedTexts)
        addedLines.push_back(wholeLine(DisplayLine::Kind::added, t));
    std::size_t compared = 0;
    for (const auto& [i, j] : pair(removedTexts, addedTexts)) {
        // Thousands of long pairs take seconds, and the passages of a long
        // change copy megabytes: a cancel ends the change here, unfinished.
        if (compared++ % kPollPairs == 0 && cancelled()) {
            detailBudget_ = 0;
            freeElsewhere(std::move(removedLines), std::move(addedLines), std::move(removedTexts),
                          std::move(addedTexts));
            return std::nullopt;
        }
        if (auto fragments = intraline(removedTexts[i], addedTexts[j])) {
            removedLines[i].fragments = std::move(fragments->first);
            addedLines[j].fragments = std::move(fragments->second);
        }
    }

    std::optional<DisplayLine> before, after;
    if (removed.lo > 0 && removed.lo <= Index(linesA_.size()))
        before = wholeLine(DisplayLine::Kind::context,
                           lineText(a_.text, linesA_[std::size_t(removed.lo - 1)]));
    if (removed.hi < Index(linesA_.size()))
        after = wholeLine(DisplayLine::Kind::context,
                          lineText(a_.text, linesA_[std::size_t(removed.hi)]));

    Change c;
    c.id = id;
    // The shown lines are copied; the whole body, listed once, is moved.
    const auto lay = [&](Index shownRemoved, Index shownAdded, bool move) {
        std::vector<DisplayLine> out;
        out.reserve(std::size_t(shownRemoved + shownAdded + 2));
        if (before) out.push_back(*before);
        const auto take = [&](std::vector<DisplayLine>& from, Index count) {
            if (move)
                out.insert(out.end(), std::make_move_iterator(from.begin()),
                           std::make_move_iterator(from.begin() + count));
            else
                out.insert(out.end(), from.begin(), from.begin() + count);
        };
        take(removedLines, shownRemoved);
        take(addedLines, shownAdded);
        if (after) out.push_back(*after);
        return out;
    };
    if (r + n <= kDisplayLines) {
        c.lines = lay(r, n, true);
    } else {
        const Index shownRemoved =
            std::min(r, n > kDisplayShare ? kDisplayShare : kDisplayLines - n);
        const Index shownAdded = std::min(n, kDisplayLines - shownRemoved);
        c.lines = lay(shownRemoved, shownAdded, false);
        c.allLines = lay(r, n, true);
        c.omitted = int(r + n - shownRemoved - shownAdded);
        QStringList parts;
        if (shownRemoved < r)
            parts.push_back(u"original "_qs +
                            location({removed.lo + shownRemoved, removed.hi}, linesA_));
        if (shownAdded < n)
            parts.push_back(u"changed "_qs + location({added.lo + shownAdded, added.hi}, linesB_));
        c.omittedLocation = parts.join(u" and "_qs);
    }

    c.kind = r == 0 ? Change::Kind::added : n == 0 ? Change::Kind::removed : Change::Kind::changed;
    c.spacingOnly = r >= 1 && r == n;
    for (Index k = 0; c.spacingOnly && k < r; ++k)
        c.spacingOnly = spacingNormalised(removedTexts[std::size_t(k)]) ==
                        spacingNormalised(addedTexts[std::size_t(k)]);
    if (detailBudget_ > 0)
        c.numbers = numberChanges(QStringList(removedTexts.begin(), removedTexts.end()).join(u'\n'),
                                  QStringList(addedTexts.begin(), addedTexts.end()).join(u'\n'));
    else if (!numbersIncomplete_)
        numbersIncomplete_ = anyDigit({removedTexts, addedTexts});
    c.originalLocation = location(removed, linesA_);
    c.changedLocation = location(added, linesB_);
    const QString number = QString::number(id);
    c.originalPassage = passage(u'C' + number + u'a', a_, linesA_, removed);
    c.changedPassage = passage(u'C' + number + u'b', b_, linesB_, added);
    c.removedCount = r;
    c.addedCount = n;
    return c;
}

AssistComparison::Change Builder::wordChange(int id, std::span<const Token> ta,
                                             std::span<const Token> tb, const WordGroup& group) {
    Change c;
    c.id = id;
    // One side's display line, shortened when its range is long; adds what
    // it leaves out to `omitted` and says whether it was shortened.
    const auto side = [&](const QString& text, std::span<const Token> tokens, Span range,
                          std::span<const Span> marks, DisplayLine::Kind kind,
                          std::vector<DisplayLine>& shown, std::vector<DisplayLine>& complete) {
        const Index lo = std::max<Index>(range.lo - kContextWords, 0);
        const Index hi = std::min<Index>(range.hi + kContextWords, Index(tokens.size()));
        DisplayLine whole{kind, wordFragments(text, tokens, lo, hi, marks)};
        complete.push_back(whole);
        if (range.size() <= kLongWordChange) {
            shown.push_back(std::move(whole));
            return false;
        }
        const Index left = range.size() - kShortenedHead - kShortenedTail;
        DisplayLine line{kind, wordFragments(text, tokens, lo, range.lo + kShortenedHead, marks)};
        line.fragments.push_back({u" … "_qs + count(left, u"more word"_qs) + u" … "_qs, false});
        for (Fragment& f : wordFragments(text, tokens, range.hi - kShortenedTail, hi, marks))
            line.fragments.push_back(std::move(f));
        shown.push_back(std::move(line));
        c.omitted += int(left);
        return true;
    };
    std::vector<DisplayLine> complete;
    bool shortA = false, shortB = false;
    if (!group.deleted.empty())
        shortA = side(a_.text, ta, group.a, group.deleted, DisplayLine::Kind::removed, c.lines,
                      complete);
    if (!group.inserted.empty())
        shortB =
            side(b_.text, tb, group.b, group.inserted, DisplayLine::Kind::added, c.lines, complete);
    if (c.omitted >= 1) c.allLines = std::move(complete);
    if (shortA || shortB) {
        QStringList parts;
        if (shortA) parts.push_back(u"original "_qs + wordLocation(ta, group.a, linesA_));
        if (shortB) parts.push_back(u"changed "_qs + wordLocation(tb, group.b, linesB_));
        c.omittedLocation = u"the middle of "_qs + parts.join(u" and "_qs);
    }

    c.removedCount = words(ta, group.deleted);
    c.addedCount = words(tb, group.inserted);
    c.kind = total(group.deleted) == 0    ? Change::Kind::added
             : total(group.inserted) == 0 ? Change::Kind::removed
                                          : Change::Kind::changed;
    c.spacingOnly = false;
    // One token of context on each side, with everything between the tokens.
    const auto around = [](const QString& text, std::span<const Token> tokens, Span range) {
        if (tokens.empty()) return QString();
        const Index first = std::max<Index>(range.lo - 1, 0);
        const Index last = std::min<Index>(range.hi + 1, Index(tokens.size())) - 1;
        return tokenText(text, tokens, first, last);
    };
    c.numbers = numberChanges(around(a_.text, ta, group.a), around(b_.text, tb, group.b));
    c.originalLocation = wordLocation(ta, group.a, linesA_);
    c.changedLocation = wordLocation(tb, group.b, linesB_);
    const QString number = QString::number(id);
    c.originalPassage = passage(u'C' + number + u'a', a_, linesA_, lineRange(ta, group.a, linesA_));
    c.changedPassage = passage(u'C' + number + u'b', b_, linesB_, lineRange(tb, group.b, linesB_));
    return c;
}

Builder::WordBag Builder::wordBag(const QString& line) {
    WordBag bag;
    for (const Token& t : tokens(line, {0, line.size()}, false)) ++bag[canonicalText(t.text)];
    return bag;
}

double Builder::dice(const WordBag& x, const WordBag& y) {
    qint64 sx = 0, sy = 0, common = 0;
    for (auto it = x.cbegin(); it != x.cend(); ++it) {
        sx += it.value();
        common += std::min(it.value(), y.value(it.key(), 0));
    }
    for (const int v : y) sy += v;
    if (sx + sy == 0) return 1.0;
    return 2.0 * double(common) / double(sx + sy);
}

std::vector<std::pair<std::size_t, std::size_t>> Builder::pair(std::span<const QString> removed,
                                                               std::span<const QString> added) {
    const std::size_t n = removed.size(), m = added.size();
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (n == 0 || m == 0) return out;
    if (n == m) {
        for (std::size_t i = 0; i < n; ++i) out.emplace_back(i, i);
        return out;
    }
    if (n * m > kPairingLimit) return out;

    std::vector<WordBag> bagsA, bagsB;
    bagsA.reserve(n);
    bagsB.reserve(m);
    for (const QString& t : removed) bagsA.push_back(wordBag(t));
    for (const QString& t : added) bagsB.push_back(wordBag(t));
    const std::size_t width = m + 1;
    std::vector<double> table((n + 1) * width, 0.0);
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return table[i * width + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            const double d = similarity(bagsA, i, bagsB, j);
            const double match = d >= kPairingThreshold ? d + at(i + 1, j + 1) : 0.0;
            at(i, j) = std::max({at(i, j + 1), at(i + 1, j), match});
        }
    }
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        const double d = similarity(bagsA, i, bagsB, j);
        if (d >= kPairingThreshold && at(i, j) == d + at(i + 1, j + 1)) {
            out.emplace_back(i, j);
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

std::optional<
    std::pair<std::vector<AssistComparison::Fragment>, std::vector<AssistComparison::Fragment>>>
Builder::intraline(const QString& removed, const QString& added) {
    if (removed.size() > kInlineLengthLimit || added.size() > kInlineLengthLimit)
        return std::nullopt;
    if (detailBudget_ <= 0) return std::nullopt;
    // Two unrelated long texts send thousands of pairs through here: the
    // tokens are read in place, and the lists and the table are the
    // builder's, reused from pair to pair.
    tokenSpans(removed, {0, removed.size()}, true, spansRemoved_);
    tokenSpans(added, {0, added.size()}, true, spansAdded_);
    inlineIds_.clear();
    const auto number = [&](const QString& text, const std::vector<TokenSpan>& list,
                            std::vector<TextDiff::Id>& out) {
        out.clear();
        out.reserve(list.size());
        for (const TokenSpan& t : list)
            out.push_back(
                options_.ignoreSpacing && t.isSpace
                    ? inlineIds_.idOfView(u" ")
                    : inlineIds_.idOfView(QStringView(text).mid(t.range.location, t.range.length)));
    };
    number(removed, spansRemoved_, idsRemoved_);
    number(added, spansAdded_, idsAdded_);
    const std::optional<TextDiff::Result> diff = detailDiff(idsRemoved_, idsAdded_);
    if (!diff) return std::nullopt;

    // One fragment per stretch of tokens that are all changed or all kept:
    // a side's runs in order cover its tokens, and a kept run may follow a
    // kept one across an insertion on the other side.
    const auto fragments = [&](const QString& text, const std::vector<TokenSpan>& list,
                               bool original) {
        if (list.empty()) return std::vector<Fragment>{{text, false}};
        fragments_.clear();
        qsizetype from = -1, to = 0;
        bool changed = false;
        for (const TextDiff::Run& run : diff->runs) {
            const Span r = original ? run.a : run.b;
            if (r.empty()) continue;
            const bool mark = run.op != TextDiff::Op::equal;
            const qsizetype start = list[std::size_t(r.lo)].range.location;
            const qsizetype end = list[std::size_t(r.hi - 1)].range.end();
            if (from >= 0 && mark == changed) {
                to = end;
                continue;
            }
            if (from >= 0) fragments_.push_back({text.mid(from, to - from), changed});
            from = start;
            to = end;
            changed = mark;
        }
        if (from >= 0) fragments_.push_back({text.mid(from, to - from), changed});
        // Kept in the change: allocated at its final size.
        return std::vector<Fragment>(std::make_move_iterator(fragments_.begin()),
                                     std::make_move_iterator(fragments_.end()));
    };
    return std::pair{fragments(removed, spansRemoved_, true), fragments(added, spansAdded_, false)};
}

std::optional<Span> Builder::lineRange(std::span<const Token> tokens, Span range,
                                       std::span<const AssistTextLine> table) {
    if (range.empty() || table.empty()) return std::nullopt;
    const qsizetype from = tokens[std::size_t(range.lo)].range.location;
    const qsizetype to = tokens[std::size_t(range.hi - 1)].range.end();
    const auto lines = AssistTextLines::linesOf({from, to - from}, table);
    if (!lines) return std::nullopt;
    return Span{Index(lines->first), Index(lines->second) + 1};
}

QString Builder::wordLocation(std::span<const Token> tokens, Span range,
                              std::span<const AssistTextLine> table) {
    if (const std::optional<Span> lines = lineRange(tokens, range, table))
        return AssistTextLines::label(table[std::size_t(lines->lo)],
                                      table[std::size_t(lines->hi - 1)]);
    if (range.lo > 0 && range.lo <= Index(tokens.size())) {
        if (const auto line =
                AssistTextLines::index(tokens[std::size_t(range.lo - 1)].range.location, table))
            return u"in "_qs + AssistTextLines::label(table[*line], table[*line]);
    }
    return QStringLiteral("at the start");
}

}  // namespace tarnix::assist
