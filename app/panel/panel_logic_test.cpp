/*
 * Pins down the exact strings, caret positions and focus answers that the PanelLogic functions
 * return. The larger tests run a table of inputs through one function and compare whole results,
 * using the types' defaulted equality, so a wrong title, detail or caret fails the row. Queries go
 * through QueryPresentation underneath, so a change in how it splits them can fail rows here too.
 * No test shares changing state with another.
 */
#include "panel/panel_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix::panel {
namespace {

using namespace PanelLogic;
using Kind = ListNotice::Kind;

// The notice texts are spelled out again here, so a change of wording in listNotice has to be made
// in both places.
const QString kContentDetail =
    QStringLiteral("Index file contents is turned off. Open Settings to turn it on.");
const QString kSemNeedsContent = QStringLiteral(
    "Semantic search needs file contents, which are turned off. Open Settings to turn them on.");
const QString kSemOff =
    QStringLiteral("Semantic search is turned off. Open Settings to turn it on.");
const QString kExtDetail =
    QStringLiteral("That extension is not in Include Extensions. Open Settings to add it.");

struct NoticeCase {
    const char* name;
    QString query;
    int hits;
    bool content, semantic;
    std::vector<QString> include;
    std::optional<ListNotice> expected;
};

// Some rows make the rules compete. "content:b sem:a" with content off must report content, and
// "ext:md,rs a.py" with just md included must name .rs, because a.py comes later in the query.
TEST(PanelLogicTest, ListNotice) {
    const ListNotice contentOff{Kind::notice, QStringLiteral("Content search is off"),
                                kContentDetail};
    // Default-built, so its kind is noFileMatches with empty texts; it's expected just where hits
    // are 0 and no setting is to blame.
    const ListNotice none{};
    const std::vector<NoticeCase> cases{
        {"blank query never has a notice",
         QStringLiteral("   "),
         0,
         false,
         false,
         {},
         std::nullopt},
        {"content filter with content off, even with hits",
         QStringLiteral("content:budget"),
         5,
         false,
         false,
         {},
         contentOff},
        {"negated content filter counts too",
         QStringLiteral("!content:x"),
         5,
         false,
         false,
         {},
         contentOff},
        {"content on and no hits", QStringLiteral("content:budget"), 0, true, false, {}, none},
        {"sem with contents off",
         QStringLiteral("sem:invoices"),
         3,
         false,
         true,
         {},
         ListNotice{Kind::notice, QStringLiteral("Semantic search is off"), kSemNeedsContent}},
        {"sem off",
         QStringLiteral("sem:invoices"),
         3,
         true,
         false,
         {},
         ListNotice{Kind::notice, QStringLiteral("Semantic search is off"), kSemOff}},
        {"sem off whatever content is",
         QStringLiteral("sem:invoices"),
         3,
         false,
         false,
         {},
         ListNotice{Kind::notice, QStringLiteral("Semantic search is off"), kSemOff}},
        {"content before sem", QStringLiteral("content:b sem:a"), 3, false, false, {}, contentOff},
        {"sem with both on and hits",
         QStringLiteral("sem:invoices"),
         3,
         true,
         true,
         {},
         std::nullopt},
        {"extension not included",
         QStringLiteral("report.pdf"),
         3,
         true,
         true,
         {"md", "txt"},
         ListNotice{Kind::notice, QStringLiteral(".pdf is not included"), kExtDetail}},
        {"include entry trimmed, dot and case dropped",
         QStringLiteral("report.pdf"),
         3,
         true,
         true,
         {"  .PDF  "},
         std::nullopt},
        {"the first missing extension",
         QStringLiteral("ext:md,rs a.py"),
         3,
         true,
         true,
         {"md"},
         ListNotice{Kind::notice, QStringLiteral(".rs is not included"), kExtDetail}},
        {"every type indexed: no extension notice",
         QStringLiteral("report.pdf"),
         0,
         true,
         true,
         {},
         none},
        {"no hits", QStringLiteral("report"), 0, true, true, {"md"}, none},
        {"hits", QStringLiteral("report"), 2, true, true, {"md"}, std::nullopt},
    };
    for (const NoticeCase& c : cases) {
        // The name in the trace tells which row failed, as every row is checked by the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listNotice(c.query, c.hits, c.content, c.semantic, c.include), c.expected);
    }
}

TEST(PanelLogicTest, MentionedExtensions) {
    // The suffix limit is tested on both sides: abcdefghij has 10 characters and is kept,
    // markdown2024 has 12 and is dropped. In glob:*.{md,txt} the text after the dot contains
    // braces and a comma, so nothing is mentioned. For src/v1.2/readme the dot lies in a directory
    // name, which lastPathComponent cuts off first.
    const std::vector<std::pair<QString, std::vector<QString>>> cases{
        {QStringLiteral("ext:md,PDF,.txt"), {"md", "pdf", "txt"}},
        {QStringLiteral("ext:\"md,rs\""), {"md", "rs"}},
        {QStringLiteral("!ext:png"), {"png"}},
        {QStringLiteral("glob:*.py"), {"py"}},
        {QStringLiteral("glob:*.{md,txt}"), {}},
        {QStringLiteral("archive.tar.gz"), {"gz"}},
        {QStringLiteral(".profile"), {}},
        {QStringLiteral("build.2024"), {}},
        {QStringLiteral("notes.markdown2024"), {}},
        {QStringLiteral("notes.abcdefghij"), {"abcdefghij"}},
        {QStringLiteral("\"my notes.md\" a.MD b.rs"), {"md", "rs"}},
        {QStringLiteral("path:src/a.swift in:x.md"), {}},
        {QStringLiteral("src/v1.2/readme"), {}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(mentionedExtensions(query), expected) << query.toStdString();
}

TEST(PanelLogicTest, HeaderTitle) {
    EXPECT_EQ(headerTitle(QStringLiteral("a"), 50, 1234), QStringLiteral("Showing 50"));
    EXPECT_EQ(headerTitle(QStringLiteral("a"), 2, 2), QStringLiteral("2 results"));
    EXPECT_EQ(headerTitle(QStringLiteral("a"), 1, 1), QStringLiteral("1 result"));
    EXPECT_EQ(headerTitle(QStringLiteral("a"), 0, 0), QStringLiteral("No results"));
    // Without the blank check coming first, 5 of 10 would read "Showing 5".
    EXPECT_EQ(headerTitle(QStringLiteral(" \n"), 5, 10), QStringLiteral("Recent"));
}

TEST(PanelLogicTest, InsertingTermAndPlaceFilter) {
    EXPECT_EQ(insertingTerm(QStringLiteral("in:."), QStringLiteral("  report  ")),
              QStringLiteral("report in:."));
    // The term is already there, so even the outer spaces survive.
    EXPECT_EQ(insertingTerm(QStringLiteral("in:."), QStringLiteral(" a in:.  ")),
              QStringLiteral(" a in:.  "));
    EXPECT_EQ(insertingTerm(QStringLiteral("in:."), QStringLiteral("   ")), QStringLiteral("in:."));

    EXPECT_EQ(placeFilter(QStringLiteral("/Users/me/My Docs"), false, std::nullopt),
              QStringLiteral("in:\"/Users/me/My Docs\""));
    EXPECT_EQ(placeFilter(QStringLiteral("/src/app"), true, std::nullopt),
              QStringLiteral("repo:app"));
    EXPECT_EQ(placeFilter(QStringLiteral("/src/app"), true, QStringLiteral("work")),
              QStringLiteral("in:@work"));
    // An empty name counts as none, and the path has no whitespace or quote, so it stays bare.
    EXPECT_EQ(placeFilter(QStringLiteral("/src/app"), false, QString()),
              QStringLiteral("in:/src/app"));
    // The path has no whitespace; its quotes alone cause quoting and are then removed from inside.
    EXPECT_EQ(placeFilter(QStringLiteral("/a/\"odd\""), false, std::nullopt),
              QStringLiteral("in:\"/a/odd\""));
    EXPECT_EQ(placeFilter(QStringLiteral("/src/new\nline"), false, std::nullopt),
              QStringLiteral("in:\"/src/new\nline\""));
}

TEST(PanelLogicTest, ReplacingAtom) {
    struct Case {
        const char* name;
        QString query;
        qsizetype caret;
        QString basename;
        CompletionEdit expected;
    };
    // Carets are counted from the result: my 'big' file.md has 16 characters, and the two
    // enclosing quotes make 18. For "rep " the caret at 4 lies past the word, which ends at 3, so
    // the name is appended; at 3 the word itself is replaced. In "a  b" position 2 touches neither
    // word, and both neighbours are spaces already, so the insertion adds none.
    const std::vector<Case> cases{
        {"the word at the caret",
         QStringLiteral("rep"),
         3,
         QStringLiteral("report.md"),
         {QStringLiteral("report.md"), 9}},
        {"caret at the word's start",
         QStringLiteral("a rep"),
         2,
         QStringLiteral("r.md"),
         {QStringLiteral("a r.md"), 6}},
        {"inside a filter: unchanged",
         QStringLiteral("ext:md"),
         3,
         QStringLiteral("r.md"),
         {QStringLiteral("ext:md"), 3}},
        {"after a trailing space: appended",
         QStringLiteral("rep "),
         4,
         QStringLiteral("r.md"),
         {QStringLiteral("rep r.md"), 8}},
        {"caret clamped",
         QStringLiteral("rep"),
         99,
         QStringLiteral("r.md"),
         {QStringLiteral("r.md"), 4}},
        {"empty query", QString(), 0, QStringLiteral("r.md"), {QStringLiteral("r.md"), 4}},
        {"spaces quote the name, quotes become apostrophes",
         QStringLiteral("my"),
         2,
         QStringLiteral("my \"big\" file.md"),
         {QStringLiteral("\"my 'big' file.md\""), 18}},
        {"a quote without a space stays",
         QStringLiteral("x"),
         1,
         QStringLiteral("a\"b"),
         {QStringLiteral("a\"b"), 3}},
        {"an exact phrase is replaced",
         QStringLiteral("\"rel no\" x"),
         3,
         QStringLiteral("r.md"),
         {QStringLiteral("r.md x"), 4}},
        {"between two words: spaces added",
         QStringLiteral("a  b"),
         2,
         QStringLiteral("r.md"),
         {QStringLiteral("a r.md b"), 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replacingAtom(c.query, c.caret, c.basename), c.expected);
    }
}

TEST(PanelLogicTest, CappedPreviewText) {
    const QString big(150000, u'a');
    // The ellipsis comes on top of the cap, so 100001 characters are returned.
    EXPECT_EQ(cappedPreviewText(big, 100000), QString(100000, u'a') + QChar(0x2026));
    const QString exact(100000, u'a');
    // Exactly at the cap nothing is cut, so no ellipsis appears.
    EXPECT_EQ(cappedPreviewText(exact, 100000), exact);
    // A two-byte character whose second byte is the cap-th byte goes whole.
    const QString split = QString(99998, u'a') + QStringLiteral("é") + QStringLiteral("b");
    // The text has 100001 bytes. The cut moves over both bytes of é, from 100000 to 99999 to
    // 99998, where the lead byte ends the walk.
    EXPECT_EQ(cappedPreviewText(split, 100000), QString(99998, u'a') + QChar(0x2026));
    // A multi-byte character that ends exactly at the cap is dropped too.
    EXPECT_EQ(cappedPreviewText(QStringLiteral("aé b"), 3), QStringLiteral("a") + QChar(0x2026));
    // Each € takes 3 bytes, so byte 4 is the lead byte of the second one; dropping it leaves 3
    // bytes, the whole first character.
    EXPECT_EQ(cappedPreviewText(QStringLiteral("€€"), 4), QStringLiteral("€") + QChar(0x2026));
    // With cap 0 the loop doesn't run and just the ellipsis is left.
    EXPECT_EQ(cappedPreviewText(QStringLiteral("abc"), 0), QString(QChar(0x2026)));
}

TEST(PanelLogicTest, MarkdownLink) {
    // The root already ends in a slash, so the prefix stays "/r/" and "docs/a (1).md" remains to
    // be encoded.
    EXPECT_EQ(markdownLink(QStringLiteral("a[1].md"), QStringLiteral("/r/docs/a (1).md"),
                           QStringLiteral("/r/")),
              QStringLiteral("[a\\[1\\].md](docs/a%20%281%29.md)"));
    // Path and root differ by the closing slash and still count as the same directory, so the
    // target is the name.
    EXPECT_EQ(markdownLink(QStringLiteral("r"), QStringLiteral("/r"), QStringLiteral("/r/")),
              QStringLiteral("[r](r)"));
    EXPECT_EQ(markdownLink(QStringLiteral("r"), QStringLiteral("/r"), QStringLiteral("/r")),
              QStringLiteral("[r](r)"));
    EXPECT_EQ(markdownLink(QStringLiteral("x.md"), QStringLiteral("/r/x.md"), std::nullopt),
              QStringLiteral("[x.md](/r/x.md)"));
    EXPECT_EQ(
        markdownLink(QStringLiteral("x.md"), QStringLiteral("/other/x.md"), QStringLiteral("/r")),
        QStringLiteral("[x.md](/other/x.md)"));
    // "/rx" begins with "/r" but isn't inside it; comparing against "/r/" keeps the path absolute.
    EXPECT_EQ(
        markdownLink(QStringLiteral("x.md"), QStringLiteral("/rx/x.md"), QStringLiteral("/r")),
        QStringLiteral("[x.md](/rx/x.md)"));
}

TEST(PanelLogicTest, LastPathComponent) {
    // Nothing is left once the slashes are stripped, so the root is returned instead of an empty
    // string.
    EXPECT_EQ(lastPathComponent(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(lastPathComponent(QStringLiteral("/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(lastPathComponent(QStringLiteral("b")), QStringLiteral("b"));
}

TEST(PanelLogicTest, FocusLossAnswer) {
    using A = FocusLossAnswer;
    struct Case {
        const char* name;
        FocusLoss loss;
        A expected;
    };
    // Starts from the default FocusLoss, which by itself leads to dismiss, and changes just the
    // fields a row is about.
    auto with = [](auto change) {
        FocusLoss loss;
        change(loss);
        return loss;
    };
    const std::vector<Case> cases = {
        {"a click outside", FocusLoss{}, A::dismiss},
        {"the hand-over after a dialog closed",
         with([](FocusLoss& l) { l.settlingAfterModal = true; }), A::takeFocusBack},
        {"the dialog itself took the focus", with([](FocusLoss& l) {
             // Both flags are set: an open dialog has to win over one that closed a moment ago.
             l.presentingModal = true;
             l.settlingAfterModal = true;
         }),
         A::stay},
        {"a menu is up", with([](FocusLoss& l) { l.presentingModal = true; }), A::stay},
        {"already hidden", with([](FocusLoss& l) {
             // A hidden panel must not take the keyboard back, even while settling.
             l.visible = false;
             l.settlingAfterModal = true;
         }),
         A::stay},
        {"Quick Look holds the focus", with([](FocusLoss& l) { l.quickLookVisible = true; }),
         A::stay},
        {"pinned", with([](FocusLoss& l) { l.pinned = true; }), A::stay},
        {"pinned, after a dialog", with([](FocusLoss& l) {
             // Pinning is checked before settling, so the panel stays without taking focus back.
             l.pinned = true;
             l.settlingAfterModal = true;
         }),
         A::stay},
        {"clicks outside keep it", with([](FocusLoss& l) { l.dismissOnClickOutside = false; }),
         A::stay},
    };
    for (const Case& c : cases) EXPECT_EQ(focusLossAnswer(c.loss), c.expected) << c.name;
}

}  // namespace
}  // namespace tarnix::panel
