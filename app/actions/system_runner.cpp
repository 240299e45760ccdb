/*
 * Carries out system-wide actions through whichever channel suits each one: child processes,
 * D-Bus, the trash folders, the window manager, GIO or the clipboard. Each method stands alone and
 * shares only the borrowed opener and window system, which must outlive the runner. The optional
 * strings differ in meaning: from output() a value is the program's text and none is failure,
 * while from call() and emptyTrash() a value is an error message and none is success. Several
 * methods block the calling thread until they finish or time out.
 */
#include "actions/system_runner.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QProcess>

#include "platform/apps/opener.h"
#include "platform/trash/trash.h"
#include "platform/volumes/mount_table.h"
#include "platform/window/window_system.h"

namespace tarnix::actions {

namespace {

constexpr int kOutputWaitMs = 3000;
constexpr int kCallWaitMs = 25000;  // polkit may ask for a password first

// Starts at 1 because argv[0] is the program, which QProcess takes separately. Each argument stays
// whole, so spaces need no quoting.
QStringList arguments(const std::vector<std::string>& argv) {
    QStringList out;
    for (std::size_t i = 1; i < argv.size(); ++i) out << QString::fromStdString(argv[i]);
    return out;
}

// The file managers whose windows stay open when every application is asked to quit.
bool isFileManager(const std::string& cls) {
    // Compared exactly and with case, which is why Nautilus is listed under both of its class
    // names.
    static const std::set<std::string> managers{
        "org.gnome.Nautilus", "Nautilus", "dolphin", "Thunar", "Nemo", "Caja", "Pcmanfm",
        "pcmanfm-qt"};
    return managers.contains(cls);
}

// Lets unique_ptr drop a GObject reference instead of calling delete.
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};

}  // namespace

LinuxSystemRunner::LinuxSystemRunner(platform::Opener& opener, platform::WindowSystem* windows)
    : opener_(opener), windows_(windows) {}

bool LinuxSystemRunner::start(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // Detached, so the program outlives this one, and true means that it started, not that it
    // succeeded.
    return QProcess::startDetached(QString::fromStdString(argv.front()), arguments(argv));
}

std::optional<std::string> LinuxSystemRunner::output(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    QProcess process;
    process.start(QString::fromStdString(argv.front()), arguments(argv));
    // False covers a program that could not start as well as one that ran past the limit. After
    // the kill, the second wait lets the child end before the QProcess is destroyed.
    if (!process.waitForFinished(kOutputWaitMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // Output from a crashed or failing program is discarded, even when it printed something first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

std::optional<std::string> LinuxSystemRunner::call(const DBusCall& call) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromStdString(call.service), QString::fromStdString(call.path),
        QString::fromStdString(call.interface), QString::fromStdString(call.method));
    message.setArguments(call.arguments);
    // Without this flag a system service that needs authorization refuses at once instead of
    // letting polkit ask the user.
    if (call.systemBus) message.setInteractiveAuthorizationAllowed(true);
    QDBusConnection bus =
        call.systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "No D-Bus connection";
    // Blocks for up to 25 seconds; a timeout comes back as an error message too, so it takes the
    // same path as a refusal.
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallWaitMs);
    if (reply.type() != QDBusMessage::ErrorMessage) return std::nullopt;
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    // Never returns an empty string, since the caller tells failure from success by whether there
    // is a value.
    return text.isEmpty() ? std::string("Action failed") : text.toStdString();
}

std::optional<std::string> LinuxSystemRunner::emptyTrash() {
    std::vector<std::string> tops;
    // An unreadable mount table is not an error: the list of mount points stays empty and the home
    // trash is still passed on.
    if (auto table = platform::readMountTable("/proc/self/mountinfo")) {
        for (const platform::MountEntry& m : table->entries)
            if (!m.pseudo) tops.push_back(m.mountPoint == "/" ? "" : m.mountPoint);
    }
    const std::vector<platform::TrashFailure> failed =
        platform::emptyTrashFolders(platform::userTrashFolders(
            platform::FreedesktopTrash::defaultHomeTrash(), tops, ::getuid()));
    if (failed.empty()) return std::nullopt;
    return failed.size() == 1 ? std::string("1 item could not be deleted")
                              : std::to_string(failed.size()) + " items could not be deleted";
}

bool LinuxSystemRunner::openTrash() {
    return opener_.openUrl("trash:///");
}

// Counts applications rather than windows, and only those asked: whether they go on to quit is not
// awaited. Two windows of pid 100 and one without a pid give 1 + 1 = 2.
int LinuxSystemRunner::askApplicationsToQuit() {
    if (!windows_) return 0;
    const std::optional<std::vector<platform::ListedWindow>> list = windows_->windowList();
    if (!list) return 0;
    const std::int64_t self = ::getpid();
    std::set<std::int64_t> asked;
    int unknownPid = 0;
    for (const platform::ListedWindow& w : *list) {
        if (w.window.pid == self || isFileManager(windows_->windowClass(w.window.id))) continue;
        // A window that could not be sent the request does not count.
        if (!windows_->closeWindow(w.window.id)) continue;
        // Windows without a usable pid cannot be grouped by application, so each counts as one of
        // its own.
        if (w.window.pid > 0)
            asked.insert(w.window.pid);
        else
            ++unknownPid;
    }
    return static_cast<int>(asked.size()) + unknownPid;
}

int LinuxSystemRunner::ejectDisks() {
    std::unique_ptr<GVolumeMonitor, GObjectUnref> monitor(g_volume_monitor_get());
    GList* mounts = g_volume_monitor_get_mounts(monitor.get());
    int count = 0;
    for (GList* m = mounts; m; m = m->next) {
        GMount* mount = G_MOUNT(m->data);
        if (!g_mount_can_eject(mount)) continue;
        // Starts the eject and returns at once. With no callback the outcome is not collected, so
        // the count is of ejects begun, not of disks gone.
        g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, nullptr,
                                     nullptr);
        ++count;
    }
    // The list and a reference to each mount belong to the caller, so both are released.
    g_list_free_full(mounts, g_object_unref);
    return count;
}

void LinuxSystemRunner::clearClipboard() {
    QGuiApplication::clipboard()->clear();
}

std::string LinuxSystemRunner::desktop() const {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    return value ? value : "";
}

// GTK's theme folders: the user's own first, then the system's.
bool LinuxSystemRunner::themeInstalled(const std::string& name) const {
    // The name becomes one path component below, so anything that could step to another folder is
    // refused, as is an empty name, which would test the themes folder itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME replaces ~/.local/share when set and not empty; ~/.themes is searched in
    // either case.
    if (dataHome != nullptr && *dataHome != '\0')
        folders.push_back(std::string(dataHome) + "/themes");
    else if (home != nullptr)
        folders.push_back(std::string(home) + "/.local/share/themes");
    if (home != nullptr) folders.push_back(std::string(home) + "/.themes");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs =
        dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    // Splits at colons and skips empty entries. "/a::/b" has length 6: the colon at 2 gives
    // "/a/themes", the one at 3 gives nothing, and the end at 6 gives "/b/themes"; start is then 7
    // and the loop ends.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        if (colon > start) folders.push_back(dirs.substr(start, colon - start) + "/themes");
        start = colon + 1;
    }
    for (const std::string& folder : folders) {
        // With an error code, a missing or unreadable folder reads as false instead of throwing,
        // and the search goes on.
        std::error_code ec;
        if (std::filesystem::is_directory(folder + "/" + name + "/gtk-3.0", ec)) return true;
    }
    return false;
}

}  // namespace tarnix::actions
