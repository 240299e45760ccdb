// ResultActions: connects the panel's result menu, ranking popover, open
// with, project-editor opening and working-folder context to the file
// actions and the desktop. The application makes one after the panel's
// controller and keeps it as long as the controller.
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
#include "platform/apps/open_with.h"

namespace tarnix::panel {
class PanelController;
}
namespace tarnix::platform {
class WindowSystem;
}
namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::actions {

class FileActions;

class ResultActions {
  public:
    struct Options {
        // Shows all the items in one file-manager window.
        std::function<void(const std::vector<QUrl>&)> reveal;
        // The recent results' paths, newest first.
        std::function<std::vector<std::string>()> recents;
        // After an open through the open-with menu succeeded.
        std::function<void(const QString& path)> opened;
        platform::WindowSystem* windows = nullptr;  // null: no window titles
        // Its useAccessibilityContext switch lets a file manager's window
        // title name the working folder.
        settings::SettingsStore* store = nullptr;
    };

    ResultActions(panel::PanelController& overlay, FileActions& files, Options options);
    ~ResultActions();

    // The open-with menu for the first selected file, under the footer.
    void showOpenWithMenu();
    // Opens the selected file in the editor that shows its repository (or
    // the one in front before the panel); false, with "No project editor
    // found" in the notice, when there is none.
    bool openInProjectEditor();
    // Opens a file at a line in the resolved editor, else with its default
    // application.
    bool openAtLine(const QString& path, int line);

  private:
    std::optional<std::int64_t> preferredPid() const;

    panel::PanelController& overlay_;
    FileActions& files_;
    Options options_;
    platform::GioOpenWith apps_;
    OpenService openService_{apps_};
    std::unique_ptr<EditorAwareOpen::SystemEnvironment> editors_;
    ContextResolver resolver_;
};

}  // namespace tarnix::actions
