#include "assist/window/ask_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "assist/transcript/transcript_renderer.h"
#include "assist/ui/button_styles.h"
#include "platform/appearance/appearance.h"
#include "preview/core/line_pieces.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using preview::TarnixTypography;

namespace {

const QString kNotSent = QStringLiteral(" Your question was not sent.");
// The card has no chooser of its own: where answers come from is chosen in
// Settings, and the question waits in the field until then.
const QString kNoAnswerSource = QStringLiteral(
    "Choose where answers are generated in Settings \u203A Assist, under Answer with.");

panel::GlassLabel* noticeLabel(std::function<QColor()> color, QWidget* parent) {
    auto* label = new panel::GlassLabel(QString(), std::move(color), parent);
    label->setFont(TarnixTypography::font(11, QFont::Normal));
    label->setWordWrap(true);
    label->hide();
    return label;
}

}  // namespace

AskSelectionCard::AskSelectionCard(std::unique_ptr<AssistSession> session, AttachFile attach,
                                   QWidget* parent)
    : QWidget(parent), session_(std::move(session)), attach_(std::move(attach)) {
    setObjectName(QStringLiteral("askSelectionCard"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new panel::GlassLabel(
        QStringLiteral("Ask about this file"), [] { return Glass::labelColor(); }, this);
    title->setFont(TarnixTypography::systemFont(13, QFont::DemiBold));
    auto* closeButton = new AssistButton(AssistButtonStyle::glass, QStringLiteral("Close"), this);
    connect(closeButton, &QAbstractButton::clicked, this, &AskSelectionCard::close);
    header->addWidget(title, 1);
    header->addWidget(closeButton);
    layout->addLayout(header);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Question"));
    field_->setAccessibleName(QStringLiteral("Question"));
    field_->setFont(TarnixTypography::systemFont(13, QFont::Normal));
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, &AskSelectionCard::ask);
    layout->addWidget(field_);

    loading_ = noticeLabel([] { return Glass::secondaryLabelColor(); }, this);
    context_ = noticeLabel([] { return Glass::systemOrange.color(); }, this);
    transcript_ = new QPlainTextEdit(this);
    transcript_->setReadOnly(true);
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setFont(TarnixTypography::font(12, QFont::Normal));
    transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    transcript_->setAccessibleName(QStringLiteral("Conversation"));
    status_ = noticeLabel([] { return Glass::secondaryLabelColor(); }, this);
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(loading_);
    layout->addWidget(context_);
    layout->addWidget(transcript_, 1);
    layout->addWidget(status_);

    // Redrawn once per turn of the event loop, however often the session changes.
    connect(session_.get(), &AssistSession::willChange, this, [this] {
        if (refreshPending_) return;
        refreshPending_ = true;
        QMetaObject::invokeMethod(this, &AskSelectionCard::refresh, Qt::QueuedConnection);
    });
    // The conversation's colours are set for the appearance of the moment.
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this, &AskSelectionCard::refresh);
    refresh();
}

// Without a desktop preference the application's palette decides the look.
void AskSelectionCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && status_) refresh();
}

// The session goes with the card: what it still runs stops first, so a
// late answer has nowhere to go.
AskSelectionCard::~AskSelectionCard() {
    stopRunning();
}

void AskSelectionCard::show(const QUrl& file, std::function<void()> onClose) {
    onClose_ = std::move(onClose);
    if (!attach_ || !file.isLocalFile()) return;
    // The field says which file the question is about.
    fileName_ = file.fileName();
    field_->setAccessibleName(QStringLiteral("Question about ") + fileName_);
    fileState_ = FileState::reading;
    const QPointer<AskSelectionCard> self(this);
    (void)attach_(*session_, file).then(this, [self](const AssistSession::AttachOutcome& outcome) {
        if (self) self->fileRead(outcome);
    });
}

void AskSelectionCard::fileRead(const AssistSession::AttachOutcome& outcome) {
    using Kind = AssistSession::AttachOutcome::Kind;
    if (fileState_ != FileState::reading || outcome.kind == Kind::discarded) return;
    if (outcome.kind == Kind::failed) {
        fileState_ = FileState::unreadable;
        unreadable_ = outcome.text;
        // A question that waited for the file stays in the field, unsent.
        session_->setContextMessage(questionWaits_ ? unreadable_ + kNotSent : unreadable_);
        questionWaits_ = false;
        return;
    }
    fileState_ = FileState::read;
    if (questionWaits_) {
        questionWaits_ = false;
        ask();
    }
}

// The question field takes the keys as soon as the card is on screen.
void AskSelectionCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

void AskSelectionCard::stopRunning() {
    questionWaits_ = false;
    if (const std::optional<Uuid> turn = session_->activeTurnID())
        session_->stop(*turn, AssistSession::kStopped);
    else
        session_->cancelLoading();
}

void AskSelectionCard::close() {
    stopRunning();
    if (onClose_) onClose_();
}

void AskSelectionCard::ask() {
    const QString question = field_->text();
    if (question.trimmed().isEmpty()) return;
    switch (fileState_) {
        case FileState::unreadable:
            // Nothing of the file would go with it: the question stays, unsent.
            session_->setContextMessage(unreadable_ + kNotSent);
            return;
        case FileState::reading:
            // It goes once the file is read, with it; until then it stays.
            questionWaits_ = true;
            return;
        case FileState::none:
        case FileState::read:
            if (session_->contextMessage() == kNoAnswerSource + kNotSent)
                session_->setContextMessage(std::nullopt);
            session_->ask(question);
            if (session_->needsModeChoice()) {
                session_->setContextMessage(kNoAnswerSource + kNotSent);
                return;
            }
            field_->clear();
            return;
    }
}

void AskSelectionCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Escape in the field is the card's, before any shortcut of the window.
bool AskSelectionCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            if (event->type() == QEvent::KeyPress) close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AskSelectionCard::refresh() {
    refreshPending_ = false;
    const auto note = [](QLabel* label, const std::optional<QString>& text) {
        label->setVisible(text.has_value());
        if (text && label->text() != *text) label->setText(*text);
    };
    // The card's own colours, read for the appearance of the moment.
    QPalette palette = transcript_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Glass::labelColor());
    if (palette != transcript_->palette()) transcript_->setPalette(palette);
    note(loading_, session_->loadingMessage());
    note(context_, session_->contextMessage());
    const QString text =
        AssistTranscriptRenderer::render(session_->turns(), AssistTranscriptRenderer::Shown::inCard)
            .string();
    if (shownText_ != text) {
        QScrollBar* bar = transcript_->verticalScrollBar();
        const bool atBottom = bar->value() >= bar->maximum() - 24;
        shownText_ = text;
        // A line too long to lay out at once (an answer that never ends) is
        // shown in pieces, so no layout shapes all of it on the main thread.
        transcript_->setPlainText(preview::LinePieces(text).shown());
        if (atBottom) bar->setValue(bar->maximum());
    }
    // The chip while no turn of this conversation is being answered.
    const std::optional<Uuid>& active = session_->activeTurnID();
    const bool answering = active && session_->turn(*active) != nullptr;
    note(status_, !answering && !session_->statusChip().isEmpty()
                      ? std::optional(session_->statusChip())
                      : std::nullopt);
}

}  // namespace tarnix::assist

#include "moc_ask_card.cpp"
