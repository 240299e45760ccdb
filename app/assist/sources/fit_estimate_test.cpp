/*
 * Checks the wording of the fit estimate and the arithmetic behind it. The phrases are tested one
 * strategy at a time from hand-made coverage, while the full line is tested end to end with real
 * segmentation and retrieval. A fake prompt cost stands in for the prompt builder, so the room
 * left for passages is a number the test controls and the arguments passed on can be checked
 * afterwards.
 */
#include "assist/sources/fit_estimate.h"

#include <gtest/gtest.h>
#include <QLocale>

#include <vector>

#include "assist/sources/passage_segmenter.h"

namespace tarnix::assist {
namespace {

using Strategy = AssistSourceCoverage::Strategy;

// The prompt builder's fixed cost, as a number the test chooses; it
// remembers what it was asked.
class FakePromptCost : public AssistPromptCost {
  public:
    explicit FakePromptCost(qsizetype cost) : cost_(cost) {}
    // Records its arguments before returning the chosen cost, so a test can see that describe
    // passes the question, sources and image flag through unchanged.
    qsizetype fixedCost(const QString& question, std::span<const AssistSource> sources,
                        bool includeImages) const override {
        askedQuestion = question;
        askedSources = sources.size();
        askedImages = includeImages;
        return cost_;
    }

    // Mutable because fixedCost is const and the tests hold the fake as a const object.
    mutable QString askedQuestion;
    mutable std::size_t askedSources = 0;
    mutable bool askedImages = false;

  private:
    qsizetype cost_;
};

// The counter is taken by reference so that all entries of a test share one. The retriever looks
// passages up by id across sources, so ids must not repeat between entries.
PassageRetriever::SourcePassages entryOf(const QString& title, const QString& text, int& nextID) {
    PassageRetriever::SourcePassages entry;
    entry.source.id = Uuid::random();
    entry.source.title = title;
    entry.source.text = text;
    entry.passages = PassageSegmenter::passages(
        entry.source, PassageSegmenter::segment(text, std::nullopt), nextID);
    return entry;
}

// `count` paragraphs of two lines each (so none joins the next), each naming a clause.
QString paragraphs(int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << u"Clause "_qs + QString::number(i) +
                   u" of the contract sets the notice period\n"_qs
                   u"for the tenant, the landlord and every other party."_qs;
    return out.join(u"\n\n"_qs);
}

TEST(AssistFitEstimateTest, CutPerStrategy) {
    struct Case {
        Strategy strategy;
        int sent, total;
        const char* text;
    };
    // The sent count does not show in the two "all" phrases; a total of 1 picks the singular
    // wording.
    const Case cases[] = {
        {Strategy::all, 1, 1, "all of it fits"},
        {Strategy::all, 3, 3, "all 3 passages fit"},
        {Strategy::matched, 12, 85, "12 of 85 passages, matched"},
        {Strategy::leading, 2, 9, "2 of 9 passages, the beginning, nothing matched"},
        {Strategy::pinned, 4, 5, "4 of 5 passages, in order"},
        {Strategy::kept, 1, 7, "1 of 7 passages, kept"},
    };
    for (const Case& c : cases) {
        AssistSourceCoverage coverage;
        coverage.strategy = c.strategy;
        coverage.sentPassages = c.sent;
        coverage.totalPassages = c.total;
        EXPECT_EQ(AssistFitEstimate::cut(coverage), QString::fromUtf8(c.text));
    }
}

TEST(AssistFitEstimateTest, DescribeRunsTheSelectionAfterTheFixedCost) {
    int nextID = 0;
    std::vector<PassageRetriever::SourcePassages> entries{
        entryOf(u"Contract.pdf"_qs, paragraphs(12), nextID),
        entryOf(u"Notes"_qs, u"Buy milk.\n\nCall the plumber about the leak.\n\nPay rent."_qs,
                nextID),
        entryOf(u"Empty"_qs, QString(), nextID),
    };
    // The expected lines below count on 12 passages, so stop here if the paragraphs were segmented
    // differently.
    ASSERT_EQ(entries[0].passages.size(), 12u);
    AssistSource screenshot;
    screenshot.title = u"Screenshot"_qs;
    // Blank but not empty: a space and a line break must still count as no text.
    screenshot.text = u" \n"_qs;
    screenshot.image = AssistImage{};
    // The screenshot is among the sources but has no entry, so it can reach the line just through
    // its picture note. "Empty" has neither passages nor a picture and must not appear at all.
    std::vector<AssistSource> sources{entries[0].source, entries[1].source, entries[2].source,
                                      screenshot};

    // The exact cost of all passages, measured with the retriever's own cost function.
    qsizetype everything = 0;
    for (const auto& e : entries) {
        for (const AssistPassage& p : e.passages) everything += PassageRetriever::cost(p);
    }
    const PassageRetriever::Pins noPins;
    const FakePromptCost fixed(500);
    struct Case {
        const char* name;
        qsizetype promptCharacters;
        bool includeImages;
        const char* line;
    };
    // The first budget leaves exactly the total cost, the smallest room where everything still
    // fits. The second leaves 200 - 500, clamped to 0. There "notice" and "period" match the
    // contract, and since matching is judged over all sources together, Notes also reads "matched"
    // with 0 passages.
    const Case cases[] = {
        {"all fits", 500 + everything, false,
         "Estimate · Contract.pdf: all 12 passages fit · Notes: all 2 passages fit · Screenshot: "
         "no text was "
         "recognized"},
        {"below the fixed cost", 200, true,
         "Estimate · Contract.pdf: 0 of 12 passages, matched · Notes: 0 of 2 passages, matched · "
         "Screenshot: no "
         "text was recognized, image attached"},
    };
    const QLocale saved;
    // cut formats numbers with the default locale, so it is fixed here to keep the expected digits
    // the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        const auto line =
            AssistFitEstimate::describe(u"What is the notice period?"_qs, sources, entries,
                                        {c.promptCharacters, 512}, c.includeImages, noPins, fixed);
        ASSERT_TRUE(line) << c.name;
        EXPECT_EQ(*line, QString::fromUtf8(c.line)) << c.name;
        EXPECT_EQ(fixed.askedQuestion, u"What is the notice period?"_qs);
        EXPECT_EQ(fixed.askedSources, sources.size());
        EXPECT_EQ(fixed.askedImages, c.includeImages);
    }

    // Room for some: matched passages of the contract, none of the notes.
    const auto some = AssistFitEstimate::describe(u"notice period"_qs, sources, entries,
                                                  {500 + 300, 512}, false, noPins, fixed);
    ASSERT_TRUE(some);
    EXPECT_TRUE(
        some->startsWith(u"Estimate · Contract.pdf: 2 of 12 passages, matched · Notes: 0 of 2"_qs))
        << some->toStdString();
    QLocale::setDefault(saved);
}

TEST(AssistFitEstimateTest, NothingToSay) {
    const FakePromptCost fixed(0);
    AssistSource screenshot;
    screenshot.title = u"Screenshot"_qs;
    screenshot.image = AssistImage{};
    AssistSource plain;
    plain.title = u"Plain"_qs;
    // No passages, but a picture without text is enough for a line; with images not included, the
    // note leaves out "image attached".
    EXPECT_EQ(AssistFitEstimate::describe(u"q"_qs, std::vector{screenshot}, {}, {1000, 10}, false,
                                          {}, fixed),
              u"Estimate · Screenshot: no text was recognized"_qs);
    // Without passages and without a picture there is no line at all, which is nullopt and not an
    // empty string.
    EXPECT_EQ(
        AssistFitEstimate::describe(u"q"_qs, std::vector{plain}, {}, {1000, 10}, false, {}, fixed),
        std::nullopt);
}

}  // namespace
}  // namespace tarnix::assist
