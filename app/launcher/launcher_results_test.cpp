/*
 * Checks the row builders one by one against small in-memory sources, then checks through rows
 * that each typed text reaches the builder of its mode. The fakes hold plain public data that a
 * test fills before it calls a builder, and they filter by substring or a fixed prefix. Times are
 * all set relative to kNow, so no test reads the real clock and the expected ages are exact.
 */
#include "launcher/launcher_results.h"

#include <gtest/gtest.h>

namespace tarnix::launcher {
namespace {

using A = LauncherAction;
using namespace std::chrono_literals;
using Clock = LauncherResults::Clock;

// A fixed moment passed as now; ages are made by subtracting from it.
const Clock::time_point kNow = Clock::time_point(1'800'000'000s);

// Sets the last byte only. The others keep their default, which the ids expected below show as
// zeros, so 1 gives an id ending in 01.
settings::Uuid uuidEndingIn(std::uint8_t last) {
    settings::Uuid u;
    u.bytes[15] = last;
    return u;
}

// An empty query is found at position 0 of any string, so "" returns every entry, and the order of
// entries is kept. That lets the tests address rows by index.
struct FakeClipboard : ClipboardSource {
    std::vector<ClipboardEntry> entries;
    std::vector<ClipboardEntry> matching(std::string_view query) const override {
        std::vector<ClipboardEntry> out;
        for (const ClipboardEntry& e : entries)
            if (e.text.str().find(query) != std::string::npos) out.push_back(e);
        return out;
    }
};

// Searches the keyword alone, so titles and expansions don't affect which snippets come back.
struct FakeSnippets : SnippetSearch {
    std::vector<settings::Snippet> all;
    std::vector<settings::Snippet> search(std::string_view query) const override {
        std::vector<settings::Snippet> out;
        for (const settings::Snippet& s : all)
            if (s.keyword.find(query) != std::string::npos) out.push_back(s);
        return out;
    }
};

// info starts out empty, so even "gh" finds no plugin until a test fills it, although
// enabledPrefixes lists it.
struct FakePlugins : PluginSource {
    std::optional<PluginInfo> info;
    QSet<QString> enabledPrefixes() const override { return {QStringLiteral("gh")}; }
    std::optional<PluginInfo> plugin(std::string_view prefix) const override {
        return prefix == "gh" ? info : std::nullopt;
    }
    std::vector<PluginCommand> enabledCommands() const override { return {{"GitHub", "gh"}}; }
};

TEST(ModeRowsTest, ClipboardStates) {
    FakeClipboard history;
    // Off: one row whatever the query or history.
    for (const char* q : {"", "x"}) {
        const auto rows = LauncherResults::clipboardRows(q, false, &history, kNow);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, "clip.off");
        EXPECT_EQ(rows[0].subtitle,
                  "Turn it on in Settings → Launcher. Entries stay on this computer.");
        EXPECT_TRUE(rows[0].action.is<A::None>());
    }
    // On but empty, and with a query matching nothing; no history at all reads as empty.
    for (const ClipboardSource* source : {static_cast<const ClipboardSource*>(&history),
                                          static_cast<const ClipboardSource*>(nullptr)}) {
        auto rows = LauncherResults::clipboardRows("", true, source, kNow);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, "clip.empty");
        EXPECT_EQ(rows[0].title, "Nothing copied yet");
        EXPECT_EQ(rows[0].subtitle, "Copy something and it will appear here");
        // With a query, the message changes and the query itself is shown as the subtitle.
        rows = LauncherResults::clipboardRows("zz", true, source, kNow);
        EXPECT_EQ(rows[0].title, "No clipboard entry matches");
        EXPECT_EQ(rows[0].subtitle, "zz");
    }
}

TEST(ModeRowsTest, ClipboardEntryRows) {
    FakeClipboard history;
    // The first text sits exactly on the 200-character limit and the second passes it by one. The
    // third has blanks at both ends and a line break inside. In the fourth, é takes more than one
    // byte in UTF-8, so counting bytes would cut in the wrong place.
    history.entries = {
        {uuidEndingIn(1), std::string(200, 'a'), kNow - 90s, false, "Firefox"},
        {uuidEndingIn(2), std::string(201, 'b'), kNow, true, std::nullopt},
        {uuidEndingIn(3), " \tline one\nline\ttwo\t ", kNow - 2h, false, std::nullopt},
        {uuidEndingIn(4), std::string(199, 'c') + "é" + "d", kNow, false,
         std::nullopt},  // é: one character
    };
    const auto rows = LauncherResults::clipboardRows("", true, &history, kNow);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "clip.00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(rows[0].title, std::string(200, 'a'));
    EXPECT_EQ(rows[0].subtitle, "Firefox");
    EXPECT_EQ(rows[0].symbol, "doc.on.clipboard");
    // 90 s is one and a half minutes, rounded down to 1.
    EXPECT_EQ(rows[0].accessory, "1m ago");
    EXPECT_EQ(rows[0].action, LauncherAction(A::PasteClipboard{uuidEndingIn(1)}));
    EXPECT_EQ(rows[1].title, std::string(200, 'b') + "…");
    EXPECT_EQ(rows[1].symbol, "pin.fill");
    // Copied at kNow, this entry would read "just now" if it were not pinned.
    EXPECT_EQ(rows[1].accessory, "pinned");
    // The inner line break and tab each became one space; the blanks at the ends are gone.
    EXPECT_EQ(rows[2].title, "line one line two");
    EXPECT_EQ(rows[2].accessory, "2h ago");
    // é is the 200th character and is kept; only the d after it gives way to the "…".
    EXPECT_EQ(rows[3].title, std::string(199, 'c') + "é…");
}

TEST(ModeRowsTest, RelativeTime) {
    // Pairs on both sides of each unit's limit. -60s puts the date one minute after now, and
    // 59999ms shows that fractions are dropped and not rounded up to a minute.
    const std::pair<Clock::duration, const char*> cases[] = {
        {59s, "just now"},   {60s, "1m ago"},    {3599s, "59m ago"}, {3600s, "1h ago"},
        {86399s, "23h ago"}, {86400s, "1d ago"}, {-60s, "just now"}, {59999ms, "just now"},
    };
    for (const auto& [age, text] : cases)
        EXPECT_EQ(LauncherResults::relativeTime(kNow - age, kNow), text);
}

TEST(ModeRowsTest, SnippetRows) {
    FakeSnippets search;
    const std::string subtitleText =
        "Add them in Settings → Launcher. {date}, {time}, {clipboard}, {isodate}, {uuid} and "
        "{clipboard:1} are substituted.";
    auto rows = LauncherResults::snippetRows("", 0, &search);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "snip.empty");
    EXPECT_EQ(rows[0].title, "No snippets yet");
    EXPECT_EQ(rows[0].subtitle, subtitleText);
    // search holds no snippets here, so the title follows the count passed in, 2, and not the
    // source.
    EXPECT_EQ(LauncherResults::snippetRows("x", 2, &search)[0].title, "No snippet matches");
    EXPECT_EQ(LauncherResults::snippetRows("x", 2, nullptr)[0].title, "No snippet matches");

    // The titles cover the three cases absent, empty and set. The expansions cover a line break,
    // one character over the limit of 120, and exactly 120.
    search.all = {{uuidEndingIn(1), "sig", "Best,\nAda", std::nullopt},
                  {uuidEndingIn(2), "sig2", std::string(121, 'x'), std::string()},
                  {uuidEndingIn(3), "sigt", std::string(120, 'y'), std::string("Signature")}};
    rows = LauncherResults::snippetRows("sig", 3, &search);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "snip.00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(rows[0].title, "sig");
    EXPECT_EQ(rows[0].subtitle, "Best, Ada");
    EXPECT_EQ(rows[0].accessory, "sig");
    EXPECT_EQ(rows[0].action, LauncherAction(A::InsertSnippet{uuidEndingIn(1)}));
    EXPECT_EQ(rows[1].title, "sig2") << "an empty title shows the keyword";
    // 121 characters become the first 120 plus the "…".
    EXPECT_EQ(rows[1].subtitle, std::string(120, 'x') + "…");
    EXPECT_EQ(rows[2].title, "Signature");
    EXPECT_EQ(rows[2].subtitle, std::string(120, 'y'));
}

TEST(ModeRowsTest, WindowPluginAndPhotoRows) {
    // Without a window source, the query alone decides the title: empty means no windows, anything
    // else means no match.
    auto rows = LauncherResults::windowRows("", nullptr);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "win.empty");
    EXPECT_EQ(rows[0].title, "No windows on screen");
    EXPECT_EQ(rows[0].subtitle, "");
    rows = LauncherResults::windowRows("term", nullptr);
    EXPECT_EQ(rows[0].title, "No window matches");
    EXPECT_EQ(rows[0].subtitle, "term");

    FakePlugins plugins;
    // The source exists but has no info for "gh", which gives the same row as an unknown prefix.
    rows = LauncherResults::pluginRows("gh", "q", &plugins);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "plugin.missing");
    EXPECT_EQ(rows[0].title, "No enabled plugin with prefix “gh”");
    EXPECT_EQ(rows[0].subtitle, "Enable it in Settings → Launcher");
    // The description is present but empty here, which differs from the absent one set by reset
    // below.
    plugins.info = PluginInfo{"GitHub", std::string(), "/p/gh"};
    rows = LauncherResults::pluginRows("gh", "q", &plugins);
    EXPECT_EQ(rows[0].id, "plugin./p/gh");
    EXPECT_EQ(rows[0].subtitle, "") << "an empty description stays empty";
    EXPECT_EQ(rows[0].accessory, "Return runs");
    EXPECT_EQ(rows[0].action, LauncherAction(A::RunPlugin{"gh", "q"}));
    plugins.info->description.reset();
    EXPECT_EQ(LauncherResults::pluginRows("gh", "q", &plugins)[0].subtitle,
              "Runs over the current selection");

    // U+3000 is a Unicode space separator, so this question counts as blank although it holds more
    // than spaces and tabs.
    rows = LauncherResults::photoRows(" \t\u3000");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "photos.empty");
    // A real question gives no row at all, not even an explaining one.
    EXPECT_TRUE(LauncherResults::photoRows("beach").empty());
}

TEST(ModeRowsTest, CalculatorRows) {
    struct Case {
        const char* expression;
        const char* id;
        const char* title;
    };
    // One expression for the empty hint, one for an answer, and the rest for different failures.
    // These run the real Calculator, so a change in its results or error kinds shows up here too.
    const Case cases[] = {
        {"", "calc.empty", "Type an expression"},
        {"2+3", "calc.result", "5"},
        {"1/0", "calc.error", "Division by zero"},
        {"foo(1)", "calc.error", "Unknown function “foo”"},
        {"1 +", "calc.error", "Keep typing…"},
        {"sqrt(-1)", "calc.error", "Result is not a number"},
        // A refused conversion says why in the converter's own sentence.
        {"5 usd to eur", "calc.error", "Tarnix doesn't convert currencies (“usd”)."},
    };
    for (const Case& c : cases) {
        const auto rows = LauncherResults::calculatorRows(c.expression);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, c.id) << c.expression;
        EXPECT_EQ(rows[0].title, c.title) << c.expression;
        // The empty expression has a usage hint as its subtitle, checked further down; the others
        // repeat what was typed.
        if (*c.expression) {
            EXPECT_EQ(rows[0].subtitle, c.expression);
        }
    }
    const LauncherRow answer = LauncherResults::calculatorRows("2+3")[0];
    // The action carries the displayed "5", the same text as the title.
    EXPECT_EQ(answer.action, LauncherAction(A::Copy{"5"}));
    EXPECT_EQ(answer.accessory, "Return copies");
    EXPECT_EQ(answer.symbol, "equal.circle");
    EXPECT_EQ(LauncherResults::calculatorRows("")[0].subtitle,
              "e.g. = 1920 x 1080, = sqrt(2), = 15% of nothing — just arithmetic");
}

// The sources stay at their defaults, so the expected ids are mostly those of the explaining rows;
// each id names the builder that was reached.
TEST(ModeRowsTest, RowsFollowTheMode) {
    settings::Settings s;
    s.clipboardHistory = false;
    const LauncherSources none;
    // Goes the whole way from typed text to rows. "gh" is the one prefix parse accepts here, which
    // lets ">gh x" reach the plugin builder.
    auto rowsOf = [&](const char* text) {
        return LauncherResults::rows(
            LauncherMode::parse(QString::fromUtf8(text), {QStringLiteral("gh")}), s, none, kNow);
    };
    EXPECT_EQ(rowsOf("clip")[0].id, "clip.off");
    EXPECT_EQ(rowsOf("snip")[0].id, "snip.empty");
    // The calculator needs no source, so this mode gives a real answer; the space after "=" is
    // trimmed by parse.
    EXPECT_EQ(rowsOf("= 2*4")[0].title, "8");
    EXPECT_EQ(rowsOf("win")[0].id, "win.empty");
    EXPECT_EQ(rowsOf(">gh x")[0].id, "plugin.missing");
    EXPECT_EQ(rowsOf("photos")[0].id, "photos.empty");
    // Both lists are empty, for different reasons: the photo builder returns nothing for a
    // question, and "report" is a file search, which has no builder.
    EXPECT_TRUE(rowsOf("photos beach").empty());
    EXPECT_TRUE(rowsOf("report").empty());
}

}  // namespace
}  // namespace tarnix::launcher
