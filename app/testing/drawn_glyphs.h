// Tests only: the glyphs a font draws a text with, as a widget lays it out,
// and the glyphs its characters have one by one. Equal lists mean the text
// is drawn character for character (no ligature joined "--" or "->").
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <vector>

namespace tarnix::qt_test {

inline std::vector<quint32> drawnGlyphs(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<quint32> out;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes()) out.push_back(glyph);
    return out;
}

inline std::vector<quint32> characterGlyphs(const QFont& font, const QString& text) {
    const QList<quint32> glyphs = QRawFont::fromFont(font).glyphIndexesForString(text);
    return {glyphs.begin(), glyphs.end()};
}

}  // namespace tarnix::qt_test
