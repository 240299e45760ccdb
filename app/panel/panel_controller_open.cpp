// PanelController: opening results and remembering them, the pin and
// history toggles, the history sidebar, the panel's frame and split, and the
// screen lock.
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>

#include <unordered_set>

#include "chrome/history_sidebar_view.h"
#include "engine_client/search_backend.h"
#include "launcher/system/system_actions.h"
#include "log/tarnix_log.h"
#include "panel/action_service.h"
#include "panel/panel_controller.h"
#include "panel/panel_geometry.h"
#include "panel/panel_stores.h"
#include "panel/screen_lock_monitor.h"
#include "panel/tarnix_panel.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "style/glass.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"
#include "usage/recents_store.h"

namespace tarnix::panel {

namespace {

constexpr int kSidebarMinimumPanelWidth = 960;
// Calls back on the moves and resizes of the panel window.
class PanelFrameWatcher final : public QObject {
  public:
    PanelFrameWatcher(QWidget* panel, std::function<void()> moved, std::function<void()> resized)
        : QObject(panel), moved_(std::move(moved)), resized_(std::move(resized)) {
        panel->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move)
            moved_();
        else if (event->type() == QEvent::Resize)
            resized_();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> moved_, resized_;
};

// A double click on the split's divider.
class DividerDoubleClick final : public QObject {
  public:
    DividerDoubleClick(QWidget* handle, std::function<void()> reset)
        : QObject(handle), reset_(std::move(reset)) {
        handle->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            reset_();
            return true;  // not passed on
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> reset_;
};

QIcon tintedIcon(const char* name, QColor color) {
    const QIcon theme = QIcon::fromTheme(QString::fromLatin1(name));
    if (theme.isNull()) return {};
    QImage image =
        theme.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> out;
    for (QScreen* s : QGuiApplication::screens())
        out.push_back({s->geometry(), s->availableGeometry()});
    return out;
}

}  // namespace

// Building and wiring

void PanelController::buildQueryBarToggles(QHBoxLayout* queryRow) {
    sidebarButton_ = new QToolButton(queryRow->parentWidget());
    sidebarButton_->setAccessibleName(QStringLiteral("Show history sidebar"));
    sidebarButton_->setToolTip(QStringLiteral("Shows or hides the History column. Ctrl+\\"));
    pinButton_ = new QToolButton(queryRow->parentWidget());
    pinButton_->setAccessibleName(QStringLiteral("Keep Tarnix open"));
    pinButton_->setToolTip(
        QStringLiteral("When on, clicking elsewhere or opening a result does not hide Tarnix. "
                       "Escape still hides it. "
                       "Ctrl+Shift+P"));
    for (QToolButton* b : {sidebarButton_, pinButton_}) {
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        // An inline image button: the symbol with a small margin.
        b->setIconSize(QSize(16, 16));
        b->setFixedSize(22, 22);
        queryRow->addWidget(b, 0, Qt::AlignVCenter);
    }
    connect(sidebarButton_, &QToolButton::clicked, this, [this] { toggleSidebar(); });
    connect(pinButton_, &QToolButton::clicked, this, [this] { togglePin(); });
}

QWidget* PanelController::buildSidebarColumn(QSplitter* split) {
    split_ = split;
    auto* row = new QWidget(split->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    historySidebar_ = new HistorySidebarView(row);
    layout->addWidget(historySidebar_);
    sidebarDivider_ = new GlassFillView(Glass::separator, std::nullopt, 0, row);
    sidebarDivider_->setFixedWidth(1);
    layout->addWidget(sidebarDivider_);
    layout->addWidget(split, 1);

    // A drag of the divider stays within the columns' limits and is the only
    // thing that stores the split; the window's resizes and our own moves
    // never do.
    connect(split, &QSplitter::splitterMoved, this, [this](int position, int) {
        if (adjustingSplit_ || !split_) return;
        const int width = split_->width();
        const int available = width - split_->handleWidth();
        if (width <= 1 || available <= 1) return;
        const int limited = splitMaxPosition(width, splitMinPosition(width, position));
        if (limited != position) {
            adjustingSplit_ = true;
            split_->setSizes({limited, available - limited});
            adjustingSplit_ = false;
        }
        setSplitFraction(double(split_->sizes().value(0)) / double(available));
        if (options_.defaults)
            PanelFrameStore::saveFraction(session_.chrome().splitFraction, *options_.defaults);
    });
    if (QSplitterHandle* handle = split->handle(1)) {
        new DividerDoubleClick(handle, [this] {
            setSplitFraction(kDefaultSplitFraction);
            if (options_.defaults)
                PanelFrameStore::saveFraction(kDefaultSplitFraction, *options_.defaults);
            if (splitApplier_) splitApplier_();
        });
    }
    return row;
}

void PanelController::wireSidebar() {
    if (!beep) beep = [] { QApplication::beep(); };
    if (options_.defaults) setSplitFraction(PanelFrameStore::loadFraction(*options_.defaults));
    QPointer<PanelController> self(this);
    historySidebar_->onOpen = [self](const actions::ActivityEntry& e) {
        if (self) self->openHistoryEntry(e);
    };
    historySidebar_->onRemove = [self](const actions::ActivityEntry& e) {
        if (self && self->options_.opening) self->options_.opening->activity().remove(e);
    };
    historySidebar_->onPin = [self](const actions::ActivityEntry& e) {
        if (self && self->options_.opening)
            self->options_.opening->activity().setPinned(!e.pinned, e);
    };
    historySidebar_->onEscape = [self] {
        if (self) self->searchField_->setFocus(Qt::OtherFocusReason);
    };
    if (options_.opening) {
        actions::ActivityHistory* activity = &options_.opening->activity();
        const auto refresh = [self, activity] {
            if (self)
                self->historySidebar_->show(activity->entries(),
                                            actions::ActivityEntry::Clock::now());
        };
        connect(activity, &actions::ActivityHistory::entriesChanged, this, refresh);
        refresh();
    } else {
        historySidebar_->show({}, actions::ActivityEntry::Clock::now());
    }
    new PanelFrameWatcher(
        panel_.get(),
        [self] {
            if (self) self->savePanelFrame();
        },
        [self] {
            if (!self) return;
            self->applySidebarVisibility();
            self->savePanelFrame();
            if (self->splitApplier_) self->splitApplier_();
        });
    // Any writer of the settings (the settings window too) moves the pin
    // button and the sidebar; the new value arrives before it is stored.
    connect(
        options_.store, &settings::SettingsStore::settingsWillChange, this,
        [this] {
            applySidebarVisibility();
            applyPinState();
        },
        Qt::QueuedConnection);
    if (options_.watchScreenLock) {
        auto* lock = new ScreenLockMonitor(this);
        connect(lock, &ScreenLockMonitor::locked, this, [this] { hideForScreenLock(); });
        connect(lock, &ScreenLockMonitor::unlocked, this, [this] { screenDidUnlock(); });
    }
    connect(&session_, &PanelSession::chromeChanged, this, [this] { renderChrome(); });
    applySidebarVisibility();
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

std::vector<Hit> PanelController::merged(std::vector<Hit> hits) const {
    if (!searchField_->text().trimmed().isEmpty()) return hits;
    if (!currentSettings().showRecents) return {};
    if (!options_.recents) return hits;
    std::unordered_set<std::string> seen;
    for (const Hit& h : hits) seen.insert(h.path);
    std::vector<Hit> out;
    for (Hit& recent : options_.recents->hits())
        if (seen.insert(recent.path).second) out.push_back(std::move(recent));
    for (Hit& h : hits) out.push_back(std::move(h));
    return out;
}

void PanelController::showRecentsOnly() {
    ResultsTable::Update update;
    update.hits = sortHits(merged({}), session_.sort());
    update.preferTop = true;
    resultsTable_->apply(std::move(update));
}

// Pin and history toggles

void PanelController::setSplitFraction(double fraction) {
    PanelSession::Chrome chrome = session_.chrome();
    chrome.splitFraction = fraction;
    session_.setChrome(chrome);
}

void PanelController::applyPinState() {
    PanelSession::Chrome chrome = session_.chrome();
    chrome.pinned = currentSettings().overlayPinned;
    session_.setChrome(chrome);
}

void PanelController::renderChrome() {
    const PanelSession::Chrome& chrome = session_.chrome();
    const bool pinned = chrome.pinned;
    pinButton_->setIcon(tintedIcon("view-pin-symbolic",
                                   pinned ? Glass::accent.color() : Glass::secondaryLabelColor()));
    if (pinButton_->icon().isNull())
        pinButton_->setText(pinned ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));
    pinButton_->setAccessibleDescription(pinned ? QStringLiteral("on") : QStringLiteral("off"));
    pinButton_->setProperty("pinned", pinned);

    historySidebar_->setVisible(chrome.sidebarShown);
    sidebarDivider_->setVisible(chrome.sidebarShown);
    const bool dimmed =
        chrome.sidebarOn && !chrome.sidebarShown && activeView_ == PanelView::search;
    QColor tint = chrome.sidebarOn ? Glass::accent.color() : Glass::secondaryLabelColor();
    if (dimmed) tint = Glass::tertiaryLabelColor();
    QIcon icon = tintedIcon("view-sidebar-start-symbolic", tint);
    if (icon.isNull()) icon = tintedIcon("view-dual-symbolic", tint);
    sidebarButton_->setIcon(icon);
    if (icon.isNull()) sidebarButton_->setText(QStringLiteral("\u2630"));
    sidebarButton_->setAccessibleDescription(chrome.sidebarOn ? QStringLiteral("on")
                                                              : QStringLiteral("off"));
    sidebarButton_->setProperty("dimmed", dimmed);
}

void PanelController::togglePin() {
    const bool was = currentSettings().overlayPinned;
    options_.store->update([was](settings::Settings& s) { s.overlayPinned = !was; });
    options_.store->save();
    applyPinState();
    const QString message =
        was ? QStringLiteral("Unpinned") : QStringLiteral("Pinned: Tarnix stays open until Esc");
    footer_->showTransientMessage(message);
    if (options_.actions) options_.actions->announce(message);
}

void PanelController::applySidebarVisibility() {
    PanelSession::Chrome chrome = session_.chrome();
    chrome.sidebarOn = currentSettings().historySidebar;
    chrome.sidebarShown = chrome.sidebarOn && activeView_ == PanelView::search &&
                          panel_->width() >= kSidebarMinimumPanelWidth;
    session_.setChrome(chrome);
    if (chrome.sidebarShown && options_.opening) options_.opening->activity().pruneMissingFiles();
}

void PanelController::showAndFocusHistory() {
    if (!currentSettings().historySidebar) {
        options_.store->update([](settings::Settings& s) { s.historySidebar = true; });
        options_.store->save();
    }
    if (panel_->width() < kSidebarMinimumPanelWidth)
        panel_->resize(TarnixPanel::kDefaultWidth, panel_->height());
    applySidebarVisibility();
    historySidebar_->focusList();
    if (options_.actions) options_.actions->announce(QStringLiteral("History"));
}

void PanelController::toggleSidebar() {
    const bool on = !currentSettings().historySidebar;
    options_.store->update([on](settings::Settings& s) { s.historySidebar = on; });
    options_.store->save();
    applySidebarVisibility();
    if (on && panel_->width() < kSidebarMinimumPanelWidth) {
        panel_->resize(TarnixPanel::kDefaultWidth, panel_->height());  // grows to the right
        applySidebarVisibility();
    }
    if (options_.actions)
        options_.actions->announce(on ? QStringLiteral("History shown")
                                      : QStringLiteral("History hidden"));
}

// Opening history entries

void PanelController::openHistoryEntry(const actions::ActivityEntry& given) {
    const actions::ActivityEntry entry = given;  // the history may change under a reference into it
    if (entry.kind == actions::ActivityEntry::Kind::action) {
        // As from its suggestion row: asked first where it must be, counted,
        // recorded again once it ran. A name that is no action does nothing.
        launcher::SystemActions* system =
            options_.launcherModules.system ? options_.launcherModules.system : systemFlow_.get();
        if (const auto action = launcher::systemActionFromRawValue(entry.target); action && system)
            system->run(*action, "action:" + entry.target);
        return;
    }
    if (!options_.opening) return;
    using Outcome = actions::OpenFlow::Outcome;
    const actions::OpenFlow::EntryResult result = options_.opening->openHistoryEntry(entry);
    switch (result.outcome) {
        case Outcome::finished:
            if (entry.kind != actions::ActivityEntry::Kind::url)
                session_.setQueryToRestore(std::nullopt);
            if (result.launchError && options_.actions)
                options_.actions->showNotice(QString::fromStdString(*result.launchError));
            finishAction();
            return;
        case Outcome::gone:
            beepGone(entry);
            return;
        case Outcome::photoUnavailable:
            footer_->showTransientMessage(
                QStringLiteral("This photo is not available on this computer."));
            beep();
            return;
        case Outcome::nothing:
            return;
    }
}

void PanelController::beepGone(const actions::ActivityEntry& given) {
    const actions::ActivityEntry entry = given;
    footer_->showTransientMessage(QStringLiteral("\u201C") + QString::fromStdString(entry.title) +
                                  QStringLiteral("\u201D is no longer there."));
    beep();
    if (options_.opening) options_.opening->activity().remove(entry);
}

// Frame, split and screen lock

void PanelController::restorePanelFrame() {
    std::optional<QRect> stored;
    if (options_.defaults)
        if (auto frame = PanelFrameStore::loadFrame(*options_.defaults)) stored = frame->toRect();
    if (const auto frame = restorableFrame(QCursor::pos(), screenAreas(), stored)) {
        panel_->setGeometry(*frame);
        return;
    }
    centreOnMouseScreen();
}

void PanelController::savePanelFrame() {
    if (!options_.defaults || !panel_->isVisible() ||
        session_.lifecycle() == PanelSession::Lifecycle::hiddenForLock)
        return;
    PanelFrameStore::saveFrame(QRectF(panel_->geometry()), *options_.defaults);
}

void PanelController::hideForScreenLock() {
    if (!isVisible()) return;
    session_.setLifecycle(PanelSession::Lifecycle::hiddenForLock);
    // The query, the selection and the remembered query stay; the engine's
    // query is not cancelled and the focus goes nowhere.
    panel_->hide();
}

void PanelController::screenDidUnlock() {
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
