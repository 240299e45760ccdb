/*
 * Runs the calculation worksheet's reading passes over sources the test holds and checks the rows,
 * notices and state they leave behind. Most tests fill `f.sources`, call `sync()` to schedule a
 * pass and pump the event loop until it ends, then look at row ids, which show what was read again
 * and what stayed. Tests about changes during a read close the gate before scheduling, wait until
 * the read has begun, change something, and then release it. The last test builds a bare worksheet
 * instead, to show that nothing runs without surroundings.
 */
#include <gtest/gtest.h>

#include "assist/calculation/worksheet_fixture.h"

namespace tarnix::assist {
namespace {

using namespace testing;
using Op = AssistCalculationEntry::Operation;

// Gives three rows when read first: A1 Coffee, A2 Discount and A3 Total.
const QString kBill = u"Coffee 3.50 EUR\nDiscount 1.00 EUR\nTotal 2.50 EUR"_qs;

TEST(WorksheetReadingTest, ReadsSourcesInOrderWithNewRowsUnticked) {
    WorksheetFixture f;
    // The bill takes A1 to A3 and the converted source A4, so the calculation, comparison and
    // check sources in between neither give rows nor use up ids.
    f.sources = {textSource(u"bill"_qs, kBill),
                 textSource(u"own result"_qs, u"Fee 9.00 EUR"_qs, AssistSourceKind::calculation()),
                 textSource(u"compared"_qs, u"Fee 9.00 EUR"_qs, AssistSourceKind::comparison()),
                 textSource(u"checked"_qs, u"Fee 9.00 EUR"_qs, AssistSourceKind::check()),
                 textSource(u"converted"_qs, u"Fee 7.00 EUR"_qs, AssistSourceKind::converted())};
    // Added before the pass, yet expected after the read rows in the list.
    const QString manual = f.sheet.addPlaceholder();
    ASSERT_TRUE(f.sync());
    EXPECT_EQ(f.ids(), (QStringList{u"A1"_qs, u"A2"_qs, u"A3"_qs, u"A4"_qs, manual}));
    const auto& discount = f.row(u"A2"_qs);
    EXPECT_EQ(discount.label, u"Discount"_qs);
    // The amount is written as a plain 1.00; the subtraction comes from the reading of the line,
    // not from a minus sign.
    EXPECT_EQ(discount.operation, Op::subtract);
    EXPECT_FALSE(discount.included);
    EXPECT_EQ(discount.currency, u"EUR"_qs);
    EXPECT_EQ(f.row(u"A1"_qs).operation, Op::add);
    EXPECT_EQ(f.row(u"A4"_qs).amount->sourceTitle, u"converted"_qs);
    EXPECT_FALSE(f.sheet.isReading());
    EXPECT_FALSE(f.sheet.message());

    // Nothing changed: nothing is read again and the rows stay.
    f.sheet.toggleIncluded(u"A1"_qs);
    // A pass with nothing to read must still report its end, or `sync()` would run into its
    // deadline. The tick set just before has to survive it.
    ASSERT_TRUE(f.sync());
    EXPECT_EQ(f.ids(), (QStringList{u"A1"_qs, u"A2"_qs, u"A3"_qs, u"A4"_qs, manual}));
    EXPECT_TRUE(f.row(u"A1"_qs).included);

    // A removed source takes its rows; typed rows stay.
    f.sources.erase(f.sources.begin());
    // The converted source keeps A4 although it is now the first one: ids are not renumbered when
    // rows go away.
    ASSERT_TRUE(f.sync());
    EXPECT_EQ(f.ids(), (QStringList{u"A4"_qs, manual}));
}

TEST(WorksheetReadingTest, ChangedSourcesAreReadAgainWithANotice) {
    WorksheetFixture f;
    f.sources = {textSource(u"Invoice March"_qs, u"Fee 5.00 EUR"_qs),
                 textSource(u"Receipt"_qs, u"Tip 2.00 EUR"_qs),
                 textSource(u"Notes"_qs, u"Taxi 8.00 EUR"_qs)};
    ASSERT_TRUE(f.sync());
    ASSERT_EQ(f.ids(), (QStringList{u"A1"_qs, u"A2"_qs, u"A3"_qs}));

    // Raises the revision together with the text, as a changed source is expected to do.
    auto edit = [&](int i, const QString& text) {
        f.sources[i].text = text;
        ++f.sources[i].revision;
    };
    // A source nobody touched changes silently.
    edit(2, u"Taxi 9.00 EUR"_qs);
    ASSERT_TRUE(f.sync());
    // The row read again gets the fresh id A4 instead of its old A3, while the untouched sources
    // keep theirs.
    EXPECT_EQ(f.ids(), (QStringList{u"A1"_qs, u"A2"_qs, u"A4"_qs}));
    EXPECT_FALSE(f.sheet.message());

    // The tick is what makes the next change worth a notice, since reading the source again loses
    // it.
    f.sheet.toggleIncluded(u"A1"_qs);
    edit(0, u"Fee 6.00 EUR"_qs);
    ASSERT_TRUE(f.sync());
    // A5 stands first because rows follow the order of the sources, not the order in which ids
    // were given.
    EXPECT_EQ(f.ids(), (QStringList{u"A5"_qs, u"A2"_qs, u"A4"_qs}));
    EXPECT_FALSE(f.row(u"A5"_qs).included);
    EXPECT_EQ(f.sheet.message(),
              u"“Invoice March” changed, so its amounts were read again. Tick "
              u"the ones to include again."_qs);

    f.sheet.toggleIncluded(u"A5"_qs);
    // A correction counts as touching a source just as a tick does: “Receipt” is named below
    // although A2 was never ticked. A false result here means the correction was accepted.
    ASSERT_FALSE(f.sheet.correct(u"A2"_qs, u"2.50"_qs));
    edit(0, u"Fee 7.00 EUR"_qs);
    edit(1, u"Tip 3.00 EUR"_qs);
    ASSERT_TRUE(f.sync());
    EXPECT_EQ(f.sheet.message(),
              u"“Invoice March” and “Receipt” changed, so their amounts were "
              u"read again. Tick the ones to include again."_qs);
}

TEST(WorksheetReadingTest, ChangesDuringARead) {
    {
        // The source vanished while it was read.
        WorksheetFixture f;
        f.sources = {textSource(u"gone"_qs, u"Fee 5.00 EUR"_qs)};
        // Must be set before the pass is scheduled, so that the read finds the gate closed.
        f.gated = true;
        f.sheet.scheduleSync();
        // Scheduling alone starts no read; this pumps the event loop until the reader is held at
        // the gate, so the change below surely falls within the read.
        ASSERT_TRUE(f.waitForStart());
        EXPECT_TRUE(f.sheet.isReading());
        f.sources.clear();
        f.release.release();
        ASSERT_TRUE(f.waitForPasses());
        EXPECT_TRUE(f.ids().isEmpty());
        EXPECT_FALSE(f.sheet.isReading());
    }
    {
        // The source changed while it was read: the read is dropped and
        // the next pass reads it again.
        WorksheetFixture f;
        f.sources = {textSource(u"bill"_qs, u"Fee 5.00 EUR"_qs)};
        f.gated = true;
        f.sheet.scheduleSync();
        ASSERT_TRUE(f.waitForStart());
        f.sources[0].text = u"Fee 6.00 EUR"_qs;
        f.sources[0].revision = 2;
        f.release.release();
        ASSERT_TRUE(f.waitForPasses());
        // The pass ends without rows: text read under the old revision must not show up for the
        // new one.
        EXPECT_TRUE(f.ids().isEmpty());
        // Opened before the next pass, whose read would otherwise wait for a release that nobody
        // gives.
        f.gated = false;
        ASSERT_TRUE(f.sync());
        // The dropped read used up no id, so the first row shown is still A1.
        ASSERT_EQ(f.ids(), QStringList{u"A1"_qs});
        EXPECT_EQ(f.row(u"A1"_qs).value, numeric::Decimal::fromInt(6));
    }
}

TEST(WorksheetReadingTest, ResetDuringAReadShowsNothingOfIt) {
    WorksheetFixture f;
    f.sources = {textSource(u"bill"_qs, u"Fee 5.00 EUR"_qs)};
    f.gated = true;
    f.sheet.scheduleSync();
    f.sheet.scheduleSync();  // a second pass waits for the first; reset drops it
    ASSERT_TRUE(f.waitForStart());
    f.sheet.reset();
    EXPECT_FALSE(f.sheet.isReading());
    // Opened before the release, so the held read goes on, later reads pass straight through and
    // the fixture's destructor does not release a second time.
    f.gated = false;
    f.release.release();
    // The next pass waits for the cancelled read to wind down, then reads
    // afresh under the new generation.
    ASSERT_TRUE(f.sync());
    EXPECT_EQ(f.ids(), QStringList{u"A1"_qs});
    // Neither the cancelled read nor the pass waiting behind it reports an end; the one counted is
    // the pass from `sync()`.
    EXPECT_EQ(f.passes, 1);
}

TEST(WorksheetReadingTest, TruncatedSourcesAndPeriods) {
    WorksheetFixture f;
    // Marks each result the reader returns as cut short, yet just “long” is named below: a source
    // without amounts is not listed.
    f.truncate = true;
    f.sources = {textSource(u"long"_qs, u"Period: 01.03.2024 – 31.03.2024\nFee 5.00 EUR"_qs),
                 textSource(u"empty"_qs, u"no amounts here"_qs)};
    ASSERT_TRUE(f.sync());
    EXPECT_EQ(f.sheet.truncatedSources(), std::vector<QString>{u"long"_qs});
    ASSERT_EQ(f.sheet.periods().size(), 1u);
    EXPECT_EQ(f.sheet.periods()[0].sourceTitle, u"long"_qs);
    // Lines count from 1, and the period stands on the first.
    EXPECT_EQ(f.sheet.periods()[0].line, 1);
    f.sources.erase(f.sources.begin());
    ASSERT_TRUE(f.sync());
    EXPECT_TRUE(f.sheet.periods().empty());
    EXPECT_TRUE(f.sheet.truncatedSources().empty());
}

// An amount written with more significant digits than can be added exactly
// is not listed, and the worksheet says where it stands and why.
TEST(WorksheetReadingTest, AmountsTooLongToAddAreNamedNotDropped) {
    WorksheetFixture f;
    // The two escrow amounts differ by one digit and lie on either side of the limit: 39
    // significant digits are refused, 38 are listed.
    f.sources = {textSource(u"escrow"_qs,
                            u"Escrow A: EUR 9999999999999999999999999999999999999.99\n"
                            u"Escrow B: EUR 999999999999999999999999999999999999.99\n"
                            u"Fee 12.50 EUR"_qs)};
    ASSERT_TRUE(f.sync());
    ASSERT_EQ(f.sheet.entries().size(), 2u);
    EXPECT_EQ(f.sheet.entries()[0].label, u"Escrow B"_qs);
    const std::vector<QString> said{
        u"escrow, line 1: “EUR 9999999999999999999999999999999999999.99” has more than 38 "
        u"significant digits, too many for Tarnix to add exactly, so it is not listed."_qs};
    EXPECT_EQ(f.sheet.tooLongAmounts(), said);
    f.sheet.toggleIncluded(f.sheet.entries()[1].id);
    ASSERT_TRUE(f.sheet.copyText());
    EXPECT_TRUE(f.sheet.copyText()->endsWith(u'\n' + said.front())) << "the copy says it too";
    f.sources.clear();
    ASSERT_TRUE(f.sync());
    EXPECT_TRUE(f.sheet.tooLongAmounts().empty());
}

TEST(WorksheetReadingTest, UpToDateOnlyOnceEverySourceIsRead) {
    WorksheetFixture f;
    // A tool's own result is never read.
    f.sources = {textSource(u"own result"_qs, u"Fee 9.00 EUR"_qs, AssistSourceKind::calculation())};
    // True before any pass has run, because the one source is of a kind that is not read.
    EXPECT_TRUE(f.sheet.isUpToDate());
    f.sources.push_back(textSource(u"bill"_qs, kBill));
    EXPECT_FALSE(f.sheet.isUpToDate()) << "not read yet";
    f.sheet.scheduleSync();
    EXPECT_FALSE(f.sheet.isUpToDate()) << "a pass waits";
    ASSERT_TRUE(f.waitForPasses());
    EXPECT_TRUE(f.sheet.isUpToDate());
    // The revision alone marks the source as changed; its text is the same as before.
    f.sources.back().revision += 1;
    EXPECT_FALSE(f.sheet.isUpToDate()) << "changed since";
}

TEST(WorksheetReadingTest, WithoutSourcesNothingIsRead) {
    // No fixture is built here, so the application that posted events need has to be made by hand.
    ensureApplication();
    AssistCalculationWorksheet sheet(QLocale::c());
    int passes = 0;
    QObject::connect(&sheet, &AssistCalculationWorksheet::passFinished, [&] { ++passes; });
    sheet.scheduleSync();
    // Gives a pass that was wrongly posted the chance to run, so that the zero below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(sheet.version(), 0);
}

}  // namespace
}  // namespace tarnix::assist
