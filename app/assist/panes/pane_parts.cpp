/*
 * Makes the callback buttons, the empty state and the footer for the tool panes out of the shared
 * label and button helpers. The two button makers differ in the helper they call and pass its
 * button through running(), which attaches the click. The footer sets its minimum width as buttons
 * are added, and each resize goes through fit(), which turns the same layout between a row and a
 * column.
 */
#include "assist/panes/pane_parts.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>

#include "assist/ui/button_styles.h"
#include "assist/ui/pane_parts.h"

namespace tarnix::assist {

namespace {

// The button is also the connection's context, so the callback lives as long as the button does;
// whatever it captures must last that long. An empty function is accepted and a click then does
// nothing.
AssistButton* running(AssistButton* button, std::function<void()> run) {
    QObject::connect(button, &QAbstractButton::clicked, button, [run = std::move(run)] {
        if (run) run();
    });
    return button;
}

}  // namespace

AssistButton* makeTextButton(const QString& title, const QString& help, std::function<void()> run,
                             QWidget* parent) {
    return running(assistTextButton(title, help, parent), std::move(run));
}

AssistButton* makeSymbolButton(std::string_view symbol, const QString& help,
                               const QString& accessibleName, std::function<void()> run,
                               QWidget* parent) {
    // The helper takes the accessible name before the help, the reverse of this function's order.
    // Both are strings, so a mix-up would still compile.
    return running(assistSymbolButton(symbol, accessibleName, help, parent), std::move(run));
}

// `title` is an output: it is set to an empty label owned by the returned widget, and the caller
// fills in its text. It must not be used after that widget is gone.
QWidget* makeEmptyState(QLabel*& title, const QString& help, QWidget* parent) {
    auto* empty = new QWidget(parent);
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title = assistPaneLabel(QString(), 12, QFont::Medium, false, empty);
    title->setWordWrap(true);
    QLabel* helpLabel = assistPaneLabel(help, 11, QFont::Normal, true, empty);
    helpLabel->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(helpLabel);
    layout->addStretch(1);
    return empty;
}

AssistPaneFooter::AssistPaneFooter(const QString& provenance, bool wraps, QWidget* parent)
    : QWidget(parent), wraps_(wraps) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The footer may be narrower than one row: it then takes two.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    provenance_ = assistPaneLabel(provenance, 11, QFont::Normal, true, this);
    // Holds the line at its full width, so a tight row cannot cut it short.
    provenance_->setMinimumWidth(provenance_->sizeHint().width());
    buttons_ = new QWidget(this);
    buttonsLayout_ = new QHBoxLayout(buttons_);
    buttonsLayout_->setContentsMargins(0, 0, 0, 0);
    buttonsLayout_->setSpacing(8);
    layout_->addWidget(provenance_, 0, Qt::AlignVCenter);
    layout_->addStretch(1);
    layout_->addWidget(buttons_, 0, Qt::AlignVCenter);
}

void AssistPaneFooter::addButton(QWidget* button) {
    buttonsLayout_->addWidget(button);
    // Worked out again for each added button. With a line of 150, buttons of 200 and a spacing of
    // 8, a wrapping footer needs 200, the wider of the two, and one that stays in a row needs 358.
    const int widest = std::max(provenance_->sizeHint().width(), buttons_->sizeHint().width());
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
    // Most resizes do not change the arrangement, and returning here leaves the layout untouched.
    // Without `wraps` the answer stays true, as oneRow_ starts, so such a footer does not get past
    // this line.
    if (oneRow == oneRow_) return;
    oneRow_ = oneRow;
    layout_->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(oneRow ? 8 : 6);
    // The alignments change with the direction: centred on each other in a row, but line at the
    // left and buttons at the right when stacked.
    layout_->setAlignment(provenance_, oneRow ? Qt::AlignVCenter : Qt::AlignLeft);
    layout_->setAlignment(buttons_, oneRow ? Qt::AlignVCenter : Qt::AlignRight);
}

}  // namespace tarnix::assist
