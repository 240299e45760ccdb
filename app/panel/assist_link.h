// AssistLink: what the panel asks of the assistant it hosts. The
// Application makes the assistant's controller and hands it to the panel
// through its Options; without one, Ctrl+J has nothing to show.
//
// While the assistant is shown the panel's search field is its question
// field: the panel writes the field's text into the draft question (and the
// assistant every other change of the draft into the field), sends
// the keys it does not keep to handleKey(), Escape to handleEscape() (and
// hides itself when that says false), and the field's Return and Tab to
// submitQuestion() and cycleFocus(). Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

#include "platform/window/window_system.h"

class QKeyEvent;
class QWidget;

namespace tarnix::panel {

// The panel's side, given once by the panel after it has built its views
// (and taken back, null, when the panel goes).
class AssistHost {
  public:
    virtual ~AssistHost() = default;

    // The window that was in front before the panel opened, if known.
    virtual std::optional<platform::ForeignWindow> previousApplication() const = 0;
    // The field gets the focus, caret at the end.
    virtual void focusQuestion() = 0;
    // The field is being edited.
    virtual bool questionIsFocused() const = 0;
    // The settings window's assistant tab.
    virtual void openAssistSettings() = 0;
    // A dialog is up over the panel.
    virtual void setModalPresented(bool up) = 0;
    // The panel while it can show the pane.
    virtual QWidget* hostWindow() const = 0;
    // Hides the panel, the focus given back.
    virtual void dismissOverlay() = 0;
    // The field shows the draft question: sending empties it, a question
    // waiting for the answer source comes back into it.
    virtual void showQuestion(const QString& text) = 0;
};

class AssistLink {
  public:
    virtual ~AssistLink() = default;

    // The assistant's pane (built on first use) and its answer-source
    // control for the query row; the panel shows both only in its assistant
    // view.
    virtual QWidget* view() = 0;
    virtual QWidget* modeControl() = 0;
    virtual void setHost(AssistHost* host) = 0;

    // The keyboard: true when the key was the assistant's.
    virtual bool handleKey(QKeyEvent* event) = 0;
    // True when Escape closed something inside the assistant.
    virtual bool handleEscape() = 0;
    virtual void cycleFocus(bool backwards) = 0;
    virtual void submitQuestion() = 0;

    // Adds the files as documents (read later; the outcome is announced).
    virtual void attach(std::vector<QUrl> urls) = 0;
    virtual QString draftQuestion() const = 0;
    virtual void setDraftQuestion(const QString& text) = 0;
    // A note the context column shows.
    virtual void setContextMessage(const QString& text) = 0;
    // The transcript is drawn again (the pane just became visible).
    virtual void advanceTranscriptVersion() = 0;
    // Stops the answer being given, else the documents being read (the
    // panel goes away with the program).
    virtual void stopAnswering() = 0;
};

}  // namespace tarnix::panel
