// AppCatalog: the installed applications the launcher offers, read from the
// desktop entries of the application folders (platform/apps). A scan runs on
// a worker thread and replaces the list in one step on the main thread; the
// folders are watched (inotify through QFileSystemWatcher), so an installed
// or removed application shows after its folder changes. Nothing is stored.
//
// Main thread only, except `scan` and `describe`, which touch no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

namespace tarnix::launcher {

class AppCatalog : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;

    struct App {
        std::string name;                     // shown to the user
        std::string path;                     // the desktop entry file
        std::optional<std::string> bundleId;  // the desktop file id
        // Other names to match: distinct, none empty, none equal to `name`.
        std::vector<std::string> keywords;
        std::string icon;          // the entry's Icon: theme name or absolute path; may be empty
        std::string wmClass{};     // the WM_CLASS its windows carry, when the entry says
        std::string executable{};  // base name of the program it starts; empty: none to match
        bool operator==(const App&) const = default;
    };

    // Which folders to scan, asked at each scan; the default is the list of
    // application folders that exist.
    using Folders = std::function<std::vector<std::string>()>;

    explicit AppCatalog(Folders folders = {}, QObject* parent = nullptr);
    ~AppCatalog() override;

    // The one catalogue of the program, created on first use.
    static AppCatalog& shared();
    static void resetShared();

    const std::vector<App>& apps() const { return apps_; }
    // Counts the replacements of the list, so a reader can tell a new list.
    std::uint64_t generation() const { return generation_; }
    std::optional<Clock::time_point> lastScan() const { return lastScan_; }
    bool scanning() const { return scanning_; }

    // Starts a background scan unless one runs, or the last one is younger
    // than `maxAge` seconds and found something (an empty list is scanned
    // again on every call).
    void refreshIfStale(double maxAgeSeconds);

    // The applications of the folders, sorted by name in the file manager's
    // order (case-insensitive, numbers by value; equal names keep folder order).
    static std::vector<App> scan(const std::vector<std::string>& folders);
    // The file manager's order of two names: case-insensitive, runs of
    // digits compared by value; negative, zero or positive.
    static int compareNames(const QString& a, const QString& b);
    // One desktop entry; none when it is not offered.
    static std::optional<App> describe(const std::string& path);

  Q_SIGNALS:
    // A scan has finished; the list changed when the generation did.
    void appsChanged();

  private:
    void startScan();
    void scanFinished();
    void watch(const std::vector<std::string>& folders);

    Folders folders_;
    std::vector<App> apps_;
    std::uint64_t generation_ = 0;
    std::optional<Clock::time_point> lastScan_;
    bool scanning_ = false;
    bool rescanWanted_ = false;  // a folder changed while a scan ran
    QFutureWatcher<std::vector<App>> result_;
    QFileSystemWatcher watcher_;
    QTimer changed_;  // one rescan for a burst of folder changes
};

}  // namespace tarnix::launcher
