// AssistSourceRow: one row of the context column's list of sources: the
// kind's symbol, the title, one line on what was read (and what the last
// request used of it), and the reload and remove buttons. The row holds no
// state but the pointer's hover; the column builds it again on every change
// of the session and it calls only the actions it is given.
//
// Main thread only.
#pragma once

#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>

#include "assist/sources/assist_coverage.h"
#include "assist/sources/assist_source.h"

class QLabel;

namespace tarnix::assist {

class AssistButton;
class AssistSymbolView;

// The symbol of a source's kind ("photo" for anything with a picture).
QString sourceRowIcon(const AssistSource& source);

// "PDF, 12 pages · 18,204 characters · 2 pages of recognized text · last
// request: 4 of 31 passages", counts grouped in `locale`.
QString sourceRowDetail(const AssistSource& source,
                        const std::optional<AssistSourceCoverage>& coverage,
                        const QLocale& locale = QLocale());

// The remove button is dimmed unless the row is selected or under the pointer.
qreal removeButtonOpacity(bool selected, bool hovering);

class AssistSourceRow final : public QWidget {
    Q_OBJECT
  public:
    // A row that is not `reloadable` has no reload button.
    AssistSourceRow(const AssistSource& source, bool selected,
                    std::optional<AssistSourceCoverage> coverage, bool reloadable,
                    QWidget* parent = nullptr);

    // Shows the source's present state; false when the row cannot (the
    // reload button would come or go), and a new row is needed.
    bool refresh(const AssistSource& source, bool selected,
                 const std::optional<AssistSourceCoverage>& coverage, bool reloadable);

    QString detail() const { return detail_; }
    bool isSelected() const { return selected_; }
    bool hovering() const { return hovering_; }
    AssistButton* reloadButton() const { return reload_; }
    AssistButton* removeButton() const { return remove_; }
    // Selects the row's source (the column then builds its rows again).
    void choose();
    // What the row's buttons do; reload only where the row has one.
    void remove();
    bool reload();

  Q_SIGNALS:
    void chosen();
    void removeRequested();
    void reloadRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void setHovering(bool hovering);
    void applyOpacity();

    QString detail_;
    bool selected_;
    bool hovering_ = false;
    AssistButton* reload_ = nullptr;
    AssistButton* remove_;
    AssistSymbolView* symbol_;
    QLabel* title_;
    QLabel* detailLabel_;
    QString icon_;
    QString titleText_;
};

// The context column's sources as one list: one stop of the focus ring
// (the selected row reads as the focused item), Up, Down, Home and End
// select another source, Delete or Backspace removes the selected one and
// Ctrl+R reads its file again. The rows are laid out in it; the column
// puts it in a scroll area, so rows keep their height however many there
// are.
class AssistSourceList final : public QWidget {
    Q_OBJECT
  public:
    explicit AssistSourceList(QWidget* parent = nullptr);

    // The rows in their order (those laid out in the list).
    std::vector<AssistSourceRow*> rows() const;
    AssistSourceRow* selectedRow() const;
    // The selected row is shown and, while the list has the focus, told to
    // a screen reader as the focused item.
    void showSelection();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace tarnix::assist
