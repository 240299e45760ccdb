/*
 * Carries out the commands of the compare, convert, check and calculate tools, joining their
 * models to the conversation context, the clipboard and the controller's notices and focus. Most
 * commands first pass a gate such as comparisonIsCurrent(), which returns the result only if it
 * matches the present texts and otherwise beeps and says why. Results added to the conversation
 * carry the source revisions they were made from. Passages are shown through reveal(), which
 * ignores those from a source that has since changed or gone. Any of the tool models may be null,
 * so each command or its gate tests for that before using one.
 */
#include "assist/window/tool_bridges.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <unordered_map>

#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/assist_calculator.h"
#include "assist/calculation/calculation_worksheet.h"
#include "assist/check/check_model.h"
#include "assist/compare_convert/compare_model.h"
#include "assist/compare_convert/convert_model.h"
#include "assist/compare_convert/text_lines.h"
#include "assist/window/assist_controller.h"

namespace tarnix::assist {

namespace {

// The passage a change is shown by: the original side's for a removal,
// else the changed side's, falling back to the other.
std::optional<AssistPassage> passageOf(const AssistComparison::Change& change) {
    // A removed line exists only on the original side, so that side is tried first; for other
    // kinds the changed side is. The result is empty when neither side has a passage, and callers
    // then show nothing.
    const bool removal = change.kind == AssistComparison::Change::Kind::removed;
    const std::optional<AssistPassage>& first =
        removal ? change.originalPassage : change.changedPassage;
    const std::optional<AssistPassage>& second =
        removal ? change.changedPassage : change.originalPassage;
    return first ? first : second;
}

QString statusText(AssistCheckReport::Status status) {
    switch (status) {
        case AssistCheckReport::Status::met:
            return QStringLiteral("Met");
        case AssistCheckReport::Status::notMet:
            return QStringLiteral("Not met");
        case AssistCheckReport::Status::needsReview:
            return QStringLiteral("Needs review");
    }
    // Reached only by a value outside the enumeration, which then reads as an empty text.
    return {};
}

const QString kMoveFirst = QStringLiteral("Move to a requirement first with Ctrl+G.");

}  // namespace

AssistToolBridges::AssistToolBridges(AssistController& controller, AssistToolContext& context,
                                     AssistToolBridgeParts parts, QObject* parent)
    : QObject(parent), controller_(controller), context_(context), parts_(parts) {}

void AssistToolBridges::announce(const QString& text) {
    controller_.notify(text);
}

void AssistToolBridges::beep() {
    controller_.beep();
}

// The one way a command says no with a reason: the beep comes first, then the notice. An empty
// reason leaves only the beep.
void AssistToolBridges::refuse(const QString& reason) {
    controller_.beep();
    if (!reason.isEmpty()) controller_.notify(reason);
}

// All four copy commands end here, after their gate has passed, so a refused copy leaves the old
// clipboard contents in place.
void AssistToolBridges::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Both the id and the revision must match. A passage from revision 2 of a source that is now at
// revision 3 is dropped silently, since its lines may point at other text.
void AssistToolBridges::reveal(const AssistPassage& passage) {
    for (const AssistSource& source : context_.sources())
        if (source.id == passage.sourceID && source.revision == passage.sourceRevision) {
            context_.reveal(passage);
            return;
        }
}

// ---- Compare ----

const AssistComparison* AssistToolBridges::comparisonIsCurrent() {
    // The pointer returned refers into the model's own comparison, so callers use it at once and
    // don't keep it across calls that may change the model.
    AssistCompareModel* compare = parts_.compare;
    if (compare && compare->comparison() && compare->isCurrent()) return &*compare->comparison();
    // Fewer than two candidates means there is nothing to compare yet; otherwise the result is
    // just out of date, and waiting helps.
    refuse(!compare || compare->candidates().size() < 2
               ? QStringLiteral("Add two texts to compare first.")
               : QStringLiteral(
                     "The texts are being compared again after a change; try again in a moment."));
    return nullptr;
}

void AssistToolBridges::copyComparison() {
    if (const AssistComparison* comparison = comparisonIsCurrent()) {
        copyText(comparison->render(true));
        controller_.notify(QStringLiteral("Copied the comparison"));
    }
}

void AssistToolBridges::useComparisonInConversation() {
    const AssistComparison* comparison = comparisonIsCurrent();
    if (!comparison) return;
    // An empty comparison is refused here, although copyComparison() does copy one.
    if (comparison->changes.empty()) {
        refuse(QStringLiteral("The texts don't differ; there is nothing to add."));
        return;
    }
    // The ids and revisions of the compared texts go along with the rendered text, so the context
    // knows which state it describes. The model's list of pairs is turned into the container the
    // context expects.
    const std::vector<std::pair<Uuid, int>> revisions = parts_.compare->inputRevisions();
    context_.setComparison(comparison->render(false),
                           AssistToolContext::Inputs(revisions.begin(), revisions.end()));
    // The pane is switched before the question field gets the focus, because the field belongs to
    // the conversation.
    controller_.panes().setCurrent(AssistPane::conversation);
    controller_.notify(QStringLiteral("Added the comparison to the context. Ask about it."));
    controller_.focusQuestion();
}

void AssistToolBridges::moveToChange(bool backwards) {
    // Only the gate is wanted here; it has already given the reason when it returns null. Past it,
    // parts_.compare is known to be set.
    if (!comparisonIsCurrent()) return;
    const std::optional<AssistComparison::Change> change = parts_.compare->moveToChange(backwards);
    if (!change) {
        refuse(QStringLiteral("No differences."));
        return;
    }
    // A change without a passage is still announced, for example as "Change 2 of 5", with its two
    // locations; only the jump to the text is left out.
    if (const std::optional<AssistPassage> passage = passageOf(*change)) reveal(*passage);
    controller_.notify(QStringLiteral("Change ") + QString::number(change->id) +
                       QStringLiteral(" of ") +
                       QString::number(parts_.compare->comparison()->changes.size()) +
                       QStringLiteral(": original ") + change->originalLocation +
                       QStringLiteral(" → changed ") + change->changedLocation);
}

// Called for one particular change. A result that is out of date or an unknown id ends quietly,
// without the beep and notice that the moving command gives.
void AssistToolBridges::showChange(int changeID) {
    AssistCompareModel* compare = parts_.compare;
    if (!compare || !compare->isCurrent() || !compare->comparison()) return;
    for (const AssistComparison::Change& change : compare->comparison()->changes) {
        if (change.id != changeID) continue;
        // A copy: selecting publishes, and the views may read the model again.
        const AssistComparison::Change shown = change;
        compare->select(changeID);
        if (const std::optional<AssistPassage> passage = passageOf(shown)) reveal(*passage);
        return;
    }
}

void AssistToolBridges::swapComparedTexts() {
    AssistCompareModel* compare = parts_.compare;
    // Without two sides there is nothing to swap, and a beep is the whole answer.
    if (!compare || !compare->sides()) {
        controller_.beep();
        return;
    }
    compare->swapSides();
    // The sides are read again after the swap, so the notice names them in their new order.
    if (const std::optional<AssistCompareModel::Sides> sides = compare->sides())
        controller_.notify(QStringLiteral("Comparing “") + sides->original.title +
                           QStringLiteral("” with “") + sides->changed.title + QStringLiteral("”"));
}

// ---- Convert ----

std::optional<AssistToolBridges::Conversion> AssistToolBridges::conversionIsCurrent() {
    // Gives the output, conversion and source together as copies, so the caller can change the
    // context without losing them. All of them must be there and the model must be current;
    // otherwise the rest of the method picks the reason for refusing.
    AssistConvertModel* convert = parts_.convert;
    if (convert) {
        const std::optional<AssistConversionResult>& result = convert->result();
        // The user's own choice goes before the suggested conversion.
        const std::optional<AssistConversion> conversion =
            convert->conversionChoice() ? convert->conversionChoice() : convert->suggested();
        const std::optional<AssistSource> source = convert->source();
        if (convert->isCurrent() && result && result->output && conversion && source)
            return Conversion{*result->output, *conversion, *source};
    }
    // The order of these reasons matters. Work in progress comes first, since an older result may
    // still be held; then a conversion that gave no output, whose summary is the reason; then a
    // text without a usable conversion; and last no text at all.
    if (convert && convert->isConverting())
        refuse(QStringLiteral("Converting again after a change; try again in a moment."));
    else if (convert && convert->result() && !convert->result()->output)
        refuse(convert->result()->summary);
    else if (convert && !convert->candidates().empty())
        refuse(QStringLiteral("Choose a conversion first."));
    else
        refuse(QStringLiteral("Add a text to convert first."));
    return std::nullopt;
}

void AssistToolBridges::copyConversion() {
    if (const std::optional<Conversion> current = conversionIsCurrent()) {
        copyText(current->output);
        controller_.notify(QStringLiteral("Copied the result"));
    }
}

void AssistToolBridges::addConversionToContext() {
    const std::optional<Conversion> current = conversionIsCurrent();
    if (!current) return;
    // The new source is titled after the conversion and its origin, in the form "conversion —
    // source title".
    const std::optional<AssistSource> added =
        context_.addText(current->output, AssistSourceKind::converted(),
                         AssistConverter::title(current->conversion) + QStringLiteral(" — ") +
                             current->source.title);
    // When the context takes no text, the hold and the notice are skipped, so nothing claims that
    // a source was added.
    if (!added) return;
    // The new text is selected; the pane keeps converting the one it converted.
    parts_.convert->setHold(AssistConvertModel::Hold{current->source.id, added->id});
    controller_.notify(QStringLiteral("Added “") + added->title +
                       QStringLiteral("” to the context"));
}

void AssistToolBridges::showConversionError() {
    AssistConvertModel* convert = parts_.convert;
    // The error's place counts only while the result is current; an older one could point at lines
    // that have moved. A missing model, an old result and a conversion without an error position
    // all end in the same beep.
    const std::optional<AssistPassage> passage =
        convert && convert->isCurrent() ? convert->errorPassage() : std::nullopt;
    if (!passage) {
        controller_.beep();
        return;
    }
    reveal(*passage);
    controller_.notify(passage->sourceTitle + QStringLiteral(", ") + passage->detailLabel());
}

// ---- Check ----

const AssistCheckReport* AssistToolBridges::checkIsCurrent() {
    // Works like comparisonIsCurrent(), with one more step on failure. The pointer refers into the
    // model's report and shouldn't be kept across calls that change the model.
    AssistCheckModel* check = parts_.check;
    if (check && check->report() && check->isCurrent()) return &*check->report();
    // The check is scheduled before the refusal, so "try again in a moment" has something to wait
    // for.
    if (check) check->schedule();
    refuse(!check || check->candidates().empty()
               ? QStringLiteral("Add the brief and your draft first.")
               : QStringLiteral(
                     "The draft is being checked again after a change; try again in a moment."));
    return nullptr;
}

void AssistToolBridges::copyCheck() {
    if (const AssistCheckReport* report = checkIsCurrent()) {
        copyText(report->text());
        controller_.notify(QStringLiteral("Copied the requirements check"));
    }
}

void AssistToolBridges::useCheckInConversation() {
    const AssistCheckReport* report = checkIsCurrent();
    if (!report) return;
    // A report without requirements is current but of no use to a question, so it is refused and
    // the pane stays as it is.
    if (report->results.empty()) {
        refuse(QStringLiteral("No requirements were found; there is nothing to add."));
        return;
    }
    // The report is stored with the revisions of the texts it was made from, as for a comparison.
    context_.setCheck(report->text(), parts_.check->inputRevisions());
    controller_.panes().setCurrent(AssistPane::conversation);
    controller_.notify(
        QStringLiteral("Added the requirements check to the context. Ask about it."));
    controller_.focusQuestion();
}

void AssistToolBridges::moveToRequirement(bool backwards) {
    if (!checkIsCurrent()) return;
    AssistCheckModel& check = *parts_.check;
    // Moves the model's selection and returns the requirement now selected. The report is tested
    // again after the move because the total in the notice is read from it.
    const std::optional<AssistCheckReport::Result> result = check.moveToResult(backwards);
    if (!result || !check.report()) {
        refuse(QStringLiteral("No requirements."));
        return;
    }
    const std::vector<AssistCheckReport::Evidence> evidence = result->evidence();
    // Shows the first evidence if there is any, otherwise the requirement's own passage in the
    // brief, so an unmet requirement still leads somewhere.
    reveal(evidence.empty() ? result->requirement.passage : evidence.front().passage);
    // The first evidence is the one just shown: the next one follows it.
    if (!evidence.empty()) check.nextEvidence();
    // Reads for example "Requirement 3 of 8, Not met: " followed by the requirement's text.
    controller_.notify(QStringLiteral("Requirement ") + QString::number(result->id()) +
                       QStringLiteral(" of ") + QString::number(check.report()->results.size()) +
                       QStringLiteral(", ") + statusText(result->status) + QStringLiteral(": ") +
                       result->requirement.text);
}

void AssistToolBridges::showRequirement(int requirementID) {
    AssistCheckModel* check = parts_.check;
    if (!check || !check->isCurrent() || !check->report()) return;
    for (const AssistCheckReport::Result& result : check->report()->results) {
        if (result.id() != requirementID) continue;
        // Copied before select(), because selecting may replace the report that the loop's
        // reference points into. Returning right after also keeps the loop from going on over a
        // changed list.
        const AssistPassage passage = result.requirement.passage;
        check->select(requirementID);
        reveal(passage);
        return;
    }
}

void AssistToolBridges::showEvidence(int requirementID, int index) {
    AssistCheckModel* check = parts_.check;
    if (!check || !check->isCurrent()) return;
    // The model answers with nothing when that requirement has no such evidence, and then nothing
    // is shown.
    if (const std::optional<AssistCheckReport::Evidence> evidence =
            check->evidence(requirementID, index))
        reveal(evidence->passage);
}

void AssistToolBridges::swapCheckedTexts() {
    AssistCheckModel* check = parts_.check;
    // The draft is optional in the sides, and a brief alone can't be swapped, so both are
    // required.
    if (!check || !check->sides() || !check->sides()->draft) {
        controller_.beep();
        return;
    }
    check->swapSides();
    // Read again after the swap, and the draft tested again, because the notice names both texts
    // in their new roles.
    if (const std::optional<AssistCheckModel::Sides> sides = check->sides(); sides && sides->draft)
        controller_.notify(QStringLiteral("Checking “") + sides->draft->title +
                           QStringLiteral("” against the brief “") + sides->brief.title +
                           QStringLiteral("”"));
}

void AssistToolBridges::showCurrentRequirementInBrief() {
    if (!checkIsCurrent()) return;
    // Being current doesn't mean that a requirement is selected; without one the user is told how
    // to move to it.
    const std::optional<AssistCheckReport::Result> current = parts_.check->current();
    if (!current) {
        refuse(kMoveFirst);
        return;
    }
    // Goes to the brief even if the requirement has evidence in the draft, unlike
    // moveToRequirement(), which prefers the evidence.
    reveal(current->requirement.passage);
    controller_.notify(QStringLiteral("R") + QString::number(current->id()) +
                       QStringLiteral(" in the brief, ") + current->requirement.location);
}

void AssistToolBridges::showNextEvidence() {
    if (!checkIsCurrent()) return;
    const std::optional<AssistCheckReport::Result> current = parts_.check->current();
    if (!current) {
        refuse(kMoveFirst);
        return;
    }
    // Each call steps the model on to the next evidence. After moveToRequirement() has shown the
    // first one, this continues from there.
    const std::optional<AssistCheckReport::Evidence> evidence = parts_.check->nextEvidence();
    // The requirement is named in the refusal, for example "R4 has no lines in the draft to
    // show.", since the selection itself is fine.
    if (!evidence) {
        refuse(QStringLiteral("R") + QString::number(current->id()) +
               QStringLiteral(" has no lines in the draft to show."));
        return;
    }
    reveal(evidence->passage);
    controller_.notify(evidence->label);
}

// ---- Calculate ----

// The line edit of an amount cell being typed in, if any.
QLineEdit* AssistToolBridges::amountEditor() const {
    // Four things must hold: the focused widget is a line edit, the amount table exists, the edit
    // lies inside it, and its window is the controller's host window. A line edit elsewhere, such
    // as a search field, gives null.
    QWidget* table = controller_.focusTargets().amountTable;
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!table || !editor || !table->isAncestorOf(editor)) return nullptr;
    QWidget* window = controller_.hostWindow();
    return window && editor->window() == window ? editor : nullptr;
}

void AssistToolBridges::endAmountEdit() {
    // Giving the table the focus takes it from the cell's editor and so ends the typing. A
    // non-null editor also proves that amountTable is set, which makes the call possible.
    if (amountEditor()) controller_.focusTargets().amountTable->setFocus(Qt::OtherFocusReason);
}

bool AssistToolBridges::calculationIsCurrent() {
    // Typing comes first, because a half-typed amount isn't part of the worksheet yet. Text that
    // doesn't parse in the user's locale refuses the command and leaves the editor open; an empty
    // cell or a valid amount ends the edit, and the checks go on.
    if (QLineEdit* editor = amountEditor()) {
        const QString typed = editor->text().trimmed();
        if (!typed.isEmpty() && !AmountExtractor::parseTyped(typed, QLocale())) {
            refuse(QStringLiteral(
                "Finish the amount you are typing first (Enter), or press Escape to cancel it."));
            return false;
        }
        endAmountEdit();
    }
    AssistCalculationWorksheet* worksheet = parts_.worksheet;
    if (!worksheet) {
        controller_.beep();
        return false;
    }
    // The revisions now in the context, by source id, for comparison with those the worksheet
    // read.
    std::unordered_map<Uuid, int, UuidHash> present;
    for (const AssistSource& source : context_.sources()) present[source.id] = source.revision;
    // The worksheet must have finished reading, and each source it read must still be there at the
    // same revision. If it read revision 2 and the context holds 3, or the source was removed, the
    // amounts are out of date. A source it hasn't read doesn't count against it here.
    bool current = !worksheet->isReading();
    for (const auto& [id, revision] : worksheet->inputRevisions()) {
        const auto found = present.find(id);
        if (found == present.end() || found->second != revision) current = false;
    }
    if (!current)
        refuse(
            QStringLiteral("Amounts are being read again after a change; try again in a moment."));
    return current;
}

void AssistToolBridges::toggleCalculation() {
    AssistCalculationWorksheet* worksheet = parts_.worksheet;
    if (!worksheet) {
        controller_.beep();
        return;
    }
    // Done while the old pane is still showing, so the focus isn't left in a widget that is about
    // to disappear.
    if (!worksheet->isShown()) controller_.moveFocusOutOfLeavingPane();
    worksheet->setShown(!worksheet->isShown());
    AssistFocusTargets& focus = controller_.focusTargets();
    // Drops an announcement still waiting from an earlier opening; otherwise opening and closing
    // quickly could announce the pane late or twice.
    disconnect(calculateAnnouncement_);
    if (worksheet->isShown()) {
        // Records when the amounts should get the focus and which widget had it at that moment,
        // for the code that later moves it.
        focus.focusAmountsRequested = QDateTime::currentDateTime();
        focus.focusAmountsFrom = QApplication::focusWidget();
        announceCalculatePane();
    } else {
        // A request that hasn't been met is withdrawn, so the amounts can't take the focus back
        // from the question field.
        focus.focusAmountsRequested.reset();
        controller_.notify(QStringLiteral("Conversation"));
        controller_.focusQuestion();
    }
}

void AssistToolBridges::announceCalculatePane() {
    AssistCalculationWorksheet* worksheet = parts_.worksheet;
    // The pane reads the context when it opens: until then no rows says
    // nothing about the documents.
    if (worksheet->entries().empty() && !worksheet->isUpToDate()) {
        // Waits for a pass that leaves the worksheet up to date. A pass that finishes without that
        // keeps the connection for the next one, and a pane hidden meanwhile ends the wait without
        // a notice.
        calculateAnnouncement_ =
            connect(worksheet, &AssistCalculationWorksheet::passFinished, this, [this, worksheet] {
                if (!worksheet->isShown()) {
                    disconnect(calculateAnnouncement_);
                } else if (worksheet->isUpToDate()) {
                    // Disconnected before the call, so later passes don't announce again. The
                    // second run can't wait once more, since the worksheet is now up to date.
                    disconnect(calculateAnnouncement_);
                    announceCalculatePane();
                }
            });
        return;
    }
    controller_.notify(worksheet->entries().empty()
                           ? QStringLiteral("Calculate. No amounts yet; add a document, or add an "
                                            "amount with Ctrl+Shift+A.")
                           : QStringLiteral("Calculate. Space ticks the selected amount."));
}

void AssistToolBridges::copyCalculation() {
    if (!calculationIsCurrent()) return;
    // The worksheet may have nothing to copy even when it is current; then the clipboard is left
    // alone and only a beep is heard.
    const std::optional<QString> text = parts_.worksheet->copyText();
    if (!text) {
        controller_.beep();
        return;
    }
    copyText(*text);
    controller_.notify(QStringLiteral("Copied the calculation"));
}

void AssistToolBridges::addAmount() {
    AssistCalculationWorksheet* worksheet = parts_.worksheet;
    if (!worksheet) {
        controller_.beep();
        return;
    }
    // An open edit is ended before the new row goes in, so the typing isn't still under way in
    // another cell. Unlike in calculationIsCurrent(), text that doesn't parse doesn't stop the
    // command.
    endAmountEdit();
    worksheet->setShown(true);
    worksheet->addPlaceholder();
    AssistFocusTargets& focus = controller_.focusTargets();
    // The pane sets this callback, so it may be empty; when it is set, calling it now handles the
    // new row at once.
    if (focus.handleAmountRequests) focus.handleAmountRequests();
    controller_.notify(QStringLiteral("Type a label and an amount, then press Return"));
}

void AssistToolBridges::matchStatedTotal() {
    if (!calculationIsCurrent()) return;
    AssistCalculationWorksheet& worksheet = *parts_.worksheet;
    // The outcome is one of three kinds, and only a match carries a total, so outcome.total is
    // read in that case alone.
    const AssistCalculationMatchOutcome outcome = worksheet.matchStatedTotal();
    QString text;
    switch (outcome.kind) {
        case AssistCalculationMatchOutcome::Kind::matched: {
            const AssistAmount& total = *outcome.total;
            text = QStringLiteral("Ticked ") + QString::number(outcome.count) +
                   QStringLiteral(" amounts that add up to “") + total.label +
                   QStringLiteral("” (") +
                   AssistCalculator::money(total.value, total.currency,
                                           std::max(total.fractionDigits, 2), QLocale()) +
                   QStringLiteral(") on ") + total.location() +
                   QStringLiteral(". Check them: a match can be a coincidence.");
            break;
        }
        case AssistCalculationMatchOutcome::Kind::noMatch:
            text = QStringLiteral(
                "No run of consecutive lines adds up exactly to a total the document states. "
                "Tick the amounts yourself.");
            break;
        case AssistCalculationMatchOutcome::Kind::noStatedTotal:
            text =
                QStringLiteral("The context states no total to match. Tick the amounts yourself.");
            break;
    }
    // The same sentence stays in the pane as its message and is announced.
    worksheet.setMessage(text);
    controller_.notify(text);
}

void AssistToolBridges::useCalculationInConversation() {
    if (!calculationIsCurrent()) return;
    AssistCalculationWorksheet& worksheet = *parts_.worksheet;
    const std::optional<QString> text = worksheet.copyText();
    if (!text) {
        controller_.beep();
        return;
    }
    // The text is stored with the revisions it was worked out from. This and the copy happen
    // before the pane is hidden, and the question field gets the focus last, once the conversation
    // is back.
    context_.setCalculation(*text, worksheet.inputRevisions());
    worksheet.setShown(false);
    controller_.notify(QStringLiteral("Added the calculation to the context. Ask about it."));
    controller_.focusQuestion();
}

void AssistToolBridges::showAmount(const AssistCalculationEntry* entry) {
    // No entry, or a row without an amount, has no place in a document, so what was shown before
    // is closed instead of being left as if it belonged to this row.
    if (!entry || !entry->amount) {
        context_.closeInspection();
        return;
    }
    const AssistAmount& amount = *entry->amount;
    // Builds a passage from the amount's own fields, so it can be shown like any other. It carries
    // the source revision, which lets reveal() drop it if the document has changed since the
    // amount was read.
    AssistPassage passage;
    passage.id = amount.id;
    passage.sourceID = amount.sourceID;
    passage.sourceTitle = amount.sourceTitle;
    passage.sourceRevision = amount.sourceRevision;
    // A table row whose quoted cell holds line breaks spans several lines.
    passage.lineStart = amount.line;
    passage.lineEnd =
        amount.line + std::max<int>(0, int(AssistTextLines::lines(amount.lineText).size()) - 1);
    passage.range = amount.lineRange;
    passage.text = amount.lineText;
    passage.page = amount.page;
    passage.recognized = amount.recognized;
    reveal(passage);
}

}  // namespace tarnix::assist

#include "moc_tool_bridges.cpp"
