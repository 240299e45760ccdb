/*
 * Drives a coordinator against a scripted search and checks the rows, signals and cancellations
 * that come out. The fixture gives it a zero debounce and a fixed Friday as the current time, so a
 * test types with `update`, lets the pause end with `settle`, and then plays the search's part by
 * calling the progress and done callbacks the fake kept. Because those callbacks outlive a
 * cancellation, a test can also deliver an answer too late. The last tests need no running search:
 * they check the texts and rows built from hand-made outcomes and items, and what `reveal` passes
 * on.
 */
#include "photos/photo_search_coordinator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <cctype>

#include "photos/photo_test_clock.h"
#include "testing/qt_test_app.h"

namespace tarnix::photos {
namespace {

using testing::kFriday;
using testing::TestClock;

// Stands in for the real search and answers nothing by itself. A run stays open until the test
// calls its `done`, so the test decides when, and in which order, answers arrive.
class FakeSearch final : public PhotoSearching {
  public:
    // One started run with all that is needed to answer it later, even after the coordinator has
    // given it up.
    struct Call {
        PhotoQuestion question;
        Progress progress;
        Done done;
        std::shared_ptr<PhotoSearchRun> handle;
    };
    // Grows with each run, so the tests index into it afresh instead of holding a reference across
    // another `settle` or `rerun`.
    std::vector<Call> calls;
    // Kept apart from `calls`, so that a test can tell readying a question from searching it.
    std::vector<PhotoQuestion> prepared;
    void prepare(const PhotoQuestion& question) override { prepared.push_back(question); }
    std::shared_ptr<PhotoSearchRun> run(const PhotoQuestion& question, const PhotoSearchBudget&,
                                        Progress progress, Done done) override {
        // The callbacks are moved in and kept, not called: reporting from inside `run` would reach
        // the coordinator before it has the handle.
        calls.push_back(
            {question, std::move(progress), std::move(done), std::make_shared<PhotoSearchRun>()});
        // The coordinator gets the same object the test keeps, so `cancelled()` on the kept handle
        // shows what the coordinator did to its run.
        return calls.back().handle;
    }
    std::optional<QImage> thumbnail(const PhotoItem&) override { return std::nullopt; }
    PhotosLibrarySource* library() const override { return nullptr; }
};

// Only names a path; no such file is made. The item has no date, label or text until a test sets
// one, and its id is "file:" followed by the path.
PhotoItem file(const std::string& name) {
    PhotoItem item;
    item.origin.value = launcher::PhotoOrigin::File{"/home/u/Pictures/" + name};
    item.filename = name;
    return item;
}

class CoordinatorTest : public ::testing::Test {
  protected:
    // The clock is passed as a lambda that reads `now` at each call. The application has to exist
    // before a test starts the debounce timer or processes events, which the constructor's body
    // sees to.
    CoordinatorTest()
        : coordinator(
              search, std::chrono::milliseconds(0), [this] { return now; }, clock.calendar()) {
        qt_test::qtTestApp();
    }
    // Lets the debounce's zero timer fire.
    void settle() { QCoreApplication::processEvents(); }
    // Needs at least one row, so it is called only after an `update` has published some.
    std::string status() const { return coordinator.rows().front().title; }
    // Parses with the fixture's time and calendar, so "last week" means the same days here as in
    // the coordinator. A text that is no question fails the test but still yields an empty
    // question, so the remaining checks can run.
    PhotoQuestion ask(const std::string& text) const {
        std::optional<PhotoQuestion> q = PhotoQuestion::parse(text, now, clock.calendar());
        EXPECT_TRUE(q) << text;
        return q.value_or(PhotoQuestion{});
    }

    // The order of these members matters: `now` is computed from `clock`, and `coordinator` holds
    // a reference to `search`. Members are built from top to bottom and destroyed in reverse, so
    // the coordinator goes first.
    TestClock clock;
    Instant now = clock.at(kFriday);
    FakeSearch search;
    PhotoSearchCoordinator coordinator;
};

// "Document photo", lower-cased at its start as in a summary.
std::string documentPhoto(const PhotoQuestion& question) {
    // The argument asks for the wording for one photo; without it the headline is the plural that
    // counts of two or more use.
    std::string out = question.headline(true);
    out[0] = static_cast<char>(std::tolower(out[0]));
    return out;
}

TEST_F(CoordinatorTest, AQuestionShowsSearchingAtOnceThenSearchesOnceAfterThePause) {
    QSignalSpy changed(&coordinator, &PhotoSearchCoordinator::rowsChanged);
    QSignalSpy spoken(&coordinator, &PhotoSearchCoordinator::announce);
    coordinator.update("receipts last month");
    EXPECT_EQ(status(), "Searching…");
    EXPECT_EQ(coordinator.rows().front().subtitle, coordinator.question()->headline());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(search.calls.empty());
    // What the run will need is readied during the pause.
    ASSERT_EQ(search.prepared.size(), 1u);
    // Preparing gets the very question that will run, while `calls` is still empty.
    EXPECT_EQ(search.prepared[0], *coordinator.question());
    settle();
    ASSERT_EQ(search.calls.size(), 1u);

    // Called by hand as a running search would; the message becomes the status row's title word
    // for word.
    search.calls[0].progress({"Checking 0 of 2 photos for documents… 0 found", {}});
    EXPECT_EQ(status(), "Checking 0 of 2 photos for documents… 0 found");
    PhotoSearchOutcome outcome;
    outcome.question = search.calls[0].question;
    outcome.items = {file("r.jpg")};
    outcome.classified = outcome.checked = 1;
    search.calls[0].done(outcome);
    // The status row comes first, then one row for each item found.
    ASSERT_EQ(coordinator.rows().size(), 2u);
    EXPECT_EQ(coordinator.rows()[1].id, "file:/home/u/Pictures/r.jpg");
    ASSERT_EQ(spoken.count(), 1);
    EXPECT_EQ(spoken[0][0].toString().toStdString(), PhotoSearchCoordinator::summary(outcome));
    // The count heads the row; the rest of the summary is under it.
    EXPECT_EQ(status(), "1 " + documentPhoto(*coordinator.question()));
    // The outcome has no source reports, so the part naming the sources is left out. With nothing
    // unreached or skipped the count is a plain "1 checked", not "1 of 1".
    EXPECT_EQ(coordinator.rows().front().subtitle, "1 checked");

    // The same question, with blanks after it, changes nothing.
    coordinator.update("receipts last month");
    // Settling afterwards gives a timer wrongly started by either update the chance to fire, so
    // the unchanged call count means something.
    coordinator.update("receipts last month  ");
    settle();
    EXPECT_EQ(search.calls.size(), 1u);
    EXPECT_EQ(coordinator.rows().size(), 2u);
    // Another letter case is another question.
    coordinator.update("Receipts last month");
    EXPECT_EQ(status(), "Searching…");
    settle();
    EXPECT_EQ(search.calls.size(), 2u);
}

TEST_F(CoordinatorTest, ANewQuestionDropsEverythingOfTheOldOne) {
    QSignalSpy spoken(&coordinator, &PhotoSearchCoordinator::announce);
    coordinator.update("screenshots yesterday");
    settle();
    ASSERT_EQ(search.calls.size(), 1u);
    coordinator.update("photos \"total\"");
    // The old run is cancelled by the keystroke itself, before the new question's pause has ended.
    EXPECT_TRUE(search.calls[0].handle->cancelled());
    // Both late answers are complete and carry an item, so only their age can be the reason they
    // leave no row and no spoken text.
    search.calls[0].progress({"Checking old", {file("old.png")}});
    PhotoSearchOutcome old;
    old.question = search.calls[0].question;
    old.items = {file("old.png")};
    search.calls[0].done(old);
    EXPECT_EQ(coordinator.rows().size(), 1u);
    EXPECT_EQ(status(), "Searching…");
    EXPECT_EQ(spoken.count(), 0);

    // No question stops the search and shows the hint.
    settle();
    ASSERT_EQ(search.calls.size(), 2u);
    // Blanks alone make no question. The second run is already under way here, so this covers
    // stopping a run, not just a pending pause.
    coordinator.update("  ");
    EXPECT_TRUE(search.calls[1].handle->cancelled());
    ASSERT_EQ(coordinator.rows().size(), 1u);
    EXPECT_EQ(coordinator.rows()[0].id, "photos.empty");
    EXPECT_EQ(coordinator.rows()[0].title, "Say what to look for");
}

TEST_F(CoordinatorTest, LeavingTheModeCancelsAndRerunStartsAtOnce) {
    coordinator.update("screenshots yesterday");
    // Cancelled during the pause: the settle that follows would start the search if the timer were
    // still active.
    coordinator.cancel();
    settle();
    EXPECT_TRUE(search.calls.empty());
    // No settle follows, so the run must have started inside the call. It also shows that `cancel`
    // keeps the question for a later rerun.
    coordinator.rerun();
    EXPECT_EQ(search.calls.size(), 1u);
    EXPECT_EQ(status(), "Searching…");
}

TEST_F(CoordinatorTest, SummariesSayWhatWasFoundSearchedAndChecked) {
    const PhotoQuestion dates = ask("photos last week");
    const PhotoQuestion shots = ask("my screenshots");
    const PhotoQuestion dogs = ask("dog photos");
    const PhotoQuestion receipts = ask("receipt photos");
    const PhotoQuestion today = ask("photos from today");
    const PhotoQuestion raws = ask("raw photos");
    const auto folders = [](int n) {
        return PhotoSourceReport{PhotoSourceKind::folders, PhotoSourceReport::Searched{n}};
    };
    // Builds an outcome from its counts alone. `unreadable` is a part of `skipped`, not an
    // addition to it: 4 skipped with 3 unreadable reads as "1 not on this computer, 3 could not be
    // read".
    const auto outcome = [](const PhotoQuestion& q, std::size_t items,
                            std::vector<PhotoSourceReport> reports, int classified, int skipped,
                            int unreached, std::vector<PhotoClause> uncheckable = {},
                            int unreadable = 0, bool more = false) {
        PhotoSearchOutcome o;
        o.question = q;
        // The same item repeated, since a summary depends on how many there are and not on which.
        o.items.assign(items, file("a.jpg"));
        o.reports = std::move(reports);
        o.classified = o.checked = classified;
        o.skipped = skipped;
        o.unreadable = unreadable;
        o.unreached = unreached;
        o.moreUnreached = more;
        o.uncheckable = std::move(uncheckable);
        return o;
    };
    const PhotoSourceReport library{PhotoSourceKind::library, PhotoSourceReport::Searched{2}};
    const PhotoSourceReport broken{
        PhotoSourceKind::library,
        PhotoSourceReport::Failed{"could not be read (database is locked)"}};
    std::string documents = receipts.headline();
    documents[0] = static_cast<char>(std::tolower(documents[0]));
    struct Case {
        PhotoSearchOutcome outcome;
        std::string want;
    };
    // The totals are sums. A list cut at 600 with 225 unreached is "600 of 825". For checks, 5
    // checked, 1 skipped and 3 unreached make "5 of 9". When more files were left unseen the sum
    // is only a lower bound, hence "more than 600" for 400 checked and 200 unreached.
    const std::vector<Case> cases = {
        {outcome(dates, 0, {folders(0)}, 0, 0, 0), "No photos found · Folders 0"},
        {outcome(dates, 2, {folders(2)}, 0, 0, 0), "2 photos from last week · Folders 2"},
        // A date alone reaching the limit says so.
        {outcome(dates, 600, {folders(600)}, 0, 0, 225),
         "600 photos from last week · Folders 600 · showing the newest 600 of 825"},
        {outcome(dates, 600, {folders(600)}, 0, 0, 1, {}, 0, true),
         "600 photos from last week · Folders 600 · showing the newest 600 of more than 601"},
        // Files left unseen and none cut: no count can say how many exist.
        {outcome(today, 8, {folders(8)}, 0, 0, 0, {}, 0, true),
         "8 photos from today · Folders 8 · not every file was looked at"},
        {outcome(receipts, 2, {folders(5)}, 5, 0, 0, {}, 0, true),
         "2 " + documents + " · Folders 5 · 5 checked, not every file was looked at"},
        // A word in capitals keeps them inside the sentence.
        {outcome(raws, 29, {folders(29)}, 0, 0, 0), "29 RAW photos · Folders 29"},
        {outcome(dates, 3, {library, folders(1)}, 0, 2, 0, {}, 2),
         "3 photos from last week · Photo library 2, Folders 1 · 2 could not be read"},
        // One photo is one.
        {outcome(shots, 1, {folders(1)}, 0, 0, 0), "1 screenshot · Folders 1"},
        {outcome(receipts, 1, {folders(4)}, 4, 0, 0),
         "1 " + documentPhoto(receipts) + " · Folders 4 · 4 checked"},
        {outcome(receipts, 2, {folders(4)}, 4, 0, 0),
         "2 " + documents + " · Folders 4 · 4 checked"},
        // What could not be checked: off this computer, or local and unreadable.
        {outcome(receipts, 0, {folders(9)}, 5, 1, 3),
         "No photos found · Folders 9 · 5 of 9 checked, 1 not on this computer"},
        {outcome(receipts, 0, {folders(12)}, 5, 4, 3, {}, 3),
         "No photos found · Folders 12 · 5 of 12 checked, 1 not on this computer, 3 could not "
         "be read"},
        {outcome(receipts, 0, {folders(700)}, 400, 0, 200, {}, 0, true),
         "No photos found · Folders 700 · 400 of more than 600 checked"},
        {outcome(receipts, 0, {library, folders(1)}, 0, 0, 0),
         "No photos found · Photo library 2, Folders 1"},
        // A library that cannot be read says so.
        {outcome(receipts, 0, {broken, folders(1)}, 0, 0, 0),
         "No photos found · Photo library: could not be read (database is locked), Folders 1"},
        {outcome(dogs, 0, {folders(3)}, 0, 0, 3, dogs.clauses),
         "No photos found · Folders 3 · 0 of 3 checked · pictures can't be checked for " +
             dogs.requirementTitle() + " on this computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(PhotoSearchCoordinator::summary(c.outcome), c.want);
        // The row: the count, then the rest (the question first when nothing was found).
        const auto rows = coordinator.rows(c.outcome);
        // The expected subtitle is cut from the wanted summary by removing the first part and one
        // separator. Sizes are in bytes on both sides, so the separator's non-ASCII dot is counted
        // correctly.
        const auto parts = PhotoSearchCoordinator::summaryParts(c.outcome);
        EXPECT_EQ(rows.front().title, parts.front());
        const std::string rest = c.want.substr(parts.front().size() + std::string(" · ").size());
        // With no items the title is just "No photos found", which doesn't say what was asked, so
        // the question's headline goes before the rest.
        EXPECT_EQ(rows.front().subtitle,
                  c.outcome.items.empty() ? c.outcome.question.headline() + " · " + rest : rest);
    }
}

TEST_F(CoordinatorTest, RowsShowDatesPlacesLabelsTextAndBadges) {
    PhotoItem undated = file("IMG_1.jpg");
    undated.place = "Pictures › 2024";
    EXPECT_EQ(PhotoSearchCoordinator::title(undated), "Undated");
    // The file name ends the path of places, and no separator is left over when there is neither
    // label nor text. "Photo" is the badge when nothing more special applies.
    EXPECT_EQ(PhotoSearchCoordinator::subtitle(undated), "Pictures › 2024 › IMG_1.jpg");
    EXPECT_EQ(PhotoSearchCoordinator::badge(undated), "Photo");

    PhotoItem fileDated = file("IMG_2.jpg");
    // A date taken from the file is marked as such in the title, since it need not be the day the
    // picture was taken.
    fileDated.date = clock.at({2024, 5, 1, 9});
    fileDated.dateIsFileDate = true;
    EXPECT_TRUE(PhotoSearchCoordinator::title(fileDated).ends_with(" (file date)"));
    EXPECT_NE(PhotoSearchCoordinator::title(fileDated).find("2024"), std::string::npos);

    PhotoItem dog = file("dog.jpg");
    dog.matchedLabels = {"golden_retriever", "dog"};
    dog.matchedText = "Good boy";
    dog.isRaw = true;
    dog.isFavorite = true;
    // A library photo names its file after its event, so the rows of one
    // event are told apart.
    PhotoItem fromLibrary = dog;
    // Only the origin and place differ from `dog`, so the two subtitles show what a library photo
    // adds in front. Underscores in labels become blanks in both.
    fromLibrary.origin.value = launcher::PhotoOrigin::Library{"12"};
    fromLibrary.place = "Birthday";
    EXPECT_EQ(PhotoSearchCoordinator::subtitle(fromLibrary),
              "Photo library › Birthday › dog.jpg · golden retriever, dog · \u201CGood boy\u201D");
    EXPECT_EQ(PhotoSearchCoordinator::subtitle(dog),
              "dog.jpg · golden retriever, dog · \u201CGood boy\u201D");
    EXPECT_EQ(PhotoSearchCoordinator::badge(dog), "Favorite · RAW");

    // Being a screenshot takes the badge, so "Favorite" moves to the subtitle instead of being
    // lost.
    PhotoItem shot = file("Screenshot.png");
    shot.isScreenshot = true;
    shot.isFavorite = true;
    EXPECT_EQ(PhotoSearchCoordinator::badge(shot), "Screenshot");
    EXPECT_EQ(PhotoSearchCoordinator::subtitle(shot), "Screenshot.png · Favorite");

    const auto row = coordinator.row(shot);
    EXPECT_EQ(row.symbol, "photo");
    // The row's action carries the whole item, not just its id, so opening it needs no lookup in
    // the results.
    const auto* open = row.action.get<launcher::LauncherAction::OpenPhoto>();
    ASSERT_TRUE(open && open->photo);
    EXPECT_EQ(*open->photo, shot);
}

TEST_F(CoordinatorTest, RevealShowsAFileInTheFileManager) {
    std::vector<std::string> revealed;
    coordinator.reveal(file("a.jpg"), [&](const std::string& p) { revealed.push_back(p); });
    // This item has an id in the library but no path, and the fake search has no library to ask.
    // The callback must not be called for it, so the list holds the first file alone.
    PhotoItem library;
    library.origin.value = launcher::PhotoOrigin::Library{"7"};
    coordinator.reveal(library, [&](const std::string& p) { revealed.push_back(p); });
    EXPECT_EQ(revealed, std::vector<std::string>{"/home/u/Pictures/a.jpg"});
}

}  // namespace
}  // namespace tarnix::photos
