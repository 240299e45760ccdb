/*
 * Maps file extensions to a symbol and colour, and paints that pair as a rounded tile. Both
 * style() overloads end in one lookup in a table built on first use, and pathExtension() supplies
 * lowercased keys for paths. prefersWorkspaceIcon() uses the same lookup, so a path gets a tile
 * exactly when it is no folder or application and its extension has an entry. makeTile() needs
 * only a Style and keeps nothing between calls.
 */
#include "style/file_type_icon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <initializer_list>

#include "style/symbol_images.h"

namespace tarnix::panel {

namespace {

using Styles = QHash<QString, FileTypeIcon::Style>;

// Built once, on the first call, and constant afterwards. Keys must be lowercase, because lookups
// lowercase the extension first. Each Style holds a string_view of its symbol, which stays valid
// in copies because the names are string literals.
const Styles& styles() {
    static const Styles table = [] {
        Styles t;
        auto add = [&t](std::string_view symbol, std::uint32_t rgb,
                        std::initializer_list<const char*> exts, bool dark = false) {
            // Splits 0xRRGGBB into channels: 0x2563EB becomes 0x25, 0x63, 0xEB, that is 37, 99,
            // 235. Alpha is left opaque.
            const QColor c =
                QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
            // Every spelling gets an entry of its own. An extension listed twice would keep the
            // later style, since insert() replaces the value.
            for (const char* e : exts)
                t.insert(QString::fromLatin1(e), FileTypeIcon::Style{symbol, c, dark});
        };
        add("photo.fill", 0x2563EB, {"jpg", "jpeg"});
        add("photo.fill", 0x7C3AED, {"heic", "heif"});
        add("photo.fill", 0x4F46E5, {"tiff", "tif"});
        add("photo.artframe", 0x0891B2, {"png"});
        add("photo.artframe", 0x0D9488, {"webp"});
        add("photo.artframe", 0x78716C, {"bmp"});
        add("livephoto", 0xDB2777, {"gif"});
        add("square.grid.2x2", 0xD97706, {"ico"});
        add("camera.aperture", 0x1F2937, {"raw", "dng"});
        add("scribble.variable", 0xEA580C, {"svg"});
        add("play.rectangle", 0x007AFF, {"mov"});
        add("play.rectangle", 0xDC2626, {"mp4", "m4v"});
        add("film.fill", 0xEA580C, {"avi"});
        add("film.fill", 0x16A34A, {"mkv"});
        add("film.fill", 0x0D9488, {"webm"});
        add("tv.fill", 0x4F46E5, {"mpg", "mpeg"});
        add("tv.fill", 0x7C3AED, {"3gp"});
        add("music.quarternote.3", 0xEA580C, {"mp3"});
        add("music.quarternote.3", 0xDB2777, {"m4a", "aac"});
        add("music.quarternote.3", 0x9333EA, {"ogg"});
        add("waveform", 0x2563EB, {"wav"});
        add("waveform", 0x7C3AED, {"aiff", "aif"});
        add("waveform", 0x16A34A, {"flac"});
        add("waveform", 0x64748B, {"caf"});
        add("doc.richtext", 0xDC2626, {"pdf"});
        add("note.text", 0x0D9488, {"rtf"});
        add("doc.plaintext", 0x6B7280, {"txt"});
        add("text.alignleft", 0x2563EB, {"md"});
        add("doc.text.fill", 0x2B579A, {"doc", "docx"});
        add("doc.text.fill", 0x2563EB, {"odt"});
        add("doc.text.fill", 0xFF6B00, {"pages"});
        add("tablecells", 0x217346, {"xls", "xlsx"});
        add("tablecells", 0x548235, {"ods"});
        add("tablecells", 0x15A34A, {"numbers"});
        add("list.bullet.rectangle", 0x059669, {"csv"});
        add("list.bullet.rectangle", 0x0F766E, {"tsv"});
        add("rectangle.on.rectangle.angled", 0xC23E1C, {"ppt", "pptx"});
        add("rectangle.on.rectangle.angled", 0xC45911, {"odp"});
        add("rectangle.on.rectangle.angled", 0x0088CC, {"key"});
        add("book.closed.fill", 0xB45309, {"epub"});
        add("doc.zipper", 0xEA580C, {"zip"});
        add("cube.box.fill", 0x92400E, {"7z"});
        add("cube.box.fill", 0x7C3AED, {"rar"});
        // The trailing true selects the near-black glyph, for tiles too light for a white one.
        add("cube.box.fill", 0xCA8A04, {"tar"}, true);
        add("cube.box.fill", 0x16A34A, {"gz"});
        add("externaldrive.fill", 0x0EA5E9, {"dmg"});
        add("opticaldisc.fill", 0x64748B, {"iso"});
        add("shippingbox.fill", 0xD97706, {"pkg"});
        add("chevron.left.forwardslash.chevron.right", 0xE44D26, {"html", "htm"});
        add("paintpalette.fill", 0x264DE4, {"css"});
        add("curlybraces", 0xF0DB4F, {"js"}, true);
        add("curlybraces.square", 0xCA8A04, {"json"}, true);
        add("list.bullet.indent", 0xF97316, {"xml"});
        add("doc.badge.gearshape.fill", 0x64748B, {"plist"});
        return t;
    }();
    return table;
}

}  // namespace

std::optional<FileTypeIcon::Style> FileTypeIcon::style(const QString& extension) {
    const Styles& t = styles();
    // "JPG" finds "jpg", but ".jpg" finds nothing: the dot is not stripped here.
    const auto it = t.constFind(extension.toLower());
    if (it == t.constEnd()) return std::nullopt;
    return *it;
}

std::optional<FileTypeIcon::Style> FileTypeIcon::style(std::string_view extension) {
    return style(QString::fromUtf8(extension.data(), qsizetype(extension.size())));
}

QString FileTypeIcon::pathExtension(std::string_view path) {
    // Trailing slashes go first, so "/opt/Foo.app/" is cut to "/opt/Foo.app", then to "Foo.app",
    // and gives "app". The size test stops at a lone "/", which the next step reduces to an empty
    // name without an extension.
    std::string_view name = path;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    // Only the last dot counts: "archive.tar.gz" gives "gz". A name ending in its dot passes this
    // test and gives an empty extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    return QString::fromUtf8(ext.data(), qsizetype(ext.size())).toLower();
}

bool FileTypeIcon::prefersWorkspaceIcon(std::string_view path, std::uint32_t kind) {
    // Comes before the extension is looked at, so a folder called "shots.png" does not get a
    // picture tile.
    if (kind == 2) return true;
    const QString ext = pathExtension(path);
    if (ext == QLatin1String("app") || ext == QLatin1String("desktop")) return true;
    // An empty extension has no table entry either, so names like "Makefile" end up here with
    // true.
    return !style(ext).has_value();
}

QImage FileTypeIcon::makeTile(const Style& style, qreal size) {
    // Halves round away from zero: size 10.25 gives 20.5, hence 21 pixels. Zero and negative sizes
    // give a null image.
    const int pixels = int(std::lround(2 * size));
    if (pixels <= 0) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory cannot be allocated, and a painter could not be opened on it.
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    // Must be set before the painter opens: from here on drawing coordinates are
    // device-independent, so the code below works in units of size, not pixels.
    image.setDevicePixelRatio(2);
    {
        // The inner block ends the painter before the image is returned.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        // For size 32 the corner radius is 7.68 and the glyph box below is 18.56 wide.
        tile.addRoundedRect(QRectF(0, 0, size, size), 0.24 * size, 0.24 * size);
        p.fillPath(tile, style.color);
        const QColor glyphColor =
            style.darkGlyph ? QColor::fromRgbF(0.12f, 0.12f, 0.12f, 1.0f) : QColor(Qt::white);
        const qreal box = 0.58 * size;
        const QImage glyph = symbolImage(style.symbol, QSizeF(box, box), glyphColor, 2);
        // Without a glyph image the plain coloured tile is still returned.
        if (!glyph.isNull()) {
            // Centres by the size the glyph really has, not by the box: a glyph 18.56 by 12 on a
            // 32 tile is drawn at (6.72, 10).
            const QSizeF drawn = glyph.deviceIndependentSize();
            p.drawImage(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), glyph);
        }
    }
    return image;
}

}  // namespace tarnix::panel
