/*
 * Builds the Calculate pane over a worksheet and keeps it in step with it. The constructor creates
 * the widgets from top to bottom and connects the worksheet's signals and the appearance's change
 * to refresh(), which reads the whole state again instead of tracking what changed. Input runs the
 * other way: buttons and fields call the actions or the worksheet, and the effect comes back as a
 * signal. Two free functions work out the result text and the empty state's title from the
 * worksheet alone or with the context's sources.
 */
#include "assist/calculation/pane/calculation_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/assist_calculator.h"
#include "assist/calculation/pane/amount_table.h"
#include "assist/calculation/pane/split_fields.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/glass_card.h"
#include "assist/ui/pane_parts.h"
#include "assist/ui/text_surface.h"
#include "platform/appearance/appearance.h"
#include "preview/ui/preview_chrome.h"
#include "preview/ui/tarnix_typography.h"
#include "style/accessibility_hidden.h"
#include "style/focus_keeping.h"
#include "style/glass.h"

namespace tarnix::assist {

namespace {

using panel::Glass;
using preview::TarnixTypography;

// Names the kinds that don't count as a place to look for amounts; any other kind does, including
// one added later. A context holding only an earlier calculation therefore gets the hint to add a
// document, not "No amounts found".
bool mayHoldAmounts(const AssistSource& source) {
    using Case = AssistSourceKind::Case;
    const Case kind = source.kind.kind();
    return kind != Case::calculation && kind != Case::comparison && kind != Case::check;
}

}  // namespace

// With a result, shows the same text that the worksheet gives for copying, so the pane and the
// copy can't differ. Without one, it starts from "No amounts ticked yet." and adds a line for each
// stated period, one for sources cut off at the limit, and one for each amount that was too long.
QString calculationResultText(AssistCalculationWorksheet& worksheet) {
    if (!worksheet.result().lines.empty()) return worksheet.copyText().value_or(QString());
    QStringList lines{QStringLiteral("No amounts ticked yet.")};
    for (const AssistStatedPeriod& period : worksheet.periods()) {
        const QString where = period.page
                                  ? QStringLiteral(", page ") + QString::number(*period.page)
                                  : QStringLiteral(", line ") + QString::number(period.line);
        lines << QStringLiteral("Period stated: ") + period.text + QStringLiteral(" (") +
                     period.sourceTitle + where + QStringLiteral(")");
    }
    // The limit holds for each source, so the titles of those that reached it are joined into one
    // sentence. The number is written in the worksheet's locale, as the amounts may use other
    // digit grouping than the program's default.
    const std::vector<QString> truncated = worksheet.truncatedSources();
    if (!truncated.empty())
        lines << QStringLiteral("Only the first ") +
                     worksheet.locale().toString(qlonglong(AmountExtractor::kMaxCandidates)) +
                     QStringLiteral(" amounts of ") + AssistCalculator::list(truncated) +
                     QStringLiteral(" are listed.");
    for (const QString& line : worksheet.tooLongAmounts()) lines << line;
    return lines.join(QLatin1Char('\n'));
}

QString calculationEmptyText(const AssistCalculationWorksheet& worksheet,
                             const std::vector<AssistSource>& sources) {
    // Comes before the other checks: while reading is under way, an empty list does not yet mean
    // that there are no amounts.
    if (worksheet.isReading()) return QStringLiteral("Reading amounts…");
    // One source that could hold amounts is enough for this answer. With no sources at all any_of
    // is false, and the hint below is shown.
    if (std::any_of(sources.begin(), sources.end(), mayHoldAmounts))
        return QStringLiteral("No amounts found in the context.");
    return QStringLiteral(
               "Add a bill, receipt or other document with %1, or add an amount yourself with "
               "%2.")
        .arg(panel::keyLegend(QStringLiteral("⌘O")), panel::keyLegend(QStringLiteral("⌘⇧A")));
}

// The worksheet and the focus registry are kept as pointers, the actions as a reference that must
// stay valid as long as the pane. The sources come as a function, so refresh() asks for the
// current ones instead of keeping a copy that would go stale.
AssistCalculationView::AssistCalculationView(AssistCalculationWorksheet& worksheet,
                                             std::function<std::vector<AssistSource>()> sources,
                                             AssistFocusTargets& focus,
                                             AssistCalculationActions& actions, QWidget* parent)
    : QWidget(parent),
      worksheet_(&worksheet),
      sources_(std::move(sources)),
      focus_(&focus),
      actions_(actions) {
    // The key symbols are UTF-8 literals beyond Latin-1, so they are converted explicitly before
    // the legend is made from them.
    const auto legend = [](const char* design) {
        return panel::keyLegend(QString::fromUtf8(design));
    };
    // Header.
    const AssistPaneColumn pane = assistPaneColumn(
        QStringLiteral("Calculate"),
        QStringLiteral("Tick the amounts to add up. Nothing is counted until you tick it."),
        QStringLiteral("Reading amounts"), this);
    QVBoxLayout* column = pane.layout;
    reading_ = pane.busy;
    add_ = assistSymbolButton(
        "plus", QStringLiteral("Add an amount yourself"),
        QStringLiteral("Add an amount yourself, for example from a scanned page (") +
            legend("⌘⇧A") + QStringLiteral(")"),
        this, [this] { actions_.addAmount(); });
    // Aligned to the top so the button stays beside the title when the header's text takes more
    // than one line.
    pane.header->addWidget(add_, 0, Qt::AlignTop);

    // Rows, or the empty state.
    rowsOrEmpty_ = new QStackedWidget(this);
    auto* card = new AssistGlassCard(rowsOrEmpty_);
    card->contentLayout()->setContentsMargins(1, 4, 1, 4);
    table_ = new AssistAmountTable(worksheet, focus, actions_, card);
    card->contentLayout()->addWidget(table_);
    card->setMinimumHeight(120);
    rowsCard_ = card;
    // The title starts empty because it depends on the worksheet and the sources; refresh() fills
    // it in. Title and detail are kept apart so that the detail can be hidden on its own.
    const AssistEmptyState empty = assistEmptyState(
        QString(),
        QStringLiteral("Tarnix lists numbers with a currency (€12, 12 EUR) or two decimal places "
                       "(12.50). Pages without a text layer (scans) can't be read yet — add their "
                       "amounts with ") +
            legend("⌘⇧A") + QStringLiteral("."),
        rowsOrEmpty_);
    empty_ = empty.widget;
    emptyTitle_ = empty.title;
    emptyDetail_ = empty.help;
    rowsOrEmpty_->addWidget(rowsCard_);
    rowsOrEmpty_->addWidget(empty_);
    // The stretch of 1 gives the rows or the empty state the height that the other parts of the
    // column leave over.
    column->addWidget(rowsOrEmpty_, 1);

    // Notice.
    notice_ = new panel::GlassLabel(
        QString(), [] { return Glass::systemOrange.color(); }, this);
    notice_->setFont(TarnixTypography::font(11, QFont::Normal));
    notice_->setWordWrap(true);
    column->addWidget(notice_);

    // Split row.
    auto* splitRow = new QHBoxLayout;
    splitRow->setSpacing(6);
    splitRow->addWidget(
        assistPaneLabel(QStringLiteral("Split between"), 11, QFont::Normal, true, this));
    // The field gets only a function for the refusal sound, not the actions themselves. The
    // function captures the pane, which is the field's parent and so outlives it.
    split_ = new AssistSplitField(
        worksheet, focus, [this] { actions_.beep(); }, this);
    split_->setFixedSize(70, 22);
    splitRow->addWidget(split_);
    peopleWord_ = assistPaneLabel(QStringLiteral("person"), 11, QFont::Normal, true, this);
    splitRow->addWidget(peopleWord_);
    splitRow->addStretch(1);
    match_ =
        assistTextButton(QStringLiteral("Match Stated Total"),
                         QStringLiteral("Tick the consecutive lines that add up exactly to a total "
                                        "the document states (") +
                             legend("⌘⇧I") + QStringLiteral(")"),
                         this, [this] { actions_.matchStatedTotal(); });
    // Clear works on the worksheet directly, unlike the other buttons, which go through the
    // actions. The pane needs no update here, because the worksheet's change signal brings it to
    // refresh().
    clear_ = assistTextButton(QStringLiteral("Clear"), QStringLiteral("Untick every amount"), this,
                              [this] {
                                  // The click does nothing once the worksheet is gone, since the
                                  // pane may still be on screen then.
                                  if (worksheet_) worksheet_->clearTicks();
                              });
    splitRow->addWidget(match_);
    splitRow->addWidget(clear_);
    column->addLayout(splitRow);

    // Share row.
    auto* shareRow = new QHBoxLayout;
    shareRow->setSpacing(6);
    shareRow->addWidget(
        assistPaneLabel(QStringLiteral("Or one total by"), 11, QFont::Normal, true, this));
    // The field grows with the pane between 120 and 220 pixels; the stretch after the word takes
    // the rest, so the word stays next to the field.
    share_ = new AssistShareSpecField(worksheet, focus, this);
    share_->setMinimumWidth(120);
    share_->setMaximumWidth(220);
    share_->setFixedHeight(22);
    shareRow->addWidget(share_, 1);
    auto* shareWord =
        assistPaneLabel(QStringLiteral("percent or weight"), 11, QFont::Normal, true, this);
    shareWord->setToolTip(
        QStringLiteral("Percents must add up to 100 (60% 40%). Weights are positive whole numbers "
                       "(2 1). They are not scaled."));
    shareRow->addWidget(shareWord);
    shareRow->addStretch(1);
    column->addLayout(shareRow);

    // Result.
    auto* resultCard = new AssistGlassCard(this);
    resultCard_ = resultCard;
    result_ = new AssistTextSurface(resultCard);
    resultCard->contentLayout()->addWidget(result_);
    // The least height of 90 and the greatest set in refresh() work together: with rows listed the
    // greatest is 90 too, which fixes the card at that height, and without rows it may grow to
    // 220.
    resultCard_->setMinimumHeight(90);
    resultCard_->setMaximumHeight(220);
    column->addWidget(resultCard_);

    // Footer.
    auto* footer = new AssistPaneFooter(QStringLiteral("Added by Tarnix, not by AI"), false, this);
    // Use and Copy are created enabled and get their real state from the refresh() at the end of
    // the constructor, which turns them off while nothing is ticked.
    use_ =
        assistTextButton(QStringLiteral("Use in Conversation"),
                         QStringLiteral("Add this calculation to the context, so you can ask about "
                                        "it (") +
                             legend("⌘⇧U") + QStringLiteral(")"),
                         footer, [this] { actions_.useCalculationInConversation(); });
    copy_ =
        assistTextButton(QStringLiteral("Copy Calculation"),
                         QStringLiteral("Copy the total with its inputs, formula and sources (") +
                             legend("⌘⇧C") + QStringLiteral(")"),
                         footer, [this] { actions_.copyCalculation(); });
    footer->addButtons({use_, copy_});
    column->addWidget(footer);

    // Every published change of the worksheet shows at once.
    for (auto signal :
         {&AssistCalculationWorksheet::versionChanged,
          &AssistCalculationWorksheet::isReadingChanged,
          &AssistCalculationWorksheet::messageChanged, &AssistCalculationWorksheet::peopleChanged,
          &AssistCalculationWorksheet::entriesChanged, &AssistCalculationWorksheet::periodsChanged})
        connect(&worksheet, signal, this, &AssistCalculationView::refresh);
    // So does a new appearance: Qt's own fields keep the colours they were
    // given until then.
    if (platform::Appearance* appearance = panel::Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this, &AssistCalculationView::refresh);
    // Has to come last: it touches widgets from the whole pane, which must all exist by now.
    // Signals report only later changes, so without this call the pane would open without the
    // worksheet's present state.
    refresh();
}

// Answers from the page now on show, not from the worksheet, so it tells what the last refresh()
// decided.
bool AssistCalculationView::showsRows() const {
    return rowsOrEmpty_->currentWidget() == rowsCard_;
}

// Serves each connected signal, so one change in the worksheet may run it several times in a row;
// it must therefore give the same picture when nothing new has happened. Without a worksheet it
// returns and leaves the pane as it was.
void AssistCalculationView::refresh() {
    if (!worksheet_) return;
    AssistCalculationWorksheet& w = *worksheet_;
    // Qt's own fields and menus in the colours of the moment, light or dark.
    if (const QPalette colours = panel::Glass::controlPalette(palette()); colours != palette())
        setPalette(colours);
    reading_->setVisible(w.isReading());
    // The rows come first: beside them the result keeps its least height,
    // instead of its text view's own wish (about 190) leaving the table three
    // rows high; beside the empty state it may grow.
    resultCard_->setMaximumHeight(w.entries().empty() ? 220 : 90);
    // The entries alone decide: rows stay visible while further sources are being read, and the
    // reading indicator runs beside them.
    if (!w.entries().empty()) {
        rowsOrEmpty_->setCurrentWidget(rowsCard_);
    } else {
        rowsOrEmpty_->setCurrentWidget(empty_);
        // The sources are asked for only when the list is empty, as nothing else here needs them.
        // A pane made without the function counts as having none.
        const std::vector<AssistSource> sources =
            sources_ ? sources_() : std::vector<AssistSource>{};
        const QString first = calculationEmptyText(w, sources);
        // Recognises the case by its wording, so this text must match the one in
        // calculationEmptyText() letter for letter. If only one of them were changed, the title
        // would lose its heavier font and the detail would stay hidden.
        const bool noAmounts = first == QStringLiteral("No amounts found in the context.");
        emptyTitle_->setText(first);
        emptyTitle_->setFont(TarnixTypography::font(12, noAmounts ? QFont::Medium : QFont::Normal));
        // The detail explains which numbers are listed and why scans give none, which helps only
        // when a document was read without finding any.
        emptyDetail_->setVisible(noAmounts);
    }
    // Called on every pass, even when the empty state is showing; the table compares versions
    // itself, so an unchanged worksheet costs no reload.
    table_->refresh();
    split_->refresh();
    share_->refresh();

    // Without a message the label is hidden and its text emptied as well, so an old notice can't
    // reappear with the next one.
    notice_->setVisible(w.message().has_value());
    notice_->setText(w.message().value_or(QString()));
    panel::setAccessibleNameIfChanged(
        notice_, QStringLiteral("Calculation: ") + w.message().value_or(QString()));
    // Only a count of exactly 1 takes the singular.
    peopleWord_->setText(w.people() == 1 ? QStringLiteral("person") : QStringLiteral("people"));

    const bool ticked = w.hasIncluded();
    // Clear turns itself off: its click unticks everything, and the signal arrives here while the
    // button still has the focus. Qt moves the focus on when a focused widget is disabled, so this
    // helper is used instead of setEnabled().
    panel::setEnabledKeepingFocus(clear_, ticked);
    use_->setEnabled(ticked);
    copy_->setEnabled(ticked);

    AssistTextContent content;
    // Ties the content to the worksheet's version, so version 7 gives "calculation:7" and the next
    // version a different ID.
    content.contentID = QStringLiteral("calculation:") + QString::number(w.version());
    content.text = calculationResultText(w);
    content.accessibilityLabel = QStringLiteral("Calculation result");
    content.focus = focus_;
    content.monospaced = true;
    // A guarded copy is captured instead of the pane, so the function can still be called after
    // the pane or the registry is gone; with no registry left it does nothing.
    const QPointer<AssistFocusTargets> focus = focus_;
    content.registerView = [focus](AssistTextSurface* view) {
        if (focus) focus->calculationResult = view;
    };
    // Comes last because the content must be complete, with its text, label and registration
    // function, when the surface takes it.
    result_->apply(content);
}

}  // namespace tarnix::assist

#include "moc_calculation_view.cpp"
