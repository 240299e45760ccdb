// The session's documents and clipboard pictures: reading them through the
// document loader with progress and cancellation, adding, reloading and
// removing them.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include "assist/session/assist_session.h"
#include "assist/session/session_passages.h"
#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace {

using Outcome = AssistSession::AttachOutcome;

// A file's path as it is compared: absolute and cleaned.
QString standardizedPath(const QUrl& url) {
    // The cleaning works on the text alone: "/work/a/../a/./report.txt" becomes
    // "/work/a/report.txt". Symbolic links are not followed, so a link and its target count as two
    // files, and a file that no longer exists still has a path to compare.
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

QString fileName(const QUrl& url) {
    return QFileInfo(url.toLocalFile()).fileName();
}

// Composes both names first, so an accented letter stored as one code point equals the same letter
// stored as base and combining accent, as some file systems deliver it. Upper and lower case still
// differ.
bool sameTitle(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Spaces and line breaks alone count as no text, so a picture whose recognition gave " \n" is
// treated as one without text.
bool hasNoText(const AssistSource& source) {
    return trimmedSpaces(source.text).isEmpty();
}

// Wraps an outcome known without reading, so callers get a future whether or not a load was
// needed.
QFuture<Outcome> ready(Outcome outcome) {
    return QtFuture::makeReadyFuture(std::move(outcome));
}

}  // namespace

// Reads already under way are not affected: each holds its own pointer to the loader it started
// with.
void AssistSession::setDocumentLoader(std::shared_ptr<DocumentLoader> loader) {
    loader_ = std::move(loader);
}

// False as well when there is no current backend. The callers ask once, before the read starts,
// and hand the answer to the loader, so a later switch does not change a running read.
bool AssistSession::imageSwitch() {
    const std::optional<AssistBackendDescriptor> descriptor = currentDescriptor();
    return descriptor && descriptor->acceptsImages;
}

// Puts the backend's reason in front of the loader's message, as in "Ollama does not accept
// images. No text was recognized in “photo.png”." Gives nothing for other errors, without a
// backend or when the backend takes images; the caller then shows the loader's message alone.
std::optional<QString> AssistSession::imageRefusal(const AssistError& error) {
    // The case is recognized by the opening words of the message, so the loader's wording and this
    // text must be changed together.
    if (!error.message.startsWith(QLatin1StringView("No text was recognized"))) return std::nullopt;
    const std::optional<AssistBackendDescriptor> descriptor = currentDescriptor();
    if (!descriptor || descriptor->acceptsImages) return std::nullopt;
    return imageRefusalSentence(descriptor->provider) + u' ' + error.message;
}

// Tries the bare file name, then the name with its folder, then lets uniqueTitle settle what still
// collides. With "report.txt" taken, "/work/b/report.txt" becomes "report.txt (b)", while
// "/report.txt" has no folder name to add and becomes "report.txt 2".
QString AssistSession::documentTitle(const QUrl& url) const {
    const QString name = fileName(url);
    if (std::none_of(sources_.begin(), sources_.end(),
                     [&](const AssistSource& s) { return sameTitle(s.title, name); }))
        return name;
    // The inner call gives the folder's path, such as "/work/b", and the outer one its last part,
    // "b". For the root folder that part is empty.
    const QString parent = QFileInfo(QFileInfo(url.toLocalFile()).path()).fileName();
    return uniqueTitle(
        parent.isEmpty() || parent == u'/' ? name : name + QStringLiteral(" (") + parent + u')');
}

// Shared path of attaching, pasting and reloading. It registers the read so that it can be
// cancelled, gives the reader a progress callback and tidies up when the read ends, whatever its
// result. What the result means is left to the caller's own continuation.
QFuture<SourceRead> AssistSession::load(Reader reader) {
    const Uuid loadID = Uuid::random();
    const std::shared_ptr<ReadCancellation> cancellation = ReadCancellation::make();
    // A progress text may still be queued when the session is destroyed; the guarded pointer is
    // then null and the text is dropped.
    QPointer<AssistSession> self(this);
    // Called on the reading thread: only hops to the main thread, where the
    // text shows while its load is still in flight.
    LoadProgress progress = [self, loadID](const QString& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, loadID, text] {
                // A text queued just before its load ended can arrive afterwards. Shown then, it
                // would bring back a message that no ending load is left to clear.
                if (self && self->loads_.count(loadID) > 0)
                    self->publish(self->loadingMessage_, std::optional(text),
                                  &AssistSession::loadingMessageChanged);
            },
            Qt::QueuedConnection);
    };
    // Entered before the reader is called, so that cancelLoading can reach the read and its first
    // progress text finds the id in the map.
    loads_.emplace(loadID, cancellation);
    // Passing this object as context runs the continuation on the session's thread, where loads_
    // may be changed, and keeps it from running once the session is destroyed.
    return reader(std::move(progress), cancellation).then(this, [this, loadID](SourceRead read) {
        loads_.erase(loadID);
        // One message serves all loads. When the first of two ends, the message stays, even if it
        // came from that one; the last to end clears it.
        if (loads_.empty())
            publish(loadingMessage_, std::optional<QString>(),
                    &AssistSession::loadingMessageChanged);
        return read;
    });
}

// Sets the flags and returns; the entries stay in the map until each reader gives its result and
// load erases them. Reloads are cancelled along with new documents and pictures.
void AssistSession::cancelLoading() {
    for (const auto& [id, cancellation] : loads_) cancellation->cancel();
}

void AssistSession::addLoadedSource(AssistSource source) {
    // Kept aside because the source is moved into the list before its id is needed for the
    // selection.
    const Uuid id = source.id;
    Q_EMIT willChange();
    sources_.push_back(std::move(source));
    Q_EMIT sourcesChanged();
    // Selected after the source is in the list and announced, so listeners that look up the id
    // find it.
    publish(selectedSourceID_, std::optional(id), &AssistSession::selectedSourceIDChanged);
    closeInspection();
}

// A file already in the list is selected again and not read. Otherwise the file is read, and the
// result passes four gates in order: session generation, cancellation, error, and then adding.
QFuture<AssistSession::AttachOutcome> AssistSession::attachDocument(const QUrl& url) {
    const QString path = standardizedPath(url);
    for (const AssistSource& s : sources_) {
        // Other kinds are skipped before their address is asked for; the path comparison is meant
        // for documents alone.
        if (s.kind.kind() != AssistSourceKind::Case::document ||
            standardizedPath(s.kind.url()) != path)
            continue;
        publish(selectedSourceID_, std::optional(s.id), &AssistSession::selectedSourceIDChanged);
        return ready(Outcome::alreadyAdded(s.title));
    }
    // Remembered for comparison when the read returns; a different value then means the session
    // has moved on, as after a reset, and the source no longer belongs in it.
    const int generation = generation_;
    const bool allowImages = imageSwitch();
    // The reader holds this copy, so the loader stays alive for the read even if the session is
    // given another one meanwhile.
    std::shared_ptr<DocumentLoader> loader = loader_;
    return load([loader, path, allowImages](LoadProgress progress,
                                            std::shared_ptr<ReadCancellation> cancellation) {
               return loader->load(path, std::move(cancellation), std::move(progress), allowImages);
           })
        .then(this, [this, url, generation](SourceRead read) {
            // Checked before cancellation and errors, so a read from before a reset ends as
            // discarded and brings no "Stopped reading" message into the new session.
            if (generation != generation_) return Outcome::discarded();
            if (std::holds_alternative<ReadCancelled>(read))
                return Outcome::failed(QStringLiteral("Stopped reading ") +
                                       curlyQuoted(fileName(url)) +
                                       QStringLiteral("; it was not added."));
            if (const auto* error = std::get_if<AssistError>(&read))
                return Outcome::failed(imageRefusal(*error).value_or(error->message));
            AssistSource source = std::get<AssistSource>(std::move(read));
            // Chosen now and not when the read began, because sources added in the meantime may
            // have taken the name.
            source.title = documentTitle(url);
            const QString title = source.title;
            QString text = title;
            // The note goes into the outcome's text, not into the stored title: "big.log (<note>;
            // questions cover only what was read)". The second half is added just for text cut
            // short or pages without text.
            if (const std::optional<QString> note = source.coverageNote())
                text += QStringLiteral(" (") + *note +
                        (source.truncated || !source.pagesWithoutText.empty()
                             ? QStringLiteral("; questions cover only what was read")
                             : QString()) +
                        u')';
            // Worked out before the source is moved into the list, after which its text and image
            // can no longer be read here.
            const bool imageOnly = source.image && hasNoText(source);
            addLoadedSource(std::move(source));
            // When there is text, the present context message is left standing; addClipboardImage
            // clears it instead.
            if (imageOnly)
                publish(contextMessage_,
                        std::optional(QStringLiteral("No text was recognized in ") + title +
                                      QStringLiteral(". The image is attached.")),
                        &AssistSession::contextMessageChanged);
            scheduleFitEstimate();
            return Outcome::added(text);
        });
}

// Follows the same steps as attachDocument, but without the search for a duplicate, as the bytes
// have no path to compare. Pasting one picture twice adds two sources, told apart by their titles.
QFuture<AssistSession::AttachOutcome> AssistSession::addClipboardImage(const QByteArray& data) {
    const int generation = generation_;
    const bool allowImages = imageSwitch();
    std::shared_ptr<DocumentLoader> loader = loader_;
    return load([loader, data, allowImages](LoadProgress progress,
                                            std::shared_ptr<ReadCancellation> cancellation) {
               return loader->loadImage(data, QStringLiteral("Clipboard image"),
                                        std::move(cancellation), std::move(progress), allowImages);
           })
        .then(this, [this, generation](SourceRead read) {
            if (generation != generation_) return Outcome::discarded();
            if (std::holds_alternative<ReadCancelled>(read))
                return Outcome::failed(
                    QStringLiteral("Stopped reading the clipboard's image; it was not added."));
            if (const auto* error = std::get_if<AssistError>(&read))
                return Outcome::failed(imageRefusal(*error).value_or(error->message));
            AssistSource source = std::get<AssistSource>(std::move(read));
            // Overrides the title the loader gave, so a second picture does not share the name of
            // the first.
            source.title = uniqueTitle(QStringLiteral("Clipboard image"));
            const QString title = source.title;
            const bool imageOnly = source.image && hasNoText(source);
            addLoadedSource(std::move(source));
            publish(contextMessage_,
                    imageOnly ? std::optional(QStringLiteral("No text was recognized in ") + title +
                                              QStringLiteral(". The image is attached."))
                              : std::nullopt,
                    &AssistSession::contextMessageChanged);
            scheduleFitEstimate();
            return Outcome::added(title);
        });
}

// Replaces a document's content in place: id and title stay, so the selection and references to
// the source remain valid. A cancelled or failed read changes nothing but the context message. An
// unknown id or another kind of source gives a finished future and no read.
QFuture<void> AssistSession::reloadDocument(const Uuid& sourceID) {
    const AssistSource* source = findSource(sourceID);
    if (source == nullptr || source->kind.kind() != AssistSourceKind::Case::document)
        return QtFuture::makeReadyFuture();
    // Copied out because the pointer leads into the source list, which may change while the file
    // is read; the continuation gets just the id and the address.
    const QUrl url = source->kind.url();
    const bool allowImages = imageSwitch();
    std::shared_ptr<DocumentLoader> loader = loader_;
    return load([loader, path = standardizedPath(url), allowImages](
                    LoadProgress progress, std::shared_ptr<ReadCancellation> cancellation) {
               return loader->load(path, std::move(cancellation), std::move(progress), allowImages);
           })
        .then(this, [this, sourceID, url](SourceRead read) {
            if (std::holds_alternative<ReadCancelled>(read)) {
                publish(
                    contextMessage_,
                    std::optional(QStringLiteral("Stopped reading ") + curlyQuoted(fileName(url)) +
                                  QStringLiteral(" again; the text read before is kept.")),
                    &AssistSession::contextMessageChanged);
                return;
            }
            if (const auto* error = std::get_if<AssistError>(&read)) {
                publish(contextMessage_, std::optional(error->message),
                        &AssistSession::contextMessageChanged);
                return;
            }
            // Looked up afresh: the source may have been removed during the read, and the result
            // is then dropped without a message.
            AssistSource* stored = findSource(sourceID);
            if (stored == nullptr) return;
            const AssistSource& fresh = std::get<AssistSource>(read);
            // The file's size and date alone are no change of its text.
            const bool changed = stored->text != fresh.text || stored->pages != fresh.pages ||
                                 stored->pagesWithoutText != fresh.pagesWithoutText ||
                                 stored->pageCount != fresh.pageCount ||
                                 stored->truncated != fresh.truncated ||
                                 stored->pagesNotRecognized != fresh.pagesNotRecognized ||
                                 stored->image != fresh.image || stored->ocrLines != fresh.ocrLines;
            // The fields are taken over even when the text is the same, so the stored size and
            // date match the file as last read.
            Q_EMIT willChange();
            stored->text = fresh.text;
            // Counted here from the new text, in characters as a reader sees them, instead of
            // copying the loader's count.
            stored->characterCount = graphemeCount(fresh.text);
            stored->truncated = fresh.truncated;
            stored->fileSize = fresh.fileSize;
            stored->pages = fresh.pages;
            stored->pagesWithoutText = fresh.pagesWithoutText;
            stored->pageCount = fresh.pageCount;
            stored->pagesNotRecognized = fresh.pagesNotRecognized;
            stored->fileModified = fresh.fileModified;
            stored->image = fresh.image;
            stored->ocrLines = fresh.ocrLines;
            // A step marks the content as new, from 0 to 1 at the first real change. Stepping it
            // for a mere change of date would make unchanged text look new.
            if (changed) stored->revision += 1;
            Q_EMIT sourcesChanged();
            // Copied because invalidateDerived can take sources out of the list, after which the
            // stored pointer may no longer lead to this document.
            const QString title = stored->title;
            // Has to come before invalidateDerived, which may publish its own notice about a
            // removed calculation; clearing afterwards would wipe that notice.
            publish(contextMessage_, std::optional<QString>(),
                    &AssistSession::contextMessageChanged);
            if (!changed) return;
            // The open passage may show text that is no longer in the document, so it is closed.
            // Passages whose id starts with P are left open.
            if (inspectedPassage_ && inspectedPassage_->sourceID == sourceID &&
                !inspectedPassage_->id.startsWith(u'P'))
                publish(inspectedPassage_, {}, &AssistSession::inspectedPassageChanged);
            invalidateDerived(sourceID, curlyQuoted(title) + QStringLiteral(" changed on disk"));
            scheduleFitEstimate();
        });
}

// Takes the source out, then everything that refers to it. An id that is not in the list skips the
// removal and the announcement but still runs the clean-up of cache, selection and open passage.
void AssistSession::removeSource(const Uuid& sourceID) {
    const auto first = std::find_if(sources_.begin(), sources_.end(),
                                    [&](const AssistSource& s) { return s.id == sourceID; });
    // A full copy, since erasing invalidates the iterator while kind and title are still needed
    // below.
    const std::optional<AssistSource> removed =
        first == sources_.end() ? std::nullopt : std::optional(*first);
    if (removed) {
        Q_EMIT willChange();
        std::erase_if(sources_, [&](const AssistSource& s) { return s.id == sourceID; });
        Q_EMIT sourcesChanged();
        // A calculation, comparison or check is itself derived, so just its remembered inputs are
        // emptied. Any other source may have such results built on it, and these are invalidated
        // with the reason for the notice.
        switch (removed->kind.kind()) {
            case AssistSourceKind::Case::calculation:
                calculationInputs_.clear();
                break;
            case AssistSourceKind::Case::comparison:
                comparisonInputs_.clear();
                break;
            case AssistSourceKind::Case::check:
                checkInputs_.clear();
                break;
            default:
                invalidateDerived(sourceID,
                                  curlyQuoted(removed->title) + QStringLiteral(" was removed"));
        }
    }
    passageCache_.erase(sourceID);
    // Comes after the derived sources are gone, so the last one left is a source that stays. With
    // notes, scan and a calculation from the notes, removing the selected notes selects the scan
    // and not the vanished calculation.
    if (selectedSourceID_ == sourceID)
        publish(selectedSourceID_,
                sources_.empty() ? std::optional<Uuid>() : std::optional(sources_.back().id),
                &AssistSession::selectedSourceIDChanged);
    if (inspectedPassage_ && inspectedPassage_->sourceID == sourceID)
        publish(inspectedPassage_, {}, &AssistSession::inspectedPassageChanged);
    // A page pinned from the removed source would point to nothing, so the pin goes with it.
    if (pinnedPage_ && pinnedPage_->sourceID == sourceID)
        publish(pinnedPage_, {}, &AssistSession::pinnedPageChanged);
    scheduleFitEstimate();
    // The row goes without a sound; a keyboard user hears what Delete did.
    if (removed) announce(QStringLiteral("Removed ") + curlyQuoted(removed->title));
}

}  // namespace tarnix::assist
