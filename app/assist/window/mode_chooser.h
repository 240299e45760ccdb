// AssistModeChooser: the card that asks where answers come from, shown at
// the top of the conversation while the session has no mode or asks for
// one. It offers one choice, "Local AI"; choosing it stores the mode, and
// the session asks a question that was waiting for the choice.
//
// A choice is one button over its whole rounded rectangle, read as
// "Use <title>. <description>". Main thread only; no state of its own.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "assist/session/assist_session.h"

namespace tarnix::assist {

// One choice: its title with symbol, and a description under it, painted
// by the button itself so the whole rectangle takes the click and a screen
// reader meets one element.
class AssistModeChoiceButton final : public QAbstractButton {
    Q_OBJECT
  public:
    AssistModeChoiceButton(QString title, QString symbol, QString description,
                           QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect descriptionRect(int width) const;
    QString title_;
    QString symbol_;
    QString description_;
};

class AssistModeChooser final : public QWidget {
    Q_OBJECT
  public:
    static const QString kTitle;        // "Local AI"
    static const QString kDescription;  // what the local choice uses

    explicit AssistModeChooser(AssistSession& session, QWidget* parent = nullptr);

    AssistModeChoiceButton* localChoice() const { return local_; }

  private:
    AssistModeChoiceButton* local_;
};

}  // namespace tarnix::assist
