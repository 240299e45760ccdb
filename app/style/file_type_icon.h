// FileTypeIcon: uniform tiles for common document, media, archive and code
// files — a rounded square in the colour of the type's family with a white
// (on light colours near-black) glyph — and the rule for which paths show the
// desktop's own icon instead (folders, applications, unknown extensions).
//
// The result list's icon cache is its user; tiles are drawn anew on every
// call, so callers cache them. Main thread only for makeTile.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnix::panel {

class FileTypeIcon {
  public:
    FileTypeIcon() = delete;

    struct Style {
        std::string_view symbol;  // symbol name of the glyph (see symbol_images.h)
        QColor color;             // opaque sRGB, the same in light and dark
        bool darkGlyph = false;   // the glyph is grey 0.12 instead of white

        bool operator==(const Style&) const = default;
    };

    // The style of an extension, compared without case; none for an
    // extension the table lacks (also one given with its dot, or empty).
    static std::optional<Style> style(std::string_view extension);
    static std::optional<Style> style(const QString& extension);

    // True when the desktop's icon is to be shown: a directory (kind 2 of
    // the engine's record kinds), an application (a ".app" bundle or a
    // ".desktop" entry), or an extension without a tile style (also a name
    // without any extension).
    static bool prefersWorkspaceIcon(std::string_view path, std::uint32_t kind);

    // The extension of a path's last component, lowercased: the text after
    // its last dot; empty when there is none, or when the only dot starts
    // the name (".bashrc").
    static QString pathExtension(std::string_view path);

    // A new square tile of size by size device-independent pixels, drawn
    // at twice that many pixels (device pixel ratio 2).
    static QImage makeTile(const Style& style, qreal size);
};

}  // namespace tarnix::panel
