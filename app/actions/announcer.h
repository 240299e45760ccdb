// Spoken feedback: the one way the program speaks to a screen reader, and
// the texts it speaks for file actions.
//
// Main thread only; announce() from another thread is re-posted to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnix::actions {

class DelayedCall;

class Announcer {
  public:
    virtual ~Announcer() = default;
    // Speaks `text` on `element` (the application when null); an empty
    // text is dropped.
    virtual void announce(const QString& text, QObject* element) = 0;
};

// Speaks through notifications, the one kind of object Orca reads out by
// itself when it appears (renamed labels and alert events are not read: Orca
// drops name changes of labels, and Qt does not pass alerts on). Every text
// is a new notification object, its name fixed, shown inside a one-pixel
// status region of the window the text is about (the active window when it
// is about nothing shown); inside a status region Orca reads the text alone,
// without the word "notification". A notification is hidden when the next
// one comes or its window is hidden (shown again with its window, it would
// be read again); the last few stay, so that a screen reader still finds
// the object it was told about, older ones go.
//
// Paced for listening. A text appears half a second after it is asked for:
// what prompted it (a pane shown, a list filled) sends the screen reader a
// burst of changes, and Orca drops a notification that reaches it with a
// long queue of changes still behind it, so it has to come after them. Then
// one text a second at most: of the texts asked for meanwhile the first
// and the newest are heard (what a key did, then where progress stands, not
// every step; a reader cuts off a text for the next one anyway); the text
// just spoken, again within the next 600 ms, is dropped (a burst of the
// same words from the program, while the same key pressed again by the
// user is heard again).
class AccessibleAnnouncer final : public Announcer {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kSettle{500};
    static constexpr std::chrono::milliseconds kGap{1000};
    static constexpr std::chrono::milliseconds kRepeatWindow{600};
    static constexpr int kKeptNotes = 3;

    // `clock` and `later` are the pacing's time (tests pass their own);
    // by default the steady clock and a timer of the main thread.
    explicit AccessibleAnnouncer(Clock clock = {}, DelayedCall* later = nullptr);
    ~AccessibleAnnouncer() override;
    AccessibleAnnouncer(const AccessibleAnnouncer&) = delete;
    AccessibleAnnouncer& operator=(const AccessibleAnnouncer&) = delete;

    void announce(const QString& text, QObject* element) override;
    // The status region of the last text spoken, and its notification.
    QWidget* statusElement() const { return region_.data(); }
    QWidget* lastNotification() const { return note_.data(); }

  private:
    struct Waiting {
        QString text;
        QPointer<QObject> element;
        std::chrono::steady_clock::time_point askedAt;
    };
    void speakNext();
    void scheduleNext();
    void speak(const QString& text, QObject* element);
    QWidget* regionFor(QWidget* host);
    DelayedCall& later();

    Clock clock_;
    DelayedCall* later_ = nullptr;
    std::unique_ptr<DelayedCall> ownLater_;
    // The first text asked for since the last one spoken, and the newest.
    std::vector<Waiting> waiting_;
    bool firstWaits_ = false;
    std::optional<std::chrono::steady_clock::time_point> spokenAt_;
    QString spoken_;
    QPointer<QWidget> region_;
    QPointer<QWidget> note_;
    // The window of its own for texts while no window of ours is shown.
    QPointer<QWidget> ownWindow_;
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
