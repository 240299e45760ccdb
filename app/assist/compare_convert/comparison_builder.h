// Turns two texts into one `AssistComparison`: numbers every distinct line
// (or word), runs the diff core over the identifiers, gathers the runs into
// changes and describes each change: which removed line answers which added
// line, the words and numbers that changed inside them, context, a short
// display for long changes with a note of what was left out, the location on
// both sides and a citable passage of each side. When nothing changed but the
// texts still differ it names why (line endings, Unicode forms, page breaks,
// spacing).
//
// Texts are compared under Unicode canonical equivalence: every text used as
// a key (a line, a word, a token of an in-line diff, a word of a similarity
// bag) is brought to NFC first, so «é» and «e» plus a combining accent are one
// key.
//
// One builder serves one computation on one thread; the only thing it shares
// is `isCancelled`, which may answer true from another thread at any time and
// is polled at fixed points: while the line tables, the tokens and the word
// counts are cut (every 64 Ki units) and the lines numbered (every 1,024
// lines), before every 32nd change and every 32nd pair of a change, and in
// the diff core while it searches. The in-line word diffs and the number diffs of
// all changes draw on one work budget, six times `workLimit`: two unrelated
// long texts of equal line count pair thousands of long lines, and without a
// shared bound their in-line diffs alone would take minutes. Once it is spent,
// further pairs keep whole lines and their numbers are not listed.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/text_diff.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist {

// Numbers texts 0, 1, 2 … in the order they are first seen, equal texts
// under canonical equivalence sharing one number. The texts are looked up in
// place: one handed over as a QString is kept as a shared copy (no new
// string), one handed over as a view is not copied at all, so it must stay
// alive and unchanged while the ids are used; only a text that NFC changes
// is stored in its normal form.
class AssistTextIds {
  public:
    TextDiff::Id id(const QString& text);
    TextDiff::Id idOfView(QStringView text);
    // The ids of the tokens' texts, in order.
    std::vector<TextDiff::Id> ids(std::span<const AssistComparison::Token> tokens);
    // The same, asking `isCancelled` every 1,024 tokens; nothing when it
    // answered true.
    std::optional<std::vector<TextDiff::Id>> ids(std::span<const AssistComparison::Token> tokens,
                                                 const std::function<bool()>& isCancelled);
    // Forgets every text and starts again from 0, keeping the table's
    // memory: one object numbers the tokens of thousands of line pairs.
    void clear();

  private:
    struct Slot {
        const char16_t* data = nullptr;
        qsizetype size = 0;
        TextDiff::Id id = 0;
        std::uint32_t hash = 0;
        std::uint32_t generation = 0;  // in use when it is the table's
    };
    // The id of a text in canonical form; `keep` (the text itself, or its
    // normal form), when given, is kept as a shared copy if the text is new.
    TextDiff::Id idOfCanonical(QStringView key, const QString* keep);
    void grow();

    std::vector<Slot> slots_;
    std::vector<QString> kept_;
    std::uint32_t generation_ = 1;
    TextDiff::Id count_ = 0;
};

class AssistComparison::Builder {
  public:
    using Span = TextDiff::Span;
    using Index = TextDiff::Index;

    // The work limit the compare model gives the line and word passes.
    static constexpr std::int64_t kModelWorkLimit = 60'000'000;
    // The work limit of one in-line word diff or one number diff.
    static constexpr std::int64_t kDetailWorkLimit = 2'000'000;

    // One change in word granularity before it is described: the token
    // ranges it spans on each side and the deleted and inserted ranges.
    struct WordGroup {
        Span a;
        Span b;
        std::vector<Span> deleted;
        std::vector<Span> inserted;
    };

    // How often each token text (canonical form) occurs in one line.
    using WordBag = QHash<QString, int>;

    Builder(AssistComparisonInput a, AssistComparisonInput b, Options options,
            std::int64_t workLimit, std::function<bool()> isCancelled);

    // The comparison, or nothing when it was cancelled.
    std::optional<AssistComparison> build();

    // The passes `build` runs; nothing when cancelled.
    std::optional<std::vector<Change>> lineChanges();
    std::optional<std::vector<Change>> wordChanges(qsizetype& wordsA, qsizetype& wordsB);
    // Why texts without changes are not identical; nothing when they are.
    std::optional<IgnoredDifference> ignoredDifference() const;

    // One line change: the removed line indices into the original's table
    // and the added ones into the changed text's (one may be empty); nothing
    // when cancelled while its lines were compared word by word.
    std::optional<Change> lineChange(int id, Span removed, Span added);
    // One word change over the two texts' word tokens.
    Change wordChange(int id, std::span<const Token> ta, std::span<const Token> tb,
                      const WordGroup& group);

    // Which removed line answers which added line: equal counts pair by
    // position; otherwise the order-keeping matching with the greatest sum of
    // similarities, each pair at least 0.4 alike, given up above 40,000
    // pairs. Both indices increase.
    static std::vector<std::pair<std::size_t, std::size_t>> pair(std::span<const QString> removed,
                                                                 std::span<const QString> added);
    static WordBag wordBag(const QString& line);
    // Dice similarity of two bags, from 0 to 1; 1 for two empty bags.
    static double dice(const WordBag& x, const WordBag& y);

    // The changed words of a pair of lines as fragments of each; nothing for
    // a line over 4,000 units, a cancelled diff or a spent budget.
    std::optional<std::pair<std::vector<Fragment>, std::vector<Fragment>>> intraline(
        const QString& removed, const QString& added);

    // The numbers that differ between two texts, in text order.
    std::vector<NumberChange> numberChanges(const QString& original, const QString& changed);
    // The text's tokens without white space, with a sign or parentheses
    // joined to the number they enclose or precede.
    static std::vector<Token> numberTokens(const QString& text);

    // "at the start", "after " + a label, or the label of the lines.
    static QString location(Span lines, std::span<const AssistTextLine> table);
    // The label of the lines of a token range; for an empty range "in " + the
    // label of the line of the token before it, or "at the start".
    static QString wordLocation(std::span<const Token> tokens, Span range,
                                std::span<const AssistTextLine> table);
    // The line indices of a non-empty token range (last one exclusive).
    static std::optional<Span> lineRange(std::span<const Token> tokens, Span range,
                                         std::span<const AssistTextLine> table);

    // The work the in-line and number diffs may still spend.
    std::int64_t detailBudget() const { return detailBudget_; }
    // Some change's numbers were not all compared: the budget was spent or
    // a number diff reached its work limit.
    bool numbersIncomplete() const { return numbersIncomplete_; }

  private:
    bool cancelled() const { return isCancelled_ && isCancelled_(); }
    // Frees what a cancelled pass had built on a pool thread: the word
    // fragments of thousands of compared lines are millions of small
    // strings, and whoever cancelled is waiting for the builder to return.
    template <class... Parts>
    static void freeElsewhere(Parts&&... parts) {
        using Held = std::optional<std::tuple<std::decay_t<Parts>...>>;
        auto held = std::make_shared<Held>(std::in_place, std::forward<Parts>(parts)...);
        QThreadPool* pool = QThreadPool::globalInstance();
        if (!pool) return;  // freed here, as `held` goes
        // Emptied by the task itself, whichever copy of the pointer goes last.
        pool->start([held] { held->reset(); });
    }
    // Runs one in-line or number diff on the shared budget; nothing when the
    // budget is spent or the diff was cancelled.
    std::optional<TextDiff::Result> detailDiff(std::span<const TextDiff::Id> x,
                                               std::span<const TextDiff::Id> y);
    QString lineText(const QString& text, const AssistTextLine& line) const;
    // Whether a decimal digit stands in any of the texts.
    static bool anyDigit(std::initializer_list<std::span<const QString>> texts);
    std::optional<AssistPassage> passage(QString id, const AssistComparisonInput& input,
                                         std::span<const AssistTextLine> table,
                                         std::optional<Span> lines) const;

    AssistComparisonInput a_;
    AssistComparisonInput b_;
    Options options_;
    std::int64_t workLimit_;
    std::function<bool()> isCancelled_;
    std::vector<AssistTextLine> linesA_;
    std::vector<AssistTextLine> linesB_;
    std::vector<QString> approximated_;
    std::int64_t detailBudget_;
    bool numbersIncomplete_ = false;
    bool tablesCancelled_ = false;
    // What `intraline` reuses from one pair of lines to the next.
    std::vector<TokenSpan> spansRemoved_;
    std::vector<TokenSpan> spansAdded_;
    std::vector<TextDiff::Id> idsRemoved_;
    std::vector<TextDiff::Id> idsAdded_;
    std::vector<Fragment> fragments_;
    AssistTextIds inlineIds_;
};

// Whether `text` is in NFC as it stands: one scan when every unit is below
// U+0300, ICU's quick check otherwise.
bool isCanonical(QStringView text);
// `text` in NFC; the text itself, not a copy, when it already is (one scan).
QString canonicalText(const QString& text);

}  // namespace tarnix::assist
