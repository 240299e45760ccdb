/*
 * Checks the values a launcher row is made of: the footer verb of an action, equality of actions,
 * and equality and spoken label of whole rows. The tests build values directly and need no panel,
 * desktop or module. Photos get the closest look, because an action holds them by shared pointer
 * yet must compare them by content.
 */
#include "launcher/launcher_row.h"

#include <gtest/gtest.h>

namespace tarnix::launcher {
namespace {

using A = LauncherAction;

// The caller picks only the first byte; the verbs do not depend on it.
settings::Uuid uuid(std::uint8_t first) {
    settings::Uuid u;
    u.bytes[0] = first;
    return u;
}

TEST(LauncherActionTest, FooterVerbPerAction) {
    struct Case {
        LauncherAction action;
        const char* verb;
    };
    // Each case of the variant appears at least once. Those whose verb depends on the payload
    // appear several times, with URLs that fail the scheme check in different ways: no colon, a
    // slash in front, another letter case.
    const Case cases[] = {
        {A::Copy{"4"}, "Copy Result"},
        {A::PasteClipboard{uuid(1)}, "Paste"},
        {A::InsertSnippet{uuid(1)}, "Insert Snippet"},
        {A::FocusWindow{7}, "Switch to Window"},
        {A::RunPlugin{"gh", "x"}, "Run Plugin"},
        {A::LaunchApp{"file:///usr/share/applications/org.gnome.Nautilus.desktop"},
         "Open Application"},
        {A::OpenUrl{"settings:wifi"}, "Open Setting"},
        {A::OpenUrl{"Settings:wifi"}, "Open"},  // the scheme must match exactly
        {A::OpenUrl{"https://example.org/a:b"}, "Open"},
        {A::OpenUrl{"no scheme here"}, "Open"},
        {A::OpenUrl{"/settings:wifi"}, "Open"},
        {A::RunSystemAction{SystemAction::restart}, "Run (asks first)"},
        {A::RunSystemAction{SystemAction::emptyTrash}, "Run (asks first)"},
        {A::RunSystemAction{SystemAction::mute}, "Run Command"},
        {A::RunWindowCommand{WindowCommand::leftHalf}, "Move Window"},
        {A::SetQuery{"clip"}, "Use"},
        {A::OpenPhoto{}, "Open Photo"},
        {A::StartTimer{60}, "Start Timer"},
        {A::CancelTimer{"t1"}, "Cancel Timer"},
        {A::OpenAtLine{"/a.c", 3}, "Open at Line"},
        {A::None{}, ""},
        {A::OpenSettings{}, "Open Settings"},
        {A::Reindex{}, "Rebuild Index"},
        {A::QuitTarnix{}, "Quit"},
        {A::OpenAssist{}, "Ask Tarnix"},
        {A::RequestPhotosAccess{}, "Allow Access"},
    };
    // The variant index printed on failure tells which case was being checked.
    for (const Case& c : cases) EXPECT_EQ(c.action.footerVerb(), c.verb) << c.action.value.index();
    // Pins the number of cases, so adding one fails here until the table above has been looked at
    // again.
    EXPECT_EQ(std::variant_size_v<A::Value>, 20u);
}

TEST(LauncherActionTest, EqualityComparesCaseThenPayload) {
    EXPECT_EQ(LauncherAction(A::RunPlugin{"gh", "q"}), LauncherAction(A::RunPlugin{"gh", "q"}));
    EXPECT_NE(LauncherAction(A::RunPlugin{"gh", "q"}), LauncherAction(A::RunPlugin{"gh", "r"}));
    EXPECT_NE(LauncherAction(A::OpenAtLine{"/a", 1}), LauncherAction(A::OpenAtLine{"/a", 2}));
    // Same text, different case: the variant compares its index before the payload.
    EXPECT_NE(LauncherAction(A::Copy{"x"}), LauncherAction(A::SetQuery{"x"}));
    EXPECT_EQ(LauncherAction(A::Reindex{}), LauncherAction(A::Reindex{}));
    // Both structs are empty, so the index alone tells them apart.
    EXPECT_NE(LauncherAction(A::Reindex{}), LauncherAction(A::QuitTarnix{}));

    // Photos compare by their fields, not by which copy is shared.
    auto photo = [](std::string name) {
        // Each call allocates a new photo, filled while still mutable and then handed out as
        // const, the type the action holds.
        auto p = std::make_shared<PhotoItem>();
        p->origin.value = PhotoOrigin::File{"/p/" + name};
        p->filename = name;
        return std::shared_ptr<const PhotoItem>(std::move(p));
    };
    // Two separate allocations: comparing the pointers would call these different.
    EXPECT_EQ(LauncherAction(A::OpenPhoto{photo("a.jpg")}),
              LauncherAction(A::OpenPhoto{photo("a.jpg")}));
    // A mutable copy is needed because the helper returns a const photo.
    auto changed = std::make_shared<PhotoItem>(*photo("a.jpg"));
    changed->isFavorite = true;
    EXPECT_NE(LauncherAction(A::OpenPhoto{photo("a.jpg")}), LauncherAction(A::OpenPhoto{changed}));
    // With one pointer null, the comparison falls back to the pointers themselves and does not
    // dereference.
    EXPECT_NE(LauncherAction(A::OpenPhoto{photo("a.jpg")}), LauncherAction(A::OpenPhoto{}));
}

TEST(LauncherRowTest, EqualityAndSpokenLabel) {
    LauncherRow a;
    a.id = "app:x";
    a.title = "Files";
    EXPECT_EQ(a.accessibilityLabel(), "Files");
    LauncherRow b = a;
    EXPECT_EQ(a, b);
    b.thumbnail = QImage(2, 2, QImage::Format_ARGB32);
    EXPECT_NE(a, b) << "a thumbnail's presence differs";
    // Starting again from a leaves the action as the only difference below.
    b = a;
    b.action = A::Copy{"1"};
    EXPECT_NE(a, b);

    LauncherRow badgeOnly;
    badgeOnly.badge = "Application";
    // An empty title still takes its place, hence the leading comma; the empty subtitle adds
    // nothing.
    EXPECT_EQ(badgeOnly.accessibilityLabel(), ", Application");

    LauncherRow full = a;
    full.subtitle = "File manager";
    full.badge = "Application";
    full.isRunning = true;
    full.accessory = "Return opens";
    EXPECT_EQ(full.accessibilityLabel(), "Files, File manager, Application, running, Return opens");
}

}  // namespace
}  // namespace tarnix::launcher
