// The photo search's source over the desktop's photo library: a photo
// question becomes fetches of the library's photos (by date, the flagged
// mark, events and tags as albums), narrowed photo by photo by the facts
// the folder source reads from files (screenshot names, panorama shapes,
// animation, a live photo's movie, RAW formats), taken once each up to a
// working limit, filtered by time of day, newest first. A result is the
// photo's own file: nothing is copied, and a photo whose file is gone is
// never offered but counted as skipped.
//
// items() and thumbnail() run off the main thread, one call at a time;
// exportedFile() and show() on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unicode/calendar.h>

#include "photos/photo_outcome.h"
#include "photos/photos_library_source.h"
#include "platform/photolib/photo_library.h"

namespace tarnix::photos {

class LibraryPhotoSource final : public PhotosLibrarySource {
  public:
    // Opens a file in the library's own program; false when it could not.
    using Show = std::function<bool(const std::string& path)>;
    static constexpr int kMostWithTimeOfDay = 2000;

    LibraryPhotoSource(std::shared_ptr<platform::photolib::PhotoLibrary> library,
                       const icu::Calendar& calendar, Show show);
    ~LibraryPhotoSource() override;

    PhotoSourceKind kind() const { return PhotoSourceKind::library; }

    Result items(const PhotoQuestion& question, int limit) override;
    std::optional<QImage> thumbnail(const PhotoItem& item, int side) override;
    std::optional<std::string> exportedFile(const PhotoItem& item) override;
    bool show(const PhotoItem& item) override;

    // The working limit of one call: 4 × the limit with a time of day, at
    // most kMostWithTimeOfDay.
    static int workingLimit(const PhotoQuestion& question, int limit);
    // The library's id of a library photo; none for a file or a malformed id.
    static std::optional<std::int64_t> libraryId(const PhotoItem& item);

  private:
    struct Call;
    // The photo's own file as it is now: the edited version when the
    // library keeps one that is there, else the original when it is there.
    static std::optional<std::string> currentFile(const platform::photolib::LibraryPhoto& photo);
    std::optional<platform::photolib::LibraryPhoto> lookUp(const PhotoItem& item);

    std::shared_ptr<platform::photolib::PhotoLibrary> library_;
    std::unique_ptr<icu::Calendar> calendar_;
    Show show_;
};

}  // namespace tarnix::photos
