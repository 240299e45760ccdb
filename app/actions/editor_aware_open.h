// EditorAwareOpen: opening a file in the code editor the user is most
// likely working in, at a line when one is given.
//
// The ten known editors keep their designed identifiers and order (the
// order is the preference when several run or are installed). On Linux an
// editor is its command-line launcher found on PATH ("code", "zed", "idea",
// …); an editor without a Linux launcher (Xcode, Nova) is never installed.
// A running editor is a process whose name is one of the editor's process
// names. Editors are started with an argument vector only, never through a
// shell.
//
// Main thread only; nothing waits for the editor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/apps/open_with.h"

namespace tarnix::platform {
class WindowSystem;
}

namespace tarnix::actions {

namespace EditorAwareOpen {

// How an editor's launcher takes a line.
enum class LineStyle {
    none,      // no line (the file is opened plainly)
    goTo,      // --goto path:line:1 (the VS Code family)
    suffix,    // path:line:1 (Zed)
    lineFlag,  // --line line path (JetBrains)
};

struct KnownEditor {
    std::string_view bundleID;
    std::string_view name;
    std::vector<std::string_view> launchers;     // program names on PATH, in order
    std::vector<std::string_view> processNames;  // its running processes' names
    LineStyle lineStyle = LineStyle::none;
    std::string_view stateFolder;  // under $XDG_CONFIG_HOME; empty when none
};

const std::vector<KnownEditor>& knownEditors();
// The known editor with this identifier, or none.
const KnownEditor* editor(std::string_view bundleID);

struct Target {
    std::string name;     // the known editor's name
    std::string program;  // its launcher's full path
    std::string bundleID;
    bool operator==(const Target&) const = default;
};

// A running process of a known editor.
struct RunningEditor {
    std::int64_t pid = 0;
    std::string bundleID;
    bool operator==(const RunningEditor&) const = default;
};

// What the resolution asks of the desktop.
class Environment {
  public:
    virtual ~Environment() = default;
    // Running processes of known editors, in the system's order.
    virtual std::vector<RunningEditor> runningEditors() = 0;
    // The known editor a process belongs to, or empty.
    virtual std::string editorOfProcess(std::int64_t pid) = 0;
    // The titles of the windows on screen and their processes; none when
    // the window list cannot be read.
    virtual std::optional<std::vector<std::pair<std::int64_t, std::string>>> windowTitles() = 0;
    // A program name resolved on PATH; empty when not installed.
    virtual std::string findProgram(std::string_view name) = 0;
    // Starts a program detached with its output to the null device; false
    // when it could not be started.
    virtual bool start(const std::string& program, const std::vector<std::string>& args) = 0;
    // The program of the file's default application, when it has one.
    virtual std::optional<platform::DefaultProgram> defaultProgram(const std::string& path) = 0;
    // Starts it with the arguments and the file (in a terminal when its
    // entry asks for one); false when it could not be started.
    virtual bool startDefault(const platform::DefaultProgram& program,
                              const std::vector<std::string>& args, const std::string& path) = 0;
};

// The editor for a repository name: the running editor with a window whose
// title holds the name (case-insensitively), else the preferred process's
// editor when it is a known one, else the first running known editor, else
// the first installed one in the list's order.
std::optional<Target> resolve(Environment& env, const std::string& repoName,
                              std::optional<std::int64_t> preferredPid);

// The argument vector that opens the path in the editor, at the line when
// one is given (a line below 1 counts as none).
std::vector<std::string> arguments(const Target& target, const std::string& path,
                                   std::optional<int> line);

// Opens the file in the editor resolved for the repository name; false when
// none resolves or it cannot be started.
bool open(Environment& env, const std::string& path, const std::string& repoName,
          std::optional<std::int64_t> preferredPid);
// Opens the file, at a line when given, in the resolved editor; false for an
// empty path, when none resolves, or when it cannot be started (a start at
// a line that fails is tried once more without the line).
bool open(Environment& env, const std::string& path, std::optional<int> line,
          std::optional<std::int64_t> preferredPid);

// The argument that takes a terminal editor (vim, Neovim, nano, Emacs, …)
// to a line, "+N", for the default application's program; none for a
// program not known to take one, or a line below 1.
std::optional<std::string> lineArgument(std::string_view executable, int line);

// Opens the file at the line with its default application when that is an
// editor known to take a line; false when it is not (or did not start),
// and the caller opens the file plainly.
bool openDefaultAtLine(Environment& env, const std::string& path, int line);

// The editor's window-state file under the configuration folder
// (config/<folder>/User/globalStorage/storage.json); none for editors
// without one.
std::optional<std::string> windowsStateStoragePath(std::string_view bundleID,
                                                   const std::string& configHome);

// The environment of this desktop: processes from `procRoot` ("/proc"),
// window titles from the window list (none without a window system).
class SystemEnvironment final : public Environment {
  public:
    using WindowTitles =
        std::function<std::optional<std::vector<std::pair<std::int64_t, std::string>>>()>;
    explicit SystemEnvironment(WindowTitles titles = {}, std::string procRoot = "/proc");
    // The environment whose window titles come from the window system's
    // list (none without a window system).
    static std::unique_ptr<SystemEnvironment> forWindows(platform::WindowSystem* windows);
    std::vector<RunningEditor> runningEditors() override;
    std::string editorOfProcess(std::int64_t pid) override;
    std::optional<std::vector<std::pair<std::int64_t, std::string>>> windowTitles() override;
    std::string findProgram(std::string_view name) override;
    bool start(const std::string& program, const std::vector<std::string>& args) override;
    std::optional<platform::DefaultProgram> defaultProgram(const std::string& path) override;
    bool startDefault(const platform::DefaultProgram& program, const std::vector<std::string>& args,
                      const std::string& path) override;

  private:
    WindowTitles titles_;
    std::string procRoot_;
};

// The known editor whose process names include the process's name (its
// "comm", or its executable's file name).
std::string editorOfProcessIn(const std::string& procRoot, std::int64_t pid);

}  // namespace EditorAwareOpen

}  // namespace tarnix::actions
