// The session's text and derived sources, their edits, corrected recognized
// lines, the page pin and the inspectors.
#include <QPointer>

#include <algorithm>

#include "assist/reading/picture_text.h"
#include "assist/session/assist_session.h"
#include "assist/session/session_passages.h"
#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace {

QString editedReason(const QString& title) {
    return curlyQuoted(title) + QStringLiteral(" was edited");
}

}  // namespace

// Changes to sources_ in this code go through here, so listeners hear willChange while the old
// state still stands and sourcesChanged once the new one is complete. Follow-up work, such as
// removing derived sources or a new estimate, comes after the call.
template <class F>
void AssistSession::changeSources(F change) {
    Q_EMIT willChange();
    change();
    Q_EMIT sourcesChanged();
}

// The pointer leads into sources_ itself. Do not keep it across a step that adds or removes a
// source; look the source up again instead.
AssistSource* AssistSession::findSource(const Uuid& sourceID) {
    const auto it = std::find_if(sources_.begin(), sources_.end(),
                                 [&](const AssistSource& s) { return s.id == sourceID; });
    return it == sources_.end() ? nullptr : &*it;
}

void AssistSession::addBlankText() {
    AssistSource source;
    source.id = Uuid::random();
    source.kind = AssistSourceKind::pasted();
    source.title = defaultTitle(source.kind);
    changeSources([&] { sources_.push_back(source); });
    // The selection is published after the source is in the list, so a listener that looks the ID
    // up finds it.
    publish(selectedSourceID_, std::optional<Uuid>(source.id),
            &AssistSession::selectedSourceIDChanged);
    publish(inspectedPassage_, {}, &AssistSession::inspectedPassageChanged);
    publish(inspectedRequestTurnID_, {}, &AssistSession::inspectedRequestTurnIDChanged);
    scheduleFitEstimate();
}

void AssistSession::updateText(const Uuid& sourceID, const QString& text) {
    AssistSource* source = findSource(sourceID);
    // An unknown or read-only source, or the same text, ends here without a new revision, so
    // results derived from the source stay valid.
    if (source == nullptr || !source->isEditable() || source->text == text) return;
    changeSources([&] {
        source->text = text;
        source->characterCount = graphemeCount(text);
        // The revision must rise before invalidateDerived runs, which compares it with the
        // revision a result was made from.
        source->revision += 1;
    });
    // The reason is built as its own string before the call. invalidateDerived may erase from
    // sources_, after which `source` must not be used.
    invalidateDerived(sourceID, editedReason(source->title));
    scheduleFitEstimate();
}

std::optional<AssistSource> AssistSession::setCalculation(const QString& text,
                                                          DerivedInputs inputs) {
    // Empty text changes nothing: an existing calculation stays, together with its recorded
    // inputs.
    if (text.isEmpty()) return std::nullopt;
    // The inputs map each source's ID to the revision the result was made from. They are replaced
    // even when setDerived finds the text unchanged, so the record follows the latest run.
    calculationInputs_ = std::move(inputs);
    return setDerived(AssistSourceKind::calculation(), text, QStringLiteral("Calculation"));
}

std::optional<AssistSource> AssistSession::setComparison(const QString& text,
                                                         DerivedInputs inputs) {
    if (text.isEmpty()) return std::nullopt;
    comparisonInputs_ = std::move(inputs);
    return setDerived(AssistSourceKind::comparison(), text, QStringLiteral("Comparison"));
}

std::optional<AssistSource> AssistSession::setCheck(const QString& text, DerivedInputs inputs) {
    if (text.isEmpty()) return std::nullopt;
    checkInputs_ = std::move(inputs);
    return setDerived(AssistSourceKind::check(), text, QStringLiteral("Requirements check"));
}

// Looks for a source of this kind and updates it in place, so its ID stays the same when a tool
// runs again. The title is used only when none exists yet. The caller gets a copy, not a link to
// the stored source.
std::optional<AssistSource> AssistSession::setDerived(const AssistSourceKind& kind,
                                                      const QString& text, const QString& title) {
    const auto it = std::find_if(sources_.begin(), sources_.end(),
                                 [&](const AssistSource& s) { return s.kind == kind; });
    if (it == sources_.end()) return addText(text, kind, title);
    AssistSource& source = *it;
    if (source.text != text) {
        changeSources([&] {
            source.text = text;
            source.characterCount = graphemeCount(text);
            source.revision += 1;
        });
        publish(inspectedPassage_, {}, &AssistSession::inspectedPassageChanged);
        publish(inspectedRequestTurnID_, {}, &AssistSession::inspectedRequestTurnIDChanged);
        // A changed text changes what fits, as every other edit does.
        scheduleFitEstimate();
    }
    // This runs for unchanged text too, so adding the same result again still brings it into view.
    publish(selectedSourceID_, std::optional<Uuid>(source.id),
            &AssistSession::selectedSourceIDChanged);
    return source;
}

// Removes the derived results that were made from this source at another revision, then reports
// them in one message. A result recorded at revision 2 stays while the source is at 2 and goes
// once it is at 3.
void AssistSession::invalidateDerived(const Uuid& sourceID, const QString& reason) {
    struct Derived {
        AssistSourceKind kind;
        // A reference, so clearing it below empties the session's own map.
        DerivedInputs& inputs;
        const char* prefix;
        const char* tool;
    };
    const Derived derived[] = {
        {AssistSourceKind::calculation(), calculationInputs_, "The calculation", "Calculate"},
        {AssistSourceKind::comparison(), comparisonInputs_, "The comparison", "Compare"},
        {AssistSourceKind::check(), checkInputs_, "The requirements check", "Check"},
    };
    QStringList notices;
    for (const Derived& d : derived) {
        const auto input = d.inputs.find(sourceID);
        if (input == d.inputs.end()) continue;
        const auto result = std::find_if(sources_.begin(), sources_.end(),
                                         [&](const AssistSource& s) { return s.kind == d.kind; });
        if (result == sources_.end()) continue;
        // Looked up in each pass, because an erase in an earlier pass can move the sources. Null
        // means the source itself is gone, which also counts as a change.
        const AssistSource* touched = findSource(sourceID);
        if (touched != nullptr && touched->revision == input->second) continue;

        // Copied first, since the iterator is no longer valid after the erase.
        const Uuid removed = result->id;
        changeSources([&] { sources_.erase(result); });
        passageCache_.erase(removed);
        // The record goes with its result, so a later edit of any other input does not look for it
        // again.
        d.inputs.clear();
        // If the removed result was selected, the last source left takes its place, or nothing if
        // the list is empty.
        if (selectedSourceID_ == removed)
            publish(selectedSourceID_,
                    sources_.empty() ? std::optional<Uuid>() : std::optional(sources_.back().id),
                    &AssistSession::selectedSourceIDChanged);
        if (inspectedPassage_ && inspectedPassage_->sourceID == removed)
            publish(inspectedPassage_, {}, &AssistSession::inspectedPassageChanged);
        notices << QLatin1StringView(d.prefix) +
                       QStringLiteral(" was removed from the context because ") + reason +
                       QStringLiteral(". Add it again from ") + QLatin1StringView(d.tool) +
                       QStringLiteral(" (Ctrl+Shift+U).");
    }
    // The session holds one context message, so the notices are joined: an edit that removes a
    // comparison and a check gives two sentences. With no removal, the earlier message stays.
    if (!notices.isEmpty())
        publish(contextMessage_, std::optional(notices.join(u' ')),
                &AssistSession::contextMessageChanged);
}

void AssistSession::updateOCRLine(const Uuid& sourceID, int lineID, const QString& text) {
    AssistSource* source = findSource(sourceID);
    if (source == nullptr) return;
    const std::optional<std::vector<AssistRecognizedLine>> imageLines =
        source->image ? std::optional(source->image->lines) : std::nullopt;
    // apply() hands back an edited version to compare with the source, which stays as it is until
    // changeSources below.
    std::optional<OCRLineEdit::Result> edit =
        OCRLineEdit::apply(source->text, source->ocrLines, source->pages, imageLines, lineID, text);
    // No result, or one with the same text and lines, must not raise the revision; that would
    // remove derived results for nothing.
    if (!edit || (edit->text == source->text && edit->lines == source->ocrLines)) return;
    changeSources([&] {
        source->text = std::move(edit->text);
        // Counted from the source, because the text has just been moved out of `edit`.
        source->characterCount = graphemeCount(source->text);
        source->ocrLines = std::move(edit->lines);
        source->pages = std::move(edit->pages);
        if (edit->imageLines && source->image) source->image->lines = std::move(*edit->imageLines);
        source->revision += 1;
    });
    // The passage shown may no longer match its source's text.
    if (inspectedPassage_ && inspectedPassage_->sourceID == sourceID)
        publish(inspectedPassage_, {}, &AssistSession::inspectedPassageChanged);
    invalidateDerived(sourceID, editedReason(source->title));
    scheduleFitEstimate();
}

void AssistSession::pinOpenPage(int page, const Uuid& sourceID) {
    const bool paged = std::any_of(sources_.begin(), sources_.end(), [&](const AssistSource& s) {
        return s.id == sourceID && s.pages.has_value();
    });
    // Only a source with pages can be pinned, and pages count from 1.
    if (!paged || page < 1) return;
    // The session keeps one pin, so a new one replaces the last, even if that was on another
    // source.
    publish(pinnedPage_, std::optional(AssistPagePin{sourceID, page}),
            &AssistSession::pinnedPageChanged);
    publish(contextMessage_,
            std::optional(QStringLiteral("The next question asks about page ") +
                          QString::number(page) + u'.'),
            &AssistSession::contextMessageChanged);
    scheduleFitEstimate();
}

void AssistSession::inspect(const QString& passageID, const Uuid& turnID) {
    const AssistTurn* t = turn(turnID);
    if (t == nullptr) return;
    std::optional<AssistPassage> passage = t->passage(passageID);
    if (!passage) return;
    // Read before the passage is moved away below.
    const Uuid source = passage->sourceID;
    publish(inspectedRequestTurnID_, {}, &AssistSession::inspectedRequestTurnIDChanged);
    publish(inspectedPassage_, std::move(passage), &AssistSession::inspectedPassageChanged);
    // The source may have been removed since the turn. The passage kept in the turn is still
    // shown, and the selection stays where it was.
    if (findSource(source) != nullptr)
        publish(selectedSourceID_, std::optional(source), &AssistSession::selectedSourceIDChanged);
}

void AssistSession::inspectRequest(const Uuid& turnID) {
    const AssistTurn* t = turn(turnID);
    if (t == nullptr || !t->prompt) return;
    // Passage and request are never inspected together: this clears the passage, as inspect()
    // clears the request.
    publish(inspectedPassage_, {}, &AssistSession::inspectedPassageChanged);
    publish(inspectedRequestTurnID_, std::optional(turnID),
            &AssistSession::inspectedRequestTurnIDChanged);
}

}  // namespace tarnix::assist
