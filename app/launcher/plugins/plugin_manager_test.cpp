/*
 * Checks how plug-ins are found, vetted, enabled and run, using real folders, shell programs and a
 * settings store in a temporary directory. The fixture writes the plug-in folders and builds
 * managers on one shared store. Tests that need an enabled plug-in call reload() first and then
 * setEnabled(), because a prefix finds nothing until its plug-in is enabled. Refusals and outcomes
 * are mostly compared as exact text, so rewording a message in the manager means changing it here
 * too. Checks that change file owners need root and are skipped otherwise.
 */
#include "launcher/plugins/plugin_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "settings/settings_store_test_util.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PluginManagerTest : public settings::testing::StoreFixture {
  protected:
    // The Qt application comes first because the runs are answered through event loops. The
    // temporary folder gets a fixed mode, since vetting also looks at the folders above a program.
    PluginManagerTest() {
        qt_test::qtTestApp();
        userRoot = tmp.path() + "/plugins";
        // Only the path is set here. The folder appears when a test creates it or writes a plug-in
        // into it.
        builtInRoot = tmp.path() + "/builtin";
        fs::create_directories(userRoot);
        ::chmod(tmp.path().c_str(), 0755);
        store = open();
        defaults = std::make_unique<QSettings>(QString::fromStdString(tmp.path() + "/defaults.ini"),
                                               QSettings::IniFormat);
    }

    // Nothing is loaded yet, so a test calls reload() before it looks at plugins() or failures().
    // The user is the one whose files count as their own when owners are vetted.
    std::unique_ptr<PluginManager> manager(bool withBuiltIn = false, uid_t user = ::getuid()) {
        PluginManager::Options o;
        o.store = store.get();
        o.defaults = defaults.get();
        if (withBuiltIn) o.builtInFolder = builtInRoot;
        o.userFolder = userRoot;
        o.user = user;
        return std::make_unique<PluginManager>(o);
    }

    // A plug-in folder with `manifest` and, unless empty, a shell program
    // "tool" holding `body`.
    std::string plugin(const std::string& folder, const std::string& manifest,
                       const std::string& body = "echo hi", mode_t mode = 0755,
                       const std::string& root = "") {
        const std::string dir = (root.empty() ? userRoot : root) + "/" + folder;
        // The explicit chmod calls make the modes independent of the umask, which would otherwise
        // decide whether a folder or program passes the vetting.
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        std::ofstream(dir + "/manifest.json") << manifest;
        if (!body.empty()) {
            // The stream is a temporary, so the file is written out and closed at the end of this
            // statement. A program still open for writing could not be executed.
            std::ofstream(dir + "/tool") << "#!/bin/sh\n" << body << "\n";
            ::chmod((dir + "/tool").c_str(), mode);
        }
        return dir;
    }

    // The extra text goes in before the closing brace and must bring its own leading comma: prefix
    // "slow" with extra `, "timeout": 30` gives name "Tool slow", prefix "slow", executable "tool"
    // and a timeout of 30.
    static std::string manifest(const std::string& prefix, const std::string& extra = "") {
        return R"({"name": "Tool )" + prefix + R"(", "prefix": ")" + prefix +
               R"(", "executable": "tool")" + extra + "}";
    }

    // Keeps only the last part of the folder's path, so the expected texts do not depend on where
    // the temporary directory lies.
    std::vector<std::string> failureMessages(const PluginManager& m) {
        std::vector<std::string> out;
        for (const PluginFailure& f : m.failures())
            out.push_back(fs::path(f.directory).filename().string() + ": " + f.error.message());
        return out;
    }

    // Turns the callback of run() into a return value by spinning a local event loop until the
    // answer comes.
    LauncherOutcome runAndWait(PluginManager& m, const std::string& prefix,
                               const std::string& query, const std::vector<std::string>& paths) {
        std::optional<LauncherOutcome> got;
        QEventLoop loop;
        m.run(prefix, query, paths, [&](LauncherOutcome o) {
            got = std::move(o);
            loop.quit();
        });
        // The answer may already have come during run(). A quit() sent before exec() has no
        // effect, so entering the loop then would wait for the timer for nothing.
        if (!got) {
            // Longer than the default plug-in limit of 10 seconds, so a plug-in that hits that
            // limit can still report it before this gives up.
            QTimer::singleShot(20s, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // EXPECT rather than ASSERT, because ASSERT returns without a value and works only in void
        // functions. The empty outcome lets the test go on to its own checks.
        EXPECT_TRUE(got) << "no answer";
        return got.value_or(LauncherOutcome{});
    }

    std::string userRoot, builtInRoot;
    // Managers get raw pointers to the store and the defaults, so both must outlive them. The
    // tests keep their managers as locals of the test body, which end before the fixture does.
    std::unique_ptr<settings::SettingsStore> store;
    std::unique_ptr<QSettings> defaults;
};

// The optional description, input and timeout may be null, while the name may not. An unknown key
// such as "other" is passed over, but a wrong type or an unknown input word is an error naming the
// field.
TEST(PluginManifestTest, DecodesTheFormatStrictly) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: decodes
    } cases[] = {
        {R"({"name":"N","prefix":"p","executable":"t","description":"d","input":"both","timeout":2.5,"other":1})",
         nullptr},
        {R"({"name":"N","prefix":"p","executable":"t","description":null,"input":null,"timeout":null})",
         nullptr},
        {R"({"prefix":"p","executable":"t"})", "name"},
        {R"({"name":null,"prefix":"p","executable":"t"})", "name"},
        {R"({"name":"N","prefix":7,"executable":"t"})", "prefix"},
        {R"({"name":"N","prefix":"p","executable":"t","timeout":"5"})", "timeout"},
        {R"({"name":"N","prefix":"p","executable":"t","input":"pipe"})", "input"},
        {R"({"name":"N",)", ""},
        {R"(["name"])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The result holds either the manifest or the load error, never both, so each branch first
        // asserts which one it has before reading it.
        const auto r = decodeManifest(c.text);
        if (!c.error) {
            ASSERT_TRUE(std::holds_alternative<PluginManifest>(r))
                << std::get<PluginLoadError>(r).message();
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<PluginLoadError>(r));
        const PluginLoadError& e = std::get<PluginLoadError>(r);
        EXPECT_EQ(e.kind, PluginLoadError::Kind::badManifest);
        // rfind() with position 0 can match only at the start, so this is a test for the prefix of
        // the message.
        EXPECT_EQ(e.message().rfind("manifest.json is invalid (", 0), 0u);
        EXPECT_NE(e.detail.find(c.error), std::string::npos) << e.detail;
    }
    // Decodes the first row again to check the values themselves, so that row has to stay first
    // and keep its fields.
    const auto full = std::get<PluginManifest>(decodeManifest(cases[0].text));
    EXPECT_EQ(full.input, PluginManifest::InputMode::both);
    EXPECT_EQ(full.timeout, 2.5);
    EXPECT_EQ(full.description, "d");
}

// All the folders are loaded in one reload(), which shows that a broken one is reported without
// keeping the good one from loading.
TEST_F(PluginManagerTest, LoadingReportsEachBrokenFolderWithItsMessage) {
    // Written as "Git" but expected below as "git": prefixes are lower-cased on loading.
    plugin("good", manifest("Git"));
    // Refused for its ".." step, although the path would come out at the tool in the same folder
    // once simplified.
    plugin("up", R"({"name":"U","prefix":"u","executable":"bin/../tool"})");
    plugin("abs", R"({"name":"A","prefix":"a","executable":"/bin/true"})");
    // A name of spaces alone counts as a missing name.
    plugin("blank", R"({"name":"   ","prefix":"b","executable":"tool"})");
    plugin("nomanifest", "", "");
    // The helper writes a manifest file in each case, so the folder without one is made by
    // deleting it.
    fs::remove(userRoot + "/nomanifest/manifest.json");
    plugin("missing", R"({"name":"M","prefix":"m","executable":"gone"})", "");
    plugin("noexec", manifest("x"), "echo", 0644);
    plugin("groupw", manifest("g"), "echo", 0775);
    plugin("otherw", manifest("o"), "echo", 0757);
    // The description alone is 70000 bytes, over the limit of 64 KiB (65536 bytes), so the file is
    // refused although its JSON is well formed.
    plugin("huge", R"({"name":"H","prefix":"h","executable":"tool","description":")" +
                       std::string(70000, 'd') + "\"}");
    // Neither the hidden folder nor the plain file below may show up, as a plug-in or as a
    // failure; the exact list at the end would reveal both.
    plugin(".hidden", "not json");
    std::ofstream(userRoot + "/plain-file") << "x";

    auto m = manager();
    m->reload();
    ASSERT_EQ(m->plugins().size(), 1u);
    EXPECT_EQ(m->plugins()[0].manifest.prefix, "git");
    std::vector<std::string> got = failureMessages(*m);
    // Sorted so that the comparison does not depend on the order in which the folders were
    // visited.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{
                  "abs: manifest.json is invalid (executable must be inside the plugin folder)",
                  "blank: manifest.json is invalid (name, prefix and executable are required)",
                  "groupw: tool is writable by other users; Tarnix will not run it",
                  "huge: manifest.json is invalid (manifest.json is larger than 64 KiB)",
                  "missing: executable gone is missing",
                  "noexec: tool is not executable (chmod +x)",
                  "nomanifest: no manifest.json",
                  "otherw: tool is writable by other users; Tarnix will not run it",
                  "up: manifest.json is invalid (executable must be inside the plugin folder)",
              }));
}

// A refusal names what failed and why: the program or the folder, writable
// by others, another owner, not a regular file.
TEST_F(PluginManagerTest, RefusalsNameTheItemAndTheReason) {
    const std::string dir = plugin("p", manifest("p"));
    // The messages carry the resolved path, which differs from the one used here when the
    // temporary directory is reached through a link.
    const std::string realDir = fs::canonical(dir).string();
    const std::string realRoot = fs::canonical(userRoot).string();
    // The cases share one plug-in folder. Each one breaks a single thing and then restores it, so
    // that the next case is refused for its own reason alone.
    const struct {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        uid_t user;
        std::string message;
    } cases[] = {
        {"open folder", [&] { ::chmod(dir.c_str(), 0777); }, [&] { ::chmod(dir.c_str(), 0755); },
         ::getuid(),
         "the folder " + realDir + " is writable by other users; Tarnix will not run it"},
        {"open root", [&] { ::chmod(userRoot.c_str(), 0757); },
         [&] { ::chmod(userRoot.c_str(), 0755); }, ::getuid(),
         "the folder " + realRoot + " is writable by other users; Tarnix will not run it"},
        {"program a folder",
         [&] {
             fs::remove(dir + "/tool");
             fs::create_directory(dir + "/tool");
             ::chmod((dir + "/tool").c_str(), 0755);
         },
         [&] {
             // Removes the directory that stood in for the program; this works because it is
             // empty.
             fs::remove(dir + "/tool");
             std::ofstream(dir + "/tool") << "#!/bin/sh\n";
             ::chmod((dir + "/tool").c_str(), 0755);
         },
         ::getuid(), "tool is not a regular file; Tarnix will not run it"},
        {"program writable", [&] { ::chmod((dir + "/tool").c_str(), 0757); },
         [&] { ::chmod((dir + "/tool").c_str(), 0755); }, ::getuid(),
         "tool is writable by other users; Tarnix will not run it"},
    };
    for (const auto& c : cases) {
        c.make();
        // Calls the static load() directly, so the vetting is tested for one folder and a chosen
        // user without a manager or a store.
        const auto loaded = PluginManager::load(userRoot, dir, false, c.user);
        ASSERT_TRUE(std::holds_alternative<PluginLoadError>(loaded)) << c.name;
        EXPECT_EQ(std::get<PluginLoadError>(loaded).message(), c.message) << c.name;
        c.undo();
    }
    // Loading again after the last undo shows that the refusals came from the cases and not from
    // the folder as set up.
    EXPECT_TRUE(std::holds_alternative<Plugin>(PluginManager::load(userRoot, dir, false)));

    // Owners: needs the rights to give the files away.
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    // The numeric ids need no matching accounts. What matters is that 4321 is neither root nor the
    // user 1234 the plug-in is loaded for.
    ASSERT_EQ(::chown((dir + "/tool").c_str(), 4321, 4321), 0);
    auto message = [&](uid_t user) {
        const auto loaded = PluginManager::load(userRoot, dir, false, user);
        return std::holds_alternative<PluginLoadError>(loaded)
                   ? std::get<PluginLoadError>(loaded).message()
                   : std::string("loaded");
    };
    EXPECT_EQ(message(1234), "tool belongs to another user; Tarnix will not run it");
    // The program now belongs to the user, which leaves the folder's owner as the only ground for
    // the next refusal.
    ASSERT_EQ(::chown((dir + "/tool").c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chown(dir.c_str(), 4321, 4321), 0);
    EXPECT_EQ(message(1234),
              "the folder " + realDir + " belongs to another user; Tarnix will not run it");
    ::chown(dir.c_str(), 0, 0);
}

// Prefixes are compared without regard to case, and a built-in plug-in keeps its prefix against
// one in the user's folder.
TEST_F(PluginManagerTest, PrefixesAreUniqueAndBuiltInsWin) {
    plugin("a", manifest("git"));
    plugin("b", manifest("GIT"));
    fs::create_directories(builtInRoot);
    plugin("mine", manifest("Note"));
    plugin("shipped", manifest("note"), "echo", 0755, builtInRoot);
    auto m = manager(true);
    m->reload();
    ASSERT_EQ(m->plugins().size(), 2u);
    EXPECT_TRUE(m->plugins()[0].isBuiltIn);
    EXPECT_EQ(m->plugins()[0].manifest.prefix, "note");
    std::vector<std::string> got = failureMessages(*m);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 2u);
    // "mine" sorts after both "a" and "b", so it is second. Which of "a" and "b" loses is left
    // open, and the check below therefore looks only at the text after the folder name.
    EXPECT_EQ(got[1], "mine: another plugin already uses the prefix note");
    EXPECT_NE(got[0].find(": another plugin already uses the prefix git"), std::string::npos);
}

TEST_F(PluginManagerTest, OwnershipAndTheFoldersAboveTheProgramAreVetted) {
    const std::string dir = plugin("p", manifest("p"));
    // Any refusal gives false here. The wording of the messages is covered by the test above.
    auto loads = [&](uid_t user) {
        return std::holds_alternative<Plugin>(PluginManager::load(userRoot, dir, false, user));
    };
    EXPECT_TRUE(loads(::getuid()));

    // A folder on the way that others may write lets them swap the program.
    ::chmod(dir.c_str(), 0777);
    // The program itself is still 0755; the mode of its folder is enough for the refusal.
    EXPECT_FALSE(loads(::getuid()));
    ::chmod(dir.c_str(), 0755);
    ::chmod(userRoot.c_str(), 0775);
    EXPECT_FALSE(loads(::getuid()));
    ::chmod(userRoot.c_str(), 0755);

    // A link is judged by what it points to and the folders holding that.
    const std::string outside = tmp.path() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/real") << "#!/bin/sh\necho real\n";
    ::chmod((outside + "/real").c_str(), 0755);
    ::chmod(outside.c_str(), 0777);
    fs::remove(dir + "/tool");
    fs::create_symlink(outside + "/real", dir + "/tool");
    // The target is 0755 and has an accepted owner, so only its world-writable folder can cause
    // this refusal.
    EXPECT_FALSE(loads(::getuid()));
    fs::remove(dir + "/tool");
    fs::create_symlink("/bin/true", dir + "/tool");
    EXPECT_TRUE(loads(::getuid()));  // root's program in root's folders

    // Owners: the user or root; anyone else's program is refused, unless the
    // program runs as root.
    fs::remove(dir + "/tool");
    // A regular file again in place of the link, so that the owner checks below change the file in
    // the folder and not the system's program.
    std::ofstream(dir + "/tool") << "#!/bin/sh\n";
    ::chmod((dir + "/tool").c_str(), 0755);
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    ASSERT_EQ(::chown((dir + "/tool").c_str(), 4321, 4321), 0);
    ::chown(dir.c_str(), 1234, 1234);
    ::chown(userRoot.c_str(), 1234, 1234);
    // The plug-in folder and its root now belong to 1234, which leaves the program's owner, 4321,
    // as the reason for the refusal.
    EXPECT_FALSE(loads(1234));
    EXPECT_TRUE(loads(0));
    ASSERT_EQ(::chown((dir + "/tool").c_str(), 0, 0), 0);
    EXPECT_TRUE(loads(1234));  // root-owned, as a built-in plug-in is
}

// Being listed in the settings is not enough: a plug-in counts as enabled only while its content
// matches what was there when setEnabled() was called.
TEST_F(PluginManagerTest, EnablingBindsToWhatWasEnabled) {
    const std::string dir = plugin("p", manifest("Git"));
    // The folder is listed twice, next to an entry the manager has not loaded, to show below what
    // happens to duplicates and to foreign entries.
    store->update([&](settings::Settings& s) { s.enabledPlugins = {dir, "/elsewhere", dir}; });
    auto m = manager();
    m->reload();
    ASSERT_EQ(m->plugins().size(), 1u);
    // Listed, but never enabled through the registry: no digest, not enabled.
    EXPECT_FALSE(m->pluginForPrefix("GIT"));
    EXPECT_TRUE(m->changedSinceEnabled(m->plugins()[0]));

    m->setEnabled(m->plugins()[0], false);
    // Disabling removes both copies of the folder and leaves the foreign entry alone.
    EXPECT_EQ(store->settings().enabledPlugins, std::vector<std::string>{"/elsewhere"});
    m->setEnabled(m->plugins()[0], true);
    m->setEnabled(m->plugins()[0], true);
    // Enabling twice adds the folder once, after the entries already there.
    EXPECT_EQ(store->settings().enabledPlugins, (std::vector<std::string>{"/elsewhere", dir}));
    EXPECT_TRUE(m->pluginForPrefix("GIT"));
    EXPECT_EQ(m->enabledPrefixes(), QSet<QString>{"git"});

    // Changed on disk: disabled until enabled again.
    std::ofstream(dir + "/tool", std::ios::app) << "echo changed\n";
    // Appending left the mode at 0755, so the plug-in still loads and only its content differs
    // from what was enabled.
    m->reload();
    EXPECT_FALSE(m->pluginForPrefix("git"));
    EXPECT_TRUE(m->changedSinceEnabled(m->plugins()[0]));
    m->setEnabled(m->plugins()[0], true);
    EXPECT_TRUE(m->pluginForPrefix("git"));
}

// The suggestions offer the enabled plug-ins in the registry's order (the
// built-in ones first), not by prefix; one not enabled is not offered.
TEST_F(PluginManagerTest, EnabledCommandsFollowTheRegistry) {
    fs::create_directories(builtInRoot);
    plugin("shipped", manifest("zz"), "echo", 0755, builtInRoot);
    plugin("a", manifest("aa"));
    plugin("b", manifest("bb"));
    auto m = manager(true);
    m->reload();
    ASSERT_EQ(m->plugins().size(), 3u);
    // Goes over a copy, so the loop does not depend on the manager's list staying untouched while
    // setEnabled() runs.
    for (const Plugin& p : std::vector<Plugin>(m->plugins()))
        if (p.manifest.prefix != "bb") m->setEnabled(p, true);
    // "zz" before "aa" rules out sorting by prefix, and "bb" is absent because it was loaded but
    // not enabled.
    EXPECT_EQ(m->enabledCommands(),
              (std::vector<PluginCommand>{{"Tool zz", "zz"}, {"Tool aa", "aa"}}));
}

// Repeats a whole string, which is needed for characters of several bytes; the std::string
// constructor repeats a single byte only.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(PluginRunTest, TimeLimitsAndOutcomes) {
    // Without a timeout the limit is 10 seconds. A given one is held between 1 and 30: 0.2 becomes
    // 1 second, 2.5 stays 2500 ms and 120 becomes 30 seconds.
    EXPECT_EQ(pluginTimeLimit(std::nullopt), 10s);
    EXPECT_EQ(pluginTimeLimit(0.2), 1s);
    EXPECT_EQ(pluginTimeLimit(2.5), 2500ms);
    EXPECT_EQ(pluginTimeLimit(120), 30s);

    struct Case {
        // In order: the error number if the program could not be started, whether it ran out of
        // time, its exit code and its output. A failed start or a timeout decides the message
        // whatever the output says, as the "partial" row shows.
        platform::BoundedRunResult result;
        // The first line that is not blank, trimmed, with invalid bytes replaced one by one.
        // Length counts characters, not bytes: 200 two-byte letters stay whole, while 150 letters
        // plus 100 bad bytes make 250 characters and become 150 + 49 + an ellipsis.
        std::string message;
        bool failed;
    } cases[] = {
        {{std::nullopt, false, 0, " \n word \n"}, "word", false},
        {{std::nullopt, false, 3, ""}, "Tool failed", true},
        {{std::nullopt, false, 3, "a line\n"}, "a line", true},
        {{std::nullopt, false, 0, "  \n"}, "Tool done", false},
        {{std::nullopt, true, 137, "partial"}, "Tool timed out", true},
        {{ENOEXEC, false, 0, ""}, "Could not run Tool: Exec format error", true},
        {{std::nullopt, false, 0, "bad \xff byte"}, "bad \xEF\xBF\xBD byte", false},
        // The footer shows one line, cut to 200 characters.
        {{std::nullopt, false, 0, "\n first line \nsecond\r\nthird"}, "first line", false},
        {{std::nullopt, false, 2, "one\rtwo"}, "one", true},
        {{std::nullopt, false, 0, std::string(1 << 20, 'x')},
         std::string(199, 'x') + "\u2026",
         false},
        {{std::nullopt, false, 0, std::string(150, 'a') + std::string(100, '\xc3') + "\n"},
         std::string(150, 'a') + repeated("\uFFFD", 49) + "\u2026",
         false},
        {{std::nullopt, false, 0, repeated("\u00e9", 200) + "\nmore"},
         repeated("\u00e9", 200),
         false},
    };
    for (const Case& c : cases) {
        const LauncherOutcome o = pluginOutcome("Tool", c.result);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.failed, c.failed);
    }
}

TEST_F(PluginManagerTest, RunsWithTheDesignedInterface) {
    // The program prints all it was given on one line, because only the first line reaches the
    // message. The form ${HOME-unset} yields "unset" only if HOME is not in the environment at
    // all.
    const std::string dir = plugin(
        "p", manifest("io", R"(, "input": "stdin")"),
        R"sh(printf '%s\n' "count=$TARNIX_SELECTION_COUNT query=$TARNIX_QUERY home=${HOME-unset} path=$PATH $(od -c | head -1)")sh");
    auto m = manager();
    m->reload();
    m->setEnabled(m->plugins()[0], true);
    const LauncherOutcome none = runAndWait(*m, "io", "find me", {});
    EXPECT_FALSE(none.failed);
    EXPECT_NE(
        none.message->find("count=0 query=find me home=unset path=/usr/bin:/bin:/usr/sbin:/sbin"),
        std::string::npos)
        << *none.message;
    // od -c shows a line feed as a backslash and an n, so the search is for those two characters
    // and not for a real line break.
    EXPECT_NE(none.message->find("\\n"), std::string::npos) << "one line feed on standard input";

    // A name holding a line break would read as two paths: refused.
    const LauncherOutcome injected = runAndWait(*m, "io", "q", {"/tmp/a\n/etc/passwd"});
    EXPECT_TRUE(injected.failed);
    EXPECT_EQ(injected.message, "Could not run Tool io: a selected name holds a line break");
}

TEST_F(PluginManagerTest, ARunIsVettedAgainAndOnePerPluginAtATime) {
    // The program ends only after reading a line or reaching the end of its input, and it then
    // echoes what it read.
    const std::string dir =
        plugin("p", manifest("slow", R"(, "timeout": 30)"), "read line; echo \"got $line\"");
    auto m = manager();
    m->reload();
    m->setEnabled(m->plugins()[0], true);

    std::optional<LauncherOutcome> first;
    m->run("slow", "", {}, [&](LauncherOutcome o) { first = std::move(o); });
    // The first run answers through the event loop, so it is still going.
    const LauncherOutcome second = runAndWait(*m, "slow", "", {});
    EXPECT_TRUE(second.failed);
    EXPECT_EQ(second.message, "Tool slow is still running");
    // This loop is never entered with exec(). It only hands out events until the first run's
    // callback has set the result, sleeping between them.
    QEventLoop loop;
    while (!first) loop.processEvents(QEventLoop::WaitForMoreEvents);
    // The line read was empty, so the program prints "got " and the message loses the trailing
    // space.
    EXPECT_EQ(first->message, "got");

    // Made writable by others after loading: the run refuses it.
    ::chmod((dir + "/tool").c_str(), 0757);
    // There is no reload() in between and the content is unchanged, so the refusal can come only
    // from a check made at the time of the run.
    const LauncherOutcome refused = runAndWait(*m, "slow", "", {});
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.message,
              "Could not run Tool slow: tool is writable by other users; Tarnix will not run it");
}

}  // namespace
}  // namespace tarnix::launcher
