// AskSelectionCard: the small card the panel shows over the preview when
// the user asks about the selected file (Ctrl+J): a question field, the
// card's own conversation as plain text, and its notices. It holds its own
// session, apart from the assistant pane's, over the same backends and
// mode store.
//
// The host hands it the file and its close handler (`show`): the file
// becomes the session's document source, and Close, Escape and the field's
// cancel stop what runs and call the handler, which hides the host. A
// question asked while the file is read waits for it; a file that gives no
// text is said so at once, and no question is sent without it (it would be
// answered from the model's general knowledge, not from the file). A card
// discarded while its session answers stops the request first, so no late
// answer reaches it. Main thread only.
#pragma once

#include <QFuture>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "assist/session/assist_session.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarnix::assist {

class AskSelectionCard final : public QWidget {
    Q_OBJECT
  public:
    // Reads a file into a session as a document source; empty: the card
    // asks without it.
    using AttachFile =
        std::function<QFuture<AssistSession::AttachOutcome>(AssistSession&, const QUrl&)>;

    AskSelectionCard(std::unique_ptr<AssistSession> session, AttachFile attach,
                     QWidget* parent = nullptr);
    ~AskSelectionCard() override;

    // The host's entry: the file to ask about and what closing calls.
    void show(const QUrl& file, std::function<void()> onClose);
    // Stops the answer being given (else the reading), then the close handler.
    void close();

    AssistSession& session() const { return *session_; }
    QLineEdit* questionField() const { return field_; }
    // The conversation as plain text, the notices and the status line.
    QPlainTextEdit* transcript() const { return transcript_; }
    QLabel* loadingLine() const { return loading_; }
    QLabel* contextLine() const { return context_; }
    QLabel* statusLine() const { return status_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Where the card's file stands: none handed, being read, read, or giving
    // no text (with why).
    enum class FileState { none, reading, read, unreadable };

    void ask();
    void fileRead(const AssistSession::AttachOutcome& outcome);
    void stopRunning();
    void refresh();

    std::unique_ptr<AssistSession> session_;
    AttachFile attach_;
    std::function<void()> onClose_;
    QLineEdit* field_;
    QLabel* loading_;
    QLabel* context_;
    QPlainTextEdit* transcript_;
    QString shownText_;  // the transcript as rendered, before its long lines are broken
    FileState fileState_ = FileState::none;
    QString fileName_;
    QString unreadable_;          // why the file gives no text
    bool questionWaits_ = false;  // Return while the file was read: asked once it is
    QLabel* status_ = nullptr;    // made last: the card is whole
    bool refreshPending_ = false;
};

}  // namespace tarnix::assist
