/*
 * Checks the suggestion rows from typed text to finished row, along with the fallback rows, the
 * use counts and the command candidates. The tests fill a SuggestionContext by hand, with small
 * local structs for the photo, review and use-count sources. Most leave the cache unset, so rows()
 * prepares, matches and ranks on the spot; one compares that path with a kept cache. Expected
 * orders follow from the matcher's scores and the ranking's tie-breaks, so a change to either
 * shows up here.
 */
#include "launcher/suggestions/suggestion_rows.h"
#include "launcher/suggestions/command_candidates.h"
#include "launcher/suggestions/fallback_rows.h"
#include "launcher/suggestions/suggestion_candidates.h"
#include "launcher/suggestions/suggestion_uses.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <unordered_set>

#include "core/test_support.h"

namespace tarnix::launcher {
namespace {

TEST(SuggestionRowsTest, CalculatorAnswerComesFirst) {
    // An empty context has no optional source, so only the built-in ones can answer. The blanks
    // around the text are gone before the calculator sees it, hence the subtitle "2+2".
    const std::vector<LauncherRow> rows = Suggestions::rows("  2+2 ", {});
    ASSERT_FALSE(rows.empty());
    const LauncherRow& r = rows[0];
    EXPECT_EQ(r.id, "calc.inline");
    EXPECT_EQ(r.title, "4");
    EXPECT_EQ(r.subtitle, "2+2");
    EXPECT_EQ(r.badge, "Calculator");
    EXPECT_EQ(r.accessory, "↩ copies");
    EXPECT_EQ(r.action, LauncherAction(LauncherAction::Copy{"4"}));
    EXPECT_EQ(r.action.footerVerb(), "Copy Result");
}

TEST(SuggestionRowsTest, NoCalculatorRowForFileQueriesOrFailures) {
    // "2024-05-01" could be read as two subtractions giving 2018, and "12" is its own answer;
    // neither may produce a row.
    for (const char* text : {"   ", "report", "12", "10 km to mi", "1/0", "2024-05-01", "foo(2)"})
        EXPECT_FALSE(Suggestions::calculatorRow(text)) << text;
    // A blank text returns before any source is asked.
    EXPECT_TRUE(Suggestions::rows(" \t ", {}).empty());
}

TEST(SuggestionRowsTest, QuickCommandsFollowTheCalculator) {
    const std::vector<LauncherRow> rows = Suggestions::rows("  timer 5m ", {});
    // Just one row: no built-in candidate matches both "timer" and "5m". The id carries the length
    // in seconds, 5 × 60 = 300.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "timer.start.300");
    EXPECT_TRUE(Suggestions::rows("weather", {}).empty());
}

// The sections stand in one order whatever fires: the calculator, the quick
// commands, the review commands, the snippet keywords, the photo question,
// the candidates.
TEST(SuggestionRowsTest, SectionsKeepTheirOrder) {
    struct PhotoWord final : PhotoQuestionSource {
        std::optional<LauncherRow> questionRow(std::string_view trimmed) const override {
            // Answers only to texts that begin with "sig", so the other cases show the list with
            // this section absent.
            if (!trimmed.starts_with("sig")) return std::nullopt;
            LauncherRow r;
            r.id = "photos." + std::string(trimmed);
            return r;
        }
    } photos;
    struct EchoReview final : ReviewSource {
        std::vector<LauncherRow> rows(std::string_view trimmed,
                                      const std::optional<std::string>& root) const override {
            LauncherRow r;
            // Echoes the text and the folder into the id, which proves that the trimmed text and
            // the context's repoRoot both arrive.
            r.id = "review." + std::string(trimmed) + (root ? "@" + *root : "");
            return {r};
        }
    } review;
    auto snippet = [](int n, std::string keyword) {
        settings::Snippet s;
        // Only the last byte is set, which shows as the final two digits of the printed id: 1 ends
        // in "01".
        s.id.bytes[15] = static_cast<std::uint8_t>(n);
        s.keyword = std::move(keyword);
        s.expansion = "Best,\nSam";
        return s;
    };
    // The second keyword is stored with blanks and a capital, and must still match "sig".
    const std::vector<settings::Snippet> two{snippet(1, "sig1"), snippet(2, "  Sig2 ")};
    // One match more than allowed, so the whole snippet section has to disappear.
    const std::vector<settings::Snippet> three{snippet(1, "sig1"), snippet(2, "sig2"),
                                               snippet(3, "sig3")};
    // "sig" gives both titles 90 points plus 12 for an application. The tie goes to the shorter
    // title, so Sigil comes first although Signal leads the catalogue.
    const std::vector<AppCatalog::App> apps{{"Signal", "/apps/signal.desktop", {}, {}, ""},
                                            {"Sigil", "/apps/sigil.desktop", {}, {}, ""}};
    const std::string snip1 = "snip.inline.00000000-0000-0000-0000-000000000001";
    const std::string snip2 = "snip.inline.00000000-0000-0000-0000-000000000002";
    struct Case {
        const char* text;
        const std::vector<settings::Snippet>* snippets;
        std::vector<std::string> ids;
    };
    // With "s" the snippets stay out because the text is a single character, and the photo row
    // because its source wants "sig".
    const std::vector<Case> cases = {
        {" 2+2 ", &two, {"calc.inline", "review.2+2@/repo"}},
        {"timer 5m", &two, {"timer.start.300", "review.timer 5m@/repo"}},
        {"sig",
         &two,
         {"review.sig@/repo", snip1, snip2, "photos.sig", "app:/apps/sigil.desktop",
          "app:/apps/signal.desktop"}},
        {"sig",
         &three,
         {"review.sig@/repo", "photos.sig", "app:/apps/sigil.desktop", "app:/apps/signal.desktop"}},
        {"s", &two, {"review.s@/repo", "app:/apps/sigil.desktop", "app:/apps/signal.desktop"}},
        {" \t ", &two, {}},
    };
    for (const Case& c : cases) {
        SuggestionContext context;
        context.apps = apps;
        context.review = &review;
        context.repoRoot = "/repo";
        context.snippets = *c.snippets;
        context.photos = &photos;
        std::vector<std::string> ids;
        // Rows of the system actions and the program's own commands are left out, so the expected
        // lists name only what this test supplies.
        for (const LauncherRow& r : Suggestions::rows(c.text, context))
            if (!r.id.starts_with("action:") && !r.id.starts_with("tarnix:")) ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids) << c.text;
    }
}

TEST(SuggestionRowsTest, SnippetKeywordRowShowsTheSnippet) {
    settings::Snippet s;
    s.keyword = "  Sig1 ";
    // 60 + 1 + 60 = 121 characters, one more than the subtitle holds: the first 120 stay, with the
    // line break shown as a space, and "…" follows.
    s.expansion = std::string(60, 'a') + "\n" + std::string(60, 'b');
    const auto rows = Suggestions::snippetKeywordRows("sig", std::vector{s});
    ASSERT_EQ(rows.size(), 1u);
    // With no title set, the stored keyword takes its place, blanks included.
    EXPECT_EQ(rows[0].title, "  Sig1 ");
    EXPECT_EQ(rows[0].accessory, "  Sig1 ") << "the keyword as stored";
    EXPECT_EQ(rows[0].subtitle, std::string(60, 'a') + " " + std::string(59, 'b') + "…");
    EXPECT_EQ(rows[0].badge, "Snippet");
    EXPECT_EQ(rows[0].action, LauncherAction(LauncherAction::InsertSnippet{s.id}));
    s.title = "Signature";
    // Now exactly 120 characters, so nothing is cut and no "…" is added.
    s.expansion.pop_back();
    const auto titled = Suggestions::snippetKeywordRows("SIG", std::vector{s});
    ASSERT_EQ(titled.size(), 1u);
    EXPECT_EQ(titled[0].title, "Signature");
    EXPECT_EQ(titled[0].subtitle, std::string(60, 'a') + " " + std::string(59, 'b'))
        << "120 characters stay whole";
    // Two bytes in UTF-8 but one character, and the minimum of two counts characters.
    EXPECT_TRUE(Suggestions::snippetKeywordRows("\u00e9", std::vector{s}).empty())
        << "one character is too short";
}

// An application with a window shows as running; the others do not.
TEST(SuggestionRowsTest, RunningApplicationsAreMarked) {
    // "xterm" is the whole folded title of the first (100 points) and only a part of the second
    // (60), so the order below is fixed.
    const std::vector<AppCatalog::App> apps{{"XTerm", "/apps/xterm.desktop", {}, {}, ""},
                                            {"UXTerm", "/apps/uxterm.desktop", {}, {}, ""}};
    // Holds catalogue paths, which rows() compares with each application row's iconPath.
    const std::unordered_set<std::string> running{"/apps/xterm.desktop"};
    SuggestionContext context;
    context.apps = apps;
    context.runningPaths = &running;
    const std::vector<LauncherRow> rows = Suggestions::rows("xterm", context);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "app:/apps/xterm.desktop");
    EXPECT_TRUE(rows[0].isRunning);
    EXPECT_EQ(rows[0].subtitle, "");
    EXPECT_FALSE(rows[1].isRunning);
}

}  // namespace
}  // namespace tarnix::launcher

namespace tarnix::launcher {
namespace {

TEST(FallbackRowsTest, TakeTheTextElsewhereEncodedWhole) {
    EXPECT_TRUE(FallbackRows::rows(" \t ", true, true).empty());

    auto ids = [](const std::vector<LauncherRow>& rows) {
        std::vector<std::string> out;
        for (const LauncherRow& r : rows) out.push_back(r.id);
        return out;
    };
    // With both switches off three rows remain. The first switch adds the content search as the
    // fourth row, and the second adds the "sem:" search after it.
    EXPECT_EQ(ids(FallbackRows::rows("invoice", false, false)),
              (std::vector<std::string>{"fallback.google", "fallback.ddg", "fallback.dictionary"}));

    const std::vector<LauncherRow> all = FallbackRows::rows("  tax return 2024 ", true, true);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].title, "Search the web for \u201Ctax return 2024\u201D");
    // A text with blanks is quoted after "content:" so that it stays one phrase; a single word
    // goes without quotes, and "sem:" takes the text as it is.
    EXPECT_EQ(all[3].action,
              LauncherAction(LauncherAction::SetQuery{"content:\"tax return 2024\""}));
    EXPECT_EQ(all[4].action, LauncherAction(LauncherAction::SetQuery{"sem:tax return 2024"}));
    EXPECT_EQ(FallbackRows::rows("invoice", true, false)[3].action,
              LauncherAction(LauncherAction::SetQuery{"content:invoice"}));
    // The dictionary is the one on this computer, reached through "define".
    EXPECT_EQ(all[2].action, LauncherAction(LauncherAction::SetQuery{"define tax return 2024"}));

    // Every reserved character is encoded, so it stays part of the search.
    const std::vector<LauncherRow> odd = FallbackRows::rows(" a&b+c=d #e caf\u00e9 ", false, false);
    // Left bare, "&" would end the parameter, "+" would be read as a blank and "#" would start the
    // fragment. "é" becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(odd[0].action,
              LauncherAction(LauncherAction::OpenUrl{
                  "https://www.google.com/search?q=a%26b%2Bc%3Dd%20%23e%20caf%C3%A9"}));
    EXPECT_EQ(odd[1].action, LauncherAction(LauncherAction::OpenUrl{
                                 "https://duckduckgo.com/?q=a%26b%2Bc%3Dd%20%23e%20caf%C3%A9"}));
    // The header trims the text as the rows do.
    EXPECT_EQ(FallbackRows::header("  caf\u00e9 "),
              "No files match \u2014 use \u201Ccaf\u00e9\u201D with\u2026");
}

}  // namespace
}  // namespace tarnix::launcher

namespace tarnix::launcher {
namespace {

TEST(SuggestionUsesTest, CountsAreKeptBoundedAndLiftTheRank) {
    enginetest::TempDir tmp;
    // An INI file in a temporary directory, so the counts never touch the user's own settings.
    QSettings defaults(QString::fromStdString(tmp.path() + "/defaults.ini"), QSettings::IniFormat);
    SuggestionUses uses(defaults);
    EXPECT_EQ(uses.uses("app:never"), 0);
    for (int i = 0; i < 3; ++i) uses.record("app:xterm");
    EXPECT_EQ(uses.uses("app:xterm"), 3);

    // A store of another shape counts as empty and is replaced whole.
    defaults.setValue(SuggestionUses::kKey,
                      QVariantMap{{"app:a", 2}, {"app:b", QStringLiteral("two")}});
    // "app:a" holds a proper number, but the one text value beside it makes the whole map count as
    // empty.
    EXPECT_EQ(uses.uses("app:a"), 0);
    EXPECT_TRUE(uses.allUses().empty());
    uses.record("app:c");
    // The next recorded use writes a new map, so nothing of the unreadable one is left.
    EXPECT_EQ(defaults.value(SuggestionUses::kKey).toMap(), (QVariantMap{{"app:c", 1}}));
    EXPECT_EQ(uses.allUses(), (std::unordered_map<std::string, int>{{"app:c", 1}}));

    // 400 ids stay; the 401st cuts the store to the 300 most used.
    QVariantMap full;
    // 300 ids with 5 uses and 100 with 1, which leaves no doubt about which 300 are the most used.
    for (int i = 0; i < 400; ++i) full[QStringLiteral("id%1").arg(i)] = i < 300 ? 5 : 1;
    defaults.setValue(SuggestionUses::kKey, full);
    // This id is among the 400 already, so its count rises but the size does not, and nothing is
    // cut.
    uses.record("id399");
    EXPECT_EQ(defaults.value(SuggestionUses::kKey).toMap().size(), 400);
    uses.record("new");
    const QVariantMap cut = defaults.value(SuggestionUses::kKey).toMap();
    EXPECT_EQ(cut.size(), 300);
    // A first use counts 1 against the 300 ids with 5, so the new id falls to the very cut it
    // caused.
    EXPECT_FALSE(cut.contains("new"));

    // Each use adds 4 points, at most 20: a used "Term B" passes "Term A".
    struct Counts final : UseCounts {
        // 50 uses would be worth 200 points, far beyond the limit of 20.
        int uses(const std::string& id) const override { return id == "b" ? 50 : 0; }
        std::unordered_map<std::string, int> allUses() const override { return {{"b", 50}}; }
    } counts;
    // Without keywords or kind points, only the title and the use count can decide.
    auto candidate = [](std::string id, std::string title) {
        SuggestionCandidate c;
        c.row.id = std::move(id);
        c.title = std::move(title);
        return c;
    };
    std::vector<SuggestionCandidate> both{candidate("a", "Term A"), candidate("b", "Term B")};
    // Both titles score 90 and have the same length, so the order of the titles decides.
    EXPECT_EQ(rankedCandidateRows("term", both).at(0).id, "a");
    // "b" now has 90 + 20 = 110 points against 90.
    EXPECT_EQ(rankedCandidateRows("term", both, 8, &counts).at(0).id, "b");
}

// The panel keeps the folded candidates between keystrokes; the commands
// follow the window the panel came from and change apart from the catalogue.
TEST(SuggestionRowsTest, KeptCandidatesAnswerAsFreshOnesWhileTheirSourcesChange) {
    std::vector<AppCatalog::App> apps{{"Left Half Editor", "/apps/lhe.desktop", {}, {}, ""},
                                      {"Terminal", "/apps/term.desktop", {}, {}, ""}};
    auto ids = [](const std::vector<LauncherRow>& rows) {
        std::vector<std::string> out;
        for (const LauncherRow& r : rows) out.push_back(r.id);
        return out;
    };
    SuggestionCandidateCache cache;
    SuggestionContext kept;
    kept.apps = apps;
    kept.appsGeneration = 1;
    kept.cache = &cache;
    SuggestionContext fresh = kept;
    // Without a cache every call prepares its candidates anew, which makes this context the
    // reference for the kept one.
    fresh.cache = nullptr;
    const auto same = [&](const char* text) {
        // Copies over whatever the test has changed since the last call, so the two contexts
        // differ in nothing but the cache.
        fresh.apps = kept.apps;
        fresh.appsGeneration = kept.appsGeneration;
        fresh.commands = kept.commands;
        const std::vector<std::string> got = ids(Suggestions::rows(text, kept));
        EXPECT_EQ(got, ids(Suggestions::rows(text, fresh))) << text;
        return got;
    };
    // The first call fills both parts of the cache.
    EXPECT_EQ(same("left half"), (std::vector<std::string>{"app:/apps/lhe.desktop"}));
    kept.commands.hasPreviousApplication = true;  // the layouts join
    // The application gets 90 for "left" and 80 for "half", a mean of 85, plus 12 for its kind.
    // That puts it ahead of the layout, which has no kind points.
    EXPECT_EQ(same("left half"),
              (std::vector<std::string>{"app:/apps/lhe.desktop", "window:leftHalf"}));
    // Going back matters too: the layouts kept from the last call must vanish again.
    kept.commands.hasPreviousApplication = false;
    EXPECT_EQ(same("left half"), (std::vector<std::string>{"app:/apps/lhe.desktop"}));
    // A new catalogue comes with a new generation.
    apps.push_back({"Left Half Viewer", "/apps/lhv.desktop", {}, {}, ""});
    // push_back may have moved the vector's storage, so the span has to be taken again before
    // anything reads it.
    kept.apps = apps;
    kept.appsGeneration = 2;
    // Both titles score the same and are 16 characters long, so their order by name decides.
    EXPECT_EQ(same("left half"),
              (std::vector<std::string>{"app:/apps/lhe.desktop", "app:/apps/lhv.desktop"}));
}

}  // namespace
}  // namespace tarnix::launcher

namespace tarnix::launcher {
namespace {

TEST(CommandCandidatesTest, LayoutsOnlyWithAnApplicationInFrontThenCommandsThenPlugins) {
    auto ids = [](const std::vector<SuggestionCandidate>& cs) {
        std::vector<std::string> out;
        for (const SuggestionCandidate& c : cs) out.push_back(c.row.id);
        return out;
    };
    CommandContext context;
    context.semanticIndexing = true;
    context.assistAvailable = true;
    context.plugins = {{"GitHub", "gh"}, {"Jira", "jira"}};
    const std::vector<std::string> without = ids(commandCandidates(context));
    // 13 commands, the semantic search's command and two plug-ins. The checks below pin that
    // order: index 13 follows the commands, and the plug-ins start at 14.
    EXPECT_EQ(without.size(), 13u + 1u + 2u);
    EXPECT_EQ(without[13], "tarnix:semantic");
    EXPECT_EQ(without[14], "tarnix:plugin.gh");
    // Every token must match, and without the layouts no candidate has both "left" and "half".
    EXPECT_TRUE(rankedCandidateRows("left half", commandCandidates(context)).empty());

    context.hasPreviousApplication = true;
    const std::vector<SuggestionCandidate> with = commandCandidates(context);
    // The 17 layouts join the same 16 candidates as before and stand in front of them.
    EXPECT_EQ(with.size(), 17u + 16u);
    EXPECT_EQ(with[0].row.action,
              LauncherAction(LauncherAction::RunWindowCommand{WindowCommand::leftHalf}));
    EXPECT_EQ(rankedCandidateRows("left half", with).at(0).id, "window:leftHalf");
    // "plugin" reaches every plug-in through its keywords; equal scores put
    // the shorter title first.
    std::vector<std::string> plugins;
    for (const LauncherRow& r : rankedCandidateRows("plugin", with)) plugins.push_back(r.id);
    // The reverse of the order in which the plug-ins were given, so the ranking and not the list
    // decides.
    EXPECT_EQ(plugins, (std::vector<std::string>{"tarnix:plugin.jira", "tarnix:plugin.gh"}));
    // The last plug-in closes the list. Choosing it puts its keyword into the search field, with a
    // blank after it so that typing can go on.
    EXPECT_EQ(with.back().row.action, LauncherAction(LauncherAction::SetQuery{">jira "}));
}

}  // namespace
}  // namespace tarnix::launcher
