/*
 * Turns starting at login on and off by writing or removing a desktop entry in the autostart
 * folder. The file itself is the state: enabled() and startsThisProgram() read it anew on each
 * call, and setEnabled() uses them to skip needless work before it calls writeEntry() or
 * removeEntry(). Those return an error text, or nothing on success, and setEnabled() keeps the
 * result in lastError_ for statusDescription(). Without a known program path nothing is written or
 * removed through setEnabled().
 */
#include "platform/session/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>

#include "core/fsutil.h"

namespace tarnix::platform {

namespace {

std::string systemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Creates each missing folder of `path` (0700); the errno of a failure, else 0.
int makeFolders(const std::string& path) {
    // For "/a/b" this makes "/a", then "/a/b" on the last turn, where slash is npos and substr
    // takes the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    // mkdir gives EEXIST for a plain file too, so the finished path is checked to lead to a
    // folder.
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The value of `key` in the [Desktop Entry] group, trimmed; empty when absent.
std::string desktopEntryValue(const std::string& text, std::string_view key) {
    std::istringstream in(text);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            inEntry = line.rfind("[Desktop Entry]", 0) == 0;
            continue;
        }
        if (!inEntry || !line.starts_with(key)) continue;
        std::string_view rest = std::string_view(line).substr(key.size());
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // Rejects a longer key that merely begins with this one: for "Exec", the line
        // "ExecStart=x" leaves "Start=x".
        if (rest.empty() || rest.front() != '=') continue;
        rest.remove_prefix(1);
        while (!rest.empty() &&
               (rest.front() == ' ' || rest.back() == ' ' || rest.back() == '\r')) {
            if (rest.front() == ' ')
                rest.remove_prefix(1);
            else
                rest.remove_suffix(1);
        }
        return std::string(rest);
    }
    return {};
}

}  // namespace

LaunchAtLogin::LaunchAtLogin(std::string configHome, std::optional<std::string> program)
    : configHome_(std::move(configHome)), program_(std::move(program)) {}

std::optional<std::string> LaunchAtLogin::runningProgram() {
    char buffer[kPathMax + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(n));
    // The program was replaced or removed since it started.
    if (path.ends_with(" (deleted)")) return std::nullopt;
    return path;
}

std::string LaunchAtLogin::autostartFolder() const {
    return configHome_ + "/autostart";
}

std::string LaunchAtLogin::entryPath() const {
    return autostartFolder() + "/" + kEntryName;
}

std::optional<std::string> LaunchAtLogin::entryFileText() const {
    // Read at start on the main thread: a desktop entry is a few hundred
    // bytes, and whatever else stands at its name (a FIFO, a link, a file of
    // megabytes) is no entry of ours and must not block or fill memory.
    Result<std::string> text = readFileAt(AT_FDCWD, entryPath().c_str(), kMaxEntryBytes);
    if (!text || text->size() > kMaxEntryBytes) return std::nullopt;
    return std::move(*text);
}

bool LaunchAtLogin::enabled() const {
    const std::optional<std::string> text = entryFileText();
    if (!text) return false;
    if (desktopEntryValue(*text, "Hidden") == "true") return false;
    // A missing key counts as on, since its empty value is not "false".
    return desktopEntryValue(*text, "X-GNOME-Autostart-enabled") != "false";
}

bool LaunchAtLogin::startsThisProgram() const {
    const std::optional<std::string> text = entryFileText();
    // Both sides are compared in escaped form; an entry with extra arguments or another path does
    // not match.
    return text && program_ && desktopEntryValue(*text, "Exec") == execField(*program_);
}

// Applies two escapes in turn, first the quoting of an Exec argument, then that of string values.
// The path /opt/a$b becomes "/opt/a\$b", double quotes included, and then "/opt/a\\$b". A percent
// sign is doubled whether quoted or not, because it starts a field code in Exec.
std::string LaunchAtLogin::execField(const std::string& program) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    static constexpr std::string_view kEscapedInQuotes = "\"`$\\";
    std::string arg;
    const bool quoted = program.find_first_of(kReserved) != std::string::npos;
    for (char c : program) {
        if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) arg += '\\';
        arg += c;
        if (c == '%') arg += '%';
    }
    if (quoted) arg = '"' + arg + '"';
    // The string value's own escape: every backslash doubled.
    std::string field;
    for (char c : arg) {
        if (c == '\\') field += '\\';
        field += c;
    }
    return field;
}

std::optional<std::string> LaunchAtLogin::entryText(const std::string& program) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass; as negative chars they would be below 0x20.
    // A newline in the path would end the Exec line and start another.
    for (unsigned char c : program) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarnix\n"
           "Comment=Find files by name, content and meaning\n"
           "Icon=tarnix\n"
           "Exec=" +
           execField(program) +
           "\n"
           "Terminal=false\n"
           "StartupNotify=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> LaunchAtLogin::writeEntry() {
    if (!program_) return std::string(kUnavailable);
    const std::optional<std::string> text = entryText(*program_);
    if (!text) return std::string(kUnavailable);
    const std::string folder = autostartFolder();
    if (int error = makeFolders(folder); error != 0)
        return systemError("cannot create the autostart folder", error);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return systemError("cannot open the autostart folder", errno);
    const std::string tmp = std::string(kEntryName) + ".tmp";
    // A temporary file left by an interrupted write would make the O_EXCL open below fail.
    if (::unlinkat(dir.get(), tmp.c_str(), 0) != 0 && errno != ENOENT)
        return systemError("cannot replace the autostart entry", errno);
    // The session reads it as this user, so it is the user's alone like
    // every other file the program writes.
    Fd file(::openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
    if (!file) return systemError("cannot write the autostart entry", errno);
    // Synced before the rename, so the entry's name does not come to stand for data not yet on
    // disk.
    const bool written = writeAll(file.get(), *text).ok() && ::fsync(file.get()) == 0;
    // Kept now, because closing and removing the file may change errno.
    const int writeError = errno;
    file.reset();
    // The rename replaces the entry in one step: a reader finds the old one or the complete new
    // one.
    if (!written || ::renameat(dir.get(), tmp.c_str(), dir.get(), kEntryName) != 0) {
        const int error = written ? errno : writeError;
        ::unlinkat(dir.get(), tmp.c_str(), 0);
        return systemError("cannot write the autostart entry", error);
    }
    return std::nullopt;
}

std::optional<std::string> LaunchAtLogin::removeEntry() {
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT)
        return systemError("cannot remove the autostart entry", errno);
    return std::nullopt;
}

std::optional<std::string> LaunchAtLogin::setEnabled(bool on) {
    lastError_.reset();
    if (!program_) {
        lastError_ = kUnavailable;
        return lastError_;
    }
    // An enabled entry that names another path, say after the program moved, is written anew.
    if (on && enabled() && startsThisProgram()) return std::nullopt;
    if (!on && !enabled() && ::access(entryPath().c_str(), F_OK) != 0) return std::nullopt;
    // Turning off also removes an entry that is present but hidden, so the
    // desktop's own switch for it goes with it.
    lastError_ = on ? writeEntry() : removeEntry();
    return lastError_;
}

std::string LaunchAtLogin::statusDescription() const {
    // A failure of the last setEnabled() hides the file's state until the next call clears it.
    if (lastError_) return *lastError_;
    if (!program_) return kUnavailable;
    return enabled() ? kOn : kOff;
}

}  // namespace tarnix::platform
