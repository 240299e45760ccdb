// The settings window: one ordinary top-level window per process with a
// tab bar (icon above title) and the page of the selected tab. It is created
// once, hidden (never destroyed) when closed, raised and focused when opened
// again; a tab's page is made the first time it is selected and kept, so it
// keeps its state across switches and reopenings. Switching tabs never
// changes the window's size.
//
// The tabs the program has are registered in settings_tabs.cpp, one line
// each; the tab bar shows them in the fixed order below, and show(tab) takes
// the fixed index (0 General … 5 Diagnostics) whether or not every tab exists.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings_window/diagnostics_report.h"
#include "settings_window/index_services.h"
#include "shell/engine_diagnostics.h"
#include "shell/panel_link.h"

class QActionGroup;
class QStackedWidget;
class QStyle;
class QToolBar;
class QWidget;

namespace tarnix::settings_window {

enum class SettingsTab { general, index, launcher, assist, hotkey, diagnostics };

struct TabInfo {
    SettingsTab tab;
    const char* title;
    const char* symbol;  // a name of the symbol table
};
// The six tabs in bar order.
const std::vector<TabInfo>& allTabs();
const TabInfo& tabInfo(SettingsTab tab);
std::optional<SettingsTab> tabAt(int index);
// "tarnix.settings." + the lower-cased title.
std::string toolbarItemIdentifier(SettingsTab tab);
// The window's title on a tab: "Tarnix Settings — General".
QString windowTitle(SettingsTab tab);

class SettingsWindowController;

// A tab's page, made on first selection from what the program hands the window.
struct SettingsServices;
using TabFactory =
    std::function<QWidget*(SettingsWindowController& window, SettingsServices& services)>;
struct TabRegistration {
    SettingsTab tab;
    TabFactory make;
};
// The registered tabs (settings_tabs.cpp).
const std::vector<TabRegistration>& registeredTabs();

class SettingsWindowController final : public QObject,
                                       public shell::SettingsWindowLink,
                                       public IndexStatusText {
    Q_OBJECT
  public:
    explicit SettingsWindowController(SettingsServices& services,
                                      std::vector<TabRegistration> tabs = registeredTabs(),
                                      QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Opens the window on the tab of that index; an index with no tab
    // keeps the current one. Raises and focuses the window.
    void show(int tab) override;
    void selectTab(SettingsTab tab);

    QWidget* window() const;
    SettingsTab currentTab() const { return current_; }
    // The tab's page when it was made, else null.
    QWidget* page(SettingsTab tab) const;
    // The tabs of the tab bar, in order.
    std::vector<SettingsTab> tabs() const;

    // What the Diagnostics tab and the two summaries read; a sample source
    // until the program hands over the engine's.
    const DiagnosticsSource& diagnosticsSource() const { return *diagnostics_; }
    void setDiagnosticsSource(const DiagnosticsSource* source);

    // The Index tab's sentence on remembered disks that are ejected.
    std::string offlineVolumeSummary() const override;
    // The Index tab's sentence on the vector store.
    std::string semanticStats() const override;

  Q_SIGNALS:
    void diagnosticsSourceChanged(const tarnix::shell::DiagnosticsSource* source);

  protected:
    // The arrow keys of the tab bar; the window's closing.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The desktop's light or dark look, for the window and the tab icons.
    void applyAppearance();
    // The page's first control in the Tab chain, focused as by Tab (so its
    // ring shows).
    void focusFirstControl();

    SettingsServices& services_;
    std::vector<TabRegistration> tabs_;
    StaticDiagnostics sample_;
    const DiagnosticsSource* diagnostics_ = &sample_;
    std::unique_ptr<QWidget> window_;
    QToolBar* bar_ = nullptr;
    QActionGroup* group_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QStyle* style_ = nullptr;  // the pages'; the window owns it
    std::map<SettingsTab, QPointer<QWidget>> pages_;
    SettingsTab current_ = SettingsTab::general;
    // Where the focus was when the window opened: it goes back there when
    // the window closes.
    QPointer<QWidget> returnWindow_;
    QPointer<QWidget> returnFocus_;
};

// The program's one entry point to the window (the tray's "Settings…",
// Ctrl+, in the panel and tarnix://settings all reach it through the shell):
// the window is made on its first opening, with the diagnostics source
// handed over at start-up.
class SettingsWindowEntry final : public shell::SettingsWindowLink {
  public:
    explicit SettingsWindowEntry(SettingsServices& services) : services_(services) {}
    void show(int tab) override;
    void setDiagnosticsSource(const DiagnosticsSource* source);
    SettingsWindowController* window() const { return window_.get(); }

  private:
    SettingsServices& services_;
    const DiagnosticsSource* diagnostics_ = nullptr;
    std::unique_ptr<SettingsWindowController> window_;
};

}  // namespace tarnix::settings_window
