/*
 * Drives the model step by step, with a wait that the tests fire by hand and a pool they drain, so
 * nothing depends on real time. A test typically changes the sources, the selection or a choice,
 * calls schedule(), then finish(), which fires the wait, lets the pool work and delivers the
 * queued answer. Stopping between these steps lets a test put an edit, a reset or the model's
 * destruction at a chosen point of a run. The last test calls the static convert() directly and
 * needs none of this.
 */
#include "assist/compare_convert/convert_model.h"
#include "assist/compare_convert/test_print.h"
#include "assist/compare_convert/tool_model_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "testing/qt_test_app.h"

namespace tarnix::assist {
namespace {

using Model = AssistConvertModel;

// The three texts differ in what they suggest: b is read as a timestamp, while c gets no
// suggestion and, being last, is the text converted when nothing is chosen or selected.
class ConvertModelTest : public ::testing::Test {
  protected:
    ConvertModelTest() {
        qt_test::qtTestApp();
        auto manual = std::make_unique<ManualWait>();
        // The model owns the wait; this plain pointer is valid only as long as the model exists.
        wait = manual.get();
        // The callback reads the fixture's field at every schedule(), so a test changes the zone
        // or locale by assigning to it.
        model = std::make_unique<Model>(std::move(manual), &pool, [this] { return environment; });
        model->setSurroundings(&surroundings);
        a = testing::textSource(u"A"_qs, u"{\"a\": 1}"_qs);
        b = testing::textSource(u"B"_qs, u"1700000000"_qs);
        c = testing::textSource(u"C"_qs, u"just words"_qs);
        sources = {a, b, c};
    }

    // The order matters: a job posts its answer before it ends, so once the pool is done the
    // answer is in the queue. Sending the events first could miss it.
    void drain() {
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    void finish() {
        wait->fire();
        drain();
    }
    QString sourceTitle() const {
        const auto s = model->source();
        return s ? s->title : u"(none)"_qs;
    }
    // Changes the fixture's copy and the entry with the same id in the context. The raised
    // revision is what tells the model of the edit, as its key doesn't contain the text.
    void edit(AssistSource& s, const QString& text) {
        s.text = text;
        ++s.revision;
        for (AssistSource& in : sources)
            if (in.id == s.id) in = s;
    }

    // Declared before the model and so destroyed after it; the pool's destructor waits for jobs
    // that are still running.
    QThreadPool pool;
    ManualWait* wait = nullptr;
    FixedSources surroundings;
    // These references point into surroundings, which therefore has to be declared before them.
    std::vector<AssistSource>& sources = surroundings.sources;
    std::optional<Uuid>& selected = surroundings.selected;
    QStringList& announced = surroundings.announced;
    std::unique_ptr<Model> model;
    Model::Environment environment{u"UTC"_qs, u"en_US"_qs};
    AssistSource a, b, c;
};

TEST_F(ConvertModelTest, TheTextConverted) {
    // No choice, no selection: the last candidate.
    EXPECT_EQ(sourceTitle(), u"C"_qs);
    // The selection.
    selected = a.id;
    EXPECT_EQ(sourceTitle(), u"A"_qs);
    // A hold wins over the selection while its new text is selected.
    model->setHold(Model::Hold{b.id, a.id});
    EXPECT_EQ(sourceTitle(), u"B"_qs);
    // The choice wins over everything.
    model->setSourceChoice(c.id);
    EXPECT_EQ(sourceTitle(), u"C"_qs);
    // A chosen text that left the context is passed over, not forgotten.
    sources = {a, b};
    // With C gone the hold decides again: A is still selected, so B comes before A.
    EXPECT_EQ(sourceTitle(), u"B"_qs);
    sources = {a, b, c};
    EXPECT_EQ(sourceTitle(), u"C"_qs);
    model->setSourceChoice(std::nullopt);

    // Selecting another text drops the hold at the next schedule, even
    // while the pane is hidden; so does selecting nothing.
    selected = c.id;
    // The hold is still set, but source() ignores it as C is selected. No schedule() has run yet,
    // so going back to A keeps it alive.
    EXPECT_EQ(sourceTitle(), u"C"_qs);
    selected = a.id;
    model->schedule();
    EXPECT_TRUE(model->hold());
    selected = c.id;
    model->schedule();
    EXPECT_FALSE(model->hold());
    model->setHold(Model::Hold{b.id, c.id});
    selected.reset();
    model->schedule();
    EXPECT_FALSE(model->hold());

    // The assistant's own results are never converted.
    sources = {testing::textSource(u"calc"_qs, u"1"_qs, AssistSourceKind::calculation()),
               testing::textSource(u"cmp"_qs, u"2"_qs, AssistSourceKind::comparison()),
               testing::textSource(u"chk"_qs, u"3"_qs, AssistSourceKind::check())};
    EXPECT_TRUE(model->candidates().empty());
    EXPECT_EQ(sourceTitle(), u"(none)"_qs);
    // A converted text is a candidate, unlike the three kinds above, so one conversion can feed
    // the next.
    sources.push_back(testing::textSource(u"conv"_qs, u"4"_qs, AssistSourceKind::converted()));
    EXPECT_EQ(sourceTitle(), u"conv"_qs);
}

TEST_F(ConvertModelTest, ConvertsWithTheSuggestionOrTheChoice) {
    QSignalSpy versions(model.get(), &Model::versionChanged);
    selected = b.id;
    model->schedule();
    EXPECT_FALSE(wait->pending());  // hidden

    model->setActive(true);
    model->setAnnounceNextResult(true);
    model->schedule();
    EXPECT_TRUE(model->isConverting());
    finish();
    EXPECT_FALSE(model->isConverting());
    EXPECT_EQ(model->suggested(), AssistConversion::timestamps);
    EXPECT_TRUE(model->isSuggestion());
    ASSERT_TRUE(model->result());
    EXPECT_TRUE(model->result()->summary.startsWith(u"Converted 1 timestamp."_qs));
    EXPECT_TRUE(model->isCurrent());
    EXPECT_EQ(model->resultConversion(), AssistConversion::timestamps);
    // A new text source starts at revision 1, which edit() then raises.
    EXPECT_EQ(model->resultSource(), (Model::ResultSource{b.id, 1, u"B"_qs}));
    EXPECT_EQ(announced, QStringList{model->result()->summary});
    // Only the published answer counts: the first active schedule() found no result to clear.
    EXPECT_EQ(versions.count(), 1);

    // The pane shown again with nothing changed: no run, no announcement.
    model->setAnnounceNextResult(true);
    model->schedule();
    EXPECT_FALSE(wait->pending());
    EXPECT_FALSE(model->announceNextResult());

    // Picking the suggested conversion is a new key all the same.
    model->setConversionChoice(AssistConversion::timestamps);
    model->setAnnounceNextResult(true);
    model->schedule();
    EXPECT_FALSE(model->result());
    EXPECT_FALSE(model->suggested());
    finish();
    EXPECT_FALSE(model->suggested());
    EXPECT_FALSE(model->isSuggestion());
    EXPECT_TRUE(model->isCurrent());
    EXPECT_EQ(announced.size(), 2);

    // Another pick makes the shown result outdated at once.
    model->setConversionChoice(AssistConversion::encodeURL);
    // No schedule() has run since the pick; isCurrent() compares the choice with the result's
    // conversion by itself.
    EXPECT_FALSE(model->isCurrent());

    // No choice and nothing suggested: no result, and the announcement says so.
    model->setConversionChoice(std::nullopt);
    selected = c.id;
    model->setAnnounceNextResult(true);
    model->schedule();
    finish();
    EXPECT_FALSE(model->result());
    EXPECT_FALSE(model->suggested());
    EXPECT_FALSE(model->isCurrent());
    EXPECT_EQ(announced.back(), u"No conversion suggested for this text. Choose a conversion."_qs);

    // Nothing to convert: everything cleared, nothing announced.
    model->setConversionChoice(AssistConversion::formatJSON);
    // The text "just words" is not JSON, yet a result is expected: a failed conversion is a result
    // too, unlike a run without a suggestion.
    model->schedule();
    finish();
    ASSERT_TRUE(model->result());
    const std::uint64_t before = model->version();
    sources.clear();
    model->setAnnounceNextResult(true);
    model->schedule();
    EXPECT_FALSE(model->result());
    EXPECT_FALSE(model->resultSource());
    // One step for clearing the result; no run follows that could add another.
    EXPECT_EQ(model->version(), before + 1);
    // The three are the suggested run, the chosen run and the missing suggestion. The JSON run was
    // not asked to announce.
    EXPECT_EQ(announced.size(), 3);
}

// Covers the two ways an old text could show up late: as a result still displayed, and as an
// answer already on its way.
TEST_F(ConvertModelTest, EditsAndStaleAnswers) {
    model->setActive(true);
    model->setConversionChoice(AssistConversion::cleanWhitespace);
    model->schedule();
    finish();
    ASSERT_TRUE(model->result());
    const std::uint64_t shown = model->version();

    // An edit drops the result at once; the run for the old text is dropped.
    edit(c, u"first  "_qs);
    EXPECT_FALSE(model->isCurrent());
    model->schedule();
    EXPECT_FALSE(model->result());
    EXPECT_EQ(model->version(), shown + 1);
    // The job for "first" ends here, but its answer stays in the event queue while the next edit
    // starts a newer run. Delivering it then must change nothing.
    wait->fire();
    pool.waitForDone();
    edit(c, u"second  "_qs);
    model->schedule();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(model->result());
    EXPECT_TRUE(model->isConverting());
    finish();
    ASSERT_TRUE(model->result());
    EXPECT_EQ(model->result()->output, u"second"_qs);
    EXPECT_EQ(model->resultSource()->revision, c.revision);

    // A burst of edits within the wait gives one run.
    const int starts = wait->starts;
    for (int k = 0; k < 4; ++k) {
        edit(c, u"x "_qs + QString::number(k));
        model->schedule();
    }
    // The wait is started for every edit, but each start replaces the one before, so firing it
    // once converts only the last text, "x 3".
    EXPECT_EQ(wait->starts, starts + 4);
    finish();
    EXPECT_EQ(model->result()->output, u"x 3"_qs);
}

// The text and its revision stay the same throughout; only the environment part of the key
// changes. The timestamp 1700000000 is 22:13:20 in UTC and, five hours behind, 17:13:20 in New
// York.
TEST_F(ConvertModelTest, AZoneChangeConvertsAgain) {
    selected = b.id;
    model->setActive(true);
    model->schedule();
    finish();
    ASSERT_TRUE(model->result() && model->result()->output);
    EXPECT_TRUE(model->result()->output->contains(
        u"  Local:     Tuesday 14 November 2023, 22:13:20 UTC"_qs));

    environment.timeZone = u"America/New_York"_qs;
    model->schedule();
    EXPECT_FALSE(model->result());
    finish();
    ASSERT_TRUE(model->result() && model->result()->output);
    EXPECT_TRUE(model->result()->output->contains(
        u"  Local:     Tuesday 14 November 2023, 17:13:20 EST (America/New_York, UTC-5)"_qs))
        << model->result()->output->toStdString();
    EXPECT_TRUE(model->result()->summary.endsWith(u"Local time is America/New_York."_qs));

    // The locale is part of the inputs too.
    environment.locale = u"de_DE"_qs;
    // A pending wait is proof enough that the key differs, so the run itself is not carried out.
    model->schedule();
    EXPECT_TRUE(wait->pending());
}

TEST_F(ConvertModelTest, ErrorPassage) {
    // A case without a line expects no passage at all; its number is then not looked at.
    const struct {
        const char* name;
        QString text;
        AssistConversion conversion;
        std::optional<QString> line;
        int number;
    } cases[] = {
        // Stops at the "_" on line 2.
        {"inside", u"QUJD\nab+c_d\nQUJD"_qs, AssistConversion::decodeBase64, u"ab+c_d"_qs, 2},
        // The error range starts at the end of the text: the line of the
        // last character.
        {"at the end", u"[\n1,\n2"_qs, AssistConversion::formatJSON, u"2"_qs, 3},
        {"after a final line break", u"{\"a\":\n1\n"_qs, AssistConversion::formatJSON, u"1"_qs, 2},
        {"no error range", u"[1]"_qs, AssistConversion::formatJSON, std::nullopt, 0},
    };
    model->setActive(true);
    // The cases share one model. Each edit raises the revision, so every round gets a new key and
    // a fresh result.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        edit(c, t.text);
        model->setConversionChoice(t.conversion);
        model->schedule();
        finish();
        ASSERT_TRUE(model->result());
        const std::optional<AssistPassage> passage = model->errorPassage();
        ASSERT_EQ(passage.has_value(), t.line.has_value());
        if (!passage) continue;
        EXPECT_EQ(passage->text, *t.line);
        EXPECT_EQ(passage->lineStart, t.number);
        EXPECT_EQ(passage->lineEnd, t.number);
        EXPECT_EQ(passage->id, u"X1"_qs);
        EXPECT_EQ(passage->sourceID, c.id);
        EXPECT_EQ(passage->sourceRevision, c.revision);
        // Ties the range to the source's own offsets: in the first case it starts at 5, after
        // "QUJD" and its line break, and covers the 6 characters of "ab+c_d".
        EXPECT_EQ(c.text.mid(passage->range.location, passage->range.length), *t.line);
    }
    // Once the text is edited, the passage no longer exists.
    edit(c, u"[1,"_qs);
    model->schedule();
    finish();
    ASSERT_TRUE(model->errorPassage());
    // Deliberately not followed by schedule(): the old result is still held, and the revision
    // alone has to rule out its passage.
    edit(c, u"[1,,"_qs);
    EXPECT_FALSE(model->errorPassage());
}

TEST_F(ConvertModelTest, ResetWhileWaitingOrConverting) {
    model->setActive(true);
    model->setSourceChoice(a.id);
    model->setConversionChoice(AssistConversion::minifyJSON);
    model->setHold(Model::Hold{b.id, c.id});
    model->setAnnounceNextResult(true);
    model->schedule();
    EXPECT_TRUE(wait->pending());
    model->reset();
    EXPECT_FALSE(model->isConverting());
    EXPECT_FALSE(wait->pending());
    EXPECT_FALSE(model->sourceChoice());
    EXPECT_FALSE(model->conversionChoice());
    EXPECT_FALSE(model->hold());
    EXPECT_FALSE(model->announceNextResult());

    // Converting: the answer is dropped.
    model->setConversionChoice(AssistConversion::minifyJSON);
    model->schedule();
    // The job may be waiting, running or finished when the reset comes. The outcome is the same,
    // because its answer can be delivered only in drain().
    wait->fire();
    model->reset();
    EXPECT_FALSE(model->isConverting());
    drain();
    EXPECT_FALSE(model->result());
    EXPECT_TRUE(announced.isEmpty());

    // A model gone before its answer publishes nothing.
    model->schedule();
    // Has to come before the model is destroyed, since the wait goes with it.
    wait->fire();
    model.reset();
    drain();
}

TEST(ConvertRunTest, TheShownOutputIsCapped) {
    const Model::Environment environment{u"UTC"_qs, u"en_US"_qs};
    const auto run = [&](qsizetype length) {
        // A text of only "a" has no whitespace to clean, so the output is as long as the input and
        // the limit can be hit exactly.
        return Model::convert(QString(length, u'a'), AssistConversion::cleanWhitespace, environment)
            .result;
    };
    const auto exact = run(AssistConverter::maxOutput);
    ASSERT_TRUE(exact && exact->output);
    EXPECT_EQ(exact->output->size(), AssistConverter::maxOutput);
    // One character over the limit gives the fixed too-large result, not a shortened text.
    EXPECT_EQ(run(AssistConverter::maxOutput + 1), AssistConverter::tooLarge());

    // A cancelled run has no result.
    auto cancelled = ReadCancellation::make();
    cancelled->cancel();
    const Model::Answer answer =
        Model::convert(u"1700000000"_qs, std::nullopt, environment, cancelled);
    // The suggestion is worked out before the cancellation is checked, so it survives while the
    // result doesn't.
    EXPECT_EQ(answer.suggested, AssistConversion::timestamps);
    EXPECT_FALSE(answer.result);
}

}  // namespace
}  // namespace tarnix::assist
