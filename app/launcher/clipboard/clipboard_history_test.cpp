/*
 * Exercises the clipboard history, snippet expansion and pasting against a fake clipboard, with
 * the time, front application and log set by the test. The fixture builds each history on the same
 * folder and settings file, so building a second one stands for a restart that reads what the
 * first one saved. With the inline worker a read or save is done when the call returns; with a
 * held worker the test decides when queued jobs run, which exposes the states in between. Captures
 * need start(), then a copy on the fake board, then poll(), while record() enters a text directly
 * with its own time.
 */
#include "launcher/clipboard/clipboard_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "launcher/clipboard/fake_pasteboard.h"
#include "launcher/clipboard/snippet_store.h"
#include "launcher/clipboard/text_pasting.h"
#include "settings/settings_store_test_util.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The application in front, the time and the log as the test sets them.
struct ScriptedSurroundings final : ClipboardSurroundings {
    std::optional<std::string> frontmostApp() const override { return frontmost; }
    Clock::time_point now() const override { return time; }
    void log(const std::string& line) override { logs.push_back(line); }
    std::optional<std::string> frontmost = "Editor";
    // A fixed time, which moves only when a test changes it, so ages and pause ends can be
    // compared exactly.
    Clock::time_point time = Clock::time_point(1'700'000'000s);
    std::vector<std::string> logs;
};

// Runs each job at once, on the calling thread: the history's reads and
// writes are done when the call that asked for them returns.
struct InlineWorker final : ClipboardWorker {
    void run(std::function<void()> job) override { job(); }
};

// Keeps the jobs until the test runs them, in order.
struct HeldWorker final : ClipboardWorker {
    void run(std::function<void()> job) override { jobs.push_back(std::move(job)); }
    // Each job is moved out and erased before it runs, because a job may queue another one: that
    // would grow the vector while its own element is executing. The loop tests for emptiness again
    // each time, so jobs queued along the way run in the same call.
    void runAll() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
    }
    std::vector<std::function<void()>> jobs;
};

class ClipboardHistoryTest : public settings::testing::StoreFixture {
  protected:
    // The Qt application is set up before any test builds a history, which owns a QTimer. The
    // settings live in an ini file in the temporary folder, so the pause key never reaches the
    // user's own settings.
    ClipboardHistoryTest() {
        qt_test::qtTestApp();
        defaults = std::make_unique<QSettings>(QString::fromStdString(tmp.path() + "/defaults.ini"),
                                               QSettings::IniFormat);
    }

    // Without an argument the inline worker is used, so the file is already loaded when this
    // returns. With a held worker the history comes back not yet loaded, its read still queued.
    // The history does not own the worker, so a test declares its HeldWorker before the history,
    // to be destroyed after it.
    std::unique_ptr<ClipboardHistory> history(ClipboardWorker* on = nullptr) {
        ClipboardHistory::Options o;
        o.folder = paths.appSupportDir;
        o.pasteboard = &board;
        o.defaults = defaults.get();
        o.surroundings = &surroundings;
        o.worker = on ? on : &worker;
        return std::make_unique<ClipboardHistory>(o);
    }

    std::vector<std::string> texts(const std::vector<ClipboardEntry>& entries) {
        std::vector<std::string> out;
        for (const ClipboardEntry& e : entries) out.push_back(e.text);
        return out;
    }

    std::string file() const { return paths.appSupportDir + "/clipboard.json"; }

    FakePasteboard board;
    InlineWorker worker;
    std::unique_ptr<QSettings> defaults;
    ScriptedSurroundings surroundings;
    // Short names bound to the fields of surroundings, which must therefore be declared above
    // them. Changing now in a test moves the clock the history reads.
    std::optional<std::string>& frontmost = surroundings.frontmost;
    Clock::time_point& now = surroundings.time;
    std::vector<std::string>& logs = surroundings.logs;
};

// start() takes the clipboard as it stands for already seen; only later changes count. After that
// a single history goes through all the cases, each being one copy and one poll.
TEST_F(ClipboardHistoryTest, CapturesOtherApplicationsTextsOnly) {
    auto h = history();
    board.copy("before start");
    h->start();
    h->poll();
    EXPECT_TRUE(h->entries().empty()) << "what was there when capture started is not news";

    struct Case {
        std::optional<std::string> text;
        std::vector<std::string> types;
        std::map<std::string, std::string> data;
        bool kept;
    } cases[] = {
        {"  padded  ", {"text/plain"}, {}, true},
        {" \n\t ", {"text/plain"}, {}, false},
        {"ours", {"text/plain", kInternalWriteType}, {}, false},
        {"secret", {"text/plain", "org.nspasteboard.ConcealedType"}, {}, false},
        {"from keepass",
         {"text/plain", "x-kde-passwordManagerHint"},
         {{"x-kde-passwordManagerHint", "secret"}},
         false},
        {std::nullopt, {"image/png"}, {}, false},
        {std::string(ClipboardHistory::kMaxTextBytes + 1, 'x'), {"text/plain"}, {}, false},
    };
    // The entries add up across the cases, so the one check after the loop covers every rejection:
    // a text wrongly kept would show up as an extra entry. The padded text is expected with its
    // spaces, while a text of nothing but white space is dropped, and 1,048,577 bytes is one more
    // than the bound.
    for (const Case& c : cases) {
        board.copy(c.text, c.types, c.data);
        h->poll();
    }
    ASSERT_EQ(texts(h->entries()), std::vector<std::string>{"  padded  "});
    EXPECT_EQ(h->entries()[0].sourceApp, "Editor");

    h->stop();
    board.copy("while off");
    h->poll();
    EXPECT_EQ(h->entries().size(), 1u);
}

// The file is read off the main thread: copies made before it is in come
// first, the file's entries after them (less a text copied again), and the
// history is saved with both.
TEST_F(ClipboardHistoryTest, CopiesMadeWhileTheFileIsReadComeFirst) {
    {
        // Saves the file as "old two", "old one", newest first. The block ends this history before
        // the next one opens the same folder.
        auto h = history();
        h->record("old one", std::nullopt, now - 2h);
        h->record("old two", std::nullopt, now - 1h);
    }
    HeldWorker held;
    auto h = history(&held);
    EXPECT_FALSE(h->loaded());
    EXPECT_TRUE(h->entries().empty());
    // Recorded while the file's read is still queued, so the entries are "new", "old one" when it
    // comes in. Of the file's "old two", "old one" just "old two" is added, since the other text
    // is already there with a later time.
    h->record("old one", std::nullopt, now);
    h->record("new", std::nullopt, now + 1s);
    held.runAll();
    EXPECT_TRUE(h->loaded());
    EXPECT_EQ(texts(h->entries()), (std::vector<std::string>{"new", "old one", "old two"}));
    auto reread = history();
    EXPECT_EQ(texts(reread->entries()), texts(h->entries()));

    // A change while a read waits on the worker is read once that one is back.
    h->start();
    board.copy("first");
    h->poll();
    // This poll finds a read already waiting, so it queues no second one and only notes that
    // another is needed. The first read's answer then queues the next, which runAll() picks up in
    // the same loop: two reads in all, none before it is called.
    board.copy("second");
    h->poll();
    EXPECT_EQ(board.reads, 0);
    held.runAll();
    EXPECT_EQ(board.reads, 2);
    EXPECT_EQ(texts(h->entries())[0], "second");
}

// Saves wait on the worker; one that a later save overtook writes nothing,
// and the file holds the entries of the last.
TEST_F(ClipboardHistoryTest, ASaveOvertakenByALaterOneWritesNothing) {
    HeldWorker held;
    auto h = history(&held);
    // Runs the load first, so the jobs counted below are the three saves alone, one for each
    // record().
    held.runAll();
    h->record("a", std::nullopt, now);
    h->record("b", std::nullopt, now + 1s);
    h->record("c", std::nullopt, now + 2s);
    ASSERT_EQ(held.jobs.size(), 3u);
    // Called in place, so the job stays in the list and runs again in runAll(). That changes
    // nothing: a save compares itself with the newest one asked for, and this one is still the
    // first of three.
    held.jobs[0]();
    EXPECT_FALSE(fs::exists(file())) << "overtaken";
    held.runAll();
    EXPECT_EQ(texts(history()->entries()), (std::vector<std::string>{"c", "b", "a"}));
}

// The order goes from "café", "one" to "one", "café" and back as each text is copied again. A
// repeated copy updates the time and the position, but the entry keeps its pin, its first source
// ("A", not "C") and its first spelling.
TEST_F(ClipboardHistoryTest, CopyingAgainMovesTheEntryAndKeepsItsPin) {
    auto h = history();
    h->record("one", "A", now);
    h->record("caf\u00e9", "B", now + 1s);
    // Index 1 is "one": the newer "café" was put in front of it.
    h->togglePin(h->entries()[1].id);
    // The same characters composed differently are the same text.
    h->record("one", "C", now + 2s);
    h->record("cafe\u0301", "D", now + 3s);
    ASSERT_EQ(h->entries().size(), 2u);
    EXPECT_EQ(h->entries()[0].text, "caf\u00e9");
    EXPECT_EQ(h->entries()[1].text, "one");
    EXPECT_EQ(h->entries()[1].pinned, true);
    EXPECT_EQ(h->entries()[1].sourceApp, "A");
    EXPECT_EQ(h->entries()[0].copiedAt, now + 3s);
}

// Each case fills the history, then adds "newest". With 5 pins and 196 others the fill alone
// reaches 201, so t5 is dropped, and "newest" then pushes out t6: 5 pins and 195 others remain.
// With 200 pins the new text is the only unpinned entry, so it is the one dropped.
TEST_F(ClipboardHistoryTest, TrimDropsTheOldestUnpinnedAndNeverAPin) {
    struct Case {
        int pinned, unpinned;
        std::size_t wantPinned, wantUnpinned;
        bool newKept;
    } cases[] = {{0, 200, 0, 200, true}, {5, 196, 5, 195, true}, {200, 0, 200, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pinned);
        fs::remove_all(paths.appSupportDir);
        HeldWorker held;  // the saves are not the point here: none is written
        auto h = history(&held);
        // Lets the load finish, so the records below go into a loaded history instead of waiting
        // to be merged with a file.
        held.runAll();
        for (int i = 0; i < c.pinned + c.unpinned; ++i) {
            h->record("t" + std::to_string(i), std::nullopt, now + std::chrono::seconds(i));
            // A new entry is at index 0, so this pins the text just recorded, before any later one
            // can push it out.
            if (i < c.pinned) h->togglePin(h->entries()[0].id);
        }
        h->record("newest", std::nullopt, now + 1h);
        const auto& e = h->entries();
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count_if(e.begin(), e.end(), [](auto& x) { return x.pinned; })),
                  c.wantPinned);
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count_if(e.begin(), e.end(), [](auto& x) { return !x.pinned; })),
                  c.wantUnpinned);
        EXPECT_EQ(e.front().text == "newest", c.newKept);
        if (c.unpinned == 200) {
            EXPECT_EQ(e.back().text, "t1");  // t0, the oldest, went
        }
    }
}

// A poll during a pause still marks the change as seen, which is why the copy does not turn up
// once the pause is over. The first poll past the end lifts the pause and removes the stored key.
TEST_F(ClipboardHistoryTest, PausesHoldAndExpire) {
    auto h = history();
    h->start();
    settings::ClipboardPause::pauseForOneHour(now, *defaults, h.get());
    board.copy("during the pause");
    h->poll();
    // Moves the history's own clock an hour past the end of the pause.
    now += 2h;
    h->poll();
    EXPECT_TRUE(h->entries().empty()) << "a copy made during a pause is never captured later";
    EXPECT_FALSE(h->pausedUntil());
    EXPECT_FALSE(defaults->contains(settings::ClipboardPause::kPauseUntilKey));
    board.copy("after");
    h->poll();
    EXPECT_EQ(texts(h->entries()), std::vector<std::string>{"after"});

    // A pause that ended while the program was not running is cleared at start.
    defaults->setValue(settings::ClipboardPause::kPauseUntilKey, 1000.0);
    // Shares the settings file with the first history, so it finds the stored end, which lies long
    // before the test's time; start() drops it without waiting for a poll.
    auto again = history();
    again->start();
    EXPECT_FALSE(again->pausedUntil());
    EXPECT_FALSE(defaults->contains(settings::ClipboardPause::kPauseUntilKey));
}

// Entries with the same time keep the order they were given in.
TEST_F(ClipboardHistoryTest, MatchingOrdersPinsFirstThenNewest) {
    std::vector<ClipboardEntry> entries{
        {settings::Uuid::random(), "pinned word", now, false, std::nullopt},
        {settings::Uuid::random(), "a pin", now - 1h, true, std::nullopt},
        {settings::Uuid::random(), "same time 1", now - 2h, false, "Terminal"},
        {settings::Uuid::random(), "same time 2", now - 2h, false, std::nullopt},
    };
    auto order = [&](std::string_view q) { return texts(ClipboardHistory::matching(entries, q)); };
    EXPECT_EQ(order(""),
              (std::vector<std::string>{"a pin", "pinned word", "same time 1", "same time 2"}));
    // The word "pinned" asks for the pinned entries rather than for texts containing it: "pinned
    // word" is left out because it has no pin. Outer spaces and letter case do not matter.
    EXPECT_EQ(order("  PINNED "), std::vector<std::string>{"a pin"});
    // Found by its source application; its text does not contain the word.
    EXPECT_EQ(order("TERMINAL"), std::vector<std::string>{"same time 1"});
    EXPECT_EQ(order("time"), (std::vector<std::string>{"same time 1", "same time 2"}));
}

TEST_F(ClipboardHistoryTest, TheFileRoundTripsAndABadOneIsSetAside) {
    {
        auto h = history();
        h->record("with app", "Mail", now);
        h->record("without", std::nullopt, now + 1500ms);
        // Index 1 is "with app", the older of the two.
        h->togglePin(h->entries()[1].id);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // Readable and writable by the owner alone, since copied texts can be private.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream raw;
    raw << std::ifstream(file()).rdbuf();
    // The first space in the file must be the one inside "with app", four characters in; a space
    // after any comma or colon would come earlier.
    EXPECT_EQ(raw.str().find(' '), raw.str().find("with app") + 4) << "compact JSON";
    EXPECT_EQ(raw.str().find("sourceApp"), raw.str().rfind("sourceApp"))
        << "only the entry with an app has the key";
    auto reloaded = history();
    ASSERT_EQ(reloaded->entries().size(), 2u);
    // The half second survives, so times are stored with their fraction.
    EXPECT_EQ(reloaded->entries()[0].copiedAt, now + 1500ms);
    EXPECT_EQ(reloaded->entries()[1].pinned, true);
    EXPECT_EQ(reloaded->entries()[1].sourceApp, "Mail");

    // Also accepted: an id in lower case, a null sourceApp, read as none, and a key the format
    // does not know.
    const auto lower = ClipboardHistory::decode(
        R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","text":"x","copiedAt":1.5,"pinned":false,"sourceApp":null,"k":1}])");
    ASSERT_TRUE(lower);
    EXPECT_FALSE((*lower)[0].sourceApp);
    // A time no time point holds (past 2261) makes the file unreadable, as
    // any damaged entry does.
    for (const char* at : {"1e300", "-1e300", "8300000000"})
        EXPECT_FALSE(ClipboardHistory::decode(
            std::string(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"x","copiedAt":)") +
            at + R"(,"pinned":false}])"))
            << at;

    // One entry without "pinned" makes the whole file unreadable.
    std::ofstream(file())
        << R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"x","copiedAt":1}])";
    auto broken = history();
    EXPECT_TRUE(broken->entries().empty());
    EXPECT_FALSE(fs::exists(file()));
    bool setAside = false;
    // The name goes on after this prefix, so the folder is searched for a file that starts with
    // it.
    for (const auto& e : fs::directory_iterator(paths.appSupportDir))
        setAside |= e.path().filename().string().rfind("clipboard.json.corrupt-", 0) == 0;
    EXPECT_TRUE(setAside);
    // Exactly one line, although every history in this test writes to the same log: the earlier
    // loads and saves logged nothing.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("kept as clipboard.json.corrupt-"), std::string::npos);
}

TEST_F(ClipboardHistoryTest, SnippetsAreSearchedChangedAndExpanded) {
    auto store = open();
    SnippetStore snippets(*store);
    store->update([](settings::Settings& s) {
        s.snippets = {{settings::Uuid::random(), "xsig", "Regards", std::nullopt},
                      {settings::Uuid::random(), "SIGN", "Signed", std::nullopt},
                      {settings::Uuid::random(), "addr", "My sig line", std::nullopt},
                      {settings::Uuid::random(), "zz", "nothing", std::string("The Sigil")}};
    });
    auto keywords = [&](std::string_view q) {
        std::vector<std::string> out;
        for (const auto& s : snippets.search(q)) out.push_back(s.keyword);
        return out;
    };
    // A keyword that starts with the query comes first, then one that contains it, then matches in
    // the expansion ("My sig line") and in the last field ("The Sigil"). A blank query, below,
    // lists all four.
    EXPECT_EQ(keywords(" sig\t"), (std::vector<std::string>{"SIGN", "xsig", "addr", "zz"}));
    EXPECT_EQ(keywords("  ").size(), 4u);

    const auto before = store->settings().snippets;
    // The id is a fresh one that no stored snippet has, so there is nothing to update.
    snippets.update({settings::Uuid::random(), "new", "x", std::nullopt});
    EXPECT_EQ(store->settings().snippets, before) << "update never appends";
    snippets.add("k", "v");
    EXPECT_EQ(store->settings().snippets.back().keyword, "k");
    snippets.remove(store->settings().snippets.back().id);
    EXPECT_EQ(store->settings().snippets, before);

    SnippetStore::Context c;
    // In Tokyo, nine hours ahead, it is already 08:00 on 6 March, so the same moment gives a
    // different day there.
    c.now = Clock::time_point(1'741'215'600s);  // 2025-03-05 23:00 UTC
    c.timeZone = "UTC";
    // The {date} in here must come out untouched: dates are filled in before {clipboard}. The
    // {clipboard} inside the history text is filled, because {clipboard:1} is replaced before it:
    // "[{clipboard:1}]" becomes "[newest {clipboard}]", then "[newest board {date}]".
    c.clipboard = "board {date}";
    c.clipboardHistory = "newest {clipboard}";
    c.uuid = settings::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    struct Case {
        const char* expansion;
        const char* want;
        const char* zone = "UTC";
    } cases[] = {
        {"{isodate}/{isodate}", "2025-03-05/2025-03-05"},
        {"{isodate}", "2025-03-06", "Asia/Tokyo"},  // the day of the given zone
        {"{uuid} {uuid}",
         "0F8FAD5B-D9CB-469F-A165-70867728950E 0F8FAD5B-D9CB-469F-A165-70867728950E"},
        // Text brought in by a step is searched by the later steps only.
        {"[{clipboard:1}]", "[newest board {date}]"},
        {"{Date} {clipboard:2} {clipboard", "{Date} {clipboard:2} {clipboard"},
    };
    for (const Case& k : cases) {
        c.timeZone = k.zone;
        EXPECT_EQ(
            SnippetStore::expand({settings::Uuid::random(), "k", k.expansion, std::nullopt}, c),
            k.want);
    }
    c.timeZone = "UTC";
    // The wording of {date} is left open: both uses must agree, and the year must appear.
    const std::string twice =
        SnippetStore::expand({settings::Uuid::random(), "k", "{date}|{date}", {}}, c);
    const std::size_t bar = twice.find('|');
    EXPECT_EQ(twice.substr(0, bar), twice.substr(bar + 1));
    EXPECT_NE(twice.find("2025"), std::string::npos) << twice;
}

// The clipboard's texts come from other programs: a history entry of a
// megabyte of "{clipboard}" filled with a megabyte of clipboard would be
// about a hundred gigabytes. Past the cap the step leaves them as typed.
TEST(SnippetExpansion, AStepThatWouldPassTheCapLeavesItsPlaceholdersAsTyped) {
    SnippetStore::Context c;
    c.timeZone = "UTC";
    c.clipboard.assign(ClipboardHistory::kMaxTextBytes, 'x');
    // Gives 95,325 placeholders of 11 bytes, 1,048,575 bytes in all, so this text itself still
    // fits as a history entry.
    for (std::size_t i = 0; i + 11 <= ClipboardHistory::kMaxTextBytes; i += 11)
        c.clipboardHistory += "{clipboard}";
    const settings::Snippet snippet{settings::Uuid::random(), "k", "[{clipboard:1}]", {}};
    // {clipboard:1} has been replaced, so that step fitted; only the {clipboard} step after it was
    // held back, and as a whole, not after some of its replacements.
    EXPECT_EQ(SnippetStore::expand(snippet, c), "[" + c.clipboardHistory + "]");

    // Within the cap the steps still run one after another.
    c.clipboardHistory = "{clipboard}{clipboard}";
    EXPECT_EQ(SnippetStore::expand(snippet, c), "[" + c.clipboard + c.clipboard + "]");
    // Two halves of the cap plus the two brackets are just too long, so the brackets count as
    // well.
    c.clipboard.assign(SnippetStore::kMaxExpansionBytes / 2, 'x');
    EXPECT_EQ(SnippetStore::expand(snippet, c), "[{clipboard}{clipboard}]");
}

TEST_F(ClipboardHistoryTest, PastingPutsTheTextOnTheClipboardWithoutRecordingIt) {
    auto store = open();
    SnippetStore snippets(*store);
    store->update([](settings::Settings& s) {
        s.snippets = {{settings::Uuid::random(), "hi", "Hello {clipboard:1}!", std::nullopt},
                      {settings::Uuid::random(), "cb", "[{clipboard}]", std::nullopt}};
    });
    auto h = history();
    h->start();
    h->record("older", std::nullopt, now - 1h);
    h->record("world", std::nullopt, now);
    std::vector<std::string> inserted;
    // Apart from the history's inline worker, so that only the clipboard read of a snippet is held
    // back.
    HeldWorker reads;
    TextPasting pasting({h.get(), &snippets, &board,
                         [&](const std::string& t) { inserted.push_back(t); },
                         [this] { return now; }, &reads});
    // Index 1 is "older". Pasting writes it to the board with the internal marker, and the poll
    // that follows must not take that change for a copy.
    EXPECT_TRUE(pasting.paste(h->entries()[1].id));
    h->poll();
    EXPECT_EQ(texts(h->entries()), (std::vector<std::string>{"world", "older"}))
        << "not moved, not added";
    EXPECT_NE(std::find(board.typeList.begin(), board.typeList.end(), kInternalWriteType),
              board.typeList.end());
    // {clipboard:1} comes from the history's newest entry, "world", not from the board, which now
    // holds "older". No clipboard read is needed, so the text is inserted at once.
    EXPECT_TRUE(pasting.insert(store->settings().snippets[0].id));
    EXPECT_EQ(inserted, (std::vector<std::string>{"older", "Hello world!"}));
    EXPECT_FALSE(pasting.paste(settings::Uuid::random()));

    // {clipboard} is read off the main thread: inserted once it is back,
    // with no more of a huge clipboard than a history entry holds.
    board.copy(std::string(ClipboardHistory::kMaxTextBytes * 10, 'c'));
    // True means the insertion was accepted; the text itself arrives when the held read has run.
    EXPECT_TRUE(pasting.insert(store->settings().snippets[1].id));
    EXPECT_EQ(inserted.size(), 2u);
    reads.runAll();
    ASSERT_EQ(inserted.size(), 3u);
    EXPECT_EQ(inserted[2], "[" + std::string(ClipboardHistory::kMaxTextBytes, 'c') + "]");
}

}  // namespace
}  // namespace tarnix::launcher
