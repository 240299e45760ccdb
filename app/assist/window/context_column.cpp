/*
 * Lays out a column of fixed containers once and then fills them from the session. The constructor
 * connects six session signals to one slot, rebuild(), which reads the session's present state,
 * turns it into a set of visible blocks and hands the rows and the tail to their own helpers.
 * Clicks never change the column directly: they call the commands object or the session, and what
 * the session then publishes comes back through rebuild(). The inspector is given the session
 * itself, so rebuild() leaves it alone.
 */
#include "assist/window/context_column.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "assist/ui/button_styles.h"
#include "assist/ui/focus_targets.h"
#include "assist/ui/glass_card.h"
#include "assist/window/source_inspectors.h"
#include "assist/window/source_row.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"
#include "style/plain_tool_tip.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using panel::TarnixTypography;

// Searches from the newest turn back and returns a copy of the entry, so the result does not
// depend on the turns staying in place.
std::optional<AssistSourceCoverage> sourceCoverage(const std::vector<AssistTurn>& turns,
                                                   const Uuid& sourceID) {
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (!turn->prompt) continue;
        for (const AssistSourceCoverage& entry : turn->coverage)
            if (entry.sourceID == sourceID) return entry;
        // The search ends at the first turn with a prompt, even when the source is not in it. With
        // turns {a, b}, then {a}, then one without a prompt, asking for b skips the last, stops at
        // the second and gives none; going on to the first would report figures from an older
        // request.
        return std::nullopt;
    }
    return std::nullopt;
}

// Pure function of four flags, so the rules can be tested without a widget. Exactly one of the
// card and the list is shown; the loading row and the message are independent of both.
ContextColumnBlocks contextColumnBlocks(bool hasSources, bool hasFitEstimate, bool isLoading,
                                        bool hasContextMessage) {
    ContextColumnBlocks b;
    b.emptyCard = !hasSources;
    b.sourceList = hasSources;
    // An estimate can be present while there are no sources; it is then held back, as it would
    // stand under the guide card.
    b.fitEstimate = hasSources && hasFitEstimate;
    b.loadingRow = isLoading;
    b.contextMessage = hasContextMessage;
    return b;
}

QString selectionButtonTip(const std::optional<QString>& previousAppName) {
    // An empty name counts as unknown, otherwise the tip would read "from " followed by nothing.
    if (previousAppName && !previousAppName->isEmpty())
        return QStringLiteral("Add the selected text from ") + *previousAppName +
               QStringLiteral(" (Ctrl+Shift+S)");
    return QStringLiteral("Add the selected text from the previous app (Ctrl+Shift+S)");
}

namespace {

// The tip and the accessible name are set apart because the selection button's tip changes later
// in event(), while its accessible name stays as given here.
AssistButton* headerButton(const char* symbol, const QString& tip, const QString& name,
                           std::function<void()> run, QWidget* parent) {
    auto* button = new AssistButton(AssistButtonStyle::icon, {}, parent);
    button->setSymbol(QString::fromUtf8(symbol), 15);
    button->setToolTip(tip);
    button->setAccessibleName(name);
    // The button is also the connection's context, so the moved-in callback goes away with it.
    // Calling an empty std::function would throw, hence the test.
    QObject::connect(button, &QAbstractButton::clicked, button, [run = std::move(run)] {
        if (run) run();
    });
    return button;
}

panel::GlassLabel* smallText(const QString& text, std::function<QColor()> color, QWidget* parent) {
    auto* label = new panel::GlassLabel(text, std::move(color), parent);
    label->setFont(TarnixTypography::font(11, QFont::Normal));
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The session and the commands are held by reference and used by later clicks, so both must
// outlive the column. The focus targets are held through a QPointer and may be null or go earlier.
AssistContextColumn::AssistContextColumn(AssistSession& session, AssistViewCommands& commands,
                                         AssistFocusTargets* focus, QWidget* parent)
    : QWidget(parent), session_(session), commands_(commands), focus_(focus) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 10, 12, 12);
    layout_->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(6);
    auto* title =
        new panel::GlassLabel(QStringLiteral("Context"), &Glass::secondaryLabelColor, this);
    title->setFont(Glass::sectionFont());
    header->addWidget(title);
    header->addStretch(1);
    // The order is relied on: event() takes the selection button as header_[2], and
    // headerButtons() hands the same order to callers.
    header_ = {
        headerButton(
            "doc.on.clipboard",
            QStringLiteral("Add the clipboard's text, or the text in an image on the "
                           "clipboard (Ctrl+Shift+V)"),
            QStringLiteral("Add clipboard text or image"), [this] { commands_.pasteClipboard(); },
            this),
        headerButton(
            "doc.badge.plus", QStringLiteral("Add a text or PDF document, or an image (Ctrl+O)"),
            QStringLiteral("Add a text or PDF document, or an image"),
            [this] { commands_.chooseDocument(); }, this),
        headerButton(
            "text.cursor", selectionButtonTip(std::nullopt),
            QStringLiteral("Add the selected text from the previous app"),
            [this] { commands_.readSelection(); }, this),
        headerButton(
            "square.and.pencil", QStringLiteral("Type or paste text"),
            QStringLiteral("Add a blank text to type or paste into"),
            [this] {
                // The text view is looked up after the text is added, since adding it can be what
                // makes the inspector register that view.
                session_.addBlankText();
                // The new text is selected: the keyboard goes to it.
                QWidget* text = focus_ ? focus_->contextText.data() : nullptr;
                // A view that is hidden, or lies in a hidden parent, gets no focus, so the
                // keyboard stays where it was.
                if (text && text->isVisible()) text->setFocus(Qt::OtherFocusReason);
            },
            this),
    };
    for (AssistButton* button : header_) header->addWidget(button);
    layout_->addLayout(header);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(8);
    // The two parts around the inspector are separate widgets, so adding or removing something in
    // either leaves the inspector's place in bodyLayout_ as it is.
    top_ = new QWidget(body_);
    tail_ = new QWidget(body_);
    topLayout_ = new QVBoxLayout(top_);
    tailLayout_ = new QVBoxLayout(tail_);
    for (QVBoxLayout* part : {topLayout_, tailLayout_}) {
        part->setContentsMargins(0, 0, 0, 0);
        part->setSpacing(8);
    }
    list_ = new AssistGlassCard(top_);
    list_->contentLayout()->setContentsMargins(4, 4, 4, 4);
    // However many sources there are, rows keep their height: the list
    // scrolls.
    listScroll_ = new QScrollArea(list_);
    listScroll_->setFrameShape(QFrame::NoFrame);
    // A scroll area takes the Tab focus by default and would be an extra stop beside the list
    // inside it.
    listScroll_->setFocusPolicy(Qt::NoFocus);
    listScroll_->setWidgetResizable(true);
    // With the widget resizable, the list follows the viewport's width; a row that insisted on
    // more would be cut off at the edge, as there is no sideways scrolling.
    listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll_->setAutoFillBackground(false);
    listScroll_->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() on the next line takes ownership.
    sourceList_ = new AssistSourceList;
    listScroll_->setWidget(sourceList_);
    // The card shows through, light or dark (the area would fill its view
    // with the application's light base).
    sourceList_->setAutoFillBackground(false);
    list_->contentLayout()->addWidget(listScroll_);
    topLayout_->addWidget(list_);
    fit_ = smallText(QString(), &Glass::secondaryLabelColor, top_);
    topLayout_->addWidget(fit_);
    inspector_ = new AssistSourceInspector(session_, focus, body_);
    bodyLayout_->addWidget(top_);
    bodyLayout_->addWidget(inspector_, 1);
    bodyLayout_->addWidget(tail_);
    // The content sits at the top; nothing scrolls at this level (the
    // inspector's views scroll or scale inside themselves).
    bodyLayout_->addStretch(0);
    layout_->addWidget(body_, 1);

    // These signals match what rebuild() and showRows() read: sources, selection, turns, fit
    // estimate, loading message and context message. A further value read there needs its signal
    // here, or the column goes stale.
    for (auto signal :
         {&AssistSession::sourcesChanged, &AssistSession::selectedSourceIDChanged,
          &AssistSession::turnsChanged, &AssistSession::fitEstimateChanged,
          &AssistSession::loadingMessageChanged, &AssistSession::contextMessageChanged})
        connect(&session_, signal, this, &AssistContextColumn::rebuild);
    // The signals report later changes only, so the state the session already has is shown by this
    // call.
    rebuild();
}

bool AssistContextColumn::event(QEvent* event) {
    // The program in front changes between openings of the panel.
    if (event->type() == QEvent::Show)
        header_[2]->setToolTip(
            panel::plainToolTip(selectionButtonTip(commands_.previousApplicationName())));
    // The event still goes on to the base class; the new tip is an addition to the normal handling
    // of Show.
    return QWidget::event(event);
}

// The rows come in the order of the session's sources. They still belong to the column, and a
// later rebuild() may retire them, so callers should not keep the pointers across a session change
// unless the source stays.
std::vector<AssistSourceRow*> AssistContextColumn::rows() const {
    std::vector<AssistSourceRow*> out;
    for (const auto& [id, row] : rows_) out.push_back(row);
    return out;
}

// Takes no arguments because it does not know which signal called it: it compares the session with
// the widgets at hand. One action in the session may therefore run it several times.
void AssistContextColumn::rebuild() {
    const std::vector<AssistSource>& sources = session_.sources();
    const ContextColumnBlocks blocks = contextColumnBlocks(
        !sources.empty(), session_.fitEstimate().has_value(), session_.loadingMessage().has_value(),
        session_.contextMessage().has_value());

    // The pointer doubles as the record of whether the card is there, so a run without a change in
    // this respect neither builds a second card nor deletes a missing one.
    if (blocks.emptyCard && !emptyCard_) {
        emptyCard_ = buildEmptyCard(top_);
        topLayout_->insertWidget(0, emptyCard_);
    } else if (!blocks.emptyCard && emptyCard_) {
        // The card holds labels and no buttons, so no click inside it can have led here, and it is
        // deleted at once instead of going through retireView(). Deleting it also takes it out of
        // topLayout_.
        delete emptyCard_;
        emptyCard_ = nullptr;
    }
    // Without sources the rows get an empty list, which retires whatever rows were left from
    // before.
    showRows(blocks.sourceList ? sources : std::vector<AssistSource>());
    list_->setVisible(blocks.sourceList);
    // The estimate is dereferenced after the block flag is tested, and that flag is true only when
    // the estimate has a value. An equal text is not set again.
    if (blocks.fitEstimate && fit_->text() != *session_.fitEstimate()) {
        fit_->setText(*session_.fitEstimate());
        fit_->setAccessibleName(*session_.fitEstimate());
    }
    fit_->setVisible(blocks.fitEstimate);
    // Empty parts take no room (and add no spacing).
    top_->setVisible(blocks.emptyCard || blocks.sourceList);
    showTail(session_.loadingMessage(), session_.contextMessage());
}

// Matches rows to sources by id: a row that can take on the new state is kept, the others are
// replaced, and rows whose source is gone are retired. With rows A, B, C and B removed, A and C
// are taken over and B is what the last loop finds.
void AssistContextColumn::showRows(const std::vector<AssistSource>& sources) {
    const std::vector<AssistTurn>& turns = session_.turns();
    std::vector<std::pair<Uuid, AssistSourceRow*>> kept;
    kept.reserve(sources.size());
    for (const AssistSource& source : sources) {
        const Uuid id = source.id;
        const bool selected = session_.selectedSourceID() == id;
        const bool reloadable = source.kind.kind() == AssistSourceKind::Case::document;
        const std::optional<AssistSourceCoverage> coverage = sourceCoverage(turns, id);
        const auto old = std::find_if(rows_.begin(), rows_.end(),
                                      [&](const auto& entry) { return entry.first == id; });
        // An entry is null once its row has been taken, so an id met a second time gets a row of
        // its own, not the same widget twice.
        if (old != rows_.end() && old->second) {
            // Nulling the entry marks the row as dealt with; otherwise the loop after this one
            // would retire a row that is still in use.
            AssistSourceRow* row = std::exchange(old->second, nullptr);
            // When refresh() returns false the row cannot be carried over, and a new one is built
            // below at the same position.
            if (row->refresh(source, selected, coverage, reloadable)) {
                kept.emplace_back(id, row);
                continue;
            }
            retireView(row);
        }
        auto* row = new AssistSourceRow(source, selected, coverage, reloadable, sourceList_);
        // The handlers capture the id, not a position or a reference to the source, so they still
        // mean the same source after others are added or removed.
        connect(row, &AssistSourceRow::chosen, this, [this, id] { session_.select(id); });
        connect(row, &AssistSourceRow::removeRequested, this,
                [this, id] { session_.removeSource(id); });
        connect(row, &AssistSourceRow::reloadRequested, this,
                [this, id] { session_.reloadDocument(id); });
        kept.emplace_back(id, row);
    }
    // Rows go through retireView(), not a plain delete: a row's own remove button can lead here
    // through removeSource() and rebuild(), while that button is still in its click.
    for (auto& [id, row] : rows_)
        if (row) retireView(row);
    rows_ = std::move(kept);
    // The rows in the sources' order; a layout holding them so already is
    // left alone.
    QLayout* layout = sourceList_->layout();
    // The counts are compared first, which keeps the index into rows_ in range. Adding a fourth
    // source to three gives 3 against 4, so the layout is filled anew; a mere change of selection
    // with the same rows leaves it untouched.
    bool inOrder = layout->count() == int(rows_.size());
    for (int i = 0; inOrder && i < layout->count(); ++i)
        inOrder = layout->itemAt(i)->widget() == rows_[std::size_t(i)].second;
    // Deleting a layout item does not delete its widget: the rows remain children of the list and
    // are added again in the right order.
    if (!inOrder) {
        while (QLayoutItem* item = layout->takeAt(0)) delete item;
        for (const auto& [id, row] : rows_) layout->addWidget(row);
    }
    fitListHeight();
    sourceList_->showSelection();
}

// The list is as tall as its rows, and gives way down to three of them when
// the inspector needs the room; more scroll.
void AssistContextColumn::fitListHeight() {
    // Spacing counts before every row but the first. Five rows of 40 with a spacing of 4 give a
    // maximum of 40 + 4 × 44 = 216 and a minimum of 40 + 2 × 44 = 128. Up to three rows both are
    // equal, which fixes the height; without rows both are 0.
    int whole = 0;
    int least = 0;
    const int spacing = sourceList_->layout()->spacing();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int height = rows_[i].second->sizeHint().height() + (i ? spacing : 0);
        whole += height;
        if (i < 3) least += height;
    }
    listScroll_->setMaximumHeight(whole);
    listScroll_->setMinimumHeight(least);
}

void AssistContextColumn::showTail(const std::optional<QString>& loading,
                                   const std::optional<QString>& message) {
    if (tailLoading_ == loading && tailMessage_ == message) return;
    tailLoading_ = loading;
    tailMessage_ = message;
    // The layout item does not own its widget, so each is disposed of separately, the widget first
    // while the item can still name it. The widget may be the row whose Stop button was just
    // clicked, hence retireView() here too.
    while (QLayoutItem* item = tailLayout_->takeAt(0)) {
        retireView(item->widget());
        delete item;
    }
    if (loading) tailLayout_->addWidget(buildLoadingRow(tail_, *loading));
    if (message) {
        auto* text = smallText(
            *message, [] { return QColor(0xFF, 0x95, 0x00); }, tail_);
        text->setObjectName(QStringLiteral("contextMessage"));
        // The prefix tells a screen reader's user where the message belongs, as in "Context: The
        // clipboard has no text to add."
        text->setAccessibleName(QStringLiteral("Context: ") + *message);
        tailLayout_->addWidget(text);
    }
    // Presence decides, not content: an empty text that is present still counts as something to
    // show.
    tail_->setVisible(loading || message);
}

// Only builds the card; rebuild() places it in the layout and keeps the pointer. The shortcuts are
// plain words here and in the header's tips, so a changed shortcut must be changed in both.
QWidget* AssistContextColumn::buildEmptyCard(QWidget* parent) const {
    auto* card = new AssistGlassCard(parent);
    card->setObjectName(QStringLiteral("contextGuide"));
    QVBoxLayout* lines = card->contentLayout();
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(6);
    auto* title = new panel::GlassLabel(card);
    title->setText(QStringLiteral("Give Tarnix something to work with:"));
    title->setFont(TarnixTypography::font(12, QFont::Medium));
    title->setWordWrap(true);
    lines->addWidget(title);
    lines->addWidget(smallText(
        QStringLiteral("• Paste text or an image with Ctrl+Shift+V, or click ✎ and paste or type\n"
                       "• Add a text or PDF document or an image with Ctrl+O (Ctrl+Shift+J in "
                       "search adds the selected file)\n"
                       "• Use the selection in the previous app with Ctrl+Shift+S"),
        &Glass::secondaryLabelColor, card));
    lines->addWidget(smallText(QStringLiteral("Only what you add here is sent with your question."),
                               &Glass::secondaryLabelColor, card));
    return card;
}

// The row has no state of its own; a new message means a new row.
QWidget* AssistContextColumn::buildLoadingRow(QWidget* parent, const QString& message) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("loadingRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* busy = new QProgressBar(row);
    // Equal minimum and maximum make Qt show a moving busy bar, as the amount left is not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(16, 6);
    // The bar and the label are hidden from assistive tools because the row itself carries the
    // message as its name; it would be read twice otherwise.
    panel::hideFromAccessibility(busy);
    line->addWidget(busy);
    auto* text = smallText(message, &Glass::secondaryLabelColor, row);
    panel::hideFromAccessibility(text);
    line->addWidget(text, 1);
    line->addSpacing(4);
    auto* stop = new AssistButton(AssistButtonStyle::glass, QStringLiteral("Stop"), row);
    stop->setToolTip(QStringLiteral("Stop reading (Ctrl+.)"));
    // The click does not remove the row. It goes when the session publishes its changed loading
    // message and rebuild() runs.
    connect(stop, &QAbstractButton::clicked, this, [this] { session_.cancelLoading(); });
    line->addWidget(stop);
    row->setAccessibleName(message);
    return row;
}

}  // namespace tarnix::assist

#include "moc_context_column.cpp"
