// The colours, fonts and symbol drawing the result list paints with, taken
// from the panel's palette and typography for the current appearance.
#pragma once

#include <functional>
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>

namespace tarnix::panel {

struct ListStyle {
    QColor accentInk;
    QColor hoverFill;
    QColor selectionFill;
    QColor controlFill;
    QColor matchTint;  // emphasised characters of file names
    QColor label;
    QColor secondaryLabel;
    QColor tertiaryLabel;

    QFont title;          // names and titles
    QFont titleMatch;     // matched characters of names: semibold
    QFont subtitle;       // paths and subtitles
    QFont subtitleMatch;  // matched characters of paths: medium
    QFont section;        // header rows
    QFont badge;          // badge labels and accessory texts of launcher rows
    QFont badgeCapsule;   // text inside a file hit's badge: 10.5 pt medium
    QFont lineage;        // 11 pt regular
    QFont score;          // monospaced 10.5 pt medium
    QFont calcTitle;      // monospaced 17 pt medium
    QFont calcSubtitle;   // monospaced 12 pt regular
    QFont token;          // monospaced 11 pt medium
    QFont keycap;         // 11.5 pt medium

    // A named symbol drawn at `points` in `tint`; a null image when unknown.
    std::function<QImage(const std::string& symbol, int points, const QColor& tint)> symbol;
};

// The list's style for the current appearance, from the panel's palette and
// typography. Main thread only.
ListStyle currentListStyle();

// The tint of matched characters: the accent blended with white by 0.45 on
// a dark appearance, with black by 0.30 on a light one.
QColor matchTint(const QColor& accent, bool dark);

}  // namespace tarnix::panel
