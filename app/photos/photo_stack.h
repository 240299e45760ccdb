// The whole photo search as the panel builds it on first use: the folder
// source over the engine with its capture-date cache, the desktop's photo
// library when there is one, the classifier, the text index and the
// thumbnails with their caches in the program's folder, the run and the
// coordinator. It lives as long as the panel. Main thread.
#pragma once

#include <memory>
#include <string>

#include <unicode/calendar.h>

#include "photos/photo_search_coordinator.h"

namespace tarnix::engine_client {
class EngineClient;
}
namespace tarnix::platform::ocr {
class RecognitionPool;
}

namespace tarnix::photos {

class EngineClientPhotoSearch;
class FolderPhotoSource;
class PhotoCaptureDateCache;
class PhotoClassifier;
class PhotoTextIndex;
class PhotoThumbnails;
class PhotosLibrarySource;

class PhotoStack {
  public:
    struct Options {
        // None: only remembered capture dates answer.
        engine_client::EngineClient* client = nullptr;
        // None: the folders alone answer.
        PhotosLibrarySource* library = nullptr;
        std::string folder;  // where the caches live
        // The capture dates the program reads ahead; none: the stack's own,
        // in the folder.
        std::shared_ptr<PhotoCaptureDateCache> dates;
        // Replaces the engine's folder source (the panel's tests); not owned.
        PhotoFolderItems* folders = nullptr;
        // The program's recognition pool; none: the search's own.
        platform::ocr::RecognitionPool* analysis = nullptr;
        std::chrono::milliseconds debounce = PhotoSearchCoordinator::kDebounce;
    };

    explicit PhotoStack(const Options& options);
    ~PhotoStack();

    PhotoSearchCoordinator& coordinator() { return *coordinator_; }
    PhotosLibrarySource* library() const { return library_; }
    const std::shared_ptr<PhotoClassifier>& classifier() const { return classifier_; }
    const std::shared_ptr<PhotoTextIndex>& textIndex() const { return textIndex_; }

  private:
    PhotosLibrarySource* library_;
    std::unique_ptr<icu::Calendar> calendar_;
    std::unique_ptr<EngineClientPhotoSearch> engine_;
    std::shared_ptr<PhotoCaptureDateCache> dates_;
    std::unique_ptr<FolderPhotoSource> folders_;
    std::shared_ptr<PhotoClassifier> classifier_;
    std::shared_ptr<PhotoTextIndex> textIndex_;
    std::shared_ptr<PhotoThumbnails> thumbnails_;
    std::unique_ptr<PhotoSearch> search_;
    std::unique_ptr<PhotoSearchCoordinator> coordinator_;
};

}  // namespace tarnix::photos
