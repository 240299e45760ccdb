#include "assist/window/context_column.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "assist/ui/button_styles.h"
#include "assist/ui/glass_card.h"
#include "assist/window/source_inspectors.h"
#include "assist/window/source_row.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"
#include "style/symbol_images.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using panel::TarnixTypography;

std::optional<AssistSourceCoverage> sourceCoverage(const std::vector<AssistTurn>& turns,
                                                   const Uuid& sourceID) {
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (!turn->prompt) continue;
        for (const AssistSourceCoverage& entry : turn->coverage)
            if (entry.sourceID == sourceID) return entry;
        return std::nullopt;
    }
    return std::nullopt;
}

ContextColumnBlocks contextColumnBlocks(bool hasSources, bool hasFitEstimate, bool isLoading,
                                        bool hasContextMessage) {
    ContextColumnBlocks b;
    b.emptyCard = !hasSources;
    b.sourceList = hasSources;
    b.fitEstimate = hasSources && hasFitEstimate;
    b.loadingRow = isLoading;
    b.contextMessage = hasContextMessage;
    return b;
}

QString selectionButtonTip(const std::optional<QString>& previousAppName) {
    if (previousAppName && !previousAppName->isEmpty())
        return QStringLiteral("Add the selected text from ") + *previousAppName +
               QStringLiteral(" (Ctrl+Shift+S)");
    return QStringLiteral("Add the selected text from the previous app (Ctrl+Shift+S)");
}

namespace {

AssistButton* headerButton(const char* symbol, const QString& tip, const QString& name,
                           std::function<void()> run, QWidget* parent) {
    auto* button = new AssistButton(AssistButtonStyle::icon, {}, parent);
    button->setIcon(QIcon(QPixmap::fromImage(
        panel::symbolImage(symbol, QSizeF(15, 15), Glass::secondaryLabelColor(), 2))));
    button->setToolTip(tip);
    button->setAccessibleName(name);
    QObject::connect(button, &QAbstractButton::clicked, button, [run = std::move(run)] {
        if (run) run();
    });
    return button;
}

panel::GlassLabel* smallText(const QString& text, std::function<QColor()> color, QWidget* parent) {
    auto* label = new panel::GlassLabel(text, std::move(color), parent);
    label->setFont(TarnixTypography::font(11, QFont::Normal));
    label->setWordWrap(true);
    return label;
}

}  // namespace

AssistContextColumn::AssistContextColumn(AssistSession& session, ContextColumnActions actions,
                                         AssistFocusTargets* focus, QWidget* parent)
    : QWidget(parent), session_(session), actions_(std::move(actions)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 10, 12, 12);
    layout_->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(6);
    auto* title =
        new panel::GlassLabel(QStringLiteral("Context"), &Glass::secondaryLabelColor, this);
    title->setFont(Glass::sectionFont());
    header->addWidget(title);
    header->addStretch(1);
    header_ = {
        headerButton("doc.on.clipboard",
                     QStringLiteral("Add the clipboard's text, or the text in an image on the "
                                    "clipboard (Ctrl+Shift+V)"),
                     QStringLiteral("Add clipboard text or image"), actions_.pasteClipboard, this),
        headerButton("doc.badge.plus",
                     QStringLiteral("Add a text or PDF document, or an image (Ctrl+O)"),
                     QStringLiteral("Add a text or PDF document, or an image"),
                     actions_.chooseDocument, this),
        headerButton("text.cursor", selectionButtonTip(std::nullopt),
                     QStringLiteral("Add the selected text from the previous app"),
                     actions_.readSelection, this),
        headerButton("square.and.pencil", QStringLiteral("Type or paste text"),
                     QStringLiteral("Add a blank text to type or paste into"),
                     actions_.addBlankText, this),
    };
    for (AssistButton* button : header_) header->addWidget(button);
    layout_->addLayout(header);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(8);
    inspector_ = new AssistSourceInspector(session_, focus, body_);
    bodyLayout_->addWidget(inspector_, 1);
    // The content sits at the top; nothing scrolls at this level (the
    // inspector's views scroll or scale inside themselves).
    bodyLayout_->addStretch(0);
    layout_->addWidget(body_, 1);

    for (auto signal :
         {&AssistSession::sourcesChanged, &AssistSession::selectedSourceIDChanged,
          &AssistSession::turnsChanged, &AssistSession::fitEstimateChanged,
          &AssistSession::loadingMessageChanged, &AssistSession::contextMessageChanged})
        connect(&session_, signal, this, &AssistContextColumn::rebuild);
    rebuild();
}

bool AssistContextColumn::event(QEvent* event) {
    // The program in front changes between openings of the panel.
    if (event->type() == QEvent::Show)
        header_[2]->setToolTip(selectionButtonTip(
            actions_.previousAppName ? actions_.previousAppName() : std::nullopt));
    return QWidget::event(event);
}

std::vector<AssistSourceRow*> AssistContextColumn::rows() const {
    std::vector<AssistSourceRow*> out;
    if (body_)
        for (AssistSourceRow* row : body_->findChildren<AssistSourceRow*>()) out.push_back(row);
    return out;
}

void AssistContextColumn::rebuild() {
    for (QWidget* part : {top_, tail_})
        if (part) {
            bodyLayout_->removeWidget(part);
            delete part;
        }
    top_ = new QWidget(body_);
    tail_ = new QWidget(body_);
    emptyCard_ = nullptr;
    auto* top = new QVBoxLayout(top_);
    auto* tail = new QVBoxLayout(tail_);
    for (QVBoxLayout* part : {top, tail}) {
        part->setContentsMargins(0, 0, 0, 0);
        part->setSpacing(8);
    }

    const std::vector<AssistSource>& sources = session_.sources();
    const ContextColumnBlocks blocks = contextColumnBlocks(
        !sources.empty(), session_.fitEstimate().has_value(), session_.loadingMessage().has_value(),
        session_.contextMessage().has_value());

    if (blocks.emptyCard) {
        emptyCard_ = buildEmptyCard(top_);
        top->addWidget(emptyCard_);
    }
    if (blocks.sourceList) {
        auto* card = new AssistGlassCard(top_);
        card->contentLayout()->setContentsMargins(4, 4, 4, 4);
        card->contentLayout()->setSpacing(2);
        const std::vector<AssistTurn>& turns = session_.turns();
        for (const AssistSource& source : sources) {
            AssistSourceRowActions rowActions;
            const Uuid id = source.id;
            rowActions.select = [this, id] { session_.select(id); };
            if (actions_.removeSource)
                rowActions.remove = [remove = actions_.removeSource, id] { remove(id); };
            if (source.kind.kind() == AssistSourceKind::Case::document && actions_.reloadDocument)
                rowActions.reload = [reload = actions_.reloadDocument, id] { reload(id); };
            card->contentLayout()->addWidget(
                new AssistSourceRow(source, session_.selectedSourceID() == id,
                                    sourceCoverage(turns, id), std::move(rowActions), card));
        }
        top->addWidget(card);
    }
    if (blocks.fitEstimate) {
        auto* fit = smallText(*session_.fitEstimate(), &Glass::secondaryLabelColor, top_);
        fit->setAccessibleName(*session_.fitEstimate());
        top->addWidget(fit);
    }
    if (blocks.loadingRow) tail->addWidget(buildLoadingRow(tail_, *session_.loadingMessage()));
    if (blocks.contextMessage) {
        auto* message = smallText(
            *session_.contextMessage(), [] { return QColor(0xFF, 0x95, 0x00); }, tail_);
        message->setObjectName(QStringLiteral("contextMessage"));
        message->setAccessibleName(QStringLiteral("Context: ") + *session_.contextMessage());
        tail->addWidget(message);
    }
    // Empty parts take no room (and add no spacing).
    top_->setVisible(top->count() > 0);
    tail_->setVisible(tail->count() > 0);
    bodyLayout_->insertWidget(0, top_);
    bodyLayout_->insertWidget(2, tail_);
}

QWidget* AssistContextColumn::buildEmptyCard(QWidget* parent) const {
    auto* card = new AssistGlassCard(parent);
    card->setObjectName(QStringLiteral("contextGuide"));
    QVBoxLayout* lines = card->contentLayout();
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(6);
    auto* title = new panel::GlassLabel(card);
    title->setText(QStringLiteral("Give Tarnix something to work with:"));
    title->setFont(TarnixTypography::font(12, QFont::Medium));
    title->setWordWrap(true);
    lines->addWidget(title);
    lines->addWidget(smallText(
        QStringLiteral("• Paste text or an image with Ctrl+Shift+V, or click ✎ and paste or type\n"
                       "• Add a text or PDF document or an image with Ctrl+O (Ctrl+Shift+J in "
                       "search adds the selected file)\n"
                       "• Use the selection in the previous app with Ctrl+Shift+S"),
        &Glass::secondaryLabelColor, card));
    lines->addWidget(smallText(QStringLiteral("Only what you add here is sent with your question."),
                               &Glass::secondaryLabelColor, card));
    return card;
}

QWidget* AssistContextColumn::buildLoadingRow(QWidget* parent, const QString& message) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("loadingRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* busy = new QProgressBar(row);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(16, 6);
    panel::hideFromAccessibility(busy);
    line->addWidget(busy);
    auto* text = smallText(message, &Glass::secondaryLabelColor, row);
    panel::hideFromAccessibility(text);
    line->addWidget(text, 1);
    line->addSpacing(4);
    auto* stop = new AssistButton(AssistButtonStyle::glass, QStringLiteral("Stop"), row);
    stop->setToolTip(QStringLiteral("Stop reading (Ctrl+.)"));
    connect(stop, &QAbstractButton::clicked, this, [this] { session_.cancelLoading(); });
    line->addWidget(stop);
    row->setAccessibleName(message);
    return row;
}

}  // namespace tarnix::assist
