#include "assist/compare_convert/compare_model.h"
#include "assist/compare_convert/test_print.h"
#include "assist/compare_convert/tool_model_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "testing/qt_test_app.h"

namespace tarnix::assist {
namespace {

using C = AssistComparison;

class CompareModelTest : public ::testing::Test {
  protected:
    CompareModelTest() {
        qt_test::qtTestApp();
        auto manual = std::make_unique<ManualWait>();
        wait = manual.get();
        model = std::make_unique<AssistCompareModel>(std::move(manual), &pool);
        model->setSurroundings(&surroundings);
        a = testing::textSource(u"A"_qs, u"one\ntwo\nthree"_qs);
        b = testing::textSource(u"B"_qs, u"one\n2\nthree\nfour"_qs);
        c = testing::textSource(u"C"_qs, u"one\ntwo\nthree\nfour"_qs);
        sources = {a, b, c};
    }

    // The builder's background work done and its answer delivered.
    void drain() {
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // The wait over, then the run to its end.
    void finish() {
        wait->fire();
        drain();
    }
    std::optional<std::pair<QString, QString>> sideTitles() const {
        const auto s = model->sides();
        if (!s) return std::nullopt;
        return std::pair{s->original.title, s->changed.title};
    }
    void edit(AssistSource& s, const QString& text) {
        s.text = text;
        ++s.revision;
        for (AssistSource& in : sources)
            if (in.id == s.id) in = s;
    }

    QThreadPool pool;
    ManualWait* wait = nullptr;
    FixedSources surroundings;
    std::vector<AssistSource>& sources = surroundings.sources;
    QStringList& announced = surroundings.announced;
    std::unique_ptr<AssistCompareModel> model;
    AssistSource a, b, c;
};

TEST_F(CompareModelTest, SidesInUse) {
    using Titles = std::optional<std::pair<QString, QString>>;
    const auto titles = [](const char16_t* x, const char16_t* y) {
        return Titles{{QString::fromUtf16(x), QString::fromUtf16(y)}};
    };
    // No choice: the last two candidates.
    EXPECT_EQ(sideTitles(), titles(u"B", u"C"));

    // Tools' results are no candidates.
    sources = {a, testing::textSource(u"calc"_qs, u"1"_qs, AssistSourceKind::calculation()),
               testing::textSource(u"cmp"_qs, u"2"_qs, AssistSourceKind::comparison()),
               testing::textSource(u"chk"_qs, u"3"_qs, AssistSourceKind::check())};
    EXPECT_EQ(sideTitles(), Titles());
    EXPECT_EQ(model->candidates().size(), 1u);
    sources.push_back(testing::textSource(u"conv"_qs, u"4"_qs, AssistSourceKind::converted()));
    EXPECT_EQ(sideTitles(), titles(u"A", u"conv"));

    // A choice makes both sides explicit; choosing the shown other side swaps.
    sources = {a, b, c};
    model->chooseOriginal(c.id);
    EXPECT_EQ(model->originalChoice(), c.id);
    EXPECT_EQ(model->changedChoice(), b.id);
    EXPECT_EQ(sideTitles(), titles(u"C", u"B"));
    model->chooseChanged(b.id);
    EXPECT_EQ(model->changedChoice(), b.id);
    EXPECT_EQ(model->originalChoice(), c.id);
    model->chooseChanged(c.id);
    EXPECT_EQ(sideTitles(), titles(u"B", u"C"));
    model->swapSides();
    EXPECT_EQ(sideTitles(), titles(u"C", u"B"));

    // The chosen changed text left the context: the last other candidate.
    model->chooseOriginal(a.id);
    model->chooseChanged(b.id);
    sources = {a, c};
    EXPECT_EQ(sideTitles(), titles(u"A", u"C"));
    // The chosen original left: the last candidate other than the changed one.
    sources = {b, c, a};
    model->chooseOriginal(c.id);
    model->chooseChanged(a.id);
    sources = {b, a};
    EXPECT_EQ(sideTitles(), titles(u"B", u"A"));
    // One text alone: no sides, and swapping does nothing.
    sources = {a};
    EXPECT_EQ(sideTitles(), Titles());
    model->swapSides();
    EXPECT_EQ(model->originalChoice(), c.id);
}

TEST_F(CompareModelTest, ComparesAfterTheWaitAndAnnouncesWhatTheUserAskedFor) {
    QSignalSpy versions(model.get(), &AssistCompareModel::versionChanged);
    // Hidden: nothing is scheduled.
    model->schedule();
    EXPECT_FALSE(wait->pending());
    EXPECT_FALSE(model->isComparing());

    model->setActive(true);
    model->setAnnounceNextResult(true);
    model->schedule();
    EXPECT_TRUE(model->isComparing());
    EXPECT_TRUE(wait->pending());
    EXPECT_FALSE(model->isCurrent());
    finish();
    ASSERT_TRUE(model->comparison());
    EXPECT_FALSE(model->isComparing());
    EXPECT_TRUE(model->isCurrent());
    EXPECT_EQ(model->version(), 1u);
    EXPECT_EQ(versions.count(), 1);
    EXPECT_EQ(model->comparison()->changed.title, u"C"_qs);
    EXPECT_EQ(announced, QStringList{model->comparison()->summary()});
    EXPECT_EQ(model->inputRevisions(), (std::vector<std::pair<Uuid, int>>{{b.id, 1}, {c.id, 1}}));

    // Unchanged inputs start nothing and announce nothing.
    model->setAnnounceNextResult(true);
    model->schedule();
    EXPECT_FALSE(wait->pending());
    EXPECT_FALSE(model->announceNextResult());
    EXPECT_EQ(model->version(), 1u);

    // An edit drops the comparison at once; its result is not announced.
    edit(c, u"one\ntwo"_qs);
    EXPECT_FALSE(model->isCurrent());
    model->schedule();
    EXPECT_FALSE(model->comparison());
    EXPECT_EQ(model->version(), 2u);
    finish();
    ASSERT_TRUE(model->comparison());
    EXPECT_EQ(model->comparison()->changed.revision, 2);
    EXPECT_EQ(announced.size(), 1);

    // Options: the same value does nothing; another compares and announces.
    QSignalSpy options(model.get(), &AssistCompareModel::optionsChanged);
    model->setOptions({});
    EXPECT_EQ(options.count(), 0);
    EXPECT_FALSE(wait->pending());
    model->setOptions({C::Granularity::words, false});
    EXPECT_EQ(options.count(), 1);
    finish();
    ASSERT_TRUE(model->comparison());
    EXPECT_EQ(model->comparison()->options.granularity, C::Granularity::words);
    EXPECT_EQ(announced.size(), 2);
    EXPECT_TRUE(announced.back().endsWith(u" Line breaks and spacing are ignored."_qs));

    // A swap compares again and announces once.
    model->swapSides();
    finish();
    EXPECT_EQ(model->comparison()->original.title, u"C"_qs);
    EXPECT_EQ(announced.size(), 3);
}

TEST_F(CompareModelTest, ABurstOfChangesGivesOneRunAndStaleAnswersAreDropped) {
    model->setActive(true);
    model->schedule();
    for (int k = 0; k < 5; ++k) {
        edit(c, u"text "_qs + QString::number(k));
        model->schedule();
    }
    EXPECT_EQ(wait->starts, 6);
    finish();
    ASSERT_TRUE(model->comparison());
    EXPECT_EQ(model->comparison()->changed.revision, 6);
    EXPECT_EQ(model->version(), 1u);

    // An answer that comes back after a newer schedule is dropped, and the
    // newer run still counts as comparing.
    edit(c, u"first"_qs);
    model->schedule();
    wait->fire();
    pool.waitForDone();
    edit(c, u"second"_qs);
    model->schedule();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(model->comparison());
    EXPECT_TRUE(model->isComparing());
    finish();
    ASSERT_TRUE(model->comparison());
    EXPECT_EQ(model->comparison()->changed.revision, c.revision);
    EXPECT_FALSE(model->isComparing());
}

TEST_F(CompareModelTest, WithoutTwoTextsTheComparisonGoes) {
    model->setActive(true);
    model->schedule();
    finish();
    ASSERT_TRUE(model->comparison());
    const std::uint64_t before = model->version();

    // A run going, then the context drops to one text.
    edit(c, u"other"_qs);
    model->schedule();
    wait->fire();
    sources = {a};
    model->schedule();
    EXPECT_FALSE(model->isComparing());
    drain();
    EXPECT_FALSE(model->comparison());
    EXPECT_EQ(model->version(), before + 1);
    EXPECT_FALSE(model->isCurrent());
}

TEST_F(CompareModelTest, MovingBetweenChanges) {
    EXPECT_FALSE(model->moveToChange(false));
    edit(b, u"1\n2\n3\n4\n5"_qs);
    edit(c, u"1\nX\n3\nY\n5\nZ"_qs);  // three changes
    model->setActive(true);
    model->schedule();
    finish();
    ASSERT_TRUE(model->comparison());
    ASSERT_EQ(model->comparison()->changes.size(), 3u);

    const auto step = [&](bool backwards) {
        const auto change = model->moveToChange(backwards);
        EXPECT_TRUE(change);
        EXPECT_EQ(change ? change->id - 1 : -1, model->currentChange().value_or(-2));
        return model->currentChange().value_or(-1);
    };
    EXPECT_EQ(model->currentChange(), std::nullopt);
    EXPECT_EQ(step(false), 0);
    EXPECT_EQ(step(false), 1);
    EXPECT_EQ(step(false), 2);
    EXPECT_EQ(step(false), 0);  // past the last: the first
    EXPECT_EQ(step(true), 2);   // before the first: the last

    // A new comparison has no current change; backwards starts at the last.
    edit(c, c.text + u"!"_qs);
    model->schedule();
    finish();
    EXPECT_EQ(model->currentChange(), std::nullopt);
    EXPECT_EQ(step(true), 2);

    model->select(2);
    model->select(99);
    EXPECT_EQ(model->currentChange(), 1);
}

TEST_F(CompareModelTest, ResetDuringARun) {
    model->setActive(true);
    model->chooseOriginal(a.id);
    model->setOptions({C::Granularity::lines, true});
    wait->fire();
    const std::uint64_t before = model->version();
    model->reset();
    // The reset's own option change compares the default sides again.
    EXPECT_FALSE(model->originalChoice());
    EXPECT_FALSE(model->changedChoice());
    EXPECT_EQ(model->options(), C::Options{});
    EXPECT_FALSE(model->announceNextResult());
    EXPECT_GT(model->version(), before);
    drain();
    EXPECT_FALSE(model->comparison());
    finish();
    ASSERT_TRUE(model->comparison());
    EXPECT_EQ(model->comparison()->original.title, u"B"_qs);
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(CompareModelTest, AModelGoneBeforeItsAnswerPublishesNothing) {
    model->setActive(true);
    model->schedule();
    wait->fire();
    model.reset();
    drain();  // the answer finds no model
    SUCCEED();
}

}  // namespace
}  // namespace tarnix::assist
