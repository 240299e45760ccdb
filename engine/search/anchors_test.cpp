/*
 * Checks how path, scope, home, context and volume values become record ids, and how far the walks
 * up the folders go. The Anchors fixture builds a small folder tree on disk and gives an index
 * records with the same paths, because absolute values pass through the file system before the
 * lookup. The limit and volume tests use made-up paths that exist only in an index. Expected ids
 * are compared as ordered lists, so the order of the roots matters. The last tests cover the
 * scopes and ignore file that Extra loads.
 */
#include "search/anchors.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "search/extra.h"
#include "search/keyed_tree_test_util.h"

namespace tarnix::search {
namespace {

using enginetest::LogCapture;
using enginetest::TempDir;
using tarnix::index::Kind;
using testing::KeyedTree;
using Ids = std::vector<std::uint32_t>;

Ids ids(const Anchor& a) {
    return {a.list().begin(), a.list().end()};
}

// The temporary folder may itself be reached through a symbolic link. Records must carry the
// resolved path, since that is what an absolute value is looked up by.
std::string realPath(const std::string& p) {
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

using tarnix::enginetest::HomeGuard;

// Two indexed roots on disk ("real" and "other"), a symbolic link to the
// first, and a named scope.
class Anchors : public ::testing::Test {
  protected:
    void SetUp() override {
        base = realPath(tmp.path());
        namespace fs = std::filesystem;
        fs::create_directories(base + "/real/proj/src");
        fs::create_directories(base + "/real/docs");
        fs::create_directories(base + "/other/docs");
        fs::create_directory_symlink(base + "/real", base + "/link");
        roots = {base + "/real", base + "/other"};
        real = t.root(roots[0]);
        other = t.root(roots[1]);
        proj = t.add(base + "/real/proj", {Kind::directory});
        src = t.add(base + "/real/proj/src", {Kind::directory});
        // This file has a record but is never created on disk; only the index is asked about it.
        mainC = t.add(base + "/real/proj/src/main.c");
        realDocs = t.add(base + "/real/docs", {Kind::directory});
        otherDocs = t.add(base + "/other/docs", {Kind::directory});
        // The trailing slash of the first scope and the bare "/" of the second are deliberate:
        // "Work" must still find `proj`, and "Top" lies above both roots.
        auto x = Extra::init("", std::vector<std::string>{"Work", "Top"},
                             std::vector<std::string>{base + "/real/proj/", "/"});
        ASSERT_TRUE(x.ok());
        extra = std::move(*x);
    }

    // Resolves `value`; nullopt when resolveAnchors said false.
    std::optional<Ids> resolve(const std::string& value) {
        Anchor a;
        const AnchorEnv env{t.index, roots, extra.get()};
        // nullopt (unknown scope) and an empty list (nothing indexed there) are different
        // outcomes, and the tests tell them apart.
        if (!resolveAnchors(env, value, a)) return std::nullopt;
        return ids(a);
    }

    TempDir tmp;
    std::string base;
    std::vector<std::string> roots;
    KeyedTree t;
    std::unique_ptr<Extra> extra;
    std::uint32_t real = 0, other = 0, proj = 0, src = 0, mainC = 0, realDocs = 0, otherDocs = 0;
};

TEST_F(Anchors, AbsolutePathsResolveSymbolicLinks) {
    EXPECT_EQ(resolve(base + "/real/proj"), (Ids{proj}));
    EXPECT_EQ(resolve(base + "/link/proj/src/"), (Ids{src}));
    // The link to a root anchors the root record.
    EXPECT_EQ(resolve(base + "/link"), (Ids{real}));
    // An unindexed parent of both roots anchors them, in root order.
    EXPECT_EQ(resolve(base), (Ids{real, other}));
    // "/" has no record here, so both ids come from the roots below it.
    EXPECT_EQ(resolve("/"), (Ids{real, other}));
    // Nothing indexed there: true, but no anchor.
    EXPECT_EQ(resolve(base + "/real/proj/nothing"), Ids{});
}

TEST_F(Anchors, AbsolutePathsNotOnDiskAreLookedUpAsWritten) {
    KeyedTree gone;
    gone.root("/vanished-root-for-test");
    const auto dir = gone.add("/vanished-root-for-test/a", {Kind::directory});
    const std::vector<std::string> goneRoots = {"/vanished-root-for-test"};
    Anchor a;
    // The real-path call fails for a folder that does not exist, so the value is looked up as
    // written, after its two trailing slashes are trimmed.
    ASSERT_TRUE(resolveAnchors({gone.index, goneRoots, nullptr}, "/vanished-root-for-test/a//", a));
    EXPECT_EQ(ids(a), (Ids{dir}));
}

TEST_F(Anchors, RelativePathsResolveUnderEveryRoot) {
    // Both roots hold a "docs" folder, and each match is added in root order.
    EXPECT_EQ(resolve("docs"), (Ids{realDocs, otherDocs}));
    EXPECT_EQ(resolve("proj/src/"), (Ids{src}));
    EXPECT_EQ(resolve("missing"), Ids{});
}

TEST_F(Anchors, NamedScopesCompareNamesExactly) {
    EXPECT_EQ(resolve("@Work"), (Ids{proj}));
    EXPECT_EQ(resolve("@Top"), (Ids{real, other}));
    EXPECT_EQ(resolve("@work"), std::nullopt);
    EXPECT_EQ(resolve("@Nowhere"), std::nullopt);
    Anchor a;
    // Without an Extra there are no scopes, so even a name the fixture knows is refused.
    EXPECT_FALSE(resolveAnchors({t.index, roots, nullptr}, "@Work", a));
}

TEST_F(Anchors, TildeTakesTheHomeFolder) {
    {
        // HOME goes through the link and ends in a slash: "~/proj" becomes base/link/proj, which
        // resolves to base/real/proj.
        HomeGuard home(base + "/link/");
        EXPECT_EQ(resolve("~/proj"), (Ids{proj}));
        EXPECT_EQ(resolve("~"), (Ids{real}));
    }
    {
        // Without HOME the rest of the value is an absolute path.
        HomeGuard home(std::nullopt);
        EXPECT_EQ(resolve("~" + base + "/real/proj"), (Ids{proj}));
        EXPECT_EQ(resolve("~"), Ids{});
    }
    {
        // A home folder too long for the path buffer stops the resolution.
        HomeGuard home("/" + std::string(5000, 'h'));
        // The result is an empty list, not nullopt, since only an unknown scope makes
        // resolveAnchors return false.
        EXPECT_EQ(resolve("~/proj"), Ids{});
    }
}

TEST(AnchorLimits, AtMostSixteenIds) {
    KeyedTree t;
    std::vector<std::string> roots;
    Ids docs;
    // One root more than an Anchor holds. None of them exists on disk, which does not matter
    // because relative values are looked up in the index alone.
    for (int i = 0; i < 17; ++i) {
        roots.push_back("/anchor-root-" + std::to_string(i));
        t.root(roots.back());
        docs.push_back(t.add(roots.back() + "/docs", {Kind::directory}));
    }
    Anchor a;
    ASSERT_TRUE(resolveAnchors({t.index, roots, nullptr}, "docs", a));
    // The ids kept are those of roots 0 to 15; the last one is dropped without an error.
    EXPECT_EQ(ids(a), Ids(docs.begin(), docs.begin() + 16));
}

TEST(AnchorLimits, RootOfWholeDiskJoinsRelativePaths) {
    KeyedTree t;
    const std::vector<std::string> roots = {"/"};
    t.root("/");
    const auto etc = t.add("/etc", {Kind::directory});
    Anchor a;
    // "/" and "etc" must join to "/etc"; a second slash would miss the record.
    ASSERT_TRUE(resolveAnchors({t.index, roots, nullptr}, "etc", a));
    EXPECT_EQ(ids(a), (Ids{etc}));
}

TEST_F(Anchors, ContextFolderWalksUpToAnIndexedFolder) {
    const auto ctx = [&](std::optional<std::string> folder) -> std::optional<Ids> {
        Anchor a;
        if (!resolveContext(t.index, folder, a)) return std::nullopt;
        return ids(a);
    };
    EXPECT_EQ(ctx(base + "/real/proj/src"), (Ids{src}));
    // "deeper" and "new" have no records, so the third lookup finds `src`.
    EXPECT_EQ(ctx(base + "/real/proj/src/new/deeper/"), (Ids{src}));
    // A file is no folder: its parent is taken.
    EXPECT_EQ(ctx(base + "/real/proj/src/main.c"), (Ids{src}));
    EXPECT_EQ(ctx(std::nullopt), std::nullopt);
    // The walk goes up to "/", which is not indexed in this tree, and ends there.
    EXPECT_EQ(ctx("/context-outside-every-root/x"), std::nullopt);
    // The folder and at most 255 ancestors are looked up.
    const auto below = [&](int levels) {
        std::string p = base + "/real/proj/src";
        for (int i = 0; i < levels; ++i) p += "/x";
        return p;
    };
    // 255 lookups miss and the 256th, the last allowed, finds `src`. One level more puts it out of
    // reach.
    EXPECT_EQ(ctx(below(255)), (Ids{src}));
    EXPECT_EQ(ctx(below(256)), std::nullopt);
}

TEST(AnchorUnder, WalksAtMost512Records) {
    KeyedTree t;
    const auto top = t.root("/deep");
    std::vector<std::uint32_t> chain = {top};
    // chain[i] lies i levels below `top`. Records are added by parent id, so no path has to be
    // written out for this depth.
    for (int i = 1; i <= 600; ++i) {
        auto id = t.index.addRecordFull(chain.back(), "d", Kind::directory, 0, 0, 0, 0, 0);
        ASSERT_TRUE(id.ok());
        chain.push_back(*id);
    }
    Anchor a;
    a.add(top);
    EXPECT_TRUE(isUnder(t.index, chain[500], a));
    // From chain[511] up to chain[0] there are 512 records, so the last step allowed tests `top`
    // itself. chain[512] would need a 513th.
    EXPECT_TRUE(isUnder(t.index, chain[511], a));
    EXPECT_FALSE(isUnder(t.index, chain[512], a));
    EXPECT_FALSE(isUnder(t.index, chain[600], a));
    EXPECT_TRUE(isUnder(t.index, top, a));
    EXPECT_FALSE(isUnder(t.index, 0, a));
    EXPECT_FALSE(isUnder(t.index, chain[3], Anchor{}));
    // A dead folder on the way cuts the record off.
    ASSERT_TRUE(t.index.markDead(chain[2]).ok());
    // chain[3] is live, but the walk stops at its dead parent before it reaches `top`.
    EXPECT_FALSE(isUnder(t.index, chain[3], a));
}

TEST(AnchorVolumes, NameRootOrFullDeviceNumber) {
    KeyedTree t;
    const auto usb = t.root("/media/usb");
    const auto disk = t.root("/mnt/disk");
    // The first device number is 4294967297, whose low 32 bits equal the second one, 1. A
    // comparison cut to 32 bits would confuse the two volumes.
    const Volume volumes[] = {
        {"USB Stick", "/media/usb/", 0x100000001ull},
        {"Disk", "/mnt/disk", 1},
        {"Nope", "/media/none", 5},
    };
    const auto on = [&](std::string_view v) -> std::optional<Ids> {
        Anchor a;
        if (!resolveVolumes(t.index, volumes, v, a)) return std::nullopt;
        return ids(a);
    };
    // The name matches although its capitals differ.
    EXPECT_EQ(on("usb stick"), (Ids{usb}));
    EXPECT_EQ(on("/mnt/disk/"), (Ids{disk}));
    // The whole 64-bit device number counts, not its low 32 bits.
    EXPECT_EQ(on("4294967297"), (Ids{usb}));
    EXPECT_EQ(on("1"), (Ids{disk}));
    EXPECT_EQ(on("7"), std::nullopt);
    // The number parser takes no plus sign, and no volume has "+1" as its name or root.
    EXPECT_EQ(on("+1"), std::nullopt);
    EXPECT_EQ(on("Nope"), std::nullopt);  // its root is not indexed

    const std::vector<std::string> offline = {"/media/usb/", "/media/none"};
    std::array<std::uint32_t, 64> out{};
    // The trailing slash of the first root is trimmed before the lookup; the second root has no
    // record and is left out of the count.
    ASSERT_EQ(offlineRoots(t.index, offline, out), 1u);
    EXPECT_EQ(out[0], usb);
}

TEST(SearchExtra, ScopesAndIgnoreFile) {
    TempDir tmp;
    const std::string rules = tmp / "ignore";
    std::ofstream(rules) << "*.log\nbuild/\n";
    // Names and paths pair up by position: the third name has no path and is dropped. "/x/y//"
    // loses its trailing slashes, while "/" stays whole.
    auto x = Extra::init(rules, std::vector<std::string>{"a", "b", "c"},
                         std::vector<std::string>{"/x/y//", "/"});
    ASSERT_TRUE(x.ok());
    EXPECT_EQ((*x)->ignore.size(), 2u);
    EXPECT_EQ((*x)->scope_names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ((*x)->scope_paths, (std::vector<std::string>{"/x/y", "/"}));
    EXPECT_EQ((*x)->scopePath("b"), std::optional<std::string_view>("/"));
    EXPECT_EQ((*x)->scopePath("c"), std::nullopt);
}

TEST(SearchExtra, BrokenIgnoreFileCostsItsRulesAndOneWarning) {
    TempDir tmp;
    const std::string rules = tmp / "huge";
    // 1,048,586 bytes, ten more than 1 MiB, which is refused as too big.
    std::ofstream(rules) << std::string((1u << 20) + 10, '#');
    LogCapture log;
    auto x = Extra::init(rules, {}, {});
    // The refused file does not make init fail; the result simply has no rules.
    ASSERT_TRUE(x.ok());
    EXPECT_TRUE((*x)->ignore.empty());
    EXPECT_TRUE(log.has("ignore file " + rules + ": FileTooBig"));
    // A missing file is no failure.
    log.clear();
    auto y = Extra::init(tmp / "missing", {}, {});
    ASSERT_TRUE(y.ok());
    // Unlike the file that is too big, a missing one leaves no line in the log.
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace tarnix::search
