// The pieces the Compare and Convert panes add to the tool panes' shared
// ones (assist/ui/pane_parts.h): buttons that run a callback, the empty
// state, and the footer (provenance line and buttons; on request it goes
// onto two lines when one row does not fit). Main thread only.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <string_view>

class QBoxLayout;

namespace tarnix::assist {

class AssistButton;

// A glass text button or a symbol button that calls `run` on a click; the
// text button keeps its whole title.
AssistButton* makeTextButton(const QString& title, const QString& help, std::function<void()> run,
                             QWidget* parent);
AssistButton* makeSymbolButton(std::string_view symbol, const QString& help,
                               const QString& accessibleName, std::function<void()> run,
                               QWidget* parent);

// The empty state: a title in 12 medium and its help in 11, wrapping, at
// the top left of the free space.
QWidget* makeEmptyState(QLabel*& title, const QString& help, QWidget* parent);

// The provenance line and the buttons. With `wraps`, a width too narrow for
// one row puts the buttons under the line, at the right.
class AssistPaneFooter final : public QWidget {
    Q_OBJECT
  public:
    AssistPaneFooter(const QString& provenance, bool wraps, QWidget* parent = nullptr);

    void addButton(QWidget* button);
    bool inOneRow() const { return oneRow_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit(int width);

    QBoxLayout* layout_;
    QLabel* provenance_;
    QWidget* buttons_;
    QBoxLayout* buttonsLayout_;
    bool wraps_;
    bool oneRow_ = true;
};

}  // namespace tarnix::assist
