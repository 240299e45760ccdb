#include "preview/ui/tarnix_typography.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

#include "testing/drawn_glyphs.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

using qt_test::characterGlyphs;
using qt_test::drawnGlyphs;

// Names, paths, queries and commands as the panel shows them: every "-",
// "<" and ">" keeps its own glyph in every face the program draws with.
TEST(TarnixTypographyTest, TextIsDrawnCharacterForCharacter) {
    qt_test::widgetTestApp();
    const QString texts[] = {
        QStringLiteral("report--final.txt"), QStringLiteral("tarnix --toggle"),
        QStringLiteral("a -> b <- c"),       QStringLiteral("notes---old <=> new"),
        QStringLiteral("x != y >= z"),
    };
    const QFont fonts[] = {
        TarnixTypography::font(22, QFont::Normal), TarnixTypography::font(13, QFont::DemiBold),
        TarnixTypography::font(11.5, QFont::Bold), TarnixTypography::systemFont(12, QFont::Normal)};
    for (const QFont& font : fonts)
        for (const QString& text : texts)
            EXPECT_EQ(drawnGlyphs(font, text), characterGlyphs(font, text))
                << font.family().toStdString() << ": " << text.toStdString();
}

// The check above can fail: the program's face joins these characters when
// it is left to shape Latin text.
TEST(TarnixTypographyTest, TheFaceWouldJoinThemWhenShaped) {
    qt_test::widgetTestApp();
    QFont shaped = TarnixTypography::font(22, QFont::Normal);
    if (shaped.family() != QLatin1String(TarnixTypography::kFamily))
        GTEST_SKIP() << "Manrope (fonts-manrope) is not installed";
    shaped.setStyleStrategy(QFont::PreferDefault);
    const QString text = QStringLiteral("report--final.txt a -> b");
    EXPECT_NE(drawnGlyphs(shaped, text), characterGlyphs(shaped, text));
}

}  // namespace
}  // namespace tarnix::preview
