/*
 * Filters the window manager's list down to switchable windows, ranks them for a query and turns
 * them into rows, with the slow reading done on a worker thread. refresh starts a read, the worker
 * builds both lists, and take stores them on the object's own thread and signals what changed.
 * matchingRows answers from the stored list, while isOnScreen asks the window manager directly.
 * The stored lists and the two read flags have no lock, so refresh and matchingRows must be called
 * on the object's thread.
 */
#include "launcher/windows/window_switcher.h"

#include <QString>
#include <algorithm>
#include <map>

namespace tarnix::launcher {
namespace {

// Goes through QString so that letters outside ASCII are lowered too; lowering UTF-8 byte by byte
// would miss them.
std::string lower(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

bool startsWith(const std::string& s, const std::string& p) {
    return s.compare(0, p.size(), p) == 0;
}

}  // namespace

std::vector<WindowInfo> switchableWindows(const std::vector<platform::ManagedWindow>& list,
                                          std::int64_t ownPid,
                                          std::optional<std::int64_t>& frontmostOther) {
    std::vector<WindowInfo> out;
    for (const platform::ManagedWindow& w : list) {
        if (w.appName.empty() || w.pid == ownPid || w.hidden || !w.onCurrentDesktop) continue;
        const double area = w.frame.width * w.frame.height;
        if (area < 10000) continue;
        out.push_back({w.id, w.title, w.appName, w.pid, area});
    }
    // Must come before the sort: the list arrives front to back, and after sorting by area the
    // first entry is the largest window, not the frontmost.
    frontmostOther = out.empty() ? std::nullopt : std::optional<std::int64_t>(out.front().pid);
    // Stable, so windows of equal area stay in front-to-back order.
    std::stable_sort(out.begin(), out.end(),
                     [](const WindowInfo& a, const WindowInfo& b) { return a.area > b.area; });
    return out;
}

std::vector<AppWindow> applicationWindows(
    const std::vector<platform::ManagedWindow>& list, std::int64_t ownPid,
    const std::function<platform::ProcessFacts(std::int64_t)>& facts) {
    std::vector<AppWindow> out;
    std::map<std::int64_t, platform::ProcessFacts> known;
    for (const platform::ManagedWindow& w : list) {
        if (w.pid == ownPid) continue;
        AppWindow a{w.appName, w.appInstance, {}};
        // Without a positive pid there is no process to ask about; the facts stay empty and the
        // window is kept only if its class or instance name says something.
        if (w.pid > 0) {
            auto it = known.find(w.pid);
            if (it == known.end()) it = known.emplace(w.pid, facts(w.pid)).first;
            a.process = it->second;
        }
        if (a.wmClass.empty() && a.wmInstance.empty() && a.process == platform::ProcessFacts{})
            continue;
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<WindowInfo> searchWindows(std::string_view query, std::vector<WindowInfo> windows,
                                      std::optional<std::int64_t> preferredPid) {
    const std::string q =
        lower(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()))
                  .trimmed()
                  .toStdString());
    if (q.empty()) {
        std::stable_sort(windows.begin(), windows.end(),
                         [&](const WindowInfo& a, const WindowInfo& b) {
                             // Without a preferred process both are false, and the order is by
                             // area alone.
                             const bool pa = preferredPid && a.pid == *preferredPid,
                                        pb = preferredPid && b.pid == *preferredPid;
                             if (pa != pb) return pa;
                             return a.area > b.area;
                         });
        return windows;
    }
    std::vector<std::pair<int, WindowInfo>> ranked;
    for (WindowInfo& w : windows) {
        // Both are lowered copies made before w is moved away below.
        const std::string app = lower(w.appName), title = lower(w.title);
        // Lower is better: 0 for a name that starts with the query, 1 for such a title, 2 for a
        // match further inside either. A window that matches in several ways gets the best of
        // them.
        int rank;
        if (startsWith(app, q))
            rank = 0;
        else if (startsWith(title, q))
            rank = 1;
        else if (app.find(q) != std::string::npos || title.find(q) != std::string::npos)
            rank = 2;
        else
            continue;
        ranked.emplace_back(rank, std::move(w));
    }
    // Area decides only within one rank, so a large window with a weak match never passes a small
    // one with a strong match.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.area > b.second.area;
    });
    std::vector<WindowInfo> out;
    for (auto& [rank, w] : ranked) out.push_back(std::move(w));
    return out;
}

std::vector<LauncherRow> windowRows(const std::vector<WindowInfo>& windows) {
    std::vector<LauncherRow> rows;
    for (const WindowInfo& w : windows) {
        LauncherRow row;
        row.id = "win." + std::to_string(w.id);
        row.title = w.title.empty() ? w.appName : w.title;
        row.subtitle = w.title.empty() ? "" : w.appName;
        row.symbol = "macwindow";
        row.action = LauncherAction::FocusWindow{w.id};
        rows.push_back(std::move(row));
    }
    return rows;
}

WindowSwitcher::WindowSwitcher(platform::WindowManager& windows, std::int64_t ownPid,
                               QObject* parent)
    : QObject(parent), windows_(windows), ownPid_(ownPid), layouts_(windows) {}

// worker_ is the last member and so is destroyed first: it asks the thread to stop and joins it
// while the other members still exist. A hand-over still queued is dropped by Qt along with its
// receiver.
WindowSwitcher::~WindowSwitcher() = default;  // the worker's read ends first

void WindowSwitcher::refresh() const {
    if (windows_.unavailable()) return;
    // Requests made during a read fold into one follow-up: ten keystrokes in that time cause one
    // more read, not ten.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    if (worker_.joinable()) worker_.join();  // the last read has handed its list over already
    // refresh is const because matchingRows calls it, but the result has to be stored in the
    // object later.
    auto* self = const_cast<WindowSwitcher*>(this);
    worker_ = std::jthread([self, &wm = windows_, own = ownPid_](std::stop_token stop) {
        // A failed read gives no list and is passed on as two empty lists, so old windows do not
        // linger in the cache.
        const auto list = wm.windows();
        // Once the switcher is being destroyed, the per-process lookups and the hand-over are
        // skipped.
        if (stop.stop_requested()) return;
        std::optional<std::int64_t> frontmost;
        std::vector<WindowInfo> windows =
            list ? switchableWindows(*list, own, frontmost) : std::vector<WindowInfo>{};
        std::vector<AppWindow> appWindows =
            list ? launcher::applicationWindows(
                       *list, own, [](std::int64_t pid) { return platform::readProcessFacts(pid); })
                 : std::vector<AppWindow>{};
        // Queued, so take runs on the thread of self and not on this worker.
        QMetaObject::invokeMethod(
            self,
            [self, windows = std::move(windows), frontmost,
             appWindows = std::move(appWindows)]() mutable {
                self->take(std::move(windows), frontmost, std::move(appWindows));
            },
            Qt::QueuedConnection);
    });
}

void WindowSwitcher::take(std::vector<WindowInfo> windows, std::optional<std::int64_t> frontmost,
                          std::vector<AppWindow> appWindows) {
    // Cleared before the signals go out, so a slot that calls matchingRows can start the next read
    // itself.
    reading_ = false;
    frontmostOtherPID_ = frontmost;
    // matchingRows starts a read each time, so signalling an unchanged list would send a panel
    // that rebuilds its rows on the signal round in an endless loop.
    const bool changed = windows != cache_;
    cache_ = std::move(windows);
    const bool appsChanged = appWindows != appWindows_;
    appWindows_ = std::move(appWindows);
    if (changed) Q_EMIT windowsChanged();
    if (appsChanged) Q_EMIT applicationWindowsChanged();
    if (readAgain_) {
        // Reset first, because refresh sets it again if a slot has already started a read.
        readAgain_ = false;
        refresh();
    }
}

std::vector<LauncherRow> WindowSwitcher::matchingRows(std::string_view query) const {
    if (const auto why = windows_.unavailable()) {
        LauncherRow row;
        row.id = "win.unavailable";
        row.title = *why;
        row.symbol = "macwindow";
        return {row};
    }
    // The rows below come from the list as it is now; what this read finds arrives later through
    // take.
    refresh();
    return windowRows(searchWindows(query, cache_, frontmostOtherPID_));
}

bool WindowSwitcher::isOnScreen(std::uint32_t window) const {
    const auto list = windows_.windows();
    if (!list) return false;
    std::optional<std::int64_t> ignored;
    // Uses the same filter as the list, so a window that is hidden, on another desktop or under
    // 10,000 px² counts as not on screen.
    const std::vector<WindowInfo> now = switchableWindows(*list, ownPid_, ignored);
    return std::any_of(now.begin(), now.end(), [&](const WindowInfo& w) { return w.id == window; });
}

LauncherOutcome WindowSwitcher::focus(std::uint32_t window) {
    if (!windows_.raise(window)) return {"Could not switch to that window", true};
    return {};
}

LauncherOutcome WindowSwitcher::apply(WindowCommand command, std::optional<std::int64_t> pid) {
    return layouts_.perform(command, pid);
}

}  // namespace tarnix::launcher

#include "moc_window_switcher.cpp"
