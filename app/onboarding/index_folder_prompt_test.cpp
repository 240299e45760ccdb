/*
 * Runs IndexFolderPrompt against real settings and bookmark stores in a temporary folder, with the
 * dialogs answered from lists. A test queues its answers, calls the prompt, then looks at the
 * alerts raised, the roots stored and the number of change notices posted. Together the tests
 * cover where a folder may be, duplicates, the applications folder, failed bookmarks, the content
 * policy file and the lookup of covered folders.
 */
#include "onboarding/index_folder_prompt.h"

#include <fstream>

#include "onboarding/index_folder_test_support.h"
#include "settings/index_defaults.h"

namespace tarnix::shell {
namespace {

using forms::kFirstButton;
using settings::IndexDefaults;

class IndexFolderPromptTest : public testing::IndexFolderFixture {};

TEST_F(IndexFolderPromptTest, RefusesOrConfirmsByWhereTheFolderIs) {
    const std::string home = paths.home;
    const std::string projects = inHome("Projects");
    const std::string disk = folder("media/Backup");
    const std::string neighbour = folder("home2");  // shares only a prefix with home
    // One row: the path given, the alert answers to queue, whether a root results, and the titles
    // of the alerts expected in order.
    struct Case {
        const char* name;
        std::string path;
        std::vector<int> answers;
        bool added;
        std::vector<std::string> alerts;
    };
    const std::string outside = "Index a location outside your home?";
    const std::vector<Case> cases = {
        {"the whole disk", "/", {}, false, {"Indexing the entire disk is not supported"}},
        {"the home folder itself", home, {}, true, {}},
        {"a folder in home, written loosely", home + "/./Projects/", {}, true, {}},
        {"outside home, cancelled", disk, {kFirstButton + 1}, false, {outside}},
        {"outside home, confirmed", disk, {kFirstButton}, true, {outside}},
        {"a prefix of home is outside", neighbour, {kFirstButton + 1}, false, {outside}},
        {"the kernel's proc", "/proc", {}, false, {"This folder cannot be indexed"}},
        {"a folder of sysfs", "/sys/kernel", {}, false, {"This folder cannot be indexed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without roots; otherwise the duplicate check could turn down a later row
        // for the wrong reason.
        store->update([](settings::Settings& s) { s.roots.clear(); });
        alerts.clear();
        // Replaces whatever an earlier row left unused, so answers cannot slip into the next
        // question.
        answers.assign(c.answers.begin(), c.answers.end());
        // Counted after the clearing update, so a notice from that update is not taken for one
        // from addIndexed.
        const std::size_t saves = posted.size();
        EXPECT_EQ(prompt->addIndexed(c.path), c.added);
        EXPECT_EQ(alerts, c.alerts);
        // Has to be an ASSERT, since roots().front() below needs an element.
        ASSERT_EQ(roots().size(), c.added ? 1u : 0u);
        EXPECT_EQ(posted.size(), saves + (c.added ? 1 : 0));
        if (!c.added) continue;
        const auto& root = roots().front();
        // For the loosely written row this shows that the tidied path is stored and not the text
        // passed in.
        EXPECT_EQ(root.path, settings::standardizePath(c.path, home));
        EXPECT_TRUE(root.enabled);
        EXPECT_FALSE(root.isDefaultHome);
        ASSERT_TRUE(root.bookmarkKey);
        EXPECT_TRUE(bookmarks->hasBookmark(*root.bookmarkKey));
        // The length of a UUID in text form: 32 hex digits and four hyphens.
        EXPECT_EQ(root.id.size(), 36u);
    }
}

TEST_F(IndexFolderPromptTest, AnExistingRootIsSkippedAndACoveredFolderAdded) {
    const std::string projects = inHome("Projects");
    const std::string app = inHome("Projects/app");
    ASSERT_TRUE(prompt->addIndexed(projects));
    // Disabling the root first makes the next call prove that duplicates are judged by path alone.
    store->update([](settings::Settings& s) { s.roots[0].enabled = false; });
    const std::size_t saves = posted.size();
    // Even a disabled root is a root: no second one, no bookmark, no message.
    EXPECT_FALSE(prompt->addIndexed(projects + "/"));
    EXPECT_EQ(roots().size(), 1u);
    EXPECT_EQ(posted.size(), saves);
    EXPECT_TRUE(alerts.empty());
    // A folder inside a root becomes a root of its own.
    EXPECT_TRUE(prompt->addIndexed(app));
    EXPECT_EQ(roots().size(), 2u);
}

TEST_F(IndexFolderPromptTest, TheApplicationsFolderNeedsNoConfirmationAndTurnsItsSwitchOn) {
    // The path is a fixed system folder that not every machine has, and a missing folder cannot be
    // bookmarked.
    if (!std::filesystem::is_directory(IndexDefaults::kApplicationsPath))
        GTEST_SKIP() << IndexDefaults::kApplicationsPath << " is missing";
    // Switched off first, so the last expectation can only hold if addIndexed turned it on.
    store->update([](settings::Settings& s) { s.indexApplications = false; });
    EXPECT_TRUE(prompt->addIndexed(IndexDefaults::kApplicationsPath));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(store->settings().indexApplications);
}

TEST_F(IndexFolderPromptTest, AFolderThatCannotBeBookmarkedChangesNothing) {
    // The missing folder lies outside the fixture's home, so the one queued answer confirms that
    // question. The failure alert comes second and takes the default answer.
    answers = {kFirstButton};
    EXPECT_FALSE(prompt->addIndexed(tmp.path() + "/missing"));
    EXPECT_EQ(alerts, (std::vector<std::string>{"Index a location outside your home?",
                                                "Could not add folder"}));
    EXPECT_TRUE(roots().empty());
}

TEST_F(IndexFolderPromptTest, AddFolderAsksInHomeAndAddsTheAnswer) {
    // An explicit empty answer stands for a cancelled dialog.
    chosen = {std::nullopt};
    EXPECT_FALSE(prompt->addFolder());
    // Stops before asked[0] is read from an empty list.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].start, paths.home);
    EXPECT_EQ(asked[0].message, "Add Folder");
    EXPECT_EQ(asked[0].prompt, "Choose");
    // inHome creates the folder as well as naming it, which the bookmark needs.
    chosen = {inHome("Notes")};
    EXPECT_TRUE(prompt->addFolder());
    ASSERT_EQ(roots().size(), 1u);
    EXPECT_EQ(roots()[0].path, paths.home + "/Notes");
}

TEST_F(IndexFolderPromptTest, AFolderAddedWhileAContentPolicyExistsHasItsContentsIndexed) {
    // Opens the file anew on each call, so every check sees what is on disk at that moment; a
    // missing file gives nullopt.
    const auto policyOnDisk = [&]() -> std::optional<settings::ContentRootPolicy> {
        std::ifstream in(policyFile);
        if (!in) return std::nullopt;
        return settings::ContentRootPolicy::decode(
            std::string((std::istreambuf_iterator<char>(in)), {}));
    };
    // No policy: every root's contents are indexed already, and no file appears.
    const std::string a = inHome("A"), b = inHome("B"), c = inHome("C");
    ASSERT_TRUE(prompt->addIndexed(a));
    ASSERT_TRUE(prompt->addIndexed(b));
    EXPECT_FALSE(policyOnDisk());

    // B's contents turned off, then C added: C is on, B stays off.
    const settings::ContentRootPolicy onlyA{{a}, {}};
    // Saved straight to the file, without the prompt, so the next addIndexed meets a policy in
    // which B is absent.
    ASSERT_TRUE(onlyA.save(policyFile));
    ASSERT_TRUE(prompt->addIndexed(c));
    ASSERT_TRUE(policyOnDisk());
    // Compared as a list, so the order matters too: the new root follows the one already named.
    EXPECT_EQ(policyOnDisk()->paths, (std::vector<std::string>{a, c}));
    EXPECT_TRUE(settings::ContentRootPolicy::includesContents(c, policyOnDisk(), paths.home));
    EXPECT_FALSE(settings::ContentRootPolicy::includesContents(b, policyOnDisk(), paths.home));

    // A file that cannot be read keeps its meaning (no contents) untouched.
    std::ofstream(policyFile, std::ios::trunc) << "{not json";
    // The temporary stream above has closed by now, so the broken text is on disk before the
    // prompt reads it. The root is still added; only the policy step is skipped.
    ASSERT_TRUE(prompt->addIndexed(inHome("D")));
    std::ifstream in(policyFile);
    // Compares the raw text instead of decoding it, since the point is that not a byte changed.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "{not json");
}

TEST_F(IndexFolderPromptTest, CoversOnlyThroughEnabledRoots) {
    ASSERT_TRUE(prompt->addIndexed(inHome("Projects")));
    const std::string base = paths.home + "/Projects";
    // The same three questions are asked twice; the disabled round shows that a root left in the
    // list no longer covers even its own folder.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        store->update([&](settings::Settings& s) { s.roots[0].enabled = enabled; });
        EXPECT_EQ(prompt->covers(base), enabled);
        EXPECT_EQ(prompt->covers(base + "/app"), enabled);
        // "Projects2" begins with the root's path but is not inside it, so it stays uncovered in
        // both rounds. It is not created on disk, nor is the app folder.
        EXPECT_FALSE(prompt->covers(base + "2"));
    }
}

}  // namespace
}  // namespace tarnix::shell
