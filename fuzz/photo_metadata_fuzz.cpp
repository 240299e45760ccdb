// The facts of a picture in an indexed folder, read from a file of any bytes
// under each image extension (so exiv2, libheif, libraw and Qt's image
// readers each see it), and the EXIF date text alone: nothing may crash or
// hang; a size the file states is positive and finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <unicode/timezone.h>

#include "fuzz_qt_app.h"
#include "photos/photo_file_metadata.h"

using tarnix::fuzz::require;
using tarnix::photos::PhotoFileMetadata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the extension; the rest is the file.
    const std::span<const std::string_view> extensions = PhotoFileMetadata::imageExtensions();
    const std::string_view extension = extensions[data[0] % extensions.size()];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string path =
        tarnix::fuzz::writeScratchFile("picture." + std::string(extension), bytes);

    const PhotoFileMetadata::Info info = PhotoFileMetadata::info(path);
    if (info.pixelSize) {
        require(std::isfinite(info.pixelSize->width) && info.pixelSize->width > 0);
        require(std::isfinite(info.pixelSize->height) && info.pixelSize->height > 0);
        (void)PhotoFileMetadata::isPanorama(*info.pixelSize);
    }

    // The same bytes as an EXIF date text and its offset text.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t cut = text.find('|');
    static const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString(u"America/Sao_Paulo")));
    (void)PhotoFileMetadata::parseEXIFDate(
        text.substr(0, cut),
        cut == std::string_view::npos ? std::nullopt : std::optional(text.substr(cut + 1)), *zone);
    return 0;
}
