// ResultActions: the panel's result services (`panel::ResultServices`): the
// clipboard and the result menu's copied forms, the ranking popover's
// lines, open with, project-editor opening and the working-folder context,
// over the desktop. The application makes one before the panel's
// controller, hands it over in the controller's options and keeps it as
// long as the controller.
//
// Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/context_resolver.h"
#include "actions/editor_aware_open.h"
#include "actions/open_service.h"
#include "panel/result_services.h"
#include "platform/apps/open_with.h"

namespace tarnix::platform {
class WindowSystem;
}
namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::actions {

class ResultActions final : public panel::ResultServices {
  public:
    struct Options {
        // Shows all the items in one file-manager window; required.
        std::function<void(const std::vector<QUrl>&)> reveal;
        // The recent results' paths, newest first; required.
        std::function<std::vector<std::string>()> recents;
        platform::WindowSystem* windows = nullptr;  // null: no window titles
        // Its useAccessibilityContext switch lets a file manager's window
        // title name the working folder.
        settings::SettingsStore* store = nullptr;
    };

    explicit ResultActions(Options options);
    ~ResultActions() override;

    // panel::ResultServices
    void copyText(const QString& text) override;
    QString quotedPaths(const std::vector<QUrl>& urls) override;
    QString fileURLs(const std::vector<QUrl>& urls) override;
    QString markdownLinks(const std::vector<QUrl>& urls,
                          const std::optional<QString>& repoRoot) override;
    QStringList rankingReasons(const engine_client::Hit& hit) override;
    std::optional<std::string> contextFolder(
        const std::optional<platform::ForeignWindow>& front) override;
    void reveal(const std::vector<QUrl>& urls) override;
    void showOpenWith(const QUrl& file, QWidget* anchor, std::function<void()> opened) override;
    bool openInProjectEditor(const engine_client::Hit& hit,
                             std::optional<std::int64_t> preferredPid) override;
    std::optional<std::string> projectEditorName(const engine_client::Hit& hit,
                                                 std::optional<std::int64_t> preferredPid) override;

    // Opens a file at a line in the resolved editor (the one in front before
    // the panel first), else with its default application.
    bool openAtLine(const QString& path, int line, std::optional<std::int64_t> preferredPid);

  private:
    Options options_;
    platform::GioOpenWith apps_;
    OpenService openService_{apps_};
    std::unique_ptr<EditorAwareOpen::SystemEnvironment> editors_;
    ContextResolver resolver_;
};

}  // namespace tarnix::actions
