#include "assist/ui/pane_parts.h"

#include <QIcon>
#include <QPixmap>

#include "assist/ui/button_styles.h"
#include "preview/ui/tarnix_typography.h"
#include "style/glass.h"
#include "style/symbol_images.h"

namespace tarnix::assist {

using panel::Glass;

QLabel* assistPaneLabel(const QString& text, qreal size, QFont::Weight weight, bool secondary,
                        QWidget* parent) {
    auto* label =
        new panel::GlassLabel(text,
                              secondary ? std::function<QColor()>(&Glass::secondaryLabelColor)
                                        : std::function<QColor()>(&Glass::labelColor),
                              parent);
    label->setFont(preview::TarnixTypography::font(size, weight));
    return label;
}

AssistPaneHeader assistPaneHeader(const QString& title, const QString& purpose,
                                  const QString& busyName, QWidget* parent) {
    AssistPaneHeader h;
    h.row = new QHBoxLayout;
    h.row->setSpacing(6);
    h.row->addWidget(assistPaneLabel(title, 13, QFont::DemiBold, false, parent), 0, Qt::AlignTop);
    QLabel* hint = assistPaneLabel(purpose, 11, QFont::Normal, true, parent);
    hint->setWordWrap(true);
    h.row->addWidget(hint, 1, Qt::AlignTop);
    h.busy = new QProgressBar(parent);
    h.busy->setRange(0, 0);
    h.busy->setTextVisible(false);
    h.busy->setFixedSize(36, 6);
    h.busy->setAccessibleName(busyName);
    h.busy->hide();
    h.row->addWidget(h.busy, 0, Qt::AlignVCenter);
    return h;
}

AssistButton* assistTextButton(const QString& title, const QString& help, QWidget* parent) {
    auto* button = new AssistButton(AssistButtonStyle::glass, title, parent);
    button->setToolTip(help);
    button->setAccessibleName(title);
    return button;
}

AssistButton* assistSymbolButton(std::string_view symbol, const QString& accessibleName,
                                 const QString& help, QWidget* parent) {
    auto* button = new AssistButton(AssistButtonStyle::icon, QString(), parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    button->setIcon(QIcon(QPixmap::fromImage(
        panel::symbolImage(symbol, QSizeF(14, 14), Glass::secondaryLabelColor(), ratio))));
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    return button;
}

}  // namespace tarnix::assist
