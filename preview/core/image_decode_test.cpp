/*
 * Writes small image files into a test folder and runs them through the size, thumbnail,
 * classification and Quick Look functions. Valid pictures are encoded by Qt, while broken ones are
 * cut short, built by hand or plain text under an image extension. The cases show that a size can
 * be known for a picture that yields no thumbnail.
 */
#include "preview/core/image_decode.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#include "preview/core/classifier.h"
#include "preview/core/file_readers.h"
#include "preview/core/preview_test_files.h"
#include "preview/core/quick_look_facts.h"

namespace tarnix::preview {
namespace {

QImage stripes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // Columns four pixels wide alternate between two colours: x from 0 to 3 has the second one, x
    // from 4 to 7 the first.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, (x / 4) % 2 ? 0xff2060a0 : 0xfff0c040);
    return image;
}

// The turn is handed to the writer as a transformation, and the pixels of `image` are not rotated
// here.
QByteArray encoded(const QImage& image, const char* format,
                   QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return buffer.data();
}

// One PNG chunk: length, type, data and the CRC-32 of type and data.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    const QByteArray body = type + data;
    quint32 crc = 0xffffffffu;
    for (char c : body) {
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives all ones or zero, so the polynomial is mixed in
        // only when the bit shifted out was set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    char head[4], tail[4];
    qToBigEndian(quint32(data.size()), head);
    // The checksum starts as all ones and is inverted at the end, and PNG stores it big-endian
    // like the length.
    qToBigEndian(crc ^ 0xffffffffu, tail);
    return QByteArray(head, 4) + body + QByteArray(tail, 4);
}

// A PNG whose header claims `w` × `h` pixels, with a few bytes of pixel data.
QByteArray pngHeader(quint32 w, quint32 h) {
    char dims[8];
    qToBigEndian(w, dims);
    qToBigEndian(h, dims + 4);
    // The explicit lengths keep the zero bytes, at which a plain C string would end.
    const QByteArray ihdr = QByteArray(dims, 8) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", QByteArray(16, '\0')) + pngChunk("IEND", {});
}

TEST(ImageDecode, ThumbnailsAndPixelSizes) {
    test::Files files;
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize pixels;    // the header's size, as shown
        bool thumbnail;  // an image comes out
    };
    const QImage wide = stripes(40, 20);
    const QByteArray png = encoded(wide, "png");
    const Case cases[] = {
        {"plain.png", png, {40, 20}, true},
        // EXIF orientation 6: stored 40 × 20, shown turned, 20 × 40.
        {"turned.jpg",
         encoded(wide, "jpeg", QImageIOHandler::TransformationRotate90),
         {20, 40},
         true},
        {"photo.webp", encoded(wide, "webp"), {40, 20}, true},
        {"cut.png", png.left(png.size() / 2), {40, 20}, false},
        // A header that claims ten billion pixels is never decoded.
        {"huge.png", pngHeader(100000, 100000), {100000, 100000}, false},
        {"fake.heic", "not a heif file", {}, false},
        {"fake.nef", "not a raw file", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.write(QString::fromLatin1(c.name), c.bytes);
        // The cut file still has a size, because the header lies in the half that was kept.
        EXPECT_EQ(readers::pixelSize(path), c.pixels);
        const auto thumb = readers::makeThumbnail(path);
        // A missing thumbnail and a null image both count as none. The assertion stops the test
        // before the dereference below.
        ASSERT_EQ(thumb.has_value() && !thumb->isNull(), c.thumbnail);
        if (c.thumbnail) {
            // The samples are small, so the thumbnail keeps their size; turned.jpg must come out
            // as 20 × 40, with its orientation applied.
            EXPECT_EQ(thumb->size(), c.pixels);
        }
    }
    // A picture that cannot be made goes to Quick Look.
    EXPECT_TRUE(std::holds_alternative<kind::GenericQL>(
        PreviewClassifier::classify(files.path("cut.png"))));
    EXPECT_TRUE(
        std::holds_alternative<kind::Image>(PreviewClassifier::classify(files.path("turned.jpg"))));
}

TEST(ImageDecode, QuickLookFactsAndThumbnail) {
    test::Files files;
    const QString png = files.write("shot.png", encoded(stripes(1200, 600), "png"));
    const QuickLookFacts facts = quickLookFacts(png);
    EXPECT_EQ(facts.name, QStringLiteral("shot.png"));
    EXPECT_FALSE(facts.kind.isEmpty());
    EXPECT_FALSE(facts.size.isEmpty());
    const auto thumb = quickLookThumbnail(png, 300);
    ASSERT_TRUE(thumb);
    // The longer side shrinks from 1200 to 300, a quarter, so the height goes from 600 to 150.
    EXPECT_EQ(thumb->size(), QSize(300, 150));
    // Two bytes that are no picture give no thumbnail rather than an empty one.
    EXPECT_FALSE(quickLookThumbnail(files.write("notes.bin", "\x01\x02"), 300));
    EXPECT_EQ(quickLookFacts(files.mkdir("folder")).kind, QStringLiteral("Folder"));
}

}  // namespace
}  // namespace tarnix::preview
