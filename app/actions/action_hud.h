// ActionHUD: the short confirmation card near the bottom of the screen.
//
// One card at a time: a new show() replaces the card on screen at once and
// restarts the timer; the card fades out after its own duration. The card
// is a frameless tool window that takes neither focus nor input, and its
// message is also spoken through the AccessibilityAnnouncer.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace tarnix::actions {

// What a card shows for one message: the text before the first " · " as
// title, the rest as detail, and the symbol the message calls for.
struct HudContent {
    QString title;
    QString detail;
    QString symbol;
    bool operator==(const HudContent&) const = default;
};
HudContent hudContent(const QString& message, const std::optional<QString>& symbol = std::nullopt);

// The card's size for the content's fitting size, on a screen whose visible
// width is given (none without a screen).
QSize hudSize(QSize fitting, std::optional<int> screenWidth);

class ActionHUD : public QObject {
    Q_OBJECT
  public:
    static ActionHUD& shared();
    // Tests: the next shared() makes a new one (one handed out before must
    // no longer be used).
    static void resetShared();

    void show(const QString& message, double seconds,
              const std::optional<QString>& symbol = std::nullopt);
    void hide();
    // Without a compositor the card's corners are cut by a mask, as the
    // panel's are, so no dark corners show.
    void setShapedCorners(bool shaped) { shaped_ = shaped; }

    // The card on screen (null when none), for tests.
    QWidget* card() const { return card_.data(); }
    QLabel* titleLabel() const { return title_.data(); }

  private:
    ActionHUD() = default;
    void fadeOut();

    QPointer<QWidget> card_;
    QPointer<QLabel> title_;
    QTimer hideTimer_;
    bool timerWired_ = false;
    bool shaped_ = false;
};

}  // namespace tarnix::actions
