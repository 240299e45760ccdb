#include "assist/panes/pane_parts.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QResizeEvent>

#include "assist/ui/button_styles.h"
#include "style/glass.h"
#include "style/symbol_images.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using preview::TarnixTypography;

panel::GlassLabel* makePaneLabel(const QString& text, qreal size, QFont::Weight weight,
                                 bool secondary, QWidget* parent) {
    auto* label = new panel::GlassLabel(
        text,
        secondary ? std::function<QColor()>([] { return Glass::secondaryLabelColor(); })
                  : std::function<QColor()>([] { return Glass::labelColor(); }),
        parent);
    label->setFont(TarnixTypography::font(size, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

AssistPaneHeader makePaneHeader(const QString& title, const QString& purpose, QWidget* parent) {
    AssistPaneHeader header;
    header.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(header.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* name = makePaneLabel(title, 13, QFont::DemiBold, false, header.row);
    QLabel* what = makePaneLabel(purpose, 11, QFont::Normal, true, header.row);
    what->setWordWrap(true);
    what->setMaximumHeight(2 * what->fontMetrics().lineSpacing() + 2);
    header.progress = new QProgressBar(header.row);
    header.progress->setRange(0, 0);
    header.progress->setTextVisible(false);
    header.progress->setFixedSize(40, 6);
    header.progress->setAccessibleName(QStringLiteral("Working"));
    header.progress->hide();
    layout->addWidget(name, 0, Qt::AlignBaseline);
    layout->addWidget(what, 1, Qt::AlignBaseline);
    layout->addWidget(header.progress, 0, Qt::AlignVCenter);
    return header;
}

AssistButton* makeTextButton(const QString& title, const QString& help, std::function<void()> run,
                             QWidget* parent) {
    auto* button = new AssistButton(AssistButtonStyle::glass, title, parent);
    button->setToolTip(help);
    button->setAccessibleName(title);
    // Its whole title, never cut.
    button->setMinimumWidth(button->sizeHint().width());
    QObject::connect(button, &QAbstractButton::clicked, button, [run = std::move(run)] {
        if (run) run();
    });
    return button;
}

AssistButton* makeSymbolButton(std::string_view symbol, const QString& help,
                               const QString& accessibleName, std::function<void()> run,
                               QWidget* parent) {
    auto* button = new AssistButton(AssistButtonStyle::icon, QString(), parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qGuiApp->devicePixelRatio();
    const QImage image =
        preview::symbolImage(symbol, QSizeF(14, 14), Glass::secondaryLabelColor(), ratio);
    if (!image.isNull()) {
        button->setIcon(QIcon(QPixmap::fromImage(image)));
        button->setIconSize(QSize(14, 14));
    }
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    QObject::connect(button, &QAbstractButton::clicked, button, [run = std::move(run)] {
        if (run) run();
    });
    return button;
}

QWidget* makeEmptyState(QLabel*& title, const QString& help, QWidget* parent) {
    auto* empty = new QWidget(parent);
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title = makePaneLabel(QString(), 12, QFont::Medium, false, empty);
    title->setWordWrap(true);
    QLabel* helpLabel = makePaneLabel(help, 11, QFont::Normal, true, empty);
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
    provenance_ = makePaneLabel(provenance, 11, QFont::Normal, true, this);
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
    if (oneRow == oneRow_) return;
    oneRow_ = oneRow;
    layout_->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(oneRow ? 8 : 6);
    layout_->setAlignment(provenance_, oneRow ? Qt::AlignVCenter : Qt::AlignLeft);
    layout_->setAlignment(buttons_, oneRow ? Qt::AlignVCenter : Qt::AlignRight);
}

}  // namespace tarnix::assist
