// The usage stores never write through a planted symbolic link and never
// write into a folder someone else can change.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fsutil.h"
#include "core/test_support.h"
#include "usage/frecency.h"
#include "usage/history.h"

namespace enginetest = tarnix::enginetest;
namespace history = tarnix::history;
namespace frecency = tarnix::frecency;

namespace {

namespace fs = std::filesystem;
using enginetest::TempDir;

constexpr const char* kVictimText = "precious bytes that must survive";

void writeVictim(const std::string& path) {
    // The unnamed stream closes at the end of this statement, so the text is in the file before a
    // test compares it.
    std::ofstream(path, std::ios::binary) << kVictimText;
    ::chmod(path.c_str(), 0600);
}

// Gives the same instant on each call, so nothing a store takes from its clock differs between
// runs.
frecency::Clock fixedClock() {
    return [] { return std::int64_t{1'700'000'000'000}; };
}

// Both folders get mode 0700 before the links are planted, which leaves the links as the one
// reason to refuse. The history log and the frecency store are tried in turn against the same
// victim.
TEST(StoreFiles, PlantedLinksAreNeverFollowed) {
    TempDir t;
    const std::string app = t / "app";
    const std::string victim = t / "victim";
    writeVictim(victim);
    fs::create_directories(app + "/index");
    ::chmod(app.c_str(), 0700);
    ::chmod((app + "/index").c_str(), 0700);
    fs::create_symlink(victim, app + "/index/history.log");
    fs::create_symlink(victim, app + "/frecency.db");

    history::History h;
    h.openLog(app);
    EXPECT_FALSE(h.fileOpen());

    auto store = frecency::Store::open(true, app, fixedClock());
    ASSERT_NE(store, nullptr);
    // A refused file does not make open fail: it still hands back a store, one that keeps its data
    // in memory.
    EXPECT_TRUE(store->inMemory());

    EXPECT_EQ(enginetest::slurp(victim), kVictimText);
    // is_symlink looks at the link itself, so these two checks also catch a store that spares the
    // victim but replaces or deletes the link.
    EXPECT_TRUE(fs::is_symlink(app + "/index/history.log"));
    EXPECT_TRUE(fs::is_symlink(app + "/frecency.db"));
}

TEST(StoreFiles, FoldersOthersCanChangeAreRefused) {
    struct Case {
        const char* name;
        void (*make)(const std::string& app, const std::string& elsewhere);
        // Stays false for cases that give only a name and a function, so those run under any user.
        bool needsRoot = false;
    } cases[] = {
        {"index owned by another user",
         [](const std::string& app, const std::string&) {
             fs::create_directories(app + "/index");
             ::chmod((app + "/index").c_str(), 0700);
             // An ASSERT that fails here returns from the lambda only; the loop below still goes
             // on to its checks.
             ASSERT_EQ(::chown((app + "/index").c_str(), 65534, 65534), 0);
         },
         true},
        {"world-writable index",
         [](const std::string& app, const std::string&) {
             fs::create_directories(app + "/index");
             ::chmod((app + "/index").c_str(), 0777);
         }},
        {"group-writable index",
         [](const std::string& app, const std::string&) {
             fs::create_directories(app + "/index");
             ::chmod((app + "/index").c_str(), 0770);
         }},
        {"index linked to an open folder",
         [](const std::string& app, const std::string& elsewhere) {
             fs::create_directories(elsewhere);
             ::chmod(elsewhere.c_str(), 0777);
             fs::create_symlink(elsewhere, app + "/index");
         }},
        {"index linked to a private folder",
         [](const std::string& app, const std::string& elsewhere) {
             fs::create_directories(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             // The target is private and the test's own, so this case shows that the link alone is
             // enough for a refusal.
             fs::create_symlink(elsewhere, app + "/index");
         }},
    };
    for (const Case& c : cases) {
        // Without root the chown would fail, so this case is passed over with a printed note while
        // the others still run.
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped \"%s\": giving a folder away needs root\n", c.name);
            continue;
        }
        TempDir t;
        const std::string app = t / "app";
        const std::string elsewhere = t / "elsewhere";
        fs::create_directories(app);
        ::chmod(app.c_str(), 0700);
        // app must exist by now, because create_symlink makes no missing parent folders. Its mode
        // 0700 leaves the index folder as the only ground for refusal.
        c.make(app, elsewhere);

        history::History h;
        h.openLog(app);
        EXPECT_FALSE(h.fileOpen()) << c.name;
        // exists follows a linked index folder, so this also finds a log created in elsewhere.
        EXPECT_FALSE(fs::exists(app + "/index/history.log")) << c.name;
        EXPECT_FALSE(tarnix::openPrivateDir(app + "/index").ok()) << c.name;
    }

    // The application-support folder itself, for the frecency store.
    TempDir t;
    const std::string app = t / "app";
    fs::create_directories(app);
    ::chmod(app.c_str(), 0777);
    auto store = frecency::Store::open(true, app, fixedClock());
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->inMemory());
    EXPECT_FALSE(fs::exists(app + "/frecency.db"));
}

TEST(StoreFiles, PrivateFoldersStillWork) {
    TempDir t;
    const std::string app = t / "app";
    history::History h;
    h.openLog(app);  // creates app/ and app/index as 0700
    EXPECT_TRUE(h.fileOpen());
    // openLog has made app by now, so the store finds a private folder and can use a real file.
    auto store = frecency::Store::open(true, app, fixedClock());
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->inMemory());
    struct stat st {};
    // lstat does not follow links, so S_ISREG holds only if the name itself is a regular file.
    ASSERT_EQ(::lstat((app + "/frecency.db").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreFiles, CorruptFrecencyDatabaseIsMovedAside) {
    TempDir t;
    const std::string app = t / "app";
    fs::create_directories(app);
    ::chmod(app.c_str(), 0700);
    const std::string garbage(8192, 'g');
    std::ofstream(app + "/frecency.db", std::ios::binary) << garbage;
    ::chmod((app + "/frecency.db").c_str(), 0600);
    enginetest::LogCapture logs;

    auto store = frecency::Store::open(true, app, fixedClock());
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->inMemory());
    std::string aside;
    for (const auto& entry : fs::directory_iterator(app)) {
        const std::string name = entry.path().filename().string();
        // The test knows only the prefix of the new name; rfind with position 0 can match nowhere
        // but at the start.
        if (name.rfind("frecency.db.corrupt-", 0) == 0) aside = name;
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(enginetest::slurp(app + "/" + aside), garbage);
    EXPECT_TRUE(logs.has("frecency: frecency.db is corrupt; moved aside as " + aside +
                         ", starting a new one"));

    // The next start opens the new file as it is.
    store.reset();
    // Drops the message of the first open, so the count of 0 below speaks for the second open
    // alone.
    logs.clear();
    store = frecency::Store::open(true, app, fixedClock());
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->inMemory());
    EXPECT_EQ(logs.count("frecency: frecency.db is corrupt; moved aside as " + aside +
                         ", starting a new one"),
              0);
}

}  // namespace
