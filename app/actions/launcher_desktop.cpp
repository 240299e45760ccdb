/*
 * Carries out the launcher's requests by passing them to the objects in links_, and keeps the
 * history in step with what happened. A URL goes through start, which picks a route by its scheme,
 * and is remembered only once something started; an application launch is remembered before it is
 * tried. A file at a line goes to the editors first and to its default application last. Errors
 * come back as text for the user, and an empty optional means success.
 */
#include "actions/launcher_desktop.h"

#include <climits>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include "actions/action_hud.h"
#include "actions/editor_aware_open.h"
#include "launcher/system/settings_panes.h"
#include "log/tarnix_log.h"
#include "platform/apps/opener.h"
#include "platform/pim/pim_store.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"

namespace tarnix::actions {

// The links are plain pointers used without a null check, so all five must be set and must outlive
// this object.
LauncherDesktopActions::LauncherDesktopActions(Links links) : links_(std::move(links)) {}

void LauncherDesktopActions::copyText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::string> LauncherDesktopActions::launchApplication(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    const std::string path = parsed.isLocalFile() ? parsed.toLocalFile().toStdString() : url;
    shell::TarnixLog::event(shell::TarnixLog::Logger::open,
                            "launch app " + parsed.fileName().toStdString());
    // Recorded before the launch, so an application that fails to start is in the history too.
    links_.activity->recordPath(path, ActivityEntry::Clock::now());
    return links_.opener->launchApplication(path);
}

std::optional<std::string> LauncherDesktopActions::openUrl(const std::string& url,
                                                           const std::string& title,
                                                           const std::string& detail) {
    std::optional<std::string> error = start(url);
    if (error) return error;
    ActivityEntry entry;
    entry.kind = ActivityEntry::Kind::url;
    entry.title = title;
    entry.detail = detail;
    entry.target = url;
    entry.date = ActivityEntry::Clock::now();
    links_.activity->record(std::move(entry));
    return std::nullopt;
}

std::optional<std::string> LauncherDesktopActions::start(const std::string& url) {
    // A settings pane opens in the desktop's settings program; only the
    // panes of the running desktop name a program to run.
    if (url.starts_with(std::string(launcher::kSettingsPaneScheme) + ":")) {
        const auto argv = launcher::SettingsPanes::command(url, launcher::currentSettingsDesktop());
        if (!argv) return "This desktop has no such settings pane";
        QStringList arguments;
        // Element 0 is the program, so the arguments begin at 1. They are handed over as a list,
        // with no shell to split them again.
        for (std::size_t i = 1; i < argv->size(); ++i)
            arguments << QString::fromStdString((*argv)[i]);
        if (!QProcess::startDetached(QString::fromStdString(argv->front()), arguments))
            return argv->front() + " could not be started";
        return std::nullopt;
    }
    // A calendar moment has no URL on Linux: the desktop's calendar opens.
    if (url.starts_with("calshow:")) return platform::openCalendarApplication();
    if (!links_.opener->openUrl(url)) return "No application could open " + url;
    return std::nullopt;
}

bool LauncherDesktopActions::openAtLine(const std::string& path, std::int64_t line,
                                        std::optional<std::int64_t> preferredPid) {
    EditorAwareOpen::Environment& editors = *links_.editors;
    // Lines above INT_MAX are capped before the narrowing cast: 3000000000 becomes 2147483647
    // instead of wrapping to a negative number.
    const int at = line > INT_MAX ? INT_MAX : static_cast<int>(line);
    // The second call runs only if the first opened nothing, so the file is not opened twice.
    bool opened = EditorAwareOpen::open(editors, path, at, preferredPid) ||
                  EditorAwareOpen::openDefaultAtLine(editors, path, at);
    if (!opened) {
        // The default application takes no line: the file opens at its top,
        // and the user is told the line was not reached.
        opened = links_.opener->openPath(path);
        if (opened && at > 1) {
            const std::optional<platform::DefaultProgram> program = editors.defaultProgram(path);
            const std::string file =
                QUrl::fromLocalFile(QString::fromStdString(path)).fileName().toStdString();
            const std::string line = std::to_string(at);
            showHud(program && !program->name.empty()
                        ? program->name + " opened " + file + " at its top: it cannot go to line " +
                              line
                        : file + " opened at its top: its application cannot go to line " + line);
        }
    }
    // Reached by all three routes, so the open is remembered once whichever of them worked, and
    // not at all when none did.
    if (opened) links_.opening->recordOpen(path);
    return opened;
}

void LauncherDesktopActions::showHud(const std::string& message) {
    ActionHUD::shared().show(QString::fromStdString(message), 2.5);
}

void LauncherDesktopActions::reindex() {
    links_.program->reindex();
}

void LauncherDesktopActions::quit() {
    links_.program->quit();
}

}  // namespace tarnix::actions
