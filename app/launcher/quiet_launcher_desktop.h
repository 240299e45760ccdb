// A desktop for tests that does nothing: nothing copies, launches or opens,
// and the rows that need it only take the key.
#pragma once

#include "launcher/launcher_actions.h"

namespace tarnix::launcher {

struct QuietLauncherDesktop final : LauncherDesktop {
    void copyText(const std::string&) override {}
    std::optional<std::string> launchApplication(const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> openUrl(const std::string&, const std::string&,
                                       const std::string&) override {
        return std::nullopt;
    }
    bool openAtLine(const std::string&, std::int64_t, std::optional<std::int64_t>) override {
        return false;
    }
    void showHud(const std::string&) override {}
    void reindex() override {}
    void quit() override {}
};

}  // namespace tarnix::launcher
