/*
 * Reports which links of a set of panel options were left empty, by pairing names with set flags
 * in a table and collecting the names whose flag is false.
 */
#include <utility>

#include "panel/panel_controller.h"

namespace tarnix::panel {

// The returned views point at string literals, so they stay valid after the options are gone.
std::vector<std::string_view> PanelController::Options::unset() const {
    const launcher::LauncherSources& sources = launcherSources;
    const launcher::LauncherModules& modules = launcherModules;
    // A member without an entry here is not reported, as with feedback, so a new link needs its
    // own line. Pointers turn into flags by themselves, while the entries wrapped in bool() are
    // converted explicitly.
    const std::pair<std::string_view, bool> links[] = {
        {"engine", engine},
        {"store", store},
        {"windows", windows},
        {"defaultApplication", bool(defaultApplication)},
        {"actions", actions},
        {"results", results},
        {"opening", opening},
        {"recents", recents},
        {"defaults", defaults},
        {"launcherSources.clipboard", sources.clipboard},
        {"launcherSources.snippets", sources.snippets},
        {"launcherSources.windows", sources.windows},
        {"launcherSources.plugins", sources.plugins},
        {"launcherSources.review", sources.review},
        {"launcherSources.uses", sources.uses},
        {"launcherSources.running", sources.running},
        {"launcherSources.pim", sources.pim},
        {"launcherDesktop", launcherDesktop},
        {"launcherModules.clipboard", modules.clipboard},
        {"launcherModules.snippets", modules.snippets},
        {"launcherModules.windows", modules.windows},
        {"launcherModules.plugins", modules.plugins},
        {"launcherModules.timers", modules.timers},
        {"launcherModules.uses", modules.uses},
        {"launcherModules.clipboardEdits", modules.clipboardEdits},
        {"launcherModules.pim", modules.pim},
        {"systemRunner", systemRunner},
        {"settings", settings},
        {"dropQuery", bool(dropQuery)},
        {"photos", bool(photos)},
        {"assist", assist},
    };
    // Names come out in table order: with all but assist and engine set, the result is engine,
    // then assist.
    std::vector<std::string_view> names;
    for (const auto& [name, set] : links)
        if (!set) names.push_back(name);
    return names;
}

}  // namespace tarnix::panel
