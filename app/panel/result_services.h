// ResultServices: what the panel asks of the rest of the program about its
// results beyond the file actions: the clipboard and the forms the result
// menu copies a selection in, the ranking popover's lines, the folder the user works in, the file
// manager, the open-with menu and the project editors. The application passes one
// (`actions::ResultActions`) in the controller's options; without one those
// commands do nothing.
//
// Main thread only.
#pragma once

#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine_client/records.h"
#include "platform/window/window_system.h"

class QWidget;

namespace tarnix::panel {

class ResultServices {
  public:
    virtual ~ResultServices() = default;

    // Puts plain text on the clipboard.
    virtual void copyText(const QString& text) = 0;
    // The forms the result menu copies the selected items in: shell-quoted
    // paths, file URLs, Markdown links relative to `repoRoot` when given.
    virtual QString quotedPaths(const std::vector<QUrl>& urls) = 0;
    virtual QString fileURLs(const std::vector<QUrl>& urls) = 0;
    virtual QString markdownLinks(const std::vector<QUrl>& urls,
                                  const std::optional<QString>& repoRoot) = 0;
    // The ranking popover's lines for a hit.
    virtual QStringList rankingReasons(const engine_client::Hit& hit) = 0;
    // The folder the user works in, asked each time the panel shows, with
    // the window that was in front; the engine searches from there.
    virtual std::optional<std::string> contextFolder(
        const std::optional<platform::ForeignWindow>& front) = 0;
    // Shows all the items in one file-manager window.
    virtual void reveal(const std::vector<QUrl>& urls) = 0;
    // The open-with menu for `file` under `anchor`; runs `opened` after an
    // open through it succeeded. Returns once the menu is closed.
    virtual void showOpenWith(const QUrl& file, QWidget* anchor, std::function<void()> opened) = 0;
    // Opens the hit in the editor that shows its repository (or the one in
    // front before the panel, `preferredPid`); false when there is none.
    virtual bool openInProjectEditor(const engine_client::Hit& hit,
                                     std::optional<std::int64_t> preferredPid) = 0;
    // The name of the editor Ctrl+Return would open the hit in, for the
    // footer's hints; none (the default) when there is none.
    virtual std::optional<std::string> projectEditorName(
        const engine_client::Hit& /*hit*/, std::optional<std::int64_t> /*preferredPid*/) {
        return std::nullopt;
    }
};

}  // namespace tarnix::panel
