/*
 * Checks grayOnWhite on small one-colour pictures in several pixel formats, then on the inputs it
 * hands back unchanged. The expected greys follow qGray, (11 r + 16 g + 5 b) / 32, once the colour
 * is laid on white.
 */
#include "platform/ocr/gray_picture.h"

#include <gtest/gtest.h>

namespace tarnix::platform::ocr {
namespace {

TEST(GrayPictureTest, ColoursTurnGreyAndTransparencyTurnsWhite) {
    // (40, 160, 220) gives (440 + 2560 + 1100) / 32 = 128. Black at alpha 128 gains 255 - 128 =
    // 127 in each channel, so it reads 127. RGB32 takes the loop without alpha, while ARGB32 and
    // RGB888 are first converted to premultiplied ARGB.
    const struct {
        const char* name;
        QImage::Format format;
        QRgb colour;  // as QImage::setPixel takes it for the format
        int grey;
    } cases[] = {
        {"white", QImage::Format_RGB32, qRgb(255, 255, 255), 255},
        {"black", QImage::Format_RGB32, qRgb(0, 0, 0), 0},
        {"red", QImage::Format_RGB32, qRgb(255, 0, 0), qGray(255, 0, 0)},
        {"a mixed colour", QImage::Format_RGB32, qRgb(40, 160, 220), qGray(40, 160, 220)},
        {"opaque with alpha", QImage::Format_ARGB32, qRgba(40, 160, 220, 255), qGray(40, 160, 220)},
        {"transparent black", QImage::Format_ARGB32, qRgba(0, 0, 0, 0), 255},
        {"half-covered black", QImage::Format_ARGB32, qRgba(0, 0, 0, 128), 127},
        {"premultiplied", QImage::Format_ARGB32_Premultiplied, qRgba(0, 0, 0, 0), 255},
        {"three bytes a pixel", QImage::Format_RGB888, qRgb(40, 160, 220), qGray(40, 160, 220)},
    };
    for (const auto& c : cases) {
        // An odd width: rows are padded, and only the pixels count.
        QImage picture(5, 3, c.format);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, c.colour);
        const QImage grey = grayOnWhite(picture);
        ASSERT_EQ(grey.format(), QImage::Format_Grayscale8) << c.name;
        ASSERT_EQ(grey.size(), picture.size()) << c.name;
        // One step of tolerance leaves room for rounding in the format conversion.
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                EXPECT_NEAR(grey.constScanLine(y)[x], c.grey, 1) << c.name << " " << x << "," << y;
    }
}

TEST(GrayPictureTest, GreyAndNullPicturesComeBackAsTheyAre) {
    QImage grey(4, 2, QImage::Format_Grayscale8);
    grey.fill(77);
    // Grayscale8 input skips the weighting, so 77 must come back exactly, with no tolerance.
    EXPECT_EQ(grayOnWhite(grey), grey);
    EXPECT_TRUE(grayOnWhite(QImage()).isNull());
}

}  // namespace
}  // namespace tarnix::platform::ocr
