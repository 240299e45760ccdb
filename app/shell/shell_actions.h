// ShellActions: everything that brings the panel up from outside it — the
// shortcut's toggle, the tray menu's commands, tarnix:// URLs, and searches
// handed in on the command line, from the PRIMARY selection or as a file
// list on the clipboard. Each input becomes one query (SelectionQuery) and
// opens the panel with it, or performs one URL route.
//
// `tarnix://open` comes from any program: it never starts a program. A file
// that would run (an executable, a .desktop entry, an AppImage, a script) is
// revealed in the file manager instead, and the log says why.
//
// Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/settings_opener.h"
#include "shell/panel_link.h"

namespace tarnix::platform::selection {
class SelectionSource;
}

namespace tarnix::shell {

// Shows a file in the file manager.
class FileRevealer {
  public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const QString& path) = 0;
};

inline constexpr const char* kTextUnreadable = "Tarnix could not read the selected text.";
inline constexpr const char* kFilesUnreadable = "Tarnix could not read the selected files.";
// "Search file manager selection" without files on the clipboard: the card's
// title, then (after " · ") what to do.
inline constexpr const char* kNoCopiedFiles =
    "No copied files \u00B7 Copy the files in the file manager with Ctrl+C, then choose "
    "Search file manager selection again";

// Whether opening `path` with its default handler could run code: a regular
// file with an execute bit, a .desktop entry, an AppImage, or a script (a
// "#!" first line or a script ending). Folders never are.
bool launchesAProgram(const QString& path);

// Whether a command-line argument is a URL ("tarnix:", "file:" or any
// "scheme://") rather than a file's path.
bool isURLArgument(const QString& argument);

// The command line with every file made absolute against `cwd`, so a
// running instance (with its own working folder) reads the same files: the
// files after "--search-files" (file URLs there become paths), and the
// plain paths a launcher passes for the desktop entry's %U, which allows
// local files as paths as well as file URLs.
QStringList absoluteArguments(const QStringList& arguments, const QString& cwd);

class ShellActions final : public panel::SettingsOpener {
  public:
    struct Links {
        PanelLink* overlay = nullptr;
        SettingsWindowLink* settingsWindow = nullptr;
        FileRevealer* revealer = nullptr;
        platform::selection::SelectionSource* selection = nullptr;
        std::function<void()> beep;
        // A short message where the user looks (the action card) and spoken.
        std::function<void(const QString&)> notice;
        // Quits the program in order (the lifecycle's quit).
        std::function<void()> quit;
        QString home;  // what "~" stands for in URL paths

        // The links left empty (the program fills every one).
        std::vector<std::string_view> unset() const {
            const std::pair<std::string_view, bool> links[] = {
                {"overlay", overlay},   {"settingsWindow", settingsWindow},
                {"revealer", revealer}, {"selection", selection},
                {"beep", bool(beep)},   {"notice", bool(notice)},
                {"quit", bool(quit)}};
            std::vector<std::string_view> names;
            for (const auto& [name, set] : links)
                if (!set) names.push_back(name);
            return names;
        }
    };

    explicit ShellActions(Links links);

    // The shortcut and "tarnix --toggle": hides a visible panel (focus back
    // to where it was, query kept), shows a hidden one. `timestamp` is the
    // shortcut's key press time (0 from the command line).
    void toggle(std::uint32_t timestamp = 0);
    void showTarnix();
    // Hides the panel; unless it stays up, opens the settings window's first tab.
    void showSettings() override;
    // The same with the Index tab, where folders are chosen and enabled: what
    // "Choose or enable a folder in Settings → Index to begin." leads to.
    void showIndexSettings() override;
    // The same with the Assist tab: the assistant's "Open Assist Settings".
    void showAssistSettings() override;
    // Ctrl+Q in the program's windows.
    void quit() override;

    // Text handed in: its words, on one line. Nothing readable gives the
    // error text (kTextUnreadable) back and changes nothing.
    std::optional<std::string> searchText(const std::optional<QString>& text);
    // Files handed in (kFilesUnreadable when none make a query).
    std::optional<std::string> searchFiles(std::span<const QUrl> files);
    // The PRIMARY selection's text; beeps when there is none.
    void searchSelection();
    // The file list on the clipboard (the file manager's copied selection);
    // without one it beeps and says how to hand the files over (a file only
    // selected in the file manager is not on the clipboard).
    void searchFileManagerSelection();

    // Performs a tarnix: URL; one that is no route is only logged.
    void route(const QUrl& url);

    // A command line (the first start's or one a later start handed over,
    // without the program name): "--toggle", "--search-selection",
    // "--search-files FILE…", runs of file: URLs (one search each), and
    // tarnix: URLs, in order. At most kMaxStepsPerHandOver of these (an
    // argument it does not know counts as one), the rest logged and left;
    // of a run of files, the first a search takes.
    void handleArguments(const QStringList& arguments);
    static constexpr int kMaxStepsPerHandOver = 8;

  private:
    void showQuery(const QString& query);
    void showSettingsTab(int tab);
    void beep();

    Links links_;
};

}  // namespace tarnix::shell
