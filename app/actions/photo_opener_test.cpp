#include "actions/photo_opener.h"

#include <gtest/gtest.h>

#include "core/test_support.h"
#include "platform/apps/opener.h"
#include "testing/panel_test_app.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"

namespace tarnix::actions {
namespace {

// Return on a photo: the file opens and joins the history as a photo; the
// recents and counts are not told; a refusal or a missing file says so.
TEST(PhotoOpenerTest, OpensTheFileAndRemembersItAsAPhoto) {
    panel::panelTestApp();
    enginetest::TempDir tmp;
    platform::FakeOpener opener;
    ActivityHistory::Options ho;
    ho.home = tmp / "home";
    ActivityHistory activity(ho);
    std::vector<std::string> recents;
    OpenFlow::Links fl;
    fl.opener = &opener;
    fl.activity = &activity;
    fl.recordRecent = [&](const std::string& p) { recents.push_back(p); };
    fl.recordActivity = [](const std::string&, OpenFlow::Clock::time_point) {};
    fl.countOpen = [&](const std::string& p) { recents.push_back(p); };
    OpenFlow flow(std::move(fl));
    PhotoOpener photos(flow, [] { return nullptr; });

    launcher::PhotoItem file;
    file.origin.value = launcher::PhotoOrigin::File{"/pics/beach.jpg"};
    launcher::PhotoItem library;
    library.origin.value = launcher::PhotoOrigin::Library{"42"};
    struct Case {
        const char* name;
        launcher::PhotoItem item;
        bool accept;
        bool opened;
        std::optional<std::string> message;
        std::size_t history;
    };
    const Case cases[] = {
        {"a file", file, true, true, std::nullopt, 1},
        {"a refused file", file, false, false, std::nullopt, 1},
        {"a library photo without a library", library, true, false,
         std::string(PhotoOpener::kUnavailable), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener.accept = c.accept;
        std::optional<std::pair<bool, std::optional<std::string>>> answer;
        photos.open(c.item, [&](bool ok, std::optional<std::string> m) { answer = {ok, m}; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, c.opened);
        EXPECT_EQ(answer->second, c.message);
        EXPECT_EQ(activity.entries().size(), c.history);
    }
    EXPECT_EQ(activity.entries().front().kind, ActivityEntry::Kind::photo);
    EXPECT_EQ(activity.entries().front().target, "/pics/beach.jpg");
    EXPECT_TRUE(recents.empty());
}

}  // namespace
}  // namespace tarnix::actions
