/*
 * Carries out what the panel asks for on a search result, mostly by passing the request to a
 * helper and filling in what that helper needs from the options. Copied forms and ranking lines
 * are computed on request. Opening in an editor and naming that editor both go through the one
 * editor environment made in the constructor. The working folder is resolved from the window in
 * front, its title and the recent paths, all gathered anew on each call.
 */
#include "actions/result_actions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <chrono>

#include "actions/explainability.h"
#include "actions/file_action_menu.h"
#include "actions/open_metrics_store.h"
#include "platform/window/window_system.h"
#include "settings/settings_store.h"

namespace tarnix::actions {

namespace {

// A relative or unset XDG_CONFIG_HOME is ignored in favour of ~/.config, as the XDG base directory
// rules ask.
std::string configHome() {
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    return (env.startsWith(QLatin1Char('/')) ? env : QDir::homePath() + QStringLiteral("/.config"))
        .toStdString();
}

}  // namespace

ResultActions::ResultActions(Options options)
    : options_(std::move(options)),
      resolver_({"/proc", QDir::homePath().toStdString(), configHome()}) {
    // Reads options_ because the parameter has already been moved from. The editor methods
    // dereference editors_ without a check, so it must be set here.
    editors_ = EditorAwareOpen::SystemEnvironment::forWindows(options_.windows);
}

ResultActions::~ResultActions() = default;

void ResultActions::copyText(const QString& text) {
    QClipboard* board = QGuiApplication::clipboard();
    board->clear();
    board->setText(text);
}

QString ResultActions::quotedPaths(const std::vector<QUrl>& urls) {
    return FileActionMenu::quotedPaths(urls);
}

QString ResultActions::fileURLs(const std::vector<QUrl>& urls) {
    return FileActionMenu::fileURLs(urls);
}

QString ResultActions::markdownLinks(const std::vector<QUrl>& urls,
                                     const std::optional<QString>& repoRoot) {
    return FileActionMenu::markdownLinks(urls, repoRoot);
}

QStringList ResultActions::rankingReasons(const engine_client::Hit& hit) {
    return Explainability::reasons(hit, std::chrono::system_clock::now(),
                                   OpenMetricsStore::shared());
}

// The front window narrows the search but is optional: without it the resolver gets the recent
// paths and an empty frontmost.
std::optional<std::string> ResultActions::contextFolder(
    const std::optional<platform::ForeignWindow>& front) {
    std::optional<ContextResolver::Frontmost> frontmost;
    if (front) {
        frontmost = ContextResolver::Frontmost{front->pid, {}};
        if (options_.windows) {
            if (const auto list = options_.windows->windowList()) {
                // Matched by window id rather than pid, since one process can own several windows.
                // With no match the title stays empty and only the pid is passed on.
                for (const auto& w : *list)
                    if (w.window.id == front->id) frontmost->title = w.title;
            }
        }
    }
    const std::vector<std::string> recents =
        options_.recents ? options_.recents() : std::vector<std::string>{};
    // Without a settings store the switch counts as off.
    return resolver_.resolve(
        recents, options_.store && options_.store->settings().useAccessibilityContext, frontmost);
}

// An empty selection is dropped here and never reaches the file manager callback.
void ResultActions::reveal(const std::vector<QUrl>& urls) {
    if (options_.reveal && !urls.empty()) options_.reveal(urls);
}

void ResultActions::showOpenWith(const QUrl& file, QWidget* anchor, std::function<void()> opened) {
    OpenWithMenu::show(file, openService_, anchor, std::move(opened));
}

bool ResultActions::openInProjectEditor(const engine_client::Hit& hit,
                                        std::optional<std::int64_t> preferredPid) {
    const std::string repo = hit.repo ? hit.repo->name : std::string();
    return EditorAwareOpen::open(*editors_, hit.path, repo, preferredPid);
}

std::optional<std::string> ResultActions::projectEditorName(
    const engine_client::Hit& hit, std::optional<std::int64_t> preferredPid) {
    const std::string repo = hit.repo ? hit.repo->name : std::string();
    // Uses the same repository name and preferred pid as openInProjectEditor, so the two must be
    // changed together or the name shown may differ from the editor that opens. A hit outside a
    // repository passes an empty name.
    const std::optional<EditorAwareOpen::Target> target =
        EditorAwareOpen::resolve(*editors_, repo, preferredPid);
    if (!target) return std::nullopt;
    return target->name;
}

bool ResultActions::openAtLine(const QString& path, int line,
                               std::optional<std::int64_t> preferredPid) {
    if (EditorAwareOpen::open(*editors_, path.toStdString(), std::optional<int>(line),
                              preferredPid))
        return true;
    // The fallback opens the file without the line, as a file URL has no place for it. True then
    // means only that the desktop accepted the request.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace tarnix::actions
