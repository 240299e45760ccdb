// Image facts and decoders beyond what Qt's image plug-ins read: the pixel
// size from a file's header, and HEIC/HEIF (libheif) and camera raw (libraw:
// the embedded preview, else a half-size decode) as bounded bitmaps.
//
// Like the other readers they block on the file system, keep no state and
// open only regular files (O_NOFOLLOW, checked with fstat).
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace tarnix::preview::readers {

// The first image's pixel size as its header gives it (HEIF and raw
// included), without decoding the pixels; an invalid size when unknown.
QSize pixelSize(const QString& path);

// HEIC/HEIF or camera raw by extension ("heic", "dng", ...), scaled so its
// longer side is at most `maxPixels`; none for other extensions and for files
// that do not decode. An image whose header claims more than kMaxSourcePixels
// pixels is refused before anything is decoded.
std::optional<QImage> decodeHeifOrRaw(const QString& path, int maxPixels);

// Whether the extension is one decodeHeifOrRaw reads.
bool isHeifOrRawExtension(const QString& ext);

inline constexpr qint64 kMaxSourcePixels = 120'000'000;

}  // namespace tarnix::preview::readers
