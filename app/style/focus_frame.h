// The keyboard-focus ring of the views inside a region of a window (the
// assistant's pane, its answer-source control): whichever view there has
// the focus, by Tab or by a click, is drawn with a two-pixel ring in the
// keyboard-focus blue just inside its edge, in light and dark, above what
// it draws itself. One ring follows the focus around the region, its size
// and its place (Qt's focus frame, drawn here).
//
// Main thread only.
#pragma once

#include <QFocusFrame>
#include <QObject>
#include <QPointer>

#include <vector>

namespace tarnix::panel {

class KeyboardFocusRing final : public QFocusFrame {
    Q_OBJECT
  public:
    explicit KeyboardFocusRing(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class KeyboardFocusTracker final : public QObject {
    Q_OBJECT
  public:
    // The ring follows the focus inside `regions` (a region's own focus
    // too); it goes with the first region.
    explicit KeyboardFocusTracker(std::vector<QWidget*> regions);

    void addRegion(QWidget* region);
    // The view the ring is drawn around now (the scroll area of a view that
    // is its whole content); none while the focus is elsewhere.
    QWidget* ringedView() const;

  private:
    void follow(QWidget* focus);

    std::vector<QPointer<QWidget>> regions_;
    QPointer<KeyboardFocusRing> ring_;
};

}  // namespace tarnix::panel
