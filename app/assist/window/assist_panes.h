// The five panes of the assistant's conversation column and the one
// observable holder of the current pane.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace tarnix::assist {

// The order is the pane switch's and the digit keys' (digit = value + 1).
enum class AssistPane { conversation = 0, calculate = 1, compare = 2, convert = 3, check = 4 };

inline constexpr std::array<AssistPane, 5> kAssistPanes = {
    AssistPane::conversation, AssistPane::calculate, AssistPane::compare, AssistPane::convert,
    AssistPane::check};

// "Conversation", "Calculate", "Compare", "Convert", "Check".
QString paneTitle(AssistPane pane);
// The pane of a raw value; none outside 0 to 4.
std::optional<AssistPane> paneFromRaw(int raw);

class AssistPanes final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    AssistPane current() const { return current_; }
    // Publishes only a change.
    void setCurrent(AssistPane pane);

  Q_SIGNALS:
    void currentChanged(tarnix::assist::AssistPane pane);

  private:
    AssistPane current_ = AssistPane::conversation;
};

}  // namespace tarnix::assist
