// AssistRecoveryBar: the buttons under a failed answer, one per recovery
// its error offers, in the error's order ("Try Again", "Open Assist
// Settings", or a settings page). The message itself is the transcript's.
//
// The bar follows the session: it shows the recoveries of the latest turn
// while that turn failed with at least one, and hides itself otherwise, so
// the conversation column need not be rebuilt while an answer streams.
// Main thread only.
#pragma once

#include <QWidget>

#include <vector>

#include "assist/session/assist_session.h"
#include "assist/window/view_commands.h"

class QAbstractButton;
class QHBoxLayout;

namespace tarnix::assist {

class AssistRecoveryBar final : public QWidget {
    Q_OBJECT
  public:
    AssistRecoveryBar(AssistSession& session, AssistViewCommands& commands,
                      QWidget* parent = nullptr);

    // The failed turn shown, if any, and its buttons in order.
    const std::optional<Uuid>& turnID() const { return turnID_; }
    std::vector<QAbstractButton*> buttons() const;

  private:
    void refresh();
    void show(const AssistError& error, const Uuid& turnID);

    AssistSession& session_;
    AssistViewCommands& commands_;
    QHBoxLayout* buttons_;
    std::optional<Uuid> turnID_;
    std::vector<AssistRecovery> shown_;
};

}  // namespace tarnix::assist
