#include "preview/core/file_readers.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "preview/core/image_decode.h"
#include "preview/core/regular_file.h"

namespace tarnix::preview::readers {

namespace {

std::span<const char> spanOf(const QByteArray& b) {
    return {b.constData(), std::size_t(b.size())};
}

bool startsWithUtf16Mark(std::span<const char> b) {
    if (b.size() < 2) return false;
    const auto b0 = static_cast<unsigned char>(b[0]), b1 = static_cast<unsigned char>(b[1]);
    return (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
}

TextResult failure(ReadError error, int errnoValue) {
    return TextResult{std::nullopt, error, errnoValue};
}

TextResult decoded(std::span<const char> bytes, bool truncated) {
    auto text = decodeText(bytes);
    if (!text) return failure(ReadError::encoding, 0);
    return TextResult{TextRead{std::move(*text), truncated}, ReadError::read, 0};
}

}  // namespace

std::optional<QString> decodeText(std::span<const char> bytes) {
    if (bytes.empty()) return QString();
    if (startsWithUtf16Mark(bytes)) {
        const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
        const auto body = bytes.subspan(2);
        QStringDecoder decoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(body.data(), qsizetype(body.size())));
        if (decoder.hasError() || body.size() % 2 != 0) return std::nullopt;
        return text;
    }
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::size_t wholeCharacterPrefix(std::span<const char> bytes) {
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (startsWithUtf16Mark(bytes)) {
        std::size_t end = n - (n % 2);
        if (end >= 4) {
            const bool little = at(0) == 0xFF;
            const unsigned unit =
                little ? (at(end - 1) << 8 | at(end - 2)) : (at(end - 2) << 8 | at(end - 1));
            if (unit >= 0xD800 && unit <= 0xDBFF) end -= 2;  // a lead surrogate without its trail
        }
        return end;
    }
    // Walk back over at most three continuation bytes to the lead byte of the
    // last character and keep it only when all of its bytes are there.
    std::size_t i = n;
    for (int steps = 0; i > 0 && steps < 4; ++steps) {
        --i;
        const unsigned c = at(i);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t len = c < 0x80             ? 1
                                : (c & 0xE0) == 0xC0 ? 2
                                : (c & 0xF0) == 0xE0 ? 3
                                : (c & 0xF8) == 0xF0 ? 4
                                                     : 1;
        return n - i >= len ? n : i;
    }
    return n;  // not UTF-8 at its end: leave it to the decoder
}

TextResult readText(const QString& path, std::uint64_t fileSize) {
    RegularFile file(path);
    if (!file.ok()) return failure(file.error(), file.errnoValue());
    const auto bytes = file.read(kTextHeadBytes);
    if (!bytes) return failure(ReadError::read, file.errnoValue());
    auto view = spanOf(*bytes);
    // A head cut at the limit may end inside a character: back off to the
    // last whole one rather than calling valid text undecodable.
    if (std::uint64_t(bytes->size()) == kTextHeadBytes && fileSize > kTextHeadBytes)
        view = view.first(wholeCharacterPrefix(view));
    return decoded(view, fileSize > kTextHeadBytes);
}

TextResult readLogTail(const QString& path, std::uint64_t fileSize) {
    RegularFile file(path);
    if (!file.ok()) return failure(file.error(), file.errnoValue());
    const bool midFile = fileSize > kTextHeadBytes;
    if (!file.seek(midFile ? fileSize - kTextHeadBytes : 0))
        return failure(ReadError::seek, file.errnoValue());
    const auto bytes = file.read(kTextHeadBytes);
    if (!bytes) return failure(ReadError::read, file.errnoValue());
    auto view = alignedTail(spanOf(*bytes), midFile);
    // Without a line feed to align to, a tail that starts inside a UTF-8
    // character starts at the next whole one instead.
    if (midFile && view.size() == std::size_t(bytes->size())) {
        std::size_t skip = 0;
        while (skip < 3 && skip < view.size() &&
               (static_cast<unsigned char>(view[skip]) & 0xC0) == 0x80)
            ++skip;
        view = view.subspan(skip);
    }
    return decoded(view, true);
}

std::span<const char> alignedTail(std::span<const char> bytes, bool startedMidFile) {
    if (!startedMidFile) return bytes;
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    if (lf == nullptr) return bytes;
    const std::size_t after = std::size_t(static_cast<const char*>(lf) - bytes.data()) + 1;
    if (after >= bytes.size()) return bytes;
    return bytes.subspan(after);
}

bool looksLikeJSON(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace()) continue;
        return c == QLatin1Char('{') || c == QLatin1Char('[');
    }
    return false;
}

std::optional<QByteArray> readSample(const QString& path, std::uint64_t limit) {
    RegularFile file(path);
    if (!file.ok()) return std::nullopt;
    return file.read(limit);
}

bool looksBinary(const QString& path) {
    const auto bytes = readSample(path, kBinaryProbeBytes);
    if (!bytes) return false;
    const auto view = spanOf(*bytes);
    if (startsWithUtf16Mark(view)) return false;
    return std::memchr(view.data(), 0, view.size()) != nullptr;
}

bool isPackageFolder(const QString& path) {
    // Linux has no bundles and ordinary folders carry these endings, so a
    // folder is a bundle only when it holds what that bundle always holds.
    struct Marker {
        const char* ext;
        std::array<const char*, 3> inside;
    };
    static constexpr Marker kMarkers[] = {
        {"app", {"Contents", nullptr, nullptr}},
        {"bundle", {"Contents", nullptr, nullptr}},
        {"pkg", {"Contents", nullptr, nullptr}},
        {"prefpane", {"Contents", nullptr, nullptr}},
        {"kext", {"Contents", nullptr, nullptr}},
        {"qlgenerator", {"Contents", nullptr, nullptr}},
        {"dsym", {"Contents", nullptr, nullptr}},
        {"framework", {"Versions", "Resources", nullptr}},
        {"xcodeproj", {"project.pbxproj", nullptr, nullptr}},
        {"xcworkspace", {"contents.xcworkspacedata", nullptr, nullptr}},
        {"playground", {"contents.xcplayground", nullptr, nullptr}},
        {"photoslibrary", {"database", nullptr, nullptr}},
        {"pages", {"Index.zip", "Index", "index.xml"}},
        {"numbers", {"Index.zip", "Index", "index.xml"}},
        {"key", {"Index.zip", "Index", "index.xml"}},
        {"rtfd", {"TXT.rtf", nullptr, nullptr}},
    };
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const Marker& m : kMarkers) {
        if (ext != QLatin1String(m.ext)) continue;
        for (const char* inside : m.inside) {
            if (inside == nullptr) continue;
            struct stat st {};
            const QByteArray p = QFile::encodeName(path + QLatin1Char('/') + QLatin1String(inside));
            if (::lstat(p.constData(), &st) == 0) return true;
        }
        return false;
    }
    return false;
}

std::pair<std::vector<DirChild>, std::size_t> listChildren(const QString& folder) {
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirPath.constData());
    if (dir == nullptr) return {};
    const int dfd = ::dirfd(dir);
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // The user's collation; the C locale has no numeric order, so English
    // stands in for it.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto before = [&](const DirChild& a, const DirChild& b) {
        if (a.isDir != b.isDir) return a.isDir;
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;  // names alike only in case: one order
    };
    // A folder of a million entries is read once, but only the first
    // kListingLimit rows in order are kept (a heap whose top is the last of
    // them) and only those are measured: its cost grows with the folder by a
    // name and a comparison an entry, never by a sort or a stat of them all.
    std::vector<DirChild> kept;
    kept.reserve(kListingLimit + 1);
    std::size_t total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;  // hidden files are never listed
        ++total;
        DirChild child;
        child.name = QFile::decodeName(entry->d_name);
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folderEntry =
                ::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        child.path = base + child.name;
        child.isDir = folderEntry && !isPackageFolder(child.path);
        if (kept.size() == kListingLimit && !before(child, kept.front())) continue;
        kept.push_back(std::move(child));
        std::push_heap(kept.begin(), kept.end(), before);
        if (kept.size() > kListingLimit) {
            std::pop_heap(kept.begin(), kept.end(), before);
            kept.pop_back();
        }
    }
    std::sort_heap(kept.begin(), kept.end(), before);
    for (DirChild& child : kept) {
        struct stat st {};
        const QByteArray name = QFile::encodeName(child.name);
        if (::fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            child.size = std::uint64_t(st.st_size);
    }
    ::closedir(dir);
    return {std::move(kept), total};
}

std::optional<QImage> makeThumbnail(const QString& path) {
    return decodeScaled(path, kThumbnailMaxPixels);
}

qint64 wholeDecodeLimit() {
    // Qt refuses a decode whose bitmap is over its allocation limit (in MB,
    // 0 for none); four bytes a pixel.
    const qint64 allowed = qint64(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
    return allowed > 0 ? std::min(kMaxWholeDecodePixels, allowed) : kMaxWholeDecodePixels;
}

std::optional<QImage> decodeScaled(const QString& path, int maxPixels) {
    // HEIC/HEIF and camera raw have their own decoders (a raw's TIFF
    // structure would otherwise give only its small embedded picture). A
    // file they cannot read is read by what its bytes are: a JPEG under a
    // raw name is still a JPEG.
    if (isHeifOrRawExtension(QFileInfo(path).suffix().toLower()))
        if (auto image = decodeHeifOrRaw(path, maxPixels)) return image;
    RegularFile file(path);
    if (!file.ok()) return std::nullopt;
    QFile device;
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    return decodeScaled(device, maxPixels);
}

std::optional<QImage> decodeScaled(QIODevice& device, int maxPixels) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxPixels || size.height() > maxPixels)) {
        // JPEG and SVG decode at the reduced size itself. Every other format
        // decodes whole (Qt's handlers that take a scaled size decode whole
        // first too) and is scaled after, within a pixel limit.
        const QByteArray format = reader.format().toLower();
        if (format == "jpeg" || format == "jpg" || format == "svg" || format == "svgz") {
            if (qint64(size.width()) * size.height() > kMaxSourcePixels) return std::nullopt;
            reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
        } else if (qint64(size.width()) * size.height() > wholeDecodeLimit()) {
            return std::nullopt;
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace tarnix::preview::readers
