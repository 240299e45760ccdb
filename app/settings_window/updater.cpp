/*
 * Marks the updater as started and leaves update checks unavailable.
 */
#include "settings_window/updater.h"

namespace tarnix::settings_window {

void UpdaterController::start() {
    if (started_) return;
    started_ = true;
    canCheck_ = false;
}

}  // namespace tarnix::settings_window
