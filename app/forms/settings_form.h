// The builders of every settings form: one look for labels, buttons,
// checkboxes, alerts and the scrolling page a tab's form sits in, plus the
// idioms the tabs repeat (section heading, separator, wrapping hint, plain
// field label, button row). The first-run window uses the first four.
//
// Sizes are the design's points (TarnixTypography turns them into Qt's).
// Every function returns a new widget without a parent unless one is given;
// the caller places it. Main thread only.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <functional>

namespace tarnix::forms {

enum class AlertStyle { informational, warning };

// The answer of the first button of an alert; the second is one more, and so on.
inline constexpr int kFirstButton = 1000;

// A static single-line label in the regular face of `fontSize`, left
// aligned, in the secondary text colour when `secondary`; it keeps its line
// height when empty.
QLabel* makeLabel(const QString& text, bool secondary, qreal fontSize = 13,
                  QWidget* parent = nullptr);
// A push button in the 13-point regular face; `action` runs on each click.
QPushButton* makeButton(const QString& title, std::function<void()> action = {},
                        QWidget* parent = nullptr);
// A checkbox in the 13-point regular face that keeps its height and natural
// width; `action` gets the new state of each click. Its state is the
// caller's to set.
QCheckBox* makeCheckbox(const QString& title, std::function<void(bool)> action = {},
                        QWidget* parent = nullptr);
// A modal alert with the buttons in order (the first is the default, taken
// by Return); answers kFirstButton for the first, kFirstButton + 1 for the
// second, and so on. Closing it without a button answers the last one.
int showAlert(AlertStyle style, const QString& message, const QString& info,
              const QStringList& buttons, QWidget* parent = nullptr);

// The idioms of a form.
QLabel* makeSectionHeading(const QString& text);  // 13-point semibold
QFrame* makeSeparator();
// A one-line label that shortens a long text in its middle with "…" (a
// path); its tooltip and accessible text hold the whole.
QLabel* makeElidedLabel(const QString& text, qreal fontSize = 13);
// A secondary label that wraps to the form's width.
QLabel* makeHint(const QString& text, qreal fontSize = 13);
QLabel* makeFieldLabel(const QString& text);  // 13-point regular, primary colour
// A label whose text changes (a result, a status): a screen reader reads its
// text as its name, and `what` (such as "Shortcut status") as its
// description.
void makeStatusLine(QLabel* label, const QString& what);
// A horizontal row (spacing 8, centred vertically) of the widgets, natural
// widths, left aligned.
QWidget* makeRow(std::initializer_list<QWidget*> widgets, int spacing = 8);

// A tab's form: a column of widgets with its spacing and insets, shown in a
// page that scrolls vertically only, re-wraps its hints to the page's width,
// and keeps a short form at the top.
class SettingsForm {
  public:
    SettingsForm(int spacing, QMargins insets);

    // Labels, rows, scroll areas and frames span the form's width; buttons and
    // checkboxes keep their natural width.
    template <class W>
    W* add(W* widget) {
        addWidget(widget);
        return widget;
    }
    void addSpacing(int points) { layout_->addSpacing(points); }
    QVBoxLayout* layout() const { return layout_; }

    // The scrolling page holding the form, 640 wide by default; the form is
    // the page's from here on.
    QScrollArea* finish(int width = 640);

  private:
    void addWidget(QWidget* widget);

    QWidget* body_;
    QVBoxLayout* layout_;
};

}  // namespace tarnix::forms
