// Application updates. No update framework is part of this build and the
// build carries no update configuration (feed address and signing key), so
// the updater never starts: "Check for Updates…" stays disabled and the
// General tab's switch is off and disabled with its hint. start() says so
// once on standard output.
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
