/*
 * Turns one message into a small frameless card near the bottom of the primary screen. show()
 * closes the previous card, splits the message into labels, settles size and position, fades the
 * card in, announces the message and starts the hide timer; the timeout runs fadeOut(), which
 * closes the card. Closing also frees a card, so card_ and title_ are weak pointers that go null
 * with it. Splitting and sizing are plain functions that need no window.
 */
#include "actions/action_hud.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "actions/announcer.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"
#include "style/symbol_images.h"
#include "style/tarnix_typography.h"

namespace tarnix::actions {
namespace {

const QString kSeparator = QStringLiteral(" · ");

// The first match wins, so the order decides: "Could not move to Trash" gets the trash symbol, not
// the triangle. Case is ignored, and "restored" counts only at the start of the message.
QString symbolFor(const QString& message) {
    const QString m = message.toLower();
    if (m.contains(QStringLiteral("trash"))) return QStringLiteral("trash");
    if (m.startsWith(QStringLiteral("restored"))) return QStringLiteral("arrow.uturn.backward");
    if (m.contains(QStringLiteral("copied"))) return QStringLiteral("doc.on.doc");
    for (const QString& bad :
         {QStringLiteral("could not"), QStringLiteral("couldn\u2019t"), QStringLiteral("couldn't"),
          QStringLiteral("failed"), QStringLiteral("error")})
        if (m.contains(bad)) return QStringLiteral("exclamationmark.triangle");
    return QStringLiteral("info.circle");
}

}  // namespace

HudContent hudContent(const QString& message, const std::optional<QString>& symbol) {
    HudContent c;
    // Only the first separator cuts, so a later one stays in the detail. Without one indexOf gives
    // -1 and the whole message is the title.
    const qsizetype cut = message.indexOf(kSeparator);
    c.title = cut < 0 ? message : message.left(cut);
    c.detail = cut < 0 ? QString() : message.mid(cut + kSeparator.size());
    c.symbol = symbol ? *symbol : symbolFor(message);
    return c;
}

QSize hudSize(QSize fitting, std::optional<int> screenWidth) {
    // The screen bound is applied last, so it beats the 180 minimum: a 240 wide screen gives 160.
    // std::clamp would not do there, as it needs its low bound not above its high one. On a 1920
    // screen the limit is 1840.
    const int width = screenWidth ? std::min(std::max(fitting.width(), 180), *screenWidth - 80)
                                  : std::clamp(fitting.width(), 180, 1120);
    return {width, std::max(fitting.height(), 40)};
}

namespace {

// Lives as long as the process unless a test resets it.
ActionHUD*& sharedHud() {
    static ActionHUD* hud = nullptr;
    return hud;
}

}  // namespace

ActionHUD& ActionHUD::shared() {
    ActionHUD*& hud = sharedHud();
    if (!hud) hud = new ActionHUD();
    return *hud;
}

void ActionHUD::resetShared() {
    // Deleting null does nothing, so a reset before the first shared() is fine. The pointer must
    // be cleared for shared() to build again.
    delete sharedHud();
    sharedHud() = nullptr;
}

void ActionHUD::show(const QString& message, double seconds, const std::optional<QString>& symbol) {
    // Wired once only: a second connect would run fadeOut twice for each timeout.
    if (!timerWired_) {
        hideTimer_.setSingleShot(true);
        connect(&hideTimer_, &QTimer::timeout, this, &ActionHUD::fadeOut);
        timerWired_ = true;
    }
    // Also stops the old card's timer, which would otherwise fade the new card early.
    hide();
    const HudContent content = hudContent(message, symbol);

    auto* card =
        new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    card->setAttribute(Qt::WA_TranslucentBackground);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The card has no parent to delete it; closing it is what frees it and its children.
    card->setAttribute(Qt::WA_DeleteOnClose);
    card->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QHBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new panel::GlassSurfaceView(12, card);
    outer->addWidget(surface);
    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(14, 10, 16, 10);
    row->setSpacing(9);

    auto* icon = new QLabel(surface);
    const qreal dpr = card->devicePixelRatioF();
    const QImage image = panel::symbolImage(content.symbol.toStdString(), QSizeF(14, 14),
                                            panel::Glass::secondaryLabelColor(), dpr);
    if (!image.isNull()) icon->setPixmap(QPixmap::fromImage(image));
    panel::hideFromAccessibility(icon);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* title = new QLabel(content.title, surface);
    title->setFont(panel::TarnixTypography::font(13, QFont::Medium));
    // The name stays whole when the visible text is split or elided. AccessibleAnnouncer also
    // compares it with the spoken text, and on a match puts its notification in another window.
    title->setAccessibleName(message);
    // Without this QLabel guesses the format, and a message that looks like markup would be
    // rendered instead of shown as written.
    title->setTextFormat(Qt::PlainText);
    row->addWidget(title, 1, Qt::AlignVCenter);
    if (!content.detail.isEmpty()) {
        row->addSpacing(1);  // 9 + 1: the detail sits 10 after the title
        auto* detail = new QLabel(content.detail, surface);
        detail->setFont(panel::TarnixTypography::font(12.5, QFont::Normal));
        detail->setTextFormat(Qt::PlainText);
        QPalette dim = detail->palette();
        dim.setColor(QPalette::WindowText, panel::Glass::secondaryLabelColor());
        detail->setPalette(dim);
        panel::hideFromAccessibility(detail);  // the title's label reads the whole message
        row->addWidget(detail, 0, Qt::AlignVCenter);
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect visible = screen != nullptr ? screen->availableGeometry() : QRect();
    const QSize size = hudSize(
        card->sizeHint(), screen != nullptr ? std::optional<int>(visible.width()) : std::nullopt);
    card->resize(size);
    // The mask is cut from the final size, so it has to follow the resize.
    if (shaped_) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 12, 12);
        card->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
    // A title too long for the card is cut at its end.
    const int room = size.width() - (card->sizeHint().width() - title->sizeHint().width());
    // room is the card's width less everything but the title. With a hint of 2000, a title of 1700
    // and a card of 1840, the rest takes 300 and the title is elided to 1540.
    if (room < title->sizeHint().width())
        title->setText(
            title->fontMetrics().elidedText(content.title, Qt::ElideRight, std::max(room, 0)));
    // QRect::bottom() is the last row inside the area, hence the + 1. With 1040 rows from 0 and a
    // card 40 high, y is 952, which leaves 48 below the card.
    if (screen != nullptr)
        card->move(visible.x() + (visible.width() - size.width()) / 2,
                   visible.bottom() + 1 - 48 - size.height());

    // Set before show() so the card does not flash at full opacity; the animation has no start
    // value and begins from this one.
    card->setWindowOpacity(0);
    card->show();
    auto* fadeIn = new QPropertyAnimation(card, "windowOpacity", card);
    fadeIn->setDuration(180);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    card_ = card;
    title_ = title;
    AccessibilityAnnouncer::announce(message, title);
    // Counted from here, so the 180 ms fade in is part of the duration: 2.5 seconds fires at 2500
    // ms, and the fade out follows.
    hideTimer_.start(static_cast<int>(seconds * 1000));
}

void ActionHUD::fadeOut() {
    // card_ keeps pointing at the fading card, so a show() or hide() during the fade can still
    // close it at once.
    QPointer<QWidget> card = card_;
    if (!card) return;
    auto* fade = new QPropertyAnimation(card, "windowOpacity", card);
    fade->setDuration(150);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this, card] {
        // A newer card shown meanwhile stays.
        if (!card) return;
        if (card_ == card) card_.clear();
        card->close();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ActionHUD::hide() {
    hideTimer_.stop();
    if (card_) card_->close();
    // close() only schedules the deletion, so the pointers are cleared by hand for card() to be
    // null at once.
    card_.clear();
    title_.clear();
}

}  // namespace tarnix::actions

#include "moc_action_hud.cpp"
