// Spoken feedback: the one way the program speaks to a screen reader, and
// the texts it speaks for file actions.
//
// Main thread only; announce() from another thread is re-posted to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace tarnix::actions {

class Announcer {
  public:
    virtual ~Announcer() = default;
    // Speaks `text` on `element` (the application when null); an empty
    // text is dropped.
    virtual void announce(const QString& text, QObject* element) = 0;
};

// Raises an accessibility alert on the element so that a running screen
// reader speaks it; callers pass an element whose accessible name is the
// text (the HUD's title) or none.
class AccessibleAnnouncer final : public Announcer {
  public:
    void announce(const QString& text, QObject* element) override;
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
