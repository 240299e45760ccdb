// ContextIntake: how context reaches the assistant: documents chosen in the
// open dialog or dropped on the pane, the clipboard's text or the text in a
// clipboard image, and the text selected in the program that was in front
// before the panel opened. The session reads and keeps the sources; the
// intake chooses what to hand it, gathers the outcomes and says them in one
// announcement, keeping in the session's context message what the user must
// read (a refusal, a file read only in part).
//
// Main thread only. Every read runs in the session or the selection reader
// off the main thread and reports back here; a result that arrives after the
// session was reset is dropped.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "assist/reading/selected_text_reader.h"
#include "assist/session/assist_session.h"
#include "assist/window/assist_models.h"
#include "launcher/clipboard/clipboard_history.h"
#include "launcher/clipboard/pasteboard.h"
#include "panel/assist_link.h"

namespace tarnix::assist {

// What adding one file or one clipboard image ended with.
using AssistAttachOutcome = AssistSession::AttachOutcome;

// The session as the intake adds to it.
class AssistIntakeSession {
  public:
    virtual ~AssistIntakeSession() = default;
    // The new source, or none for a blank text (the session then sets its
    // own context message). `truncated`: the text is the first part of one
    // longer than the program reads.
    virtual std::optional<AssistSource> addText(const QString& text, AssistSourceKind kind,
                                                bool truncated = false) = 0;
    // Grows at every reset of the session.
    virtual int generation() const = 0;
    virtual std::optional<QString> contextMessage() const = 0;
    virtual void setContextMessage(std::optional<QString> message) = 0;
};

// The session's reading of files and clipboard images; `done` runs on the
// main thread once the read has ended.
class AssistDocumentAttaching {
  public:
    virtual ~AssistDocumentAttaching() = default;
    virtual void attachDocument(const QUrl& file,
                                std::function<void(AssistAttachOutcome)> done) = 0;
    virtual void addClipboardImage(QByteArray data,
                                   std::function<void(AssistAttachOutcome)> done) = 0;
};

// The reader of the selection in another program; `done` runs on the main
// thread.
class AssistSelectionReading {
  public:
    virtual ~AssistSelectionReading() = default;
    virtual void read(std::optional<platform::ForeignWindow> app,
                      std::function<void(SelectedTextReader::Outcome)> done) = 0;
    // The program of `window`; empty when unknown.
    virtual QString applicationName(const platform::ForeignWindow& window) const = 0;
};

// The PRIMARY selection of the previous program through SelectedTextReader,
// read on `pool`; `appName` names a window's program (empty when unknown).
class PrimarySelectionIntake final : public AssistSelectionReading {
  public:
    PrimarySelectionIntake(platform::selection::PrimarySelectionReader& reader,
                           std::function<QString(const platform::ForeignWindow&)> appName,
                           QThreadPool& pool)
        : reader_(reader), appName_(std::move(appName)), pool_(pool) {}

    void read(std::optional<platform::ForeignWindow> app,
              std::function<void(SelectedTextReader::Outcome)> done) override;
    QString applicationName(const platform::ForeignWindow& window) const override {
        return appName_ ? appName_(window) : QString();
    }

  private:
    platform::selection::PrimarySelectionReader& reader_;
    std::function<QString(const platform::ForeignWindow&)> appName_;
    QThreadPool& pool_;
};

// One announcement for a list of files: "Added a.txt, b.txt. Already added:
// c.txt." followed by every refusal, in order.
QString attachReport(const QStringList& added, const QStringList& alreadyAdded,
                     const QStringList& refused);
// Whether that report stays in the context column: a refusal, or a file
// that was read only in part or whose text was recognized.
bool keepsAttachReport(const QStringList& added, const QStringList& refused);

struct ContextIntakeParts {
    AssistIntakeSession* session = nullptr;     // required
    launcher::Pasteboard* clipboard = nullptr;  // required
    // Absent until their parts exist: files, images and selections are then
    // not taken.
    AssistDocumentAttaching* documents = nullptr;
    AssistSelectionReading* selection = nullptr;
    // Where the clipboard is read; null: Qt's global pool.
    launcher::ClipboardWorker* clipboardWorker = nullptr;
};

class ContextIntake final : public QObject, public AssistIntake {
    Q_OBJECT
  public:
    static const QString kConcealedClipboard;
    static const QString kEmptyClipboard;
    static const QString kLargeClipboardImage;
    // What is read of the clipboard: its text as much as of a document
    // (the rest is left, and the source says so), a picture up to this.
    static constexpr std::size_t kMaxClipboardImageBytes = 64u << 20;

    explicit ContextIntake(ContextIntakeParts parts, QObject* parent = nullptr);

    void setHost(panel::AssistHost* host, std::function<void(const QString&)> notify) override;

    // The window that was in front before the panel opened, if known.
    std::optional<platform::ForeignWindow> previousApplication() const {
        return host_ ? host_->previousApplication() : std::nullopt;
    }

    void chooseDocument() override;
    void attach(std::vector<QUrl> urls) override;
    void pasteClipboard() override;
    void readSelection() override;
    // None without a selection reader, or when the program is not known.
    std::optional<QString> previousApplicationName() const override;

    // Shows the open dialog over `window` and calls `done` once with the
    // files chosen (empty when cancelled). By default Qt's own dialog,
    // window-modal; tests answer it themselves.
    std::function<void(QWidget* window, std::function<void(std::vector<QUrl>)> done)> openDialog;

  private:
    struct AttachRun;
    void attachNext(const std::shared_ptr<AttachRun>& run);
    void addClipboard(launcher::ClipboardContent content);
    void say(const QString& text) const;
    void keepAndSay(const QString& message);

    ContextIntakeParts parts_;
    panel::AssistHost* host_ = nullptr;
    std::function<void(const QString&)> notify_;
};

}  // namespace tarnix::assist
