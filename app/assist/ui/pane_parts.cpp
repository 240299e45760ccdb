/*
 * Builds widgets for the tool panes and hands back plain pointers, since the parent passed in owns
 * what is made. The texts of the column, the empty state and the footer come from
 * assistPaneLabel(), and both button makers end in running(), which attaches the command. The
 * footer alone has behaviour after it is built: addButtons() derives its minimum width from the
 * size hints, and a resize lets fit() choose between one row and two. `oneRow_` must agree with
 * the direction of the layout, because fit() does nothing when its answer has not changed.
 */
#include "assist/ui/pane_parts.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>

#include "assist/ui/button_styles.h"
#include "preview/ui/tarnix_typography.h"
#include "style/glass.h"

namespace tarnix::assist {

using panel::Glass;

QLabel* assistPaneLabel(const QString& text, qreal size, QFont::Weight weight, bool secondary,
                        QWidget* parent) {
    // The colour goes in as a function, not as a value, so the label can ask again when the
    // appearance changes.
    auto* label =
        new panel::GlassLabel(text,
                              secondary ? std::function<QColor()>(&Glass::secondaryLabelColor)
                                        : std::function<QColor()>(&Glass::labelColor),
                              parent);
    label->setFont(preview::TarnixTypography::font(size, weight));
    return label;
}

AssistPaneColumn assistPaneColumn(const QString& title, const QString& purpose,
                                  const QString& busyName, QWidget* pane) {
    AssistPaneColumn c;
    // Creating the layout on the pane also installs it there, so the pane must not have a layout
    // yet.
    c.layout = new QVBoxLayout(pane);
    c.layout->setContentsMargins(12, 12, 12, 12);
    c.layout->setSpacing(8);
    c.header = new QHBoxLayout;
    c.header->setSpacing(6);
    c.header->addWidget(assistPaneLabel(title, 13, QFont::DemiBold, false, pane), 0, Qt::AlignTop);
    QLabel* hint = assistPaneLabel(purpose, 11, QFont::Normal, true, pane);
    hint->setWordWrap(true);
    // Stretch 1 gives the purpose all the spare width, which holds the busy bar at the right;
    // widgets a pane adds to `header` later come after that bar.
    c.header->addWidget(hint, 1, Qt::AlignTop);
    c.busy = new QProgressBar(pane);
    // An empty range makes the bar show endless activity instead of a share done. While hidden it
    // takes no room, so showing it costs the purpose 42 pixels: 36 of width and 6 of spacing.
    c.busy->setRange(0, 0);
    c.busy->setTextVisible(false);
    c.busy->setFixedSize(36, 6);
    c.busy->setAccessibleName(busyName);
    c.busy->hide();
    c.header->addWidget(c.busy, 0, Qt::AlignVCenter);
    c.layout->addLayout(c.header);
    return c;
}

namespace {

AssistButton* running(AssistButton* button, std::function<void()> run) {
    // An empty function is left unconnected, since calling one throws. The button is the context
    // too, so the connection ends with it; what `run` captures must stay valid until then.
    if (run) QObject::connect(button, &QAbstractButton::clicked, button, std::move(run));
    return button;
}

}  // namespace

AssistButton* assistTextButton(const QString& title, const QString& help, QWidget* parent,
                               std::function<void()> run) {
    auto* button = new AssistButton(AssistButtonStyle::glass, title, parent);
    button->setToolTip(help);
    button->setAccessibleName(title);
    return running(button, std::move(run));
}

AssistButton* assistSymbolButton(std::string_view symbol, const QString& accessibleName,
                                 const QString& help, QWidget* parent, std::function<void()> run) {
    auto* button = new AssistButton(AssistButtonStyle::icon, QString(), parent);
    // A string_view need not end in a null character, so its length is passed along.
    button->setSymbol(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())), 14);
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    return running(button, std::move(run));
}

AssistEmptyState assistEmptyState(const QString& title, const QString& help, QWidget* parent) {
    AssistEmptyState e;
    e.widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(e.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    e.title = assistPaneLabel(title, 12, QFont::Medium, false, e.widget);
    e.title->setWordWrap(true);
    e.help = assistPaneLabel(help, 11, QFont::Normal, true, e.widget);
    e.help->setWordWrap(true);
    layout->addWidget(e.title);
    layout->addWidget(e.help);
    layout->addStretch(1);
    return e;
}

AssistPaneFooter::AssistPaneFooter(const QString& provenance, bool wraps, QWidget* parent)
    : QWidget(parent), wraps_(wraps) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The footer may be narrower than one row: it then takes two.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    provenance_ = assistPaneLabel(provenance, 11, QFont::Normal, true, this);
    provenance_->setMinimumWidth(provenance_->sizeHint().width());
    buttons_ = new QWidget(this);
    buttonsLayout_ = new QHBoxLayout(buttons_);
    buttonsLayout_->setContentsMargins(0, 0, 0, 0);
    buttonsLayout_->setSpacing(8);
    layout_->addWidget(provenance_, 0, Qt::AlignVCenter);
    layout_->addStretch(1);
    layout_->addWidget(buttons_, 0, Qt::AlignVCenter);
}

void AssistPaneFooter::addButtons(std::initializer_list<QWidget*> buttons) {
    for (QWidget* button : buttons) buttonsLayout_->addWidget(button);
    const int widest = std::max(provenance_->sizeHint().width(), buttons_->sizeHint().width());
    // With hints of 200 for the line and 150 for the buttons, a wrapping footer may shrink to 200,
    // the wider part; one that does not wrap needs 200 + 8 + 150 = 358. The hints are read now, so
    // the buttons need their final texts before this call.
    setMinimumWidth(wraps_ ? widest
                           : provenance_->sizeHint().width() + layout_->spacing() +
                                 buttons_->sizeHint().width());
}

void AssistPaneFooter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit(event->size().width());
}

// The first layout that fits: one row, else the line over the buttons.
void AssistPaneFooter::fit(int width) {
    const bool oneRow = !wraps_ || provenance_->sizeHint().width() + layout_->spacing() +
                                           buttons_->sizeHint().width() <=
                                       width;
    // Most resizes do not cross the limit; leaving here spares them a new layout pass.
    if (oneRow == oneRow_) return;
    oneRow_ = oneRow;
    layout_->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(oneRow ? 8 : 6);
    // The alignments change with the direction: a row needs its parts centred in height, a column
    // needs them placed left and right.
    layout_->setAlignment(provenance_, oneRow ? Qt::AlignVCenter : Qt::AlignLeft);
    layout_->setAlignment(buttons_, oneRow ? Qt::AlignVCenter : Qt::AlignRight);
}

}  // namespace tarnix::assist

#include "moc_pane_parts.cpp"
