// The panel's tests' access to the controller's parts and inner steps, which
// the program itself never reaches: peer(controller).footer() and the rest.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "panel/history_column.h"
#include "panel/panel_controller.h"
#include "panel/panel_feedback.h"
#include "panel/panel_preview.h"
#include "panel/panel_stores.h"
#include "panel/selection_actions.h"

namespace tarnix::panel {

// Holds a reference to a controller and forwards each call to it, so what a test reads or runs is
// the controller's own state and code. The methods are const because the peer itself does not
// change; the controller behind it can.
class PanelControllerTestPeer {
  public:
    explicit PanelControllerTestPeer(PanelController& controller) : c_(controller) {}

    // Taken from the controller, not repeated as a number, so that a test's wait follows a change
    // of the value.
    static constexpr std::chrono::milliseconds kModalSettle = PanelController::kModalSettle;
    static bool directoryIsRepository(const QString& path) {
        return PanelController::directoryIsRepository(path);
    }

    // Parts and widgets.
    FooterBar* footer() const { return c_.footer_; }
    FilterChipBar* filterChips() const { return c_.filterChips_; }
    PlacesChipView* placesChip() const { return c_.placesChip_; }
    ResultHeaderView* resultHeader() const { return c_.resultHeader_; }
    QFrame* helpPopover() const { return c_.helpPopover_.get(); }
    // This and the next two dereference the controller's pointers, so the part must exist before
    // the call.
    SelectionActions& selectionActions() const { return *c_.selection_; }
    HistoryColumn& history() const { return *c_.history_; }
    PlacesStore& places() const { return *c_.places_; }
    PanelCommandTable& commands() const { return c_.commands_; }
    // Both preview accessors go through preview_, which must be set even when the test only wants
    // to look at the result.
    preview::PreviewPane* previewPane() const { return c_.preview_->pane(); }
    preview::ClipboardTextPreview* clipboardPreview() const { return c_.preview_->textPreview(); }

    // State.
    const std::vector<launcher::LauncherRow>& launcherRows() const { return c_.launcherRows_; }
    const std::optional<QString>& queryToRestore() const { return c_.session_.queryToRestore(); }
    const std::optional<platform::ForeignWindow>& previousWindow() const {
        return c_.previousWindow_;
    }
    bool isPresentingModal() const { return c_.presentingModal_; }
    // Singles out one lifecycle state; a panel hidden by an ordinary dismissal does not count.
    bool hiddenForLock() const {
        return c_.session_.lifecycle() == PanelSession::Lifecycle::hiddenForLock;
    }
    const std::optional<QString>& currentContextPath() const { return c_.currentContextPath_; }

    // Inner steps.
    void searchEngine(const QString& text) const { c_.searchEngine(text); }
    void dismissSearch() const { c_.dismissSearch(); }
    std::vector<engine_client::Hit> merged(std::vector<engine_client::Hit> hits) const {
        return c_.merged(std::move(hits));
    }
    void hideForScreenLock() const { c_.hideForScreenLock(); }
    void screenDidUnlock() const { c_.screenDidUnlock(); }
    void clearContextFilter() const { c_.clearContextFilter(); }
    // Goes through the controller's setter, nullopt included, so whatever follows from a change of
    // context runs too.
    void setCurrentContextPath(std::optional<QString> path) const {
        c_.setCurrentContextPath(std::move(path));
    }
    void showSearchHelp() const { c_.showSearchHelp(); }
    void showSearch() const { c_.showSearch(); }

  private:
    // Not owned: the controller must outlive the peer.
    PanelController& c_;
};

inline PanelControllerTestPeer peer(PanelController& controller) {
    return PanelControllerTestPeer(controller);
}
// For fixtures that own the controller; the pointer must not be null.
inline PanelControllerTestPeer peer(const std::unique_ptr<PanelController>& controller) {
    return PanelControllerTestPeer(*controller);
}

// Counts the panel's refusal beeps into a test's counter.
class CountedBeeps final : public PanelFeedback {
  public:
    explicit CountedBeeps(int& count) : count_(count) {}
    void beep() override { ++count_; }

  private:
    // The count lives with the test, can be read whoever owns this object, and must outlive it.
    int& count_;
};

}  // namespace tarnix::panel
