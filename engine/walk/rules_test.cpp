/*
 * Checks the rules that decide which paths under a root get indexed, first one by one (names,
 * bundle content, extensions, nearest git root) and then together over one fixture tree. Two forms
 * of the rule must give the same answer: the walk's, which judges an entry with the state gathered
 * on the way down, and the path form, which gets only a full path and a kind. simulateWalk runs
 * the first form, everyPathBelow lists the tree without any rule, and checkAgreement compares the
 * two path by path. Tests built on the fixture set its option members before they ask for a
 * policy, because the policy is filled from them at that moment.
 */
#include "walk/rules.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ignore/testutil.h"

namespace ignorefile = tarnix::ignorefile;
namespace rootignore = tarnix::rootignore;
namespace testutil = tarnix::testutil;
namespace walk = tarnix::walk;

namespace {

using walk::EntryKind;

TEST(WalkNames, NeverDescendAndPackages) {
    // The whole name has to match, case included: "Caches" is in the set while "caches" below is
    // not, and "node_modules2" shows that a prefix is not enough.
    for (const char* n : {"node_modules", ".git", "Caches", ".pnpm-store", "__pycache__"}) {
        EXPECT_TRUE(walk::isNeverDescendName(n)) << n;
    }
    for (const char* n : {"Node_modules", "caches", ".GIT", "node_modules2", ""}) {
        EXPECT_FALSE(walk::isNeverDescendName(n)) << n;
    }
    // Unlike the names above, bundle endings ignore case. Something must stand before the dot, so
    // ".app" fails, and only the last ending counts, so "x.app.bak" fails too.
    struct Case {
        const char* name;
        bool package;
    } cases[] = {
        {"Photos.photoslibrary", true},
        {"Tool.APP", true},
        {"a.dsym", true},
        {"A.DSYM", true},
        {".app", false},
        {"app", false},
        {"x.app.bak", false},
        {"x.qlgenerator", true},
        {"x.keynote", false},
        {"a.pkg", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(walk::isPackageName(c.name), c.package) << c.name;
}

// A folder with a bundle ending is a package only when it holds what that
// kind of bundle always holds, of the right type.
TEST(WalkNames, PackagesNeedTheirBundleContent) {
    testutil::TempDir t;
    const std::string d = t.path();
    struct Case {
        const char* folder;
        const char* entry;  // below the folder; a trailing "/" makes a folder
        bool package;
    } cases[] = {
        {"Tool.APP", "Contents/", true},
        {"Tool2.app", "", false},
        {"Tool3.app", "Contents", false},  // a file where a folder belongs
        {"issue22295.pkg", "x_test.go", false},
        {"Setup.pkg", "Contents/", true},
        {"Kit.framework", "Resources/", true},
        {"Kit2.framework", "Versions/", true},
        {"App.xcodeproj", "project.pbxproj", true},
        {"App2.xcodeproj", "project.pbxproj/", false},
        {"W.xcworkspace", "contents.xcworkspacedata", true},
        {"P.playground", "contents.xcplayground", true},
        {"Photos.photoslibrary", "database/", true},
        {"Talk.key", "Index.zip", true},
        {"Talk2.key", "Index/", true},
        {"Sheet.numbers", "index.xml", true},
        {"ssh.key", "id_ed25519", false},
        {"Doc.rtfd", "TXT.rtf", true},
        {"Doc2.rtfd", "other.rtf", false},
        {"Debug.dsym", "Contents/", true},
    };
    // Each case builds its folder and asks both overloads. The entry string picks the layout: ""
    // gives a bare folder, "Contents/" a folder inside it, "Contents" a regular file of that name.
    for (const auto& c : cases) {
        const std::string folder = d + "/" + c.folder;
        const std::string entry = c.entry;
        if (entry.empty()) {
            testutil::mkdirs(folder);
        } else if (entry.back() == '/') {
            testutil::mkdirs(folder + "/" + entry);
        } else {
            // The file is left empty because its name and type decide: an empty "project.pbxproj"
            // is enough to make App.xcodeproj a package.
            testutil::writeFile(folder + "/" + entry, "");
        }
        // Parent plus name and the joined path are two ways to ask the same question, so both must
        // agree for each case.
        EXPECT_EQ(walk::isPackageDir(d, c.folder), c.package) << c.folder;
        EXPECT_EQ(walk::isPackageDir(folder), c.package) << c.folder;
    }
    // Neither folder was created. A fitting ending alone does not make a package when there is
    // nothing on disk to look into.
    EXPECT_FALSE(walk::isPackageDir(d, "missing.app"));
    EXPECT_FALSE(walk::isPackageDir(d + "/plain"));
}

TEST(WalkExtensions, IncludedExcludedAndNamesWithoutExtension) {
    const std::vector<std::string> txt{"txt"};
    const std::vector<std::string> none;
    const std::vector<std::string> txtAndMd{"txt", "md"};
    // The lists are held by pointer, so the vectors above must outlive the table.
    struct Case {
        const std::vector<std::string>* inc;
        const std::vector<std::string>* exc;
        const char* name;
        bool allowed;
    } cases[] = {
        {&txt, &none, "notes.TXT", true},
        {&txt, &none, ".txt", true},  // a dot file has no extension
        {&txt, &none, "Makefile", true},
        {&txt, &none, "a.md", false},
        {&txt, &none, "a.", true},  // empty extension
        {&txt, &none, "a", true},
        {&txt, &none, "x.tar.txt", true},
        {&txt, &txt, "notes.txt", false},  // exclusion wins
        {&none, &txtAndMd, "A.Md", false},
        {&none, &txtAndMd, "a.mdx", true},
        {&none, &none, "anything.bin", true},
    };
    // An include list turns away only names that have some other extension: with {"txt"}, "a.md"
    // fails but "Makefile" passes. Extensions compare without regard to case and as a whole, so
    // excluding "md" hides "A.Md" and leaves "a.mdx" alone.
    for (const auto& c : cases) {
        EXPECT_EQ(walk::extensionAllowed(*c.inc, *c.exc, c.name), c.allowed) << c.name;
    }
}

TEST(WalkGitRoot, NearestRepositoryNotAboveTheRoot) {
    testutil::TempDir t;
    ASSERT_FALSE(t.path().empty());
    // This repository lies one level above the root used below, so a search that climbed too far
    // would find it.
    testutil::mkdirs(t / "outer/.git");
    testutil::mkdirs(t / "outer/root/repo/a/b");
    testutil::writeFile(t / "outer/root/repo/.git",
                        "gitdir: elsewhere\n");  // a worktree's .git file counts
    const std::string root = t / "outer/root";
    EXPECT_EQ(walk::findGitRoot(root + "/repo/a/b", root),
              std::optional<std::string_view>(root + "/repo"));
    // The search starts with the given folder itself, and a trailing slash on the root makes no
    // difference.
    EXPECT_EQ(walk::findGitRoot(root + "/repo", root + "/"),
              std::optional<std::string_view>(root + "/repo"));
    // A trailing slash on the start path does not show up in the result.
    EXPECT_EQ(walk::findGitRoot(root + "/repo/a/b/", root),
              std::optional<std::string_view>(root + "/repo"));
    // ".git" above the root is never looked at.
    EXPECT_EQ(walk::findGitRoot(root, root), std::nullopt);
    // Start paths outside the root give nothing, even "outer", which does hold a ".git".
    EXPECT_EQ(walk::findGitRoot(t / "outer/x", root), std::nullopt);
    EXPECT_EQ(walk::findGitRoot(t / "outer", root), std::nullopt);
    // "outer/sub" was never created, yet its parent is found, so the start folder need not exist.
    // The root itself is included in the search.
    EXPECT_EQ(walk::findGitRoot(t / "outer/sub", t / "outer"),
              std::optional<std::string_view>(t / "outer"));
}

// ---- the walk and the path rule over one fixture tree ----------------------

EntryKind kindOfMode(mode_t m) {
    // Symlink can only come out for a mode taken without following links, which is why both
    // callers use lstat or FTW_PHYS.
    if (S_ISDIR(m)) return EntryKind::Directory;
    if (S_ISREG(m)) return EntryKind::File;
    if (S_ISLNK(m)) return EntryKind::Symlink;
    return EntryKind::Other;
}

// Lists directories the way the walk workers do and applies the walk rule:
// ".git" makes a directory a git root and stores its ".gitignore", a
// ".tarnixignore" below the root is adopted into the chain.
std::map<std::string, std::uint8_t> simulateWalk(const walk::Policy& p, const std::string& root) {
    // A folder still to be listed, with what it inherits: the repository root that governs it (""
    // for none) and the innermost ignore node above it.
    struct Task {
        std::string path;
        std::string git;
        const walk::IgnoreNode* chain;
    };
    std::map<std::string, std::uint8_t> out;
    // Owns the chain nodes until the walk ends. Tasks and parent links hold raw pointers to them,
    // and unique_ptr keeps those addresses valid while the vector grows.
    std::vector<std::unique_ptr<walk::IgnoreNode>> nodes;
    std::deque<Task> tasks{{root, "", nullptr}};
    // The root's own ".tarnixignore" reaches the rule through this cache and not through the
    // chain, hence the test for the root further down.
    p.rootCache->reload(root);
    while (!tasks.empty()) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        std::vector<std::pair<std::string, EntryKind>> entries;
        DIR* d = ::opendir(task.path.c_str());
        if (!d) continue;
        // The whole folder is read before any entry is judged: readdir gives no useful order, and
        // a ".git" or ".tarnixignore" that comes last still affects the entries before it.
        bool hasGit = false, hasIgnore = false;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            ::lstat((task.path + "/" + name).c_str(), &st);
            entries.emplace_back(name, kindOfMode(st.st_mode));
            // The kind is not checked, so a ".git" file, as in "repo/nested", starts a repository
            // just as a folder does.
            hasGit |= name == ".git";
            hasIgnore |= name == ".tarnixignore";
        }
        ::closedir(d);
        // A nested repository replaces the outer one for its own entries. The folder itself was
        // already judged by its parent's listing, under the outer repository.
        std::string git = hasGit ? task.path : task.git;
        if (hasGit) {
            // Stored before the entries are judged. A repository without a readable ".gitignore"
            // gets empty rules.
            auto text = ignorefile::readRuleFile(task.path + "/.gitignore");
            EXPECT_TRUE(ignorefile::storeGit(task.path, text ? *text : "").ok());
        }
        const walk::IgnoreNode* chain = task.chain;
        if (hasIgnore && task.path != root) {
            auto node = std::make_unique<walk::IgnoreNode>();
            auto text = ignorefile::readRuleFile(task.path + "/.tarnixignore");
            // A file that is unreadable, fails to parse or holds no rules adds no node, so the
            // inherited chain is passed on as it is.
            if (text && node->rules.parse(*text).ok() && !node->rules.empty()) {
                node->dir = task.path;
                // The new node links to the one above it, so the rules of shallower folders keep
                // applying below.
                node->parent = chain;
                chain = node.get();
                nodes.push_back(std::move(node));
            }
        }
        walk::Listing l{root, task.path, git, chain};
        for (const auto& [name, kind] : entries) {
            std::uint8_t k = walk::judgeEntry(p, l, name, kind);
            // A skipped folder is never queued, so nothing below it can show up in the result.
            if (k == walk::kSkip) continue;
            std::string full = task.path + "/" + name;
            out[full] = k;
            // Packages and symbolic links are recorded but not entered.
            if (k == walk::kKindDirectory) tasks.push_back({full, git, chain});
        }
    }
    return out;
}

// nftw hands its callback no user data, so the list being filled is reached through this pointer,
// which is set only for the duration of the call.
std::vector<std::pair<std::string, EntryKind>>* g_all = nullptr;

std::vector<std::pair<std::string, EntryKind>> everyPathBelow(const std::string& root) {
    std::vector<std::pair<std::string, EntryKind>> all;
    g_all = &all;
    ::nftw(
        root.c_str(),
        [](const char* p, const struct stat* st, int, struct FTW*) {
            // FTW_PHYS makes nftw report a symbolic link as itself, which matches the lstat in
            // simulateWalk.
            g_all->emplace_back(p, kindOfMode(st->st_mode));
            return 0;
        },
        16, FTW_PHYS);
    g_all = nullptr;
    return all;
}

// Builds the shared tree and holds the options a policy is made from. Most rules have a
// counterpart in the tree that must stay indexed, such as "build" beside "src/build", or the
// folder "repo/dist" beside the file "repo/files/dist".
class WalkAgreement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(t_.path().empty());
        // One level below the temporary folder, so that a sibling such as "rootx" counts as
        // outside the root.
        root_ = t_ / "root";
        // Files (and their folders) of the tree; ".git" folders below.
        const std::pair<const char*, const char*> files[] = {
            {".tarnixignore", "/build\ndocs/\n"},
            {"build/out.o", ""},
            {"src/build/x.c", ""},
            {"src/docs/a.md", ""},
            {"src/.tarnixignore", "*.tmp\n"},
            {"src/a.tmp", ""},
            {"src/sub/b.tmp", ""},
            {"src/sub/c.txt", ""},
            {"src/sub/.tarnixignore", "c.txt\n"},
            {"lib/docs", ""},
            {"dist/bundle.js", ""},
            {"node_modules/pkg/index.js", ""},
            {"Caches", ""},
            {"caches/x.txt", ""},
            {"Tool.APP/Contents/Info.plist", ""},
            {".app/inner.txt", ""},
            {"x.app", ""},
            {".config/settings.json", ""},
            {"a.secret", ""},
            {"notes.txt", ""},
            {"excluded/in.txt", ""},
            {"excluded-file.txt", ""},
            {"repo/.gitignore", "*.log\n!keep.log\nvendor/\n"},
            {"repo/a.log", ""},
            {"repo/keep.log", ""},
            {"repo/sub/b.log", ""},
            {"repo/sub/keep.log", ""},
            {"repo/dist/x.js", ""},
            {"repo/files/dist", ""},
            {"repo/coverage/lcov.info", ""},
            {"repo/vendor/lib.c", ""},
            {"repo/nested/.git", "gitdir: ../.git/modules/nested\n"},
            {"repo/nested/.gitignore", "*.tmp2\n"},
            {"repo/nested/x.tmp2", ""},
            {"repo/nested/y.log", ""},
            {"repo/nested/dist/z.js", ""},
            {"repo/gen/dist/f.c", ""},
            {"repo/Photos.photoslibrary/database/db.sqlite", ""},
            {"go/issue22295.pkg/x_test.go", ""},  // test data, not a bundle
        };
        for (const auto& [rel, text] : files) testutil::writeFile(root_ + "/" + rel, text);
        // "repo/gen/dist" is a repository inside a folder with a generated name, which tests which
        // of the two facts wins.
        for (const char* rel : {"repo/.git", "repo/gen/dist/.git"})
            testutil::mkdirs(root_ + "/" + rel);
        // Neither file, folder nor link, so it maps to EntryKind::Other.
        ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0644), 0);
        // The link's ending differs from its target's, so an extension test on the link's own name
        // would show when only "txt" is included.
        ASSERT_EQ(::symlink("notes.txt", (root_ + "/link.md").c_str()), 0);

        roots_ = {root_};
        excludePaths_ = {root_ + "/excluded", root_ + "/excluded-file.txt"};
        ASSERT_TRUE(user_.parse("*.secret\n").ok());
    }

    // Reads the members as they are now, so options changed later need a new call. The policy
    // points at user_ and cache_ and must not outlive the fixture.
    walk::Policy policy() {
        walk::Policy p;
        p.roots = roots_;
        p.excludePaths = excludePaths_;
        p.includeExts = include_;
        p.excludeExts = exclude_;
        p.userRules = &user_;
        p.rootCache = &cache_;
        p.indexHidden = hidden_;
        return p;
    }

    // Every path below the root: the path rule must say yes exactly for what
    // the walk indexed.
    std::map<std::string, std::uint8_t> checkAgreement() {
        walk::Policy p = policy();
        // Goes first, since it also loads the root's rules into cache_ and stores the rules of
        // each repository it meets.
        auto walked = simulateWalk(p, root_);
        for (const auto& [path, kind] : everyPathBelow(root_)) {
            // nftw reports the starting folder too, while the walk records only what it finds
            // below it.
            if (path == root_) continue;
            bool byPath = walk::shouldIndexPathKind(p, path, kind);
            EXPECT_EQ(byPath, walked.count(path) == 1) << path;
        }
        return walked;
    }

    testutil::TempDir t_;
    std::string root_;
    std::vector<std::string> roots_, excludePaths_, include_, exclude_;
    ignorefile::RuleSet user_;
    rootignore::Cache cache_;
    bool hidden_ = false;
};

TEST_F(WalkAgreement, DefaultOptions) {
    auto w = checkAgreement();
    auto indexed = [&](const std::string& rel) { return w.count(root_ + "/" + rel) == 1; };
    // Gives 0 for a path that was not indexed, but operator[] also inserts that path. Calling
    // indexed() on it afterwards would say true, so ask only one of the two about such a path.
    auto kind = [&](const std::string& rel) { return w[root_ + "/" + rel]; };

    EXPECT_FALSE(indexed("build"));  // "/build" in the root's .tarnixignore
    EXPECT_TRUE(indexed("src/build/x.c"));
    EXPECT_FALSE(indexed("src/docs"));  // "docs/": directories only
    EXPECT_TRUE(indexed("lib/docs"));
    EXPECT_FALSE(indexed("src/a.tmp"));  // nested .tarnixignore
    // The "*.tmp" rule comes from "src/.tarnixignore" and still holds here, although "src/sub" has
    // a rule file of its own.
    EXPECT_FALSE(indexed("src/sub/b.tmp"));
    EXPECT_FALSE(indexed("src/sub/c.txt"));  // a deeper file adds to the chain
    EXPECT_TRUE(indexed("dist/bundle.js"));  // no repository here
    EXPECT_FALSE(indexed("node_modules"));
    EXPECT_FALSE(indexed("Caches"));  // never-descend names are files too
    EXPECT_TRUE(indexed("caches/x.txt"));
    EXPECT_EQ(kind("Tool.APP"), walk::kKindPackage);
    EXPECT_FALSE(indexed("Tool.APP/Contents"));
    EXPECT_EQ(kind(".app"), 0);  // hidden
    EXPECT_EQ(kind("x.app"), walk::kKindFile);
    // The ending fits a bundle but there is no "Contents" folder, so it is walked like any other
    // folder.
    EXPECT_EQ(kind("go/issue22295.pkg"), walk::kKindDirectory);
    EXPECT_TRUE(indexed("go/issue22295.pkg/x_test.go"));
    EXPECT_FALSE(indexed(".config"));
    EXPECT_FALSE(indexed("a.secret"));  // the user's rules
    EXPECT_FALSE(indexed("excluded"));
    EXPECT_FALSE(indexed("excluded-file.txt"));
    EXPECT_FALSE(indexed("fifo"));
    EXPECT_EQ(kind("link.md"), walk::kKindSymlink);

    EXPECT_TRUE(indexed("repo"));
    EXPECT_FALSE(indexed("repo/.git"));
    EXPECT_FALSE(indexed("repo/a.log"));
    // "!keep.log" comes after "*.log" in the same file and brings this one name back.
    EXPECT_TRUE(indexed("repo/keep.log"));
    EXPECT_FALSE(indexed("repo/sub/b.log"));
    EXPECT_TRUE(indexed("repo/sub/keep.log"));
    EXPECT_FALSE(indexed("repo/dist"));  // generated inside a repository
    // Generated names apply to directories, so a regular file called "dist" stays.
    EXPECT_EQ(kind("repo/files/dist"), walk::kKindFile);
    EXPECT_FALSE(indexed("repo/coverage"));
    EXPECT_FALSE(indexed("repo/vendor"));
    EXPECT_FALSE(indexed("repo/nested/x.tmp2"));
    EXPECT_TRUE(indexed("repo/nested/y.log"));  // the nested repository's rules rule there
    EXPECT_FALSE(indexed("repo/nested/dist"));
    EXPECT_FALSE(indexed("repo/gen/dist"));  // judged by the outer repository
    EXPECT_EQ(kind("repo/Photos.photoslibrary"), walk::kKindPackage);

    // The path rule on its own: roots, outside, inside a package.
    walk::Policy p = policy();
    EXPECT_TRUE(walk::shouldIndexPathKind(p, root_, true));
    // Trailing slashes on the root are ignored.
    EXPECT_TRUE(walk::shouldIndexPathKind(p, root_ + "///", true));
    // "rootx" begins with the same letters as "root", so the comparison has to stop at a path
    // separator.
    EXPECT_FALSE(walk::shouldIndexPathKind(p, t_ / "rootx/a", false));
    EXPECT_FALSE(walk::shouldIndexPathKind(p, "/elsewhere", false));
    // The file's own name is harmless; it is refused because a folder above it is a package.
    EXPECT_FALSE(walk::shouldIndexPathKind(p, root_ + "/Tool.APP/Contents/Info.plist", false));
    // Nothing exists at this path. The rule still answers from the path and the kind it is told.
    EXPECT_TRUE(walk::shouldIndexPathKind(p, root_ + "/new/notes.txt/", false));
}

TEST_F(WalkAgreement, HiddenFilesAndIncludedExtensions) {
    hidden_ = true;
    include_ = {"txt"};
    auto w = checkAgreement();
    auto indexed = [&](const std::string& rel) { return w.count(root_ + "/" + rel) == 1; };
    // Directories take no extension test, otherwise an include list would cut off the files below
    // them.
    EXPECT_TRUE(indexed(".config"));
    EXPECT_FALSE(indexed(".config/settings.json"));  // not a txt file
    EXPECT_TRUE(indexed(".app/inner.txt"));
    EXPECT_TRUE(indexed(".tarnixignore"));  // no extension
    // Showing hidden entries does not bring ".git" back.
    EXPECT_FALSE(indexed("repo/.git"));
    EXPECT_TRUE(indexed("link.md"));    // symbolic links take no extension test
    EXPECT_FALSE(indexed("Tool.APP"));  // packages do
    EXPECT_FALSE(indexed("x.app"));
}

TEST_F(WalkAgreement, ExcludedExtensionHidesPackages) {
    // Needed for the last check: with hidden entries left out, ".app" would be missing whatever
    // its extension.
    hidden_ = true;
    exclude_ = {"app", "photoslibrary"};
    auto w = checkAgreement();
    EXPECT_EQ(w.count(root_ + "/Tool.APP"), 0u);
    EXPECT_EQ(w.count(root_ + "/repo/Photos.photoslibrary"), 0u);
    EXPECT_EQ(w.count(root_ + "/.app"), 1u);  // no extension: an ordinary directory
}

TEST_F(WalkAgreement, RepositoryAboveTheRootDoesNotApply) {
    // The root lies inside the repository "root/repo"; its ".gitignore" and
    // generated names stop at the root.
    roots_ = {root_ + "/repo/sub"};
    // Under "repo" a folder named "dist" would count as generated, so this file shows whether the
    // outer repository still has a say.
    testutil::writeFile(t_ / "root/repo/sub/dist/y.js", "");
    walk::Policy p = policy();
    // checkAgreement always walks root_, which is no longer the policy's root, so both forms are
    // asked directly here.
    auto w = simulateWalk(p, roots_[0]);
    // "repo/.gitignore" hides "*.log", so this file is indexed only if that repository is out of
    // reach.
    EXPECT_EQ(w.count(roots_[0] + "/b.log"), 1u);
    EXPECT_EQ(w.count(roots_[0] + "/dist/y.js"), 1u);
    EXPECT_TRUE(walk::shouldIndexPathKind(p, roots_[0] + "/b.log", false));
    EXPECT_TRUE(walk::shouldIndexPathKind(p, roots_[0] + "/dist", true));
}

TEST(WalkLongPaths, BothFormsLeaveOutTheIgnoreFilesPastTheLimit) {
    const std::vector<std::string> roots{"/r"};
    ignorefile::RuleSet user;
    ASSERT_TRUE(user.parse("deep\n").ok());
    walk::Policy p;
    p.roots = roots;
    p.userRules = &user;

    // Adds 201 bytes a step until the path alone reaches the limit. Nothing is created on disk;
    // both forms work on the strings.
    std::string dir = "/r";
    while (dir.size() < walk::kFullPathMax) dir += "/" + std::string(200, 'd');
    // Short enough: the user's rule applies in both forms.
    EXPECT_EQ(walk::judgeEntry(p, {"/r", "/r/a", "", nullptr}, "deep", EntryKind::File),
              walk::kSkip);
    EXPECT_FALSE(walk::shouldIndexPathKind(p, "/r/a/deep", false));
    // Past the limit the rule is left out by both.
    EXPECT_EQ(walk::judgeEntry(p, {"/r", dir, "", nullptr}, "deep", EntryKind::File),
              walk::kKindFile);
    // The same name that was refused under "/r/a" is accepted here, and the path form must agree
    // with judgeEntry above.
    EXPECT_TRUE(walk::shouldIndexPathKind(p, dir + "/deep", false));
}

}  // namespace
