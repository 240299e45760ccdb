#include "settings_window/settings_tabs.h"

#include "settings_window/general_tab.h"
#include "settings_window/index_tab.h"
#include "settings_window/settings_window.h"

namespace tarnix::settings_window {

namespace {

QWidget* makeGeneralTab(SettingsWindowController&, SettingsServices& services) {
    auto* controller = new GeneralSettings(services.general);
    auto* tab = new GeneralTab(*controller);
    controller->setParent(tab);
    return tab;
}

QWidget* makeIndexTab(SettingsWindowController& window, SettingsServices& services) {
    IndexSettings::Links links = services.index;
    // The two sentences the window words from the diagnostics source.
    links.semanticStats = [&window] { return window.semanticStats(); };
    links.offlineSummary = [&window] { return window.offlineVolumeSummary(); };
    if (!links.chooseFile) links.chooseFile = chooseFileDialog;
    if (!links.askScopeName) links.askScopeName = askScopeNameAlert;
    auto* controller = new IndexSettings(std::move(links));
    auto* tab = new IndexTab(*controller);
    controller->setParent(tab);
    return tab;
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
        {SettingsTab::index, makeIndexTab},
        {SettingsTab::diagnostics, makeDiagnosticsTab},
    };
    return tabs;
}

}  // namespace tarnix::settings_window
