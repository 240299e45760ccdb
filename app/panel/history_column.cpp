/*
 * Runs the history sidebar and its query-row toggle, from the stored setting to what happens when
 * an entry is clicked. The setting, the active view and the panel's width are turned into two
 * flags in the session's chrome by applyVisibility(), and render() draws from those flags alone.
 * Both builders must run before render(), which uses the button, the view and the divider
 * unchecked. Clicks in the list arrive through callbacks set in wireView(), and changes of the
 * activity history flow back into the list through a signal.
 */
#include "panel/history_column.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include "chrome/history_sidebar_view.h"
#include "launcher/system/system_actions.h"
#include "panel/action_service.h"
#include "panel/panel_host.h"
#include "panel/panel_session.h"
#include "panel/tarnix_panel.h"
#include "settings/settings_store.h"
#include "style/glass.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"

namespace tarnix::panel {

// The theme image serves only as a mask: SourceIn keeps its alpha and replaces its colours, so a
// half-transparent edge pixel stays half transparent in the new colour.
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

void addQueryBarToggle(QToolButton* button, QHBoxLayout* queryRow) {
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // An inline image button: the symbol with a small margin.
    button->setIconSize(QSize(16, 16));
    // 22 minus 16 leaves 3 pixels on each side of the symbol.
    button->setFixedSize(22, 22);
    queryRow->addWidget(button, 0, Qt::AlignVCenter);
}

HistoryColumn::HistoryColumn(Links links, QObject* parent) : QObject(parent), links_(links) {}

// The row must already be set on a widget, since the button takes its parent from it.
void HistoryColumn::buildButton(QHBoxLayout* queryRow) {
    button_ = new QToolButton(queryRow->parentWidget());
    button_->setAccessibleName(QStringLiteral("Show history sidebar"));
    button_->setToolTip(QStringLiteral("Shows or hides the History column. Ctrl+\\"));
    addQueryBarToggle(button_, queryRow);
    connect(button_, &QToolButton::clicked, this, [this] { toggle(); });
}

void HistoryColumn::buildColumn(QHBoxLayout* row) {
    view_ = new HistorySidebarView(row->parentWidget());
    row->addWidget(view_);
    divider_ = new GlassFillView(Glass::separator, std::nullopt, 0, row->parentWidget());
    divider_->setFixedWidth(1);
    row->addWidget(divider_);
    wireView();
}

// The view belongs to the row's widget, not to this object, so it may outlive the column; the
// guarded pointer turns a late callback into a no-op.
void HistoryColumn::wireView() {
    QPointer<HistoryColumn> self(this);
    view_->onOpen = [self](const actions::ActivityEntry& e) {
        if (self) self->openEntry(e);
    };
    view_->onRemove = [self](const actions::ActivityEntry& e) {
        if (self && self->links_.opening) self->links_.opening->activity().remove(e);
    };
    view_->onPin = [self](const actions::ActivityEntry& e) {
        if (self && self->links_.opening) self->links_.opening->activity().setPinned(!e.pinned, e);
    };
    view_->onEscape = [self] {
        if (self) self->links_.host.focusSearchField();
    };
    // With no history to follow, the list is filled once, empty, and nothing is connected.
    if (!links_.opening) {
        view_->show({}, actions::ActivityEntry::Clock::now());
        return;
    }
    actions::ActivityHistory* activity = &links_.opening->activity();
    const auto refresh = [self, activity] {
        if (self) self->view_->show(activity->entries(), actions::ActivityEntry::Clock::now());
    };
    // The signal reports later changes only, so the direct call after it fills the list the first
    // time.
    connect(activity, &actions::ActivityHistory::entriesChanged, this, refresh);
    refresh();
}

// Works on a copy of the whole chrome and changes two fields, so flags such as the pin survive.
// With the setting on in the search view, a width of 960 shows the column and 959 does not.
void HistoryColumn::applyVisibility() {
    PanelSession::Chrome chrome = links_.session.chrome();
    chrome.sidebarOn = links_.store.settings().historySidebar;
    chrome.sidebarShown = chrome.sidebarOn && links_.host.searchViewShown() &&
                          links_.panel.width() >= kMinimumPanelWidth;
    links_.session.setChrome(chrome);
    // Runs on each call that leaves the column shown, not only when it appears.
    if (chrome.sidebarShown && links_.opening) links_.opening->activity().pruneMissingFiles();
}

void HistoryColumn::render() {
    const PanelSession::Chrome& chrome = links_.session.chrome();
    view_->setVisible(chrome.sidebarShown);
    divider_->setVisible(chrome.sidebarShown);
    // Dimmed means switched on but not shown although the search view is up, which leaves a too
    // narrow panel as the cause.
    const bool dimmed = chrome.sidebarOn && !chrome.sidebarShown && links_.host.searchViewShown();
    QColor tint = chrome.sidebarOn ? Glass::accent.color() : Glass::secondaryLabelColor();
    if (dimmed) tint = Glass::tertiaryLabelColor();
    QIcon icon = tintedIcon("view-sidebar-start-symbolic", tint);
    if (icon.isNull()) icon = tintedIcon("view-dual-symbolic", tint);
    button_->setIcon(icon);
    if (icon.isNull()) button_->setText(QStringLiteral("\u2630"));
    button_->setAccessibleDescription(chrome.sidebarOn ? QStringLiteral("on")
                                                       : QStringLiteral("off"));
    button_->setProperty("dimmed", dimmed);
}

// The width is settled before applyVisibility() reads it, and the flags are set before the list is
// asked to take the focus.
void HistoryColumn::showAndFocus() {
    if (!links_.store.settings().historySidebar) {
        links_.store.update([](settings::Settings& s) { s.historySidebar = true; });
        links_.store.save();
    }
    if (links_.panel.width() < kMinimumPanelWidth)
        links_.panel.resize(TarnixPanel::kDefaultWidth, links_.panel.height());
    applyVisibility();
    view_->focusList();
    if (links_.actions) links_.actions->announce(QStringLiteral("History"));
}

// From 900 wide, switching on first gives a column that is on but not shown; after the resize the
// second applyVisibility() shows it. Switching off leaves the width alone.
void HistoryColumn::toggle() {
    const bool on = !links_.store.settings().historySidebar;
    links_.store.update([on](settings::Settings& s) { s.historySidebar = on; });
    links_.store.save();
    applyVisibility();
    if (on && links_.panel.width() < kMinimumPanelWidth) {
        // grows to the right
        links_.panel.resize(TarnixPanel::kDefaultWidth, links_.panel.height());
        applyVisibility();
    }
    if (links_.actions)
        links_.actions->announce(on ? QStringLiteral("History shown")
                                    : QStringLiteral("History hidden"));
}

bool HistoryColumn::handleKey(const QKeyEvent& event, const QWidget* focus) {
    if (!focus || !view_ || focus != view_->list()) return false;
    if (event.key() == Qt::Key_Escape) {
        links_.host.focusSearchField();
        return true;
    }
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) {
        view_->forgetSelected();
        return true;
    }
    return false;
}

void HistoryColumn::openEntry(const actions::ActivityEntry& given) {
    const actions::ActivityEntry entry = given;  // the history may change under a reference into it
    if (entry.kind == actions::ActivityEntry::Kind::action) {
        // As from its suggestion row: asked first where it must be, counted,
        // recorded again once it ran. A name that is no action does nothing.
        if (const auto action = launcher::systemActionFromRawValue(entry.target); action && system_)
            system_->run(*action, "action:" + entry.target);
        return;
    }
    if (!links_.opening) return;
    using Outcome = actions::OpenFlow::Outcome;
    const actions::OpenFlow::EntryResult result = links_.opening->openHistoryEntry(entry);
    switch (result.outcome) {
        case Outcome::finished:
            // Opening anything but a link drops the query kept for the next show; a link leaves it
            // in place.
            if (entry.kind != actions::ActivityEntry::Kind::url)
                links_.session.setQueryToRestore(std::nullopt);
            // A finished outcome can still carry a launch error, which is shown before the action
            // is completed.
            if (result.launchError && links_.actions)
                links_.actions->showNotice(QString::fromStdString(*result.launchError));
            links_.host.finishAction();
            return;
        case Outcome::gone:
            sayGone(entry);
            return;
        // Unlike an entry that is gone, this one stays in the history.
        case Outcome::photoUnavailable:
            links_.host.showFooterMessage(
                QStringLiteral("This photo is not available on this computer."));
            links_.host.refusalBeep();
            return;
        case Outcome::nothing:
            return;
    }
}

void HistoryColumn::sayGone(const actions::ActivityEntry& entry) {
    links_.host.showFooterMessage(QStringLiteral("\u201C") + QString::fromStdString(entry.title) +
                                  QStringLiteral("\u201D is no longer there."));
    links_.host.refusalBeep();
    // Removal comes last, after the title has been used; openEntry() passes its own copy, so the
    // change to the history cannot invalidate it.
    if (links_.opening) links_.opening->activity().remove(entry);
}

}  // namespace tarnix::panel

#include "moc_history_column.cpp"
