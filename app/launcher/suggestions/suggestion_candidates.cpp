#include "launcher/suggestions/suggestion_candidates.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include <QUrl>

#include "launcher/suggestions/suggestion_matcher.h"
#include "launcher/system/system_actions.h"

namespace tarnix::launcher {

namespace {

std::vector<std::string> list(std::initializer_list<const char*> words) {
    return {words.begin(), words.end()};
}

std::vector<std::string> systemActionKeywords(SystemAction action) {
    using A = SystemAction;
    switch (action) {
        case A::volume0:
        case A::volume25:
        case A::volume50:
        case A::volume75:
        case A::volume100:
            return list({"volume", "sound", "audio", "loudness"});
        case A::mute:
            return list({"silence", "volume", "sound"});
        case A::unmute:
            return list({"volume", "sound"});
        case A::sleepDisplays:
            return list({"screen off", "monitor", "display", "turn off display"});
        case A::sleep:
            return list({"suspend", "standby", "power"});
        case A::lockScreen:
            return list({"lock", "screen lock", "afk"});
        case A::screenSaver:
            return list({"screensaver"});
        case A::toggleDarkMode:
            return list({"appearance", "light mode", "theme", "night"});
        case A::emptyTrash:
            return list({"bin", "delete", "purge"});
        case A::openTrash:
            return list({"bin", "deleted"});
        case A::ejectDisks:
            return list({"unmount", "usb", "drive", "volume"});
        case A::quitAllApps:
            return list({"close all", "quit", "applications"});
        case A::restart:
            return list({"reboot", "power"});
        case A::shutDown:
            return list({"power off", "turn off", "shutdown"});
        case A::logOut:
            return list({"sign out", "logout", "session"});
        case A::toggleHiddenFiles:
            return list({"dotfiles", "show hidden", "file manager", "invisible"});
        case A::clearClipboard:
            return list({"pasteboard", "copy", "erase"});
        case A::captureArea:
            return list({"screenshot", "screen capture", "snip", "grab"});
    }
    return {};
}

}  // namespace

std::vector<SuggestionCandidate> catalogueCandidates(
    std::span<const AppCatalog::App> apps, std::span<const SettingsPane> panes,
    const std::unordered_set<std::string>* runningPaths) {
    std::vector<SuggestionCandidate> out;
    out.reserve(apps.size() + panes.size() + allSystemActions().size());
    for (const AppCatalog::App& app : apps) {
        SuggestionCandidate c;
        c.row.id = "app:" + app.path;
        c.row.title = app.name;
        c.row.symbol = "app";
        c.row.action =
            LauncherAction::LaunchApp{QUrl::fromLocalFile(QString::fromStdString(app.path))
                                          .toString(QUrl::FullyEncoded)
                                          .toStdString()};
        c.row.badge = "Application";
        c.row.iconPath = app.path;
        c.row.isRunning = runningPaths && runningPaths->contains(app.path);
        c.title = app.name;
        c.keywords = app.keywords;
        c.kindPriority = 12;
        out.push_back(std::move(c));
    }
    for (const SettingsPane& pane : panes) {
        if (!QUrl(QString::fromStdString(pane.url), QUrl::StrictMode).isValid()) continue;
        SuggestionCandidate c;
        c.row.id = "pane:" + pane.url;
        c.row.title = pane.title;
        c.row.subtitle = pane.category;
        c.row.symbol = pane.symbol;
        c.row.action = LauncherAction::OpenUrl{pane.url};
        c.row.badge = "Setting";
        c.title = pane.title;
        c.keywords = pane.keywords;
        c.kindPriority = 6;
        out.push_back(std::move(c));
    }
    for (const SystemAction action : allSystemActions()) {
        SuggestionCandidate c;
        c.row.id = "action:" + std::string(rawValue(action));
        c.row.title = systemActionTitle(action);
        c.row.subtitle = "System Actions";
        c.row.symbol = systemActionSymbol(action);
        c.row.action = LauncherAction::RunSystemAction{action};
        c.row.badge = "Command";
        c.title = c.row.title;
        c.keywords = systemActionKeywords(action);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<LauncherRow> rankedCandidateRows(std::string_view trimmed,
                                             std::vector<SuggestionCandidate> candidates,
                                             std::size_t limit, const UseCounts* uses) {
    struct Scored {
        std::size_t index;
        int total;
        QString title;
    };
    std::vector<Scored> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const SuggestionCandidate& c = candidates[i];
        const std::optional<int> s = SuggestionMatcher::score(trimmed, c.title, c.keywords);
        if (!s || *s < 30) continue;
        const int used = uses ? std::min(4 * uses->uses(c.row.id), 20) : 0;
        kept.push_back({i, *s + c.kindPriority + used, QString::fromStdString(c.title)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.total != b.total) return a.total > b.total;
        if (a.title.size() != b.title.size()) return a.title.size() < b.title.size();
        return AppCatalog::compareNames(a.title, b.title) < 0;
    });
    std::vector<LauncherRow> rows;
    for (std::size_t i = 0; i < kept.size() && i < limit; ++i)
        rows.push_back(std::move(candidates[kept[i].index].row));
    return rows;
}

}  // namespace tarnix::launcher
