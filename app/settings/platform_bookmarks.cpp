#include "settings/platform_bookmarks.h"

#include <string>

#include "platform/bookmark/bookmark.h"

namespace tarnix::settings {
namespace {

namespace bm = tarnix::platform::bookmark;

class HeldAccess final : public FolderAccess {
  public:
    explicit HeldAccess(bm::Access a) : access_(std::move(a)) {}

  private:
    bm::Access access_;
};

// Log texts: the common outcomes in words, the rest by their error name.
std::string describe(Error e) {
    switch (e) {
        case Error::NotFound:
            return "folder not found";
        case Error::InvalidArg:
            return "not bookmark data";
        default:
            return std::string(errorName(e));
    }
}

}  // namespace

Outcome<std::string> PlatformBookmarkBackend::bookmarkData(const std::string& folderPath) {
    auto data = bm::makeBookmark(folderPath);
    if (!data) return {std::nullopt, describe(data.error())};
    return {std::move(*data), {}};
}

Outcome<BookmarkResolution> PlatformBookmarkBackend::resolve(std::string_view data) {
    auto r = bm::resolveBookmark(data);
    if (!r) return {std::nullopt, describe(r.error())};
    return {BookmarkResolution{std::move(r->path), r->stale}, {}};
}

std::unique_ptr<FolderAccess> PlatformBookmarkBackend::startAccess(const std::string& folderPath) {
    // The store hands over a path it has just resolved; taking the folder's
    // identity from it here is what makes start() refuse a swap in between.
    auto data = bm::makeBookmark(folderPath);
    if (!data) return nullptr;
    auto resolved = bm::resolveBookmark(*data);
    if (!resolved) return nullptr;
    auto access = bm::Access::start(*resolved);
    if (!access) return nullptr;
    return std::make_unique<HeldAccess>(std::move(*access));
}

}  // namespace tarnix::settings
