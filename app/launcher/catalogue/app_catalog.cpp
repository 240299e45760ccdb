/*
 * Keeps a sorted list of installed applications up to date without blocking the main thread for
 * the scan. A refresh request or a settled folder change starts a scan on the global thread pool;
 * its result comes back through the future watcher, which replaces the list if it differs and
 * signals the end of the scan. `scanning_` keeps scans from overlapping, and `rescanWanted_`
 * remembers a change that settled while one was running.
 */
#include "launcher/catalogue/app_catalog.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>

#include "platform/apps/application_folders.h"
#include "platform/apps/desktop_entries.h"

namespace tarnix::launcher {

namespace {

std::unique_ptr<AppCatalog>& sharedSlot() {
    static std::unique_ptr<AppCatalog> slot;
    return slot;
}

AppCatalog::App fromEntry(platform::DesktopEntry entry) {
    AppCatalog::App app;
    app.name = std::move(entry.name);
    app.path = std::move(entry.path);
    // An empty id becomes an absent one, so readers need not test for both.
    if (!entry.id.empty()) app.bundleId = std::move(entry.id);
    app.keywords = std::move(entry.keywords);
    app.icon = std::move(entry.icon);
    app.wmClass = std::move(entry.startupWmClass);
    app.executable = std::move(entry.executable);
    return app;
}

// Each folder change restarts this wait, so changes at 0, 300 and 600 ms lead to one rescan at
// about 1100 ms.
constexpr int kChangeSettleMs = 500;

}  // namespace

// Construction neither scans nor watches anything: folders are first watched in startScan, so the
// first scan has to come from refreshIfStale.
AppCatalog::AppCatalog(Folders folders, QObject* parent)
    : QObject(parent),
      folders_(folders ? std::move(folders) : Folders(platform::existingApplicationFolders)) {
    connect(&result_, &QFutureWatcher<std::vector<App>>::finished, this, &AppCatalog::scanFinished);
    changed_.setSingleShot(true);
    changed_.setInterval(kChangeSettleMs);
    connect(&changed_, &QTimer::timeout, this, [this] {
        if (scanning_) {
            rescanWanted_ = true;
            return;
        }
        startScan();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { changed_.start(); });
}

AppCatalog::~AppCatalog() {
    // The scan touches no state of ours; its answer is only waited for.
    result_.disconnect(this);
    result_.waitForFinished();
}

AppCatalog& AppCatalog::shared() {
    std::unique_ptr<AppCatalog>& slot = sharedSlot();
    if (!slot) slot = std::make_unique<AppCatalog>();
    return *slot;
}

// Destroys the catalogue, waiting for a running scan; references obtained from shared() dangle
// afterwards, and the next shared() call starts again with an empty list.
void AppCatalog::resetShared() {
    sharedSlot().reset();
}

void AppCatalog::refreshIfStale(double maxAgeSeconds) {
    if (scanning_) return;
    if (lastScan_ && !apps_.empty() &&
        std::chrono::duration<double>(Clock::now() - *lastScan_).count() < maxAgeSeconds)
        return;
    startScan();
}

void AppCatalog::startScan() {
    scanning_ = true;
    rescanWanted_ = false;
    std::vector<std::string> folders = folders_();
    // Watching begins before the scan, so a change made while the worker is reading still triggers
    // a rescan. It also has to precede the move of `folders` into the task below.
    watch(folders);
    QThreadPool* pool = QThreadPool::globalInstance();
    result_.setFuture(
        QtConcurrent::run(pool, [folders = std::move(folders)] { return scan(folders); }));
}

void AppCatalog::scanFinished() {
    // A rescan that finds the same applications keeps the list and its
    // generation, so what was prepared from them (the folded suggestion
    // texts) stays valid.
    std::vector<App> found = result_.result();
    // The first scan counts even when it finds nothing, so generation 0 always means that no scan
    // has finished.
    if (generation_ == 0 || found != apps_) {
        apps_ = std::move(found);
        ++generation_;
    }
    lastScan_ = Clock::now();
    // Cleared before the signal, so a slot may call refreshIfStale directly. If that starts a
    // scan, startScan also clears `rescanWanted_`, and the check after the signal does not start a
    // second one.
    scanning_ = false;
    Q_EMIT appsChanged();
    if (rescanWanted_) startScan();
}

// Changes only the difference between the two lists. Qt stops watching a directory that is
// deleted, so one that was created anew is added again here at the next scan.
void AppCatalog::watch(const std::vector<std::string>& folders) {
    QStringList wanted;
    for (const std::string& f : folders) wanted << QString::fromStdString(f);
    const QStringList watched = watcher_.directories();
    for (const QString& w : watched)
        if (!wanted.contains(w)) watcher_.removePath(w);
    for (const QString& w : wanted)
        if (!watched.contains(w)) watcher_.addPath(w);
}

std::vector<AppCatalog::App> AppCatalog::scan(const std::vector<std::string>& folders) {
    std::vector<App> apps;
    for (platform::DesktopEntry& entry : platform::scanDesktopEntries(folders))
        apps.push_back(fromEntry(std::move(entry)));
    std::stable_sort(apps.begin(), apps.end(), [](const App& a, const App& b) {
        return compareNames(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return apps;
}

int AppCatalog::compareNames(const QString& a, const QString& b) {
    // Not QCollator: its numeric mode needs a locale, and the "C" locale of
    // a bare session has none.
    const QString x = a.toCaseFolded();
    const QString y = b.toCaseFolded();
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (x[i].isDigit() && y[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < x.size() && x[ei].isDigit()) ++ei;
            while (ej < y.size() && y[ej].isDigit()) ++ej;
            // Leading zeros aside, the longer run is the larger number.
            QStringView dx = QStringView(x).mid(i, ei - i), dy = QStringView(y).mid(j, ej - j);
            while (dx.size() > 1 && dx[0] == u'0') dx = dx.mid(1);
            while (dy.size() > 1 && dy[0] == u'0') dy = dy.mid(1);
            // "Tool 9" sorts before "Tool 10" because its run has one digit against two. Runs of
            // equal length compare correctly as text, and "a007" equals "a7" once the zeros are
            // gone.
            if (dx.size() != dy.size()) return dx.size() < dy.size() ? -1 : 1;
            if (const int c = dx.compare(dy); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        if (x[i] != y[j])
            return QString::localeAwareCompare(QStringView(x).mid(i, 1), QStringView(y).mid(j, 1));
        ++i;
        ++j;
    }
    // When one name is the beginning of the other, the shorter comes first.
    if (i < x.size()) return 1;
    if (j < y.size()) return -1;
    return 0;
}

std::optional<AppCatalog::App> AppCatalog::describe(const std::string& path) {
    std::optional<platform::DesktopEntry> entry = platform::describeDesktopEntry(path);
    if (!entry) return std::nullopt;
    return fromEntry(std::move(*entry));
}

}  // namespace tarnix::launcher

#include "moc_app_catalog.cpp"
