/*
 * Copies the manager's loaded and failed plug-ins into plain listings for display, and finds the
 * manager's own plug-in again when a listing is switched on or off.
 */
#include "launcher/plugins/plugin_registry_link.h"

namespace tarnix::launcher {

std::vector<PluginListing> PluginRegistryLink::plugins() const {
    std::vector<PluginListing> out;
    for (const Plugin& p : manager_.plugins())
        out.push_back(
            {p.manifest.name, p.manifest.prefix, p.directory, p.isBuiltIn, manager_.isEnabled(p)});
    return out;
}

std::vector<FailedPlugin> PluginRegistryLink::failures() const {
    std::vector<FailedPlugin> out;
    for (const PluginFailure& f : manager_.failures())
        out.push_back({f.directory, f.error.message()});
    return out;
}

void PluginRegistryLink::setEnabled(const PluginListing& plugin, bool enabled) {
    for (const Plugin& p : manager_.plugins()) {
        // Matched by folder, as a listing is only a copy and may be older than the last reload.
        if (p.directory == plugin.directory) {
            manager_.setEnabled(p, enabled);
            return;
        }
    }
}

}  // namespace tarnix::launcher
