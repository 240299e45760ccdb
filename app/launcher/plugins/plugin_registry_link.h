// The plug-in registry as the settings window's Launcher tab sees it: the
// loaded plug-ins with whether each is enabled (bound to what it was when
// enabled), the folders that did not load with their reason, and enabling.
#pragma once

#include "launcher/launcher_stores.h"
#include "launcher/plugins/plugin_manager.h"

namespace tarnix::launcher {

class PluginRegistryLink final : public PluginRegistry {
  public:
    explicit PluginRegistryLink(PluginManager& manager) : manager_(manager) {}

    void reload() override { manager_.reload(); }
    std::vector<PluginListing> plugins() const override;
    std::vector<FailedPlugin> failures() const override;
    // A plug-in no longer loaded (gone since the tab listed it) is left alone.
    void setEnabled(const PluginListing& plugin, bool enabled) override;

  private:
    PluginManager& manager_;
};

}  // namespace tarnix::launcher
