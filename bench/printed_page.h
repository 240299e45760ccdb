// A page of printed text as a scanner gives it: grey, 70 characters a
// line of contract words in DejaVu Serif, `lines` lines from the top. The
// same seed draws the same page. Needs a QGuiApplication (fonts).
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <random>

namespace tarnix::bench {

inline QImage printedPage(QSize size, int pixelFont, int lines, unsigned seed = 11) {
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(pixelFont);
    painter.setFont(font);
    std::mt19937 random(seed);
    const QStringList words = {
        QStringLiteral("tenant"),  QStringLiteral("shall"),   QStringLiteral("pay"),
        QStringLiteral("the"),     QStringLiteral("rent"),    QStringLiteral("monthly"),
        QStringLiteral("invoice"), QStringLiteral("12.50"),   QStringLiteral("notice"),
        QStringLiteral("period"),  QStringLiteral("of"),      QStringLiteral("thirty"),
        QStringLiteral("days"),    QStringLiteral("contract")};
    for (int l = 0; l < lines; ++l) {
        QString line;
        while (line.size() < 70) line += words[int(random() % words.size())] + u' ';
        painter.drawText(pixelFont * 3, pixelFont * 3 + l * pixelFont * 3 / 2, line);
    }
    return image;
}

}  // namespace tarnix::bench
