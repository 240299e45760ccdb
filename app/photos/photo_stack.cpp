/*
 * Builds the photo search bottom up, handing each object raw pointers, references or shared
 * pointers to those made before it, and tears it down from the top.
 */
#include "photos/photo_stack.h"

#include "photos/folder_photo_source.h"
#include "photos/photo_cache_files.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_classifier.h"
#include "photos/photo_engine_search.h"
#include "photos/photo_text_index.h"
#include "photos/photo_thumbnails.h"

namespace tarnix::photos {

PhotoStack::PhotoStack(const Options& options) : library_(options.library) {
    const std::string& folder = options.folder;
    UErrorCode status = U_ZERO_ERROR;
    calendar_.reset(icu::Calendar::createInstance(status));
    // Without a client engine_ stays null, and the folder source below is handed that null
    // pointer.
    if (options.client) engine_ = std::make_unique<EngineClientPhotoSearch>(*options.client);
    dates_ = options.dates ? options.dates
                           : std::make_shared<PhotoCaptureDateCache>(
                                 PhotoCacheFiles::url(folder, "photo-dates.json"));
    folders_ = std::make_unique<FolderPhotoSource>(engine_.get(), *calendar_, dates_);
    classifier_ =
        std::make_shared<PhotoClassifier>(PhotoCacheFiles::url(folder, "photo-labels.json"));
    textIndex_ = std::make_shared<PhotoTextIndex>(PhotoCacheFiles::url(folder, "photo-text.json"));
    thumbnails_ = std::make_shared<PhotoThumbnails>();
    PhotoSearch::Parts parts;
    parts.library = library_;
    // A replacement is held as a raw pointer, so it must outlive the stack; folders_ is built
    // either way.
    parts.folders = options.folders ? options.folders : folders_.get();
    parts.classifier = classifier_;
    parts.textIndex = textIndex_;
    parts.thumbnails = thumbnails_;
    parts.analysis = options.analysis;
    search_ = std::make_unique<PhotoSearch>(std::move(parts));
    coordinator_ = std::make_unique<PhotoSearchCoordinator>(
        *search_, options.debounce, [] { return std::chrono::system_clock::now(); }, *calendar_);
}

// Defined here because the header only forward-declares types held by unique_ptr, whose deletion
// needs them complete.
PhotoStack::~PhotoStack() {
    // The coordinator first: its run may still report through the search.
    coordinator_.reset();
    // The other members follow in reverse declaration order, so folders_ goes before the engine_
    // and calendar_ it was given.
    search_.reset();
}

}  // namespace tarnix::photos
