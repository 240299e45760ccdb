// What the settings window's Launcher tab changes in the launcher's stores:
// the clipboard history (its size and clearing), the snippets (edited and
// removed through the snippet store) and the plug-in registry (rescanned,
// listed, enabled). Each is a narrow interface its own module implements;
// the tab shows a section only while its store is given. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace tarnix::launcher {

class ClipboardHistoryStore {
  public:
    virtual ~ClipboardHistoryStore() = default;
    // How many entries the history holds now.
    virtual std::size_t entryCount() const = 0;
    // Deletes every entry, pinned ones included, and writes the empty list
    // to disk at once.
    virtual void clearAll() = 0;
};

class SnippetEditor {
  public:
    virtual ~SnippetEditor() = default;
    // Replaces the stored snippet with the same id (none: no change) and
    // saves the settings.
    virtual void update(const settings::Snippet& snippet) = 0;
    // Removes every stored snippet with that id and saves the settings.
    virtual void remove(const settings::Uuid& id) = 0;
};

// A loaded plug-in as the settings window lists it.
struct PluginListing {
    std::string name;
    std::string prefix;      // lower case
    std::string directory;   // its folder's path: its entry in Settings::enabledPlugins
    bool isBuiltIn = false;  // an example shipped with the program
    bool enabled = false;    // as the registry counts it (a changed plug-in is not)
};

// A plug-in folder that did not load, with the reason in one line.
struct FailedPlugin {
    std::string directory;
    std::string message;
};

class PluginRegistry {
  public:
    virtual ~PluginRegistry() = default;
    // Rescans the plug-in folders.
    virtual void reload() = 0;
    // The plug-ins of the last scan, in load order.
    virtual std::vector<PluginListing> plugins() const = 0;
    virtual std::vector<FailedPlugin> failures() const = 0;
    // Enables the plug-in (its folder joins Settings::enabledPlugins once)
    // or disables it (every entry equal to its folder goes), then saves the
    // settings.
    virtual void setEnabled(const PluginListing& plugin, bool enabled) = 0;
};

}  // namespace tarnix::launcher
