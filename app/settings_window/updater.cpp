#include "settings_window/updater.h"

#include <cstdio>

namespace tarnix::settings_window {

void UpdaterController::start() {
    if (started_) return;
    started_ = true;
    canCheck_ = false;
    std::puts("Updater: not configured");
    std::fflush(stdout);
}

}  // namespace tarnix::settings_window
