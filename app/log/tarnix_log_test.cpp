/*
 * Checks the log from its pure parts up to the whole path. Redaction and capping are tested as
 * tables of input and result, FileLog on a real file in a temporary folder, and event() from
 * several threads at once. The repeat gate gets invented times, so a minute passes without
 * waiting. The threaded test sets the process-wide log path and leaves it set.
 */
#include "log/tarnix_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/test_support.h"

namespace tarnix::shell {
namespace {

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed
// comparison in the caller.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TarnixLogTest, RedactingPathsKeepsOnlyLastComponents) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The odd results follow from where a match starts and ends. "https:" stays because the match
    // begins at the first slash; "My Notes.txt" keeps its second word because the path ends at the
    // blank; a lone "/" has nothing after it to match. The "Ä" takes two bytes in UTF-8 but one
    // UTF-16 unit, so mixed-up offsets would show there.
    const Case cases[] = {
        {"no slash ~ here", "no slash ~ here"},
        {"opened /home/ann/Documents/report.pdf now", "opened report.pdf now"},
        {"opened ~/Documents/a.txt", "opened a.txt"},
        {"file '/home/ann/My Notes.txt' gone", "file 'My Notes.txt' gone"},
        {"docs/readme.md", "docsreadme.md"},
        {"see https://example.org/a/b.html", "see https:b.html"},
        {"(at /tmp/x/y.txt, then)", "(at y.txt, then)"},
        {"at /tmp/x/y.txt) end", "at y.txt) end"},
        {"folder /srv/data/ listed", "folder data listed"},
        {"root / only", "root / only"},
        {"\"/a/Ärger.txt\" ok", "\"Ärger.txt\" ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(TarnixLog::redactingPaths(c.in), c.out) << c.in;
}

TEST(TarnixLogTest, CappedLogTable) {
    struct Case {
        std::string existing;
        std::string line;
        std::size_t cap;
        std::string expected;
    };
    const Case cases[] = {
        {"a\n", "b\n", 10, "a\nb\n"},        // under the cap: joined
        {"aaaa\nbbbb\n", "c\n", 10, "c\n"},  // past: the newest half, from its first line start
        {"", "0123456789AB\n", 10,
         "3456789AB\n"},              // one line longer than the cap: its last cap bytes
        {"x\n", "y\n", 0, "x\ny\n"},  // no cap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileLog::cappedLog(c.existing, c.line, c.cap), c.expected)
            << c.existing << "|" << c.line;
    }
}

TEST(TarnixLogTest, FullMegabyteFileKeepsNewestHalfFromALineBoundary) {
    std::string existing;
    while (existing.size() < FileLog::kMaxBytes)
        existing += "2026-12-14T00:00:00Z some earlier event line\n";
    // Cuts the text to exactly the cap, which may break its last line; the line feed put back at
    // the end keeps the new line from joining it.
    existing.resize(FileLog::kMaxBytes);
    existing.back() = '\n';
    const std::string line(39, 'n');
    const std::string out = FileLog::cappedLog(existing, line + "\n", FileLog::kMaxBytes);
    const std::string joined = existing + line + "\n";
    // 524'288 is half of kMaxBytes. The 40 new bytes take the join past the cap, and the expected
    // text starts after the first line feed in that half.
    const std::string half = joined.substr(joined.size() - 524'288);
    EXPECT_EQ(out, half.substr(half.find('\n') + 1));
    EXPECT_TRUE(out.ends_with(line + "\n"));
}

TEST(TarnixLogTest, FileLogAppendsLinesAndTrimsPastTheCap) {
    enginetest::TempDir tmp;
    const std::string path = tmp.path() + "/support/tarnix.log";
    FileLog log(path, 200);
    // A line has 29 bytes up to event 9 and 30 after. Six lines make 174 bytes and the seventh
    // would make 203, so event 6 causes the first rewrite: the last 100 bytes hold 13 of a broken
    // line and then events 4 to 6. Later events pass the cap again.
    for (int i = 0; i < 30; ++i) log.append("event " + std::to_string(i));
    const std::string text = readAll(path);
    EXPECT_LE(text.size(), 200u);
    EXPECT_TRUE(text.ends_with(" event 29\n")) << text;
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ event \d+)");
    std::istringstream lines(text);
    // A line cut in half by a rewrite would fail this match.
    for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // By now the file has been replaced by rewrites, so this checks the mode they leave as well as
    // that of the first open.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((tmp.path() + "/support").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TarnixLogTest, EventRedactsAndLinesStayWholeAcrossThreads) {
    enginetest::TempDir tmp;
    const std::string path = tmp.path() + "/tarnix.log";
    TarnixLog::setFilePath(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Thread and round number make all 200 texts distinct even after redaction, so the
                // gate holds none back, and 200 stays below kMaxTexts. The "%s%n" must come out
                // unchanged, which shows that the text is not used as a format.
                TarnixLog::event(TarnixLog::Logger::engine, "log[2] walked /home/x/t" +
                                                                std::to_string(t) + " " +
                                                                std::to_string(i) + " %s%n");
            }
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream lines(readAll(path));
    int count = 0;
    for (std::string l; std::getline(lines, l); ++count) {
        EXPECT_TRUE(std::regex_match(l, std::regex(R"(\S+Z log\[2\] walked t[0-3] \d+ %s%n)")))
            << l;
    }
    EXPECT_EQ(count, 200);
}

// A text that comes again and again is written five times a minute; the
// rest are counted and said in one line before the next line once the
// minute is over. Other texts pass meanwhile.
TEST(TarnixLogTest, RepeatedTextsAreSummedUp) {
    using namespace std::chrono_literals;
    // A local gate, so texts logged by other tests cannot change the counts.
    RepeatGate gate;
    const RepeatGate::Clock::time_point t0{};
    std::vector<std::string> written;
    const auto pass = [&](std::string_view text, std::chrono::milliseconds at) {
        for (std::string& line : gate.pass(text, t0 + at)) written.push_back(std::move(line));
    };
    // The last of these comes at 9.99 s, inside the first minute: 5 are written and 995 only
    // counted.
    for (int i = 0; i < 1000; ++i) pass("ERROR pdfskip", std::chrono::milliseconds(i * 10));
    pass("helper exited (status 137, failure 1)", 20s);
    for (int i = 0; i < 3; ++i) pass("url search", 30s);
    const std::vector<std::string> first{
        "ERROR pdfskip", "ERROR pdfskip", "ERROR pdfskip",
        "ERROR pdfskip", "ERROR pdfskip", "helper exited (status 137, failure 1)",
        "url search",    "url search",    "url search"};
    EXPECT_EQ(written, first);

    // A minute after its first line, the next line of any text says the count.
    written.clear();
    // At 61 s only "ERROR pdfskip" is over its minute; the texts first seen at 20 s and 30 s stay
    // in the map.
    pass("helper child started", 61s);
    EXPECT_EQ(written, (std::vector<std::string>{"ERROR pdfskip (995 more times in 61 s)",
                                                 "helper child started"}));
    // It starts over: written again, up to five times.
    written.clear();
    for (int i = 0; i < 7; ++i) pass("ERROR pdfskip", 62s);
    EXPECT_EQ(written.size(), 5u);

    // Texts past what is followed at once: every count is said and started again.
    written.clear();
    // Four texts are already held, so the map reaches 256 after 252 new ones and the next call
    // empties it. Only "ERROR pdfskip", with 7 arrivals since 62 s, is above kBurst and gets a
    // summary, hence one line more than the texts passed.
    for (std::size_t i = 0; i < RepeatGate::kMaxTexts; ++i)
        pass("distinct " + std::to_string(i), 63s);
    EXPECT_EQ(std::count(written.begin(), written.end(), "ERROR pdfskip (2 more times in 1 s)"), 1);
    EXPECT_EQ(written.size(), RepeatGate::kMaxTexts + 1);
}

}  // namespace
}  // namespace tarnix::shell
