// TarnixTypography: the main program's one font provider.
//
// Serves the Manrope family (Debian's fonts-manrope) in four faces, registered
// for this process on the first request, and falls back to the system font
// when the family is missing.
//
// Sizes are the design's points. A design point is one device-independent
// pixel; Qt's point sizes are typographic (1/72 inch at the screen's logical
// dpi, 96 unless the desktop says otherwise), so a design size s becomes
// s * 72 / 96 typographic points and scales with the desktop's font dpi.
//
// Every font it hands out draws text character for character, without the
// ligatures that would join "--" or "->" into one glyph: names, paths,
// queries and commands must read as they are typed.
//
// Main thread only (fonts are made on the GUI thread).
#pragma once

#include <QFont>
#include <QString>

#include <string_view>

namespace tarnix::preview {

class TarnixTypography {
  public:
    TarnixTypography() = delete;

    // The face used for a weight: below medium "Regular", below semibold
    // "Medium", below bold "SemiBold", from bold up "Bold".
    static std::string_view face(QFont::Weight weight);

    // A Manrope face at the design size; the system font of that size with
    // exactly the requested weight when Manrope is not available.
    static QFont font(qreal size, QFont::Weight weight);

    // The system font of a design size and weight (also the fallback above).
    static QFont systemFont(qreal size, QFont::Weight weight);

    // A design size in typographic points (see above).
    static qreal pointSize(qreal designSize) { return designSize * 72.0 / 96.0; }

    // The folder the font files are registered from.
    static constexpr const char* kFontDir = "/usr/share/fonts/truetype/manrope";
    static constexpr const char* kFamily = "Manrope";
};

}  // namespace tarnix::preview
