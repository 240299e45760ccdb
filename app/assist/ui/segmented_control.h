// AssistSegmentedControl: the assistant's small, flat, single-choice
// switch (the pane switch, the page-or-text switch, the answer-source
// control). The owner keeps the state: a click reports the chosen index
// through onSelect and the control shows `selected` only when the owner
// sets it. The titles are fixed when the control is made.
//
// For the keyboard and a screen reader it is one choice among radio
// buttons: the control is one stop of the focus ring (the focus goes to the
// chosen segment, else the first), the arrow keys, Home and End choose
// another (the focus follows the owner's choice) and Space chooses the
// focused one; each segment reads as a radio button, checked while chosen.
//
// Checkable QToolButtons in an exclusive QButtonGroup. Main thread only.
#pragma once

#include <QButtonGroup>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "style/glass.h"

namespace tarnix::assist {

// The selected segment's fill: white in light, RGB 87, 87, 93 in dark.
inline constexpr panel::Glass::Palette kSelectedBezel{0xFFFFFF, 0x57575D, {}, {}};

class AssistSegmentedControl final : public QWidget {
    Q_OBJECT
  public:
    // fillsWidth: the segments share the offered width equally; otherwise
    // the control keeps its natural width.
    AssistSegmentedControl(std::vector<QString> titles, bool fillsWidth, QWidget* parent = nullptr);

    // Shows `index` as chosen (-1: none), only when it differs from what is
    // shown.
    void setSelected(int index);
    int selected() const { return selected_; }
    void setAccessibilityLabel(const QString& label);
    void setHelp(const QString& help);
    // The fill of the selected segment and, when given, its title's colour
    // (the answer-source control: the accent with the accent's text colour).
    void setSelectedBezel(panel::Glass::Palette bezel,
                          std::optional<panel::Glass::Palette> ink = std::nullopt);
    // The colour of a segment's title.
    QColor segmentInk(int index) const;

    std::function<void(int)> onSelect;

    QToolButton* segment(int index) const;
    int count() const { return int(buttons_.size()); }
    // The fill a segment is painted with: the selected bezel when chosen,
    // none otherwise (the control's resting fill shows through).
    std::optional<panel::Glass::Palette> segmentFill(int index) const;
    // How often a selection was applied, for tests of the "only when it
    // differs" rule.
    int selectionChanges() const { return selectionChanges_; }
    // A key on the focused segment `from`: an arrow, Home or End reports
    // the segment it chooses; false for any other key.
    bool chooseByKey(int from, int key);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showChecked();
    QButtonGroup group_;
    int selected_ = -1;
    std::vector<QToolButton*> buttons_;
    panel::Glass::Palette bezel_ = kSelectedBezel;
    std::optional<panel::Glass::Palette> ink_;
    int selectionChanges_ = 0;
};

}  // namespace tarnix::assist
