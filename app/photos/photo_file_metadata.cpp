#include "photos/photo_file_metadata.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <sys/stat.h>
#include <unicode/simpletz.h>
#include <unicode/uchar.h>
#include <exiv2/exiv2.hpp>

#include "photos/photo_text.h"
#include "preview/core/image_decode.h"
#include "preview/core/regular_file.h"

namespace tarnix::photos {

namespace {

using preview::readers::RegularFile;

constexpr std::array<std::string_view, 23> kImageExtensions{
    "jpg", "jpeg", "heic", "heif", "png", "tif", "tiff", "gif", "webp", "bmp", "avif", "dng",
    "raw", "cr2",  "cr3",  "nef",  "nrw", "arw", "raf",  "orf", "rw2",  "pef", "srw"};

constexpr std::array<std::string_view, 4> kHeifExtensions{"heic", "heif", "hif", "avif"};

std::string lowerExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lowerCase(path.substr(dot + 1));
}

// The libraries open by name: they get the checked descriptor's own name,
// so what they read is the regular file that was checked.
std::string descriptorPath(const RegularFile& file) {
    return "/proc/self/fd/" + std::to_string(file.fd());
}

// A decimal integer as a text scanner reads one: an optional sign, then
// digits, as many as there are.
std::optional<long> scanInteger(std::u32string_view& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) negative = text[i++] == U'-';
    long value = 0;
    const std::size_t first = i;
    while (i < text.size() && text[i] >= U'0' && text[i] <= U'9') {
        if (value > (LONG_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<long>(text[i] - U'0');
        ++i;
    }
    if (i == first) return std::nullopt;
    text.remove_prefix(i);
    return negative ? -value : value;
}

bool isBlankSpace(char32_t c) {
    return u_isblank(static_cast<UChar32>(c));
}

std::unique_ptr<icu::TimeZone> zoneFromOffset(std::string_view offset) {
    const std::u32string chars = decodeUtf8(offset);
    if (chars.size() != 6 || (chars[0] != U'+' && chars[0] != U'-')) return nullptr;
    std::u32string_view hoursText = std::u32string_view(chars).substr(1, 2);
    std::u32string_view minutesText = std::u32string_view(chars).substr(4, 2);
    const std::optional<long> hours = scanInteger(hoursText);
    const std::optional<long> minutes = scanInteger(minutesText);
    if (!hours || !minutes || !hoursText.empty() || !minutesText.empty()) return nullptr;
    long seconds = *hours * 3600 + *minutes * 60;
    if (chars[0] == U'-') seconds = -seconds;
    if (seconds > 18 * 3600 || seconds < -18 * 3600) return nullptr;  // no zone is that far off
    return std::make_unique<icu::SimpleTimeZone>(static_cast<int32_t>(seconds * 1000),
                                                 icu::UnicodeString(u"EXIF"));
}

// Exiv2 reads video containers too (QuickTime, RIFF, Matroska, ASF), chosen
// by the contents whatever the name, and its readers of them can loop
// without end on a damaged file: a picture under an image name (a HEIC named
// .jpg looks like QuickTime) is never read as one. A RAW format in such a
// container (CR3) is then read by libraw.
bool isVideoContainer(const Exiv2::Image& image) {
    return image.mimeType().starts_with("video/");
}

void muteExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// The three date pairs of the EXIF and TIFF fields, string values only.
std::optional<Instant> captureDateOf(const Exiv2::ExifData& exif) {
    auto text = [&exif](const char* key) -> std::optional<std::string> {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end() || it->typeId() != Exiv2::asciiString) return std::nullopt;
        return it->toString();
    };
    const std::unique_ptr<icu::TimeZone> fallback = systemTimeZone();
    const std::array<std::pair<const char*, const char*>, 3> pairs{{
        {"Exif.Photo.DateTimeOriginal", "Exif.Photo.OffsetTimeOriginal"},
        {"Exif.Photo.DateTimeDigitized", "Exif.Photo.OffsetTimeDigitized"},
        {"Exif.Image.DateTime", nullptr},
    }};
    for (const auto& [dateKey, offsetKey] : pairs) {
        const std::optional<std::string> date = text(dateKey);
        if (!date) continue;
        const std::optional<std::string> offset = offsetKey ? text(offsetKey) : std::nullopt;
        if (const std::optional<Instant> d = PhotoFileMetadata::parseEXIFDate(
                *date, offset ? std::optional<std::string_view>(*offset) : std::nullopt, *fallback))
            return d;
    }
    return std::nullopt;
}

// The "Software" text of the EXIF fields, when it is a string.
std::optional<std::string> softwareOf(const Exiv2::ExifData& exif) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Software"));
    if (it == exif.end() || it->typeId() != Exiv2::asciiString) return std::nullopt;
    return it->toString();
}

// HEIF keeps its EXIF block as an item: four bytes giving the offset of the
// TIFF header, then the block. A file with more than one top-level image
// counts as animated. One reading of the file serves both.
void readHeif(const std::string& path, PhotoFileMetadata::Info& info) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    if (!context ||
        heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return;
    info.contents = PhotoFileMetadata::Contents::picture;
    info.isAnimated = heif_context_get_number_of_top_level_images(context.get()) > 1;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) return;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        raw, heif_image_handle_release);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1) return;
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    if (size <= 4) return;
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok)
        return;
    const std::uint32_t offset = (std::uint32_t(block[0]) << 24) | (std::uint32_t(block[1]) << 16) |
                                 (std::uint32_t(block[2]) << 8) | std::uint32_t(block[3]);
    if (offset >= size - 4) return;
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, block.data() + 4 + offset,
                                  static_cast<uint32_t>(size - 4 - offset));
        info.captureDate = captureDateOf(exif);
    } catch (const std::exception&) {
    }
}

std::uint32_t bigEndian32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
           std::uint32_t(b[3]);
}

// What a PNG's chunks before its first IDAT say: an animated PNG announces
// its frames in an acTL chunk (Qt reads only the first frame), and the
// screenshot tools write a "Software" text (tEXt, keyword NUL text).
struct PngFacts {
    bool animated = false;
    bool screenshot = false;
};

PngFacts pngFacts(QFile& device) {
    PngFacts out;
    if (!device.seek(0)) return out;
    char header[8];
    if (device.read(header, 8) != 8 || std::string_view(header + 1, 3) != "PNG") return out;
    constexpr std::uint32_t kMostText = 4096;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        char chunk[12];  // length, type, and acTL's frame count
        if (device.read(chunk, 8) != 8) return out;
        const std::uint32_t length = bigEndian32(chunk);
        const std::string_view type(chunk + 4, 4);
        if (type == "IDAT" || type == "IEND") return out;
        const qint64 next = device.pos() + qint64(length) + 4;  // past the data and the CRC
        if (type == "acTL") {
            out.animated =
                length >= 4 && device.read(chunk + 8, 4) == 4 && bigEndian32(chunk + 8) > 1;
        } else if (type == "tEXt" && length <= kMostText) {
            const QByteArray text = device.read(length);
            if (text.size() != qsizetype(length)) return out;
            const qsizetype nul = text.indexOf('\0');
            if (nul > 0 && text.left(nul) == "Software" &&
                PhotoFileMetadata::isScreenshotSoftware(
                    std::string_view(text.constData() + nul + 1, std::size_t(length - nul - 1))))
                out.screenshot = true;
        }
        if (!device.seek(next)) return out;
    }
    return out;
}

}  // namespace

std::span<const std::string_view> PhotoFileMetadata::imageExtensions() {
    return kImageExtensions;
}

bool PhotoFileMetadata::isImageExtension(std::string_view extension) {
    const auto all = imageExtensions();
    return std::find(all.begin(), all.end(), extension) != all.end();
}

bool PhotoFileMetadata::isRawExtension(std::string_view extension) {
    static const std::unordered_set<std::string_view> raw{"dng", "raw", "cr2", "cr3", "nef", "nrw",
                                                          "arw", "raf", "orf", "rw2", "pef", "srw"};
    return raw.contains(extension);
}

std::optional<Instant> PhotoFileMetadata::parseEXIFDate(std::string_view text,
                                                        std::optional<std::string_view> offset,
                                                        const icu::TimeZone& fallback) {
    const std::u32string chars = decodeUtf8(text);
    std::u32string_view rest(chars);
    while (!rest.empty() && isBlankSpace(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && isBlankSpace(rest.back())) rest.remove_suffix(1);
    std::array<long, 6> v{};
    constexpr std::array<char32_t, 5> kSeparators{U':', U':', U' ', U':', U':'};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::optional<long> n = scanInteger(rest);
        if (!n) return std::nullopt;
        v[i] = *n;
        if (i < kSeparators.size()) {
            if (rest.empty() || rest.front() != kSeparators[i]) return std::nullopt;
            rest.remove_prefix(1);
        }
    }
    const auto [year, month, day, hour, minute, second] = v;
    if (year < 1901 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    if (year > INT32_MAX || hour > INT32_MAX || hour < INT32_MIN || minute > INT32_MAX ||
        minute < INT32_MIN || second > INT32_MAX || second < INT32_MIN)
        return std::nullopt;
    std::unique_ptr<icu::TimeZone> zone = offset ? zoneFromOffset(*offset) : nullptr;
    std::unique_ptr<icu::Calendar> calendar = gregorianCalendar(zone ? *zone : fallback);
    if (!calendar) return std::nullopt;
    calendar->clear();
    calendar->set(static_cast<int32_t>(year), static_cast<int32_t>(month - 1),
                  static_cast<int32_t>(day), static_cast<int32_t>(hour),
                  static_cast<int32_t>(minute), static_cast<int32_t>(second));
    UErrorCode status = U_ZERO_ERROR;
    const UDate d = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // A time point counts nanoseconds: a date past April 2262 (a year of
    // seven digits in a damaged file) has none.
    using std::chrono::milliseconds;
    const auto limit = std::chrono::duration_cast<milliseconds>(Instant::duration::max()).count();
    if (!(d > -double(limit) && d < double(limit))) return std::nullopt;
    return Instant(milliseconds(static_cast<std::int64_t>(d)));
}

std::string PhotoFileMetadata::extension(std::string_view path) {
    return lowerExtension(path);
}

bool PhotoFileMetadata::isScreenshotName(std::string_view filename) {
    const std::string l = lowerCase(filename);
    return std::any_of(kScreenshotPrefixes.begin(), kScreenshotPrefixes.end(),
                       [&](std::string_view prefix) { return l.starts_with(prefix); });
}

bool PhotoFileMetadata::isScreenshotSoftware(std::string_view software) {
    // The screenshot programs of Debian's desktops, by the names they write.
    static constexpr std::array<std::string_view, 9> kTools{
        "screenshot", "screen shot", "spectacle", "flameshot", "ksnip",
        "scrot",      "shutter",     "maim",      "grim"};
    const std::string l = lowerCase(software);
    return std::any_of(kTools.begin(), kTools.end(),
                       [&](std::string_view tool) { return l.find(tool) != std::string::npos; });
}

bool PhotoFileMetadata::isPanorama(const launcher::PhotoItem::PixelSize& size) {
    if (size.width <= 0 || size.height <= 0) return false;
    return std::max(size.width, size.height) / std::min(size.width, size.height) >= kPanoramaRatio;
}

PhotoFileMetadata::Info PhotoFileMetadata::info(const std::string& path) {
    // Resolved and checked before anything opens it: only a regular file,
    // opened without blocking and without following a link swapped in.
    char resolvedBuffer[PATH_MAX];
    if (!::realpath(path.c_str(), resolvedBuffer)) return {};
    const std::string resolved(resolvedBuffer);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    RegularFile file(QFile::decodeName(resolved.c_str()));
    if (!file.ok()) return {};
    const std::string ext = lowerExtension(resolved);
    const std::string byDescriptor = descriptorPath(file);
    const bool heif =
        std::find(kHeifExtensions.begin(), kHeifExtensions.end(), ext) != kHeifExtensions.end();

    Info info;
    const QSize size = preview::readers::pixelSize(QFile::decodeName(resolved.c_str()));
    if (size.width() > 0 && size.height() > 0)
        info.pixelSize = {double(size.width()), double(size.height())};

    if (heif) {
        readHeif(byDescriptor, info);
    } else {
        muteExiv2();
        bool readable = false;
        try {
            auto image = Exiv2::ImageFactory::open(byDescriptor, false);
            if (image.get() && !isVideoContainer(*image)) {
                image->readMetadata();
                readable = true;
                info.captureDate = captureDateOf(image->exifData());
                if (const auto software = softwareOf(image->exifData()))
                    info.screenshotByMetadata = isScreenshotSoftware(*software);
            }
        } catch (const std::exception&) {
        }
        // A RAW format exiv2 does not know (CR3) still has the camera's
        // timestamp in libraw's reading of it.
        if (isRawExtension(ext)) {
            std::unique_ptr<libraw_data_t, decltype(&libraw_close)> raw(libraw_init(0),
                                                                        libraw_close);
            if (raw && libraw_open_file(raw.get(), byDescriptor.c_str()) == LIBRAW_SUCCESS) {
                info.contents = Contents::picture;
                if (!readable && raw->other.timestamp > 0)
                    info.captureDate = std::chrono::system_clock::from_time_t(raw->other.timestamp);
            }
        }
    }

    if (!heif) {
        QFile device;
        if (device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            // What the bytes are, whatever the name says: a JPEG named .CR2
            // is a picture, a text named .png is none.
            QImageReader reader(&device);
            if (info.contents != Contents::picture)
                info.contents = reader.canRead() ? Contents::picture : Contents::notPicture;
            const QByteArray format = reader.format();
            if (format == "gif") {
                info.isAnimated = true;
            } else if (format == "png") {
                const PngFacts png = pngFacts(device);
                info.isAnimated = png.animated;
                info.screenshotByMetadata = info.screenshotByMetadata || png.screenshot;
            } else if (info.contents == Contents::picture) {
                info.isAnimated = reader.imageCount() > 1;
            }
            // A name ending in .gif counts as animated, as the badge says.
            if (ext == "gif") info.isAnimated = true;
        }
    } else if (ext == "gif") {
        info.isAnimated = true;
    }
    // The pixel size comes from the reader of the named format; a picture
    // under another format's name is measured by its contents.
    if (!info.pixelSize && info.contents == Contents::picture) {
        QFile device;
        if (device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
            device.seek(0)) {
            QImageReader reader(&device);
            const QSize measured = reader.size();
            if (measured.width() > 0 && measured.height() > 0)
                info.pixelSize = {double(measured.width()), double(measured.height())};
        }
    }
    return info;
}

std::optional<PhotoFileMetadata::LocalFile> PhotoFileMetadata::localFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return LocalFile{std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, false};
}

bool PhotoFileMetadata::hasLivePhotoPair(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string base = hasExtension ? path.substr(0, dot) : path;
    for (const char* ext : {"mov", "MOV", "mp4", "MP4"}) {
        const std::string candidate = base + "." + ext;
        if (candidate == path) continue;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0) return true;
    }
    return false;
}

}  // namespace tarnix::photos
