// AssistStatusBar: the strip under the conversation (and under the tool
// panes). Left, what the assistant is doing: while a turn is active a
// spinner, its progress and Stop; else which model answers and whether the
// request stays on this computer; else that no mode is chosen. Right, Copy
// Answer and New Session.
//
// It keeps no state: every change the session publishes redraws it. Main
// thread only.
#pragma once

#include <QWidget>

#include "assist/session/assist_session.h"
#include "assist/window/view_commands.h"

class QAbstractButton;
class QLabel;

namespace tarnix::assist {

class AssistSymbolView;

class AssistStatusBar final : public QWidget {
    Q_OBJECT
  public:
    AssistStatusBar(AssistSession& session, AssistViewCommands& commands, bool inTool,
                    QWidget* parent = nullptr);

    // The progress of a turn: preparing, waiting for the first text (a
    // blank answer is none yet), or generating.
    static QString status(const AssistTurn& turn);

    // What the left side says now, its symbol (empty while a turn is
    // active or no mode is chosen) and the buttons, for the tests.
    QString text() const;
    QString symbol() const;
    bool showsSpinner() const;
    QAbstractButton* stopButton() const { return stop_; }
    QAbstractButton* copyButton() const { return copy_; }
    QAbstractButton* newSessionButton() const { return newSession_; }

  private:
    void refresh();

    AssistSession& session_;
    AssistViewCommands& commands_;
    QWidget* spinner_;
    AssistSymbolView* symbol_;
    QLabel* text_;
    QAbstractButton* stop_;
    QAbstractButton* copy_;
    QAbstractButton* newSession_;
    bool refreshPending_ = false;
};

}  // namespace tarnix::assist
