/*
 * Checks which records an open leaves behind and which outcome a history entry gives, with fakes
 * standing in for the desktop's opener and the four records. Opens and reveals are read from the
 * fake's list of steps, while application and link entries are looked up in a real ActivityHistory
 * held in memory. The flow and that history share one fixed clock, so dates can be compared
 * exactly.
 */
#include "usage/open_flow.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <fstream>

#include "core/test_support.h"
#include "platform/apps/opener.h"
#include "usage/fake_open_records.h"
#include "usage/recents_store.h"

namespace tarnix::actions {
namespace {

using Kind = ActivityEntry::Kind;
using Outcome = OpenFlow::Outcome;

// An open reported through `records` shows up in `steps`, not in `history`, unless a test puts
// StandardOpenRecords into `links`. OpenFlow takes `links` by value, so a test has to change them
// before it builds the flow.
class OpenFlowTest : public ::testing::Test {
  protected:
    OpenFlowTest() {
        ActivityHistory::Options o;
        o.now = [this] { return now; };
        history = std::make_unique<ActivityHistory>(std::move(o));  // in memory only
        links.opener = &opener;
        links.activity = history.get();
        links.records = &records;
        links.now = [this] { return now; };
    }

    ActivityEntry entry(Kind kind, std::string target, bool pinned = false) {
        ActivityEntry e;
        e.kind = kind;
        e.title = "title";
        e.detail = "detail";
        e.target = std::move(target);
        // Two days before `now`, so that an entry recorded anew can be told from one that kept its
        // old date.
        e.date = now - std::chrono::hours(48);
        e.pinned = pinned;
        return e;
    }

    enginetest::TempDir tmp;
    OpenFlow::Clock::time_point now = OpenFlow::Clock::from_time_t(1'780'000'000);
    platform::FakeOpener opener;
    std::unique_ptr<ActivityHistory> history;
    FakeOpenRecords records;
    // Bound to the fake's own list: clearing it here also clears what the fake has gathered.
    std::vector<std::string>& steps = records.steps;
    OpenFlow::Links links;
};

TEST_F(OpenFlowTest, RecordOpenTellsEveryStoreInTheDesignedOrder) {
    OpenFlow flow(links);
    flow.recordOpen("/a");
    EXPECT_EQ(steps,
              (std::vector<std::string>{"engine /a", "recents /a", "activity /a", "counts /a"}));

    flow.recordOpen("/b", /*countOpen=*/false);
    // The list still starts with the four steps of /a; that it ends with an activity step shows
    // that no count followed for /b.
    EXPECT_EQ(steps.back(), "activity /b");
}

// The program's records without an engine (no folder yet): the others
// still record.
TEST_F(OpenFlowTest, TheProgramsRecordsWithoutAnEngine) {
    QSettings defaults(QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat);
    RecentsStore recents(defaults);
    std::vector<std::string> counted;
    // Holds references to `recents` and `history` and, through the lambda, to `counted`, so all of
    // them must outlive it; the order of declaration sees to that.
    StandardOpenRecords standard(nullptr, recents, *history,
                                 [&](const std::string& p) { counted.push_back(p); });
    links.records = &standard;
    OpenFlow flow(links);
    flow.recordOpen("/b");
    EXPECT_EQ(recents.paths(), std::vector<std::string>{"/b"});
    ASSERT_EQ(history->entries().size(), 1u);
    EXPECT_EQ(history->entries()[0].target, "/b");
    EXPECT_EQ(counted, std::vector<std::string>{"/b"});
}

TEST_F(OpenFlowTest, ARevealIsRecordedInTheActivityHistoryOnly) {
    OpenFlow flow(links);
    flow.recordReveal("/a/report.pdf");
    // Comparing the whole list also rules out a step for the engine, the recents or the counts.
    EXPECT_EQ(steps, (std::vector<std::string>{"activity /a/report.pdf"}));
}

TEST_F(OpenFlowTest, AnOpenTheDesktopRefusedIsNotRecorded) {
    OpenFlow flow(links);
    opener.accept = false;
    EXPECT_FALSE(flow.openAndRecord("/a"));
    EXPECT_TRUE(steps.empty());
    opener.accept = true;
    EXPECT_TRUE(flow.openAndRecord("/a"));
    // All four steps come from the second call, as the list was still empty after the refused one.
    EXPECT_EQ(steps.size(), 4u);
    // The fake notes refused paths too, so /a appears twice: the opener was really asked both
    // times.
    EXPECT_EQ(opener.paths, (std::vector<std::string>{"/a", "/a"}));
}

TEST_F(OpenFlowTest, HistoryEntriesOpenByKind) {
    const std::string file = tmp / "f.txt";
    std::ofstream(file) << "x";
    OpenFlow flow(links);

    // A file: opened and recorded everywhere; refused: reported gone.
    EXPECT_EQ(flow.openHistoryEntry(entry(Kind::file, file)).outcome, Outcome::finished);
    // The count is the last step of a full recordOpen, so seeing it here means the default,
    // counting form was used.
    EXPECT_EQ(steps.back(), "counts " + file);
    // Emptied so that the check after the refused folder sees that open alone.
    steps.clear();
    opener.accept = false;
    EXPECT_EQ(flow.openHistoryEntry(entry(Kind::folder, tmp / "gone")).outcome, Outcome::gone);
    EXPECT_TRUE(steps.empty());
    opener.accept = true;

    // An application: recorded again at once, launched, its failure passed on.
    opener.launchError = "No such program";
    const auto app = flow.openHistoryEntry(entry(Kind::app, "/usr/share/applications/x.desktop"));
    // A failed launch still counts as finished; the failure travels beside the outcome, in
    // launchError.
    EXPECT_EQ(app.outcome, Outcome::finished);
    EXPECT_EQ(app.launchError, std::optional<std::string>("No such program"));
    EXPECT_EQ(opener.applications, std::vector<std::string>{"/usr/share/applications/x.desktop"});
    // Stops the test here when nothing was recorded, since front() on an empty list is undefined.
    ASSERT_FALSE(history->entries().empty());
    EXPECT_EQ(history->entries().front().kind, Kind::app);
    EXPECT_EQ(history->entries().front().date, now);

    // A link: recorded anew with today's date, keeping its pin.
    history->record(entry(Kind::url, "https://example.org/", true));
    // The entry passed in is not pinned, only the recorded one is. The pin found below must
    // therefore come from the history, not from the argument.
    EXPECT_EQ(flow.openHistoryEntry(entry(Kind::url, "https://example.org/")).outcome,
              Outcome::finished);
    EXPECT_EQ(opener.urls, std::vector<std::string>{"https://example.org/"});
    EXPECT_TRUE(history->entries().front().pinned);
    EXPECT_EQ(history->entries().front().date, now);
    EXPECT_EQ(history->entries().front().title, "title");

    // Nothing at all: a window, a link that is no URL, a system action (the
    // panel runs those through its own flow).
    const std::size_t before = history->entries().size();
    EXPECT_EQ(flow.openHistoryEntry(entry(Kind::window, "w")).outcome, Outcome::nothing);
    EXPECT_EQ(flow.openHistoryEntry(entry(Kind::url, "not a link")).outcome, Outcome::nothing);
    EXPECT_EQ(flow.openHistoryEntry(entry(Kind::action, "lockScreen")).outcome, Outcome::nothing);
    EXPECT_EQ(history->entries().size(), before);
    // Still the one link opened above: the text that is no URL never reached the opener.
    EXPECT_EQ(opener.urls.size(), 1u);
}

TEST_F(OpenFlowTest, PhotosFromFilesAndFromTheLibrary) {
    OpenFlow flow(links);
    const ActivityEntry library = entry(Kind::photo, "ABC-123", true);
    history->record(library);
    // A library item has no file here: unavailable, and the entry stays.
    EXPECT_EQ(flow.openHistoryEntry(library).outcome, Outcome::photoUnavailable);
    EXPECT_EQ(history->entries().size(), 1u);
    EXPECT_TRUE(opener.paths.empty());

    opener.accept = false;
    EXPECT_EQ(flow.openHistoryEntry(entry(Kind::photo, tmp / "gone.jpg")).outcome, Outcome::gone);
}

}  // namespace
}  // namespace tarnix::actions
