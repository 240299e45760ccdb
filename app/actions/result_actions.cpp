#include "actions/result_actions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <chrono>

#include "actions/explainability.h"
#include "actions/file_action_menu.h"
#include "actions/file_actions.h"
#include "actions/open_metrics_store.h"
#include "panel/panel_controller.h"
#include "results/ranking_popover.h"
#include "panel/result_context_menu.h"
#include "results/results_table.h"
#include "panel/tarnix_panel.h"
#include "platform/window/window_system.h"
#include "settings/settings_store.h"

namespace tarnix::actions {

namespace {

std::string configHome() {
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    return (env.startsWith(QLatin1Char('/')) ? env : QDir::homePath() + QStringLiteral("/.config")).toStdString();
}

}  // namespace

ResultActions::ResultActions(panel::PanelController& overlay, FileActions& files, Options options)
    : overlay_(overlay),
      files_(files),
      options_(std::move(options)),
      resolver_({"/proc", QDir::homePath().toStdString(), configHome()}) {
    platform::WindowSystem* windows = options_.windows;
    editors_ = std::make_unique<EditorAwareOpen::SystemEnvironment>(
        [windows]() -> std::optional<std::vector<std::pair<std::int64_t, std::string>>> {
            if (!windows) return std::nullopt;
            const auto list = windows->windowList();
            if (!list) return std::nullopt;
            std::vector<std::pair<std::int64_t, std::string>> out;
            for (const auto& w : *list) out.emplace_back(w.window.pid, w.title);
            return out;
        });

    panel::ResultContextMenu& menu = *overlay_.contextMenu();
    menu.hooks.reveal = options_.reveal;
    menu.hooks.duplicate = [&files](const std::vector<QUrl>& urls) { FileActionMenu::duplicate(urls, files); };
    menu.hooks.copyText = [](const QString& text) {
        QClipboard* board = QGuiApplication::clipboard();
        board->clear();
        board->setText(text);
    };
    menu.hooks.quotedPaths = &FileActionMenu::quotedPaths;
    menu.hooks.fileURLs = &FileActionMenu::fileURLs;
    menu.hooks.markdownLinks = &FileActionMenu::markdownLinks;
    menu.hooks.rename = [&files, &overlay](const QUrl& url) {
        files.hostWindow = overlay.panel();
        const auto outcome = files.renameInteractively(url);
        if (outcome && !outcome->ok()) files.showNotice(outcome->error);
    };

    overlay_.rankingPopover()->reasons = [](const engine_client::Hit& hit) {
        return Explainability::reasons(hit, std::chrono::system_clock::now(), OpenMetricsStore::shared());
    };

    overlay_.contextFolder = [this](const std::optional<platform::ForeignWindow>& front) {
        std::optional<ContextResolver::Frontmost> frontmost;
        if (front) {
            frontmost = ContextResolver::Frontmost{front->pid, {}};
            if (options_.windows) {
                if (const auto list = options_.windows->windowList()) {
                    for (const auto& w : *list)
                        if (w.window.id == front->id) frontmost->title = w.title;
                }
            }
        }
        const std::vector<std::string> recents = options_.recents ? options_.recents() : std::vector<std::string>{};
        return resolver_.resolve(recents, options_.store && options_.store->settings().useAccessibilityContext, frontmost);
    };
}

ResultActions::~ResultActions() {
    overlay_.contextFolder = nullptr;
    overlay_.rankingPopover()->reasons = nullptr;
    overlay_.contextMenu()->hooks = {};
}

std::optional<std::int64_t> ResultActions::preferredPid() const {
    if (const auto& w = overlay_.previousWindow(); w && w->pid > 0) return w->pid;
    return std::nullopt;
}

void ResultActions::showOpenWithMenu() {
    const panel::ResultsSelection selection = overlay_.resultsTable()->selection();
    if (selection.urls.empty()) return;
    const QUrl file = selection.urls.front();
    overlay_.isPresentingModal = true;
    OpenWithMenu::show(file, openService_, overlay_.footer(), [this, file] {
        if (options_.opened) options_.opened(file.toLocalFile());
    });
    overlay_.isPresentingModal = false;
}

bool ResultActions::openInProjectEditor() {
    const panel::ResultsSelection selection = overlay_.resultsTable()->selection();
    if (selection.all.empty()) return false;
    const engine_client::Hit& hit = selection.all.front();
    const std::string repo = hit.repo ? hit.repo->name : std::string();
    if (EditorAwareOpen::open(*editors_, hit.path, repo, preferredPid())) return true;
    files_.showNotice(QStringLiteral("No project editor found"));
    return false;
}

bool ResultActions::openAtLine(const QString& path, int line) {
    if (EditorAwareOpen::open(*editors_, path.toStdString(), std::optional<int>(line), preferredPid())) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace tarnix::actions
