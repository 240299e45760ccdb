/*
 * Checks what a file hit row shows as plain data, without painting a row. The tests build a Hit
 * with the support helper, set its flags, spans or lineage line, and compare the strings, badges
 * and ranges that hitCellText returns. A span is thereby followed through the folder shift and the
 * spelling out of control characters. The last two tests leave hits aside: one runs elideRuns with
 * real font metrics, the other checks the colour arithmetic of matchTint.
 */
#include "results/result_delegate.h"

#include <gtest/gtest.h>

#include "results/results_test_support.h"

namespace tarnix::panel {
namespace {

using engine_client::Span;
using test::hit;

// The same bit means different things in the two flag words: 0x10 in flags is an offline volume,
// in hitFlags a deleted hit. The last case sets it in both, so a mix-up or a changed badge order
// fails there.
TEST(ResultCellsTest, BadgesFollowTheFlagsInTheirOrder) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint16_t hitFlags;
        std::optional<std::string> volume;
        QStringList badges;
    };
    const std::vector<Case> cases{
        {"none", 0, 0, {}, {}},
        {"hidden", 0x01, 0, {}, {"hidden"}},
        {"cloud", 0x02, 0, {}, {"in iCloud"}},
        {"offline, named", 0x10, 0, "Backup", {"on Backup"}},
        {"offline, unnamed", 0x10, 0, {}, {"on offline volume"}},
        {"acronym", 0, 0x08, {}, {"acronym"}},
        {"recent", 0, 0x04, {}, {"recent"}},
        {"content", 0, 0x40, {}, {"content"}},
        {"active project", 0, 0x80, {}, {"active project"}},
        {"deleted", 0, 0x10, {}, {"Trash"}},
        {"renamed and exact name give none", 0, 0x20 | 0x01, {}, {}},
        {"all, in order",
         0x01 | 0x02 | 0x10,
         0x08 | 0x04 | 0x40 | 0x80 | 0x10,
         "USB",
         {"hidden", "in iCloud", "on USB", "acronym", "recent", "content", "active project",
          "Trash"}},
    };
    for (const auto& c : cases) {
        Hit h = hit("/v/file.txt", 1, c.hitFlags);
        h.flags = c.flags;
        h.volumeName = c.volume;
        EXPECT_EQ(hitCellText(h, false).badges, c.badges) << c.name;
    }
}

// A name or folder that lies with direction or control characters shows
// them: "photo<U+202E>gpj.sh" cannot read "photohs.jpg", and the matched
// letters stay marked where they are.
TEST(ResultCellsTest, NamesShowTheirDirectionAndControlCharacters) {
    Hit h = hit(QString::fromUtf16(u"/d\u202Eir/tab\there/photo\u202Egpj.sh").toStdString());
    // The name has 12 UTF-16 units, with the override at index 5 and "sh" at 10. The override
    // grows from one unit to eight, so "sh" moves to 17 while "pho", ahead of it, stays at 0.
    h.spans = {Span{0, 0, 0, 3}, Span{0, 0, 10, 2}};  // "pho" and "sh" of the name
    h.lineageLine = QString::fromUtf16(u"was x\u202Etxt.exe · renamed 3 h ago").toStdString();
    const HitCellText c = hitCellText(h, false);
    EXPECT_EQ(c.name, QStringLiteral("photo<U+202E>gpj.sh"));
    EXPECT_EQ(c.nameMatches, (std::vector<TextRange>{{0, 3}, {17, 2}}));
    EXPECT_EQ(c.folder, QString::fromUtf16(u"/d<U+202E>ir/tab\u2409here"));
    EXPECT_EQ(c.lineage, QStringLiteral("was x<U+202E>txt.exe · renamed 3 h ago"));
}

// The deleted flag picks the lineage wording, and the argument only tells the first row of the
// deleted block from the rest.
TEST(ResultCellsTest, DeletedHitsShowWhereTheyWere) {
    const Hit gone = hit("/a/gone.txt", 1, engine_client::kHitDeleted);
    EXPECT_EQ(hitCellText(gone, true).lineage,
              QStringLiteral("Recently deleted · last known location"));
    EXPECT_EQ(hitCellText(gone, false).lineage, QStringLiteral("Last known location"));
    EXPECT_TRUE(hitCellText(gone, false).deleted);
    Hit renamed = hit("/a/new.txt");
    renamed.lineageLine = "was old.txt · renamed 3 days ago";
    EXPECT_EQ(hitCellText(renamed, false).lineage,
              QStringLiteral("was old.txt · renamed 3 days ago"));
    EXPECT_TRUE(hitCellText(hit("/a/x"), false).lineage.isEmpty());
}

TEST(ResultCellsTest, FolderLineEmphasisesParentAndPathMatches) {
    // The file lies directly in Projects; a match at the start of the
    // folder's name lands on the "P" of Projects in the folder line.
    Hit h = hit("/home/ann/Projects/plan.md");
    // The last component of the folder starts at 10, so the field 1 span at 0 becomes 10 to 14.
    // The field 2 span already counts from the start of the path and keeps its place; field 0
    // belongs to the name.
    h.spans = {Span{1, 0, 0, 4}, Span{2, 1, 1, 4}, Span{0, 2, 0, 4}};
    const HitCellText c = hitCellText(h, false);
    EXPECT_EQ(c.folder, QStringLiteral("/home/ann/Projects"));
    ASSERT_EQ(c.folderMatches.size(), 2u);
    EXPECT_EQ(c.folder.mid(c.folderMatches[0].location, c.folderMatches[0].length),
              QStringLiteral("Proj"));
    EXPECT_EQ(c.folder.mid(c.folderMatches[1].location, c.folderMatches[1].length),
              QStringLiteral("home"));
    EXPECT_EQ(c.nameMatches, (std::vector<TextRange>{{0, 4}}));

    // The shift counts UTF-16 units of the folder path: "Ärger/報告" moves a
    // span of the folder's name by the length of "/home/Ärger/".
    Hit wide = hit("/home/Ärger/報告/x.txt");
    // The shift is 12 units, so start 1 becomes 13. Counting UTF-8 bytes would shift by 13 and
    // miss the character.
    wide.spans = {Span{1, 0, 1, 1}};
    const HitCellText w = hitCellText(wide, false);
    ASSERT_EQ(w.folderMatches.size(), 1u);
    EXPECT_EQ(w.folder.mid(w.folderMatches[0].location, w.folderMatches[0].length),
              QStringLiteral("告"));

    // A span of the parent's name in a file at the root shifts by nothing.
    Hit top = hit("/x.txt");
    top.spans = {Span{1, 0, 0, 1}};
    EXPECT_TRUE(hitCellText(top, false).folderMatches.empty());
}

TEST(ResultCellsTest, ElisionKeepsEmphasisOnTheCharactersStillShown) {
    // Qt's font classes need a QGuiApplication, so this call comes before the first QFont.
    panelTestApp();
    QFont font;
    font.setPixelSize(10);
    const QFontMetricsF m(font);
    const QString path =
        QStringLiteral("/home/ann/Projects/2024/clients/northwind/reports/quarterly");
    const std::vector<TextRange> ranges{{1, 4},
                                        {path.indexOf(QStringLiteral("northwind")), 9},
                                        {path.size() - 9, 9}};  // home, northwind, quarterly
    const ElidedRuns fits = elideRuns(path, ranges, Qt::ElideMiddle, m, 10000);
    EXPECT_EQ(fits.text, path);
    EXPECT_EQ(fits.ranges, ranges);

    const ElidedRuns cut =
        elideRuns(path, ranges, Qt::ElideMiddle, m, m.horizontalAdvance(path) / 2);
    ASSERT_TRUE(cut.text.contains(QChar(0x2026)));
    EXPECT_LT(cut.text.size(), path.size());
    for (const auto& r : cut.ranges) {
        const QString shown = cut.text.mid(r.location, r.length);
        EXPECT_FALSE(shown.contains(QChar(0x2026))) << "the ellipsis is never emphasised";
        EXPECT_TRUE(path.contains(shown));
    }
    // elideRuns keeps the order of the ranges, so the first and last survivors are those nearest
    // the two ends of the path.
    EXPECT_EQ(cut.text.mid(cut.ranges.front().location, cut.ranges.front().length),
              QStringLiteral("home"));
    EXPECT_EQ(cut.text.mid(cut.ranges.back().location, cut.ranges.back().length),
              QStringLiteral("quarterly"));

    // The range ends at 22 of 25 units, inside the part cut away, so its end is pulled back to the
    // last character kept.
    const ElidedRuns tail =
        elideRuns(QStringLiteral("a-very-long-file-name.txt"), {{2, 20}}, Qt::ElideRight, m, 40);
    ASSERT_EQ(tail.ranges.size(), 1u);
    EXPECT_LT(tail.ranges[0].end(), tail.text.size()) << "the emphasis stops before the ellipsis";
}

TEST(ResultCellsTest, MatchTintBlendsTheAccentTowardsTheAppearance) {
    const QColor accent(0x00, 0x85, 0x78);
    const QColor light = matchTint(accent, false);
    // Green is 133/255, about 0.522, and 0.7 of it is about 0.365. In dark mode the accent's zero
    // red shows the added 0.45 alone.
    EXPECT_NEAR(light.greenF(), 0x85 / 255.0 * 0.7, 1e-3);
    const QColor dark = matchTint(accent, true);
    EXPECT_NEAR(dark.redF(), 0.45, 1e-3);
    EXPECT_NEAR(dark.blueF(), 0x78 / 255.0 * 0.55 + 0.45, 1e-3);
}

}  // namespace
}  // namespace tarnix::panel
