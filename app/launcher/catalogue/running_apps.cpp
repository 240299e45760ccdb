/*
 * Matches windows to catalogue entries and keeps the resulting set of paths up to date.
 * runningAppPaths indexes the entries four ways, then tries the indexes for each window in a fixed
 * order until take() reports a hit; applicationName runs the same matching for a single window.
 * RunningApplications holds the last windows and the last result, matches again when either input
 * changes, and signals when the set differs.
 */
#include "launcher/catalogue/running_apps.h"

#include <QString>
#include <unordered_map>

namespace tarnix::launcher {

namespace {

using Index = std::unordered_map<std::string, std::vector<const std::string*>>;

// Goes through QString so that letters beyond ASCII are lowered too.
std::string lower(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

// "org.gnome.Nautilus.desktop" becomes "org.gnome.nautilus"; an entry without an id gives an empty
// string, which the caller leaves out of the index.
std::string idStem(const AppCatalog::App& app) {
    std::string id = app.bundleId.value_or(std::string());
    constexpr std::string_view suffix = ".desktop";
    if (id.ends_with(suffix)) id.resize(id.size() - suffix.size());
    return lower(id);
}

// Whether any key names entries; if so they all run.
bool take(const Index& index, std::initializer_list<const std::string*> keys,
          std::unordered_set<std::string>& out) {
    bool found = false;
    for (const std::string* key : keys) {
        // An empty key tells nothing about a window and must not count as a match. The loop goes
        // on after a hit, so class and instance can both add entries.
        if (key->empty()) continue;
        const auto it = index.find(*key);
        if (it == index.end()) continue;
        for (const std::string* path : it->second) out.insert(*path);
        found = true;
    }
    return found;
}

}  // namespace

std::unordered_set<std::string> runningAppPaths(std::span<const AppCatalog::App> apps,
                                                std::span<const AppWindow> windows) {
    std::unordered_set<std::string> out;
    if (windows.empty() || apps.empty()) return out;
    // The indexes point at the paths inside `apps`, so they must not outlive this call.
    Index byPath, byClass, byId, byProgram;
    for (const AppCatalog::App& app : apps) {
        byPath[app.path].push_back(&app.path);
        if (!app.wmClass.empty()) byClass[app.wmClass].push_back(&app.path);
        if (std::string id = idStem(app); !id.empty()) byId[id].push_back(&app.path);
        if (!app.executable.empty()) byProgram[app.executable].push_back(&app.path);
    }
    for (const AppWindow& w : windows) {
        if (take(byPath, {&w.process.launchedDesktopFile}, out)) continue;
        if (take(byClass, {&w.wmClass, &w.wmInstance}, out)) continue;
        // Lowered because idStem lowers the ids; the StartupWMClass rule above compares case
        // exactly.
        const std::string cls = lower(w.wmClass), instance = lower(w.wmInstance);
        if (take(byId, {&cls, &instance}, out)) continue;
        take(byProgram, {&w.process.executable}, out);
    }
    return out;
}

std::optional<std::string> applicationName(std::span<const AppCatalog::App> apps,
                                           const AppWindow& window) {
    const std::unordered_set<std::string> paths = runningAppPaths(apps, {&window, 1});
    // Walks the catalogue, not the set, because an unordered set has no first element.
    for (const AppCatalog::App& app : apps)
        if (paths.contains(app.path)) return app.name;
    return std::nullopt;
}

RunningApplications::RunningApplications(AppCatalog& catalog, QObject* parent)
    : QObject(parent), catalog_(catalog) {
    connect(&catalog_, &AppCatalog::appsChanged, this, &RunningApplications::match);
}

void RunningApplications::setWindows(std::vector<AppWindow> windows) {
    // The comparison includes the order of the windows; a mere reordering is matched again, but
    // match() then finds the same set and stays silent.
    if (windows == windows_) return;
    windows_ = std::move(windows);
    match();
}

void RunningApplications::match() {
    std::unordered_set<std::string> paths = runningAppPaths(catalog_.apps(), windows_);
    if (paths == paths_) return;
    paths_ = std::move(paths);
    Q_EMIT runningChanged();
}

}  // namespace tarnix::launcher

#include "moc_running_apps.cpp"
