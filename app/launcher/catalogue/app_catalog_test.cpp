/*
 * Pins down what the application catalogue and the suggestion code built on it must deliver. The
 * catalogue tests write desktop entries into a temporary folder, first scanning it directly and
 * then through a live catalogue that scans in the background and reports with appsChanged. The
 * matcher tests fix scores, word splitting and folding as plain input and result pairs. The last
 * test joins the two sides: applications, settings panes and commands become candidates, which are
 * then ranked for a query. Tests that wait for signals need the Qt application to exist first.
 */
#include "launcher/catalogue/app_catalog.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "core/test_support.h"
#include "launcher/suggestions/suggestion_candidates.h"
#include "launcher/suggestions/suggestion_matcher.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

using enginetest::TempDir;
using enginetest::writeFile;

// `more` goes in after the Name line and stays in the same group, so extra keys must end with
// their own newline.
std::string entry(const std::string& name, const std::string& more = {}) {
    return "[Desktop Entry]\nType=Application\nExec=/bin/true\nName=" + name + "\n" + more;
}

TEST(AppCatalog, ScansSortsAndKeepsNamesApart) {
    TempDir dir;
    const std::string apps = dir / "applications";
    writeFile(apps + "/b.desktop", entry("beta 10"));
    writeFile(apps + "/a.desktop", entry("Beta 9", "Keywords=second;\n"));
    writeFile(apps + "/c.desktop", entry("alpha"));
    // NoDisplay keeps an entry out of the list, so three names are expected from four files.
    writeFile(apps + "/hidden.desktop", entry("Hidden", "NoDisplay=true\n"));
    const auto list = AppCatalog::scan({apps});
    std::vector<std::string> names;
    for (const auto& app : list) names.push_back(app.name);
    // Case-insensitive, numbers by value.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta 9", "beta 10"}));
    // The order comes from the names, not the files: "Beta 9" sits in a.desktop and is still
    // second, after "alpha".
    EXPECT_EQ(list[1].path, apps + "/a.desktop");
    EXPECT_EQ(list[1].bundleId, "a.desktop");
    // The file name without its suffix follows the declared keywords: "second" from the entry,
    // then "a" from a.desktop.
    EXPECT_EQ(list[1].keywords, (std::vector<std::string>{"second", "a"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(AppCatalog::scan({dir / "missing"}).empty());
}

TEST(AppCatalog, RefreshRunsOneScanAndFollowsTheFolder) {
    qt_test::qtTestApp();
    TempDir dir;
    const std::string apps = dir / "applications";
    // The folder exists but is empty, so the first scan succeeds and finds nothing.
    std::filesystem::create_directories(apps);
    AppCatalog catalog([apps] { return std::vector<std::string>{apps}; });
    QSignalSpy changed(&catalog, &AppCatalog::appsChanged);
    catalog.refreshIfStale(300);
    // The scan counts as running as soon as the call returns; its result arrives later, while the
    // spy below runs the event loop.
    EXPECT_TRUE(catalog.scanning());
    catalog.refreshIfStale(300);  // no second scan while one runs
    ASSERT_TRUE(changed.wait(10000));
    // The call made during the scan added no second one, and an empty result is announced all the
    // same.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(catalog.apps().empty());
    EXPECT_TRUE(catalog.lastScan());
    const std::uint64_t first = catalog.generation();
    // An empty list is scanned again at once, however recent; finding the
    // same list keeps its generation.
    catalog.refreshIfStale(300);
    EXPECT_TRUE(catalog.scanning());
    // The wait needs a fresh signal, so appsChanged must come even when the scan finds the same
    // list.
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(catalog.generation(), first);

    // A new entry in a watched folder shows without being asked.
    writeFile(apps + "/editor.desktop", entry("Editor"));
    // The folder notice comes at no fixed time, so the event loop runs until the entry shows or
    // ten seconds pass.
    QTRY_COMPARE_WITH_TIMEOUT(catalog.apps().size(), std::size_t(1), 10000);
    EXPECT_EQ(catalog.apps()[0].name, "Editor");
    EXPECT_GT(catalog.generation(), first);
    // The test does not fix how many scans the new file caused; it takes the count here and checks
    // that it stays.
    const int scans = changed.count();
    catalog.refreshIfStale(300);  // young and not empty: nothing to do
    EXPECT_FALSE(catalog.scanning());
    EXPECT_EQ(changed.count(), scans);
}

TEST(SuggestionMatcher, ScoresAsTheTableSays) {
    const std::vector<std::string> none;
    // The query's tokens are scored one by one and averaged: "visual studio code" gives 90 for the
    // title's beginning and 80 for each later word, 250 / 3 = 83. One token without a match, as in
    // "vis zzz", leaves the whole query without a score. Letters in order are not enough by
    // themselves: "sbr" runs through "sbar" and still expects none.
    struct Case {
        const char* query;
        const char* title;
        std::vector<std::string> keywords;
        // No value means no match at all, which is different from a low score.
        std::optional<int> score;
    } cases[] = {
        {"code", "Visual Studio Code", {}, 80},
        {"visual", "Visual Studio Code", {}, 90},
        {"visual studio code", "Visual Studio Code", {}, 83},
        {"vsc", "Visual Studio Code", {}, 70},
        {"v", "Visual Studio Code", {}, 90},
        {"vscd", "Visual Studio Code", {}, 30},
        {"vis zzz", "Visual Studio Code", {}, std::nullopt},
        {"ecole", "École", {}, 100},
        {"ÉCOLE", "ecole", {}, 100},
        {"sba", "foo_sbar", {}, 80},
        {"sbr", "foo_sbar", {}, std::nullopt},
        {"lock", "Lock Screen", {"lock", "screen lock", "afk"}, 90},
        {"afk", "Lock Screen", {"lock", "screen lock", "afk"}, 65},
        {" \t ", "Anything", {}, std::nullopt},
        {"ＶＳＣ", "Visual Studio Code", {}, 70},  // full width
        {"MAIL", "Thunderbird", {"Mail Client"}, 55},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SuggestionMatcher::score(c.query, c.title, c.keywords), c.score)
            << c.query << " / " << c.title;
    // Words split at the ten separators, tokens at blanks alone; no empty pieces.
    EXPECT_EQ(SuggestionMatcher::words("a&b-c/d.e(f)g,h_i\tj  k"),
              (QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}));
    // A hyphen or dot stays inside a token, though words() would split there.
    EXPECT_EQ(SuggestionMatcher::tokens(" a-b\t\tc.d "), (QStringList{"a-b", "c.d"}));
    EXPECT_TRUE(SuggestionMatcher::words("--").isEmpty());
    // ASCII and the rest fold alike.
    for (const auto& [text, folded] : std::vector<std::pair<std::string, QString>>{
             {"Visual STUDIO_Code 2", "visual studio_code 2"},
             {"Café Écran", "cafe ecran"},
             {"ＡＢＣ", "abc"},
             {"", ""}})
        EXPECT_EQ(SuggestionMatcher::fold(text), folded) << text;
}

TEST(SuggestionCandidates, ApplicationsRankAboveCommandsAndPanes) {
    AppCatalog::App calc{"Calculator", "/apps/calc.desktop", "calc.desktop", {"math"}, "calc"};
    AppCatalog::App lock{"Screen Locker", "/apps/locker.desktop", std::nullopt, {}, ""};
    const auto panes = SettingsPanes::all(SettingsDesktop::gnome);
    const std::vector<AppCatalog::App> apps{calc, lock};
    const auto candidates = catalogueCandidates(apps, panes);
    // Applications come first, then the panes, then 22 commands; the indexes below rely on this
    // order.
    ASSERT_EQ(candidates.size(), 2 + panes.size() + 22);
    EXPECT_EQ(candidates[0].row.id, "app:/apps/calc.desktop");
    EXPECT_EQ(candidates[0].row.action,
              LauncherAction(LauncherAction::LaunchApp{"file:///apps/calc.desktop"}));
    EXPECT_EQ(candidates[0].row.iconPath, "/apps/calc.desktop");
    EXPECT_EQ(candidates[2].row.id, "pane:settings:wifi");
    EXPECT_EQ(candidates.back().row.id, "action:captureArea");

    // "lock" begins the second word of "Screen Locker" and "screen" begins its title, so the mean
    // is 85. With the bonuses the three rows stand at 97, 91 and 85.
    const auto rows = rankedCandidateRows("lock screen", candidates);
    ASSERT_GE(rows.size(), 3u);
    // Each token scores: the application (90, 80) + 12, the pane "Lock
    // Screen" (90, 80) + 6, the command of the same title (90, 80).
    EXPECT_EQ(rows[0].id, "app:/apps/locker.desktop");
    EXPECT_EQ(rows[1].id, "pane:settings:lock");
    EXPECT_EQ(rows[2].id, "action:lockScreen");
    EXPECT_EQ(rows[2].action,
              LauncherAction(LauncherAction::RunSystemAction{SystemAction::lockScreen}));
    EXPECT_EQ(rankedCandidateRows("calc", candidates).front().id, "app:/apps/calc.desktop");
    // At most eight rows come back, however many candidates a single letter matches.
    EXPECT_LE(rankedCandidateRows("e", candidates).size(), 8u);
}

}  // namespace
}  // namespace tarnix::launcher
