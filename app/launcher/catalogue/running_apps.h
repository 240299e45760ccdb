// Which installed applications are running: the windows of other processes
// matched to the catalogue's desktop entries, the way desktops tell a
// window's application. For each window the first rule that names an entry
// decides:
//   1. the entry GIO launched the window's process from;
//   2. an entry whose StartupWMClass is the window's WM_CLASS class or instance;
//   3. an entry whose desktop file id (without ".desktop") is the class or
//      instance, case aside ("org.gnome.Nautilus", "firefox");
//   4. an entry that starts the program the process runs.
// Every entry the deciding rule names counts as running.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>

#include "launcher/catalogue/app_catalog.h"
#include "launcher/launcher_sources.h"
#include "platform/apps/process_facts.h"

namespace tarnix::launcher {

// One window of another process, with what tells its application.
struct AppWindow {
    std::string wmClass;     // the class of WM_CLASS
    std::string wmInstance;  // the instance of WM_CLASS
    platform::ProcessFacts process;
    bool operator==(const AppWindow&) const = default;
};

// The catalogue paths of the applications the windows belong to.
std::unordered_set<std::string> runningAppPaths(std::span<const AppCatalog::App> apps,
                                                std::span<const AppWindow> windows);

// The name of the application `window` belongs to by the same rules (the
// first in the catalogue's order when the deciding rule names several);
// none when no entry names it.
std::optional<std::string> applicationName(std::span<const AppCatalog::App> apps,
                                           const AppWindow& window);

// The running applications the suggestions read on each keystroke: matched
// again, on the main thread, whenever the window list or the catalogue
// changes, never while the user types.
class RunningApplications final : public QObject, public RunningApps {
    Q_OBJECT
  public:
    explicit RunningApplications(AppCatalog& catalog, QObject* parent = nullptr);

    // The windows of the other processes, as last read.
    void setWindows(std::vector<AppWindow> windows);
    const std::unordered_set<std::string>& runningPaths() const override { return paths_; }

  Q_SIGNALS:
    void runningChanged();

  private:
    void match();

    AppCatalog& catalog_;
    std::vector<AppWindow> windows_;
    std::unordered_set<std::string> paths_;
};

}  // namespace tarnix::launcher
