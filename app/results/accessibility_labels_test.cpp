#include "results/accessibility_labels.h"

#include <gtest/gtest.h>

#include "results/results_test_support.h"

namespace tarnix::panel {
namespace {

// hitFlags goes in through the shared helper, while kind and flags are set afterwards; mixing up
// the two flag words would give other badges.
Hit hitOf(const std::string& path, std::uint32_t kind, std::uint32_t flags = 0,
          std::uint16_t hitFlags = 0) {
    Hit h = test::hit(path, 500, hitFlags);
    h.kind = kind;
    h.flags = flags;
    return h;
}

TEST(AccessibilityLabels, ResultRowSaysNameFolderKindAndBadges) {
    // Kinds 0 and 9 have no name of their own and fall back to "item". The /d/all case sets every
    // bit in the badge table, so it also fixes the order in which badges from the two flag words
    // are interleaved.
    const struct {
        Hit hit;
        const char* want;
    } cases[] = {
        // The engine marks the recently opened and the newest changed files
        // alike: the label says "recent", as the row's badge does.
        {hitOf("/home/u/Documents/notes.md", 1, 0, 0x04),
         "notes.md, Documents, text document, recent"},
        {hitOf("/notes.md", 1), "notes.md, root folder, text document"},
        {hitOf("/d/report.CSV", 1), "report.CSV, d, CSV file"},
        {hitOf("/d/Makefile", 1), "Makefile, d, file"},
        {hitOf("/d/build.tar", 2), "build.tar, d, folder"},
        {hitOf("/d/a.pdf", 1), "a.pdf, d, PDF document"},
        {hitOf("/d/a.JPEG", 1), "a.JPEG, d, image"},
        {hitOf("/d/main.rs", 1), "main.rs, d, source file"},
        {hitOf("/d/x.7z", 1), "x.7z, d, archive"},
        {hitOf("/d/Tool.app", 1), "Tool.app, d, application"},
        {hitOf("/d/link", 3), "link, d, symbolic link"},
        {hitOf("/d/Thing.app", 4), "Thing.app, d, package"},
        {hitOf("/d/odd", 9), "odd, d, item"},
        // Every badge, in its fixed order.
        {hitOf("/d/all", 0, 0x01 | 0x02 | 0x08 | 0x10, 0x04 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80),
         "all, d, item, hidden, cloud, offline, initials match, recent, alias, deleted, renamed, "
         "content match, in active project"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibilityLabels::resultRowLabel(c.hit), c.want) << c.hit.path;
}

TEST(AccessibilityLabels, PreviewKindsAndAnnouncements) {
    // Only /d/folder counts as a folder, so these cases do not depend on the disk.
    const auto dirs = [](const QString& p) { return p == "/d/folder"; };
    EXPECT_EQ(AccessibilityLabels::previewKindName("/d/a.PDF", dirs), "PDF");
    EXPECT_EQ(AccessibilityLabels::previewKindName("/d/a.webp", dirs), "Image");
    EXPECT_EQ(AccessibilityLabels::previewKindName("/d/a.csv", dirs), "Text");
    EXPECT_EQ(AccessibilityLabels::previewKindName("/d/folder", dirs), "Folder");
    EXPECT_EQ(AccessibilityLabels::previewKindName("/d/Makefile", dirs), "File");
    // No callback is passed, so QFileInfo looks at the disk; the path must not exist there.
    EXPECT_EQ(AccessibilityLabels::previewKindName("/nowhere/at/all"),
              "File");  // unreadable: a file
    EXPECT_EQ(AccessibilityLabels::previewAnnouncement({}), "No preview");
    EXPECT_EQ(AccessibilityLabels::previewAnnouncement({QUrl::fromLocalFile("/d/folder")}, dirs),
              "Folder preview");
    EXPECT_EQ(AccessibilityLabels::previewAnnouncement(
                  {QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/b")}),
              "2 items selected");
    EXPECT_EQ(AccessibilityLabels::editingFooterLabel("a.txt", true), "Editing a.txt, edited");
    EXPECT_EQ(AccessibilityLabels::editingFooterLabel("a.txt", false), "Editing a.txt, saved");
}

TEST(ResultCountAnnouncer, SpeaksOnlyAChangedCount) {
    std::vector<QString> spoken;
    ResultCountAnnouncer announcer([&](const QString& text) { spoken.push_back(text); });
    // Six counts give four announcements: the second 5 and the second 1 repeat the count before
    // them. The 5 after 0 is spoken again, because only the last count is compared, not all
    // earlier ones.
    for (qsizetype n : {5, 5, 0, 5, 1, 1}) announcer.announce(n);
    EXPECT_EQ(spoken, (std::vector<QString>{"5 results", "No results", "5 results", "1 result"}));
}

}  // namespace
}  // namespace tarnix::panel
