// The login item: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/tarnix.desktop,
// whose Exec line starts the installed program. Turning it on writes the entry
// atomically (a ".tmp" sibling opened O_EXCL | O_NOFOLLOW, then rename);
// turning it off removes it. An entry that says Hidden=true or
// X-GNOME-Autostart-enabled=false counts as off, as desktops read it.
//
// The last failure's text stays until the next change (or the end of the
// process), so the settings window's status line keeps showing it. Main
// thread only: the error is shared state of the object.
#pragma once

#include <optional>
#include <string>

namespace tarnix::platform {

class LaunchAtLogin {
  public:
    static constexpr const char* kEntryName = "tarnix.desktop";
    static constexpr const char* kUnavailable =
        "Unavailable \u2014 the Tarnix program file could not be found.";
    static constexpr const char* kOff = "Off.";
    static constexpr const char* kOn = "On \u2014 Tarnix starts at login.";

    // `configHome` is $XDG_CONFIG_HOME (or ~/.config); `program` the absolute
    // path of the program the entry starts, none when it cannot be told.
    LaunchAtLogin(std::string configHome, std::optional<std::string> program);

    // The program's own executable (/proc/self/exe), none when unreadable.
    static std::optional<std::string> runningProgram();

    std::string entryPath() const;
    std::string autostartFolder() const;
    // An entry exists and is not hidden or disabled.
    bool enabled() const;
    // The entry's Exec line starts this program (the one given at
    // construction), as this class writes it; false without an entry.
    bool startsThisProgram() const;
    // Writes or removes the entry; an unchanged state changes nothing. On is
    // an enabled entry that starts this program: an entry that starts
    // another copy (an older build, a moved installation) is written anew.
    // The failure's text on error (also kept for statusDescription()).
    std::optional<std::string> setEnabled(bool on);
    // The last failure, else "On — …" or "Off.".
    std::string statusDescription() const;
    const std::optional<std::string>& lastError() const { return lastError_; }

    // The entry's text for a program path; none when the path cannot be
    // written into an Exec line (a line break or a control character).
    static std::optional<std::string> entryText(const std::string& program);
    // The Exec value for one program path: quoted when it holds a character
    // the desktop-entry format reserves, `"`, `` ` ``, `$` and `\` escaped
    // inside the quotes, `%` doubled, and backslashes doubled again as the
    // format's string values need.
    static std::string execField(const std::string& program);

    // An entry longer than this is none of ours.
    static constexpr std::size_t kMaxEntryBytes = 64 * 1024;

  private:
    // The entry file's text; none when it cannot be read, is no regular
    // file (a link, a FIFO) or is longer than kMaxEntryBytes.
    std::optional<std::string> entryFileText() const;
    std::optional<std::string> writeEntry();
    std::optional<std::string> removeEntry();

    std::string configHome_;
    std::optional<std::string> program_;
    std::optional<std::string> lastError_;
};

}  // namespace tarnix::platform
