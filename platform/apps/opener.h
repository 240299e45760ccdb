// Opening things with the desktop's applications, through GIO: a file or
// folder with its default application, a URL with the handler of its scheme,
// an application from its desktop entry. Every call reports GIO's own answer:
// false (or an error text) when nothing was started. Processes are started by
// GIO from the desktop entries' Exec lines; no shell is involved.
//
// Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform {

class Opener {
  public:
    virtual ~Opener() = default;
    // A file or folder with its default application; false when the path is
    // not there or no application could be started.
    virtual bool openPath(const std::string& path) = 0;
    // A URL with the default handler of its scheme (web links: the browser).
    virtual bool openUrl(const std::string& url) = 0;
    // Launches the application of a .desktop file; the error text when it
    // could not be started, none on success.
    virtual std::optional<std::string> launchApplication(const std::string& desktopFile) = 0;
};

class GioOpener final : public Opener {
  public:
    bool openPath(const std::string& path) override;
    bool openUrl(const std::string& url) override;
    std::optional<std::string> launchApplication(const std::string& desktopFile) override;
};

// Records every request and answers as told.
class FakeOpener final : public Opener {
  public:
    bool openPath(const std::string& path) override {
        paths.push_back(path);
        return accept;
    }
    bool openUrl(const std::string& url) override {
        urls.push_back(url);
        return accept;
    }
    std::optional<std::string> launchApplication(const std::string& desktopFile) override {
        applications.push_back(desktopFile);
        return launchError;
    }
    bool accept = true;
    std::optional<std::string> launchError;
    std::vector<std::string> paths, urls, applications;
};

}  // namespace tarnix::platform
