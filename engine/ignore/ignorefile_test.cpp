/*
 * Checks ignore rules from text to verdict: lines are parsed into rules, rule sets are asked about
 * paths, and loading and caching are exercised on real files. The table tests build a new rule set
 * for each row, so no row sees rules left by an earlier one. Tests that touch the disk share a
 * fixture that gives each test its own temporary directory. The absent hint of a thread and the
 * cache of git rules live outside the rule sets, so the order of calls matters there, and tests
 * drop their cache entries before they end.
 */
#include "ignore/ignorefile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ignore/testutil.h"

namespace ignorefile = tarnix::ignorefile;
namespace testutil = tarnix::testutil;

namespace {

using ignorefile::RuleSet;

// One line of rule text and the single rule expected from it. `pattern` is what remains once the
// "!", the anchoring slash and the trailing slashes are taken off and recorded in the flags. With
// a null pattern the flags are not compared.
struct ParseCase {
    const char* line;
    const char* pattern;  // nullptr: no rule
    bool negated;
    bool dirOnly;
    bool anchored;
};

TEST(IgnoreSyntax, EachLineBecomesTheDesignedRule) {
    const ParseCase cases[] = {
        {"", nullptr, false, false, false},
        {"   ", nullptr, false, false, false},
        {"\r\r", nullptr, false, false, false},
        {"# comment", nullptr, false, false, false},
        {"!", nullptr, false, false, false},
        {"/", nullptr, false, false, false},
        {"///", nullptr, false, false, false},
        {"!/", nullptr, false, false, false},
        {"foo", "foo", false, false, false},
        {"foo\r", "foo", false, false, false},
        {"foo  ", "foo", false, false, false},
        {"name\\ ", "name\\ ", false, false, false},
        {"name\\  ", "name\\ ", false, false, false},
        {"foo/", "foo", false, true, false},
        {"foo//", "foo", false, true, false},
        {"/foo", "foo", false, false, true},
        {"a/b", "a/b", false, false, true},
        {"//x", "/x", false, false, true},
        {"!keep.log", "keep.log", true, false, false},
        {"!/x/", "x", true, true, true},
        {"\\#notes", "#notes", false, false, false},
        {"\\!bang", "!bang", false, false, false},
        {"!\\#x", "\\#x", true, false, false},
        {"\\", "\\", false, false, false},
        {"#", nullptr, false, false, false},
        {"**/foo", "foo", false, false, false},
        {"/**/foo", "foo", false, false, false},
        {"**/foo/", "foo", false, true, false},
        {"**/a/b", "**/a/b", false, false, true},
        {"**/", "**", false, true, false},
        {"foo/**", "foo/**", false, false, true},
        {"[a-", "[a-", false, false, false},
    };
    for (const auto& c : cases) {
        RuleSet set;
        ASSERT_TRUE(set.parse(c.line).ok());
        // A line without a rule still parses as ok, so its absence shows in the size of the set
        // and not in the status.
        if (!c.pattern) {
            EXPECT_TRUE(set.empty()) << "line '" << c.line << "'";
            continue;
        }
        // Fatal on purpose: rules()[0] below needs a rule to be there. A failure here ends the
        // whole table, not just this row.
        ASSERT_EQ(set.size(), 1u) << "line '" << c.line << "'";
        const auto& r = set.rules()[0];
        EXPECT_EQ(r.pattern, c.pattern) << "line '" << c.line << "'";
        EXPECT_EQ(r.negated, c.negated) << "line '" << c.line << "'";
        EXPECT_EQ(r.dirOnly, c.dirOnly) << "line '" << c.line << "'";
        EXPECT_EQ(r.anchored, c.anchored) << "line '" << c.line << "'";
    }
}

TEST(IgnoreSyntax, CrlfFileParsesLikeLf) {
    RuleSet lf, crlf;
    // The LF text has no newline after "d" and the CRLF text has one, so an unterminated last line
    // is covered too. The blank line and the comment add nothing, which leaves the four rules a,
    // b, c and d.
    ASSERT_TRUE(lf.parse("a\n/b/\n!c\n\n# x\nd").ok());
    ASSERT_TRUE(crlf.parse("a\r\n/b/\r\n!c\r\n\r\n# x\r\nd\r\n").ok());
    ASSERT_EQ(lf.size(), 4u);
    // Equal sizes keep the index below in range for both sets.
    ASSERT_EQ(crlf.size(), lf.size());
    for (std::size_t i = 0; i < lf.size(); ++i) {
        EXPECT_EQ(lf.rules()[i].pattern, crlf.rules()[i].pattern);
        EXPECT_EQ(lf.rules()[i].dirOnly, crlf.rules()[i].dirOnly);
        EXPECT_EQ(lf.rules()[i].anchored, crlf.rules()[i].anchored);
        EXPECT_EQ(lf.rules()[i].negated, crlf.rules()[i].negated);
    }
}

// Rule text, one rule per line, and the verdict expected for one relative path. The caller states
// whether the path is a directory, so the paths need not exist on disk.
struct IgnoreCase {
    const char* rules;
    const char* path;
    bool isDir;
    bool ignored;
};

// Rule sets on which matching by trial and error ran out of budget (many
// stars) and so answered wrongly: the last matching rule decides.
TEST(IgnoreRules, ManyStarRulesGetTheTrueAnswer) {
    // These patterns need a "b" at the end, and the paths asked are runs of "a", so none of them
    // can match. Trying each way to place the stars would take a huge number of steps to find that
    // out.
    std::string hostile;
    for (int i = 0; i < 10; ++i) hostile += "*a*a*a*a*a*a*a*a*b\n";
    // Each "*x" uses up one "x", so 200 of them match a name of 200 and fail on one of 199.
    std::string stars;
    for (int i = 0; i < 200; ++i) stars += "*x";
    struct Case {
        std::string rules;
        std::string path;
        bool ignored;
    };
    // "a*" is the one rule that matches the long "a" names, so it must decide whether it stands
    // before or after the costly rules, and "!a*" in its place gives false. The "d/" row has a
    // slash, so its pattern is matched against the whole path instead of the basename.
    const Case cases[] = {
        // Ten rules that spent the whole set's budget before "a*" was asked.
        {hostile + "a*", std::string(34, 'a'), true},
        {hostile + "!a*", std::string(34, 'a'), false},
        {"a*\n" + hostile, std::string(34, 'a'), true},
        // Deeper than the recursion could go.
        {stars, std::string(200, 'x'), true},
        {stars, std::string(199, 'x'), false},
        {"d/" + stars, "d/" + std::string(200, 'x'), true},
    };
    for (const Case& c : cases) {
        RuleSet set;
        ASSERT_TRUE(set.parse(c.rules).ok());
        EXPECT_EQ(set.isIgnored(c.path, false), c.ignored)
            << c.rules.substr(0, 20) << "... on " << c.path.size() << " bytes";
    }
}

TEST(IgnoreRules, OneSetSpendsABoundedNumberOfStepsPerPath) {
    // Rules no fixed byte rules out cost the name's length each; once the
    // set's budget is spent, later rules are not asked.
    const std::string name(199, 'a');
    // The trailing star means that the last byte of the name cannot rule the pattern out, and the
    // name has no "b", so each such rule costs steps without deciding anything.
    const std::string costly = "*a*a*a*a*a*a*a*a*b*\n";
    // At about 199 steps a rule, kSetBudget / 199 rules use up the budget; the 10 extra cover the
    // remainder lost in the integer division.
    const std::size_t toSpend = ignorefile::kSetBudget / name.size() + 10;
    std::string text;
    for (std::size_t i = 0; i < toSpend; ++i) text += costly;
    RuleSet hostile;
    // "a*" would match the name, so the false answer below shows that it was not reached.
    ASSERT_TRUE(hostile.parse(text + "a*\n").ok());
    EXPECT_FALSE(hostile.isIgnored(name, false));

    RuleSet fewer;  // with budget left, the last rule decides
    ASSERT_TRUE(fewer.parse(costly + costly + "a*\n").ok());
    EXPECT_TRUE(fewer.isIgnored(name, false));

    // A megabyte of rules still answers.
    std::string big;
    while (big.size() < ignorefile::kMaxFileBytes - 40) big += costly;
    // The text stays under kMaxFileBytes: the last 20-byte line is added while more than 40 bytes
    // are free. Each rule needs a "b", so the answer is false wherever the budget ends.
    RuleSet huge;
    ASSERT_TRUE(huge.parse(big).ok());
    EXPECT_FALSE(huge.isIgnored(name, false));
}

TEST(IgnoreRules, DecideLikeGitignore) {
    const IgnoreCase cases[] = {
        {"foo/", "foo", true, true},
        {"foo/", "a/b/foo", true, true},
        {"foo/", "foo", false, false},
        {"/foo", "foo", false, true},
        {"/foo", "a/foo", false, false},
        {"a/b", "a/b", false, true},
        {"a/b", "x/a/b", false, false},
        {"**/foo", "foo", false, true},
        {"**/foo", "x/y/foo", false, true},
        {"**/a/b", "a/b", false, true},
        {"**/a/b", "x/a/b", false, true},
        {"**/a/b", "x/y/a/b", false, true},
        {"foo/**", "foo/x", false, true},
        {"foo/**", "foo/x/y", true, true},
        {"foo/**", "foo", true, false},
        {"*.log\n!keep.log", "keep.log", false, false},
        {"*.log\n!keep.log", "x.log", false, true},
        {"*.log\n!keep.log", "d/keep.log", false, false},
        {"!keep.log\n*.log", "keep.log", false, true},
        {"\\#notes", "#notes", false, true},
        {"#notes", "#notes", false, false},
        {"name\\ ", "name ", false, true},
        {"name\\ ", "name", false, false},
        {"name  ", "name", false, true},
        {"[a-", "a", false, false},
        {"[!a]", "b", false, true},
        {"[!a]", "a", false, false},
        {"*.txt", "", false, false},
        {"build/\n!build/", "build", true, false},
        {"x", "dir/x", true, true},
        {"*", "anything/at/all", false, true},
    };
    for (const auto& c : cases) {
        RuleSet set;
        ASSERT_TRUE(set.parse(c.rules).ok());
        EXPECT_EQ(set.isIgnored(c.path, c.isDir), c.ignored)
            << "rules '" << c.rules << "' path '" << c.path << "' dir " << c.isDir;
    }
}

TEST(IgnoreRules, MalformedAndHostileLinesHaveDefinedResults) {
    std::string text;
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first NUL and the line would be empty.
    text += std::string("\0\0\0", 3) + "\n";
    text += "[[[[[[\n";
    text += "\\\n";
    text += std::string(100000, '*') + "\n";
    text += "\xff\xfe/\xc0\n";
    text += "!!!!\n";
    RuleSet set;
    ASSERT_TRUE(set.parse(text).ok());
    // Each of the six lines gives a rule. "!!!!" counts because text is left after its first "!",
    // unlike a lone "!".
    EXPECT_EQ(set.size(), 6u);
    // A pattern of stars alone matches every basename.
    EXPECT_TRUE(set.isIgnored("plain", false));
    // Stars can match an empty string, yet an empty path is still not ignored.
    EXPECT_FALSE(set.isIgnored("", false));
}

// googletest builds a new fixture object for each test, so files written by one test are not seen
// by the next. A fatal failure in SetUp keeps the test body from running, so no test works with an
// empty directory path.
class IgnoreFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    testutil::TempDir dir_;
};

TEST_F(IgnoreFiles, LoadFileReportsAndSkipsAsDesigned) {
    testutil::writeFile(dir_ / "rules", "*.o\n!keep.o\n");
    RuleSet set;
    ASSERT_TRUE(set.loadFile(dir_ / "rules").ok());
    EXPECT_EQ(set.size(), 2u);

    RuleSet missing;
    EXPECT_TRUE(missing.loadFile(dir_ / "nope").ok());
    EXPECT_TRUE(missing.empty());

    // "rules" is a regular file, so the path fails on a component that is not a directory, which
    // is a different system error from a missing name. It must count as absent too.
    RuleSet notDir;
    EXPECT_TRUE(notDir.loadFile(dir_ / "rules/x").ok());
    EXPECT_TRUE(notDir.empty());

    testutil::mkdirs(dir_ / "adir");
    RuleSet isDir;
    EXPECT_TRUE(isDir.loadFile(dir_ / "adir").ok());
    EXPECT_TRUE(isDir.empty());

    // The cap is inclusive: one byte over it is an error that leaves the set empty, while a file
    // of exactly kMaxFileBytes, below, loads as one very long rule.
    testutil::writeFile(dir_ / "big", std::string(ignorefile::kMaxFileBytes + 1, 'x'));
    RuleSet big;
    auto st = big.loadFile(dir_ / "big");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), tarnix::Error::FileTooBig);
    EXPECT_TRUE(big.empty());

    testutil::writeFile(dir_ / "exact", std::string(ignorefile::kMaxFileBytes, 'x'));
    RuleSet exact;
    EXPECT_TRUE(exact.loadFile(dir_ / "exact").ok());
    EXPECT_EQ(exact.size(), 1u);
}

// A rule file is read into room for the size it has: one whose size says
// less than it holds (as the kernel's own files do, or a file growing while
// it is read) is still read whole, and past the cap refused.
TEST_F(IgnoreFiles, FileLongerThanItsStatedSizeIsReadWhole) {
    // The kernel reports a size of 0 for this file although it has content, so a reader that
    // trusts the size would return nothing. The stream read gives the text to compare with.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    // Without this, two empty strings would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    tarnix::Result<std::string> text = ignorefile::readRuleFile("/proc/self/cmdline");
    ASSERT_TRUE(text.ok()) << tarnix::errorName(text.error());
    EXPECT_EQ(*text, expected);

    // Ordinary files, whose size is stated correctly, from empty up to exactly the cap.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                   std::size_t{70000}, ignorefile::kMaxFileBytes}) {
        const std::string path = dir_ / ("sized" + std::to_string(size));
        testutil::writeFile(path, std::string(size, 'r'));
        tarnix::Result<std::string> read = ignorefile::readRuleFile(path);
        ASSERT_TRUE(read.ok()) << size;
        EXPECT_EQ(read->size(), size);
    }
}

TEST_F(IgnoreFiles, SpecialFilesNeverBlockAndReadAsEmpty) {
    testutil::LogCapture log;
    std::string fifo = dir_ / "fifo";
    // A plain read-only open of a FIFO waits for a writer, and this test has none, so a blocking
    // open would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    RuleSet a;
    EXPECT_TRUE(a.loadFile(fifo).ok());  // returns at once: no writer needed
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(log.has("ignore file " + fifo + " is not a regular file; treated as empty"));

    // A symbolic link to the FIFO reads as empty; one to a regular file is followed.
    testutil::writeFile(dir_ / "real", "x\n");
    std::string l1 = dir_ / "link-fifo", l2 = dir_ / "link-real";
    // The file type that counts is that of the link's target, so both links go through the same
    // check as a direct path.
    ASSERT_EQ(::symlink(fifo.c_str(), l1.c_str()), 0);
    ASSERT_EQ(::symlink((dir_ / "real").c_str(), l2.c_str()), 0);
    RuleSet b, c;
    EXPECT_TRUE(b.loadFile(l1).ok());
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(c.loadFile(l2).ok());
    EXPECT_EQ(c.size(), 1u);

    // A socket cannot even be opened: same answer.
    std::string sock = dir_ / "sock";
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that a terminating NUL fits. The copy below writes none, but addr was
    // zeroed when it was declared.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    sock.copy(addr.sun_path, sock.size());
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    RuleSet d;
    EXPECT_TRUE(d.loadFile(sock).ok());
    EXPECT_TRUE(d.empty());
    ::close(s);

    // A character device.
    RuleSet e;
    EXPECT_TRUE(e.loadFile("/dev/null").ok());
    EXPECT_TRUE(e.empty());
}

TEST_F(IgnoreFiles, KnownAbsentHintSkipsOneOpenOnThisThread) {
    std::string path = dir_ / ".tarnixignore";
    testutil::writeFile(dir_ / ".tarnixignore", "x\n");

    // The hint is a promise by the caller that the file is missing. The file does exist here, so
    // an empty set proves that the load took the hint's word for it.
    ignorefile::setAbsentHint(path);
    RuleSet a;
    EXPECT_TRUE(a.loadFile(path).ok());
    EXPECT_TRUE(a.empty());  // believed absent: the file was not read

    RuleSet b;  // the hint was consumed
    EXPECT_TRUE(b.loadFile(path).ok());
    EXPECT_EQ(b.size(), 1u);

    // A hint serves one load even when the path differs: loading `path` uses it up, so a stale
    // hint cannot hide "other" later on.
    ignorefile::setAbsentHint(dir_ / "other");
    RuleSet c;  // a different hint is cleared and the file read
    EXPECT_TRUE(c.loadFile(path).ok());
    EXPECT_EQ(c.size(), 1u);
    RuleSet d;
    EXPECT_TRUE(d.loadFile(dir_ / "other").ok());

    // The hint belongs to the thread that set it.
    ignorefile::setAbsentHint(path);
    // Written by the thread and read after join(), which orders the two accesses.
    std::size_t seen = 0;
    std::thread([&] {
        RuleSet t;
        (void)t.loadFile(path);
        seen = t.size();
    }).join();
    EXPECT_EQ(seen, 1u);
    // The other thread's load read the file and left this thread's hint in place, so this load
    // still finds it.
    RuleSet e;
    EXPECT_TRUE(e.loadFile(path).ok());
    EXPECT_TRUE(e.empty());
}

TEST_F(IgnoreFiles, GitRulesAreCachedPerRepository) {
    const std::string repo = dir_.path();
    testutil::writeFile(dir_ / ".gitignore", "*.log\n!keep.log\nbuild/\n");
    // The first lookup reads the file and fills the cache; the ones after it answer from the
    // entry. "build/" matches "sub/build" as a directory and not as a file.
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "a.log", false));
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "keep.log", false));
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "sub/build", true));
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "sub/build", false));
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "", false));
    EXPECT_FALSE(ignorefile::gitPathIgnored("", "a.log", false));

    // Cached: a change on disk is not seen until the entry is dropped.
    testutil::writeFile(dir_ / ".gitignore", "*.txt\n");
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "a.log", false));
    // The result tells whether there was an entry to drop, which is why the second call gives
    // false.
    EXPECT_TRUE(ignorefile::forgetGit(repo));
    EXPECT_FALSE(ignorefile::forgetGit(repo));
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "a.log", false));
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "a.txt", false));

    // storeGit replaces, empty text included.
    ASSERT_TRUE(ignorefile::storeGit(repo, "x\n").ok());
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "x", false));
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "a.txt", false));
    ASSERT_TRUE(ignorefile::storeGit(repo, "").ok());
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "x", false));
    // The cache is not part of the fixture, so the entry would outlive the temporary directory.
    ignorefile::forgetGit(repo);
}

// Repositories with the same ".gitignore" text share its parsed rules; each
// keeps its own once one of them is replaced or forgotten.
TEST_F(IgnoreFiles, RepositoriesWithOneTextKeepTheirOwnRules) {
    // These directories are never created: storeGit takes the text itself, and lookups answer from
    // the stored entry.
    const std::string a = dir_ / "a", b = dir_ / "b", c = dir_ / "c";
    ASSERT_TRUE(ignorefile::storeGit(a, "*.log\n").ok());
    ASSERT_TRUE(ignorefile::storeGit(b, "*.log\n").ok());
    // Replacing a's rules must not change the set that b got from the same text.
    ASSERT_TRUE(ignorefile::storeGit(a, "*.tmp\n").ok());
    EXPECT_TRUE(ignorefile::gitPathIgnored(b, "x.log", false));
    EXPECT_FALSE(ignorefile::gitPathIgnored(b, "x.tmp", false));
    EXPECT_TRUE(ignorefile::gitPathIgnored(a, "x.tmp", false));
    EXPECT_FALSE(ignorefile::gitPathIgnored(a, "x.log", false));

    // The text's last repository gone, it is parsed afresh for the next one.
    EXPECT_TRUE(ignorefile::forgetGit(b));
    ASSERT_TRUE(ignorefile::storeGit(c, "*.log\n").ok());
    EXPECT_TRUE(ignorefile::gitPathIgnored(c, "x.log", false));
    // Stored again with its own text, a repository keeps the shared rules.
    ASSERT_TRUE(ignorefile::storeGit(c, "*.log\n").ok());
    // a now joins c on the same text. Forgetting c afterwards must leave the shared rules alive
    // for a.
    ASSERT_TRUE(ignorefile::storeGit(a, "*.log\n").ok());
    EXPECT_TRUE(ignorefile::forgetGit(c));
    EXPECT_TRUE(ignorefile::gitPathIgnored(a, "x.log", false));
    EXPECT_FALSE(ignorefile::gitPathIgnored(a, "x.tmp", false));
    ignorefile::forgetGit(a);
}

TEST_F(IgnoreFiles, OversizedGitignoreIsRetriedOnEveryLookup) {
    const std::string repo = dir_.path();
    // Two bytes over the cap, with a valid rule "a" in front. Reading just the part that fits
    // would ignore "a", so the false answer shows that the file is refused whole.
    testutil::writeFile(dir_ / ".gitignore", "a\n" + std::string(ignorefile::kMaxFileBytes, '#'));
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "a", false));
    EXPECT_FALSE(ignorefile::forgetGit(repo));  // nothing was cached
    // No forgetGit is needed before the next lookup, because the failed read left no entry behind.
    testutil::writeFile(dir_ / ".gitignore", "a\n");
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "a", false));
    ignorefile::forgetGit(repo);

    // A missing file caches empty rules.
    testutil::TempDir other;
    EXPECT_FALSE(ignorefile::gitPathIgnored(other.path(), "a", false));
    // True means that an entry existed: a missing file is remembered, unlike one that is too big.
    EXPECT_TRUE(ignorefile::forgetGit(other.path()));
}

TEST_F(IgnoreFiles, FifoNamedGitignoreDoesNotHang) {
    std::string fifo = dir_ / ".gitignore";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(ignorefile::gitPathIgnored(dir_.path(), "a", false));
    EXPECT_TRUE(ignorefile::forgetGit(dir_.path()));  // cached as empty

    auto text = ignorefile::readRuleFile(fifo);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(text->empty());

    int dfd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dfd, 0);
    // The name is resolved against the open directory, so dfd must stay open until this returns.
    // It is closed before the assertions so that a failing one does not leak it.
    auto at = ignorefile::readRuleFileAt(dfd, ".gitignore", fifo);
    ::close(dfd);
    ASSERT_TRUE(at.ok());
    EXPECT_TRUE(at->empty());
}

TEST(IgnoreGenerated, ExactlyTheFiveNames) {
    for (const char* n : {".venv", "venv", "dist", ".next", "coverage"}) {
        EXPECT_TRUE(ignorefile::isGitGeneratedDir(n)) << n;
    }
    // The comparison is exact: case, a longer name or a trailing slash each make it fail.
    for (const char* n : {"Dist", "dist2", "", "node_modules", "build", "venv/"}) {
        EXPECT_FALSE(ignorefile::isGitGeneratedDir(n)) << n;
    }
}

}  // namespace
