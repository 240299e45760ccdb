/*
 * Tests the check model without real time or threads. A manual clock fires the wait, the runner
 * stores the work in `pending`, and finishWork() runs it on the test's own thread and delivers the
 * queued result. The tests edit `sources` directly and then call schedule(), since the model is
 * not told of such edits.
 */
#include "assist/check/check_model.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QUrl>

#include <unicode/gregocal.h>

#include "assist/check/check_test_support.h"
#include "assist/session/manual_session_clock.h"
#include "testing/qt_test_app.h"

namespace tarnix::assist {
namespace {

using namespace std::chrono_literals;

// Gives a fresh random id and revision 1. A test that edits the text must raise the revision as
// well, because the model compares revisions and not texts.
AssistSource source(const QString& title, const QString& text = u"- Be kind."_qs,
                    AssistSourceKind kind = AssistSourceKind::pasted()) {
    AssistSource s;
    s.id = Uuid::random();
    s.title = title;
    s.text = text;
    s.kind = std::move(kind);
    s.revision = 1;
    return s;
}

// The title equals the file name; the model takes the name it compares from the URL.
AssistSource document(const QString& file, const QString& text) {
    return source(file, text, AssistSourceKind::document(QUrl::fromLocalFile(u"/docs/"_qs + file)));
}

// The model on a manual clock, with a runner that holds the work until the
// test runs it, and the sources and announcements in plain view.
class CheckModelTest : public EnglishTest {
  protected:
    CheckModelTest()
        : clock(std::make_shared<ManualSessionClock>(
              std::chrono::milliseconds(std::int64_t(at(2025, 3, 14, 10))))),
          model(clock, [this](std::function<void()> work) { pending.push_back(std::move(work)); }) {
        // A fixed zone keeps the day boundary the same on every machine.
        model.setTimeZone(
            std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("Europe/London")));
        model.setSurroundings(&surroundings);
    }

    static UDate at(int y, int m, int d, int h) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Europe/London"));
        icu::GregorianCalendar calendar(*zone, status);
        calendar.clear();
        // ICU counts months from 0, so March, passed as 3, becomes 2. The clear() before it leaves
        // seconds and milliseconds at zero.
        calendar.set(y, m - 1, d, h, 0);
        return calendar.getTime(status);
    }

    // Runs the held work and delivers its result.
    void finishWork() {
        // Taken out first, so that work added meanwhile would wait for the next call instead of
        // growing the list being looped over.
        auto work = std::move(pending);
        pending.clear();
        for (auto& w : work) w();
        // No event loop runs in these tests, so without this the queued apply() would never be
        // reached.
        QCoreApplication::sendPostedEvents();
    }

    void checkNow() {
        // The same length as the model's wait; the two have to change together.
        clock->advance(120ms);
        finishWork();
    }

    // The application object first: the model posts its results to it.
    QCoreApplication& app = qt_test::qtTestApp();
    FixedSources surroundings;
    // A reference into `surroundings`, which must therefore be declared before it.
    std::vector<AssistSource>& sources = surroundings.sources;
    QStringList& announced = surroundings.announced;
    std::vector<std::function<void()>> pending;
    std::shared_ptr<ManualSessionClock> clock;
    // Declared last, so it is built after the clock it takes and destroyed before `surroundings`
    // and `pending`, which it points to or writes into.
    AssistCheckModel model;
};

// The cases cover a brief found by title, no telling title (the first source is the brief, the
// last the draft), a title that matches both patterns and loses to a plainer one, and a single
// source, which leaves no draft.
TEST_F(CheckModelTest, SidesByTitleAndChoice) {
    const struct {
        std::vector<const char16_t*> titles;
        const char16_t* brief;
        const char16_t* draft;
    } cases[] = {
        {{u"Essay draft", u"Assignment brief"}, u"Assignment brief", u"Essay draft"},
        {{u"Notes", u"Text"}, u"Notes", u"Text"},
        {{u"Final version", u"Call for proposals"}, u"Call for proposals", u"Final version"},
        {{u"Notes", u"Final task brief", u"Assignment"}, u"Assignment", u"Final task brief"},
        {{u"Only one"}, u"Only one", nullptr},
    };
    for (const auto& c : cases) {
        sources.clear();
        for (const char16_t* t : c.titles) sources.push_back(source(QString::fromUtf16(t)));
        const auto s = model.sides();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->brief.title, QString::fromUtf16(c.brief));
        EXPECT_EQ(s->draft ? std::optional(s->draft->title) : std::nullopt,
                  c.draft ? std::optional(QString::fromUtf16(c.draft)) : std::nullopt);
    }
    // A calculation is the assistant's own result, so the context counts as empty although it
    // holds a source.
    sources = {source(u"Calc"_qs, u"x"_qs, AssistSourceKind::calculation())};
    EXPECT_TRUE(model.candidates().empty());
    EXPECT_FALSE(model.sides());
}

TEST_F(CheckModelTest, ChoosingAndSwapping) {
    sources = {source(u"Assignment brief"_qs), source(u"Essay"_qs), source(u"Notes"_qs)};
    model.setActive(true);
    EXPECT_EQ(model.sides()->draft->title, u"Notes"_qs);
    // Choosing the draft as the brief trades places.
    model.chooseBrief(sources[2].id);
    EXPECT_EQ(model.sides()->brief.title, u"Notes"_qs);
    EXPECT_EQ(model.sides()->draft->title, u"Assignment brief"_qs);
    // The brief stays "Notes" because chooseBrief() and chooseDraft() store both ids.
    model.chooseDraft(sources[1].id);
    EXPECT_EQ(model.sides()->draft->title, u"Essay"_qs);
    model.swapSides();
    EXPECT_EQ(model.sides()->brief.title, u"Essay"_qs);
    EXPECT_EQ(model.sides()->draft->title, u"Notes"_qs);
    // A chosen brief that leaves the context: picked by title again, while
    // the choice keeps its id until the next one.
    const Uuid essay = sources[1].id;
    // The draft choice "Notes" is still present and is kept out of the search for a brief, so
    // "Assignment brief" is the one left.
    sources.erase(sources.begin() + 1);
    EXPECT_EQ(model.sides()->brief.title, u"Assignment brief"_qs);
    EXPECT_EQ(model.briefChoice(), essay);
}

// Schedules at 0, 60 and 120 ms. Every new revision replaces the timer, so the work starts at 240
// ms and not at 120 or 180.
TEST_F(CheckModelTest, SchedulingWaitsAndCoalesces) {
    sources = {source(u"Brief"_qs, u"- At most 3 words."_qs), source(u"Draft"_qs, u"one two"_qs)};
    model.schedule();  // not active: nothing
    EXPECT_FALSE(model.isChecking());
    model.setActive(true);
    model.setAnnounceNextResult(true);
    model.schedule();
    // True from the start of the wait, before any work has been handed to the runner.
    EXPECT_TRUE(model.isChecking());
    // Two edits within the wait: one check, for the last revision.
    clock->advance(60ms);
    sources[1].text = u"one two three"_qs;
    sources[1].revision = 2;
    model.schedule();
    clock->advance(60ms);
    sources[1].text = u"one two three four"_qs;
    sources[1].revision = 3;
    model.schedule();
    // Reaches 239 ms, one short of the end of the last wait; the next step brings it to 240.
    clock->advance(119ms);
    EXPECT_TRUE(pending.empty());
    clock->advance(1ms);
    ASSERT_EQ(pending.size(), 1u);
    finishWork();
    ASSERT_TRUE(model.report());
    EXPECT_EQ(model.report()->draft->revision, 3);
    // The checked text is revision 3 with four words, one over the limit of three.
    EXPECT_EQ(model.report()->results[0].status, AssistCheckReport::Status::notMet);
    EXPECT_TRUE(model.isCurrent());
    EXPECT_EQ(announced, QStringList{u"1 requirement: 1 not met."_qs});
    // A later edit is checked without an announcement.
    sources[1].revision = 4;
    // The new revision alone changes the key. The request to announce was used up by the first
    // result, so the count stays at 1.
    model.schedule();
    EXPECT_FALSE(model.isCurrent());
    checkNow();
    EXPECT_TRUE(model.isCurrent());
    EXPECT_EQ(announced.size(), 1);
}

TEST_F(CheckModelTest, StaleResultsAreDropped) {
    sources = {source(u"Brief"_qs, u"- At most 3 words."_qs), source(u"Draft"_qs, u"one"_qs)};
    model.setActive(true);
    model.schedule();
    clock->advance(120ms);
    ASSERT_EQ(pending.size(), 1u);
    auto first = std::move(pending.front());
    pending.clear();
    // The draft changes while the first check runs: its result never shows.
    sources[1].revision = 2;
    model.schedule();
    // Runs the superseded work to its end; apply() refuses the result because run_ has moved on
    // and the flag it carries is cancelled.
    first();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(model.report());
    // Still true on behalf of the second check, whose wait has not ended.
    EXPECT_TRUE(model.isChecking());
    checkNow();
    EXPECT_EQ(model.report()->draft->revision, 2);

    // A new day makes the report stale until it is checked again.
    const int version = model.version();
    // From 10:00 on 14 March to 10:00 on 15 March: no revision changes, only the day in the key.
    clock->advance(std::chrono::hours(24));
    EXPECT_FALSE(model.isCurrent());
    model.schedule();
    EXPECT_FALSE(model.report());
    // Clearing the report raises the version once; the next result will raise it again.
    EXPECT_EQ(model.version(), version + 1);
    checkNow();
    EXPECT_TRUE(model.isCurrent());

    // No sources: the report is cleared.
    sources.clear();
    model.schedule();
    EXPECT_FALSE(model.report());
    EXPECT_FALSE(model.isChecking());
}

TEST_F(CheckModelTest, SteppingAndEvidence) {
    sources = {
        source(u"Brief"_qs,
               u"- Use the phrase “net zero”.\n- Be kind.\n- Include a Methods section.\n"_qs),
        source(u"Draft"_qs, u"# Methods\nnet zero\nnet zero\nnet zero\n"_qs)};
    model.setActive(true);
    model.schedule();
    // There is nothing to step through while the first check is waiting.
    EXPECT_FALSE(model.moveToResult(false));
    checkNow();
    ASSERT_EQ(model.report()->results.size(), 3u);
    // With nothing selected, stepping backwards starts at the last of the three results; stepping
    // forwards then wraps to the first.
    EXPECT_EQ(model.moveToResult(true)->id(), 3);
    EXPECT_EQ(model.moveToResult(false)->id(), 1);
    EXPECT_EQ(model.moveToResult(true)->id(), 3);

    model.select(1);
    std::vector<QString> ids;
    // Four steps over three occurrences of the phrase, so the last step returns to the first line.
    for (int i = 0; i < 4; ++i) ids.push_back(model.nextEvidence()->passage.id);
    EXPECT_EQ(ids, (std::vector{u"E1.1"_qs, u"E1.2"_qs, u"E1.3"_qs, u"E1.1"_qs}));
    model.select(3);
    EXPECT_EQ(model.nextEvidence()->passage.id, u"E3.1"_qs);
    model.select(2);
    // This requirement has no evidence lines, so there is no step to take.
    EXPECT_FALSE(model.nextEvidence());

    // The three lines have indexes 0 to 2, so 3 fails, yet result 1 is selected, as the next line
    // shows.
    EXPECT_FALSE(model.evidence(1, 3));
    EXPECT_EQ(model.current()->id(), 1);
    EXPECT_EQ(model.evidence(1, 2)->passage.id, u"E1.3"_qs);
    // evidence() set the position to index 2, so the next step wraps to 0.
    EXPECT_EQ(model.nextEvidence()->passage.id, u"E1.1"_qs);
}

// With no choice made, the draft is the last source, a.pdf, and not draft.docx. As a file it is
// also among the documents, but the map is keyed by id, so brief and two files make three entries.
TEST_F(CheckModelTest, InputRevisions) {
    sources = {source(u"Brief"_qs, u"- Name it a.pdf\n"_qs), document(u"draft.docx"_qs, u"text"_qs),
               document(u"a.pdf"_qs, u"x"_qs)};
    sources[1].revision = 7;
    sources[2].revision = 9;
    model.setActive(true);
    EXPECT_TRUE(model.inputRevisions().empty());
    model.schedule();
    checkNow();
    const auto revisions = model.inputRevisions();
    EXPECT_EQ(revisions.size(), 3u);
    EXPECT_EQ(revisions.at(sources[0].id), 1);
    EXPECT_EQ(revisions.at(sources[2].id), 9);
    EXPECT_EQ(model.report()->documents, (std::vector{u"draft.docx"_qs, u"a.pdf"_qs}));
    // Adding a file document makes the check stale.
    sources.push_back(document(u"b.pdf"_qs, u"y"_qs));
    // The new file comes last, so it changes both the list of names and the guessed draft.
    EXPECT_FALSE(model.isCurrent());

    model.reset();
    EXPECT_FALSE(model.report());
    EXPECT_FALSE(model.briefChoice());
    // The sources are still there; it is the missing report that empties the map.
    EXPECT_TRUE(model.inputRevisions().empty());
}

}  // namespace
}  // namespace tarnix::assist
