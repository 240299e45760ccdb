#include "assist/window/ocr_editor.h"

#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <unordered_map>

#include "platform/appearance/appearance.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using panel::TarnixTypography;

AssistOCRRow::AssistOCRRow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Recognized line"));
    field_->setAccessibleName(QStringLiteral("Recognized line"));
    field_->setFont(TarnixTypography::font(12, QFont::Normal));
    field_->setFrame(true);
    layout->addWidget(field_);
    auto* original = new panel::GlassLabel(QString(), &Glass::secondaryLabelColor, this);
    original->setFont(TarnixTypography::font(10.5, QFont::Normal));
    original->setWordWrap(true);
    // The recognized text can be copied back from here.
    original->setTextInteractionFlags(Qt::TextSelectableByMouse);
    original->hide();
    original_ = original;
    layout->addWidget(original_);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (hasLine_) Q_EMIT committed(line_.id, field_->text());
    });
}

void AssistOCRRow::setLine(const AssistOCRLine& line) {
    const bool replaceDraft = !hasLine_ || line.id != line_.id || line.text != line_.text;
    line_ = line;
    hasLine_ = true;
    if (replaceDraft) field_->setText(line.text);
    const bool corrected = line.text != line.original;
    if (corrected) original_->setText(QStringLiteral("Original: ") + line.original);
    original_->setVisible(corrected);
}

AssistOCREditor::AssistOCREditor(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    auto* explanation = new panel::GlassLabel(
        QStringLiteral("Recognized lines. Edit a line and press Return. The original stays beside "
                       "your correction."),
        &Glass::secondaryLabelColor, this);
    explanation->setFont(TarnixTypography::font(11, QFont::Normal));
    explanation->setWordWrap(true);
    layout_->addWidget(explanation);
    // A screenshot easily has dozens of lines: they scroll, each field at its
    // full height, rather than the column squeezing every field to nothing.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    scroll->setWidget(list);
    // The column's glass shows behind the rows (setWidget turned filling on).
    list->setAutoFillBackground(false);
    layout_->addWidget(scroll);
    rowsView_ = scroll;
    // Qt's own fields keep the palette they were given: a new appearance
    // gives them its colours again.
    followAppearance();
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this,
                &AssistOCREditor::followAppearance);
}

// Set only when it differs: a new palette is itself a palette change.
void AssistOCREditor::followAppearance() {
    if (const QPalette colours = Glass::controlPalette(palette()); colours != palette())
        setPalette(colours);
}

// Without a desktop preference the application's palette decides the look.
void AssistOCREditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        followAppearance();
}

void AssistOCREditor::setLines(const std::vector<AssistOCRLine>& lines) {
    std::unordered_map<int, AssistOCRRow*> kept;
    for (AssistOCRRow* row : rows_) kept.emplace(row->line().id, row);
    std::vector<AssistOCRRow*> rows;
    rows.reserve(lines.size());
    for (const AssistOCRLine& line : lines) {
        AssistOCRRow* row = nullptr;
        if (auto it = kept.find(line.id); it != kept.end()) {
            row = it->second;
            kept.erase(it);
        } else {
            row = new AssistOCRRow(rowsView_->widget());
            connect(row, &AssistOCRRow::committed, this, &AssistOCREditor::committed);
        }
        row->setLine(line);
        rows.push_back(row);
    }
    // Rows of lines no longer listed go, and their drafts with them.
    for (auto& [id, row] : kept) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    for (AssistOCRRow* row : rows_)
        if (!kept.contains(row->line().id)) rowsLayout_->removeWidget(row);
    for (AssistOCRRow* row : rows) {
        rowsLayout_->addWidget(row);
        row->show();
    }
    rows_ = std::move(rows);
}

}  // namespace tarnix::assist

#include "moc_ocr_editor.cpp"
