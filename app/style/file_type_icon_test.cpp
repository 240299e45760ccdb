/*
 * Checks the extension table, the choice between tile and desktop icon, and the pixels of drawn
 * tiles. The first two tests run rows of plain data through the lookups; the last draws tiles at
 * size 32 and samples positions worked out from the tile's proportions. Its final glyph check
 * depends on the installed icon theme and is skipped without it.
 */
#include "style/file_type_icon.h"

#include <gtest/gtest.h>

#include "style/symbol_images.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

TEST(FileTypeIconTest, ExtensionTable) {
    struct Case {
        const char* extension;
        // No colour means that no style is expected; symbol and darkGlyph are then not compared.
        std::optional<std::uint32_t> color;
        const char* symbol;
        bool darkGlyph;
    };
    const Case cases[] = {
        {"jpg", 0x2563EB, "photo.fill", false},
        {"JPG", 0x2563EB, "photo.fill", false},
        {"Heif", 0x7C3AED, "photo.fill", false},
        {"pdf", 0xDC2626, "doc.richtext", false},
        {"zip", 0xEA580C, "doc.zipper", false},
        {"tar", 0xCA8A04, "cube.box.fill", true},
        {"js", 0xF0DB4F, "curlybraces", true},
        {"json", 0xCA8A04, "curlybraces.square", true},
        {"plist", 0x64748B, "doc.badge.gearshape.fill", false},
        {".jpg", std::nullopt, "", false},
        {"", std::nullopt, "", false},
        {"xyz", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        const auto style = FileTypeIcon::style(std::string_view(c.extension));
        // An ASSERT, because the lines below dereference both the style and the expected colour.
        ASSERT_EQ(style.has_value(), c.color.has_value()) << c.extension;
        if (!style) continue;
        // rgb() carries the alpha in its top byte; the mask leaves the 0xRRGGBB form used in the
        // table.
        EXPECT_EQ(style->color.rgb() & 0xFFFFFF, *c.color) << c.extension;
        EXPECT_EQ(style->symbol, c.symbol) << c.extension;
        EXPECT_EQ(style->darkGlyph, c.darkGlyph) << c.extension;
        // Catches a table entry whose symbol name has no glyph defined for it.
        EXPECT_TRUE(symbolGlyph(style->symbol).has_value()) << "no glyph for " << style->symbol;
    }
}

TEST(FileTypeIconTest, WhichPathsShowTheDesktopIcon) {
    struct Case {
        const char* path;
        std::uint32_t kind;
        bool workspace;
    };
    // The upper-case ".APP" and ".PDF" rows check that case is ignored on the way from path to
    // style.
    const Case cases[] = {
        {"/home/u/shots.png", 2, true},  // a folder, whatever its name
        {"/opt/Calendar.APP", 1, true},
        {"/usr/share/applications/org.gnome.Calculator.desktop", 1, true},
        {"/home/u/report.PDF", 1, false},
        {"/home/u/notes.xyz", 1, true},
        {"/home/u/Makefile", 1, true},  // no extension
        {"/home/u/.bashrc", 1, true},   // a leading dot is no extension
        {"/home/u/archive.tar", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypeIcon::prefersWorkspaceIcon(c.path, c.kind), c.workspace) << c.path;
}

TEST(FileTypeIconTest, TileGeometryAndGlyphColour) {
    panelTestApp();
    const auto pdf = FileTypeIcon::style(std::string_view("pdf"));
    ASSERT_TRUE(pdf);
    const QImage tile = FileTypeIcon::makeTile(*pdf, 32);
    EXPECT_EQ(tile.size(), QSize(64, 64));
    EXPECT_EQ(tile.devicePixelRatio(), 2.0);
    // Pixel (2, 2) has its centre at 1.25, 1.25 in tile units. That is about 9.1 from the corner
    // circle's centre at 7.68, 7.68, beyond the radius of 7.68.
    EXPECT_EQ(tile.pixelColor(2, 2).alpha(), 0);                    // outside the rounded corner
    // Row 4 lies about 2.25 units down, while the glyph box starts at (32 - 18.56) / 2 = 6.72.
    EXPECT_EQ(tile.pixelColor(32, 4).rgb() & 0xFFFFFF, 0xDC2626u);  // tile, above the glyph box
    EXPECT_EQ(FileTypeIcon::makeTile(*pdf, 10.25).width(), 21);

    // The glyph is white on most tiles and near-black on light ones: the
    // centre region holds glyph pixels of that colour when the icon exists.
    auto glyphPixels = [](const QImage& image, bool dark) {
        int n = 0;
        // Samples the middle 32 by 32 of the 64 by 64 pixels, away from the transparent corners.
        for (int y = 16; y < 48; ++y)
            for (int x = 16; x < 48; ++x) {
                const int lightness = image.pixelColor(x, y).lightness();
                // The bounds keep the tile's own colour out of the count: lightness is about 103
                // for the json tile and 123 for zip, against about 31 for the dark glyph and 255
                // for white.
                if (dark ? lightness < 70 : lightness > 245) ++n;
            }
        return n;
    };
    const QImage json = FileTypeIcon::makeTile(*FileTypeIcon::style(std::string_view("json")), 32);
    EXPECT_GT(glyphPixels(json, true), 0);
    const QImage zip = FileTypeIcon::makeTile(*FileTypeIcon::style(std::string_view("zip")), 32);
    // Leaves the test here, so the json check above runs with or without the theme.
    if (symbolImage("doc.zipper", {10, 10}, Qt::white, 1).isNull())
        GTEST_SKIP() << "no symbolic icon theme installed (adwaita-icon-theme)";
    EXPECT_GT(glyphPixels(zip, false), 0);
}

}  // namespace
}  // namespace tarnix::panel
