#include "core/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/fsutil.h"
#include "core/test_support.h"

namespace enginetest = tarnix::enginetest;

namespace {

using enginetest::LogCapture;
using enginetest::slurp;
using enginetest::TempDir;
using tarnix::Error;

// A config record over string vectors, as the main program fills one.
struct CConfig {
    std::vector<std::string> roots, excludeNames, excludePaths, includeExts, excludeExts,
        scopeNames, scopePaths;
    std::vector<const char*> r, en, ep, ie, ee, sn, sp;
    tarnix_config c{};

    static std::vector<const char*> ptrs(const std::vector<std::string>& v) {
        std::vector<const char*> out;
        for (const auto& s : v) out.push_back(s.c_str());
        return out;
    }
    tarnix_config& build() {
        r = ptrs(roots), en = ptrs(excludeNames), ep = ptrs(excludePaths);
        ie = ptrs(includeExts), ee = ptrs(excludeExts), sn = ptrs(scopeNames),
        sp = ptrs(scopePaths);
        c.roots = r.data(), c.roots_count = r.size();
        c.exclude_names = en.data(), c.exclude_names_count = en.size();
        c.exclude_paths = ep.data(), c.exclude_paths_count = ep.size();
        c.include_exts = ie.data(), c.include_exts_count = ie.size();
        c.exclude_exts = ee.data(), c.exclude_exts_count = ee.size();
        c.scope_names = sn.data(), c.scope_paths = sp.data(), c.scope_count = sn.size();
        return c;
    }
};

using tarnix::enginetest::HomeGuard;

TEST(ToOptions, ConvertsListsAndSkipsNullEntries) {
    const char* roots[] = {nullptr, "/r1", nullptr, "/r2"};
    const char* names[] = {"node_modules", nullptr};
    tarnix_config c{};
    c.roots = roots;
    c.roots_count = 4;
    c.exclude_names = names;
    c.exclude_names_count = 2;
    c.exclude_paths = nullptr;
    c.exclude_paths_count = 3;  // null array: empty whatever the count
    c.max_results = 7;
    c.index_content = 1;
    c.index_semantic = 1;
    c.helper_present = 1;
    auto o = tarnix::abi::toOptions(c, nullptr, nullptr);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->roots, (std::vector<std::string_view>{"/r1", "/r2"}));
    EXPECT_EQ(o->exclude_names, (std::vector<std::string_view>{"node_modules"}));
    EXPECT_TRUE(o->exclude_paths.empty());
    EXPECT_TRUE(o->app_support.empty());
    EXPECT_TRUE(o->ignore_file.empty());
    EXPECT_EQ(o->max_results, 7u);
    EXPECT_TRUE(o->index_content && o->index_semantic && o->helper_present);
    EXPECT_FALSE(o->attach || o->content_writer);
    EXPECT_FALSE(o->onDisk());
}

TEST(ToOptions, RefusesBadRecordsWithALogLine) {
    LogCapture log;
    const char* none[] = {nullptr, nullptr};
    const char* one[] = {"/r"};
    auto config = [&](const char* const* roots, std::size_t n) {
        tarnix_config c{};
        c.roots = roots;
        c.roots_count = n;
        return c;
    };
    struct Case {
        const char* what;
        tarnix_config c;
        const char* line;
    } cases[] = {
        {"all roots null", config(none, 2), "invalid config: no root"},
        {"newer caller", config(one, 1),
         "invalid config: record from a newer caller (reserved byte 2)"},
        {"absurd count", config(one, 1), nullptr},
    };
    cases[1].c.reserved = 2;
    cases[2].c.exclude_names = one;
    cases[2].c.exclude_names_count = SIZE_MAX;
    for (auto& k : cases) {
        log.clear();
        auto o = tarnix::abi::toOptions(k.c, nullptr, nullptr);
        ASSERT_FALSE(o) << k.what;
        EXPECT_EQ(o.error(), Error::InvalidArg) << k.what;
        ASSERT_EQ(log.lines().size(), 1u) << k.what;
        if (k.line) {
            EXPECT_EQ(log.lines()[0].second, k.line);
        }
    }
}

TEST(ValidateOptions, RootsAndLimits) {
    LogCapture log;
    struct Case {
        const char* what;
        tarnix::Options o;
        bool ok;
    } cases[] = {
        {"plain", {.roots = {"/a"}}, true},
        {"no root", {}, false},
        {"no root, attached", {.attach = true}, true},
        {"empty root", {.roots = {"/a", ""}}, false},
        {"relative root", {.roots = {"home/x"}}, false},
        {"limits at the edge",
         {.roots = {"/a"},
          .max_results = tarnix::kMaxMaxResults,
          .candidate_cap = tarnix::kMaxCandidateCap,
          .content_max_bytes = tarnix::kMaxContentBytes},
         true},
        {"max_results", {.roots = {"/a"}, .max_results = tarnix::kMaxMaxResults + 1}, false},
        {"candidate_cap", {.roots = {"/a"}, .candidate_cap = UINT32_MAX}, false},
        {"content_max_bytes", {.roots = {"/a"}, .content_max_bytes = UINT64_MAX}, false},
        {"scopes unpaired",
         {.roots = {"/a"}, .scope_names = {"x", "y"}, .scope_paths = {"/x"}},
         false},
    };
    for (auto& k : cases) {
        log.clear();
        auto s = tarnix::validateOptions(k.o);
        EXPECT_EQ(bool(s), k.ok) << k.what;
        if (!k.ok) {
            EXPECT_EQ(s.error(), Error::InvalidArg) << k.what;
            EXPECT_EQ(log.lines().size(), 1u) << k.what;  // every refusal says why
        }
    }
}

TEST(NormalizeExtension, OneDotAndAsciiCase) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {".JPG", "jpg"}, {"Jpg", "jpg"},  {"jpg", "jpg"}, {".", ""},
        {"", ""},        {"..gz", ".gz"}, {"ÄB", "Äb"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(tarnix::normalizeExtension(in), want) << in;
}

TEST(BuildConfig, RootsAreTrimmedAndResolved) {
    TempDir t;
    std::filesystem::create_directories(t / "real/dir");
    std::filesystem::create_directory_symlink(t / "real/dir", t / "link");
    std::string real = std::filesystem::canonical(t / "real/dir").string();
    std::string missing = t / "gone";
    LogCapture log;
    tarnix::Options o;
    std::string viaLink = t / "link/";
    std::string withSlashes = t / "real/dir///";
    std::string missingSlash = missing + "/";
    o.roots = {viaLink, withSlashes, missingSlash, "/"};
    auto c = tarnix::buildConfig(o, "");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->roots, (std::vector<std::string>{real, real, missing, "/"}));
    EXPECT_TRUE(log.has("root " + missing + " cannot be resolved: FileNotFound"));
}

TEST(BuildConfig, ExtensionsExclusionsAndSwitches) {
    tarnix::Options o;
    o.roots = {"/"};
    o.include_exts = {".JPG", "Jpg", ".", "", "md"};
    o.exclude_exts = {"..", ".LOG"};
    o.exclude_names = {"node_modules/"};
    o.exclude_paths = {"/tmp/x///", "/"};
    o.index_hidden_files = true;
    o.index_tags = true;
    auto c = tarnix::buildConfig(o, "");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->include_exts, (std::vector<std::string>{"jpg", "jpg", "md"}));
    EXPECT_EQ(c->exclude_exts, (std::vector<std::string>{".", "log"}));
    EXPECT_EQ(c->exclude_names, (std::vector<std::string>{"node_modules/"}));
    EXPECT_EQ(c->exclude_paths, (std::vector<std::string>{"/tmp/x", "/"}));
    EXPECT_TRUE(c->index_hidden_files && c->index_tags);
}

TEST(BuildConfig, DefaultExclusionsOnlyForTheHomeFolderItself) {
    TempDir t;
    std::filesystem::create_directories(t / "home/Documents");
    std::string home = std::filesystem::canonical(t / "home").string();
    HomeGuard guard(home + "/");
    const std::vector<std::string> linux = {home + "/.cache", home + "/.local/share/Trash",
                                            home + "/.var/app", home + "/snap",
                                            home + "/.local/share/Tarnix"};
    struct Case {
        std::vector<std::string> roots;
        bool added;
    } cases[] = {
        {{home + "/"}, true},
        {{home, home + "/Documents"}, true},  // once, however many roots match
        {{home + "/Documents"}, false},
        {{"/"}, false},
    };
    for (auto& k : cases) {
        tarnix::Options o;
        for (auto& r : k.roots) o.roots.push_back(r);
        o.exclude_paths = {"/x"};
        auto c = tarnix::buildConfig(o, "");
        ASSERT_TRUE(c);
        std::vector<std::string> want = {"/x"};
        if (k.added) want.insert(want.end(), linux.begin(), linux.end());
        EXPECT_EQ(c->exclude_paths, want) << k.roots[0];
    }
}

TEST(BuildConfig, OwnFolderIsAlwaysExcluded) {
    TempDir t;
    std::filesystem::create_directories(t / "support");
    std::filesystem::create_directory_symlink(t / "support", t / "alias");
    std::string real = std::filesystem::canonical(t / "support").string();
    tarnix::Options o;
    o.roots = {"/"};
    auto c = tarnix::buildConfig(o, t / "alias/");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->exclude_paths, (std::vector<std::string>{t / "alias", real}));
    c = tarnix::buildConfig(o, real);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->exclude_paths, (std::vector<std::string>{real}));
}

bool exists(const std::string& p) {
    return ::access(p.c_str(), F_OK) == 0;
}

TEST(RootSet, ResetsTheFolderWhenTheRootsChange) {
    TempDir t;
    auto dir = tarnix::openDir(t.path());
    ASSERT_TRUE(dir);
    const std::vector<std::string> roots = {"/a", "/b"};
    const std::vector<std::string> leftovers = {"snapshot.trnx", "snapshot.trnx.bak",
                                                "snapshot.trnx.tmp", "fsevents.cursor"};
    auto plant = [&] {
        for (auto& f : leftovers) std::ofstream(t / f) << "x";
    };

    // First start: no file, reset, written.
    auto r = tarnix::checkRootSet(dir->get(), roots);
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_EQ(slurp(t / "roots.scope"), std::string("/a\0/b", 5));

    // Same roots: nothing touched.
    plant();
    r = tarnix::checkRootSet(dir->get(), roots);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    for (auto& f : leftovers) EXPECT_TRUE(exists(t / f)) << f;

    // A root added: snapshot, backup, temporary file and cursor go.
    r = tarnix::checkRootSet(dir->get(), std::vector<std::string>{"/a", "/b", "/c"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    for (auto& f : leftovers) EXPECT_FALSE(exists(t / f)) << f;
    EXPECT_EQ(slurp(t / "roots.scope"), std::string("/a\0/b\0/c", 8));

    // A file longer than the scope text counts as different.
    plant();
    r = tarnix::checkRootSet(dir->get(), std::vector<std::string>{"/a", "/b"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_FALSE(exists(t / "snapshot.trnx"));
}

}  // namespace
