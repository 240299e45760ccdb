#include "style/program_icon.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "program_icon_svg.h"

namespace tarnix::panel {

QIcon programIcon() {
    QSvgRenderer svg(QByteArray::fromRawData(kProgramIconSvg, sizeof kProgramIconSvg - 1));
    QIcon icon;
    if (!svg.isValid()) return icon;
    // Drawn at each size rather than scaled from one, so small tray slots
    // get crisp edges.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace tarnix::panel
