#include "settings_window/settings_tabs.h"

#include "settings_window/assist_tab.h"
#include "settings_window/general_tab.h"
#include "settings_window/launcher_tab.h"
#include "settings_window/settings_window.h"

namespace tarnix::settings_window {

namespace {

QWidget* makeGeneralTab(SettingsWindowController&, SettingsServices& services) {
    auto* controller = new GeneralSettings(services.general);
    auto* tab = new GeneralTab(*controller);
    controller->setParent(tab);
    return tab;
}

QWidget* makeLauncherTab(SettingsWindowController&, SettingsServices& services) {
    auto* controller = new LauncherSettings(services.launcher);
    auto* tab = new LauncherTab(*controller);
    controller->setParent(tab);
    return tab;
}

QWidget* makeAssistTab(SettingsWindowController&, SettingsServices& services) {
    auto* controller = new AssistSettingsController(services.assist);
    auto* tab = new AssistTab(*controller);
    controller->setParent(tab);
    return tab;
}

QWidget* makeHotkeyTab(SettingsWindowController&, SettingsServices& services) {
    return new HotkeyTab(services.hotkey);
}

QWidget* makeDiagnosticsTab(SettingsWindowController& window, SettingsServices& services) {
    auto* tab = new DiagnosticsTab(&window.diagnosticsSource(), services.diagnostics);
    QObject::connect(&window, &SettingsWindowController::diagnosticsSourceChanged, tab,
                     [tab](const DiagnosticsSource* source) { tab->setSource(source); });
    return tab;
}

}  // namespace

// One line per tab the program has.
const std::vector<TabRegistration>& registeredTabs() {
    static const std::vector<TabRegistration> tabs = {
        {SettingsTab::general, makeGeneralTab},
        {SettingsTab::launcher, makeLauncherTab},
        {SettingsTab::assist, makeAssistTab},
        {SettingsTab::hotkey, makeHotkeyTab},
        {SettingsTab::diagnostics, makeDiagnosticsTab},
    };
    return tabs;
}

}  // namespace tarnix::settings_window
