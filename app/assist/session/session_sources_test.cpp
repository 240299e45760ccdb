// Text and derived sources, edits, corrected recognized lines, the page pin
// and the inspectors.
#include "assist/session/session_test_fixture.h"

namespace tarnix::assist {
namespace {

using Inputs = AssistSession::DerivedInputs;

// The whole notice is spelled out, with the edited source's title inside it, so this constant fits
// only tests that edit a source titled exactly "Notes". The recognized-line test edits "scan.pdf"
// and therefore writes out its own text.
const QString kCalculationNotice = QStringLiteral(
    "The calculation was removed from the context because \u201CNotes\u201D was edited. Add it "
    "again from Calculate (Ctrl+Shift+U).");
const QString kComparisonNotice = QStringLiteral(
    "The comparison was removed from the context because \u201CNotes\u201D was edited. Add it "
    "again from Compare (Ctrl+Shift+U).");

// Wraps the session in small helpers. Sources come back from `add` and `scan` as copies, which
// serve as snapshots: a later edit shows only in what `source` finds by id, and a test compares
// the two to prove that nothing changed.
class SourcesTest : public SessionTest {
  protected:
    AssistSource add(const QString& text, std::optional<QString> title = std::nullopt,
                     AssistSourceKind kind = AssistSourceKind::pasted()) {
        // The result is dereferenced unchecked, so the text must be one that `addText` accepts.
        // Tests of refused text call `addText` directly.
        return *session().addText(text, std::move(kind), std::move(title));
    }
    // The pointer leads into the session's own list. Adding or removing a source can leave it
    // dangling, so look the source up again after such a step. Null means that no source has this
    // id, which is how tests prove a removal.
    const AssistSource* source(const Uuid& id) {
        for (const AssistSource& s : session().sources())
            if (s.id == id) return &s;
        return nullptr;
    }
    std::vector<QString> titles() {
        std::vector<QString> out;
        for (const AssistSource& s : session().sources()) out.push_back(s.title);
        return out;
    }
    // A scanned page read by text recognition: two lines, one page.
    AssistSource scan() {
        // Ranges are start and length. "Totl 12,50" fills 0 to 9, the line break sits at 10, and
        // "Date 3 May" starts at 11, also 10 long, which makes 21 characters in all. The ranges on
        // the page and in `ocrLines` must agree with this text, because the correction test checks
        // how they shift.
        AssistSource s;
        s.id = Uuid::random();
        s.kind = AssistSourceKind::document(QUrl::fromLocalFile(QStringLiteral("/tmp/scan.pdf")));
        s.title = QStringLiteral("scan.pdf");
        s.text = QStringLiteral("Totl 12,50\nDate 3 May");
        s.characterCount = s.text.size();
        AssistPageSpan page;
        page.number = 1;
        page.range = {0, s.text.size()};
        page.recognizedLines = std::vector<AssistRecognizedLine>{{{0, 10}, {}}, {{11, 10}, {}}};
        s.pages = std::vector<AssistPageSpan>{page};
        s.pageCount = 1;
        s.ocrLines = {
            {0, QStringLiteral("Totl 12,50"), QStringLiteral("Totl 12,50"), {0, 10}, {}, 1},
            {1, QStringLiteral("Date 3 May"), QStringLiteral("Date 3 May"), {11, 10}, {}, 1}};
        // `putSource` only appends and signals. Unlike `addText` it neither numbers the title nor
        // selects the source, so two scans may share the title "scan.pdf".
        session().putSource(s);
        return s;
    }
};

// A plain title counts as number 1, and the next number is one above the highest found. With
// "Pasted text" and "Pasted text 3" in use the answer is 4, so gaps are not filled. "Pasted text
// 2" alone still gives 3, although the plain title is free. A suffix that is no number, as in
// "Pasted text x", is ignored, while "+7" reads as 7.
TEST_F(SourcesTest, UniqueTitlesNumberAfterTheHighestInUse) {
    struct Case {
        std::vector<QString> existing;
        QString wanted;
        QString title;
    };
    const std::vector<Case> cases{
        {{}, QStringLiteral("Pasted text"), QStringLiteral("Pasted text")},
        {{QStringLiteral("Pasted text")},
         QStringLiteral("Pasted text"),
         QStringLiteral("Pasted text 2")},
        {{QStringLiteral("Pasted text"), QStringLiteral("Pasted text 3"),
          QStringLiteral("Pasted text x")},
         QStringLiteral("Pasted text"),
         QStringLiteral("Pasted text 4")},
        {{QStringLiteral("Pasted text 2")},
         QStringLiteral("Pasted text"),
         QStringLiteral("Pasted text 3")},
        {{QStringLiteral("Pasted texts"), QStringLiteral("Pasted text ")},
         QStringLiteral("Pasted text"),
         QStringLiteral("Pasted text")},
        {{QStringLiteral("Notes +7")}, QStringLiteral("Notes"), QStringLiteral("Notes 8")},
        // Canonically equivalent titles are the same title.
        {{QStringLiteral("Cafe\u0301")},
         QStringLiteral("Caf\u00E9"),
         QStringLiteral("Caf\u00E9 2")},
    };
    for (const Case& c : cases) {
        // Titles left from the previous case would otherwise count as in use and raise the
        // expected number.
        session().reset();
        for (const QString& t : c.existing) add(QStringLiteral("x"), t);
        // The titles went in as written, each unique already.
        EXPECT_EQ(titles(), c.existing);
        EXPECT_EQ(session().uniqueTitle(c.wanted), c.title) << c.wanted.toStdString();
    }
}

TEST_F(SourcesTest, AddTextKeepsTheTextAndRefusesBlankText) {
    // Clipboard text has a refusal message of its own; the selection below gets the general one.
    // Spaces, tabs and line breaks alone count as blank.
    session().addText(QStringLiteral("  "), AssistSourceKind::clipboard());
    EXPECT_EQ(session().contextMessage(), QStringLiteral("The clipboard has no text to add."));
    session().addText(QStringLiteral(" \n\t"), AssistSourceKind::selection(QStringLiteral("Mail")));
    EXPECT_EQ(session().contextMessage(), QStringLiteral("There is no text to add."));
    EXPECT_TRUE(session().sources().empty());

    const AssistSource hello = add(QStringLiteral("Hello"));
    EXPECT_EQ(hello.title, QStringLiteral("Pasted text"));
    EXPECT_EQ(hello.revision, 0);
    EXPECT_EQ(hello.characterCount, 5);
    EXPECT_EQ(session().selectedSourceID(), hello.id);
    // A successful add also clears the refusal message left by the calls above.
    EXPECT_FALSE(session().contextMessage());
    // Whitespace around real text is kept and counted: two spaces, "hi", a space and a line break
    // make 6.
    const AssistSource spaced = add(QStringLiteral("  hi \n"));
    EXPECT_EQ(spaced.title, QStringLiteral("Pasted text 2"));
    EXPECT_EQ(spaced.text, QStringLiteral("  hi \n"));
    EXPECT_EQ(spaced.characterCount, 6);
    // Numbering runs across kinds: a converted text that asks for "Pasted text" gets 3, because
    // pasted sources hold the first two titles.
    const AssistSource converted =
        add(QStringLiteral("{}"), QStringLiteral("Pasted text"), AssistSourceKind::converted());
    EXPECT_EQ(converted.title, QStringLiteral("Pasted text 3"));
}

TEST_F(SourcesTest, BlankTextKeepsTheNoticeAndEditsStepTheRevision) {
    // This refused add leaves a message behind, so that the test can show that adding a blank
    // source does not clear it, unlike a successful `addText`.
    session().addText(QString(), AssistSourceKind::pasted());
    session().addBlankText();
    ASSERT_EQ(session().sources().size(), 1u);
    const AssistSource blank = session().sources()[0];
    EXPECT_EQ(blank.title, QStringLiteral("Pasted text"));
    EXPECT_TRUE(blank.text.isEmpty());
    EXPECT_EQ(session().selectedSourceID(), blank.id);
    EXPECT_EQ(session().contextMessage(), QStringLiteral("There is no text to add."));

    int fits = session().fitGeneration();
    // Writing the text a source already has is no edit, so no new fit estimate is started.
    session().updateText(blank.id, QString());
    EXPECT_EQ(session().fitGeneration(), fits);
    // The emoji is two UTF-16 units but counts as one character: 6 for "Typed " and 1 more make 7,
    // where `QString::size()` would give 8.
    session().updateText(blank.id, QStringLiteral("Typed \U0001F600"));
    EXPECT_EQ(source(blank.id)->revision, 1);
    EXPECT_EQ(source(blank.id)->characterCount, 7);
    EXPECT_GT(session().fitGeneration(), fits);

    // Documents and pictures are not edited.
    AssistSource picture = scan();
    // `scan()` has already placed a source under the old id. Without a new one, `source` would
    // find that first entry instead of the picture.
    picture.id = Uuid::random();
    // The kind is changed so that this source is refused as a picture and does not merely repeat
    // the document case below.
    picture.kind = AssistSourceKind::clipboard();
    picture.image = AssistImage{};
    session().putSource(picture);
    const AssistSource document = scan();
    fits = session().fitGeneration();
    // The random id stands for a source that does not exist; updating it must be as harmless as
    // updating the two that cannot be edited.
    for (const Uuid& id : {picture.id, document.id, Uuid::random()})
        session().updateText(id, QStringLiteral("changed"));
    EXPECT_EQ(*source(picture.id), picture);
    EXPECT_EQ(*source(document.id), document);
    EXPECT_EQ(session().fitGeneration(), fits);
}

TEST_F(SourcesTest, DerivedSourceIsPlacedOnceAndItsTextReplaced) {
    const AssistSource a = *session().setComparison(QStringLiteral("A"), {});
    // Adding a source selects it, so the selection check below proves that setting the same
    // comparison again selects the comparison once more.
    add(QStringLiteral("other"));
    EXPECT_EQ(session().setComparison(QStringLiteral("A"), {})->id, a.id);
    EXPECT_EQ(session().selectedSourceID(), a.id);
    EXPECT_EQ(source(a.id)->revision, 0);
    EXPECT_EQ(session().sources().size(), 2u);

    const int fits = session().fitGeneration();
    // New text replaces the old in place: the id stays and the revision goes from 0 to 1, so
    // references by id remain valid.
    const AssistSource b = *session().setComparison(QStringLiteral("B"), {});
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.title, QStringLiteral("Comparison"));
    EXPECT_EQ(b.text, QStringLiteral("B"));
    EXPECT_EQ(b.revision, 1);
    EXPECT_FALSE(session().inspectedPassage());
    EXPECT_FALSE(session().inspectedRequestTurnID());
    // The changed text is estimated again.
    EXPECT_GT(session().fitGeneration(), fits);

    // An empty result keeps the source and the inputs it had.
    const Uuid input = add(QStringLiteral("12")).id;
    // Each input pairs a source id with the revision the result was computed from. Later edits are
    // judged against that pair.
    const AssistSource calculation = *session().setCalculation(QStringLiteral("12"), {{input, 0}});
    EXPECT_FALSE(session().setCalculation(QString(), {}));
    EXPECT_EQ(*source(calculation.id), calculation);
    EXPECT_EQ(session().calculationInputs(), (Inputs{{input, 0}}));

    // A title already in use gets a number.
    add(QStringLiteral("x"), QStringLiteral("Requirements check"));
    EXPECT_EQ(session().setCheck(QStringLiteral("3 of 4"), {})->title,
              QStringLiteral("Requirements check 2"));
}

// A derived source lives only as long as its inputs stay at the revisions recorded with it. The
// steps go from an edit of a source that is no input, through an update that changes nothing, to a
// real edit of an input.
TEST_F(SourcesTest, EditsRemoveWhatWasDerivedFromAnOlderRevision) {
    const Uuid notes = add(QStringLiteral("Lunch 12"), QStringLiteral("Notes")).id;
    const Uuid other = add(QStringLiteral("Taxi 30")).id;
    session().updateText(other, QStringLiteral("Taxi 31"));
    session().updateText(other, QStringLiteral("Taxi 32"));
    // `other` was edited twice, so its current revision is 2. Recording 0 here would describe a
    // result that is already out of date.
    const AssistSource calculation =
        *session().setCalculation(QStringLiteral("42"), {{notes, 0}, {other, 2}});
    const Uuid unrelated = add(QStringLiteral("x")).id;

    session().updateText(unrelated, QStringLiteral("y"));
    EXPECT_TRUE(source(calculation.id));
    // Still the revision it was computed from: kept.
    EXPECT_TRUE(source(other));
    // The calculation must be selected before it is removed, or the check at the end could not
    // show the selection moving.
    session().select(calculation.id);
    session().updateText(other, QStringLiteral("Taxi 32"));
    EXPECT_TRUE(source(calculation.id));

    // This takes `notes` from revision 0 to 1, past the recorded 0. The calculation goes, its
    // inputs are cleared and the notice names the edited source.
    session().updateText(notes, QStringLiteral("Lunch 13"));
    EXPECT_FALSE(source(calculation.id));
    EXPECT_TRUE(session().calculationInputs().empty());
    EXPECT_EQ(session().contextMessage(), kCalculationNotice);
    // The selection moves to the last source left.
    EXPECT_EQ(session().selectedSourceID(), unrelated);
}

TEST_F(SourcesTest, OneEditRemovesBothDerivedSourcesWithNoticesInOrder) {
    const Uuid notes = add(QStringLiteral("Lunch 12"), QStringLiteral("Notes")).id;
    // The comparison is placed before the calculation, yet the calculation's notice is expected
    // first. The order of the notices is therefore fixed and does not follow the order of the
    // sources.
    const AssistSource comparison =
        *session().setComparison(QStringLiteral("12 -> 13"), {{notes, 0}});
    session().setCalculation(QStringLiteral("12"), {{notes, 0}});
    session().updateText(notes, QStringLiteral("Lunch 13"));
    EXPECT_EQ(session().sources().size(), 1u);
    EXPECT_EQ(session().contextMessage(), kCalculationNotice + u' ' + kComparisonNotice);

    // A later result of the tool comes back as a new source.
    const AssistSource again = *session().setComparison(QStringLiteral("13"), {{notes, 1}});
    EXPECT_NE(again.id, comparison.id);
    EXPECT_EQ(again.revision, 0);
}

TEST_F(SourcesTest, CorrectingARecognizedLine) {
    const AssistSource page = scan();
    // Three calls that must change nothing: a line index that does not exist, the wording the line
    // already has, and an unknown source.
    session().updateOCRLine(page.id, 7, QStringLiteral("x"));
    session().updateOCRLine(page.id, 0, QStringLiteral("Totl 12,50"));
    session().updateOCRLine(Uuid::random(), 0, QStringLiteral("x"));
    EXPECT_EQ(*source(page.id), page);

    session().setCalculation(QStringLiteral("12,50"), {{page.id, 0}});
    const int fits = session().fitGeneration();
    // "Total 12,50" is one character longer than the line it replaces. The second line therefore
    // moves from 11 to 12 with its length unchanged, and the page grows from 21 to 22. The
    // revision steps as for a plain edit, which also removes the calculation, while `original`
    // keeps the recognized wording.
    session().updateOCRLine(page.id, 0, QStringLiteral("Total 12,50"));
    const AssistSource* corrected = source(page.id);
    EXPECT_EQ(corrected->text, QStringLiteral("Total 12,50\nDate 3 May"));
    EXPECT_EQ(corrected->revision, 1);
    EXPECT_EQ(corrected->ocrLines[0].original, QStringLiteral("Totl 12,50"));
    EXPECT_EQ(corrected->ocrLines[1].range, (TextRange{12, 10}));
    EXPECT_EQ((*corrected->pages)[0].range, (TextRange{0, 22}));
    EXPECT_GT(session().fitGeneration(), fits);
    EXPECT_EQ(
        session().contextMessage(),
        QStringLiteral("The calculation was removed from the context because \u201Cscan.pdf\u201D "
                       "was edited. Add it again from Calculate (Ctrl+Shift+U)."));

    // The next question's passages carry the correction and the recognized wording.
    script->events = answer({QStringLiteral("Done.")});
    const AssistTurn& turn = askAndWait(QStringLiteral("What is the total?"));
    ASSERT_FALSE(turn.sentPassages.empty());
    EXPECT_TRUE(turn.sentPassages[0].correctedByYou);
    EXPECT_TRUE(turn.prompt->user.contains(QStringLiteral("Total 12,50")));
}

TEST_F(SourcesTest, PinningAPageOfAPagedSource) {
    const AssistSource text = add(QStringLiteral("plain"));
    const AssistSource page = scan();
    // Page numbers start at 1, so page 0 is refused even for a paged source, and a source without
    // pages cannot be pinned at all.
    for (const auto& [number, id] : std::vector<std::pair<int, Uuid>>{{0, page.id}, {3, text.id}}) {
        session().pinOpenPage(number, id);
        EXPECT_FALSE(session().pinnedPage());
    }
    session().pinOpenPage(3, page.id);
    EXPECT_EQ(session().pinnedPage(), (AssistPagePin{page.id, 3}));
    EXPECT_EQ(session().contextMessage(), QStringLiteral("The next question asks about page 3."));
}

TEST_F(SourcesTest, InspectorsOpenOneAtATime) {
    const AssistSource notes = add(QStringLiteral("Lunch cost 12 EUR."));
    add(QStringLiteral("Other text."));
    script->events = answer({QStringLiteral("It was 12 EUR [P1].")});
    // A copy, unlike the reference `askAndWait` returns, so it stays valid while the session goes
    // on changing its turns.
    const AssistTurn turn = askAndWait(QStringLiteral("What did lunch cost?"));
    ASSERT_TRUE(waitForIdle());
    const QString sent = turn.sentPassages.at(0).id;

    // A passage is found only by its own id within its own turn: first the passage is unknown,
    // then the turn.
    session().inspect(QStringLiteral("P999"), turn.id);
    session().inspect(sent, Uuid::random());
    EXPECT_FALSE(session().inspectedPassage());

    session().inspectRequest(turn.id);
    EXPECT_EQ(session().inspectedRequestTurnID(), turn.id);
    // Opening the passage closes the request inspector, and further down the request closes the
    // passage. Inspecting a passage also selects the source it came from.
    session().inspect(sent, turn.id);
    EXPECT_FALSE(session().inspectedRequestTurnID());
    EXPECT_EQ(session().inspectedPassage(), turn.sentPassages.at(0));
    EXPECT_EQ(session().selectedSourceID(), turn.sentPassages.at(0).sourceID);

    // A plain edit leaves the passage inspector open.
    session().updateText(notes.id, QStringLiteral("Lunch cost 13 EUR."));
    EXPECT_TRUE(session().inspectedPassage());
    session().inspectRequest(turn.id);
    EXPECT_FALSE(session().inspectedPassage());
    session().closeInspection();
    EXPECT_FALSE(session().inspectedRequestTurnID());

    // A turn still preparing has no request to show.
    script->holdAvailability = true;
    // Plain `ask` is needed here: `askAndWait` waits for the turn to leave preparing, which the
    // held availability check prevents.
    session().ask(QStringLiteral("Next?"));
    session().inspectRequest(session().turns().back().id);
    EXPECT_FALSE(session().inspectedRequestTurnID());
}

TEST_F(SourcesTest, LastAnswerTurnSkipsTurnsWithoutAnswerText) {
    EXPECT_EQ(session().lastAnswerTurn(), nullptr);
    script->events = answer({QStringLiteral("One.")});
    askAndWait(QStringLiteral("First?"));
    ASSERT_TRUE(waitForIdle());
    script->events = answer({QStringLiteral("Two.")});
    askAndWait(QStringLiteral("Second?"));
    ASSERT_TRUE(waitForIdle());
    // With its events held, the third turn gets past preparing but has no answer text, so the
    // second turn, at index 1, must still be found.
    script->holdEvents = true;
    askAndWait(QStringLiteral("Third?"));
    ASSERT_EQ(session().turns().size(), 3u);
    ASSERT_NE(session().lastAnswerTurn(), nullptr);
    EXPECT_EQ(session().lastAnswerTurn()->id, session().turns()[1].id);
}

}  // namespace
}  // namespace tarnix::assist
