/*
 * Turns applications, settings panes and system actions into suggestion candidates, and ranks
 * candidates against typed text. Preparing a list works out its match targets once, so they can be
 * reused from one keystroke to the next. Ranking scores each target, drops weak matches, adds a
 * bonus for the kind and for past use, and returns copies of the best rows. The other two ranking
 * overloads wrap their input and pass it to the one that takes several prepared parts.
 */
#include "launcher/suggestions/suggestion_candidates.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include <QUrl>

#include "launcher/suggestions/suggestion_matcher.h"
#include "launcher/system/system_actions.h"

namespace tarnix::launcher {

namespace {

std::vector<std::string> list(std::initializer_list<const char*> words) {
    return {words.begin(), words.end()};
}

// Extra words that find an action besides its title, such as "reboot" for restart. The switch has
// no default, so a compiler that warns about unhandled enum values can point out a new action
// without words.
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
    // Reached for a value with no case above; the action can then be found by its title alone.
    return {};
}

}  // namespace

std::vector<SuggestionCandidate> catalogueCandidates(std::span<const AppCatalog::App> apps,
                                                     std::span<const SettingsPane> panes) {
    std::vector<SuggestionCandidate> out;
    // An upper bound, since panes with a malformed address are skipped.
    out.reserve(apps.size() + panes.size() + allSystemActions().size());
    for (const AppCatalog::App& app : apps) {
        SuggestionCandidate c;
        // The prefixes app:, pane: and action: keep the three kinds apart. Use counts are looked
        // up by the whole id.
        c.row.id = "app:" + app.path;
        c.row.title = app.name;
        c.row.symbol = "app";
        // The action holds a file URL and not a path, so a space in the path becomes %20. The icon
        // below uses the path as it is.
        c.row.action =
            LauncherAction::LaunchApp{QUrl::fromLocalFile(QString::fromStdString(app.path))
                                          .toString(QUrl::FullyEncoded)
                                          .toStdString()};
        c.row.badge = "Application";
        c.row.iconPath = app.path;
        c.title = app.name;
        c.keywords = app.keywords;
        // Added to the match score, so an application beats a settings pane that matches equally
        // well by 6 points.
        c.kindPriority = 12;
        out.push_back(std::move(c));
    }
    for (const SettingsPane& pane : panes) {
        // Strict parsing drops a pane whose address is malformed. An empty address is not valid
        // either.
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
        // The words come from the table above, because the action is only an enum value.
        // kindPriority stays at its default for this kind.
        c.keywords = systemActionKeywords(action);
        out.push_back(std::move(c));
    }
    return out;
}

// Keeps the rule that ranking relies on: targets[i] belongs to candidates[i]. Neither vector may
// be reordered or shortened without the other.
PreparedCandidates prepareCandidates(std::vector<SuggestionCandidate> candidates) {
    PreparedCandidates prepared;
    prepared.targets.reserve(candidates.size());
    for (const SuggestionCandidate& c : candidates)
        prepared.targets.push_back(SuggestionMatcher::target(c.title, c.keywords));
    // Moved only after the loop, which still reads the titles and keywords.
    prepared.candidates = std::move(candidates);
    return prepared;
}

// A null use store just means no lift. The parts are only read, and they must stay unchanged
// during the call.
std::vector<LauncherRow> rankedCandidateRows(std::string_view trimmed,
                                             std::span<const PreparedCandidates* const> parts,
                                             std::size_t limit, const UseCounts* uses) {
    struct Scored {
        // Points into the parts, so no candidate is copied until its row is chosen.
        const SuggestionCandidate* candidate;
        std::size_t order;  // in the parts taken as one list
        int total;
    };
    // The typed text is folded and split once, then compared with each target.
    const QStringList tokens = SuggestionMatcher::tokens(SuggestionMatcher::fold(trimmed));
    // The counts are read once for the keystroke, not once per candidate.
    const std::unordered_map<std::string, int> counts =
        uses ? uses->allUses() : std::unordered_map<std::string, int>();
    std::vector<Scored> kept;
    std::size_t order = 0;
    for (const PreparedCandidates* prepared : parts) {
        // The order number rises in the loop header, so a skipped candidate still uses up its
        // number and positions stay the same whatever is typed.
        for (std::size_t i = 0; i < prepared->candidates.size(); ++i, ++order) {
            const SuggestionCandidate& c = prepared->candidates[i];
            const std::optional<int> s = SuggestionMatcher::score(tokens, prepared->targets[i]);
            // The threshold applies to the match alone. Kind and past use are added later, so they
            // cannot bring in a candidate that hardly matches.
            if (!s || *s < 30) continue;
            const auto used = counts.find(c.row.id);
            // Each use adds 4 points up to 20, so 3 uses give 12 and the limit is reached at 5.
            // With a score of 40, an application used 3 times totals 40 + 12 + 12 = 64.
            const int lift = used == counts.end() ? 0 : std::clamp(4 * used->second, 0, 20);
            kept.push_back({&c, order, *s + c.kindPriority + lift});
        }
    }
    // Only the first `limit` are shown, so only they are put in order; the
    // candidate order settles every tie the titles leave.
    const auto before = [](const Scored& a, const Scored& b) {
        if (a.total != b.total) return a.total > b.total;
        const QString qa = QString::fromStdString(a.candidate->title);
        const QString qb = QString::fromStdString(b.candidate->title);
        // With equal totals the shorter title wins, measured in UTF-16 units.
        if (qa.size() != qb.size()) return qa.size() < qb.size();
        if (const int order = AppCatalog::compareNames(qa, qb); order != 0) return order < 0;
        // Since no two entries share an order number, no tie is left. That keeps the result
        // repeatable, as partial_sort does not preserve the order of equal elements.
        return a.order < b.order;
    };
    // Keeps the middle iterator below within the list when fewer candidates match than the limit
    // allows.
    const std::size_t shown = std::min(limit, kept.size());
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(shown), kept.end(),
                      before);
    std::vector<LauncherRow> rows;
    rows.reserve(shown);
    // The rows are copies, so the caller may drop the prepared parts afterwards.
    for (std::size_t i = 0; i < shown; ++i) rows.push_back(kept[i].candidate->row);
    return rows;
}

std::vector<LauncherRow> rankedCandidateRows(std::string_view trimmed,
                                             const PreparedCandidates& prepared, std::size_t limit,
                                             const UseCounts* uses) {
    // A list of one part; the local array need only last for the call.
    const PreparedCandidates* const parts[] = {&prepared};
    return rankedCandidateRows(trimmed, parts, limit, uses);
}

std::vector<LauncherRow> rankedCandidateRows(std::string_view trimmed,
                                             std::vector<SuggestionCandidate> candidates,
                                             std::size_t limit, const UseCounts* uses) {
    // Works out the targets on each call, so a caller that ranks the same list repeatedly does
    // better to prepare it once. The prepared temporary lives until the ranking has returned.
    return rankedCandidateRows(trimmed, prepareCandidates(std::move(candidates)), limit, uses);
}

}  // namespace tarnix::launcher
