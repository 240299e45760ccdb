// The window switcher: the visible windows of other applications, filtered
// and ordered for the typed query, shown as rows, and brought to the front.
//
// The window list is read on a worker and kept, so the rows of a keystroke
// come from memory; every read asks for a fresh list, and when it differs
// `windowsChanged` lets the panel build the rows again.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/catalogue/running_apps.h"
#include "launcher/launcher_actions.h"
#include "launcher/launcher_sources.h"
#include "launcher/windows/window_layouts.h"
#include "platform/window/window_manager.h"

namespace tarnix::launcher {

struct WindowInfo {
    std::uint32_t id = 0;
    std::string title;
    std::string appName;
    std::int64_t pid = 0;
    double area = 0;
    bool operator==(const WindowInfo&) const = default;
};

// The switchable windows of a window-manager list (front to back): not this
// process's, shown on the current desktop, with an application name and at
// least 10,000 square pixels; larger first. `frontmostOther` gets the pid of
// the first one kept.
std::vector<WindowInfo> switchableWindows(const std::vector<platform::ManagedWindow>& list,
                                          std::int64_t ownPid,
                                          std::optional<std::int64_t>& frontmostOther);
// Every window of the other processes (hidden ones and those on other
// desktops too: their applications run), with what tells their application;
// `facts` is asked once per process.
std::vector<AppWindow> applicationWindows(
    const std::vector<platform::ManagedWindow>& list, std::int64_t ownPid,
    const std::function<platform::ProcessFacts(std::int64_t)>& facts);
// The windows to show for the query, in display order.
std::vector<WindowInfo> searchWindows(std::string_view query, std::vector<WindowInfo> windows,
                                      std::optional<std::int64_t> preferredPid);
// One row per window. Each window is raised by its own id, so two windows
// with one title are told apart and both rows switch.
std::vector<LauncherRow> windowRows(const std::vector<WindowInfo>& windows);

class WindowSwitcher final : public QObject, public WindowSource, public WindowControl {
    Q_OBJECT
  public:
    WindowSwitcher(platform::WindowManager& windows, std::int64_t ownPid,
                   QObject* parent = nullptr);
    ~WindowSwitcher() override;

    // Reads the list again on the worker (one read at a time).
    void refresh() const;
    const std::vector<WindowInfo>& cached() const { return cache_; }
    // The other processes' windows as last read, for the running applications.
    const std::vector<AppWindow>& applicationWindows() const { return appWindows_; }

    // WindowSource
    std::vector<LauncherRow> matchingRows(std::string_view query) const override;
    // WindowControl
    bool isOnScreen(std::uint32_t window) const override;
    LauncherOutcome focus(std::uint32_t window) override;
    LauncherOutcome apply(WindowCommand command, std::optional<std::int64_t> pid) override;

  Q_SIGNALS:
    void windowsChanged();
    void applicationWindowsChanged();

  private:
    void take(std::vector<WindowInfo> windows, std::optional<std::int64_t> frontmost,
              std::vector<AppWindow> appWindows);

    platform::WindowManager& windows_;
    std::int64_t ownPid_;
    WindowLayouts layouts_;
    std::vector<WindowInfo> cache_;
    std::vector<AppWindow> appWindows_;
    std::optional<std::int64_t> frontmostOtherPID_;
    // The read in flight; a read asked for meanwhile follows it.
    mutable bool reading_ = false;
    mutable bool readAgain_ = false;
    mutable std::jthread worker_;
};

}  // namespace tarnix::launcher
