// TarnixPanel: the floating search window. A frameless, translucent tool
// window that stays on top, is sticky and has no taskbar entry, and never
// becomes a main window. Its events (PanelWindowEvents) go to the
// controller: every key first, the window hidden, the focus lost to another
// window (the click outside), files dropped from another program.
//
// Main thread only.
#pragma once

#include <QWidget>

#include "panel/panel_window_events.h"

class QKeyEvent;
class QMouseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;

namespace tarnix::panel {

class TarnixPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDefaultWidth = 1140;
    static constexpr int kDefaultHeight = 600;
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 400;
    static constexpr int kCornerRadius = 18;

    explicit TarnixPanel(QWidget* parent = nullptr);

    // Where the window's events go; none: keys go to the views, drops are
    // refused. Not owned.
    void setEvents(PanelWindowEvents* events) { events_ = events; }
    PanelWindowEvents* events() const { return events_; }

    // Shapes the window to its rounded card when no compositor draws
    // translucent corners.
    void setShapedCorners(bool shaped);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A press on the background the views leave moves the window; one near
    // its edge resizes it (the window manager does both, so the frameless
    // window moves and resizes as framed ones do).
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void applyMask();

    PanelWindowEvents* events_ = nullptr;
    bool shaped_ = false;
    bool systemDrag_ = false;  // the window manager moves or resizes the window
};

}  // namespace tarnix::panel
