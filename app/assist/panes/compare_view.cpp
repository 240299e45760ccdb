/*
 * Builds every widget of the pane once, then shows, hides and fills those widgets again on each
 * refresh(). A choice makes a round trip: a menu pick calls a setter on the model, and the model's
 * change signal leads back to refresh(), which draws what the model now holds. Buttons call
 * AssistToolActions and change nothing here. The two text menus identify a text by its index in
 * the candidate list, so a tag has meaning only together with the list its menu was built from.
 * With fewer than two candidates the menus and the card are hidden and left as they were last
 * filled.
 */
#include "assist/panes/compare_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "assist/panes/comparison_surface.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/glass_card.h"
#include "assist/ui/pane_parts.h"
#include "assist/ui/pop_up.h"
#include "style/glass.h"

namespace tarnix::assist {

using panel::keyLegend;
using Granularity = AssistComparison::Granularity;

namespace {

QString compareHelp() {
    return QStringLiteral("Paste each version with ") + keyLegend(QStringLiteral("⌘⇧V")) +
           QStringLiteral(", add documents with ") + keyLegend(QStringLiteral("⌘O")) +
           QStringLiteral(
               ", or type into a blank text. Tarnix then lists every line or word that "
               "differs, and where.");
}

// The position of a source among the candidates.
std::optional<int> positionOf(const std::vector<AssistSource>& candidates, const Uuid& id) {
    // The index found here is also the menu tag of that source, because the menus are built from
    // the same list in the same order.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].id == id) return int(i);
    // An id that is no longer in the list gives no tag, so the menu is handed no selection rather
    // than a wrong one.
    return std::nullopt;
}

}  // namespace

// Words take precedence over the spacing flag, which has no separate entry under words: {words,
// true} gives 2, and optionsOfTag(2) gives back {words, false}. A trip through the menu therefore
// drops the flag for words.
int AssistCompareView::granularityTag(const AssistComparison::Options& options) {
    if (options.granularity == Granularity::words) return 2;
    return options.ignoreSpacing ? 1 : 0;
}

// The cases must agree with granularityTag() and with the entries refresh() gives the menu; a new
// entry has to be added in all three places.
std::optional<AssistComparison::Options> AssistCompareView::optionsOfTag(int tag) {
    switch (tag) {
        case 0:
            return AssistComparison::Options{Granularity::lines, false};
        case 1:
            return AssistComparison::Options{Granularity::lines, true};
        case 2:
            return AssistComparison::Options{Granularity::words, false};
        // The caller sets options only when it gets some, so an unknown tag leaves the model as it
        // is.
        default:
            return std::nullopt;
    }
}

// The model, the focus targets and the actions are kept by reference and used from button and menu
// callbacks, so they must outlive the view.
AssistCompareView::AssistCompareView(AssistCompareModel& model, AssistFocusTargets& focus,
                                     AssistToolActions& actions, QWidget* parent)
    : QWidget(parent), model_(model), focus_(focus), actions_(actions) {
    setAccessibleName(QStringLiteral("Compare"));
    const AssistPaneColumn column =
        assistPaneColumn(QStringLiteral("Compare"),
                         QStringLiteral("The exact differences between two texts in the context."),
                         QStringLiteral("Comparing"), this);
    QVBoxLayout* layout = column.layout;
    progress_ = column.busy;

    // The choice row.
    choices_ = new QWidget(this);
    auto* row = new QHBoxLayout(choices_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    original_ = new AssistPopUpButton(choices_);
    changed_ = new AssistPopUpButton(choices_);
    granularity_ = new AssistPopUpButton(choices_);
    // All three menus share the row with stretch 1; this cap leaves the spare width to the two
    // that show titles.
    granularity_->setMaximumWidth(150);
    swap_ = assistSymbolButton("arrow.left.arrow.right",
                               QStringLiteral("Swap the original and the changed text"),
                               QStringLiteral("Swap the original and the changed text (") +
                                   keyLegend(QStringLiteral("⌘⇧R")) + QStringLiteral(")"),
                               choices_, [this] { actions_.swapComparedTexts(); });
    // Each label names its menu to a screen reader (a menu's own name is the
    // text chosen in it).
    QLabel* originalLabel =
        assistPaneLabel(QStringLiteral("Original"), 11, QFont::Normal, true, choices_);
    originalLabel->setBuddy(original_);
    QLabel* changedLabel =
        assistPaneLabel(QStringLiteral("Changed"), 11, QFont::Normal, true, choices_);
    changedLabel->setBuddy(changed_);
    row->addWidget(originalLabel);
    row->addWidget(original_, 1);
    row->addWidget(swap_);
    row->addWidget(changedLabel);
    row->addWidget(changed_, 1);
    row->addWidget(granularity_, 1);
    layout->addWidget(choices_);

    // The comparison card.
    auto* card = new AssistGlassCard(this);
    card_ = card;
    card->setMinimumHeight(160);
    card->contentLayout()->setContentsMargins(1, 1, 1, 1);
    // The surface connects itself to the model in its own constructor, ahead of the connections
    // below. Where both listen to the same signal, Qt calls the surface first, so its document is
    // up to date when refresh() runs.
    surface_ = new AssistComparisonSurface(
        model_, &focus_, [this](int id) { actions_.showChange(id); }, card);
    card->contentLayout()->addWidget(surface_);
    // The label is a child of the card but in no layout, so that it can lie over the surface. Its
    // place is fixed here, and refresh() has to size it by hand after each change of text.
    overlay_ = assistPaneLabel(QString(), 12, QFont::Normal, true, card);
    overlay_->move(10, 10);
    layout->addWidget(card_, 1);

    // The empty state.
    const AssistEmptyState empty = assistEmptyState(QString(), compareHelp(), this);
    empty_ = empty.widget;
    emptyTitle_ = empty.title;
    layout->addWidget(empty_, 1);

    // The footer.
    footer_ =
        new AssistPaneFooter(QStringLiteral("Exact differences by Tarnix, not by AI"), true, this);
    previous_ = assistSymbolButton("chevron.up", QStringLiteral("Previous change"),
                                   QStringLiteral("Previous change (") +
                                       keyLegend(QStringLiteral("⌘⇧G")) + QStringLiteral(")"),
                                   footer_, [this] { actions_.moveToChange(true); });
    next_ = assistSymbolButton(
        "chevron.down", QStringLiteral("Next change"),
        QStringLiteral("Next change (") + keyLegend(QStringLiteral("⌘G")) + QStringLiteral(")"),
        footer_, [this] { actions_.moveToChange(false); });
    use_ = assistTextButton(
        QStringLiteral("Use in Conversation"),
        QStringLiteral("Add these differences to the context, so you can ask about them (") +
            keyLegend(QStringLiteral("⌘⇧U")) + QStringLiteral(")"),
        footer_, [this] { actions_.useComparisonInConversation(); });
    copy_ = assistTextButton(QStringLiteral("Copy Comparison"),
                             QStringLiteral("Copy the differences as text (") +
                                 keyLegend(QStringLiteral("⌘⇧C")) + QStringLiteral(")"),
                             footer_, [this] { actions_.copyComparison(); });
    footer_->addButtons({previous_, next_, use_, copy_});
    layout->addWidget(footer_);

    // The list's type is deduced from its entries, so a signal with other parameters needs a
    // connection of its own. A move to another change is not in the list: the surface listens for
    // that itself, and nothing drawn here depends on it.
    for (auto signal :
         {&AssistCompareModel::originalChoiceChanged, &AssistCompareModel::changedChoiceChanged,
          &AssistCompareModel::optionsChanged, &AssistCompareModel::comparisonChanged,
          &AssistCompareModel::isComparingChanged, &AssistCompareModel::versionChanged})
        connect(&model_, signal, this, &AssistCompareView::refresh);
    // Without this first call the choice row, the card and the empty state would all stay visible
    // until the model's first signal.
    refresh();
}

void AssistCompareView::refresh() {
    const std::vector<AssistSource> candidates = model_.candidates();
    const bool comparing = model_.isComparing();
    progress_->setVisible(comparing);

    const bool twoTexts = candidates.size() >= 2;
    choices_->setVisible(twoTexts);
    card_->setVisible(twoTexts);
    empty_->setVisible(!twoTexts);
    // Exactly one of the two branches matches what is visible, so hidden parts are not updated.
    if (twoTexts) {
        const std::vector<AssistPopUp::Item> items = AssistPopUp::sourceItems(candidates);
        const std::optional<AssistCompareModel::Sides> sides = model_.sides();
        // Makes the pick handler for one side from the model's setter for that side. The handler
        // holds its own copy of the candidates, so a tag still leads to the text the menu showed
        // even if the context has changed since. A tag outside that list, such as -1 or 3 with
        // three texts, is ignored.
        const auto pickSource = [this,
                                 candidates](void (AssistCompareModel::*choose)(const Uuid&)) {
            return [this, candidates, choose](int tag) {
                if (tag >= 0 && std::size_t(tag) < candidates.size())
                    (model_.*choose)(candidates[std::size_t(tag)].id);
            };
        };
        // Both tags are worked out before either menu is filled, since each menu needs the
        // other's: with A, B, C and the sides A and C, the original menu selects 0 and marks 2 as
        // taken, and the changed menu selects 2 and marks 0.
        const std::optional<int> originalTag =
            sides ? positionOf(candidates, sides->original.id) : std::nullopt;
        const std::optional<int> changedTag =
            sides ? positionOf(candidates, sides->changed.id) : std::nullopt;
        const QString swapKey = keyLegend(QStringLiteral("⌘⇧R"));
        // Each side's text is not offered for the other: the swap button
        // trades them.
        original_->apply(
            {AssistPopUp::withTaken(items, changedTag,
                                    QStringLiteral("The changed text. Swap (") + swapKey +
                                        QStringLiteral(") trades it with the original.")),
             originalTag, QStringLiteral("Original text"), QStringLiteral("The earlier version"),
             &focus_, [this](AssistPopUpButton* b) { focus_.compareOriginal = b; },
             pickSource(&AssistCompareModel::chooseOriginal)});
        changed_->apply(
            {AssistPopUp::withTaken(items, originalTag,
                                    QStringLiteral("The original text. Swap (") + swapKey +
                                        QStringLiteral(") trades it with the changed.")),
             changedTag, QStringLiteral("Changed text"), QStringLiteral("The later version"),
             &focus_, [this](AssistPopUpButton* b) { focus_.compareChanged = b; },
             pickSource(&AssistCompareModel::chooseChanged)});
        // The second value of each entry is its tag, read back by optionsOfTag() on a pick and
        // matched by granularityTag() for the selection.
        granularity_->apply(
            {{{QStringLiteral("Lines"), 0, true, false, std::nullopt},
              {QStringLiteral("Lines, ignoring spacing"), 1, true, false, std::nullopt},
              {QStringLiteral("Words (ignore line breaks)"), 2, true, false, std::nullopt}},
             granularityTag(model_.options()),
             QStringLiteral("Compare by"),
             QStringLiteral("Lines for code, lists and data; words for prose that was re-wrapped "
                            "(a PDF against its document)"),
             &focus_,
             [this](AssistPopUpButton* b) { focus_.compareMode = b; },
             [this](int tag) {
                 if (const std::optional<AssistComparison::Options> options = optionsOfTag(tag))
                     model_.setOptions(*options);
             }});
        const bool hasComparison = model_.comparison().has_value();
        // While the model still holds a comparison the overlay stays hidden, even during a new
        // run; the progress bar alone then shows that work is going on.
        overlay_->setText(comparing ? QStringLiteral("Comparing…") : QString());
        overlay_->adjustSize();
        overlay_->setVisible(!hasComparison);
        overlay_->raise();
        // Needed when the owner calls refresh() for a change of context. After a model signal it
        // usually finds the version and the current change already drawn and does nothing more.
        surface_->refresh();
    } else {
        emptyTitle_->setText(candidates.size() == 1
                                 ? QStringLiteral("Add a second text to compare with “") +
                                       candidates.front().title + QStringLiteral("”.")
                                 : QStringLiteral("Add two texts to compare."));
    }

    // Set outside the branches, so that the buttons are also right when the pane is empty.
    const std::optional<AssistComparison>& comparison = model_.comparison();
    // Equal texts give a comparison with no changes: there is nothing to move to or use, yet the
    // result can still be copied.
    const bool hasChanges = comparison && !comparison->changes.empty();
    previous_->setEnabled(hasChanges);
    next_->setEnabled(hasChanges);
    use_->setEnabled(hasChanges);
    copy_->setEnabled(comparison.has_value());
}

}  // namespace tarnix::assist

#include "moc_compare_view.cpp"
