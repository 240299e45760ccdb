// One photo result as the photo search hands it to a launcher row's
// `OpenPhoto` action. The launcher only copies and compares it; the photo
// search fills it and opens it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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

    // The photo's identity and the key of the photo caches: "library:" and
    // the asset's identifier, or "file:" and the path. The prefixes keep a
    // library asset and a file apart even when identifier and path match.
    std::string id() const {
        if (const auto* library = std::get_if<PhotoOrigin::Library>(&origin.value))
            return "library:" + library->identifier;
        return "file:" + std::get<PhotoOrigin::File>(origin.value).path;
    }

    bool operator==(const PhotoItem&) const = default;
};

}  // namespace tarnix::launcher

// An origin hashes its case first, then its text.
template <>
struct std::hash<tarnix::launcher::PhotoOrigin> {
    std::size_t operator()(const tarnix::launcher::PhotoOrigin& origin) const noexcept {
        const std::size_t kind = origin.value.index();
        const std::string& text = std::visit(
            [](const auto& v) -> const std::string& {
                if constexpr (requires { v.identifier; })
                    return v.identifier;
                else
                    return v.path;
            },
            origin.value);
        std::size_t h = std::hash<std::size_t>{}(kind);
        h ^= std::hash<std::string>{}(text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
