/*
 * Gathers the panel's colours, fonts and symbol drawing into one ListStyle for the result list.
 * The palette is read while currentListStyle() runs, and matchTint() derives the tint of matched
 * characters from the accent at that moment. A ListStyle kept across a change of appearance
 * therefore keeps its old tint, and a new call is needed.
 */
#include "style/list_style.h"

#include <QFontDatabase>

#include "style/glass.h"
#include "style/symbol_images.h"
#include "style/tarnix_typography.h"

namespace tarnix::panel {

namespace {

// Takes the family from the system's fixed-width font; only size and weight are set here.
QFont monospaced(qreal size, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(TarnixTypography::pointSize(size));
    f.setWeight(weight);
    return f;
}

}  // namespace

ListStyle currentListStyle() {
    ListStyle s;
    s.accentInk = Glass::accentInk.color();
    s.hoverFill = Glass::hoverFill.color();
    s.selectionFill = Glass::selectionFill.color();
    s.controlFill = Glass::controlFill.color();
    s.matchTint = matchTint(Glass::accent.color(), Glass::isDark());
    s.label = Glass::labelColor();
    s.secondaryLabel = Glass::secondaryLabelColor();
    s.tertiaryLabel = Glass::tertiaryLabelColor();
    s.title = Glass::titleFont();
    s.titleMatch = TarnixTypography::font(14, QFont::DemiBold);
    s.subtitle = Glass::subtitleFont();
    s.subtitleMatch = TarnixTypography::font(12, QFont::Medium);
    s.section = Glass::sectionFont();
    s.badge = Glass::badgeFont();
    s.badgeCapsule = TarnixTypography::font(10.5, QFont::Medium);
    s.lineage = TarnixTypography::font(11, QFont::Normal);
    s.score = monospaced(10.5, QFont::Medium);
    s.calcTitle = monospaced(17, QFont::Medium);
    s.calcSubtitle = monospaced(12, QFont::Normal);
    s.token = monospaced(11, QFont::Medium);
    s.keycap = TarnixTypography::systemFont(11.5, QFont::Medium);
    // Captures nothing, so it stays usable after this function returns. The box is square: 16
    // points asks for 16 by 16 at ratio 2, so up to 32 pixels a side.
    s.symbol = [](const std::string& symbol, int points, const QColor& tint) {
        return symbolImage(symbol, QSizeF(points, points), tint, 2);
    };
    return s;
}

// Moves each channel a fixed share of the way to white or black and keeps the alpha. A channel of
// 0.5 becomes 0.5 * 0.55 + 0.45 = 0.725 when dark and 0.5 * 0.70 = 0.35 when light.
QColor matchTint(const QColor& accent, bool dark) {
    const QColor rgb = accent.toRgb();
    const QColor target = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const float f = dark ? 0.45f : 0.30f;
    const auto mix = [f](float a, float b) { return a * (1 - f) + b * f; };
    return QColor::fromRgbF(mix(rgb.redF(), target.redF()), mix(rgb.greenF(), target.greenF()),
                            mix(rgb.blueF(), target.blueF()), rgb.alphaF());
}

}  // namespace tarnix::panel
