/*
 * Paints the choice button by hand and assembles the card around it. The button's measuring and
 * painting share one geometry: descriptionRect() places the wrapped description, heightForWidth()
 * derives the height from it, and paintEvent() draws into the same rectangle. A change to padding,
 * fonts or the title row must reach both sides, or the text is cut off. A click travels from the
 * button through a guarded pointer to the session, which is told to use the local mode.
 */
#include "assist/window/mode_chooser.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "assist/ui/glass_card.h"
#include "style/glass.h"
#include "style/symbol_images.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using preview::TarnixTypography;

namespace {

constexpr int kPadding = 10;
constexpr int kSpacing = 4;
constexpr int kSymbolSize = 13;

// A function rather than a constant, because a QFont at namespace scope would be built before the
// application object exists. Measuring and painting both call it.
QFont titleFont() {
    return TarnixTypography::font(12, QFont::DemiBold);
}
QFont descriptionFont() {
    return TarnixTypography::font(11, QFont::Normal);
}

}  // namespace

const QString AssistModeChooser::kTitle = QStringLiteral("Local AI");
// Linux has no on-device model: the texts name only the servers that answer here.
const QString AssistModeChooser::kDescription = QStringLiteral(
    "Uses the local model set in Settings (Ollama or another local server). Context stays on "
    "this computer.");

AssistModeChoiceButton::AssistModeChoiceButton(QString title, QString symbol, QString description,
                                               QWidget* parent)
    : QAbstractButton(parent),
      title_(std::move(title)),
      symbol_(std::move(symbol)),
      description_(std::move(description)) {
    // Reads the members, not the parameters, which have been moved from by now.
    setText(title_);
    setAccessibleName(QStringLiteral("Use ") + title_ + QStringLiteral(". ") + description_);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// With a title 15 high, the text starts at 10 + 15 + 4 = 29; at width 360 it may be 360 - 20 = 340
// wide.
QRect AssistModeChoiceButton::descriptionRect(int width) const {
    const QFontMetrics title(titleFont());
    const int top = kPadding + std::max(title.height(), kSymbolSize) + kSpacing;
    // A width of 15 would give -5 here; at least one pixel keeps the rectangle valid.
    const int inner = std::max(1, width - 2 * kPadding);
    // The height of 10000 is only generous room for wrapping; of the result, just the height is
    // used.
    const QRect text = QFontMetrics(descriptionFont())
                           .boundingRect(QRect(0, 0, inner, 10000),
                                         int(Qt::TextWordWrap | Qt::AlignLeft), description_);
    return {kPadding, top, inner, text.height()};
}

int AssistModeChoiceButton::heightForWidth(int width) const {
    // QRect::bottom() is top + height - 1, hence the extra 1: text 28 high from 29 has its bottom
    // at 56, so the button is 56 + 1 + 10 = 67 high.
    return descriptionRect(width).bottom() + 1 + kPadding;
}

QSize AssistModeChoiceButton::sizeHint() const {
    const int width = 360;
    return {width, heightForWidth(width)};
}

QSize AssistModeChoiceButton::minimumSizeHint() const {
    return {120, heightForWidth(120)};
}

void AssistModeChoiceButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = Glass::controlFill.color();
    if (isDown()) fill = fill.darker(108);
    p.fillPath(shape, fill);
    const QFontMetrics title(titleFont());
    // Must equal the row height in descriptionRect(), or title and description drift apart.
    const int rowHeight = std::max(title.height(), kSymbolSize);
    int x = kPadding;
    const QImage image = panel::symbolImage(symbol_.toStdString(), QSizeF(kSymbolSize, kSymbolSize),
                                            Glass::labelColor(), devicePixelRatioF());
    // Without an image the title starts at the padding, x = 10; with one it starts at 10 + 13 + 6
    // = 29.
    if (!image.isNull()) {
        // The image is rendered for the screen's pixel ratio, so centring needs its logical size,
        // not its pixel count.
        const QSizeF size = image.deviceIndependentSize();
        p.drawImage(QPointF(x, kPadding + (rowHeight - size.height()) / 2), image);
        x += kSymbolSize + 6;
    }
    p.setPen(Glass::labelColor());
    p.setFont(titleFont());
    p.drawText(QRect(x, kPadding, width() - x - kPadding, rowHeight),
               int(Qt::AlignVCenter | Qt::AlignLeft), title_);
    p.setPen(Glass::secondaryLabelColor());
    p.setFont(descriptionFont());
    p.drawText(descriptionRect(width()), int(Qt::TextWordWrap | Qt::AlignLeft), description_);
}

AssistModeChooser::AssistModeChooser(AssistSession& session, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("assistModeChooser"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new AssistGlassCard(this);
    card->contentLayout()->setContentsMargins(12, 12, 12, 12);
    card->contentLayout()->setSpacing(8);
    auto* heading = new panel::GlassLabel(
        QStringLiteral("Choose where answers are generated"), [] { return Glass::labelColor(); },
        card);
    heading->setFont(TarnixTypography::font(13, QFont::DemiBold));
    local_ =
        new AssistModeChoiceButton(kTitle, QStringLiteral("desktopcomputer"), kDescription, card);
    // The chooser does not own the session: if it is destroyed first, the pointer becomes null and
    // a click does nothing.
    QPointer<AssistSession> weak(&session);
    connect(local_, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->setMode(AssistMode::local);
    });
    auto* footnote = new panel::GlassLabel(
        QStringLiteral("Choose a server running on this computer in Settings › Assist."),
        [] { return Glass::secondaryLabelColor(); }, card);
    footnote->setFont(TarnixTypography::font(11, QFont::Normal));
    footnote->setWordWrap(true);
    card->contentLayout()->addWidget(heading);
    card->contentLayout()->addWidget(local_);
    card->contentLayout()->addWidget(footnote);
    outer->addWidget(card);
}

}  // namespace tarnix::assist

#include "moc_mode_chooser.cpp"
