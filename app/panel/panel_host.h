// PanelHost: what the panel's parts (the selection's commands, photos mode,
// the history column, the launcher rows, the assistant's host) ask of the
// panel controller that owns them. The controller implements it; each part
// is handed it with the widgets and services it works on.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/window/window_system.h"

class QString;
class QWidget;

namespace tarnix::panel {

class PanelHost {
  public:
    virtual ~PanelHost() = default;
    virtual bool panelVisible() const = 0;
    // The search view is up (not the assistant's).
    virtual bool searchViewShown() const = 0;
    // The panel's window: dialogs and sheets open over it.
    virtual QWidget* panelWindow() const = 0;
    // After an action: the panel hides unless it is pinned, and the focus
    // goes to the opened application.
    virtual void finishAction() = 0;
    virtual void hidePanel(bool restoringFocus, bool rememberQuery) = 0;
    // A menu of the panel is up: losing the focus to it keeps the panel.
    virtual void menuPresented(bool up) = 0;
    // A dialog over the panel is up; when it closes the panel takes the
    // keyboard back.
    virtual void dialogPresented(bool up) = 0;
    // The system beep that says an action was refused.
    virtual void refusalBeep() = 0;
    virtual void focusSearchField() = 0;
    // The panel in front again with its field focused (after a sheet or a
    // dialog of another window); nothing while it is hidden.
    virtual void takeKeyboardBack() = 0;
    // A short message in the footer.
    virtual void showFooterMessage(const QString& text) = 0;
    // The shown query runs in the engine again.
    virtual void searchAgain() = 0;
    // The window that had the focus before the panel, and its process.
    virtual std::optional<platform::ForeignWindow> previousApplication() const = 0;
    virtual std::optional<std::int64_t> previousApplicationPid() const = 0;
};

}  // namespace tarnix::panel
