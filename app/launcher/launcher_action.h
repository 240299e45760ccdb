// What Return does on a launcher row: one action with its payload. A plain
// value compared case and payload alike. The panel performs it; builders
// only fill the payload, so each case says here what its payload means.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "launcher/photo_item.h"
#include "settings/uuid.h"

namespace tarnix::launcher {

// The fixed system commands (volume, sleep, lock, Trash, …). The commands
// themselves are run by the system actions; rows only carry the case.
enum class SystemAction {
    volume0,
    volume25,
    volume50,
    volume75,
    volume100,
    mute,
    unmute,
    sleepDisplays,
    sleep,
    lockScreen,
    screenSaver,
    toggleDarkMode,
    emptyTrash,
    openTrash,
    ejectDisks,
    quitAllApps,
    restart,
    shutDown,
    logOut,
    toggleHiddenFiles,
    clearClipboard,
    captureArea,
};

// The window layouts applied to the focused window of the previous application.
enum class WindowCommand {
    leftHalf,
    rightHalf,
    topHalf,
    bottomHalf,
    leftThird,
    centerThird,
    rightThird,
    topLeftQuarter,
    topRightQuarter,
    bottomLeftQuarter,
    bottomRightQuarter,
    maximize,
    center,
    almostMaximize,
    nextDisplay,
    previousDisplay,
    restore,
};

// The scheme of the desktop settings panes' URLs (the panes' rows open them
// through the desktop's handler); its rows say "Open Setting".
inline constexpr std::string_view kSettingsPaneScheme = "settings";

struct LauncherAction {
    // Puts the text on the clipboard as plain text, then finishes.
    struct Copy {
        std::string text;
        bool operator==(const Copy&) const = default;
    };
    // Pastes the clipboard history entry with this id into the previous window.
    struct PasteClipboard {
        settings::Uuid entry;
        bool operator==(const PasteClipboard&) const = default;
    };
    // Expands the snippet with this id and inserts it into the previous window.
    struct InsertSnippet {
        settings::Uuid snippet;
        bool operator==(const InsertSnippet&) const = default;
    };
    // Brings the on-screen window with this X11 window id to the front.
    struct FocusWindow {
        std::uint32_t window = 0;
        bool operator==(const FocusWindow&) const = default;
    };
    // Runs the enabled plug-in of this prefix with the query.
    struct RunPlugin {
        std::string prefix;
        std::string query;
        bool operator==(const RunPlugin&) const = default;
    };
    // Launches the application of this desktop entry (a ".desktop" file URL).
    struct LaunchApp {
        std::string url;
        bool operator==(const LaunchApp&) const = default;
    };
    // Opens the URL with the desktop's default handler.
    struct OpenUrl {
        std::string url;
        bool operator==(const OpenUrl&) const = default;
    };
    struct RunSystemAction {
        SystemAction action = SystemAction::mute;
        bool operator==(const RunSystemAction&) const = default;
    };
    struct RunWindowCommand {
        WindowCommand command = WindowCommand::maximize;
        bool operator==(const RunWindowCommand&) const = default;
    };
    // Replaces the search text (which is parsed again).
    struct SetQuery {
        std::string text;
        bool operator==(const SetQuery&) const = default;
    };
    // Opens a photo result; the photo is shared between copies of the row.
    struct OpenPhoto {
        std::shared_ptr<const PhotoItem> photo;
        bool operator==(const OpenPhoto& o) const {
            if (!photo || !o.photo) return photo == o.photo;
            return *photo == *o.photo;
        }
    };
    struct StartTimer {
        std::int64_t seconds = 0;
        bool operator==(const StartTimer&) const = default;
    };
    struct CancelTimer {
        std::string id;
        bool operator==(const CancelTimer&) const = default;
    };
    // Opens the file at the line in the preferred editor, else with its default application.
    struct OpenAtLine {
        std::string path;
        std::int64_t line = 0;
        bool operator==(const OpenAtLine&) const = default;
    };
    // Informational rows: Return only beeps.
    struct None {
        bool operator==(const None&) const = default;
    };
    struct OpenSettings {
        enum class Tab { general, index };
        Tab tab = Tab::general;  // the settings window's tab it opens on
        bool operator==(const OpenSettings&) const = default;
    };
    struct Reindex {
        bool operator==(const Reindex&) const = default;
    };
    struct QuitTarnix {
        bool operator==(const QuitTarnix&) const = default;
    };
    struct OpenAssist {
        bool operator==(const OpenAssist&) const = default;
    };
    struct RequestPhotosAccess {
        bool operator==(const RequestPhotosAccess&) const = default;
    };

    using Value = std::variant<Copy, PasteClipboard, InsertSnippet, FocusWindow, RunPlugin,
                               LaunchApp, OpenUrl, RunSystemAction, RunWindowCommand, SetQuery,
                               OpenPhoto, StartTimer, CancelTimer, OpenAtLine, None, OpenSettings,
                               Reindex, QuitTarnix, OpenAssist, RequestPhotosAccess>;

    Value value = None{};

    LauncherAction() = default;
    template <typename T>
    requires std::is_constructible_v<Value, T&&> LauncherAction(T&& v)
        : value(std::forward<T>(v)) {}  // NOLINT: a case is an action

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }

    // The verb beside the Return key in the footer while the row is selected;
    // empty for `None`, and the footer then shows no Return hint.
    std::string footerVerb() const;

    bool operator==(const LauncherAction&) const = default;
};

// Whether the system action ends work or destroys data and asks first.
bool asksFirst(SystemAction action) noexcept;

}  // namespace tarnix::launcher
