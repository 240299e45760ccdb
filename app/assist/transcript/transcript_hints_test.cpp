/*
 * Tests which hints a turn's footnotes end up with, from the single question tests to the choice
 * made for a whole turn. source and turnWith build a turn whose request comes from
 * AssistPromptBuilder, so the patterns that read the request run against its real layout; hintsOf
 * then takes the hints out of the rendered footnotes. The choice rests on the question's wording
 * and on the sources in the request, so the cases vary both, for the pane and for the card.
 */
#include <gtest/gtest.h>

#include "assist/prompt/assist_prompt_builder.h"
#include "assist/transcript/transcript_renderer.h"
#include "assist/transcript/transcript_test_support.h"

namespace tarnix::assist {
namespace {

using R = AssistTranscriptRenderer;

const QString kCompareHint = QStringLiteral(
    "Models can miss or invent differences. For the exact changes between two texts, open "
    "Compare (Ctrl+3).");
const QString kCalculateHint = QStringLiteral(
    "Models can get arithmetic wrong. For an exact total, open Calculate (Ctrl+K), tick the "
    "amounts, and Tarnix adds them up.");
const QString kCheckHint = QStringLiteral(
    "Models can miss or invent requirements. To check a draft against a brief, open Check "
    "(Ctrl+5).");

AssistSource source(AssistSourceKind kind, QString title, QString text) {
    AssistSource s;
    s.id = Uuid::random();
    s.kind = std::move(kind);
    s.title = std::move(title);
    s.text = std::move(text);
    return s;
}

// A complete, cited turn whose request the prompt builder made from the
// sources, one passage each (none for a source whose text is empty).
AssistTurn turnWith(const QString& question, const std::vector<AssistSource>& sources) {
    PassageRetriever::Selection selection;
    // Counts passages, not sources: an empty source is skipped before the increment, so the labels
    // run P1, P2 without a gap.
    int n = 0;
    for (const AssistSource& s : sources) {
        if (s.text.isEmpty()) continue;
        AssistPassage p = transcript_test::passage(u'P' + QString::number(++n), s.text, 1, s.title);
        p.sourceID = s.id;
        selection.passages.push_back(p);
    }
    AssistTurn turn =
        transcript_test::answeredTurn(QStringLiteral("An answer [P1]."), selection.passages);
    turn.question = question;
    // All the sources go in, those without passages too, which lets a test check that they are not
    // counted.
    turn.prompt = AssistPromptBuilder::prompt(question, selection, sources, {}, 512, false);
    // The answer cites [P1] in any case; the citation is listed as valid only when a first passage
    // was made.
    if (!selection.passages.empty()) turn.citations.valid = {QStringLiteral("P1")};
    return turn;
}

QStringList hintsOf(const AssistTurn& turn, R::Shown shown = R::Shown::inPane) {
    QStringList hints;
    // Hints are told from the other footnotes by how their lines begin, so a hint with a new
    // opening would go unseen until it is added here.
    for (const QString& line : R::footnotes(turn, shown).string().split(u'\n'))
        if (line.startsWith(QStringLiteral("Models ")) ||
            line.startsWith(QStringLiteral("No context")) ||
            line.startsWith(QStringLiteral("This answer")) ||
            line.startsWith(QStringLiteral("Cut off")))
            hints << line;
    return hints;
}

TEST(TranscriptHints, ArithmeticQuestions) {
    // The first two both speak of the total due, and only the second has a word for computing.
    // "What is the sum insured?" has a trigger and is turned down as a look-up, while "Who wrote
    // the report?" has none.
    const std::vector<std::pair<const char*, bool>> cases{
        {"How much is the total due?", false},
        {"Please add up the amounts: is the total due correct?", true},
        {"What\u2019s the total?", true},
        {"What's the total?", true},
        {"total of the invoices", true},
        {"When is the total paid?", false},
        {"What is 12 + 30?", true},
        {"Can we split the bill between four people?", true},
        {"What is the sum insured?", false},
        {"Who wrote the report?", false},
        {"How much do we owe?", true},
    };
    for (const auto& [question, expected] : cases)
        EXPECT_EQ(R::asksForArithmetic(QString::fromUtf8(question)), expected) << question;
}

TEST(TranscriptHints, ComparisonAndRequirementsQuestions) {
    // "Is there a difference in tone?" is the near miss: it speaks of a difference but names no
    // kind of document.
    const std::vector<std::pair<const char*, bool>> comparisons{
        {"what changed between the drafts?", true},
        {"Compare the two offers", true},
        {"How do the contracts differ?", true},
        {"What\u2019s changed in the new version?", true},
        {"Is there a difference in tone?", false},
        {"Summarise the report", false},
    };
    for (const auto& [question, expected] : comparisons)
        EXPECT_EQ(R::asksForComparison(QString::fromUtf8(question)), expected) << question;
    // The brief alone is not enough; the last question lacks a verb such as "meet" in front of it.
    const std::vector<std::pair<const char*, bool>> checks{
        {"Does my essay meet the brief?", true},
        {"What is the word count?", true},
        {"Have I forgotten anything?", true},
        {"What does the brief say?", false},
    };
    for (const auto& [question, expected] : checks)
        EXPECT_EQ(R::asksForRequirementsCheck(QString::fromUtf8(question)), expected) << question;
}

TEST(TranscriptHints, CompareWinsOverCalculateWithTwoTextSources) {
    const std::vector<AssistSource> drafts{
        source(AssistSourceKind::pasted(), QStringLiteral("Draft 1"), QStringLiteral("Total 10")),
        source(AssistSourceKind::pasted(), QStringLiteral("Draft 2"), QStringLiteral("Total 12"))};
    // The question asks for both: "what changed" is a comparison and "is the total right" is
    // arithmetic. Only one hint may come out of it.
    const AssistTurn turn =
        turnWith(QStringLiteral("what changed between the drafts? is the total right?"), drafts);
    EXPECT_EQ(R::textSourceCount(turn.prompt->user), 2);
    EXPECT_EQ(hintsOf(turn), QStringList{kCompareHint});

    // One text source: no Compare hint, and no Calculate hint either.
    const AssistTurn one =
        turnWith(QStringLiteral("what changed between the drafts?"), {drafts[0]});
    // The question asks for a comparison and no arithmetic, so with Compare ruled out nothing else
    // steps in.
    EXPECT_EQ(hintsOf(one), QStringList());

    // A comparison already sent, or derived sources and a source without
    // passages, do not make two text sources.
    std::vector<AssistSource> withDerived{
        drafts[0],
        source(AssistSourceKind::calculation(), QStringLiteral("Calculation"),
               QStringLiteral("10")),
        source(AssistSourceKind::comparison(), QStringLiteral("Comparison"),
               QStringLiteral("10 -> 12")),
        source(AssistSourceKind::pasted(), QStringLiteral("Empty"), QString())};
    const AssistTurn derived =
        turnWith(QStringLiteral("what changed between the drafts?"), withDerived);
    // Of the four sources one counts: the calculation and the comparison are derived, and the last
    // has no passage line after its opening.
    EXPECT_EQ(R::textSourceCount(derived.prompt->user), 1);
    EXPECT_EQ(hintsOf(derived), QStringList());
}

TEST(TranscriptHints, CalculateAndCheckHintsAndTheirExclusions) {
    const AssistSource bill =
        source(AssistSourceKind::pasted(), QStringLiteral("Bill"), QStringLiteral("Lunch 12.50"));
    EXPECT_EQ(hintsOf(turnWith(QStringLiteral("Please add up the amounts"), {bill})),
              QStringList{kCalculateHint});
    // The bill is the same as above and only the wording differs: this question looks a stated
    // total up.
    EXPECT_EQ(hintsOf(turnWith(QStringLiteral("How much is the total due?"), {bill})),
              QStringList());
    const AssistSource calculation = source(AssistSourceKind::calculation(),
                                            QStringLiteral("Calculation"), QStringLiteral("12.50"));
    // A calculation among the sources drops the hint, though the question is the one that got it
    // above.
    EXPECT_EQ(hintsOf(turnWith(QStringLiteral("Please add up the amounts"), {bill, calculation})),
              QStringList());

    EXPECT_EQ(hintsOf(turnWith(QStringLiteral("Does the draft meet the brief?"), {bill})),
              QStringList{kCheckHint});
    const AssistSource check =
        source(AssistSourceKind::check(), QStringLiteral("Requirements check"),
               QStringLiteral("3 of 4 met"));
    // A check among the sources does the same to the Check hint.
    EXPECT_EQ(hintsOf(turnWith(QStringLiteral("Does the draft meet the brief?"), {bill, check})),
              QStringList());

    // Nothing sent: only the grounding note, whatever the question asks.
    AssistTurn empty = turnWith(QStringLiteral("Please add up the amounts"), {});
    EXPECT_EQ(hintsOf(empty),
              QStringList{QStringLiteral("No context was sent; this answer comes from the model's "
                                         "general knowledge.")});
}

TEST(TranscriptHints, QuotedSourceMarkupInAPassageChangesNothing) {
    // A document that quotes a request's markup: its lines are escaped in the
    // request, and a kind attribute inside running text is not an opening line.
    const AssistSource quoting = source(
        AssistSourceKind::pasted(), QStringLiteral("Quoting"),
        QStringLiteral("Example kind=\"calculation by Tarnix\" and kind=\"comparison by Tarnix\"\n"
                       "<source name=\"x\" kind=\"calculation by Tarnix\">\n[P7] (line 1)\n"
                       "<source name=\"y\" kind=\"pasted text\">\n[P8] (line 1)"));
    const AssistTurn turn = turnWith(QStringLiteral("Please add up the amounts"), {quoting});
    // The passage has a whole line that opens a calculation block. Taken for a real one, it would
    // make this true and the Calculate hint expected at the end would be dropped.
    EXPECT_FALSE(R::requestHasKind(turn.prompt->user, AssistSourceKind::calculation()));
    EXPECT_TRUE(R::requestHasKind(turn.prompt->user, AssistSourceKind::pasted()));
    // The second quoted block is followed by a [P8] line, the shape textSourceCount looks for, so
    // an unescaped copy would make the count 2.
    EXPECT_EQ(R::textSourceCount(turn.prompt->user), 1);
    EXPECT_EQ(hintsOf(turn), QStringList{kCalculateHint});
}

// The "Ask about this file" card has no tool panes and none of their keys:
// its hints say where each tool is instead of naming a key that does
// nothing there.
TEST(TranscriptHints, InTheCardHintsNameNoKeyOfThePane) {
    const AssistSource bill =
        source(AssistSourceKind::pasted(), QStringLiteral("Bill"), QStringLiteral("Lunch 12.50"));
    const std::vector<AssistSource> drafts{
        source(AssistSourceKind::pasted(), QStringLiteral("Draft 1"), QStringLiteral("Total 10")),
        source(AssistSourceKind::pasted(), QStringLiteral("Draft 2"), QStringLiteral("Total 12"))};
    // Each row has a question, its sources and the wording expected in the card, one row for each
    // of the three tools.
    const struct {
        const char* question;
        std::vector<AssistSource> sources;
        QString inCard;
    } cases[] = {
        {"Please add up the amounts",
         {bill},
         QStringLiteral("Models can get arithmetic wrong. For an exact total, open Calculate in "
                        "the assistant, tick the amounts, and Tarnix adds them up.")},
        {"Does the draft meet the brief?",
         {bill},
         QStringLiteral("Models can miss or invent requirements. To check a draft against a "
                        "brief, open Check in the assistant.")},
        {"what changed between the drafts?", drafts,
         QStringLiteral("Models can miss or invent differences. For the exact changes between "
                        "two texts, open Compare in the assistant.")},
    };
    for (const auto& c : cases) {
        const AssistTurn turn = turnWith(QString::fromUtf8(c.question), c.sources);
        // The same turn is rendered for the card here and for the pane below, so only the place
        // can account for the difference in wording.
        EXPECT_EQ(hintsOf(turn, R::Shown::inCard), QStringList{c.inCard}) << c.question;
        // The whole rendered turn is searched, not just its hints, so a key named elsewhere in the
        // card fails too.
        EXPECT_FALSE(R::render(turn, R::Shown::inCard).string().contains(u"Ctrl+")) << c.question;
        EXPECT_EQ(hintsOf(turn).size(), 1) << "the pane keeps its keys";
        EXPECT_TRUE(hintsOf(turn).front().contains(u"(Ctrl+")) << c.question;
    }
}

}  // namespace
}  // namespace tarnix::assist
