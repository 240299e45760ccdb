/*
 * Pins the wording, order and look of rendered transcript turns. Each test builds a turn with the
 * support helpers, sets the state, coverage or citations it needs, calls one of the renderer's
 * static functions and compares the flat string; where the look matters it then picks out single
 * runs and checks their link, tool tip, colour and font. Several tests reuse one turn and change
 * it step by step, so a later expectation also depends on fields set earlier. The last tests cover
 * the copied text, the link format and the joining of turns.
 */
#include "assist/transcript/transcript_renderer.h"

#include <gtest/gtest.h>

#include "assist/transcript/transcript_test_support.h"

namespace tarnix::assist {
namespace {

using namespace transcript_test;
using R = AssistTranscriptRenderer;
using Font = TranscriptFont;
using Color = TranscriptColor;

// Ends in the slash, so a test appends only the passage id. The UUID is the one turnID() yields,
// in the upper case that Link::url() writes; the round-trip test below ties the two together.
const QString kPassageURL =
    QStringLiteral("tarnixassist://passage/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6/");

// One turn is taken through its states in order. waitingSeconds stays at 12 in the last step,
// which shows that the first real answer text removes the status line, not a reset of the wait.
TEST(TranscriptTurn, StatusLineFollowsTheState) {
    AssistTurn turn = answeredTurn(QString());
    turn.question = QStringLiteral("Q");
    turn.state = AssistTurn::State::preparing();
    const TranscriptText preparing = R::render(turn);
    EXPECT_EQ(preparing.string(),
              QStringLiteral("Q\nLocal AI \u00B7 Ollama \u00B7 llama3\nPreparing\u2026"));
    // The answer is still empty here, so nothing follows the status line and the last run is the
    // status itself.
    EXPECT_EQ(preparing.runs().back().color, Color::tertiary);
    EXPECT_EQ(preparing.runs().back().font, Font::meta);

    turn.state = AssistTurn::State::streaming();
    turn.waitingSeconds = 12;
    // White space alone does not count as answer text, so the status line stays and shows the
    // seconds waited. The answer is still written as it is: after "12s" come the two line breaks
    // of the gap, then the space and line break of the answer.
    turn.answer = QStringLiteral(" \n");
    const QString waiting = R::render(turn).string();
    EXPECT_TRUE(waiting.contains(QStringLiteral("\nNo answer text yet \u00B7 12s\n\n \n")))
        << waiting.toStdString();

    turn.answer = QStringLiteral("First words");
    const TranscriptText streaming = R::render(turn);
    EXPECT_EQ(streaming.string(),
              QStringLiteral("Q\nLocal AI \u00B7 Ollama \u00B7 llama3\n\nFirst words"));
    // Footnotes wait until the turn has ended, so the streamed text can grow at the very end of
    // the turn.
    EXPECT_EQ(R::footnotes(turn).string(), QString());
}

TEST(TranscriptTurn, MetaLineNamesBackendContextAndHistory) {
    AssistSourceCoverage report;
    report.sourceTitle = QStringLiteral("Report");
    report.sentPassages = 2;
    report.totalPassages = 2;
    // A copy of the report's coverage with the same total of 2 passages; only the sent count of 0
    // keeps its title out of the meta line.
    AssistSourceCoverage unsent = report;
    unsent.sourceTitle = QStringLiteral("Notes");
    unsent.sentPassages = 0;
    const QString backend = QStringLiteral("Local AI \u00B7 Ollama \u00B7 llama3");
    struct Case {
        const char* name;
        std::optional<QString> servedBy;
        bool prompt;
        std::vector<AssistSourceCoverage> coverage;
        int history;
        QString meta;
    };
    // Without a request the coverage and the history are left out although both are set. The
    // serving model is named only where it differs from the turn's own: "qwen" is shown, "llama3"
    // is not. One exchange takes the singular, three the plural, and two coverages with the same
    // title are listed twice, not merged.
    const std::vector<Case> cases{
        {"no request yet",
         QStringLiteral("qwen"),
         false,
         {report},
         2,
         backend + QStringLiteral(" \u00B7 answered by qwen")},
        {"served by its own model",
         QStringLiteral("llama3"),
         true,
         {report, unsent},
         0,
         backend + QStringLiteral(" \u00B7 sent Report (all 2 passages) \u00B7 Show request")},
        {"nothing sent, one exchange",
         std::nullopt,
         true,
         {unsent},
         1,
         backend + QStringLiteral(
                       " \u00B7 no context sent \u00B7 1 earlier exchange \u00B7 Show request")},
        {"two sources, three exchanges",
         std::nullopt,
         true,
         {report, report},
         3,
         backend + QStringLiteral(" \u00B7 sent Report (all 2 passages), Report (all 2 passages) "
                                  "\u00B7 3 earlier exchanges \u00B7 Show request")},
    };
    for (const Case& c : cases) {
        AssistTurn turn = answeredTurn(QStringLiteral("x"));
        turn.servedBy = c.servedBy;
        // An empty prompt is enough: its presence, not its content, brings in the context, the
        // history and the request link.
        if (c.prompt) turn.prompt = AssistPrompt{};
        turn.coverage = c.coverage;
        turn.historyTurns = c.history;
        const TranscriptText meta = R::meta(turn);
        EXPECT_EQ(meta.string(), c.meta) << c.name;
        EXPECT_EQ(meta.runs().front().color, Color::secondary) << c.name;
        if (c.prompt) {
            // The request link has to be the last run and hold nothing but its own words, so the
            // text before it is not clickable.
            const TranscriptRun& last = meta.runs().back();
            EXPECT_EQ(last.text, QStringLiteral("Show request")) << c.name;
            EXPECT_EQ(last.link, QStringLiteral("tarnixassist://request/"
                                                "0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6"));
            EXPECT_EQ(last.color, Color::accentInk);
            EXPECT_TRUE(last.underline);
        } else {
            // With no request to open, the whole line is a single run in the secondary colour
            // checked above.
            EXPECT_EQ(meta.runs().size(), 1u) << c.name;
        }
    }
}

TEST(TranscriptAnswer, CitationMarksLinkOnlySentPassages) {
    // Three kinds of mark: a single id, a range with an en dash, and a list in which P9 was not
    // sent. The sentences hold no numbers or quotations, so no support note is added and the
    // rendered string must equal the answer exactly.
    const AssistTurn turn = answeredTurn(
        QStringLiteral("Sales rose [P3]. Costs fell [P3\u2013P5]. Staff left [P3, P9]."),
        {passage(QStringLiteral("P3"), QStringLiteral("Sales rose."), 1),
         passage(QStringLiteral("P4"), QStringLiteral("Costs fell."), 2),
         passage(QStringLiteral("P5"), QStringLiteral("More costs."), 3, QStringLiteral("Notes"))});
    const TranscriptText answer = R::answer(turn);
    EXPECT_EQ(answer.string(), turn.answer);

    const auto single = runOf(answer, QStringLiteral("[P3]"));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->link, kPassageURL + QStringLiteral("P3"));
    EXPECT_EQ(single->toolTip, QStringLiteral("P3: Report, line 1"));
    // Only the link: the answer's own look stays.
    EXPECT_EQ(single->color, Color::label);
    EXPECT_FALSE(single->underline);

    // A range covers the ids between its ends: P3–P5 names P3, P4 and P5 in the tool tip, one line
    // each. A run holds one link, and it goes to the first id.
    const auto range = runOf(answer, QStringLiteral("[P3\u2013P5]"));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->link, kPassageURL + QStringLiteral("P3"));
    EXPECT_EQ(range->toolTip,
              QStringLiteral("P3: Report, line 1\nP4: Report, line 2\nP5: Notes, line 3"));

    // One id that was not sent takes the link from the whole mark, even though P3 alone would have
    // had one.
    const auto unsent = runOf(answer, QStringLiteral("[P3, P9]"));
    ASSERT_TRUE(unsent);
    EXPECT_TRUE(unsent->link.isEmpty());
    EXPECT_EQ(unsent->color, Color::orange);
    EXPECT_EQ(unsent->toolTip, QStringLiteral("Not a passage from this request \u2014 unverified"));
}

TEST(TranscriptAnswer, UnsupportedMarksKeepTheirLinkAndGetANoteEach) {
    // The number 40 is not in P1's text and the quoted word is not in P2's, so both marks get a
    // note. The last sentence claims no number or quotation, so its [P1] passes: support is judged
    // for each mark with its sentence, not once per passage.
    const AssistTurn turn = answeredTurn(
        QStringLiteral("Revenue was 40 [P1]. It says \u201Cgrowth\u201D [P2]. Fine [P1]."),
        {passage(QStringLiteral("P1"), QStringLiteral("Revenue was 30.")),
         passage(QStringLiteral("P2"), QStringLiteral("Nothing quoted here."))});
    const TranscriptText answer = R::answer(turn);
    EXPECT_EQ(
        answer.string(),
        QStringLiteral("Revenue was 40 [P1] (not in this passage). It says \u201Cgrowth\u201D "
                       "[P2] (not in this passage). Fine [P1]."));
    const std::vector<TranscriptRun>& runs = answer.runs();
    // Counted so that the loop cannot pass by finding no note at all.
    int notes = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].text != QStringLiteral(" (not in this passage)")) continue;
        ++notes;
        EXPECT_EQ(runs[i].color, Color::purple);
        EXPECT_EQ(runs[i].font, Font::body);
        // The index is unsigned, so i - 1 would wrap around at 0; the ASSERT ends the test before
        // that access.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(runs[i - 1].toolTip, QStringLiteral("Not in this passage"));
        EXPECT_FALSE(runs[i - 1].link.isEmpty());
    }
    EXPECT_EQ(notes, 2);
    const auto last = runOf(answer, QStringLiteral("Fine [P1]"));
    EXPECT_FALSE(last);  // the supported mark is a run of its own with its tool tip
    // "[P1]" stands in the answer twice, so the supported mark is found by its offset. The loop
    // adds up run lengths, which makes `at` the position where the current run starts.
    const qsizetype lastMark = answer.string().lastIndexOf(QStringLiteral("[P1]"));
    qsizetype at = 0;
    for (const TranscriptRun& run : runs) {
        if (at == lastMark) {
            EXPECT_EQ(run.toolTip, QStringLiteral("P1: Report, line 1"));
        }
        at += run.text.size();
    }
}

TEST(TranscriptFootnotes, SourcesExcerptsAndCitationProblems) {
    // Sits on the length limit of an excerpt. P2's 90 characters are quoted whole; P3's 91 are cut
    // to the first 90 and get an ellipsis. P1 covers white space: the ends are trimmed and the
    // blank line inside becomes one space.
    const QString ninety(90, u'a');
    AssistTurn turn =
        answeredTurn(QStringLiteral("A [P1] B [P2]."),
                     {passage(QStringLiteral("P1"), QStringLiteral("  first\n\nsecond line  ")),
                      passage(QStringLiteral("P2"), ninety, 4),
                      passage(QStringLiteral("P3"), ninety + u'b', 7)});
    // The footnotes follow these lists, not the marks in the answer: P3 gets a source line
    // although the answer never cites it.
    turn.citations.valid = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"),
                            QStringLiteral("P8")};
    // P2 is in the valid list as well, so it keeps its source line and gets the warning besides.
    turn.citations.unsupported = {QStringLiteral("P2")};
    turn.citations.invalid = {QStringLiteral("P9")};
    const TranscriptText notes = R::footnotes(turn);
    const QString expected =
        QStringLiteral(
            "\n\nSources"
            "\n[P1] Report, line 1 \u2014 \u201Cfirst second line\u201D"
            "\n[P2] Report, line 4 \u2014 \u201C") +
        ninety + QStringLiteral("\u201D\n[P3] Report, line 7 \u2014 \u201C") + ninety +
        QStringLiteral(
            "\u2026\u201D"
            "\n[P2] is not in this passage: a number or quotation in that sentence is "
            "not in the cited text."
            "\n[P9] is not a passage from this request, so it is not linked and may be "
            "invented.");
    // P8 has no sent passage, so no line; the turn cites its passages, so no hint.
    EXPECT_EQ(notes.string(), expected);
    EXPECT_EQ(runOf(notes, QStringLiteral("Sources"))->font, Font::sourcesHeading);
    const auto sourceLink = runOf(notes, QStringLiteral("[P1] Report, line 1"));
    ASSERT_TRUE(sourceLink);
    EXPECT_EQ(sourceLink->link, kPassageURL + QStringLiteral("P1"));
    EXPECT_EQ(sourceLink->color, Color::accentInk);
    EXPECT_EQ(runOf(notes, QStringLiteral("[P2] is not in this passage"))->color, Color::purple);
    EXPECT_EQ(runOf(notes, QStringLiteral("[P9] is not a passage"))->color, Color::orange);

    // Starts from empty lists so that no id carries over. Two ids in a list share one line, joined
    // by a comma, and the sentence changes to the plural.
    turn.citations = {};
    turn.citations.unsupported = {QStringLiteral("P1"), QStringLiteral("P2")};
    turn.citations.invalid = {QStringLiteral("P8"), QStringLiteral("P9")};
    const QString two = R::footnotes(turn).string();
    EXPECT_TRUE(two.contains(QStringLiteral(
        "\n[P1], [P2] are not in this passage: a number or quotation in that sentence is not in "
        "the cited text.\n[P8], [P9] are not a passage from this request, so they are not linked "
        "and may be invented.")))
        << two.toStdString();
}

TEST(TranscriptFootnotes, StoppedFailedAndCompleteEndings) {
    // The fields set here stay for all the endings below: a question about a total, a valid
    // citation and a finish at the length limit. Each ending then shows which of them it uses.
    AssistTurn turn = answeredTurn(QStringLiteral("Total [P1]"),
                                   {passage(QStringLiteral("P1"), QStringLiteral("12 EUR"))});
    turn.question = QStringLiteral("What's the total?");
    turn.citations.valid = {QStringLiteral("P1")};
    turn.finish = AssistFinishReason::truncated();

    turn.state = AssistTurn::State::stopped(QStringLiteral("Stopped."));
    const TranscriptText stopped = R::footnotes(turn);
    // The closing quotation mark belongs to the last source line. The stop message follows it
    // directly, so a stopped turn lists its sources but gets neither the Calculate hint nor the
    // length-limit line.
    EXPECT_TRUE(stopped.string().endsWith(QStringLiteral("\u201D\nStopped.")))
        << stopped.string().toStdString();
    EXPECT_EQ(stopped.runs().back().color, Color::secondary);

    turn.state = AssistTurn::State::failed(
        AssistError{AssistError::Kind::unreachable, QStringLiteral("Ollama is not running."), {}});
    const TranscriptText failed = R::footnotes(turn);
    // Compared whole: a failed turn shows its error and nothing else, although a valid citation is
    // set.
    EXPECT_EQ(failed.string(), QStringLiteral("\nOllama is not running."));
    EXPECT_EQ(failed.runs().front().color, Color::red);
    EXPECT_EQ(failed.runs().front().font, Font::meta);

    turn.state = AssistTurn::State::complete();
    // Only the complete turn gets both lines, the hint first and the cut-off notice last.
    EXPECT_TRUE(R::footnotes(turn).string().endsWith(
        QStringLiteral("\nModels can get arithmetic wrong. For an exact total, open Calculate "
                       "(Ctrl+K), tick the amounts, and Tarnix adds them up.\nCut off at the "
                       "model's length limit.")));

    // The answer text still contains "[P1]", but with no valid citation the turn counts as citing
    // nothing. The notice then comes first, where the source list would have begun.
    turn.citations.valid.clear();
    EXPECT_TRUE(R::footnotes(turn).string().startsWith(QStringLiteral(
        "\nThis answer cites no passages. Check it against the context before relying on it.")));
}

TEST(TranscriptCopy, AnswerTrimmedThenItsSources) {
    AssistTurn turn = answeredTurn(
        QStringLiteral("\n  The total is 12 [P1] [P7].  \n"),
        {passage(QStringLiteral("P1"), QStringLiteral("12"), 3),
         passage(QStringLiteral("P2"), QStringLiteral("x"), 5, QStringLiteral("Notes"))});
    // Only the outer white space goes; the marks stay, even [P7], which has no sent passage.
    // Without valid citations there is no "Sources:" block.
    EXPECT_EQ(R::copyText(turn), QStringLiteral("The total is 12 [P1] [P7]."));
    // Source lines keep the order of this list, so P2 comes before P1, and P7 is dropped because
    // no passage of that id was sent.
    turn.citations.valid = {QStringLiteral("P7"), QStringLiteral("P2"), QStringLiteral("P1")};
    EXPECT_EQ(R::copyText(turn), QStringLiteral("The total is 12 [P1] [P7].\n\nSources:\n[P2] "
                                                "Notes, line 5\n[P1] Report, line 3"));
}

// An answer cut short says so in its copy, before its sources, as the
// transcript does under it.
TEST(TranscriptCopy, AStoppedOrFailedAnswerSaysItIsIncomplete) {
    AssistTurn turn = answeredTurn(QStringLiteral("The rent is 950.00 a month and the dep"),
                                   {passage(QStringLiteral("P1"), QStringLiteral("950.00"), 3)});
    // Gives every case a source block, so the comparison also fixes the place of the note between
    // the answer and its sources.
    turn.citations.valid = {QStringLiteral("P1")};
    // The note is the state's own message, with its full stop, followed by a fixed sentence. The
    // complete state adds an empty string, so its copy goes straight from the answer to the
    // sources.
    const struct {
        AssistTurn::State state;
        QString note;
    } cases[] = {
        {AssistTurn::State::stopped(QStringLiteral("Stopped.")),
         QStringLiteral("\n\nStopped. The answer above is incomplete.")},
        {AssistTurn::State::stopped(QStringLiteral("Stopped \u2014 replaced by a newer question.")),
         QStringLiteral("\n\nStopped \u2014 replaced by a newer question. The answer above is "
                        "incomplete.")},
        {AssistTurn::State::failed(AssistError{
             AssistError::Kind::network, QStringLiteral("The connection was lost."), {}}),
         QStringLiteral("\n\nThe connection was lost. The answer above is incomplete.")},
        {AssistTurn::State::complete(), QString()},
    };
    for (const auto& c : cases) {
        turn.state = c.state;
        EXPECT_EQ(R::copyText(turn), QStringLiteral("The rent is 950.00 a month and the dep") +
                                         c.note +
                                         QStringLiteral("\n\nSources:\n[P1] Report, line 3"));
    }
}

TEST(TranscriptLinks, RoundTripAndMalformedLinks) {
    // The UUID stands in the URL's path, where QUrl keeps the case; a host would be put in lower
    // case.
    const R::Link passageLink = R::Link::passage(turnID(), QStringLiteral("P12"));
    EXPECT_EQ(passageLink.url(), kPassageURL + QStringLiteral("P12"));
    EXPECT_EQ(R::Link::from(QUrl(passageLink.url())), passageLink);
    const R::Link requestLink = R::Link::request(turnID());
    EXPECT_EQ(R::Link::from(QUrl(requestLink.url())), requestLink);
    // Either case of the UUID is read.
    EXPECT_EQ(R::Link::from(QUrl(
                  QStringLiteral("tarnixassist://request/0b7e1f5c-3a2d-4c8e-9f10-a1b2c3d4e5f6"))),
              requestLink);

    // Each entry breaks one rule: no id, an empty id, a part too many after the passage, a short
    // UUID, a part after a request, an unknown kind, no "//" and so no host, and another scheme.
    for (const char* bad : {
             "tarnixassist://passage/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6",
             "tarnixassist://passage/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6/",
             "tarnixassist://passage/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6/P1/P2",
             "tarnixassist://request/0B7E1F5C-3A2D-4C8E-9F10",
             "tarnixassist://request/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6/P1",
             "tarnixassist://other/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6",
             "tarnixassist:passage/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6/P1",
             "https://passage/0B7E1F5C-3A2D-4C8E-9F10-A1B2C3D4E5F6/P1",
         })
        EXPECT_FALSE(R::Link::from(QUrl(QString::fromLatin1(bad)))) << bad;

    // A click: transcript links inspect, web links browse, nothing else opens.
    EXPECT_EQ(R::target(QUrl(passageLink.url())).inspect, passageLink);
    // The scheme is matched whatever its case.
    EXPECT_EQ(R::target(QUrl(QStringLiteral("HTTPS://example.org/a"))).browse,
              QUrl(QStringLiteral("HTTPS://example.org/a")));
    // The second entry has the transcript's own scheme but no UUID: a malformed transcript link is
    // dropped and not passed on to the browser.
    for (const char* other : {"file:///etc/passwd", "tarnixassist://passage/x/P1",
                              "mailto:a@example.org", "javascript:alert(1)"}) {
        const R::LinkTarget t = R::target(QUrl(QString::fromLatin1(other)));
        EXPECT_FALSE(t.inspect || t.browse) << other;
    }
}

TEST(TranscriptTurns, SeparatorStandsBetweenTurns) {
    EXPECT_TRUE(R::render(std::span<const AssistTurn>{}).isEmpty());
    AssistTurn a = answeredTurn(QStringLiteral("one"));
    a.question = QStringLiteral("A");
    // A copy that differs in its question alone, so swapped or repeated turns would show in the
    // comparison.
    AssistTurn b = a;
    b.question = QStringLiteral("B");
    const std::vector<AssistTurn> turns{a, b};
    // Put together from single renders: two turns take one separator, with none before the first
    // or after the last.
    TranscriptText expected = R::render(a);
    expected.append(R::separator());
    expected.append(R::render(b));
    EXPECT_EQ(R::render(turns), expected);
    EXPECT_EQ(R::separator().string(), QStringLiteral("\n\n"));
}

}  // namespace
}  // namespace tarnix::assist
