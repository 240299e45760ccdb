// The pieces the assistant's tool panes are built from: the pane's column
// with its title row, a text in the program's font that follows the
// appearance, a glass text button and a symbol button (each with its tool
// tip and accessible name, and the command a click runs), the empty state
// and the footer (provenance line and buttons; on request it goes onto two
// lines when one row does not fit). Main thread only.
#pragma once

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string_view>

class QBoxLayout;

namespace tarnix::assist {

class AssistButton;

// The column of a tool pane (padded 12, parts 8 apart) with its title row
// at the top: the title (13 semibold), its purpose (11, secondary,
// wrapping) and a busy indicator at the right, hidden until the pane shows
// it. `header` takes what the pane adds at the right of the row.
struct AssistPaneColumn {
    QVBoxLayout* layout = nullptr;
    QHBoxLayout* header = nullptr;
    QProgressBar* busy = nullptr;
};
AssistPaneColumn assistPaneColumn(const QString& title, const QString& purpose,
                                  const QString& busyName, QWidget* pane);

// A label at a design size, in the label colour or the secondary one.
QLabel* assistPaneLabel(const QString& text, qreal size, QFont::Weight weight, bool secondary,
                        QWidget* parent);
// A glass button whose accessible name is its title; it keeps its whole
// title. A click calls `run` when there is one.
AssistButton* assistTextButton(const QString& title, const QString& help, QWidget* parent,
                               std::function<void()> run = nullptr);
// A symbol-only button (the symbol table's name) in the secondary colour.
AssistButton* assistSymbolButton(std::string_view symbol, const QString& accessibleName,
                                 const QString& help, QWidget* parent,
                                 std::function<void()> run = nullptr);

// The empty state: a title in 12 medium and its help in 11, secondary,
// both wrapping, at the top left of the free space.
struct AssistEmptyState {
    QWidget* widget = nullptr;
    QLabel* title = nullptr;
    QLabel* help = nullptr;
};
AssistEmptyState assistEmptyState(const QString& title, const QString& help, QWidget* parent);

// The provenance line and the buttons. With `wraps`, a width too narrow for
// one row puts the buttons under the line, at the right.
class AssistPaneFooter final : public QWidget {
    Q_OBJECT
  public:
    AssistPaneFooter(const QString& provenance, bool wraps, QWidget* parent = nullptr);

    // Adds buttons at the end of the row, in order.
    void addButtons(std::initializer_list<QWidget*> buttons);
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
