// HistoryColumn: the history sidebar at the leading edge of the panel's
// body and its toggle in the query row. It shows the activity history,
// opens an entry again (a file, folder, app or link through the open flow,
// a system action through the system actions) or says that it is gone,
// pins and forgets entries, and keeps its part of the session's chrome: on
// in the settings, shown while the search view is up and the panel is wide
// enough.
//
// Main thread only.
#pragma once

#include <QObject>

class QColor;
class QHBoxLayout;
class QIcon;
class QKeyEvent;
class QToolButton;
class QWidget;

namespace tarnix::actions {
class OpenFlow;
struct ActivityEntry;
}  // namespace tarnix::actions
namespace tarnix::launcher {
class SystemActions;
}
namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::panel {

class ActionService;
class HistorySidebarView;
class PanelHost;
class PanelSession;

// A themed symbolic icon in one colour (the query bar's toggles); null when
// the theme has none.
QIcon tintedIcon(const char* name, QColor color);
// A toggle of the query bar: a 16-pixel symbol in a 22-pixel button that
// takes no focus, added at the row's end.
void addQueryBarToggle(QToolButton* button, QHBoxLayout* queryRow);

class HistoryColumn final : public QObject {
    Q_OBJECT
  public:
    // The column shows only on a panel at least this wide.
    static constexpr int kMinimumPanelWidth = 960;

    struct Links {
        PanelHost& host;
        PanelSession& session;
        settings::SettingsStore& store;
        QWidget& panel;
        ActionService* actions = nullptr;      // null: nothing is spoken
        actions::OpenFlow* opening = nullptr;  // null: an empty history
    };
    explicit HistoryColumn(Links links, QObject* parent = nullptr);

    // The toggle at the end of the query row.
    void buildButton(QHBoxLayout* queryRow);
    // The column and its divider, added to `row`.
    void buildColumn(QHBoxLayout* row);
    // What an action entry runs again; null: action entries do nothing.
    void setSystemActions(launcher::SystemActions* system) { system_ = system; }

    HistorySidebarView* view() const { return view_; }
    QToolButton* button() const { return button_; }

    // The toggle: the setting flips, and a narrow panel widens to show it.
    void toggle();
    // Ctrl+\: the column on and shown, its list focused.
    void showAndFocus();
    // The session's sidebar flags from the setting, the view and the width.
    void applyVisibility();
    // The column and the toggle as the session has them.
    void render();
    void openEntry(const actions::ActivityEntry& entry);
    // A key while the column's list has the focus: Escape returns to the
    // field, Backspace and Delete forget the selected entry.
    bool handleKey(const QKeyEvent& event, const QWidget* focus);

  private:
    void sayGone(const actions::ActivityEntry& entry);
    void wireView();

    Links links_;
    launcher::SystemActions* system_ = nullptr;
    HistorySidebarView* view_ = nullptr;
    QWidget* divider_ = nullptr;
    QToolButton* button_ = nullptr;
};

}  // namespace tarnix::panel
