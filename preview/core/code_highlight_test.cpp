/*
 * Checks the code colouring from the inside out: extension lookup, theme parsing, the highlight.js
 * engine, then the service that joins them. The engine tests share one instance that is built once
 * for their suite, while the service tests go through static calls whose process-wide settings are
 * put back after each test. Most expectations name a piece of the source text and ask which scope
 * or style covers its first occurrence, so they do not depend on offsets. Themes and grammars come
 * from the installed package, so the expected colours and scope names hold for its contents.
 */
#include "preview/core/code_highlight.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "preview/core/preview_extensions.h"
#include "testing/qt_test_app.h"

namespace tarnix::preview {
namespace {

// The build must define the macro as a plain string literal, since QStringLiteral turns it into
// UTF-16 at compile time.
QString bundle() {
    return QStringLiteral(TARNIX_HIGHLIGHTJS_DIR);
}

QString readTheme(const char* name) {
    QFile f(QDir(bundle()).filePath(QStringLiteral("styles/%1.css").arg(QLatin1String(name))));
    // Not an ASSERT, because gtest's fatal assertions return without a value and so work only in
    // void functions. After a failed open the test goes on with whatever the read gives.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "run scripts/install-deps";
    return QString::fromUtf8(f.readAll());
}

// The innermost scope over the first occurrence of `needle`.
QString scopeOf(const std::vector<HighlightJs::Scope>& scopes, const QString& text,
                const QString& needle) {
    const qsizetype at = text.indexOf(needle);
    EXPECT_GE(at, 0) << needle.toStdString();
    // Scopes are listed in the order they open, so an inner scope comes after the one around it
    // and the last match is the innermost. In the JSON fixture "true" lies in a literal scope and
    // then in a keyword scope, and the result is "keyword". A scope must hold the whole needle; a
    // needle that is not found (at is -1) matches none and gives an empty name.
    QString name;
    for (const auto& s : scopes)
        if (s.start <= at && at + needle.size() <= s.end) name = s.name;
    return name;
}

// The style drawn at the first occurrence of `needle`.
TextStyle styleAt(const StyledText& t, const QString& needle) {
    // Only the needle's first unit is looked up, and as runs do not overlap the first hit is the
    // only one. A missing needle or an uncovered position gives the default style, whose colour is
    // invalid.
    const qsizetype at = t.text.indexOf(needle);
    for (const auto& r : t.runs)
        if (r.start <= at && at < r.start + r.length) return r.style;
    return {};
}

TEST(PreviewLanguageTest, ExtensionsGiveTheirLanguage) {
    // An empty optional means the extension must give no language at all. The upper-case "PY"
    // checks that case does not matter.
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"PY", "python"},     {"toml", "ini"},        {"txt", std::nullopt},
        {"md", "markdown"},   {"hpp", "cpp"},         {"h", "c"},
        {"plist", "xml"},     {"tsx", "typescript"},  {"zsh", "bash"},
        {"scss", "css"},      {"kt", "kotlin"},       {"json", "json"},
        {"mm", "objectivec"}, {"html", std::nullopt},
    };
    for (const auto& [ext, id] : cases) {
        const auto got = PreviewLanguage::id(QString::fromLatin1(ext));
        EXPECT_EQ(got.has_value(), id.has_value()) << ext;
        // Both sides are tested before they are dereferenced, because the EXPECT above lets the
        // loop go on after a mismatch.
        if (got && id) {
            EXPECT_EQ(*got, QString::fromLatin1(*id)) << ext;
        }
    }
    // Having a language does not make an extension code: "md" maps to markdown above and is still
    // refused here.
    EXPECT_FALSE(PreviewLanguage::isCodeExtension(QStringLiteral("md")));
    EXPECT_FALSE(PreviewLanguage::isCodeExtension(QStringLiteral("html")));
    EXPECT_FALSE(PreviewLanguage::isCodeExtension(QStringLiteral("txt")));
    EXPECT_TRUE(PreviewLanguage::isCodeExtension(QStringLiteral("RS")));
}

TEST(HighlightThemeTest, ReadsThePackagesThemes) {
    const auto dark = HighlightTheme::parse(readTheme("atom-one-dark"));
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->base().color, QColor(0xab, 0xb2, 0xbf));
    const QString keyword = QStringLiteral("keyword");
    // A span of one is a stack holding a single scope with nothing around it; the arrays further
    // down are stacks written outermost first.
    EXPECT_EQ(dark->resolve(std::span(&keyword, 1)).color, QColor(0xc6, 0x78, 0xdd));
    const QString comment = QStringLiteral("comment");
    EXPECT_TRUE(dark->resolve(std::span(&comment, 1)).italic);
    // A compound class (".hljs-title.class_") beats the plain title.
    const QString title = QStringLiteral("title"), classTitle = QStringLiteral("title.class");
    EXPECT_EQ(dark->resolve(std::span(&title, 1)).color, QColor(0x61, 0xae, 0xee));
    EXPECT_EQ(dark->resolve(std::span(&classTitle, 1)).color, QColor(0xe6, 0xc0, 0x7b));
    // A descendant rule: a string inside a preprocessor line.
    const QString metaString[] = {QStringLiteral("meta"), QStringLiteral("string")};
    EXPECT_EQ(dark->resolve(metaString).color, QColor(0x98, 0xc3, 0x79));
    // A scope without a rule inherits its parent's colour.
    const QString metaUnknown[] = {QStringLiteral("meta"), QStringLiteral("nothing")};
    EXPECT_EQ(dark->resolve(metaUnknown).color, dark->resolve(std::span(&metaString[0], 1)).color);

    const auto light = HighlightTheme::parse(readTheme("atom-one-light"));
    ASSERT_TRUE(light);
    EXPECT_NE(light->base().color, dark->base().color);
    // Text that yields no usable theme gives none, not an empty theme.
    EXPECT_FALSE(HighlightTheme::parse(QStringLiteral("not css")));
    // Only the first part takes the "hljs-" prefix; each later part takes one more trailing
    // underscore than the part before it, so "function" gets one and "invoke" two.
    EXPECT_EQ(HighlightTheme::cssClasses(QStringLiteral("title.function.invoke")),
              (QStringList{"hljs-title", "function_", "invoke__"}));
}

class HighlightJsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The Qt application is set up before the engine is made.
        qt_test::qtTestApp();
        // make can return null, so the tests begin with ASSERT_TRUE(engine) before they use the
        // pointer. The raw pointer takes ownership here and TearDownTestSuite deletes it.
        engine = HighlightJs::make(bundle()).release();
    }
    static void TearDownTestSuite() {
        delete engine;
        engine = nullptr;
    }
    static HighlightJs* engine;
};
HighlightJs* HighlightJsTest::engine = nullptr;

// These tests check what the colouring gives, not how fast: a budget that a
// machine busy with parallel builds still stays within (detecting the
// language of a snippet took over 5 s there).
constexpr int kAmpleBudgetMs = 60000;

TEST_F(HighlightJsTest, ScopesOfSmallFixtures) {
    ASSERT_TRUE(engine) << "highlight.js did not load from " << bundle().toStdString();
    EXPECT_TRUE(engine->languages().contains(QStringLiteral("cpp")));
    EXPECT_TRUE(engine->languages().contains(QStringLiteral("py")));  // an alias
    // The service test that colours "zig" as C relies on the library lacking this language.
    EXPECT_FALSE(engine->languages().contains(QStringLiteral("zig")));
    struct Case {
        const char* language;
        const char* text;
        // Each needle is looked up at its first occurrence, so it has to appear first at the place
        // meant. The quotes in "\"x\"" keep it from matching a bare x elsewhere.
        std::vector<std::pair<const char*, const char*>> expected;  // needle, scope
    };
    const Case cases[] = {
        {"cpp",
         "#include <vector>\nint main() { return 42; } // done\nconst char* s = \"hi\";\n",
         {{"include", "keyword"},
          {"<vector>", "string"},
          {"int", "type"},
          {"return", "keyword"},
          {"42", "number"},
          {"// done", "comment"},
          {"\"hi\"", "string"}}},
        {"python",
         "def area(r):\n    return 3.14 * r  # circle\nprint(\"x\")\n",
         {{"def", "keyword"},
          {"area", "title.function"},
          {"3.14", "number"},
          {"# circle", "comment"},
          {"\"x\"", "string"}}},
        {"json",
         "{\"name\": \"tarnix\", \"n\": 3, \"ok\": true, \"v\": null}",
         {{"\"name\"", "attr"},
          {"\"tarnix\"", "string"},
          {"3", "number"},
          // A literal is a keyword inside a literal scope.
          {"true", "keyword"},
          {"null", "keyword"}}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto scopes = engine->colour(text, QString::fromLatin1(c.language), kAmpleBudgetMs);
        ASSERT_TRUE(scopes) << c.language;
        for (const auto& [needle, scope] : c.expected)
            EXPECT_EQ(scopeOf(*scopes, text, QString::fromUtf8(needle)), QString::fromLatin1(scope))
                << c.language << ": " << needle;
    }
}

TEST_F(HighlightJsTest, UnknownLanguageFailsAndNoLanguageLetsItChoose) {
    ASSERT_TRUE(engine);
    // An unknown name is a failure and does not fall back to detection; only an absent language
    // lets the library choose.
    EXPECT_FALSE(
        engine->colour(QStringLiteral("x"), QStringLiteral("nosuchlanguage"), kAmpleBudgetMs));
    const auto chosen = engine->colour(
        QStringLiteral("#include <stdio.h>\nint main(void) { printf(\"hi\"); return 0; }\n"),
        std::nullopt, kAmpleBudgetMs);
    ASSERT_TRUE(chosen);
    // Which language was chosen is left open, since detection is a guess; only the presence of
    // scopes is required.
    EXPECT_FALSE(chosen->empty());
}

class CodeHighlightServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { qt_test::qtTestApp(); }
    // Folders, budget and the logged flag belong to the process, so without this a 1 ms budget or
    // a missing folder would leak into the next test.
    void TearDown() override { CodeHighlightService::resetForTesting(); }
};

TEST_F(CodeHighlightServiceTest, ColoursInTheAppearancesTheme) {
    const QString code = QStringLiteral("int main() { return 0; }\n");
    const StyledText light = CodeHighlightService::highlight(code, QStringLiteral("cpp"), false);
    const StyledText dark = CodeHighlightService::highlight(code, QStringLiteral("cpp"), true);
    EXPECT_EQ(light.text, code);
    EXPECT_EQ(styleAt(dark, QStringLiteral("return")).color, QColor(0xc6, 0x78, 0xdd));
    EXPECT_TRUE(styleAt(light, QStringLiteral("return")).color.isValid());
    EXPECT_NE(styleAt(light, QStringLiteral("return")).color,
              styleAt(dark, QStringLiteral("return")).color);
    // The runs cover the text once, in order.
    qsizetype at = 0;
    // Stricter than StyledText demands: each run must start where the last one ended, so
    // default-coloured text such as spaces needs runs too. Together with the size check below,
    // this rules out gaps and overlaps.
    for (const StyledRun& r : dark.runs) {
        EXPECT_EQ(r.start, at);
        at += r.length;
    }
    EXPECT_EQ(at, code.size());
}

TEST_F(CodeHighlightServiceTest, LanguagesItLacksTakeTheirRelative) {
    const QString code = QStringLiteral("int x = 1; // one\n");
    const StyledText zig = CodeHighlightService::highlight(code, QStringLiteral("zig"), true);
    const StyledText c = CodeHighlightService::highlight(code, QStringLiteral("c"), true);
    EXPECT_EQ(zig.runs, c.runs);
    // Equal runs alone would also hold if both calls had fallen back to plain text; the italic
    // comment shows that colouring took place.
    EXPECT_TRUE(styleAt(zig, QStringLiteral("// one")).italic);
}

TEST_F(CodeHighlightServiceTest, ColoursOnlyTheFirst32000Characters) {
    const QString line = QStringLiteral("int a;\n");  // 7 characters
    QString exact;
    while (exact.size() < CodeHighlightService::kColouringLimit) exact += line;
    // The loop stops at 4,572 lines, or 32,004 characters, and the cut drops the last four. The
    // text is ASCII with bare newlines, so units and characters count the same.
    exact.truncate(CodeHighlightService::kColouringLimit);
    auto colouredEnd = [](const StyledText& t) {
        return t.runs.empty() ? 0 : t.runs.back().start + t.runs.back().length;
    };
    const StyledText whole = CodeHighlightService::highlight(exact, QStringLiteral("c"), false);
    EXPECT_EQ(colouredEnd(whole), exact.size());
    // One character more (a two-unit one) is appended plain.
    const QString longer = exact + QString::fromUtf8("😀");
    // The text now has 32,001 characters but 32,002 units, so the limit has to count characters
    // and the cut must not split the surrogate pair.
    const StyledText cut = CodeHighlightService::highlight(longer, QStringLiteral("c"), false);
    EXPECT_EQ(cut.text, longer);
    EXPECT_EQ(colouredEnd(cut), exact.size());
}

TEST_F(CodeHighlightServiceTest, ResultIsCappedAt200000Units) {
    const QString text(250000, QLatin1Char('x'));
    const StyledText t = CodeHighlightService::highlight(text, QStringLiteral("json"), false);
    EXPECT_EQ(t.text.size(), CodeHighlightService::kResultLimit);
    // A run reaching past the cut text would point outside the string when drawn.
    for (const StyledRun& r : t.runs) EXPECT_LE(r.start + r.length, t.text.size());
}

TEST_F(CodeHighlightServiceTest, WithoutThePackageTextIsPlainAndLoggedOnce) {
    CodeHighlightService::resetForTesting({QStringLiteral("/nonexistent/highlight.js")});
    // The reset has just cleared the flag, so the true value below comes from this test's own
    // call.
    EXPECT_FALSE(CodeHighlightService::loggedMissingResources());
    const StyledText t =
        CodeHighlightService::highlight(QStringLiteral("int x;"), QStringLiteral("c"), true);
    EXPECT_EQ(t.text, QStringLiteral("int x;"));
    EXPECT_TRUE(t.runs.empty());
    EXPECT_TRUE(CodeHighlightService::loggedMissingResources());
}

TEST_F(CodeHighlightServiceTest, RunPastTheBudgetGivesPlainText) {
    QString big;
    while (big.size() < 30000) big += QStringLiteral("int f(int a) { return a * 2; } // x\n");
    // The empty list keeps the default folders, so the package is still found and the plain text
    // comes from the budget. The input is 834 lines of 36 characters, 30,024 in all, which stays
    // under the colouring limit.
    CodeHighlightService::resetForTesting({}, 1);
    const StyledText interrupted =
        CodeHighlightService::highlight(big, QStringLiteral("cpp"), false);
    EXPECT_EQ(interrupted.text, big);
    EXPECT_TRUE(interrupted.runs.empty());
}

TEST_F(HighlightJsTest, InterruptedRunLeavesTheEngineUsable) {
    ASSERT_TRUE(engine);
    QString big;
    while (big.size() < 30000) big += QStringLiteral("int f(int a) { return a * 2; } // x\n");
    EXPECT_FALSE(engine->colour(big, QStringLiteral("cpp"), 1));
    // A QJSEngine stays interrupted until its flag is cleared, so this second call fails if the
    // first leaves the flag set. The suite's shared engine would then be of no use to later tests
    // either.
    const auto next = engine->colour(QStringLiteral("int x;"), QStringLiteral("c"), kAmpleBudgetMs);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->empty());
}

}  // namespace
}  // namespace tarnix::preview
