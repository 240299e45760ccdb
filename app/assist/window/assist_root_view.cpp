/*
 * Lays out the assistant's window: the context column on the left, a separator line, and the
 * conversation column with its pane switch, pane area and bars. The views inside come from the
 * view factory, and a null from it leaves that place empty. Choosing a segment only sets the
 * current pane; the pane's change signal then leads to rebuild, which retires the old views and
 * makes new ones from the state of the session. The root view also sizes the context column, sends
 * Tab round the focus ring and hands dropped local files to the commands.
 */
#include "assist/window/assist_root_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "assist/ui/glass_card.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using panel::keyLegend;

namespace {

// A plain fill of one Glass colour, resolved when painted.
class FillView final : public QWidget {
  public:
    FillView(Glass::Palette fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

  protected:
    // The colour is asked for at every paint, so a repaint is enough to show a changed palette.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_.color());
    }

  private:
    Glass::Palette fill_;
};

// The digits are written by hand and must follow the order of kAssistPanes and the key table.
// Reordering the panes moves the switch's titles but leaves this text as it is.
QString paneSwitchHelp() {
    return QStringLiteral("Conversation ") + keyLegend(QStringLiteral("⌘1")) +
           QStringLiteral(" · Calculate ") + keyLegend(QStringLiteral("⌘2")) +
           QStringLiteral(" (or ") + keyLegend(QStringLiteral("⌘K")) +
           QStringLiteral(") · Compare ") + keyLegend(QStringLiteral("⌘3")) +
           QStringLiteral(" · Convert ") + keyLegend(QStringLiteral("⌘4")) +
           QStringLiteral(" · Check ") + keyLegend(QStringLiteral("⌘5"));
}

QString startCardHint() {
    return QStringLiteral(
               "Answers cite the passages they use, like [P3] — click one to see those lines. "
               "Follow-up questions keep the conversation. Copy with ") +
           keyLegend(QStringLiteral("⌘C")) + QStringLiteral(" or ") +
           keyLegend(QStringLiteral("⌘⇧C")) +
           QStringLiteral(
               ", then press Esc to go back to your work. Tarnix's own tools work without AI: "
               "Calculate adds up amounts exactly (") +
           keyLegend(QStringLiteral("⌘2")) +
           QStringLiteral("), Compare lists the exact differences between two texts (") +
           keyLegend(QStringLiteral("⌘3")) +
           QStringLiteral("), Convert formats JSON, tables, URLs, Base64 and timestamps (") +
           keyLegend(QStringLiteral("⌘4")) +
           QStringLiteral(
               "), and Check turns a brief into a checklist and checks a draft against it (") +
           keyLegend(QStringLiteral("⌘5")) + QStringLiteral(").");
}

// Returns the outer widget that carries the margins, not the card itself. The card is its child,
// so retiring the outer widget takes the card and both labels with it.
QWidget* makeStartCard(QWidget* parent) {
    auto* outer = new QWidget(parent);
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(12, 12, 12, 12);
    auto* card = new AssistGlassCard(outer);
    card->setObjectName(QStringLiteral("assistStartCard"));
    card->contentLayout()->setContentsMargins(14, 14, 14, 14);
    card->contentLayout()->setSpacing(6);
    auto* title = new panel::GlassLabel(
        QStringLiteral("Ask about the context in the field above, then press Return."),
        [] { return Glass::labelColor(); }, card);
    title->setFont(preview::TarnixTypography::font(13, QFont::Normal));
    title->setWordWrap(true);
    auto* hint = new panel::GlassLabel(
        startCardHint(), [] { return Glass::secondaryLabelColor(); }, card);
    hint->setFont(preview::TarnixTypography::font(11, QFont::Normal));
    hint->setWordWrap(true);
    card->contentLayout()->addWidget(title);
    card->contentLayout()->addWidget(hint);
    // As tall as its texts, at the top of the pane.
    outerLayout->addWidget(card);
    outerLayout->addStretch(1);
    return outer;
}

}  // namespace

// The product is cut to a whole number, then held to at least 260. A width of 1000 gives 380; a
// width of 600 would give 228 and so gets 260.
int contextColumnWidth(int paneWidth) {
    return std::max(int(0.38 * paneWidth), 260);
}

// Session, panes, focus targets, factory and commands are kept as references, not owned, and must
// outlive the column. The permanent parts are built here once: the switch, the pane area and the
// bars' container. What goes inside the last two is left to rebuild.
AssistConversationColumn::AssistConversationColumn(AssistConversation& session, AssistPanes& panes,
                                                   AssistFocusTargets& focus,
                                                   AssistViewFactory& views,
                                                   AssistViewCommands& commands, QWidget* parent)
    : QWidget(parent),
      session_(session),
      panes_(panes),
      focus_(focus),
      views_(views),
      commands_(commands) {
    // The views the factory makes register themselves in `focus`; the
    // column itself has no focusable view of its own besides the switch.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* switchRow = new QWidget(this);
    auto* switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(12, 10, 12, 0);
    std::vector<QString> titles;
    for (AssistPane pane : kAssistPanes) titles.push_back(paneTitle(pane));
    paneSwitch_ = new AssistSegmentedControl(std::move(titles), true, switchRow);
    paneSwitch_->setMaximumWidth(500);
    paneSwitch_->setAccessibilityLabel(
        QStringLiteral("Show the conversation, or calculate, compare, convert or check"));
    paneSwitch_->setHelp(paneSwitchHelp());
    // The segments were titled from kAssistPanes in order, so a segment's index is the pane's raw
    // value. The switch changes nothing else itself: setCurrent emits currentChanged, and rebuild
    // then follows. Choosing the current pane again ends in setCurrent without a rebuild.
    paneSwitch_->onSelect = [&panes](int index) {
        if (const std::optional<AssistPane> pane = paneFromRaw(index)) panes.setCurrent(*pane);
    };
    switchLayout->addWidget(paneSwitch_);
    layout->addWidget(switchRow);

    paneArea_ = new QWidget(this);
    areaLayout_ = new QVBoxLayout(paneArea_);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    areaLayout_->setSpacing(0);
    paneArea_->setMinimumHeight(0);
    // Only the pane area has a stretch factor, so it takes the spare height while the switch and
    // the bars keep to what they need.
    layout->addWidget(paneArea_, 1);

    bars_ = new QWidget(this);
    barsLayout_ = new QVBoxLayout(bars_);
    barsLayout_->setContentsMargins(0, 0, 0, 0);
    barsLayout_->setSpacing(0);
    layout->addWidget(bars_);

    // The slot takes no pane and reads it back from panes_, which already holds the new value when
    // the signal is sent.
    connect(&panes, &AssistPanes::currentChanged, this, &AssistConversationColumn::rebuild);
    for (auto signal :
         {&AssistConversation::modeChanged, &AssistConversation::needsModeChoiceChanged})
        connect(&session, signal, this, &AssistConversationColumn::rebuild);
    // A streamed answer changes the turns many times a second: the views
    // follow it themselves, and only the first turn (or a reset) replaces
    // the start card or the transcript.
    connect(&session, &AssistConversation::turnsChanged, this, [this] {
        if (session_.hasTurns() != builtWithTurns_) rebuild();
    });
    // No signal has been sent yet, so the first content has to be built by hand. This must come
    // last, since rebuild uses the switch and both layouts.
    rebuild();
}

// Stacks up to two parts: the mode chooser, while no mode is set or a choice is needed, and below
// it the start card or the transcript, depending on whether there are turns. Either part of the
// factory's may be missing, and the other is still shown.
QWidget* AssistConversationColumn::buildConversation(QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The chooser and the card or transcript share the height equally.
    if (!session_.mode() || session_.needsModeChoice()) {
        auto* chooserRow = new QWidget(content);
        if (QWidget* chooser = views_.modeChooser(site(chooserRow))) {
            auto* chooserLayout = new QVBoxLayout(chooserRow);
            chooserLayout->setContentsMargins(12, 12, 12, 12);
            chooserLayout->addWidget(chooser);
            chooserLayout->addStretch(1);
            layout->addWidget(chooserRow, 1);
        } else {
            // The row had to exist first to be the chooser's parent. Without a chooser it is
            // deleted before it enters the layout, so it neither takes half the height nor lingers
            // as an unplaced child.
            delete chooserRow;
        }
    }
    if (!session_.hasTurns()) {
        startCard_ = makeStartCard(content);
        layout->addWidget(startCard_, 1);
    } else {
        auto* transcriptRow = new QWidget(content);
        auto* card = new AssistGlassCard(transcriptRow);
        if (QWidget* transcript = views_.transcript(site(card))) {
            auto* rowLayout = new QVBoxLayout(transcriptRow);
            rowLayout->setContentsMargins(12, 12, 12, 12);
            card->contentLayout()->addWidget(transcript);
            rowLayout->addWidget(card);
            layout->addWidget(transcriptRow, 1);
        } else {
            // Deletes the glass card too, as it is the row's child, so no empty card is drawn.
            delete transcriptRow;
        }
    }
    return content;
}

// Order matters here: the switch is brought into line with the pane, the old views are taken out,
// the notes about them are reset, and only then are new views made. Any state held only in a view
// is lost at each call, so it has to live in the session or a model.
void AssistConversationColumn::rebuild() {
    const AssistPane pane = panes_.current();
    paneSwitch_->setSelected(int(pane));
    // The pane's views are made anew: a tool's views leave with it, and the
    // transcript comes back drawn from the whole conversation.
    for (QVBoxLayout* layout : {areaLayout_, barsLayout_}) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            // Taking an item out of a layout does not delete its widget, so the view is retired
            // separately and the item deleted here. The stretch added below comes back as an item
            // without a widget, so retireView is also called with null and must accept it.
            retireView(item->widget());
            delete item;
        }
    }
    // The old start card has just been retired, so the pointer must not outlast it;
    // buildConversation sets it again if it makes a new card.
    startCard_ = nullptr;
    // Remembered for the turnsChanged handler. On the first turn hasTurns() is true and this still
    // false, which causes one rebuild; later changes find both true and cause none.
    builtWithTurns_ = session_.hasTurns();
    const bool inTool = pane != AssistPane::conversation;
    if (!inTool) {
        areaLayout_->addWidget(buildConversation(paneArea_), 1);
    } else if (QWidget* view = views_.toolPane(pane, site(paneArea_))) {
        // A tool pane takes the whole area.
        areaLayout_->addWidget(view, 1);
    }
    areaLayout_->addStretch(0);
    // The recovery bar shows itself while the latest turn failed with
    // recoveries; it keeps its own margins so it takes no room when hidden.
    if (!inTool)
        if (QWidget* bar = views_.recoveryBar(site(bars_))) barsLayout_->addWidget(bar);
    // Made for every pane and told whether a tool is showing. It is added after the recovery bar,
    // so it stays the lowest.
    if (QWidget* bar = views_.statusBar(site(bars_), inTool)) barsLayout_->addWidget(bar);
}

AssistRootView::AssistRootView(AssistConversation& session, AssistPanes& panes,
                               AssistFocusTargets& focus, AssistViewFactory& views,
                               AssistViewCommands& commands, QWidget* parent)
    : QWidget(parent), focus_(&focus), commands_(commands) {
    setAccessibleName(QStringLiteral("Ask Tarnix"));
    // Without this Qt would deliver no drag or drop events to the view.
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    context_ = new FillView(Glass::sidebar, this);
    context_->setObjectName(QStringLiteral("assistContextColumn"));
    auto* contextLayout = new QVBoxLayout(context_);
    contextLayout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* column = views.contextColumn({context_, commands, focus}))
        contextLayout->addWidget(column);
    // Gives the column a valid width before the first resize event; resizeEvent keeps it in step
    // from then on.
    context_->setFixedWidth(contextColumnWidth(width()));
    auto* separator = new FillView(Glass::separator, this);
    separator->setFixedWidth(1);
    conversation_ = new AssistConversationColumn(session, panes, focus, views, commands, this);
    layout->addWidget(context_);
    layout->addWidget(separator);
    layout->addWidget(conversation_, 1);
}

// Qt calls this to move the focus on Tab and Shift+Tab. Once the ring is connected it replaces
// Qt's own order; until then Qt's order applies. The argument is turned round because cycle takes
// the backwards sense: Tab comes with next true and calls cycle(false). Returning true tells Qt
// that the move is dealt with.
bool AssistRootView::focusNextPrevChild(bool next) {
    if (!focus_ || !focus_->ringConnected()) return QWidget::focusNextPrevChild(next);
    focus_->cycle(!next);
    return true;
}

void AssistRootView::resizeEvent(QResizeEvent* event) {
    // width() is already the new size inside a resize event, so the share is worked out from the
    // current width.
    context_->setFixedWidth(contextColumnWidth(width()));
    QWidget::resizeEvent(event);
}

// Keeps local files in their dropped order and leaves out other URLs: a file dragged together with
// a web address gives just the file. Null data or data without URLs gives an empty list, which the
// drag and drop handlers take as nothing to attach.
std::vector<QUrl> AssistRootView::droppedFiles(const QMimeData* data) {
    std::vector<QUrl> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url);
    return files;
}

void AssistRootView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag with no local file is left unaccepted, and Qt then sends no drop for it.
    if (!droppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void AssistRootView::dropEvent(QDropEvent* event) {
    const std::vector<QUrl> files = droppedFiles(event->mimeData());
    event->acceptProposedAction();
    // The list is taken from the drop's own data, so it is checked again; attach is never called
    // with an empty list.
    if (!files.empty()) commands_.attach(files);
}

}  // namespace tarnix::assist

#include "moc_assist_root_view.cpp"
