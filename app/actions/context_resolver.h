// ContextResolver: the folder the user is working in when the search panel
// opens — the project of the code editor in front (its window-state file,
// else its working folder), the working folder of the shell in the terminal
// in front, the folder a known file manager in front names in its title,
// or the folder of the newest recent result. The last folder that was
// confirmed to exist is kept and answered while nothing better turns up.
//
// Processes are read from a /proc-shaped folder (the real /proc by
// default). Every failure along the way only makes that source give
// nothing. Main thread only; it reads a few small files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::actions {

class ContextResolver {
  public:
    struct Sources {
        std::string procRoot = "/proc";
        std::string home;        // the user's home folder
        std::string configHome;  // $XDG_CONFIG_HOME (the editors' state files)
    };
    // The window in front when the panel opened.
    struct Frontmost {
        std::int64_t pid = 0;
        std::string title;
    };

    explicit ContextResolver(Sources sources);

    // `recents` newest first; `useFileManagerTitle` is the settings'
    // useAccessibilityContext switch.
    std::optional<std::string> resolve(const std::vector<std::string>& recents,
                                       bool useFileManagerTitle,
                                       const std::optional<Frontmost>& frontmost);

    const std::optional<std::string>& lastGoodDirectory() const { return lastGood_; }

    // The first existing project folder named by an editor's window-state
    // file (its "windowsState": the last active window, then the opened
    // ones); none for anything else. The bytes are untrusted.
    static std::optional<std::string> projectFolder(std::string_view storage);
    // The folder for a document: the folder itself, the folder holding a
    // file or a project/workspace file; none when nothing exists there.
    static std::optional<std::string> folderForDocumentPath(const std::string& path);

  private:
    std::optional<std::string> processContextFolder(std::int64_t pid) const;
    std::optional<std::string> fileManagerFolder(const Frontmost& front) const;
    std::optional<std::string> cwd(std::int64_t pid) const;
    std::string comm(std::int64_t pid) const;

    Sources sources_;
    std::optional<std::string> lastGood_;
};

}  // namespace tarnix::actions
