/*
 * These tests drive ActivityHistory through its public interface and check the order and pins of
 * its list, its limit, its day sections and the file it keeps. The fixture gives each test its own
 * temporary folder, a fixed time and a list that collects log lines. Tests of the stored form
 * either read the file's text or build a second history on the same path, which works because
 * changes are saved at once. Tests that need no file reset that option or call the static
 * functions directly.
 */
#include "usage/activity_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/test_support.h"

namespace tarnix::actions {
namespace {

using Clock = ActivityEntry::Clock;
using Kind = ActivityEntry::Kind;

// The trailing Z in the text makes Qt read it as UTC. Without it the time would be local, and
// results would depend on the machine's zone.
Clock::time_point utc(const char* iso) {
    return Clock::from_time_t(
        QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch());
}

// Each call makes a new random id, so two entries with the same target still differ by id. The
// default date is the same for all, so the order seen in a test comes from the order of recording,
// not from dates.
ActivityEntry entry(const std::string& target, bool pinned = false, Kind kind = Kind::file,
                    Clock::time_point date = utc("2026-03-01T09:30:00Z")) {
    ActivityEntry e;
    e.kind = kind;
    e.title = target;
    e.target = target;
    e.date = date;
    e.pinned = pinned;
    return e;
}

std::vector<std::string> targets(const std::vector<ActivityEntry>& entries) {
    std::vector<std::string> out;
    for (const ActivityEntry& e : entries) out.push_back(e.target);
    return out;
}

// A file that does not exist gives an empty string, so comparing with "[]" also proves that the
// file was written.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ActivityHistoryTest : public ::testing::Test {
  protected:
    // The lambdas hold the fixture's this, so a history built from these options must not outlive
    // the test. The clock reads the now member at each call.
    ActivityHistory::Options options(std::vector<std::string> seed = {}) {
        ActivityHistory::Options o;
        o.file = file;
        o.seedPaths = std::move(seed);
        o.home = tmp / "home";
        o.now = [this] { return now; };
        o.log = [this](const std::string& line) { logged.push_back(line); };
        return o;
    }

    enginetest::TempDir tmp;
    // Built from tmp, which must therefore stay declared above it: members are initialised in
    // order of declaration. The support folder itself is not created here.
    std::string file = tmp / "support/activity-history.json";
    Clock::time_point now = utc("2026-03-10T12:00:00Z");
    std::vector<std::string> logged;
};

TEST_F(ActivityHistoryTest, RecordReplacesTheSameKindAndTargetAndKeepsItsPin) {
    ActivityHistory history(options());
    history.record(entry("/a"));
    history.record(entry("/b"));
    history.record(entry("/p", true));
    EXPECT_EQ(targets(history.entries()), (std::vector<std::string>{"/p", "/b", "/a"}));

    ActivityEntry again = entry("/a");
    again.title = "new title";
    history.record(again);  // first after the pinned ones, with its new fields
    EXPECT_EQ(targets(history.entries()), (std::vector<std::string>{"/p", "/a", "/b"}));
    EXPECT_EQ(history.entries()[1].title, "new title");
    // The new entry's id replaces the old one; only the pin is carried over.
    EXPECT_EQ(history.entries()[1].id, again.id);

    history.record(entry("/b"));
    // The list is now /p, /b, /a, so index 1 is /b. The argument refers to an element of the
    // history's own list, so setPinned must not rely on it after changing that list.
    history.setPinned(true, history.entries()[1]);  // /b pinned
    history.record(entry("/b"));                    // stays pinned, goes to the top
    EXPECT_EQ(targets(history.entries()), (std::vector<std::string>{"/b", "/p", "/a"}));
    EXPECT_TRUE(history.entries()[0].pinned);

    history.record(entry("/a", false, Kind::folder));  // another kind: both kept
    EXPECT_EQ(history.entries().size(), 4u);
}

TEST_F(ActivityHistoryTest, CapOfTwoHundredPlusPinnedAndPinOrder) {
    ActivityHistory::Options inMemory = options();
    // Without a file the 200 and more records below stay in memory and cause no writes.
    inMemory.file.reset();
    std::vector<ActivityEntry> list;
    for (int i = 0; i < 200; ++i) list.push_back(entry("/u" + std::to_string(i)));
    ActivityHistory history(inMemory);
    // Recorded from the back, so that /u0 is the newest and the history ends up in the same order
    // as list. Adding /new then pushes out /u199 and leaves /u198 last.
    for (auto it = list.rbegin(); it != list.rend(); ++it) history.record(*it);
    ASSERT_EQ(history.entries().size(), 200u);
    history.record(entry("/new"));
    EXPECT_EQ(history.entries().size(), 200u);
    EXPECT_EQ(history.entries().front().target, "/new");
    EXPECT_EQ(history.entries().back().target, "/u198");  // the last one dropped

    std::vector<ActivityEntry> pinned;
    for (int i = 0; i < 205; ++i) pinned.push_back(entry("/p" + std::to_string(i), true));
    pinned.push_back(entry("/free"));
    // The 205 pinned entries alone exceed the 200 allowed. All of them stay, and no room is left
    // for the unpinned /free, so 205 remain rather than 200 or 206.
    const auto cut = ActivityHistory::trimmed(pinned, 200);
    EXPECT_EQ(cut.size(), 205u);
    EXPECT_TRUE(std::ranges::all_of(cut, [](const ActivityEntry& e) { return e.pinned; }));

    ActivityHistory three(inMemory);
    three.record(entry("/1", true));
    three.record(entry("/2", true));
    three.record(entry("/3", true));  // order /3 /2 /1
    // Unpinning /3 moves it from the front to behind the entries that are still pinned.
    three.setPinned(false, three.entries()[0]);
    EXPECT_EQ(targets(three.entries()), (std::vector<std::string>{"/2", "/1", "/3"}));
}

TEST_F(ActivityHistoryTest, SetPinnedOfAnUnknownIdWritesNothingRemoveAlwaysWrites) {
    ActivityHistory history(options());
    // The entry carries a fresh random id that the history has never seen, so nothing matches and
    // no save follows. The missing file also shows that building an empty history writes nothing.
    history.setPinned(true, entry("/nobody"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // Nothing is removed here either, yet the save takes place and has to create the support
    // folder first.
    history.remove(entry("/nobody"));
    EXPECT_EQ(slurp(file), "[]");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ActivityHistoryTest, RecordPathClassifiesAndDescribes) {
    // The site folder must exist to be classed as a folder. The photo and text files below are
    // never created, so their kind has to follow from the path alone.
    std::filesystem::create_directories(tmp / "home/Projects/site");
    ActivityHistory history(options());
    struct Case {
        std::string path;
        Kind kind;
        std::string title, detail;
    };
    const std::string home = tmp / "home";
    const std::string editor = home + "/.local/share/applications/org.example.Editor.desktop";
    enginetest::writeFile(editor,
                          "[Desktop Entry]\nType=Application\nExec=/bin/true\nName=Text Editor\n");
    // The detail names at most the last two folders above the target, counted from the home
    // folder: code/app/src/main.c gives app and src, Projects/site gives just Projects, and a file
    // directly in the home folder gives Home. A desktop entry that can be read supplies its Name
    // as title; one that is missing falls back to its file name without the suffix.
    for (const Case& c : std::vector<Case>{
             {"/nonexistent/applications/org.gnome.Calculator.desktop", Kind::app,
              "org.gnome.Calculator", "nonexistent \u203A applications"},
             {editor, Kind::app, "Text Editor", "share \u203A applications"},
             {home + "/Projects/site", Kind::folder, "site", "Projects"},
             {home + "/Pictures/IMG_1.HEIC", Kind::photo, "IMG_1.HEIC", "Pictures"},
             {home + "/notes.txt", Kind::file, "notes.txt", "Home"},
             {home + "/code/app/src/main.c", Kind::file, "main.c", "app \u203A src"},
         }) {
        const ActivityEntry e = history.entryForPath(c.path, now);
        EXPECT_EQ(e.kind, c.kind) << c.path;
        EXPECT_EQ(e.title, c.title) << c.path;
        EXPECT_EQ(e.detail, c.detail) << c.path;
        EXPECT_EQ(e.target, c.path);
        EXPECT_FALSE(e.pinned);
    }
    EXPECT_EQ(ActivityHistory::parentDescription("/Volumes/Disk/x.mov", "/home/me"),
              "Volumes \u203A Disk");
    // A file directly under the root has no folder to name.
    EXPECT_EQ(ActivityHistory::parentDescription("/x.txt", "/home/me"), "");
}

TEST_F(ActivityHistoryTest, SectionsByLocalDay) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        const char* date;
        bool pinned;
        const char* section;
    };
    // Now: 2026-03-10 00:30 in Berlin (CET, UTC+1).
    const Clock::time_point at = utc("2026-03-09T23:30:00Z");
    // In UTC, today starts on 9 March at 23:00, yesterday on 8 March at 23:00 and the seven-day
    // span on 2 March at 23:00. The entries at 22:59 and 22:59:59 fall just before such a border.
    const std::vector<Case> cases = {
        {"2026-03-09T23:10:00Z", false, "Today"},
        {"2026-03-11T10:00:00Z", false, "Today"},      // the future counts as today
        {"2026-03-09T22:59:00Z", false, "Yesterday"},  // 23:59 the day before
        {"2026-03-02T23:00:00Z", false,
         "Previous 7 days"},                         // exactly the start of the day a week ago
        {"2026-03-02T22:59:59Z", false, "Earlier"},  // a second earlier
        {"2020-01-01T00:00:00Z", true, "Pinned"},
    };
    std::vector<ActivityEntry> entries;
    // The date text doubles as the target, which gives each case a unique key in the map below.
    for (const Case& c : cases) entries.push_back(entry(c.date, c.pinned, Kind::url, utc(c.date)));
    const auto sections = ActivityHistory::sections(entries, at, berlin);
    std::map<std::string, std::string> placed;
    for (const auto& s : sections)
        for (const auto& e : s.entries) placed[e.target] = s.title;
    for (const Case& c : cases) EXPECT_EQ(placed[c.date], c.section) << c.date;
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[0].title, "Pinned");
    EXPECT_EQ(sections[4].title, "Earlier");

    // Across the spring change (29 March, 02:00 → 03:00): "yesterday" is a
    // 23-hour day, so an entry 24 hours before today's start is not in it.
    const Clock::time_point after = utc("2026-03-29T22:30:00Z");  // 30 March 00:30 CEST
    // Today starts at 22:00 UTC on 29 March and yesterday at 23:00 UTC on 28 March. Entry b lies
    // 23.5 hours before today's start, so subtracting a fixed 24 hours instead of a calendar day
    // would wrongly put it in Yesterday.
    const auto dst = ActivityHistory::sections(
        {entry("a", false, Kind::url, utc("2026-03-28T23:30:00Z")),   // 29 March 00:30 CET
         entry("b", false, Kind::url, utc("2026-03-28T22:30:00Z"))},  // 28 March 23:30 CET
        after, berlin);
    ASSERT_EQ(dst.size(), 2u);
    EXPECT_EQ(dst[0].title, "Yesterday");
    EXPECT_EQ(targets(dst[0].entries), std::vector<std::string>{"a"});
    EXPECT_EQ(dst[1].title, "Previous 7 days");
    EXPECT_TRUE(ActivityHistory::sections({}, after, berlin).empty());
}

TEST_F(ActivityHistoryTest, FileRoundTripWithWholeSeconds) {
    ActivityEntry e = entry("/a", true);
    e.detail = "Docs";
    // The fraction is cut off on saving, not rounded: 30.75 seconds would otherwise become 31.
    e.date += std::chrono::milliseconds(750);
    {
        ActivityHistory history(options());
        history.record(e);
    }
    EXPECT_NE(slurp(file).find("\"date\":\"2026-03-01T09:30:00Z\""), std::string::npos);
    EXPECT_NE(slurp(file).find("\"id\":\"" + e.id.text() + "\""), std::string::npos);
    ActivityHistory reloaded(options());
    ASSERT_EQ(reloaded.entries().size(), 1u);
    e.date = utc("2026-03-01T09:30:00Z");
    // Compares every field, so the id, the pin and the detail must survive the file as well as the
    // date.
    EXPECT_EQ(reloaded.entries()[0], e);
    EXPECT_FALSE(std::filesystem::exists(file + ".corrupt"));

    // The id, detail and pinned fields may be absent, and a date with an offset is converted:
    // 10:30 at +01:00 is 09:30 UTC.
    const auto decoded = ActivityHistory::decode(
        R"([{"kind":"url","title":"t","target":"https://x","date":"2026-03-01T10:30:00+01:00"}])");
    ASSERT_EQ(decoded.entries.size(), 1u);
    EXPECT_EQ(decoded.entries[0].date, utc("2026-03-01T09:30:00Z"));
    EXPECT_EQ(decoded.entries[0].detail, "");
    EXPECT_FALSE(decoded.entries[0].pinned);
}

TEST_F(ActivityHistoryTest, OneBadEntryIsDroppedTheRestKeptAndTheFileCopied) {
    std::filesystem::create_directories(tmp / "support");
    // Four of the six entries must go: the unknown kind note, the date with fractional seconds,
    // and the two dates out of range. The good entry between them shows that decoding continues
    // after a bad one.
    const std::string text =
        R"([{"kind":"file","title":"a","target":"/a","date":"2026-03-01T09:30:00Z","pinned":true},)"
        R"({"kind":"note","title":"n","target":"/n","date":"2026-03-01T09:30:00Z"},)"
        R"({"kind":"file","title":"f","target":"/f","date":"2026-03-01T09:30:00.5Z"},)"
        R"({"kind":"url","title":"b","target":"https://b","date":"2026-03-01T09:31:00Z"},)"
        // A time point holds no date past April 2262 (nor before 1677).
        R"({"kind":"file","title":"late","target":"/late","date":"4052-03-01T09:30:00Z"},)"
        R"({"kind":"file","title":"early","target":"/early","date":"1600-03-01T09:30:00Z"}])";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // history reads it.
    std::ofstream(file) << text;
    ActivityHistory history(options());
    EXPECT_EQ(targets(history.entries()), (std::vector<std::string>{"/a", "https://b"}));
    EXPECT_EQ(slurp(file + ".corrupt"), text);
    history.record(entry("/c"));
    EXPECT_EQ(slurp(file + ".corrupt"), text);  // the save left the copy alone
}

TEST_F(ActivityHistoryTest, AnUnreadableFileIsCopiedAndTheHistorySeededFromRecents) {
    std::filesystem::create_directories(tmp / "support");
    std::ofstream(file) << "{ not json";
    const std::string a = tmp / "A.txt", b = tmp / "B.txt", c = tmp / "C.txt";
    for (const auto& p : {a, b, c}) std::ofstream(p) << "x";
    // Each place in the recents counts as one minute back. The missing file is skipped but keeps
    // its place, so b at index 2 gets 120 seconds and c at index 3 gets 180.
    ActivityHistory history(options({a, tmp / "missing.txt", b, c}));
    EXPECT_EQ(slurp(file + ".corrupt"), "{ not json");
    ASSERT_EQ(targets(history.entries()), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(history.entries()[0].date, now);
    EXPECT_EQ(history.entries()[1].date,
              now - std::chrono::seconds(120));  // by position in the recents
    EXPECT_EQ(history.entries()[2].date, now - std::chrono::seconds(180));

    // A history that is not empty is never seeded.
    ActivityHistory again(options({tmp / "A.txt"}));
    // Three entries rather than one also show that the seeded list was saved to the file.
    EXPECT_EQ(again.entries().size(), 3u);
}

TEST_F(ActivityHistoryTest, PruneKeepsKindsThatAreNoFiles) {
    const std::string kept = tmp / "kept.txt";
    std::ofstream(kept) << "x";
    ActivityHistory history(options());
    history.record(entry(kept));
    history.record(entry(tmp / "gone.txt"));
    history.record(entry(tmp / "gone.png", false, Kind::photo));
    // This target is an id in a photo library and not a path, so no file check applies to it,
    // unlike gone.png above.
    history.record(entry("library-id", false, Kind::photo));
    history.record(entry("https://x", false, Kind::url));
    history.record(entry("lock", false, Kind::action));
    history.record(entry("w", false, Kind::window));
    history.pruneMissingFiles();
    EXPECT_EQ(targets(history.entries()),
              (std::vector<std::string>{"w", "lock", "https://x", "library-id", kept}));
    history.clear();
    EXPECT_EQ(slurp(file), "[]");
}

TEST_F(ActivityHistoryTest, ASaveFailureIsLoggedAndMemoryKept) {
    std::filesystem::create_directories(tmp / "support");
    std::ofstream(tmp / "blocker") << "x";
    ActivityHistory::Options o = options();
    o.file = tmp / "blocker/activity-history.json";  // its folder is a file
    ActivityHistory history(std::move(o));
    history.record(entry("/a"));
    EXPECT_EQ(history.entries().size(), 1u);
    ASSERT_EQ(logged.size(), 1u);
    // Just the fixed start is compared, since the rest of the message is left open.
    EXPECT_TRUE(logged[0].starts_with("activity history not saved: "));
}

}  // namespace
}  // namespace tarnix::actions
