// Application updates. No update framework is part of this build and the
// build carries no update configuration (feed address and signing key), so
// the updater never starts: the tray menu has no "Check for Updates…" and
// the General tab no switch. Tarnix is updated with the system's packages
// or a new build, so nothing is said about it at each start.
#pragma once

namespace tarnix::settings_window {

class UpdaterController {
  public:
    // Once; later calls do nothing.
    void start();
    bool canCheck() const { return canCheck_; }
    // The automatic-check switch of a started updater; off without one.
    bool automaticallyChecks() const { return false; }

  private:
    bool started_ = false;
    bool canCheck_ = false;
};

}  // namespace tarnix::settings_window
