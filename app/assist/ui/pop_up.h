// AssistPopUp: the choice menus of the assistant's tool panes. A pane
// describes its menu as a value on every update (items, chosen tag,
// labels) and applies it to its live AssistPopUpButton, which rebuilds the
// menu only when the items differ, registers itself in the focus registry,
// and reports the user's choice by tag. sourceItems() names the context's
// sources so that equal titles stay apart.
//
// A QComboBox over a QStandardItemModel (disabled items, tool tips,
// separators); the shown title is elided in the middle. Main thread only.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "assist/sources/assist_source.h"
#include "assist/ui/focus_targets.h"

class QStandardItemModel;

namespace tarnix::assist {

class AssistPopUpButton;

struct AssistPopUp {
    struct Item {
        QString title;
        int tag = 0;
        bool enabled = true;
        bool isSeparator = false;
        std::optional<QString> toolTip;

        bool operator==(const Item&) const = default;
    };

    std::vector<Item> items;
    std::optional<int> selectedTag;  // none: the button keeps what it shows
    QString accessibilityLabel;
    QString help;
    AssistFocusTargets* focus = nullptr;
    // Stores the live button in the pane's slot of the registry.
    std::function<void(AssistPopUpButton*)> registerButton;
    std::function<void(int tag)> onSelect;

    // One item per source, tagged with its position; a shared title gets the
    // detail that sets it apart: its place, its length, or its position
    // among the sources of that title.
    static std::vector<Item> sourceItems(std::span<const AssistSource> sources);
    // The items with the one tagged `tag` shown but not to be chosen, its
    // tool tip saying why: two menus that must name different sources, so
    // that a choice in one (an arrow key passing over an item, too) never
    // moves the other.
    static std::vector<Item> withTaken(std::vector<Item> items, std::optional<int> tag,
                                       const QString& why);
};

class AssistPopUpButton final : public QComboBox {
    Q_OBJECT
  public:
    explicit AssistPopUpButton(QWidget* parent = nullptr);

    // Brings the button in line with the value (see AssistPopUp).
    void apply(const AssistPopUp& value);

    QPointer<AssistFocusTargets> focus;
    const std::vector<AssistPopUp::Item>& appliedItems() const { return items_; }
    // How often the menu was built, for tests of the "only when it differs"
    // rule.
    int menuBuilds() const { return menuBuilds_; }
    // The title as drawn in a given width: the middle gives way first.
    QString shownTitle(int width) const;

    void showPopup() override;

  protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The open menu in the button's colours (light or dark).
    void dressMenu();

    QStandardItemModel* model_;
    std::vector<AssistPopUp::Item> items_;
    std::function<void(int)> onSelect_;
    int menuBuilds_ = 0;
};

}  // namespace tarnix::assist
