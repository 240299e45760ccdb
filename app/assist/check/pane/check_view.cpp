/*
 * The constructor builds every widget once, and refresh then sets what they show from the model as
 * it stands. Choices in the two menus go to the model, whose change signal leads back to refresh;
 * button clicks go to the actions object instead. A new appearance takes the same path, so there
 * is one place where the pane's state is worked out. Refresh touches nearly all the widgets, so it
 * may run only once they have all been made.
 */
#include "assist/check/pane/check_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "assist/check/pane/checklist_surface.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/glass_card.h"
#include "assist/ui/pane_parts.h"
#include "assist/ui/pop_up.h"
#include "platform/appearance/appearance.h"
#include "preview/ui/tarnix_typography.h"
#include "style/glass.h"

namespace tarnix::assist {

namespace {

// No id and an id that is not in the list give the same answer, so a menu shows no choice in
// either case.
std::optional<int> indexOf(const std::vector<AssistSource>& sources,
                           const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].id == *id) return int(i);
    return std::nullopt;
}

}  // namespace

// The model and the focus targets are held by QPointer and may be destroyed before the view. The
// actions are a plain reference and must live for as long as a button can be clicked.
AssistCheckView::AssistCheckView(AssistCheckModel& model, AssistFocusTargets& focus,
                                 AssistCheckActions& actions, QWidget* parent)
    : QWidget(parent), model_(&model), focus_(&focus), actions_(actions) {
    // Shortcuts are written with the Mac symbols and turned into the legend to show, so that "⌘⇧R"
    // reads Ctrl+Shift+R where those are the keys.
    const auto legend = [](const char* design) {
        return panel::keyLegend(QString::fromUtf8(design));
    };
    const AssistPaneColumn pane = assistPaneColumn(
        QStringLiteral("Check"),
        QStringLiteral("Turn a brief into a checklist and check a draft against it."),
        QStringLiteral("Checking"), this);
    QVBoxLayout* column = pane.layout;
    checking_ = pane.busy;

    // The two pages, the empty state and the filled pane, are both made here and kept; refresh
    // only chooses between them.
    body_ = new QStackedWidget(this);
    empty_ =
        assistEmptyState(
            QStringLiteral("Add the brief and your draft to check."),
            QStringLiteral(
                "Paste the brief (the assignment, job advert or tender requirements) with %1 or "
                "add it with %2, then add your draft the same way. Tarnix lists each requirement "
                "it finds and marks it Met, Not met or Needs review: word, character and page "
                "limits, headings, phrases, file types and names, and due and closing dates.")
                .arg(legend("⌘⇧V"), legend("⌘O")),
            body_)
            .widget;
    body_->addWidget(empty_);

    filled_ = new QWidget(body_);
    auto* filledColumn = new QVBoxLayout(filled_);
    filledColumn->setContentsMargins(0, 0, 0, 0);
    filledColumn->setSpacing(8);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(6);
    // On Linux a menu button is spoken by what it shows; which menu it is
    // reaches a screen reader through the label it is the buddy of.
    QLabel* briefLabel = assistPaneLabel(QStringLiteral("Brief"), 11, QFont::Normal, true, filled_);
    pickers->addWidget(briefLabel);
    brief_ = new AssistPopUpButton(filled_);
    briefLabel->setBuddy(brief_);
    pickers->addWidget(brief_, 1);
    swap_ = assistSymbolButton(
        "arrow.left.arrow.right", QStringLiteral("Swap the brief and the draft"),
        QStringLiteral("Swap the brief and the draft (") + legend("⌘⇧R") + QStringLiteral(")"),
        filled_, [this] { actions_.swapCheckedTexts(); });
    pickers->addWidget(swap_);
    QLabel* draftLabel = assistPaneLabel(QStringLiteral("Draft"), 11, QFont::Normal, true, filled_);
    pickers->addWidget(draftLabel);
    draft_ = new AssistPopUpButton(filled_);
    draftLabel->setBuddy(draft_);
    pickers->addWidget(draft_, 1);
    // The hint and the draft menu take the same stretch in the row, and refresh shows exactly one
    // of them, so the row keeps its shape when a second text arrives.
    draftHint_ = assistPaneLabel(QStringLiteral("Add your draft to check it"), 11, QFont::Normal,
                                 true, filled_);
    pickers->addWidget(draftHint_, 1);
    filledColumn->addLayout(pickers);
    auto* card = new AssistGlassCard(filled_);
    card->setMinimumHeight(160);
    checklist_ = new AssistCheckSurface(model, focus, actions_, card);
    card->contentLayout()->addWidget(checklist_);
    // The overlay is a child of the card but is not put in its layout, so it can lie over the
    // checklist. It is made after the checklist to be stacked above it, and nothing but refresh
    // fits its size to its text.
    overlay_ = assistPaneLabel(QString(), 12, QFont::Normal, true, card);
    overlay_->setContentsMargins(10, 10, 10, 10);
    // Clicks and wheel turns go through the label to the checklist below.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->move(0, 0);
    filledColumn->addWidget(card, 1);
    body_->addWidget(filled_);
    column->addWidget(body_, 1);

    // Footer: one row when it fits, else the provenance over the buttons.
    footer_ = new AssistPaneFooter(QStringLiteral("Checked by Tarnix, not by AI"), true, this);
    previous_ = assistSymbolButton(
        "chevron.up", QStringLiteral("Previous requirement"),
        QStringLiteral("Previous requirement (") + legend("⌘⇧G") + QStringLiteral(")"), footer_,
        [this] { actions_.moveToRequirement(true); });
    next_ = assistSymbolButton(
        "chevron.down", QStringLiteral("Next requirement"),
        QStringLiteral("Next requirement (") + legend("⌘G") + QStringLiteral(")"), footer_,
        [this] { actions_.moveToRequirement(false); });
    use_ = assistTextButton(
        QStringLiteral("Use in Conversation"),
        QStringLiteral("Add this check to the context, so you can ask about it (") + legend("⌘⇧U") +
            QStringLiteral(")"),
        footer_, [this] { actions_.useCheckInConversation(); });
    copy_ = assistTextButton(QStringLiteral("Copy Report"),
                             QStringLiteral("Copy the checklist and its results as text (") +
                                 legend("⌘⇧C") + QStringLiteral(")"),
                             footer_, [this] { actions_.copyCheck(); });
    footer_->addButtons({previous_, next_, use_, copy_});
    column->addWidget(footer_);

    connect(&model, &AssistCheckModel::changed, this, &AssistCheckView::refresh);
    // Qt's own fields and menus keep the colours they were given until the
    // next refresh: a new appearance is one.
    if (platform::Appearance* appearance = panel::Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this, &AssistCheckView::refresh);
    // The model may already hold texts or a report when the pane is made, and no signal would come
    // to tell of them.
    refresh();
}

bool AssistCheckView::showsEmptyState() const {
    // Asks for the current page and not for visibility, so the answer holds even before the window
    // is shown.
    return body_->currentWidget() == empty_;
}

bool AssistCheckView::footerIsNarrow() const {
    return !footer_->inOneRow();
}

void AssistCheckView::refresh() {
    if (!model_) return;
    AssistCheckModel& m = *model_;
    // Qt's own fields and menus in the colours of the moment, light or dark.
    if (const QPalette colours = panel::Glass::controlPalette(palette()); colours != palette())
        setPalette(colours);
    checking_->setVisible(m.isChecking());
    const std::vector<AssistSource> candidates = m.candidates();
    const std::optional<AssistCheckReport>& report = m.report();
    // A report can be finished and yet list no requirement. There is then nothing to step through
    // or to use in the conversation, but the report itself can still be copied.
    const bool results = report && !report->results.empty();
    previous_->setEnabled(results);
    next_->setEnabled(results);
    use_->setEnabled(results);
    copy_->setEnabled(report.has_value());
    // The footer buttons are set before this early return so that they are right on the empty page
    // too. The menus keep their last items behind it and are filled again when a candidate comes
    // back.
    if (candidates.empty()) {
        body_->setCurrentWidget(empty_);
        swap_->setEnabled(false);
        return;
    }
    body_->setCurrentWidget(filled_);
    const std::optional<AssistCheckModel::Sides> sides = m.sides();
    // A swap needs both sides; with one text there is a brief but no draft to trade it with.
    swap_->setEnabled(sides && sides->draft);

    // The tags are the positions in this same list, so a tag always names
    // the candidate shown under it; a tag outside it is ignored.
    const QPointer<AssistCheckModel> model = model_;
    const QPointer<AssistFocusTargets> focus = focus_;
    // These closures stay in the menus after refresh returns, so they hold their own copy of the
    // list and a guarded pointer to the model. What reaches the model is an id: with Brief and
    // Draft listed, tag 1 in the brief menu chooses the id of Draft, even if the model's own list
    // has changed order since.
    const auto choose = [model, candidates](bool brief) {
        return [model, candidates, brief](int tag) {
            if (!model || tag < 0 || tag >= int(candidates.size())) return;
            if (brief)
                model->chooseBrief(candidates[std::size_t(tag)].id);
            else
                model->chooseDraft(candidates[std::size_t(tag)].id);
        };
    };
    const std::vector<AssistPopUp::Item> items = AssistPopUp::sourceItems(candidates);
    const std::optional<int> briefTag =
        indexOf(candidates, sides ? std::optional<Uuid>(sides->brief.id) : std::nullopt);
    const std::optional<int> draftTag = indexOf(
        candidates, sides && sides->draft ? std::optional<Uuid>(sides->draft->id) : std::nullopt);
    const QString swapKey = panel::keyLegend(QStringLiteral("⌘⇧R"));
    AssistPopUp briefValue;
    // The draft's text is not offered as the brief (nor the other way): the
    // swap button trades them.
    briefValue.items = AssistPopUp::withTaken(items, draftTag,
                                              QStringLiteral("The draft. Swap (") + swapKey +
                                                  QStringLiteral(") trades it with the brief."));
    briefValue.selectedTag = briefTag;
    briefValue.accessibilityLabel = QStringLiteral("Brief");
    briefValue.help =
        QStringLiteral("The requirements: an assignment brief, a job advert, a tender");
    briefValue.focus = focus_;
    // The button registers itself through this callback, which may run when the focus targets are
    // already gone.
    briefValue.registerButton = [focus](AssistPopUpButton* b) {
        if (focus) focus->checkBrief = b;
    };
    briefValue.onSelect = choose(true);
    brief_->apply(briefValue);

    const bool twoOrMore = candidates.size() >= 2;
    draft_->setVisible(twoOrMore);
    draftHint_->setVisible(!twoOrMore);
    if (twoOrMore) {
        // The draft menu starts as a copy of the brief's values and then replaces what differs. A
        // field added to the brief that should not be shared must be replaced here as well, or the
        // draft menu takes on the brief's.
        AssistPopUp draftValue = briefValue;
        draftValue.items =
            AssistPopUp::withTaken(items, briefTag,
                                   QStringLiteral("The brief. Swap (") + swapKey +
                                       QStringLiteral(") trades it with the draft."));
        draftValue.selectedTag = draftTag;
        draftValue.accessibilityLabel = QStringLiteral("Draft");
        draftValue.help = QStringLiteral("The text to check against the brief");
        draftValue.registerButton = [focus](AssistPopUpButton* b) {
            if (focus) focus->checkDraft = b;
        };
        draftValue.onSelect = choose(false);
        draft_->apply(draftValue);
    } else if (focus_ && focus_->checkDraft == draft_) {
        focus_->checkDraft = nullptr;
    }
    // While a report is held it stays readable during a new check, and only the busy indicator
    // tells of the work. Without one the overlay is up, but it has text only while checking.
    overlay_->setVisible(!report);
    overlay_->setText(m.isChecking() && !report ? QStringLiteral("Checking…") : QString());
    // No layout resizes the label, so it would keep the size of its former text.
    overlay_->adjustSize();
}

}  // namespace tarnix::assist

#include "moc_check_view.cpp"
