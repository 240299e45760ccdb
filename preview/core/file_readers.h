// The preview's small, bounded file readers: the text decoder every text path
// shares, the head and log-tail readers, the JSON and binary sniffers, the
// folder lister and the thumbnail maker. They keep no state and may run on
// any thread; they block on the file system, so the pane calls them off the
// main thread.
//
// Files are opened only when they are regular files: every open is
// O_NONBLOCK|O_NOFOLLOW and checked with fstat, so a FIFO, socket or device
// (or a link swapped in after the caller resolved the path) is refused
// instead of blocking the reader. Callers pass paths whose links they have
// already resolved.
#pragma once

#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "preview/core/preview_kind.h"

namespace tarnix::preview {

// Why a text read failed: the file could not be opened (or is not a regular
// file), a seek or read failed, or the bytes are not text.
enum class ReadError { open, notRegular, seek, read, encoding };

struct TextRead {
    QString text;
    bool truncated = false;
};

struct TextResult {
    std::optional<TextRead> value;
    ReadError error = ReadError::read;  // meaningful only without a value
    int errnoValue = 0;
};

namespace readers {

// The text of `bytes`, or none when they are not text: empty bytes give the
// empty string; a leading FF FE or FE FF decodes as UTF-16 in that order (the
// mark is not part of the text); otherwise any zero byte, or invalid UTF-8,
// gives none. No other encoding is tried.
std::optional<QString> decodeText(std::span<const char> bytes);

// The length of the longest prefix of `bytes` that does not end inside a
// character (UTF-8, or UTF-16 after a byte-order mark). A read cut at a byte
// limit is backed off to it, so a cut character does not make the text fail.
std::size_t wholeCharacterPrefix(std::span<const char> bytes);

// Up to 2 MiB of the file's start, decoded; truncated when `fileSize` (the
// caller's, not measured again) is above 2 MiB.
TextResult readText(const QString& path, std::uint64_t fileSize);

// The last 2 MiB of the file, starting at a line (alignedTail), decoded.
TextResult readLogTail(const QString& path, std::uint64_t fileSize);

// When `startedMidFile`, drops the bytes up to and including the first line
// feed if at least one byte follows it; otherwise `bytes` unchanged.
std::span<const char> alignedTail(std::span<const char> bytes, bool startedMidFile);

// The first character that is not white space is "{" or "[".
bool looksLikeJSON(const QString& text);

// The first 512 bytes hold a zero byte and do not start with a UTF-16 mark.
// A file that cannot be opened is not binary.
bool looksBinary(const QString& path);

// Up to `limit` bytes of the file's start (the sniff sample); none when the
// file cannot be opened or read.
std::optional<QByteArray> readSample(const QString& path, std::uint64_t limit);

// The visible children of a folder, folders first, then by name as a file
// manager sorts them (case-insensitive, numbers by value); at most
// kListingLimit rows, with the count of every visible child.
std::pair<std::vector<DirChild>, std::size_t> listChildren(const QString& folder);

// Whether a folder is a bundle: it has a bundle's ending and holds what that
// bundle always holds ("Contents/" for .app and the like).
bool isPackageFolder(const QString& path);

// The image scaled so that its longest side is at most 2048 pixels, turned by
// its orientation. A larger JPEG or SVG is decoded at the reduced size; any
// other format is decoded whole and then scaled, when it has no more pixels
// than wholeDecodeLimit(). None past that limit and for a file that is not a
// readable image.
std::optional<QImage> makeThumbnail(const QString& path);

// The most pixels an image of a format that cannot decode at a reduced size
// may have to be decoded whole (a photo of 64 MP takes 256 MB while it is
// scaled), lowered to what Qt's allocation limit lets it decode.
inline constexpr qint64 kMaxWholeDecodePixels = 64'000'000;
qint64 wholeDecodeLimit();

// The same at most `maxPixels` on the longest side.
std::optional<QImage> decodeScaled(const QString& path, int maxPixels);
// The same of an image's bytes in any format Qt's image plug-ins read (no
// HEIC or raw), read from `device` (open for reading).
std::optional<QImage> decodeScaled(QIODevice& device, int maxPixels);

}  // namespace readers

}  // namespace tarnix::preview
