// Return on a photo result: the photo's file opens in the desktop's default
// application and joins the activity history as a photo (the engine, the
// recents and the open counts are not told about photos). A library photo
// opens the file the library keeps for it. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "launcher/launcher_actions.h"

namespace tarnix::photos {
class PhotoStack;
}

namespace tarnix::actions {

class OpenFlow;

class PhotoOpener final : public launcher::PhotoOpening {
  public:
    static constexpr const char* kUnavailable = "This photo is not available on this computer.";

    // `photos` gives the panel's photo search (null before it exists).
    PhotoOpener(OpenFlow& opening, std::function<photos::PhotoStack*()> photos)
        : opening_(opening), photos_(std::move(photos)) {}

    void open(const launcher::PhotoItem& photo,
              std::function<void(launcher::PhotoOpenOutcome)> done) override;
    // The desktop's photo library asks for no permission: the question is
    // searched again, as after a permission answer.
    void requestAccess() override;

  private:
    OpenFlow& opening_;
    std::function<photos::PhotoStack*()> photos_;
};

}  // namespace tarnix::actions
