#include "preview/ui/tarnix_typography.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include <array>

namespace tarnix::preview {

namespace {

constexpr std::array<std::string_view, 4> kFaces = {"Regular", "Medium", "SemiBold", "Bold"};

// Registers the four faces once per process; answers whether the family can
// be used afterwards (registered here or already known to fontconfig).
bool familyAvailable() {
    static const bool available = [] {
        for (std::string_view face : kFaces) {
            const QString file = QStringLiteral("%1/Manrope-%2.ttf")
                                     .arg(QLatin1String(TarnixTypography::kFontDir))
                                     .arg(QLatin1String(face.data(), qsizetype(face.size())));
            if (QFileInfo::exists(file)) QFontDatabase::addApplicationFont(file);  // errors ignored
        }
        return QFontDatabase::families().contains(QLatin1String(TarnixTypography::kFamily));
    }();
    return available;
}

// Drawn character for character: Manrope (and many a desktop's monospace
// face) join "--" into one long dash and "->" or "<-" into arrows through
// their ligatures and contextual alternates, which makes "report--final.txt"
// look like "report–final.txt" and a command shown as "tarnix --toggle" read
// as something else when typed. Latin text is drawn without shaping, so
// every character keeps its own glyph; scripts that need shaping (Arabic,
// the Indic scripts) still get it.
void drawCharacterForCharacter(QFont& font) {
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
}

QFont::Weight faceWeight(std::string_view face) {
    if (face == "Medium") return QFont::Medium;
    if (face == "SemiBold") return QFont::DemiBold;
    if (face == "Bold") return QFont::Bold;
    return QFont::Normal;
}

}  // namespace

std::string_view TarnixTypography::face(QFont::Weight weight) {
    if (weight < QFont::Medium) return kFaces[0];
    if (weight < QFont::DemiBold) return kFaces[1];
    if (weight < QFont::Bold) return kFaces[2];
    return kFaces[3];
}

QFont TarnixTypography::systemFont(qreal size, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPointSizeF(pointSize(size));
    f.setWeight(weight);
    drawCharacterForCharacter(f);
    return f;
}

QFont TarnixTypography::font(qreal size, QFont::Weight weight) {
    if (!familyAvailable()) return systemFont(size, weight);
    QFont f{QString::fromLatin1(kFamily)};
    f.setPointSizeF(pointSize(size));
    f.setWeight(faceWeight(face(weight)));
    drawCharacterForCharacter(f);
    return f;
}

}  // namespace tarnix::preview
