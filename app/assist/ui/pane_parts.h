// The small pieces the assistant's tool panes are built from: a text in the
// program's font that follows the appearance, a glass text button and a
// symbol button, each with its tool tip and accessible name.
// Main thread only.
#pragma once

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QString>

#include <string_view>

namespace tarnix::assist {

class AssistButton;

// The title row of a tool pane: the title (13 semibold), its purpose (11,
// secondary, wrapping) and a busy indicator at the right, hidden until the
// pane shows it.
struct AssistPaneHeader {
    QHBoxLayout* row = nullptr;
    QProgressBar* busy = nullptr;
};
AssistPaneHeader assistPaneHeader(const QString& title, const QString& purpose,
                                  const QString& busyName, QWidget* parent);

// A label at a design size, in the label colour or the secondary one.
QLabel* assistPaneLabel(const QString& text, qreal size, QFont::Weight weight, bool secondary,
                        QWidget* parent);
// A glass button whose accessible name is its title.
AssistButton* assistTextButton(const QString& title, const QString& help, QWidget* parent);
// A symbol-only button (the symbol table's name) in the secondary colour.
AssistButton* assistSymbolButton(std::string_view symbol, const QString& accessibleName,
                                 const QString& help, QWidget* parent);

}  // namespace tarnix::assist
