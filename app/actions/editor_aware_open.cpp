/*
 * Picks a code editor for a path and starts its launcher, at a given line where the editor's
 * LineStyle allows it. Both open() functions go through resolve() for a Target, arguments() for
 * the command line and Environment::start for the launch. The table in knownEditors() ties
 * together process names, launchers, line styles and state folders, and its order settles
 * preferences. openDefaultAtLine is a separate route that uses the file's default program instead.
 * SystemEnvironment answers from a /proc-shaped folder, the PATH and the window system.
 */
#include "actions/editor_aware_open.h"

#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/window/window_system.h"

namespace tarnix::actions::EditorAwareOpen {

namespace {

namespace fs = std::filesystem;

// A file that cannot be read gives an empty string, and the newline is dropped so that the result
// can be compared with a plain name.
std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The target for a known editor: its first launcher found on PATH.
std::optional<Target> targetFor(Environment& env, std::string_view bundleID) {
    const KnownEditor* known = editor(bundleID);
    if (!known) return std::nullopt;
    // The order of the launchers is the order of preference: "zed" is tried before "zeditor". An
    // editor without launchers never becomes a target.
    for (const std::string_view launcher : known->launchers) {
        std::string program = env.findProgram(launcher);
        if (!program.empty())
            return Target{std::string(known->name), std::move(program),
                          std::string(known->bundleID)};
    }
    return std::nullopt;
}

// The first running editor (in the system's order) that owns a window
// whose title holds the repository name.
std::optional<RunningEditor> editorMatchingWindow(Environment& env, const std::string& repoName,
                                                  const std::vector<RunningEditor>& running) {
    // An empty name is contained in every title and would match any editor that has a window, so
    // it has to stop here.
    if (repoName.empty() || running.empty()) return std::nullopt;
    const auto titles = env.windowTitles();
    if (!titles) return std::nullopt;
    const QString needle = QString::fromStdString(repoName);
    std::set<std::int64_t> owners;
    for (const auto& [pid, title] : *titles) {
        // The name may appear anywhere in the title and in any case, so "app" also matches
        // "MyApp".
        if (QString::fromStdString(title).contains(needle, Qt::CaseInsensitive)) owners.insert(pid);
    }
    // Going through `running` rather than the titles lets the order of the processes decide when
    // several editors match.
    for (const RunningEditor& r : running) {
        if (owners.count(r.pid)) return r;
    }
    return std::nullopt;
}

}  // namespace

// Built on the first call and never changed, so references and pointers into it stay valid while
// the program runs. Earlier entries win: both IntelliJ entries list "idea" as a process name, so a
// process of that name is reported as com.jetbrains.intellij. An entry with empty lists, such as
// Xcode, is neither recognised by process nor launched.
const std::vector<KnownEditor>& knownEditors() {
    static const std::vector<KnownEditor> editors{
        {"com.todesktop.230313mzl4w4u92",
         "Cursor",
         {"cursor"},
         {"cursor"},
         LineStyle::goTo,
         "Cursor"},
        {"com.microsoft.VSCode", "Code", {"code"}, {"code"}, LineStyle::goTo, "Code"},
        {"com.microsoft.VSCodeInsiders",
         "Code",
         {"code-insiders"},
         {"code-insiders"},
         LineStyle::goTo,
         "Code - Insiders"},
        {"com.apple.dt.Xcode", "Xcode", {}, {}, LineStyle::none, ""},
        {"dev.zed.Zed",
         "Zed",
         {"zed", "zeditor"},
         {"zed", "zed-editor", "zeditor"},
         LineStyle::suffix,
         ""},
        {"com.exafunction.windsurf", "Windsurf", {"windsurf"}, {"windsurf"}, LineStyle::goTo, ""},
        {"com.jetbrains.intellij",
         "IntelliJ",
         {"idea", "intellij-idea-ultimate"},
         {"idea"},
         LineStyle::lineFlag,
         ""},
        {"com.jetbrains.intellij.ce",
         "IntelliJ",
         {"idea", "intellij-idea-community"},
         {"idea"},
         LineStyle::lineFlag,
         ""},
        {"com.google.android.studio",
         "Android Studio",
         {"studio", "android-studio"},
         {"studio"},
         LineStyle::lineFlag,
         ""},
        {"com.panic.Nova", "Nova", {}, {}, LineStyle::none, ""},
    };
    return editors;
}

// Returns null for an unknown or empty id; callers have to check. The pointer refers into the
// static table and is not theirs to free.
const KnownEditor* editor(std::string_view bundleID) {
    for (const KnownEditor& e : knownEditors()) {
        if (e.bundleID == bundleID) return &e;
    }
    return nullptr;
}

std::optional<std::string> lineArgument(std::string_view executable, int line) {
    // The editors that go to a line given as "+N" before the file.
    static const std::set<std::string_view> plusLine{
        "vi",   "vim",   "vim.basic", "vim.tiny",  "vim.gtk3",  "gvim",
        "nvim", "nano",  "emacs",     "emacs-nox", "emacs-gtk", "kak",
        "joe",  "jstar", "ne",        "mcedit",    "micro"};
    // Lines count from 1, so zero and negative numbers mean that there is no line to go to.
    if (line < 1) return std::nullopt;
    const std::size_t slash = executable.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? executable : executable.substr(slash + 1);
    if (!plusLine.contains(name)) return std::nullopt;
    return "+" + std::to_string(line);
}

// Returns false when there is no default program, when that program does not take "+N", or when it
// fails to start. In the first two cases nothing has been launched.
bool openDefaultAtLine(Environment& env, const std::string& path, int line) {
    const std::optional<platform::DefaultProgram> program = env.defaultProgram(path);
    if (!program) return false;
    const std::optional<std::string> argument = lineArgument(program->executable, line);
    return argument && env.startDefault(*program, {*argument}, path);
}

std::optional<Target> resolve(Environment& env, const std::string& repoName,
                              std::optional<std::int64_t> preferredPid) {
    const std::vector<RunningEditor> running = env.runningEditors();
    // A window match is final: if the matched editor has no launcher on PATH the result is empty,
    // and the later choices are not tried.
    if (const auto matched = editorMatchingWindow(env, repoName, running))
        return targetFor(env, matched->bundleID);
    // The preferred process counts only if it is a known editor with a launcher on PATH; otherwise
    // the search goes on.
    if (preferredPid && *preferredPid > 0) {
        const std::string id = env.editorOfProcess(*preferredPid);
        if (!id.empty()) {
            if (auto t = targetFor(env, id)) return t;
        }
    }
    // Among the running editors the table's order decides, not the pid. One without a launcher is
    // passed over for the next.
    for (const KnownEditor& known : knownEditors()) {
        const auto it = std::find_if(running.begin(), running.end(), [&](const RunningEditor& r) {
            return r.bundleID == known.bundleID;
        });
        if (it == running.end()) continue;
        if (auto t = targetFor(env, known.bundleID)) return t;
    }
    // No running editor could be used, so the first installed one is taken, whether or not it is
    // running.
    for (const KnownEditor& known : knownEditors()) {
        if (auto t = targetFor(env, known.bundleID)) return t;
    }
    return std::nullopt;
}

std::vector<std::string> arguments(const Target& target, const std::string& path,
                                   std::optional<int> line) {
    const KnownEditor* known = editor(target.bundleID);
    const LineStyle style = known ? known->lineStyle : LineStyle::none;
    // An unknown editor is treated like one without a line style: it gets the bare path, which
    // drops the line but still opens the file.
    if (!line || *line < 1 || style == LineStyle::none) return {path};
    const std::string n = std::to_string(*line);
    switch (style) {
        // The launchers read the line and column from the end of the
        // argument, so colons inside the path stay part of it.
        case LineStyle::goTo:
            return {"--goto", path + ":" + n + ":1"};
        case LineStyle::suffix:
            return {path + ":" + n + ":1"};
        case LineStyle::lineFlag:
            return {"--line", n, path};
        case LineStyle::none:
            break;
    }
    return {path};
}

bool open(Environment& env, const std::string& path, const std::string& repoName,
          std::optional<std::int64_t> preferredPid) {
    if (path.empty()) return false;
    const auto target = resolve(env, repoName, preferredPid);
    if (!target) return false;
    return env.start(target->program, arguments(*target, path, std::nullopt));
}

bool open(Environment& env, const std::string& path, std::optional<int> line,
          std::optional<std::int64_t> preferredPid) {
    if (path.empty()) return false;
    // The empty repository name turns window matching off, so the preferred process is considered
    // first.
    const auto target = resolve(env, std::string(), preferredPid);
    if (!target) return false;
    const std::vector<std::string> atLine = arguments(*target, path, line);
    if (env.start(target->program, atLine)) return true;
    const std::vector<std::string> plain = arguments(*target, path, std::nullopt);
    // The second try leaves out the line. It is made only if that changes the arguments, since
    // repeating the same failed command would gain nothing.
    return plain != atLine && env.start(target->program, plain);
}

std::optional<std::string> windowsStateStoragePath(std::string_view bundleID,
                                                   const std::string& configHome) {
    const KnownEditor* known = editor(bundleID);
    if (!known || known->stateFolder.empty()) return std::nullopt;
    // For com.microsoft.VSCode and "/h/.config" this is
    // "/h/.config/Code/User/globalStorage/storage.json". The file is not checked for existence;
    // the reader has to cope with its absence.
    return configHome + "/" + std::string(known->stateFolder) + "/User/globalStorage/storage.json";
}

std::string editorOfProcessIn(const std::string& procRoot, std::int64_t pid) {
    const std::string base = procRoot + "/" + std::to_string(pid);
    const std::string comm = firstLine(base + "/comm");
    std::error_code ec;
    // The link cannot be read for a process that has gone or, as a rule, for another user's. The
    // name is then empty and comm alone decides.
    const std::string exe = fs::read_symlink(base + "/exe", ec).filename().string();
    for (const KnownEditor& e : knownEditors()) {
        for (const std::string_view name : e.processNames) {
            // Either name is enough. The tests for empty keep a failed read from counting as a
            // match.
            if ((!comm.empty() && comm == name) || (!exe.empty() && exe == name))
                return std::string(e.bundleID);
        }
    }
    return {};
}

SystemEnvironment::SystemEnvironment(WindowTitles titles, std::string procRoot)
    : titles_(std::move(titles)), procRoot_(std::move(procRoot)) {}

std::vector<RunningEditor> SystemEnvironment::runningEditors() {
    std::vector<std::int64_t> pids;
    std::error_code ec;
    for (fs::directory_iterator it(procRoot_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names made of digits are processes; /proc also holds entries such as "self" and
        // "meminfo".
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        pids.push_back(std::strtoll(name.c_str(), nullptr, 10));
    }
    // A directory is listed in no fixed order. Sorting makes the choice in editorMatchingWindow
    // repeatable, with the lowest pid first.
    std::sort(pids.begin(), pids.end());
    std::vector<RunningEditor> out;
    for (const std::int64_t pid : pids) {
        // A process may end between the listing and this read; its id then comes back empty and it
        // is left out.
        std::string id = editorOfProcessIn(procRoot_, pid);
        if (!id.empty()) out.push_back({pid, std::move(id)});
    }
    return out;
}

std::string SystemEnvironment::editorOfProcess(std::int64_t pid) {
    return editorOfProcessIn(procRoot_, pid);
}

std::optional<std::vector<std::pair<std::int64_t, std::string>>> SystemEnvironment::windowTitles() {
    // Calling an empty std::function would throw. An empty optional says that the titles are
    // unknown, which editorMatchingWindow treats as no match.
    if (!titles_) return std::nullopt;
    return titles_();
}

// Gives an empty string when the program is not on PATH, which targetFor takes as not installed.
std::string SystemEnvironment::findProgram(std::string_view name) {
    return QStandardPaths::findExecutable(QString::fromUtf8(name.data(), qsizetype(name.size())))
        .toStdString();
}

bool SystemEnvironment::start(const std::string& program, const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    // The arguments reach the program as a list without a shell, so spaces and quotes in a path
    // need no escaping.
    process.setArguments(list);
    // The launcher outlives this call, so it is cut off from the application's own input and
    // output.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True means only that the program was started. What it does with its arguments is not known
    // here, so a launcher that rejects the line afterwards does not lead to the second try in
    // open().
    return process.startDetached();
}

std::optional<platform::DefaultProgram> SystemEnvironment::defaultProgram(const std::string& path) {
    return platform::defaultProgramFor(path);
}

bool SystemEnvironment::startDefault(const platform::DefaultProgram& program,
                                     const std::vector<std::string>& args,
                                     const std::string& path) {
    return platform::startProgramWithFile(program, args, path);
}

std::unique_ptr<SystemEnvironment> SystemEnvironment::forWindows(platform::WindowSystem* windows) {
    // The function keeps the bare pointer, so the window system must outlive the returned
    // environment. The list is asked for again on each call, and a null pointer or a failed
    // listing both come out as unknown titles.
    return std::make_unique<SystemEnvironment>(
        [windows]() -> std::optional<std::vector<std::pair<std::int64_t, std::string>>> {
            if (!windows) return std::nullopt;
            const auto list = windows->windowList();
            if (!list) return std::nullopt;
            std::vector<std::pair<std::int64_t, std::string>> out;
            for (const auto& w : *list) out.emplace_back(w.window.pid, w.title);
            return out;
        });
}

}  // namespace tarnix::actions::EditorAwareOpen
