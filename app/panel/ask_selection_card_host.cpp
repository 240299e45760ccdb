/*
 * Hosts one card at a time for asking about a file, built by the factory or, failing that, by a
 * plain placeholder. show() puts a card in the layout and keeps the caller's callback; a card ends
 * itself through the closure it is given, which leads to close(). close() reports to the caller,
 * while hide() removes the card and drops the callback silently.
 */
#include "panel/ask_selection_card_host.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "chrome/search_chrome.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::panel {

AskSelectionCardHost::AskSelectionCardHost(AskCardFactory factory, QWidget* parent)
    : QWidget(parent), factory_(std::move(factory)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A child widget would otherwise appear together with its parent; the host stays hidden until
    // show() has a card.
    QWidget::hide();
}

void AskSelectionCardHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Glass::cardFill.color());
}

void AskSelectionCardHost::close() {
    // Taken out first because hide() clears onClose_. It runs last, when the host is already
    // empty, so the callback may call show() again without its new card being removed.
    std::function<void()> taken = std::move(onClose_);
    hide();
    if (taken) taken();
}

void AskSelectionCardHost::show(const QUrl& file, std::function<void()> onClose) {
    // Replaces the callback of a card still showing without calling it.
    onClose_ = std::move(onClose);
    if (card_) card_->deleteLater();
    card_ = nullptr;
    // The card may keep the closure longer than the host lives; the QPointer then reads null and
    // the call does nothing.
    const QPointer<AskSelectionCardHost> self(this);
    const auto hostClose = [self] {
        if (self) self->close();
    };
    AskCard card = factory_ ? factory_(this) : AskCard{};
    if (!card.view) card.view = placeholder(file, hostClose, this);
    card_ = card.view;
    layout()->addWidget(card_);
    if (card.show) card.show(file, hostClose);
    QWidget::show();
    raise();
}

void AskSelectionCardHost::hide() {
    QWidget::hide();
    onClose_ = nullptr;
    if (card_) {
        card_->hide();
        // Deleted later, not at once, because the call may come from a click handler inside this
        // very card.
        card_->deleteLater();
    }
    card_ = nullptr;
}

bool AskSelectionCardHost::isShowingCard() const {
    // isHidden() covers the host's own state only, so this holds even while the parent window is
    // not visible.
    return !isHidden() && card_;
}

QWidget* AskSelectionCardHost::placeholder(const QUrl& file, std::function<void()> onClose,
                                           QWidget* parent) {
    auto* container = new QWidget(parent);
    container->setObjectName(QStringLiteral("askCardPlaceholder"));
    auto* outer = new QVBoxLayout(container);
    outer->setContentsMargins(24, 0, 24, 0);
    outer->addStretch(1);
    auto* label = new GlassLabel(
        QStringLiteral("Ask about ") + file.fileName(), [] { return Glass::secondaryLabelColor(); },
        container);
    label->setFont(preview::TarnixTypography::font(13, QFont::Medium));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    outer->addWidget(label);
    outer->addSpacing(12);
    auto* button = new ChromeCapsuleButton(
        QStringLiteral("Close"), preview::TarnixTypography::font(11.5, QFont::Medium),
        [] { return Glass::secondaryLabelColor(); }, std::move(onClose), container);
    button->setAccessibleName(QStringLiteral("Close"));
    outer->addWidget(button, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return container;
}

}  // namespace tarnix::panel

#include "moc_ask_selection_card_host.cpp"
