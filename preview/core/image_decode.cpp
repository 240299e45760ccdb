/*
 * Reads pixel sizes and turns HEIF and camera raw files into bitmaps bounded by a longest side.
 * The lower-cased extension picks the library, and the path is opened once as a RegularFile whose
 * descriptor the chosen reader then uses. HEIF goes straight to its pixels, while raw tries the
 * embedded preview before the sensor data. Small structs own the library handles, so an early
 * return releases them, and pixels are copied into a QImage before that happens.
 */
#include "preview/core/image_decode.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <array>
#include <memory>

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include "preview/core/regular_file.h"

namespace tarnix::preview::readers {

namespace {

constexpr std::array kHeif = {"heic", "heif", "hif", "avif"};
constexpr std::array kRaw = {"dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2"};

// The comparison is exact and the lists are lower case, so callers pass a lower-cased extension
// without its dot.
template <typename List>
bool listed(const List& list, const QString& ext) {
    for (const char* e : list)
        if (ext == QLatin1String(e)) return true;
    return false;
}

QString extensionOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

// The libraries open by name: they get the checked descriptor's own name,
// so what they read is the regular file that was checked.
QByteArray descriptorPath(const RegularFile& file) {
    // The name refers to the file only while the descriptor is open, so the RegularFile must
    // outlive each use of the path.
    return QByteArray("/proc/self/fd/") + QByteArray::number(file.fd());
}

// Shrinks only, never enlarges: with a limit of 1500, 6000 × 4000 becomes 1500 × 1000 and 800 ×
// 600 stays as it is.
QImage fitted(QImage image, int maxPixels) {
    if (image.width() > maxPixels || image.height() > maxPixels)
        return image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The 64-bit parameters keep the product from overflowing int: 100000 × 100000 is ten billion and
// is refused. Empty or negative sizes are refused too.
bool tooManyPixels(qint64 width, qint64 height) {
    return width <= 0 || height <= 0 || width * height > kMaxSourcePixels;
}

// --- HEIF ---------------------------------------------------------------

struct HeifImage {
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    // The handle may still be null when open() failed part way, and it is released before the
    // context it came from.
    ~HeifImage() {
        if (handle) heif_image_handle_release(handle);
        heif_context_free(context);
    }
    bool open(const QByteArray& path) {
        if (!context) return false;
        // This limit has to be set before the read to apply to it.
        heif_context_set_maximum_image_size_limit(context, 32768);
        if (heif_context_read_from_file(context, path.constData(), nullptr).code != heif_error_Ok)
            return false;
        return heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
    }
};

QSize heifSize(const QByteArray& path) {
    HeifImage heif;
    if (!heif.open(path)) return {};
    return {heif_image_handle_get_width(heif.handle), heif_image_handle_get_height(heif.handle)};
}

std::optional<QImage> decodeHeif(const QByteArray& path, int maxPixels) {
    HeifImage heif;
    if (!heif.open(path)) return std::nullopt;
    // The claimed size is checked before decoding, which is the step that allocates the full
    // bitmap.
    if (tooManyPixels(heif_image_handle_get_width(heif.handle),
                      heif_image_handle_get_height(heif.handle)))
        return std::nullopt;
    heif_image* image = nullptr;
    if (heif_decode_image(heif.handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    // The QImage built below only wraps this image's plane, so its copy() has to be made while the
    // owner is alive.
    std::unique_ptr<heif_image, decltype(&heif_image_release)> owned(image, &heif_image_release);
    int stride = 0;
    const std::uint8_t* data =
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    // The size comes from the decoded plane, not the handle, because it must match the data and
    // stride.
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0) return std::nullopt;
    // The decoded image is turned and mirrored by the file's own transforms.
    return fitted(QImage(data, w, h, stride, QImage::Format_RGBA8888).copy(), maxPixels);
}

// --- camera raw -----------------------------------------------------------

struct RawImage {
    // A failed init leaves null here, which open() reports as failure; size() needs a successful
    // open().
    libraw_data_t* raw = libraw_init(0);
    ~RawImage() {
        if (raw) libraw_close(raw);
    }
    bool open(const QByteArray& path) {
        return raw && libraw_open_file(raw, path.constData()) == LIBRAW_SUCCESS;
    }
    // The size as shown: width and height swap for a picture turned by 90°.
    QSize size() const {
        const QSize s(raw->sizes.width, raw->sizes.height);
        // Bit 4 is set in the quarter turns 5 and 6 but not in the half turn 3, so 6000 × 4000
        // with flip 6 gives 4000 × 6000.
        return (raw->sizes.flip & 4) ? s.transposed() : s;
    }
};

struct RawMemImage {
    libraw_processed_image_t* image = nullptr;
    ~RawMemImage() {
        if (image) libraw_dcraw_clear_mem(image);
    }
};

QImage fromBitmap(const libraw_processed_image_t& bitmap) {
    // Only three 8-bit channels fit the format below. The row length is passed as width × 3
    // because QImage would otherwise expect rows padded to four bytes.
    if (bitmap.colors != 3 || bitmap.bits != 8) return {};
    return QImage(bitmap.data, bitmap.width, bitmap.height, bitmap.width * 3, QImage::Format_RGB888)
        .copy();
}

// The camera's embedded preview, when it is large enough to stand in.
QImage rawPreview(RawImage& raw, int maxPixels) {
    if (libraw_unpack_thumb(raw.raw) != LIBRAW_SUCCESS) return {};
    int error = 0;
    RawMemImage thumb{libraw_dcraw_make_mem_thumb(raw.raw, &error)};
    if (!thumb.image) return {};
    QImage image;
    if (thumb.image->type == LIBRAW_IMAGE_JPEG) {
        // The byte array borrows the thumbnail's memory without copying; `thumb` is declared
        // earlier and so outlives the buffer and the reader.
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(thumb.image->data),
                                                   qsizetype(thumb.image->data_size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        const QSize size = reader.size();
        if (!size.isValid() || tooManyPixels(size.width(), size.height())) return {};
        // The JPEG reader is told the target size so that it scales while reading, and no
        // full-size image has to be kept.
        if (size.width() > maxPixels || size.height() > maxPixels)
            reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
        image = reader.read();
    } else if (thumb.image->type == LIBRAW_IMAGE_BITMAP) {
        image = fromBitmap(*thumb.image);
    }
    if (image.isNull() || std::max(image.width(), image.height()) < 1024) return {};
    // The preview is stored as the sensor saw it; the raw's flip turns it.
    QTransform turn;
    // Positive angles turn clockwise: flip 6 is a quarter turn clockwise, 5 one counterclockwise,
    // 3 a half turn. Other values leave the image unturned.
    switch (raw.raw->sizes.flip) {
        case 3:
            turn.rotate(180);
            break;
        case 5:
            turn.rotate(-90);
            break;
        case 6:
            turn.rotate(90);
            break;
        default:
            break;
    }
    if (!turn.isIdentity()) image = image.transformed(turn);
    return fitted(std::move(image), maxPixels);
}

std::optional<QImage> decodeRaw(const QByteArray& path, int maxPixels) {
    RawImage raw;
    if (!raw.open(path)) return std::nullopt;
    const QSize size = raw.size();
    // Checked on the header's size, before the preview or the sensor data is unpacked.
    if (tooManyPixels(size.width(), size.height())) return std::nullopt;
    QImage preview = rawPreview(raw, maxPixels);
    if (!preview.isNull()) return preview;
    // No usable preview: a half-size decode of the sensor data.
    raw.raw->params.half_size = 1;
    // The half-size setting must be in place before processing. Unpacking loads the sensor data,
    // processing renders it, and only then can a bitmap be made from it.
    if (libraw_unpack(raw.raw) != LIBRAW_SUCCESS || libraw_dcraw_process(raw.raw) != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    RawMemImage bitmap{libraw_dcraw_make_mem_image(raw.raw, &error)};
    if (!bitmap.image) return std::nullopt;
    QImage image = fromBitmap(*bitmap.image);
    if (image.isNull()) return std::nullopt;
    return fitted(std::move(image), maxPixels);
}

}  // namespace

bool isHeifOrRawExtension(const QString& ext) {
    return listed(kHeif, ext) || listed(kRaw, ext);
}

// Reports the size without applying kMaxSourcePixels, so a huge picture still gets its true
// dimensions.
QSize pixelSize(const QString& path) {
    RegularFile file(path);
    if (!file.ok()) return {};
    const QString ext = extensionOf(path);
    if (listed(kHeif, ext)) return heifSize(descriptorPath(file));
    if (listed(kRaw, ext)) {
        RawImage raw;
        if (!raw.open(descriptorPath(file))) return {};
        return raw.size();
    }
    QFile device;
    // The descriptor belongs to `file`, so QFile must not close it.
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // size() gives the stored size even with auto-transform on, hence the swap below. The tested
    // flag is also part of the 270° turn.
    QSize size = reader.size();
    // A picture turned by 90° shows its sides swapped.
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

std::optional<QImage> decodeHeifOrRaw(const QString& path, int maxPixels) {
    const QString ext = extensionOf(path);
    if (!isHeifOrRawExtension(ext)) return std::nullopt;
    RegularFile file(path);
    if (!file.ok()) return std::nullopt;
    if (listed(kHeif, ext)) return decodeHeif(descriptorPath(file), maxPixels);
    // The extension check above leaves only raw once HEIF is ruled out.
    return decodeRaw(descriptorPath(file), maxPixels);
}

}  // namespace tarnix::preview::readers
