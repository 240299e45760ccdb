/*
 * Turns the window in front, or failing that the newest recent item, into a folder. resolve() asks
 * processContextFolder first, then fileManagerFolder when its switch is on, then the recents; a
 * source that finds nothing gives an empty optional and the next one has its turn. An editor's
 * state file passes through readSmallFile, projectFolder, folderCandidates and filePath, and each
 * path found there is checked on disk by folderForDocumentPath. The only state that changes
 * between calls is lastGood_, written after the folder has been confirmed.
 */
#include "actions/context_resolver.h"

#include <sys/stat.h>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "actions/editor_aware_open.h"

namespace tarnix::actions {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// State files are small; anything larger is not one.
constexpr std::size_t kMaxStateFile = 8 << 20;

// Refuses the empty string, relative paths and the bare root. The text is not normalised, so
// "/a/../b" passes as it stands.
bool isValidAbsolute(std::string_view p) {
    return p.size() >= 2 && p != "/" && p.front() == '/';
}

// stat follows links, so a link to a folder counts as one. A failed stat, for whatever reason,
// reads as "not a folder".
bool isFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Works on the text alone: "/a/b" gives "/a", while "/a" and "a" both give "/". A trailing slash
// counts as the separator, so "/a/b/" gives "/a/b".
std::string parentOf(const std::string& p) {
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    // One byte more than the limit is asked for, so a file of exactly kMaxStateFile bytes is
    // accepted and a longer one shows itself by filling the buffer.
    bytes.resize(kMaxStateFile + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // Reading a file shorter than the buffer sets the stream's fail bit, so the count tells how
    // much arrived, not the stream's state.
    const auto n = std::size_t(in.gcount());
    if (n > kMaxStateFile) return std::nullopt;
    bytes.resize(n);
    return bytes;
}

// A path from a JSON value: an absolute path, a file URL, or an object
// holding one as "external", "fsPath" or "path".
std::optional<std::string> filePath(const json& v) {
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (isValidAbsolute(s)) return s;
        const QUrl url(QString::fromStdString(s), QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile()) {
            std::string p = url.toLocalFile().toStdString();
            if (isValidAbsolute(p)) return p;
        }
        return std::nullopt;
    }
    if (v.is_object()) {
        // The recursion goes one level deep at most, as only a string is handed on. When
        // "external" yields no path, for instance a remote URL, the plain keys below still get a
        // try.
        if (const auto it = v.find("external"); it != v.end() && it->is_string()) {
            if (auto p = filePath(*it)) return p;
        }
        for (const char* key : {"fsPath", "path"}) {
            if (const auto it = v.find(key); it != v.end() && it->is_string()) {
                const std::string s = it->get<std::string>();
                if (isValidAbsolute(s)) return s;
            }
        }
    }
    return std::nullopt;
}

// Appends up to five paths for one window. Their order matters: projectFolder answers with the
// first that exists, so "folder" wins over "workspace".
void folderCandidates(const json& window, std::vector<std::string>& out) {
    if (!window.is_object()) return;
    auto take = [&](const json* v) {
        if (!v) return;
        if (auto p = filePath(*v)) out.push_back(std::move(*p));
    };
    // The pointer refers into the parsed document and must not outlive it; null stands for a
    // missing key, which take() skips.
    auto member = [](const json& o, const char* key) -> const json* {
        const auto it = o.find(key);
        return it == o.end() ? nullptr : &*it;
    };
    take(member(window, "folder"));
    take(member(window, "folderUri"));
    if (const json* ws = member(window, "workspaceIdentifier"); ws && ws->is_object()) {
        take(member(*ws, "configURIPath"));
        take(member(*ws, "configPath"));
    }
    take(member(window, "workspace"));
}

// Terminal emulators by process name; the folder is their newest child's.
constexpr std::array kTerminals{"gnome-terminal-",
                                "gnome-terminal-server",
                                "konsole",
                                "xfce4-terminal",
                                "kitty",
                                "alacritty",
                                "xterm",
                                "uxterm",
                                "urxvt",
                                "tilix",
                                "terminator",
                                "foot",
                                "mate-terminal",
                                "lxterminal",
                                "qterminal",
                                "wezterm-gui",
                                "kgx",
                                "terminology"};
// File managers that name the shown folder in their window title.
constexpr std::array kTitledFileManagers{"nautilus", "nemo", "caja", "pcmanfm", "pcmanfm-qt"};

template <std::size_t N>
bool oneOf(const std::array<const char*, N>& names, const std::string& name) {
    // Comparing with a std::string compares the text, not the pointers. The match is exact,
    // including case.
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

}  // namespace

ContextResolver::ContextResolver(Sources sources) : sources_(std::move(sources)) {}

std::optional<std::string> ContextResolver::folderForDocumentPath(const std::string& path) {
    if (!isValidAbsolute(path) || !exists(path)) return std::nullopt;
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    // The dot must lie beyond the first character of the last component. In "/p/.config" the slash
    // is at 2 and the dot at 3, so there is no extension; in "/p.d/file" the dot comes before the
    // slash.
    if (dot != std::string::npos && dot > slash + 1) {
        std::string ext = path.substr(dot + 1);
        // The unsigned char parameter matters, since tolower is undefined for the negative values
        // a plain char can hold.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Must come before the folder test below: an .xcodeproj is itself a folder, and
        // "/p/App.xcodeproj" has to give "/p".
        if (ext == "xcodeproj" || ext == "xcworkspace" || ext == "playground" ||
            ext == "code-workspace") {
            const std::string parent = parentOf(path);
            return isFolder(parent) ? std::optional(parent) : std::nullopt;
        }
    }
    if (isFolder(path)) return path;
    const std::string parent = parentOf(path);
    return isFolder(parent) ? std::optional(parent) : std::nullopt;
}

std::optional<std::string> ContextResolver::projectFolder(std::string_view storage) {
    // With exceptions switched off, malformed text gives a discarded value. That is not an object,
    // so the next line ends the search.
    const json root = json::parse(storage.begin(), storage.end(), nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const auto state = root.find("windowsState");
    if (state == root.end() || !state->is_object()) return std::nullopt;
    std::vector<std::string> candidates;
    if (const auto last = state->find("lastActiveWindow"); last != state->end())
        folderCandidates(*last, candidates);
    if (const auto opened = state->find("openedWindows");
        opened != state->end() && opened->is_array()) {
        for (const json& w : *opened) folderCandidates(w, candidates);
    }
    // Paths that no longer exist are passed over, so a deleted project in the last active window
    // does not hide an existing one among the opened windows.
    for (const std::string& c : candidates) {
        if (auto folder = folderForDocumentPath(c)) return folder;
    }
    return std::nullopt;
}

// Linux cuts this name to 15 characters, so gnome-terminal-server reads as "gnome-terminal-", a
// form kTerminals also lists. A missing process gives an empty name, which matches no list.
std::string ContextResolver::comm(std::int64_t pid) const {
    std::ifstream in(sources_.procRoot + "/" + std::to_string(pid) + "/comm");
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::string> ContextResolver::cwd(std::int64_t pid) const {
    std::error_code ec;
    const fs::path target =
        fs::read_symlink(sources_.procRoot + "/" + std::to_string(pid) + "/cwd", ec);
    if (ec) return std::nullopt;
    std::string p = target.string();
    // For a removed working folder Linux reports the old path with " (deleted)" appended, which
    // normally fails the folder test.
    if (!isValidAbsolute(p) || !isFolder(p)) return std::nullopt;
    return p;
}

std::optional<std::string> ContextResolver::processContextFolder(std::int64_t pid) const {
    if (pid <= 0) return std::nullopt;
    const std::string editorId = EditorAwareOpen::editorOfProcessIn(sources_.procRoot, pid);
    if (!editorId.empty()) {
        if (const auto file =
                EditorAwareOpen::windowsStateStoragePath(editorId, sources_.configHome)) {
            if (const auto bytes = readSmallFile(*file)) {
                if (auto folder = projectFolder(*bytes)) return folder;
            }
        }
        // An editor started from the desktop sits in the home folder (or
        // "/"), which says nothing about the project.
        const auto own = cwd(pid);
        // The root never gets this far because cwd() refuses it. Home is compared as text, so it
        // has to be spelled the way the link reports it.
        if (own && *own != sources_.home) return own;
        return std::nullopt;
    }
    if (oneOf(kTerminals, comm(pid))) {
        // The shell is the terminal's child; with several tabs the newest
        // child (the highest pid) is taken.
        std::int64_t newest = 0;
        // Each thread has its own list of the children it started, so all of them are read.
        // Children 301 and 305 give 305. If the terminal exits meanwhile, ec ends the loop and
        // what was found so far is used.
        std::error_code ec;
        const std::string tasks = sources_.procRoot + "/" + std::to_string(pid) + "/task";
        for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
            std::ifstream in(it->path() / "children");
            for (std::int64_t child = 0; in >> child;) newest = std::max(newest, child);
        }
        if (newest > 0) {
            if (auto folder = cwd(newest)) return folder;
        }
        return cwd(pid);
    }
    return std::nullopt;
}

std::optional<std::string> ContextResolver::fileManagerFolder(const Frontmost& front) const {
    if (front.pid <= 0 || front.title.empty() || !oneOf(kTitledFileManagers, comm(front.pid)))
        return std::nullopt;
    if (front.title.front() == '/')
        return isFolder(front.title) ? std::optional(front.title) : std::nullopt;
    // Only a plain name may be joined to the home folder; "../elsewhere" would otherwise lead out
    // of it.
    if (front.title.find('/') != std::string::npos || front.title == "." || front.title == "..")
        return std::nullopt;
    const std::string inHome = sources_.home + "/" + front.title;
    return isFolder(inHome) ? std::optional(inHome) : std::nullopt;
}

std::optional<std::string> ContextResolver::resolve(const std::vector<std::string>& recents,
                                                    bool useFileManagerTitle,
                                                    const std::optional<Frontmost>& frontmost) {
    std::optional<std::string> candidate;
    if (frontmost) candidate = processContextFolder(frontmost->pid);
    if (!candidate && useFileManagerTitle && frontmost) candidate = fileManagerFolder(*frontmost);
    if (!candidate && !recents.empty()) {
        const std::string& newest = recents.front();
        // A recent file need not exist any more; its parent is then taken from the text and may be
        // missing too.
        candidate = isFolder(newest) ? newest : parentOf(newest);
    }
    if (candidate && isFolder(*candidate)) {
        lastGood_ = candidate;
        return candidate;
    }
    // The kept folder is checked on each use, since it may have been removed since. If it fails as
    // well, the unconfirmed candidate is returned, so a result does not prove that the folder
    // exists.
    if (lastGood_ && isFolder(*lastGood_)) return lastGood_;
    return candidate;
}

}  // namespace tarnix::actions
