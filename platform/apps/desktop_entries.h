// The installed applications as their freedesktop desktop entries say, read
// through GIO (GDesktopAppInfo). Pure reading: nothing here is cached or
// watched, and every call may touch the disk, so callers run it off the main
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform {

struct DesktopEntry {
    std::string path;  // the .desktop file as the scan reached it
    std::string id;    // its desktop file id ("org.gnome.Calculator.desktop")
    std::string name;  // Name in the current locale
    // Further names to match: the untranslated Name, GenericName and
    // Keywords (localized, then untranslated), the file's base name; none
    // empty, none equal to `name`, each once.
    std::vector<std::string> keywords;
    std::string icon;  // the Icon key: a theme icon name or an absolute path; may be empty
    std::string startupWmClass;  // StartupWMClass: the WM_CLASS its windows carry; may be empty
    // The base name of the program Exec starts ("xterm"); empty for an entry
    // run in a terminal, whose windows are the terminal's.
    std::string executable;
    bool operator==(const DesktopEntry&) const = default;
};

// One desktop entry file; none when it is no application to offer: not an
// application entry, unreadable or broken, Hidden, NoDisplay or not shown in
// the current desktop (OnlyShowIn, NotShowIn), or without a name.
std::optional<DesktopEntry> describeDesktopEntry(const std::string& path);

// Every offered application below the folders (subfolders included), in
// folder order and within a folder in name order. An id seen once hides the
// same id in later folders, also when the earlier entry is hidden (the user's
// own copy with Hidden=true removes a system one). Unreadable folders are
// skipped.
std::vector<DesktopEntry> scanDesktopEntries(const std::vector<std::string>& folders);

}  // namespace tarnix::platform
