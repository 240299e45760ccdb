/*
 * Checks a table of typed texts against the kind, query and prefix that parse gives, then the hint
 * texts of two modes. No state passes between the tests, so a new routing case is just one more
 * table row.
 */
#include "launcher/launcher_mode.h"

#include <gtest/gtest.h>

namespace tarnix::launcher {
namespace {

using C = LauncherMode::Case;

TEST(LauncherModeTest, TypedTextsRouteToModes) {
    const QSet<QString> prefixes = {QStringLiteral("gh")};
    struct Case {
        const char* text;
        C kind;
        const char* query;
        const char* prefix;
    };
    // Near misses stand beside the hits: "cli" and "clipboard" must not select what "clip" does,
    // "=calc" is an expression and not the calc keyword, and ">npm x" fails because npm is not in
    // prefixes.
    const Case cases[] = {
        {"", C::files, "", ""},
        {"   ", C::files, "", ""},
        {"report", C::files, "", ""},
        {"=", C::calculator, "", ""},
        {"=  2+3  ", C::calculator, "2+3", ""},
        {"=calc", C::calculator, "calc", ""},
        {">", C::files, "", ""},
        {">gh", C::plugin, "", "gh"},
        {">GH  two words", C::plugin, "two words", "gh"},
        {"> gh", C::files, "", ""},
        {">npm x", C::files, "", ""},
        {"clip", C::clipboard, "", ""},
        {"Clip  two words ", C::clipboard, "two words", ""},
        {"clipboard", C::files, "", ""},
        {"cli", C::files, "", ""},
        {"win\tterm", C::windows, "term", ""},
        {"snip sig", C::snippets, "sig", ""},
        {"calc 2*4", C::calculator, "2*4", ""},
        {"photos beach", C::photos, "beach", ""},
        {"snippets sig", C::files, "", ""},                  // only "snip" selects snippets
        {"\u00a0calc 1+1\u2003", C::calculator, "1+1", ""},  // other space separators trim too
        {"calc\u2003 1+1", C::files, "", ""},  // but only a space or a tab ends the word
        {"clip\nx", C::files, "", ""},         // a line break does not end the word
    };
    for (const Case& c : cases) {
        const LauncherMode m = LauncherMode::parse(QString::fromUtf8(c.text), prefixes);
        EXPECT_EQ(m.kind, c.kind) << c.text;
        // Files rows are checked by kind alone; their query and prefix columns are not compared.
        if (c.kind == C::files) continue;
        EXPECT_EQ(m.query.toStdString(), c.query) << c.text;
        EXPECT_EQ(m.prefix.toStdString(), c.prefix) << c.text;
    }
}

TEST(LauncherModeTest, Placeholders) {
    EXPECT_EQ(LauncherMode{}.placeholder(), QStringLiteral("Search files"));
    // The hint names the prefix, not the query x after it.
    EXPECT_EQ(LauncherMode::parse(QStringLiteral(">gh x"), {QStringLiteral("gh")}).placeholder(),
              QStringLiteral("Plugin: gh"));
}

}  // namespace
}  // namespace tarnix::launcher
