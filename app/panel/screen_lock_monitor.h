// ScreenLockMonitor: tells when the desktop's screen lock comes on and goes
// off, from the session bus signal org.freedesktop.ScreenSaver.ActiveChanged
// (GNOME, KDE, Xfce and others send it). Without a session bus, or without a
// screen saver service, nothing is ever reported.
//
// Main thread only.
#pragma once

#include <QObject>

namespace tarnix::panel {

class ScreenLockMonitor : public QObject {
    Q_OBJECT
  public:
    explicit ScreenLockMonitor(QObject* parent = nullptr);
    // Whether the session bus signal could be subscribed to.
    bool isListening() const { return listening_; }

  Q_SIGNALS:
    void locked();
    void unlocked();

  private Q_SLOTS:
    void activeChanged(bool active);

  private:
    bool listening_ = false;
};

}  // namespace tarnix::panel
