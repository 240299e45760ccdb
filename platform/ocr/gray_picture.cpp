#include "platform/ocr/gray_picture.h"

#include <algorithm>

namespace tarnix::platform::ocr {

QImage grayOnWhite(const QImage& picture) {
    if (picture.isNull() || picture.format() == QImage::Format_Grayscale8) return picture;
    // Both are 0xAARRGGBB with premultiplied colour (opaque for RGB32): over
    // white, each channel gains what the alpha leaves uncovered.
    const QImage colour = picture.format() == QImage::Format_RGB32 ||
                                  picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage grey(colour.size(), QImage::Format_Grayscale8);
    if (colour.isNull() || grey.isNull()) return {};
    const int width = colour.width();
    for (int y = 0; y < colour.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uchar* out = grey.scanLine(y);
        if (colour.format() == QImage::Format_RGB32) {
            // Kept apart so that the compiler makes it vector code.
            for (int x = 0; x < width; ++x) {
                const QRgb p = in[x];
                out[x] = static_cast<uchar>(
                    (((p >> 16) & 0xff) * 11 + ((p >> 8) & 0xff) * 16 + (p & 0xff) * 5) / 32);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const QRgb p = in[x];
                const int white = 255 - qAlpha(p);
                out[x] =
                    static_cast<uchar>(qGray(qRed(p) + white, qGreen(p) + white, qBlue(p) + white));
            }
        }
    }
    return grey;
}

}  // namespace tarnix::platform::ocr
