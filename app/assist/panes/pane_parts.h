// The pieces the Compare and Convert panes share: the header row (title,
// one-line purpose, busy indicator), the empty state, a secondary label, a
// footer button, a symbol button and the footer (provenance line and
// buttons; on request it goes onto two lines when one row does not fit).
// Main thread only.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <string_view>

#include "style/glass.h"

class QBoxLayout;

namespace tarnix::assist {

class AssistButton;

struct AssistPaneHeader {
    QWidget* row = nullptr;
    QProgressBar* progress = nullptr;
};

// "Compare" and its purpose in the secondary colour, then the busy
// indicator at the right (hidden until shown).
AssistPaneHeader makePaneHeader(const QString& title, const QString& purpose, QWidget* parent);

// A label in the program's font at a design size, in the label colour or
// the secondary one, following the appearance.
panel::GlassLabel* makePaneLabel(const QString& text, qreal size, QFont::Weight weight,
                                 bool secondary, QWidget* parent);

// A glass text button, or a symbol button, with its tool tip and
// accessible name; `run` is called on a click.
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
