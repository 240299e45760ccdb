// One non-file row of the search panel's list: a launcher command, an
// application, a suggestion or a notice. A plain value, compared field by
// field (the thumbnail included). The launcher commands build these rows;
// the result list only shows them.
#pragma once

#include <optional>
#include <string>

#include <QImage>

#include "launcher/launcher_action.h"

namespace tarnix::launcher {

struct LauncherRow {
    // What Return does on the row. The list reads only whether a row inserts
    // a snippet (its accessory is then shown as a typed token).
    using Action = LauncherAction;

    std::string id;  // selection identity; "calc.result" and "calc.inline" are calculator rows
    std::string title;
    std::string subtitle;
    std::string symbol;  // symbol name shown when there is neither thumbnail nor icon path
    Action action;
    std::string accessory;  // hint text; a "↩ " or "Return " prefix makes it a Return hint
    std::string badge;      // text at the far right
    std::optional<std::string> iconPath;
    bool isRunning = false;
    std::optional<QImage> thumbnail;

    // The spoken text: title, then subtitle and badge when not empty,
    // "running" for a running application, and the accessory; joined by ", ".
    std::string accessibilityLabel() const {
        std::string out = title;
        auto add = [&out](const std::string& part) {
            if (part.empty()) return;
            out += ", ";
            out += part;
        };
        add(subtitle);
        add(badge);
        if (isRunning) add("running");
        add(accessory);
        return out;
    }

    bool operator==(const LauncherRow&) const = default;
};

// A row of text and symbol only (no icon, thumbnail or running flag).
inline LauncherRow textRow(std::string id, std::string title, std::string subtitle,
                           std::string symbol, LauncherAction action, std::string badge,
                           std::string accessory = {}) {
    LauncherRow r;
    r.id = std::move(id);
    r.title = std::move(title);
    r.subtitle = std::move(subtitle);
    r.symbol = std::move(symbol);
    r.action = std::move(action);
    r.badge = std::move(badge);
    r.accessory = std::move(accessory);
    return r;
}

}  // namespace tarnix::launcher
