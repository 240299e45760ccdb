/*
 * Keeps a row of buttons in step with the session's latest turn. Every turnsChanged runs
 * refresh(), which hides the row unless that turn failed with recoveries to offer, and otherwise
 * has show() rebuild the buttons when they differ from those on screen. turnID_ and shown_ record
 * what the current buttons stand for, so repeated turn changes leave matching buttons alone. A
 * click goes out through commands_, with the recovery and the turn's id that were captured when
 * the button was made.
 */
#include "assist/window/recovery_bar.h"

#include <QHBoxLayout>

#include "assist/ui/button_styles.h"
#include "assist/ui/focus_targets.h"
#include "assist/ui/symbol_view.h"
#include "style/glass.h"

namespace tarnix::assist {

using panel::Glass;

AssistRecoveryBar::AssistRecoveryBar(AssistSession& session, AssistViewCommands& commands,
                                     QWidget* parent)
    : QWidget(parent), session_(session), commands_(commands) {
    setObjectName(QStringLiteral("assistRecoveryBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 8);
    layout->setSpacing(8);
    layout->addWidget(new AssistSymbolView(
        QStringLiteral("exclamationmark.triangle"), 13, [] { return Glass::systemRed.color(); },
        this));
    layout->addStretch(1);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    layout->addLayout(buttons_);
    connect(&session_, &AssistSession::turnsChanged, this, &AssistRecoveryBar::refresh);
    // The signal tells of later changes, so a turn that had failed before the bar was made is
    // picked up here.
    refresh();
}

void AssistRecoveryBar::refresh() {
    const std::vector<AssistTurn>& turns = session_.turns();
    const AssistTurn* last = turns.empty() ? nullptr : &turns.back();
    // The tests run left to right: last is known to be non-null before its state is read, and
    // error to be set before its recovery list is.
    const bool failed = last && last->state.kind == AssistTurn::State::Case::failed &&
                        last->state.error && !last->state.error->recovery.empty();
    if (!failed) {
        // With no turn on record, the next failure differs from it and gets its buttons built
        // afresh.
        turnID_.reset();
        shown_.clear();
        setVisible(false);
        return;
    }
    // Rebuilt only when the turn or its recoveries differ.
    if (turnID_ != last->id || shown_ != last->state.error->recovery)
        show(*last->state.error, last->id);
    setVisible(true);
}

void AssistRecoveryBar::show(const AssistError& error, const Uuid& turnID) {
    // takeAt() hands over the layout item but not its widget, so the item is deleted here and the
    // button goes to retireView().
    while (QLayoutItem* item = buttons_->takeAt(0)) {
        retireView(item->widget());
        delete item;
    }
    turnID_ = turnID;
    shown_ = error.recovery;
    // Buttons are told apart by position: two recoveries of one kind are two buttons.
    for (const AssistRecovery& recovery : shown_) {
        auto* button = new AssistButton(AssistButtonStyle::glass, recovery.title(), this);
        // recovery and turnID are captured by value, since shown_ and the session's turn may have
        // been replaced by the time of the click.
        connect(button, &QAbstractButton::clicked, this, [this, recovery, turnID] {
            switch (recovery.kind()) {
                case AssistRecovery::Case::openSystemSettings:
                    commands_.openURL(recovery.url());
                    break;
                case AssistRecovery::Case::openAssistSettings:
                    commands_.openAssistSettings();
                    break;
                case AssistRecovery::Case::retry:
                    commands_.retry(turnID);
                    break;
            }
        });
        buttons_->addWidget(button);
    }
}

std::vector<QAbstractButton*> AssistRecoveryBar::buttons() const {
    std::vector<QAbstractButton*> list;
    for (int i = 0; i < buttons_->count(); ++i)
        if (auto* b = qobject_cast<QAbstractButton*>(buttons_->itemAt(i)->widget()))
            list.push_back(b);
    return list;
}

}  // namespace tarnix::assist

#include "moc_recovery_bar.cpp"
