// PanelWindowEvents: what the panel's window tells the one who drives it
// (the panel controller; a fake in app/testing for the window's tests).
//
// Main thread only.
#pragma once

#include <QUrl>

#include <vector>

class QKeyEvent;

namespace tarnix::panel {

class PanelWindowEvents {
  public:
    virtual ~PanelWindowEvents() = default;
    // A key pressed in the window, before the focused view sees it; true
    // takes it.
    virtual bool keyEquivalent(QKeyEvent* event) = 0;
    // The window was hidden.
    virtual void didOrderOut() = 0;
    // Another window took the focus (the click outside); never one of the
    // program's own popups or menus, nor the window manager moving the window.
    virtual void focusLost() = 0;
    // Local files dropped from another program; true takes the drop.
    virtual bool filesDropped(const std::vector<QUrl>& files) = 0;
};

}  // namespace tarnix::panel
