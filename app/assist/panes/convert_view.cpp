/*
 * Builds the Convert pane's widgets once and redraws them from the convert model. The constructor
 * lays out pickers, status, result card, empty state and footer, then ties six model signals to
 * refresh(), which reads the model's state again and leaves the status area to showStatus(). A
 * pick in either menu goes the other way: its callback sets the choice on the model, asks for the
 * next result to be announced and schedules a run, and the model's signals lead back into
 * refresh(). The text buttons just call the controller.
 */
#include "assist/panes/convert_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "assist/ui/button_styles.h"
#include "assist/ui/glass_card.h"
#include "assist/ui/pane_parts.h"
#include "assist/ui/text_surface.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using panel::keyLegend;

namespace {

QString convertHelp() {
    return QStringLiteral("Paste it with ") + keyLegend(QStringLiteral("⌘⇧V")) +
           QStringLiteral(" or add a document with ") + keyLegend(QStringLiteral("⌘O")) +
           QStringLiteral(
               ". Tarnix can format and check JSON, turn CSV or TSV into a Markdown table (and "
               "back), decode URLs, Base64 and JWTs, convert Unix timestamps and dates, clean "
               "up spacing, and sort or de-duplicate lines.");
}

}  // namespace

std::vector<AssistPopUp::Item> AssistConvertView::conversionItems(
    std::optional<AssistConversion> choice, std::optional<AssistConversion> suggested) {
    std::vector<AssistPopUp::Item> items;
    // The separator's tag is the smallest int, so the `tag < 0` test in the menu callback drops it
    // together with the placeholder's -1.
    const AssistPopUp::Item separator{QString(), kSeparatorTag, true, true, std::nullopt};
    if (!choice && !suggested) {
        // The tag -1 is the value refresh() passes as selected when there is neither a choice nor
        // a suggestion, so the menu then shows this row.
        items.push_back({QStringLiteral("Choose a conversion"), -1, false, false, std::nullopt});
        items.push_back(separator);
    }
    bool first = true;
    for (const std::vector<AssistConversion>& group : AssistConverter::groups()) {
        // The separator goes before a group, not after it, so the menu does not end on one: five
        // groups give four separators here, plus the one after the placeholder.
        if (!first) items.push_back(separator);
        first = false;
        for (AssistConversion conversion : group) {
            QString title = AssistConverter::title(conversion);
            // A choice takes the mark away even when it equals the suggestion, since the menu then
            // shows what the user picked.
            if (!choice && suggested == conversion) title += QStringLiteral(" (suggested)");
            // The tag is the enum's value, and refresh() uses it as an index into
            // allConversions(). The enum must therefore count up from 0 in the order of that list,
            // or a pick would set another conversion.
            items.push_back({title, int(conversion), true, false, std::nullopt});
        }
    }
    return items;
}

AssistConvertView::AssistConvertView(AssistConvertModel& model, AssistFocusTargets& focus,
                                     AssistToolActions& actions, QWidget* parent)
    : QWidget(parent), model_(model), focus_(focus), actions_(actions) {
    setAccessibleName(QStringLiteral("Convert"));
    const AssistPaneColumn column = assistPaneColumn(
        QStringLiteral("Convert"),
        QStringLiteral("Format, validate or convert a text. The original is never changed."),
        QStringLiteral("Converting"), this);
    QVBoxLayout* layout = column.layout;
    progress_ = column.busy;

    // The pickers.
    choices_ = new QWidget(this);
    auto* row = new QHBoxLayout(choices_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    source_ = new AssistPopUpButton(choices_);
    conversion_ = new AssistPopUpButton(choices_);
    // Each label names its menu to a screen reader (a menu's own name is the
    // text chosen in it).
    QLabel* sourceLabel =
        assistPaneLabel(QStringLiteral("Text"), 11, QFont::Normal, true, choices_);
    sourceLabel->setBuddy(source_);
    QLabel* conversionLabel =
        assistPaneLabel(QStringLiteral("Conversion"), 11, QFont::Normal, true, choices_);
    conversionLabel->setBuddy(conversion_);
    row->addWidget(sourceLabel);
    row->addWidget(source_, 1);
    row->addWidget(conversionLabel);
    row->addWidget(conversion_, 1);
    layout->addWidget(choices_);

    // The status: the summary with "Show Where", the notes, or the hint.
    status_ = new QWidget(this);
    auto* statusLayout = new QVBoxLayout(status_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(3);
    auto* summaryRow = new QHBoxLayout();
    summaryRow->setSpacing(6);
    // The cast relies on assistPaneLabel() making a GlassLabel behind its QLabel pointer;
    // showStatus() needs that type to set the colour.
    summary_ = static_cast<panel::GlassLabel*>(
        assistPaneLabel(QString(), 11, QFont::Normal, false, status_));
    summary_->setWordWrap(true);
    showWhere_ =
        assistTextButton(QStringLiteral("Show Where"),
                         QStringLiteral("Show the line where reading stopped, on the left"),
                         status_, [this] { actions_.showConversionError(); });
    // The summary takes the spare width, and the top alignment keeps the button beside its first
    // line when the text wraps onto several.
    summaryRow->addWidget(summary_, 1, Qt::AlignTop);
    summaryRow->addWidget(showWhere_, 0, Qt::AlignTop);
    statusLayout->addLayout(summaryRow);
    // The notes have a layout of their own, so showStatus() can remove and append labels while
    // they stay between the summary and the hint.
    notesLayout_ = new QVBoxLayout();
    notesLayout_->setSpacing(3);
    statusLayout->addLayout(notesLayout_);
    hint_ = assistPaneLabel(QStringLiteral("Choose a conversion above."), 11, QFont::Normal, true,
                            status_);
    statusLayout->addWidget(hint_);
    layout->addWidget(status_);

    // The result.
    auto* card = new AssistGlassCard(this);
    card_ = card;
    card->setMinimumHeight(140);
    card->contentLayout()->setContentsMargins(1, 1, 1, 1);
    result_ = new AssistTextSurface(card);
    card->contentLayout()->addWidget(result_);
    layout->addWidget(card_, 1);

    // The empty state.
    empty_ = assistEmptyState(QStringLiteral("Add a text to convert."), convertHelp(), this).widget;
    // The card and the empty state both have stretch 1, but refresh() shows just one of them, and
    // that one gets the free height.
    layout->addWidget(empty_, 1);

    footer_ = new AssistPaneFooter(QStringLiteral("Done by Tarnix, not by AI"), false, this);
    add_ = assistTextButton(
        QStringLiteral("Add to Context"),
        QStringLiteral("Add the result to the context as a new text, so you can ask about it (") +
            keyLegend(QStringLiteral("⌘⇧U")) + QStringLiteral(")"),
        footer_, [this] { actions_.addConversionToContext(); });
    copy_ = assistTextButton(QStringLiteral("Copy Result"),
                             QStringLiteral("Copy the result (") +
                                 keyLegend(QStringLiteral("⌘⇧C")) + QStringLiteral(")"),
                             footer_, [this] { actions_.copyConversion(); });
    footer_->addButtons({add_, copy_});
    layout->addWidget(footer_);

    // One slot serves all six signals because refresh() takes no arguments and draws the whole
    // pane, whichever part of the model changed.
    for (auto signal :
         {&AssistConvertModel::sourceChoiceChanged, &AssistConvertModel::conversionChoiceChanged,
          &AssistConvertModel::suggestedChanged, &AssistConvertModel::resultChanged,
          &AssistConvertModel::isConvertingChanged, &AssistConvertModel::versionChanged})
        connect(&model_, signal, this, &AssistConvertView::refresh);
    // The first drawing has to come last: refresh() uses nearly all the parts made above, and
    // their pointers have no value before that.
    refresh();
}

void AssistConvertView::refresh() {
    // The list is read once, so the visibility, the selected index, the menu and its callback all
    // agree on the same candidates.
    const std::vector<AssistSource> candidates = model_.candidates();
    progress_->setVisible(model_.isConverting());
    const bool any = !candidates.empty();
    choices_->setVisible(any);
    status_->setVisible(any);
    card_->setVisible(any);
    empty_->setVisible(!any);

    const std::optional<AssistConversionResult>& result = model_.result();
    // A result without output is a failed reading: it has a summary to show but nothing to copy or
    // add.
    const bool hasOutput = result && result->output;
    add_->setEnabled(hasOutput);
    copy_->setEnabled(hasOutput);
    // With no text in the context the pickers, status and card are hidden, so their old content
    // may stay. The progress bar and the buttons are set before this return because they are not
    // inside those hidden parts.
    if (!any) return;

    // This is a position in `candidates`, matched by id; it stays empty when the model has no
    // source or its source is not in the list.
    std::optional<int> selected;
    if (const std::optional<AssistSource> source = model_.source())
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i].id == source->id) selected = int(i);
    // The callback captures a copy of the candidates, so a tag is looked up in the list the menu
    // was built from, even if the context has changed since.
    source_->apply({AssistPopUp::sourceItems(candidates), selected,
                    QStringLiteral("Text to convert"),
                    QStringLiteral("Which text in the context to convert"), &focus_,
                    [this](AssistPopUpButton* b) { focus_.convertSource = b; },
                    [this, candidates](int tag) {
                        if (tag < 0 || std::size_t(tag) >= candidates.size()) return;
                        model_.setSourceChoice(candidates[std::size_t(tag)].id);
                        // The announcement is asked for here and not in refresh(), so it follows a
                        // pick by the user and not a mere redraw. It is set before schedule() so
                        // that it is in place for the run this pick starts.
                        model_.setAnnounceNextResult(true);
                        model_.schedule();
                    }});

    const std::optional<AssistConversion> choice = model_.conversionChoice();
    const std::optional<AssistConversion> suggested = model_.suggested();
    // The user's choice wins over the suggestion. With neither, `shown` is empty and the menu gets
    // -1, the placeholder's tag.
    const std::optional<AssistConversion> shown = choice ? choice : suggested;
    conversion_->apply(
        {conversionItems(choice, suggested), shown ? int(*shown) : -1, QStringLiteral("Conversion"),
         model_.isSuggestion() ? QStringLiteral("Suggested from the text; choose another any time")
                               : QStringLiteral("What to do with the text"),
         &focus_, [this](AssistPopUpButton* b) { focus_.convertConversion = b; },
         [this](int tag) {
             const auto all = AssistConverter::allConversions();
             // The placeholder (-1) and the separators leave here, so picking one neither changes
             // the choice nor starts a run.
             if (tag < 0 || std::size_t(tag) >= all.size()) return;
             model_.setConversionChoice(all[std::size_t(tag)]);
             model_.setAnnounceNextResult(true);
             model_.schedule();
         }});

    showStatus();
    AssistTextContent content;
    // The id follows the model's version, as in "conversion:7" for version 7, so results of
    // different versions differ in id even when their text is the same.
    content.contentID = QStringLiteral("conversion:") + QString::number(model_.version());
    // A failed or absent result gives an empty text, which clears the output of an earlier run
    // from the surface.
    content.text = hasOutput ? *result->output : QString();
    content.accessibilityLabel = QStringLiteral("Conversion result");
    content.focus = &focus_;
    content.registerView = [this](AssistTextSurface* view) { focus_.conversionOutput = view; };
    content.monospaced = true;
    content.wraps = false;
    result_->apply(content);
}

// Draws the status area from the model's result. refresh() calls it once there is a text to
// convert; with no result the summary is hidden and keeps its old wording.
void AssistConvertView::showStatus() {
    const std::optional<AssistConversionResult>& result = model_.result();
    summary_->setVisible(result.has_value());
    showWhere_->setVisible(result && result->errorRange);
    // The hint is for a pane that waits on the user: a result, a run under way, a choice or a
    // suggestion each hide it.
    hint_->setVisible(!result && !model_.isConverting() && !model_.conversionChoice() &&
                      !model_.suggested());
    const std::vector<QString> notes = result ? result->notes : std::vector<QString>();
    if (result) {
        const bool failed = !result->output;
        summary_->setText(result->summary);
        summary_->setAccessibleName(QStringLiteral("Conversion: ") + result->summary);
        summary_->setFont(
            preview::TarnixTypography::font(11, failed ? QFont::Medium : QFont::Normal));
        // The colour is stored as a function, so the palette is asked again whenever the label
        // calls it instead of being fixed at this moment.
        summary_->color = failed
                              ? std::function<QColor()>([] { return Glass::systemOrange.color(); })
                              : std::function<QColor()>([] { return Glass::labelColor(); });
        // `color` is a plain member and assigning it does not repaint the label, so the repaint is
        // requested here.
        summary_->update();
    }
    // refresh() runs on many signals that leave the notes alone; the labels are rebuilt just when
    // the strings differ from those last shown.
    if (notes == shownNotes_) return;
    shownNotes_ = notes;
    // Deleting a label also takes it out of notesLayout_. The list must be cleared straight after,
    // because noteLabels() hands out these pointers.
    for (QLabel* label : notes_) delete label;
    notes_.clear();
    for (const QString& note : notes) {
        QLabel* label = assistPaneLabel(note, 11, QFont::Normal, true, status_);
        label->setWordWrap(true);
        notesLayout_->addWidget(label);
        notes_.push_back(label);
    }
}

}  // namespace tarnix::assist

#include "moc_convert_view.cpp"
