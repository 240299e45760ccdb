/*
 * Checks the default extension groups, the rules that edit and upgrade an include list, the parser
 * of user-dirs.dirs and the default folder roots. The list tests are mostly tables of named cases
 * whose expected values are built from the same default lists, so a change to a group moves both
 * sides, while the fixed counts catch it. The folder tests build a small home in a temporary
 * folder and give folderRoots its path, so the real user's home plays no part.
 */
#include "settings/index_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/test_support.h"
#include "settings/xdg_user_dirs.h"

namespace tarnix::settings {
namespace {

using Strings = std::vector<std::string>;

// Compares exact text and keeps the order of what remains, so `drop` has to be spelled as in
// `list`.
Strings without(Strings list, const Strings& drop) {
    std::erase_if(list, [&](const std::string& e) {
        return std::find(drop.begin(), drop.end(), e) != drop.end();
    });
    return list;
}

TEST(IndexDefaults, GroupsMakeTheDefaultLists) {
    const auto& groups = IndexDefaults::extensionGroups();
    ASSERT_EQ(groups.size(), 8u);
    std::vector<std::size_t> counts;
    std::set<std::string> seen;
    for (const auto& g : groups) {
        counts.push_back(g.extensions.size());
        for (const auto& e : g.extensions)
            EXPECT_TRUE(seen.insert(e).second) << e << " is in two groups";
        // Source is the one group outside the legacy default.
        EXPECT_EQ(g.includedInLegacyDefault, g.name != "Source");
    }
    // In display order; the sum is 100. Adding an extension to a group means changing its count
    // here and the totals below.
    EXPECT_EQ(counts, (std::vector<std::size_t>{25, 9, 9, 19, 7, 2, 7, 22}));
    EXPECT_EQ(IndexDefaults::includeExtensions().size(), 100u);
    Strings legacy = IndexDefaults::legacyIncludeExtensions();
    EXPECT_EQ(legacy.size(), 67u);
    Strings added(IndexDefaults::addedPhotoExtensions().begin(),
                  IndexDefaults::addedPhotoExtensions().end());
    // Dropping the added formats changes nothing, which shows that the legacy list holds none of
    // them.
    EXPECT_EQ(without(legacy, added), legacy);
    // The three parts, 67 + 11 + 22, must make up the 100 defaults exactly. Both sides are sorted
    // first because the added formats sit in the middle of the Images group.
    Strings all = legacy;
    Strings source = IndexDefaults::sourceExtensions();
    all.insert(all.end(), added.begin(), added.end());
    all.insert(all.end(), source.begin(), source.end());
    std::sort(all.begin(), all.end());
    Strings defaults = IndexDefaults::includeExtensions();
    std::sort(defaults.begin(), defaults.end());
    EXPECT_EQ(all, defaults);
    EXPECT_EQ(IndexDefaults::userFolderNames(),
              (Strings{"Documents", "Desktop", "Downloads", "Videos", "Music", "Pictures"}));
}

TEST(IndexDefaults, NormalizedExtension) {
    // The Ä case is split into two literals because a hex escape takes in every hex digit that
    // follows, and B and C are hex digits. The last two cases show that inner dots and spaces
    // stay.
    struct Case {
        std::string in, out;
    } cases[] = {
        {" .TXT\n", "txt"},
        {"..md", ".md"},
        {".", ""},
        {"", ""},
        {" \t ", ""},
        {"\xC2\xA0JPG\xE2\x80\xA8", "jpg"},  // no-break space, line separator
        {"\xC3\x84"
         "BC",
         "\xC3\xA4"
         "bc"},  // Ä lower-cased
        {"tar.GZ", "tar.gz"},
        {"m d", "m d"},
    };
    for (const Case& c : cases) EXPECT_EQ(IndexDefaults::normalizedExtension(c.in), c.out) << c.in;
}

TEST(IndexDefaults, EditingTheIncludeList) {
    const Strings defaults = IndexDefaults::includeExtensions();
    const Strings images = IndexDefaults::extensionGroups()[0].extensions;
    // An empty `current` stands for every type. The two "last type" cases differ in spelling only:
    // they show that a refused edit returns the list untouched, not normalised.
    struct Case {
        const char* name;
        Strings current, add, remove, expected;
    } cases[] = {
        {"turning on a default changes nothing", defaults, {"md"}, {}, defaults},
        {"turning off keeps default order", defaults, {}, {"md"}, without(defaults, {"md"})},
        {"others sorted after the defaults", {"pdf"}, {"Log", "ABC"}, {}, {"pdf", "abc", "log"}},
        {"the last type cannot be turned off", {"pdf"}, {}, {"pdf"}, {"pdf"}},
        {"the last type stays as written", {" PDF"}, {}, {"pdf"}, {" PDF"}},
        {"every type, all off, gives the defaults", {}, {}, defaults, defaults},
        {"every type, a group off", {}, {}, images, without(defaults, images)},
        {"normalised into default order", {" YAML", "PDF"}, {}, {}, {"pdf", "yaml"}},
        {"both added and removed ends removed", {"pdf", "txt"}, {"md"}, {"md"}, {"pdf", "txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexDefaults::includeExtensions(c.current, c.add, c.remove), c.expected)
            << c.name;
    // 100 defaults less the 25 images.
    EXPECT_EQ(IndexDefaults::includeExtensions(Strings(), {}, images).size(), 75u);
}

TEST(IndexDefaults, CameraFormatsJoinAListThatKeepsImages) {
    const Strings added(IndexDefaults::addedPhotoExtensions().begin(),
                        IndexDefaults::addedPhotoExtensions().end());
    const Strings legacy = IndexDefaults::legacyIncludeExtensions();
    const Strings images = IndexDefaults::extensionGroups()[0].extensions;
    // Appends without checking for duplicates, so the expected lists spell out exactly what must
    // be added and in which order.
    const auto plus = [](Strings list, const Strings& more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    // In "some already there", "NEF" matches nef whatever its case, so 9 of the 11 formats are
    // appended. "only a camera format" shows that nef alone does not count as keeping images.
    struct Case {
        const char* name;
        Strings list, expected;
    } cases[] = {
        {"an old default list", legacy, plus(legacy, added)},
        {"one image type kept", {"pdf", " .JPG"}, plus({"pdf", " .JPG"}, added)},
        {"some already there",
         {"png", "NEF", "avif"},
         plus({"png", "NEF", "avif"}, without(added, {"nef", "avif"}))},
        {"the Images group turned off", without(legacy, images), without(legacy, images)},
        {"only a camera format", {"pdf", "nef"}, {"pdf", "nef"}},
        {"every type", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexDefaults::withPhotoExtensions(c.list), c.expected) << c.name;
}

TEST(IndexDefaults, SourceGroupOffered) {
    Strings source = IndexDefaults::sourceExtensions();
    // ".TOML" keeps its spelling and stands for toml, so the other 21 source extensions follow it.
    Strings expected = {"txt", ".TOML"};
    for (const auto& e : source)
        if (e != "toml") expected.push_back(e);
    EXPECT_EQ(IndexDefaults::unionSourceExtensions({"txt", ".TOML"}), expected);
    EXPECT_EQ(IndexDefaults::unionSourceExtensions({}), Strings{});

    Strings legacy = IndexDefaults::legacyIncludeExtensions();
    // The reversed order must still be recognised as the old default, and the result must keep
    // that order.
    Strings reversed(legacy.rbegin(), legacy.rend());
    Strings upgraded = reversed;
    upgraded.insert(upgraded.end(), source.begin(), source.end());
    EXPECT_EQ(IndexDefaults::migratedIncludeExtensions(reversed), upgraded);

    Strings messy = legacy;
    // A different spelling and a second "png" leave the set of normalised forms as it was, so the
    // 68 entries grow by 22 to 90.
    messy[0] = " .JPG ";
    messy.push_back("png");  // a duplicate does not matter
    EXPECT_EQ(IndexDefaults::migratedIncludeExtensions(messy).size(), messy.size() + 22);

    Strings plusLog = legacy;
    // One extension beyond the old default marks a list the user has edited, which must come back
    // unchanged.
    plusLog.push_back("log");
    EXPECT_EQ(IndexDefaults::migratedIncludeExtensions(plusLog), plusLog);
    EXPECT_EQ(IndexDefaults::migratedIncludeExtensions({}), Strings{});
}

TEST(UserDirs, ParsesQuotedHomeAndAbsoluteValues) {
    // The first three values are ordinary paths, with an escaped quote and a trailing slash in the
    // second. "$HOME" and "$HOME/" name the home folder itself and give an empty value, which
    // folderRoots reads as switched off. The last four are dropped: $HOMEX is not $HOME, then a
    // relative path, a missing closing quote and a key without the XDG_ prefix.
    const std::string text =
        "# comment\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"/\"\n"
        "XDG_MUSIC_DIR=\"/srv/music\"\n"
        "XDG_VIDEOS_DIR=\"$HOME\"\n"
        "XDG_PICTURES_DIR=\"$HOME/\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n"
        "XDG_TEMPLATES_DIR=\"relative\"\n"
        "XDG_PUBLIC_DIR=\"$HOME/unterminated\n"
        "NOT_XDG=\"/x\"\n";
    UserDirs dirs = parseUserDirs(text, "/home/me");
    EXPECT_EQ(dirs, (UserDirs{{"XDG_DESKTOP_DIR", "/home/me/Schreibtisch"},
                              {"XDG_DOCUMENTS_DIR", "/home/me/My \"Docs\""},
                              {"XDG_MUSIC_DIR", "/srv/music"},
                              {"XDG_VIDEOS_DIR", ""},
                              {"XDG_PICTURES_DIR", ""}}));
}

class FolderRoots : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(home + "/.config");
        for (const char* d : {"Documents", "Music", "Dokumente", "Bilder"})
            std::filesystem::create_directory(home + "/" + d);
        // A plain file under a standard name, to show that existing is not enough to become a
        // root.
        std::ofstream(home + "/Desktop") << "a file, not a folder";
    }
    std::vector<std::pair<std::string, std::string>> roots() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : IndexDefaults::folderRoots(home, home + "/.config")) {
            // Checked for each root, so the tests below need to compare only ids and paths.
            EXPECT_TRUE(r.enabled && !r.isDefaultHome && !r.bookmarkKey);
            out.emplace_back(r.id, r.path);
        }
        return out;
    }
    // Must stay above `home`: members are initialised in the order they are declared, and `home`
    // is built from tmp's path.
    enginetest::TempDir tmp;
    std::string home = tmp.path() + "/home";
};

// With no user-dirs.dirs the fallback names apply, so Dokumente and Bilder are not picked up
// although they exist.
TEST_F(FolderRoots, SkipsMissingFoldersAndFiles) {
    EXPECT_EQ(roots(), (std::vector<std::pair<std::string, std::string>>{
                           {"documents", home + "/Documents"},
                           {"music", home + "/Music"},
                           {"applications", IndexDefaults::kApplicationsPath}}));
}

// Documents and Music both exist here, yet neither is returned: the file points documents at
// Dokumente, and the value "$HOME/" switches music off instead of falling back to the default
// name.
TEST_F(FolderRoots, FollowsUserDirs) {
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                                       "XDG_MUSIC_DIR=\"$HOME/\"\n";
    EXPECT_EQ(roots(), (std::vector<std::pair<std::string, std::string>>{
                           {"documents", home + "/Dokumente"},
                           {"pictures", home + "/Bilder"},
                           {"applications", IndexDefaults::kApplicationsPath}}));
}

}  // namespace
}  // namespace tarnix::settings
