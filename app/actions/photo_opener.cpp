/*
 * Finds the file behind a photo, opens it and reports one outcome through `done` before open()
 * returns. A plain file brings its own path, while a library photo needs the photo stack's
 * library. Only a successful open reaches the activity history.
 */
#include "actions/photo_opener.h"

#include <sys/stat.h>

#include "photos/photo_stack.h"
#include "photos/photos_library_source.h"
#include "usage/open_flow.h"

namespace tarnix::actions {

void PhotoOpener::open(const launcher::PhotoItem& photo,
                       std::function<void(launcher::PhotoOpenOutcome)> done) {
    std::optional<std::string> path;
    if (const auto* file = std::get_if<launcher::PhotoOrigin::File>(&photo.origin.value)) {
        // No function, no stack yet, no library or no exported file: each leaves the path empty
        // and ends in the unavailable message.
        path = file->path;
    } else if (photos::PhotoStack* stack = photos_ ? photos_() : nullptr;
               stack && stack->library()) {
        path = stack->library()->exportedFile(photo);
    }
    if (!path) {
        done({false, std::string(kUnavailable), std::nullopt});
        return;
    }
    if (!opening_.openPath(*path)) {
        // A file that is there but opened by nothing: the panel offers
        // another application.
        struct stat st {};
        // stat follows links, so a link whose target is gone counts as missing.
        const bool there = ::stat(path->c_str(), &st) == 0;
        done({false, there ? std::nullopt : std::optional<std::string>(kUnavailable),
              there ? path : std::nullopt});
        return;
    }
    opening_.activity().recordPath(*path, OpenFlow::Clock::now());
    done({true, std::nullopt, std::nullopt});
}

void PhotoOpener::requestAccess() {
    if (photos::PhotoStack* stack = photos_ ? photos_() : nullptr) stack->coordinator().rerun();
}

}  // namespace tarnix::actions
