// The design names its pictograms with symbol names ("photo.fill", "trash").
// One table maps each to a freedesktop icon name (symbolic icons, which are
// single-colour and can be tinted) or, where no common icon fits, to a short
// text glyph drawn here ("{ }", "</>").
//
// Main thread only (icon themes and fonts are GUI-thread objects).
#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <optional>
#include <string_view>

namespace tarnix::panel {

struct SymbolGlyph {
    std::string_view iconName;  // freedesktop icon name, or empty
    std::string_view text;      // drawn when there is no icon name
};

// The glyph of a symbol name; none for a name the table does not know.
std::optional<SymbolGlyph> symbolGlyph(std::string_view symbol);

// The symbol drawn in one colour, fitted into a box of the given size (in
// device-independent pixels) at the given device pixel ratio; a null image
// when the name is unknown or its icon is not installed.
QImage symbolImage(std::string_view symbol, QSizeF box, QColor color, qreal devicePixelRatio);

}  // namespace tarnix::panel
