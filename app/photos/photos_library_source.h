// The desktop's photo library as a source of photo candidates. The program
// has one only when the desktop keeps a library; without one the photo
// search runs on the folders alone (no report, no library row).
#pragma once

#include <QImage>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "photos/photo_question.h"

namespace tarnix::photos {

class PhotosLibrarySource {
  public:
    struct Result {
        std::vector<PhotoItem> items;  // newest first, at most the limit
        int skipped = 0;               // photos whose file could not be read (gone)
        bool read = true;              // false: the library could not be read this time
        std::string error;             // why not, when there is a library to read
        // The files behind the items (originals and edited copies, as the
        // library records them and as they resolve): the same picture found
        // in an indexed folder is the library's photo, not another one.
        std::unordered_set<std::string> files;
    };
    virtual ~PhotosLibrarySource() = default;
    // At most `limit` photos for the question, newest first. Called off the
    // main thread, one call at a time.
    virtual Result items(const PhotoQuestion& question, int limit) = 0;
    // The photo's picture with its longer side at most `side`; none when it
    // cannot be had. Called off the main thread, from several threads at once.
    virtual std::optional<QImage> thumbnail(const PhotoItem& item, int side) = 0;
    // The path of the photo's file on this computer; none when it has none.
    virtual std::optional<std::string> exportedFile(const PhotoItem& item) = 0;
    // Shows the photo in the library's program; false when it could not.
    virtual bool show(const PhotoItem& item) = 0;
};

}  // namespace tarnix::photos
