/*
 * Takes in context from files, the clipboard and another program's selection, hands it to the
 * session, and tells the user how it went. Each read is started on the main thread and ends in a
 * callback there. Callbacks hold the intake through a QPointer, and the clipboard and selection
 * paths also compare the session's generation, so a late result cannot land in a reset session.
 * Outcomes are spoken through the notify function; those the user must still be able to read are
 * stored as the session's context message too. The host must be set before a dialog can open,
 * since it supplies the window.
 */
#include "assist/window/context_intake.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QThreadPool>

#include "assist/reading/text_document_loader.h"
#include "launcher/clipboard/clipboard_history.h"

namespace tarnix::assist {

using launcher::ClipboardContent;
using launcher::ClipboardWant;

const QString ContextIntake::kConcealedClipboard = QStringLiteral(
    "The clipboard holds a concealed item (for example a password), so Tarnix won't read it.");
const QString ContextIntake::kEmptyClipboard =
    QStringLiteral("The clipboard has no text or image to add.");
// The figure in this text repeats kMaxClipboardImageBytes (64u << 20, or 67,108,864 bytes); change
// both together.
const QString ContextIntake::kLargeClipboardImage =
    QStringLiteral("The clipboard's picture is larger than 64 MB, so Tarnix won't read it.");

QString attachReport(const QStringList& added, const QStringList& alreadyAdded,
                     const QStringList& refused) {
    QStringList parts;
    if (!added.isEmpty())
        parts << QStringLiteral("Added ") + added.join(QStringLiteral(", ")) + '.';
    if (!alreadyAdded.isEmpty())
        parts << QStringLiteral("Already added: ") + alreadyAdded.join(QStringLiteral(", ")) + '.';
    parts << refused;
    return parts.join(' ');
}

// Partial reads and recognized text are detected by wording inside the notes, so these two phrases
// must stay identical to those in the outcome texts. If they drift apart, the report is still
// spoken but no longer kept.
bool keepsAttachReport(const QStringList& added, const QStringList& refused) {
    if (!refused.isEmpty()) return true;
    for (const QString& note : added)
        if (note.contains(QLatin1String("questions cover only what was read")) ||
            note.contains(QLatin1String("was recognized from")))
            return true;
    return false;
}

namespace {

void runQtOpenDialog(QWidget* window, std::function<void(std::vector<QUrl>)> done) {
    // Qt's own dialog: the desktop portal's cannot stay above the floating
    // panel. The panel's frame is transient-parent of the dialog.
    auto* dialog = new QFileDialog(window, QStringLiteral("Add a Document to Ask About"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    dialog->setToolTip(QStringLiteral(
        "Choose a text or PDF document (text, Markdown, code, CSV, PDF…) or an image (PNG, JPEG, "
        "HEIC…). Only what you add is used."));
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog frees itself after closing, so nothing else may delete it or keep a pointer to
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The finished signal comes for acceptance and cancelling alike, so `done` also runs on
    // cancel, with an empty list. The dialog still exists at that point and its selection can be
    // read.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         std::vector<QUrl> chosen;
                         if (result == QDialog::Accepted)
                             for (const QUrl& url : dialog->selectedUrls())
                                 if (url.isLocalFile()) chosen.push_back(url);
                         done(std::move(chosen));
                     });
    // Returns at once; the choice arrives later through the finished signal.
    dialog->open();
}

}  // namespace

// The progress of one attach call. The pending callback shares ownership of it, so two overlapping
// calls keep separate lists and reports. `next` is the index of the first file not yet handed out.
struct ContextIntake::AttachRun {
    std::vector<QUrl> urls;
    std::size_t next = 0;
    QStringList added;
    QStringList alreadyAdded;
    QStringList refused;
};

ContextIntake::ContextIntake(ContextIntakeParts parts, QObject* parent)
    : QObject(parent), openDialog(runQtOpenDialog), parts_(parts) {}

void ContextIntake::setHost(panel::AssistHost* host, std::function<void(const QString&)> notify) {
    host_ = host;
    notify_ = std::move(notify);
}

void ContextIntake::say(const QString& text) const {
    if (notify_) notify_(text);
}

// Speaks what the session holds after the store, not the argument, so the announcement matches the
// message on display.
void ContextIntake::keepAndSay(const QString& message) {
    parts_.session->setContextMessage(message);
    say(parts_.session->contextMessage().value_or(QString()));
}

void ContextIntake::chooseDocument() {
    QWidget* window = host_ ? host_->hostWindow() : nullptr;
    if (!window) return;
    // Set before the dialog opens and cleared only in the callback, so any replacement for
    // openDialog must call back on cancel as well.
    host_->setModalPresented(true);
    openDialog(window, [self = QPointer(this), panel = QPointer(window)](std::vector<QUrl> chosen) {
        if (!self) return;
        if (self->host_) self->host_->setModalPresented(false);
        if (!chosen.empty()) self->attach(std::move(chosen));
        // The window manager hands the keyboard to any window when the
        // dialog closes: the panel takes it back.
        if (panel && panel->isVisible()) {
            panel->raise();
            panel->activateWindow();
        }
        if (self->host_) self->host_->focusQuestion();
    });
}

void ContextIntake::attach(std::vector<QUrl> urls) {
    if (urls.empty() || !parts_.documents) return;
    auto run = std::make_shared<AttachRun>();
    run->urls = std::move(urls);
    attachNext(run);
}

void ContextIntake::attachNext(const std::shared_ptr<AttachRun>& run) {
    // With two files, the first two calls hand out indexes 0 and 1, and the third finds `next` at
    // 2 and reports.
    if (run->next == run->urls.size()) {
        const QString report = attachReport(run->added, run->alreadyAdded, run->refused);
        // A report not worth keeping clears the previous context message, so an old refusal does
        // not outlive a later successful run.
        parts_.session->setContextMessage(
            keepsAttachReport(run->added, run->refused) ? std::optional(report) : std::nullopt);
        say(report);
        return;
    }
    // The index moves on before the read starts, so the run stays correct even if the callback
    // fires immediately.
    const QUrl file = run->urls[run->next++];
    // One file at a time, so the report follows the order of the list.
    parts_.documents->attachDocument(file,
                                     [self = QPointer(this), run](AssistAttachOutcome outcome) {
                                         if (!self) return;
                                         using C = AssistAttachOutcome::Kind;
                                         switch (outcome.kind) {
                                             case C::added:
                                                 run->added << outcome.text;
                                                 break;
                                             case C::alreadyAdded:
                                                 run->alreadyAdded << outcome.text;
                                                 break;
                                             case C::failed:
                                                 run->refused << outcome.text;
                                                 break;
                                             case C::discarded:
                                                 // Ends the whole run: the remaining files are not
                                                 // read, and no report is made, even for files
                                                 // already added.
                                                 return;
                                         }
                                         self->attachNext(run);
                                     });
}

void ContextIntake::pasteClipboard() {
    // The clipboard is another program's, of any size: it is read off the
    // main thread, no more of it than of a document.
    const int generation = parts_.session->generation();
    // The job holds `board` as a plain pointer, so the clipboard object must outlive it. `self` is
    // only carried through the worker and is dereferenced on the main thread alone.
    auto job = [self = QPointer<ContextIntake>(this), board = parts_.clipboard, generation] {
        ClipboardWant want;
        want.textBytes = std::size_t(TextDocumentLoader::readLimit);
        want.textPrefix = true;
        // The same hints the clipboard history asks for, because its isConcealed judges this
        // content later.
        want.hintTypes = launcher::ClipboardHistory::captureWant().hintTypes;
        want.dataTypes = {"image/png", "image/tiff"};
        want.dataBytes = kMaxClipboardImageBytes;
        ClipboardContent content = board->read(want);
        // Back on the main thread through the application object, which
        // outlives the job; dropped there when the intake is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, content = std::move(content)]() mutable {
                // The generation taken when the paste began is compared here, so a reset during
                // the read drops the content.
                if (self && self->parts_.session->generation() == generation)
                    self->addClipboard(std::move(content));
            },
            Qt::AutoConnection);
    };
    if (parts_.clipboardWorker)
        parts_.clipboardWorker->run(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

void ContextIntake::addClipboard(ClipboardContent content) {
    // Must come first: a concealed item usually carries text, which the next branch would add.
    if (launcher::ClipboardHistory::isConcealed(content)) return keepAndSay(kConcealedClipboard);
    // Text wins: an image copied with its file name adds the name.
    if (content.text) {
        // A blank text yields no source and no announcement here, as the session sets its own
        // message.
        if (parts_.session->addText(QString::fromStdString(*content.text),
                                    AssistSourceKind::clipboard(), content.textCut))
            say(QStringLiteral("Added clipboard text"));
        return;
    }
    // Tested before the empty case, so an oversized picture that arrives without bytes is not
    // reported as an empty clipboard.
    if (content.dataType && content.dataTooLarge) return keepAndSay(kLargeClipboardImage);
    if (!content.dataType || content.data.empty()) return keepAndSay(kEmptyClipboard);
    if (!parts_.documents) return;
    parts_.documents->addClipboardImage(
        QByteArray::fromStdString(content.data),
        [self = QPointer(this)](AssistAttachOutcome outcome) {
            // A picture already added or discarded passes without a word; only success and failure
            // are announced.
            if (!self) return;
            if (outcome.kind == AssistAttachOutcome::Kind::added)
                self->say(QStringLiteral("Added ") + outcome.text +
                          QStringLiteral(" as recognized text"));
            else if (outcome.kind == AssistAttachOutcome::Kind::failed)
                self->keepAndSay(outcome.text);
        });
}

std::optional<QString> ContextIntake::previousApplicationName() const {
    const std::optional<platform::ForeignWindow> app = previousApplication();
    if (!app || !parts_.selection) return std::nullopt;
    const QString name = parts_.selection->applicationName(*app);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

void ContextIntake::readSelection() {
    if (!parts_.selection) return;
    const std::optional<platform::ForeignWindow> app = previousApplication();
    const int generation = parts_.session->generation();
    // `app` may be none and is still passed on; the reader decides what to answer.
    parts_.selection->read(
        app, [self = QPointer(this), generation](SelectedTextReader::Outcome outcome) {
            if (!self || self->parts_.session->generation() != generation) return;
            if (outcome.kind == SelectedTextReader::Outcome::Case::text) {
                if (self->parts_.session->addText(outcome.text,
                                                  AssistSourceKind::selection(outcome.app)))
                    self->say(QStringLiteral("Added the selection from ") + outcome.app);
                return;
            }
            if (const std::optional<QString> message = SelectedTextReader::message(outcome))
                self->keepAndSay(*message);
        });
}

// The program's name is looked up here, on the calling thread, before the read goes to the pool.
// The reader and the pool are held by reference and must outlive the read.
void PrimarySelectionIntake::read(std::optional<platform::ForeignWindow> app,
                                  std::function<void(SelectedTextReader::Outcome)> done) {
    std::optional<PreviousApplication> previous;
    if (app) previous = PreviousApplication{{app->id, app->pid}, applicationName(*app)};
    // Has no parent, so it survives until the read ends and then deletes itself.
    auto* watcher = new QFutureWatcher<SelectedTextReader::Outcome>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done)] {
                         // Deletion waits for the event loop, so result() on the next line is
                         // still valid.
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    // Set after the connection, so a read that ends quickly cannot finish unnoticed.
    watcher->setFuture(SelectedTextReader::read(previous, reader_, pool_));
}

}  // namespace tarnix::assist

#include "moc_context_intake.cpp"
