// Spoken feedback: the one way the program speaks to a screen reader, and
// the texts it speaks for file actions.
//
// Main thread only; announce() from another thread is re-posted to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace tarnix::actions {

class Announcer {
  public:
    virtual ~Announcer() = default;
    // Speaks `text` on `element` (the application when null); an empty
    // text is dropped.
    virtual void announce(const QString& text, QObject* element) = 0;
};

// Speaks through a live status element: a one-pixel label nobody sees whose
// accessible name becomes the text, then an alert on it, which a running
// screen reader reads out. The element sits in the window of the element
// the text is about (so it is read with that window), else in a window of
// its own.
class AccessibleAnnouncer final : public Announcer {
  public:
    AccessibleAnnouncer() = default;
    ~AccessibleAnnouncer();
    AccessibleAnnouncer(const AccessibleAnnouncer&) = delete;
    AccessibleAnnouncer& operator=(const AccessibleAnnouncer&) = delete;

    void announce(const QString& text, QObject* element) override;
    // The status element of the last announcement, for tests.
    QWidget* statusElement() const { return status_.data(); }

  private:
    QPointer<QWidget> status_;
};

// Keeps every announcement, for tests.
class RecordingAnnouncer final : public Announcer {
  public:
    void announce(const QString& text, QObject* element) override;
    std::vector<QString> texts;
};

// The process's announcer: an AccessibleAnnouncer unless replaced (tests).
namespace AccessibilityAnnouncer {
void announce(const QString& text, QObject* element = nullptr);
// Replaces the announcer; null restores the default. Returns the previous.
Announcer* install(Announcer* announcer);
}  // namespace AccessibilityAnnouncer

}  // namespace tarnix::actions
