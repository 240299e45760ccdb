// TarnixPanel: the floating search window. A frameless, translucent tool
// window that stays on top, is sticky and has no taskbar entry, and never
// becomes a main window. The controller gets every key first
// (keyEquivalentHandler), learns when the window was hidden (didOrderOut)
// and when it lost the focus to another window (focusLost: the click
// outside), except to one of our own popups or menus.
//
// Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include <QUrl>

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

    std::function<void()> didOrderOut;
    std::function<bool(QKeyEvent*)> keyEquivalentHandler;
    std::function<void()> focusLost;
    // Files dropped from another program; true takes the drop.
    std::function<bool(const std::vector<QUrl>&)> filesDropped;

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
    bool shaped_ = false;
    bool systemDrag_ = false;  // the window manager moves or resizes the window
};

}  // namespace tarnix::panel
