#include "actions/photo_opener.h"

#include "photos/photo_stack.h"
#include "photos/photos_library_source.h"
#include "usage/open_flow.h"

namespace tarnix::actions {

void PhotoOpener::open(const launcher::PhotoItem& photo,
                       std::function<void(bool, std::optional<std::string>)> done) {
    std::optional<std::string> path;
    if (const auto* file = std::get_if<launcher::PhotoOrigin::File>(&photo.origin.value)) {
        path = file->path;
    } else if (photos::PhotoStack* stack = photos_ ? photos_() : nullptr;
               stack && stack->library()) {
        path = stack->library()->exportedFile(photo);
    }
    if (!path) {
        done(false, std::string(kUnavailable));
        return;
    }
    if (!opening_.openPath(*path)) {
        done(false, std::nullopt);
        return;
    }
    opening_.activity().recordPath(*path, OpenFlow::Clock::now());
    done(true, std::nullopt);
}

void PhotoOpener::requestAccess() {
    if (photos::PhotoStack* stack = photos_ ? photos_() : nullptr) stack->coordinator().rerun();
}

}  // namespace tarnix::actions
