/*
 * Makes the pages of the settings window and lists which factory makes which tab. Each factory
 * takes its part of the program's services and returns a new page; the window calls it when the
 * tab is first selected. Two factories also use the window itself: one for its status sentences,
 * the other for the current diagnostics source and its later changes.
 */
#include "settings_window/settings_tabs.h"

#include "settings_window/assist_tab.h"
#include "settings_window/general_tab.h"
#include "settings_window/index_tab.h"
#include "settings_window/launcher_tab.h"
#include "settings_window/settings_window.h"

namespace tarnix::settings_window {

namespace {

// A tab drawn from its own controller, which the tab's page owns.
template <class Controller, class Tab, class Links>
QWidget* controlledTab(const Links& links) {
    // Made first because the tab takes it by reference; as the tab's child it is then deleted
    // along with the page.
    auto* controller = new Controller(links);
    auto* tab = new Tab(*controller);
    controller->setParent(tab);
    return tab;
}

QWidget* makeGeneralTab(SettingsWindowController&, SettingsServices& services) {
    return controlledTab<GeneralSettings, GeneralTab>(services.general);
}

QWidget* makeLauncherTab(SettingsWindowController&, SettingsServices& services) {
    return controlledTab<LauncherSettings, LauncherTab>(services.launcher);
}

QWidget* makeAssistTab(SettingsWindowController&, SettingsServices& services) {
    return controlledTab<AssistSettingsController, AssistTab>(services.assist);
}

QWidget* makeHotkeyTab(SettingsWindowController&, SettingsServices& services) {
    return new HotkeyTab(services.hotkey);
}

QWidget* makeIndexTab(SettingsWindowController& window, SettingsServices& services) {
    // A copy, so the window's address goes to this controller alone and services.index stays as
    // the program filled it.
    IndexSettings::Links links = services.index;
    // The two sentences the window words from the diagnostics source.
    links.status = &window;
    auto* controller = new IndexSettings(std::move(links));
    auto* tab = new IndexTab(*controller);
    controller->setParent(tab);
    return tab;
}

QWidget* makeDiagnosticsTab(SettingsWindowController& window, SettingsServices& services) {
    auto* tab = new DiagnosticsTab(&window.diagnosticsSource(), services.diagnostics);
    // With the tab as context, the connection ends when the tab is deleted.
    QObject::connect(&window, &SettingsWindowController::diagnosticsSourceChanged, tab,
                     [tab](const DiagnosticsSource* source) { tab->setSource(source); });
    return tab;
}

}  // namespace

// One line per tab the program has.
const std::vector<TabRegistration>& registeredTabs() {
    static const std::vector<TabRegistration> tabs = {
        {SettingsTab::general, makeGeneralTab},   {SettingsTab::index, makeIndexTab},
        {SettingsTab::launcher, makeLauncherTab}, {SettingsTab::assist, makeAssistTab},
        {SettingsTab::hotkey, makeHotkeyTab},     {SettingsTab::diagnostics, makeDiagnosticsTab},
    };
    return tabs;
}

}  // namespace tarnix::settings_window
