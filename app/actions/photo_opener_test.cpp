/*
 * Runs photos of several origins through one opener and compares each outcome with a table. A fake
 * opener accepts or refuses as the row says, and the history and the fake records show what was
 * remembered. The rows share one history, so their order matters.
 */
#include "actions/photo_opener.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/test_support.h"
#include "platform/apps/opener.h"
#include "testing/panel_test_app.h"
#include "usage/activity_history.h"
#include "usage/fake_open_records.h"
#include "usage/open_flow.h"

namespace tarnix::actions {
namespace {

// Return on a photo: the file opens and joins the history as a photo; the
// recents and counts are not told; a file no application opened is handed
// back for Open With, a missing one says so.
TEST(PhotoOpenerTest, OpensTheFileAndRemembersItAsAPhoto) {
    panel::panelTestApp();
    enginetest::TempDir tmp;
    platform::FakeOpener opener;
    ActivityHistory::Options ho;
    // Points the history at the temporary folder, away from the user's own home.
    ho.home = tmp / "home";
    ActivityHistory activity(ho);
    FakeOpenRecords records;
    OpenFlow flow({&opener, &activity, &records});
    // There is no photo stack here, so a library photo can find no file.
    PhotoOpener photos(flow, [] { return nullptr; });

    const std::string beach = tmp / "beach.jpg";
    std::ofstream(beach) << "jpeg";
    launcher::PhotoItem file;
    file.origin.value = launcher::PhotoOrigin::File{beach};
    launcher::PhotoItem gone;
    // This file is never created, unlike beach.jpg, so a refused open finds nothing on disk.
    gone.origin.value = launcher::PhotoOrigin::File{tmp / "gone.jpg"};
    launcher::PhotoItem library;
    library.origin.value = launcher::PhotoOrigin::Library{"42"};
    struct Case {
        const char* name;
        launcher::PhotoItem item;
        bool accept;
        bool opened;
        std::optional<std::string> message;
        std::optional<std::string> unopened;
        std::size_t history;
    };
    const std::string unavailable(PhotoOpener::kUnavailable);
    // Only the first row adds to the history. The later ones expect the count to stay at 1, which
    // shows that failures add nothing.
    const Case cases[] = {
        {"a file", file, true, true, std::nullopt, std::nullopt, 1},
        {"a file no application opened", file, false, false, std::nullopt, beach, 1},
        {"a file gone", gone, false, false, unavailable, std::nullopt, 1},
        {"a library photo without a library", library, true, false, unavailable, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener.accept = c.accept;
        std::optional<launcher::PhotoOpenOutcome> answer;
        photos.open(c.item, [&](launcher::PhotoOpenOutcome outcome) { answer = outcome; });
        // The answer must be there as soon as open() returns; an empty one means the callback was
        // not called.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->opened, c.opened);
        EXPECT_EQ(answer->message, c.message);
        EXPECT_EQ(answer->unopenedFile, c.unopened);
        EXPECT_EQ(activity.entries().size(), c.history);
    }
    EXPECT_EQ(activity.entries().front().kind, ActivityEntry::Kind::photo);
    EXPECT_EQ(activity.entries().front().target, beach);
    // The steps of all rows are searched, so a stray recents or counts entry from a failed open
    // would show too.
    for (const std::string& step : records.steps)
        EXPECT_FALSE(step.starts_with("recents ") || step.starts_with("counts ")) << step;
}

}  // namespace
}  // namespace tarnix::actions
