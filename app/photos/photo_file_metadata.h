// The facts of image files in the indexed folders that a photo library
// would otherwise know: when the picture was taken (EXIF or TIFF date texts
// with their offsets), its pixel size and whether it is animated, whether a
// live photo's video lies beside it, which extensions are images and RAW
// images, and the file's modification time. Only headers and metadata are
// read; no pixels are decoded. Nothing here keeps state: any thread may call.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <unicode/timezone.h>

#include "launcher/photo_item.h"
#include "photos/photo_calendar.h"

namespace tarnix::photos {

struct PhotoFileMetadata {
    // What the file's bytes are: a picture some reader here takes, or
    // something else under an image name (a text, an empty file); unknown
    // when they could not be read at all.
    enum class Contents { unknown, picture, notPicture };
    struct Info {
        std::optional<Instant> captureDate;
        std::optional<launcher::PhotoItem::PixelSize> pixelSize;  // as the file states it
        bool isAnimated = false;
        Contents contents = Contents::unknown;
        // The program that made it says it is a screenshot (its "Software"
        // in EXIF or a PNG text names a screenshot tool or a screenshot).
        bool screenshotByMetadata = false;
        bool operator==(const Info&) const = default;
    };
    // One status query of a file. Linux has no cloud placeholders, so no
    // file is ever dataless here.
    struct LocalFile {
        std::int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970 UTC
        bool dataless = false;
        bool operator==(const LocalFile&) const = default;
    };
    // What the folder source knows of one file.
    struct Read {
        std::int64_t mtimeNs = 0;
        bool dataless = false;
        Info info;  // empty when dataless
        bool operator==(const Read&) const = default;
    };

    // The 23 lower-case image extensions, in the order the folder source's
    // query lists them.
    static std::span<const std::string_view> imageExtensions();
    // Whether a lower-case extension is one of the image extensions.
    static bool isImageExtension(std::string_view extension);
    // Whether a lower-case extension is one of the 12 RAW extensions.
    static bool isRawExtension(std::string_view extension);
    // The lower-case extension of the path's last component; empty without one.
    static std::string extension(std::string_view path);
    // A screenshot by its file name: one of these prefixes in any case.
    static constexpr std::array<std::string_view, 2> kScreenshotPrefixes{"screenshot",
                                                                         "screen shot"};
    static bool isScreenshotName(std::string_view filename);
    // Whether a "Software" text (EXIF, a PNG text chunk) names a screenshot
    // tool of the Linux desktops or a screenshot.
    static bool isScreenshotSoftware(std::string_view software);
    // A panorama: the longer side at least 2.5 times the shorter.
    static constexpr double kPanoramaRatio = 2.5;
    static bool isPanorama(const launcher::PhotoItem::PixelSize& size);

    // The facts of an image file; what cannot be read is left empty. Only a
    // regular file is opened (a FIFO or device under an image name would
    // block the reader forever).
    static Info info(const std::string& path);
    // A date text "YYYY:MM:DD HH:MM:SS" (a fraction after it ignored) in the
    // zone of an offset text "+HH:MM", or in `fallback` without a usable one.
    static std::optional<Instant> parseEXIFDate(std::string_view text,
                                                std::optional<std::string_view> offset,
                                                const icu::TimeZone& fallback);
    // The status of the path (links followed); none when it cannot be had.
    static std::optional<LocalFile> localFile(const std::string& path);
    // Whether a video of the same base name (.mov, .MOV, .mp4, .MP4) lies
    // beside the file; the path itself never counts.
    static bool hasLivePhotoPair(const std::string& path);
};

}  // namespace tarnix::photos
