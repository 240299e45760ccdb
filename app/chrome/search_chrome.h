// The small views around the query field and the result list: the filter
// chips (one removable chip per filter term), the places chip (the folder
// the user works in, inserted as a filter), the result header (title and
// sort pop-up), the filter-error line, the capsule controls they use, and
// the query syntax help. Each bar sets its own height (0 when hidden), so
// the layout closes up without the controller resizing anything.
//
// Main thread only. Callbacks are set once by the controller and run
// synchronously on a click.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "results/query_presentation.h"
#include "results/result_sort.h"
#include "style/glass.h"

class QHBoxLayout;
class QToolButton;

namespace tarnix::panel {

// A capsule-shaped button with its own hover fill; an optional symbol after
// the title.
class ChromeCapsuleButton : public QAbstractButton {
    Q_OBJECT
  public:
    ChromeCapsuleButton(const QString& title, const QFont& font, std::function<QColor()> titleColor,
                        std::function<void()> closure, QWidget* parent = nullptr);

    std::function<void()> closure;
    bool hovering() const { return hovering_; }
    // A symbol drawn after the title ("xmark" on the filter chips).
    void setTrailingSymbol(std::string_view symbol);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::function<QColor()> titleColor_;
    std::string_view symbol_;
    bool hovering_ = false;
};

// The capsule-shaped pop-up of the result header: the selected title and a
// chevron, drawn here.
class ChromeCapsulePopUpButton : public QComboBox {
    Q_OBJECT
  public:
    explicit ChromeCapsulePopUpButton(QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool hovering_ = false;
};

class FilterChipBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShownHeight = 24;

    explicit FilterChipBar(QWidget* parent = nullptr);

    // One chip per filter term of the query, in order; hidden without any.
    void show(const QString& query);
    std::vector<ChromeCapsuleButton*> chips() const;

  Q_SIGNALS:
    // A chip's remove button was pressed.
    void removeTerm(const tarnix::panel::QueryTerm& term);

  private:
    QHBoxLayout* stack_;
};

class PlacesChipView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShownHeight = 28;

    explicit PlacesChipView(QWidget* parent = nullptr);

    // Shown as "in <name>" for a non-empty name; hidden otherwise.
    void show(const std::optional<QString>& name, const std::optional<QString>& path);

    ChromeCapsuleButton* openButton() const { return openButton_; }
    QToolButton* clearButton() const { return clearButton_; }

  Q_SIGNALS:
    // The chip asks for its place in the query; its clear button, to drop it.
    void insertRequested();
    void clearRequested();

  private:
    ChromeCapsuleButton* openButton_;
    QToolButton* clearButton_;
};

class ResultHeaderView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShownHeight = 28;

    explicit ResultHeaderView(QWidget* parent = nullptr);

    void show(const QString& title, bool sortable);
    void setVisible(bool visible) override;

    GlassLabel* label() const { return label_; }
    ChromeCapsulePopUpButton* popup() const { return popup_; }

  Q_SIGNALS:
    void sortChanged(tarnix::panel::ResultSort sort);

  private:
    void changed();

    GlassLabel* label_;
    ChromeCapsulePopUpButton* popup_;
};

class FilterErrorLabel : public GlassLabel {
    Q_OBJECT
  public:
    static constexpr int kShownHeight = 20;

    explicit FilterErrorLabel(QWidget* parent = nullptr);
    void setVisible(bool visible) override;
};

namespace SearchHelp {

// The sixteen lines of the query syntax cheat sheet.
QStringList lines();
// A new popup holding the cheat sheet, 420 by 324; it closes when the user
// clicks elsewhere.
std::unique_ptr<QFrame> popover();

}  // namespace SearchHelp

}  // namespace tarnix::panel
