/*
 * Turns the user-dirs file into a map from key to folder. readUserDirs() loads the file within a
 * size limit and passes the text to parseUserDirs(), which cuts it into lines and gives each to
 * parseLine(). A line that parseLine() refuses leaves no trace in the map, and the lines after it
 * are still read.
 */
#include "settings/xdg_user_dirs.h"

#include <fstream>
#include <optional>

#include "core/fsutil.h"

namespace tarnix::settings {

namespace {

constexpr std::size_t kUserDirsMax = 64 * 1024;

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// On a mismatch s stays untouched, so the caller can go on to test for another prefix.
bool consume(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// One line → (key, folder), or nothing when the line is not an entry.
std::optional<std::pair<std::string, std::string>> parseLine(std::string_view line,
                                                             std::string_view home) {
    line = skipBlanks(line);
    if (!line.starts_with("XDG_")) return std::nullopt;
    std::size_t keyEnd = line.find_first_of("= \t");
    if (keyEnd == std::string_view::npos) return std::nullopt;
    std::string key(line.substr(0, keyEnd));
    if (!key.ends_with("_DIR")) return std::nullopt;
    line = skipBlanks(line.substr(keyEnd));
    if (!consume(line, "=")) return std::nullopt;
    line = skipBlanks(line);
    if (!consume(line, "\"")) return std::nullopt;

    std::string folder;
    if (consume(line, "$HOME")) {
        // The name must end here: "$HOMEWORK/x" is refused, not read as the home folder followed
        // by "WORK/x".
        if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
        folder = std::string(trimSlashes(home));
        if (folder == "/") folder.clear();
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        // An escaped quote is added to the folder and does not end the value. Text after the
        // closing quote is not looked at.
        if (c == '\\' && i + 1 < line.size()) c = line[++i];
        folder.push_back(c);
    }
    if (!closed) return std::nullopt;
    // The folder is empty for "$HOME" when home is "/", because the slash was dropped above; it
    // stands for the top again here.
    std::string_view trimmed = folder.empty() ? std::string_view("/") : trimSlashes(folder);
    if (trimmed == trimSlashes(home))
        return std::make_pair(std::move(key), std::string());  // switched off
    return std::make_pair(std::move(key), std::string(trimmed));
}

}  // namespace

UserDirs parseUserDirs(std::string_view text, std::string_view home) {
    UserDirs dirs;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // When a key appears twice, the later valid line wins.
        if (auto entry = parseLine(line, home)) dirs[entry->first] = std::move(entry->second);
    }
    return dirs;
}

UserDirs readUserDirs(std::string_view configHome, std::string_view home) {
    // Followed when it is a link: dotfile managers keep this file elsewhere.
    std::ifstream in(std::string(configHome) + "/user-dirs.dirs", std::ios::binary);
    if (!in) return {};
    // One byte more than the limit is requested, so a file of exactly 64 KiB is accepted and a
    // longer one is noticed and ignored as a whole, not cut off.
    std::string text(kUserDirsMax + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kUserDirsMax) return {};
    return parseUserDirs(text, home);
}

}  // namespace tarnix::settings
