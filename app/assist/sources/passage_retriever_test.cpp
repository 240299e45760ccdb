/*
 * Checks the choice of prompt passages from the bottom up: first budget units and a passage's
 * cost, then search terms and BM25 scores, then whole selections that rest on them. The selection
 * tests fill a Library, derive the budget from cost(), and compare the chosen ids and the coverage
 * reported per source. Because those budgets are computed and not written as numbers, they move
 * along when the cost formula changes. The question "What is it?" consists of stop words, so it
 * yields no terms and leads a selection past matching to the pins, the tool results and the
 * beginnings of sources.
 */
#include "assist/sources/passage_retriever.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnix::assist {
namespace {

using Entry = PassageRetriever::SourcePassages;
using Strategy = AssistSourceCoverage::Strategy;

// Sources whose passages are numbered P1, P2, … across all of them, each on
// line 1, so that passages of equally long texts cost the same.
class Library {
  public:
    // Appends one source and numbers its passages on from the previous source's, so an id names
    // one passage in the whole library. The returned reference points into `entries` and may
    // dangle after the next add().
    Entry& add(AssistSourceKind kind, const std::vector<QString>& texts,
               const QString& title = {}) {
        Entry entry;
        entry.source.id = Uuid::random();
        entry.source.kind = kind;
        // The entry is not in the list yet, hence + 1: the first untitled source becomes "Source
        // 1". Coverage summaries are compared against these titles.
        entry.source.title =
            title.isEmpty() ? u"Source "_qs + QString::number(entries.size() + 1) : title;
        for (const QString& text : texts) {
            AssistPassage p;
            p.id = u"P"_qs + QString::number(++next_);
            p.sourceID = entry.source.id;
            p.sourceTitle = entry.source.title;
            p.text = text;
            entry.passages.push_back(p);
        }
        entries.push_back(entry);
        return entries.back();
    }
    Entry& add(const std::vector<QString>& texts) { return add(AssistSourceKind::pasted(), texts); }

    // The smallest budget at which everything fits. One unit less forces a selection, which is how
    // the tests below switch between the two.
    qsizetype total() const {
        qsizetype sum = 0;
        for (const Entry& e : entries) {
            for (const AssistPassage& p : e.passages) sum += PassageRetriever::cost(p);
        }
        return sum;
    }

    std::vector<Entry> entries;

  private:
    int next_ = 0;
};

// Keeps the order of the selection, so comparing with ids() checks the order of the passages as
// well as their choice.
std::vector<QString> idsOf(const PassageRetriever::Selection& selection) {
    std::vector<QString> ids;
    for (const AssistPassage& p : selection.passages) ids.push_back(p.id);
    return ids;
}

std::vector<QString> ids(std::initializer_list<const char*> list) {
    std::vector<QString> out;
    for (const char* id : list) out.push_back(QString::fromLatin1(id));
    return out;
}

TEST(PassageRetrieverTest, BudgetLength) {
    struct Case {
        const char16_t* text;
        qsizetype units;
    };
    // Units follow scalars, not UTF-16 units or visible characters. The supplementary ideograph is
    // two UTF-16 units but one scalar of weight 3, the joined emoji is three scalars (two pictures
    // and the joiner) and costs 3, and a decomposed é costs 2 because nothing is composed before
    // counting.
    const Case cases[] = {
        {u"", 0},   {u"abc", 3},         {u"東京", 6}, {u"ไ", 3},  // Thai
        {u"한", 3}, {u"カナ", 6},        {u"𠀋", 3},               // a supplementary ideograph
        {u"😀", 1},  {u"👩‍💻", 3}, {u"é", 1},    {u"e\u0301", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassageRetriever::budgetLength(QString::fromUtf16(c.text)), c.units)
            << QString::fromUtf16(c.text).toStdString();
    AssistPassage p;
    p.id = u"P12"_qs;
    p.text = u"  \n abc \n"_qs;
    p.lineStart = 4;
    p.lineEnd = 9;
    EXPECT_EQ(PassageRetriever::cost(p), 3 + 3 + qsizetype(u"lines 4–9"_qs.size()) + 8);
}

TEST(PassageRetrieverTest, Terms) {
    struct Case {
        const char16_t* text;
        std::vector<const char16_t*> terms;
    };
    // A lone CJK character stays a term although a lone Latin letter is dropped, as the "a" and
    // the "x" of "x-ray" are. Latin letters that touch a CJK character are paired with it as one
    // run, so "abc漢" gives three pairs. "Straße" must fold to the same term as "STRASSE", which
    // needs full case folding since plain lower case keeps the ß.
    const Case cases[] = {
        {u"東京駅", {u"東京", u"京駅"}},
        {u"駅", {u"駅"}},
        {u"The Café", {u"cafe"}},
        {u"cafe", {u"cafe"}},
        {u"Über 42 a x-ray", {u"uber", u"42", u"ray"}},
        {u"abc漢", {u"ab", u"bc", u"c漢"}},
        {u"What is it?", {}},
        {u"STRASSE Straße", {u"strasse", u"strasse"}},
        {u"Ñandú, ÅNGSTRÖM", {u"nandu", u"angstrom"}},
        {u"café café", {u"cafe", u"cafe"}},
    };
    for (const Case& c : cases) {
        std::vector<QString> expected;
        for (const char16_t* t : c.terms) expected.push_back(QString::fromUtf16(t));
        EXPECT_EQ(PassageRetriever::terms(QString::fromUtf16(c.text)), expected)
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(PassageRetrieverTest, Bm25Scores) {
    Library lib;
    lib.add({u"apple banana"_qs});
    const auto one = PassageRetriever::bm25(u"apple"_qs, lib.entries[0].passages);
    ASSERT_EQ(one.size(), 1u);
    // With one passage that holds the term, the idf is ln(1 + (1 − 1 + 0.5) / (1 + 0.5)) =
    // ln(4/3). The passage has exactly the average length and the term occurs once, so the
    // frequency factor is 2.2 / 2.2 = 1 and the score equals the idf.
    EXPECT_NEAR(one.at(u"P1"_qs), std::log(4.0 / 3.0), 1e-12);

    lib.add({u"apple apple apple cherry"_qs, u"cherry pie"_qs, u"no fruit here"_qs});
    // Taken after the last add(), since a further one could move the entries and leave this
    // reference dangling. The passages here are P2 to P4.
    const std::vector<AssistPassage>& passages = lib.entries[1].passages;
    const auto scores = PassageRetriever::bm25(u"Apple pie?"_qs, passages);
    EXPECT_EQ(scores.size(), 2u);  // the passage without a query term has no entry
    EXPECT_GT(scores.at(u"P2"_qs), 0);
    EXPECT_GT(scores.at(u"P3"_qs), 0);
    EXPECT_FALSE(scores.count(u"P4"_qs));
    // A question without terms and a list without passages both give an empty map, not an error.
    EXPECT_TRUE(PassageRetriever::bm25(u"What is it?"_qs, passages).empty());
    EXPECT_TRUE(PassageRetriever::bm25(u"apple"_qs, {}).empty());
}

TEST(PassageRetrieverTest, EverythingFitsOrSelectionBegins) {
    Library lib;
    // Four passages, so that the match P2 has a neighbour on each side and P4 lies one step too
    // far. The second source is empty to show that it still gets its coverage entry.
    lib.add({u"alpha one"_qs, u"beta two"_qs, u"delta four"_qs, u"epsilon five"_qs});
    lib.add(std::vector<QString>{});
    lib.add({u"gamma three"_qs});
    const qsizetype total = lib.total();

    const auto all = PassageRetriever::select(lib.entries, u"beta"_qs, total, {});
    EXPECT_EQ(idsOf(all), ids({"P1", "P2", "P3", "P4", "P5"}));
    EXPECT_EQ(all.characterCount, total);
    ASSERT_EQ(all.coverage.size(), 3u);
    for (const AssistSourceCoverage& c : all.coverage) EXPECT_EQ(c.strategy, Strategy::all);
    EXPECT_EQ(all.coverage[1].totalPassages, 0);
    EXPECT_EQ(all.coverage[1].summary(), u"Source 2 (all 0 passages)"_qs);

    // One unit short of everything is enough to start a selection. P2 holds "beta" and brings P1
    // and P3; P4 is no neighbour of it and P5 belongs to another source, so both stay out although
    // P4 is the only passage between the choice and P5.
    const auto less = PassageRetriever::select(lib.entries, u"beta"_qs, total - 1, {});
    EXPECT_EQ(idsOf(less), ids({"P1", "P2", "P3"}));  // the match and its neighbours
    EXPECT_LT(less.characterCount, total);
    EXPECT_EQ(less.coverage[0].strategy, Strategy::matched);
    EXPECT_EQ(less.coverage[1].strategy, Strategy::all);  // 0 of 0
    // The strategy tells how the source was searched, not that something was found: nothing of
    // this source is sent.
    EXPECT_EQ(less.coverage[2].strategy, Strategy::matched);

    const auto none = PassageRetriever::select({}, u"beta"_qs, 100, {});
    EXPECT_TRUE(none.passages.empty());
    EXPECT_TRUE(none.coverage.empty());
    EXPECT_EQ(none.characterCount, 0);
}

TEST(PassageRetrieverTest, LeadingPassagesTakeTurns) {
    Library lib;
    for (int s = 0; s < 3; ++s) lib.add({u"aaaa"_qs, u"bbbb"_qs, u"cccc"_qs});
    // One cost stands for all nine passages: their texts are equally long, and P1 to P9 have ids
    // of two characters. A tenth passage would cost one unit more and upset the budget of 5 * one.
    const qsizetype one = PassageRetriever::cost(lib.entries[0].passages[0]);

    struct Case {
        const char* name;
        PassageRetriever::Pins pins;
        std::vector<QString> chosen;
        std::vector<Strategy> strategies;
        std::vector<int> sent;
        std::vector<int> cited;
    };
    // In the first case the turns run P1, P4, P7, then P2 and P5, which uses up the five places;
    // the selection lists them in source order. In the second, P5 takes a place before the turns
    // begin, P1, P4 and P7 follow, and P2 takes the last one in the second round.
    const Case cases[] = {
        {"round robin",
         {},
         ids({"P1", "P2", "P4", "P5", "P7"}),
         {Strategy::leading, Strategy::leading, Strategy::leading},
         {2, 2, 1},
         {0, 0, 0}},
        // Source 2's second passage is cited: it goes first, and when its
        // turn comes source 2 stops while source 1 goes on.
        {"a cited passage stops its source",
         {ids({"P5"}), std::nullopt, {}},
         ids({"P1", "P2", "P4", "P5", "P7"}),
         {Strategy::leading, Strategy::kept, Strategy::leading},
         {2, 2, 1},
         {0, 1, 0}},
        {"an unknown cited id is ignored",
         {ids({"P99"}), std::nullopt, {}},
         ids({"P1", "P2", "P4", "P5", "P7"}),
         {Strategy::leading, Strategy::leading, Strategy::leading},
         {2, 2, 1},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto selection =
            PassageRetriever::select(lib.entries, u"What is it?"_qs, 5 * one, c.pins);
        EXPECT_EQ(idsOf(selection), c.chosen) << c.name;
        // The budget is used to the last unit, so a passage that exactly fills the remainder must
        // be accepted.
        EXPECT_EQ(selection.characterCount, 5 * one) << c.name;
        for (std::size_t s = 0; s < 3; ++s) {
            EXPECT_EQ(selection.coverage[s].strategy, c.strategies[s]) << c.name << " source " << s;
            EXPECT_EQ(selection.coverage[s].sentPassages, c.sent[s]) << c.name << " source " << s;
            EXPECT_EQ(selection.coverage[s].keptCited, c.cited[s]) << c.name << " source " << s;
            // An id that belongs to no source, such as P99, must not be reported as dropped
            // either.
            EXPECT_EQ(selection.coverage[s].droppedCited, 0) << c.name << " source " << s;
        }
    }
}

TEST(PassageRetrieverTest, MatchesWithNeighboursOfTheirOwnSource) {
    Library lib;
    lib.add({u"one filler"_qs, u"two filler"_qs, u"tail of first"_qs});
    lib.add({u"the harbour crane"_qs, u"next to crane"_qs, u"far away text"_qs});
    // Just too small for everything. It leaves ample room for more than two passages, so what is
    // missing from the result was not wanted, rather than too expensive.
    const qsizetype budget = lib.total() - 1;
    const auto selection = PassageRetriever::select(lib.entries, u"harbour"_qs, budget, {});
    // P4 matches; P5 follows it in its source; P3 precedes it but in another source.
    EXPECT_EQ(idsOf(selection), ids({"P4", "P5"}));
    EXPECT_EQ(selection.coverage[0].strategy, Strategy::matched);
    // A source searched in vain is still reported as matched, with 0 passages sent.
    EXPECT_EQ(selection.coverage[0].summary(),
              u"Source 1 (0 of 3 passages, matched to the question)"_qs);
    EXPECT_EQ(selection.coverage[1].sentPassages, 2);

    // Equal scores: the earlier passage is tried first.
    Library twins;
    twins.add({u"same words here"_qs});
    twins.add({u"same words here"_qs});
    // Room for one of the twins, whose texts and scores are equal, so the result shows which of
    // them was tried first.
    const qsizetype one = PassageRetriever::cost(twins.entries[0].passages[0]);
    EXPECT_EQ(idsOf(PassageRetriever::select(twins.entries, u"words"_qs, one, {})), ids({"P1"}));
}

TEST(PassageRetrieverTest, ToolResultsGoFirstInOrder) {
    struct Case {
        const char* name;
        AssistSourceKind kind;
        std::vector<QString> chosen;
    };
    // A passage that does not fit is skipped without ending the search: the calculation takes P1,
    // passes over P2 and still takes P3. The converted source gets no precedence, so it takes
    // turns with the other source and P4 follows P1.
    const Case cases[] = {
        // Room for two of the three tool passages but not for the first two together.
        {"comparison starts at its second", AssistSourceKind::comparison(), ids({"P2", "P3"})},
        {"check starts at its second", AssistSourceKind::check(), ids({"P2", "P3"})},
        {"calculation starts at its first", AssistSourceKind::calculation(), ids({"P1", "P3"})},
        {"converted text is no tool result", AssistSourceKind::converted(), ids({"P1", "P4"})},
    };
    for (const Case& c : cases) {
        Library lib;
        lib.add(c.kind, {QString(300, u'x'), QString(300, u'y'), u"z"_qs});
        lib.add({u"unrelated"_qs});
        // Fits one long and the short tool passage with 10 units over. Two long ones would need
        // 299 more than a long and a short one, and the 10 left over cannot hold P4, whose text
        // and framing alone come to 17.
        const qsizetype budget = PassageRetriever::cost(lib.entries[0].passages[0]) +
                                 PassageRetriever::cost(lib.entries[0].passages[2]) + 10;
        const auto selection = PassageRetriever::select(lib.entries, u"What is it?"_qs, budget, {});
        EXPECT_EQ(idsOf(selection), c.chosen) << c.name;
        // Converted text is left out here because it is chosen by turns and not as a tool result.
        if (c.kind != AssistSourceKind::converted()) {
            EXPECT_EQ(selection.coverage[0].strategy, Strategy::pinned) << c.name;
        }
    }
}

TEST(PassageRetrieverTest, PinsAreCountedPerSource) {
    Library lib;
    lib.add({QString(100, u'a'), QString(100, u'b'), QString(100, u'c')});
    lib.add({QString(100, u'd'), QString(100, u'e')});
    const qsizetype one = PassageRetriever::cost(lib.entries[0].passages[0]);
    // P2 is cited twice and P7 does not exist. The page's passages P1 and P3 belong to the first
    // source, the open passage P5 to the second, so each source must report its own share.
    PassageRetriever::Pins pins{ids({"P2", "P4", "P2", "P7"}), u"P5"_qs, ids({"P1", "P3"})};
    // Room for three: P2, P4 (cited), P5 (open); the page's P1 and P3 do not fit.
    const auto selection = PassageRetriever::select(lib.entries, u"What is it?"_qs, 3 * one, pins);
    EXPECT_EQ(idsOf(selection), ids({"P2", "P4", "P5"}));
    const AssistSourceCoverage& first = selection.coverage[0];
    EXPECT_EQ(first.keptCited, 2);  // P2 cited twice
    EXPECT_EQ(first.droppedCited, 0);
    EXPECT_TRUE(first.askedAboutPage);
    EXPECT_EQ(first.droppedPagePassages, 2);
    // The open passage lies in the other source, so here it is neither kept nor dropped.
    EXPECT_FALSE(first.keptOpenPassage || first.droppedOpenPassage);
    EXPECT_EQ(first.strategy, Strategy::kept);
    const AssistSourceCoverage& second = selection.coverage[1];
    EXPECT_EQ(second.keptCited, 1);
    EXPECT_TRUE(second.keptOpenPassage);
    EXPECT_FALSE(second.askedAboutPage);
    // Both of its passages were sent, and that outranks the fact that they were pinned.
    EXPECT_EQ(second.strategy, Strategy::all);
}

}  // namespace
}  // namespace tarnix::assist
