// PanelController: the query bar's toggles and the body's columns, what
// follows the settings, finishing an action, the recents of the empty query,
// the pin, and the screen lock.
#include <QApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <QToolButton>

#include <unordered_set>

#include "panel/action_service.h"
#include "panel/history_column.h"
#include "panel/panel_controller.h"
#include "panel/panel_frame.h"
#include "panel/screen_lock_monitor.h"
#include "panel/tarnix_panel.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "style/glass.h"
#include "usage/recents_store.h"

namespace tarnix::panel {

// Building and wiring

void PanelController::buildQueryBarToggles(QHBoxLayout* queryRow) {
    // The history button goes in before the pin button, which fixes their order in the query row.
    history_->buildButton(queryRow);
    pinButton_ = new QToolButton(queryRow->parentWidget());
    pinButton_->setAccessibleName(QStringLiteral("Keep Tarnix open"));
    pinButton_->setToolTip(
        QStringLiteral("When on, clicking elsewhere or opening a result does not hide Tarnix. "
                       "Escape still hides it. "
                       "Ctrl+Shift+P"));
    addQueryBarToggle(pinButton_, queryRow);
    connect(pinButton_, &QToolButton::clicked, this, [this] { togglePin(); });
}

// The new row takes the splitter's present parent, which has to be read before addWidget() moves
// the splitter into the row. The history column is laid out first and the splitter after it with
// stretch 1, so the splitter takes the width the column leaves.
QWidget* PanelController::buildSidebarColumn(QSplitter* split) {
    auto* row = new QWidget(split->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    history_->buildColumn(layout);
    layout->addWidget(split, 1);
    frame_->setSplit(split);
    return row;
}

// The feedback object is optional; without one the beep falls back to Qt's own.
void PanelController::refusalBeep() {
    if (options_.feedback)
        options_.feedback->beep();
    else
        QApplication::beep();
}

void PanelController::wireSidebar() {
    // Any writer of the settings (the settings window too) moves the pin
    // button and the sidebar; the new value arrives before it is stored.
    connect(
        options_.store, &settings::SettingsStore::settingsWillChange, this,
        [this] {
            // Queued, so this runs from the event loop after the emitting call has returned.
            // applyPinState() reads the settings back from the store, and run at once it would
            // still find the old value.
            history_->applyVisibility();
            applyPinState();
        },
        Qt::QueuedConnection);
    if (options_.watchScreenLock) {
        auto* lock = new ScreenLockMonitor(this);
        connect(lock, &ScreenLockMonitor::locked, this, [this] { hideForScreenLock(); });
        connect(lock, &ScreenLockMonitor::unlocked, this, [this] { screenDidUnlock(); });
    }
    connect(&session_, &PanelSession::chromeChanged, this, [this] { renderChrome(); });
    // The first state is applied after the connections are made. renderChrome() is also called
    // outright, so the button's first look does not depend on a change signal having been sent.
    history_->applyVisibility();
    applyPinState();
    renderChrome();
}

void PanelController::finishAction() {
    if (currentSettings().overlayPinned) {
        searchField_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The opened application takes the focus itself.
    dismiss(false, false);
}

// With text in the field the hits pass through untouched. For a blank query the setting decides:
// with recents off the result is empty, the engine's hits included; with them on, recents come
// first and the hits follow in their own order. Recents notes, plan and hits home, plan give
// notes, home, plan.
std::vector<Hit> PanelController::merged(std::vector<Hit> hits) const {
    if (!searchField_->text().trimmed().isEmpty()) return hits;
    if (!currentSettings().showRecents) return {};
    if (!options_.recents) return hits;
    // Filled with the engine's paths first, so a recent that the engine also returned is skipped
    // and the engine's hit, with its score, is the one kept.
    std::unordered_set<std::string> seen;
    for (const Hit& h : hits) seen.insert(h.path);
    std::vector<Hit> out;
    for (Hit& recent : options_.recents->hits())
        if (seen.insert(recent.path).second) out.push_back(std::move(recent));
    for (Hit& h : hits) out.push_back(std::move(h));
    return out;
}

// Merging with no hits leaves the recents alone for a blank query, and an empty list when the
// query has text or recents are switched off.
void PanelController::showRecentsOnly() {
    ResultsTable::Update update;
    update.hits = sortHits(merged({}), session_.sort());
    update.preferTop = true;
    resultsTable_->apply(std::move(update));
}

// Pin and history toggles

void PanelController::applyPinState() {
    // The chrome is copied, changed in one field and set whole, so its other fields, such as
    // sidebarShown, keep their values.
    PanelSession::Chrome chrome = session_.chrome();
    chrome.pinned = currentSettings().overlayPinned;
    session_.setChrome(chrome);
}

// Draws from the session's chrome, not from the settings; a pin change shows only after
// applyPinState() has copied it there.
void PanelController::renderChrome() {
    const PanelSession::Chrome& chrome = session_.chrome();
    const bool pinned = chrome.pinned;
    pinButton_->setIcon(tintedIcon("view-pin-symbolic",
                                   pinned ? Glass::accent.color() : Glass::secondaryLabelColor()));
    // An icon theme without this symbol gives a null icon; a filled or hollow circle then shows
    // the state.
    if (pinButton_->icon().isNull())
        pinButton_->setText(pinned ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));
    pinButton_->setAccessibleDescription(pinned ? QStringLiteral("on") : QStringLiteral("off"));
    pinButton_->setProperty("pinned", pinned);

    history_->render();
}

void PanelController::togglePin() {
    // Read before the update, so that the new value and the message both follow from the same old
    // one.
    const bool was = currentSettings().overlayPinned;
    options_.store->update([was](settings::Settings& s) { s.overlayPinned = !was; });
    options_.store->save();
    // Called directly because the store's signal is handled queued, and the button would otherwise
    // change only on a later pass of the event loop.
    applyPinState();
    const QString message =
        was ? QStringLiteral("Unpinned") : QStringLiteral("Pinned: Tarnix stays open until Esc");
    footer_->showTransientMessage(message);
    if (options_.actions) options_.actions->announce(message);
}

// The screen lock

void PanelController::hideForScreenLock() {
    // A panel that is already hidden keeps its lifecycle, so the unlock has nothing to bring back.
    if (!isVisible()) return;
    session_.setLifecycle(PanelSession::Lifecycle::hiddenForLock);
    // The query, the selection and the remembered query stay; the engine's
    // query is not cancelled and the focus goes nowhere.
    panel_->hide();
}

void PanelController::screenDidUnlock() {
    // Only a panel the lock itself hid returns; one that was dismissed earlier stays hidden.
    if (session_.lifecycle() != PanelSession::Lifecycle::hiddenForLock) return;
    session_.setLifecycle(PanelSession::Lifecycle::shown);
    panel_->show();
    if (options_.windows) options_.windows->prepareFloatingPanel(panel_->winId());
    panel_->raise();
    panel_->activateWindow();
    if (options_.windows) options_.windows->activate(panel_->winId(), 0);
    searchField_->setFocus(Qt::ActiveWindowFocusReason);
    selectionChanged();
}

}  // namespace tarnix::panel
