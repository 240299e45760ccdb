// One photo result as the photo search hands it to a launcher row's
// `OpenPhoto` action. The launcher only copies and compares it; the photo
// search fills it and opens it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnix::launcher {

struct PhotoOrigin {
    struct Library {
        std::string identifier;  // the photo library's identifier of the asset
        bool operator==(const Library&) const = default;
    };
    struct File {
        std::string path;  // absolute path of the image file
        bool operator==(const File&) const = default;
    };
    std::variant<Library, File> value;
    bool operator==(const PhotoOrigin&) const = default;
};

struct PhotoItem {
    using Time = std::chrono::system_clock::time_point;
    struct PixelSize {
        double width = 0;
        double height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    PhotoOrigin origin;
    std::optional<Time> date;  // capture date
    bool dateIsFileDate = false;
    std::string filename;
    std::string place;  // place or folder text shown before the file name
    std::optional<PixelSize> pixelSize;
    bool isScreenshot = false;
    bool isFavorite = false;
    bool isPanorama = false;
    bool isLivePhoto = false;
    bool isRaw = false;
    bool isAnimation = false;
    std::optional<Time> modificationDate;
    std::vector<std::string> matchedLabels;
    std::optional<std::string> matchedText;

    bool operator==(const PhotoItem&) const = default;
};

}  // namespace tarnix::launcher
