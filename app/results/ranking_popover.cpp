/*
 * Shows a popup next to a hit row with the reasons for its rank, and closes it once the table no
 * longer matches what was shown. Opening takes a copy of the selection, hits and row count; the
 * table's change signals compare the current state with that copy. Closing can start here or in
 * the popup itself, and both paths must leave the same cleared state. The order in which popover_
 * is cleared and the frame hidden tells the two apart.
 */
#include "results/ranking_popover.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QListView>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "results/results_table.h"
#include "style/glass.h"

namespace tarnix::panel {

namespace {

// The popover window: closes itself on an outside click or Escape (a
// popup), and says so when it hides, whatever hid it.
class PopoverFrame final : public QFrame {
  public:
    // Set by showWhy() once the frame is recorded as current. It may be empty, and the destructor
    // of RankingPopover empties it on purpose.
    std::function<void()> hidden;
    explicit PopoverFrame(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {}

  protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        if (hidden) hidden();
    }
};

}  // namespace

int RankingPopover::heightFor(int lines) {
    // No lines and two lines both give 70; five give 117; fifteen would need 307 and are held at
    // 300.
    return std::clamp(19 * lines + 22, 70, 300);
}

RankingPopover::RankingPopover(ResultsTable& table, QObject* parent)
    : QObject(parent), table_(table) {
    // Any change of the selection or the hits (a refresh publishes the
    // selection once it is complete), and new snippets for a row, close a
    // stale popover.
    connect(&table_, &ResultsTable::selectionDidChange, this, [this] { checkStillCurrent(); });
    connect(&table_.model(), &QAbstractItemModel::dataChanged, this,
            [this] { checkStillCurrent(); });
}

// The frame's parent is the table's window, not this object, so it has to be deleted here. If that
// window went first, the QPointer is already null. The callback is removed beforehand because it
// captures this object.
RankingPopover::~RankingPopover() {
    if (popover_) {
        static_cast<PopoverFrame*>(popover_.data())->hidden = nullptr;
        delete popover_.data();
    }
}

QWidget* RankingPopover::popover() const {
    return popover_.data();
}

// Resets only the copied table state; callers clear popover_ and text_ themselves.
void RankingPopover::clearFields() {
    whyRow_.reset();
    whySelection_.clear();
    whyHits_.clear();
    whyRowCount_ = 0;
}

// Signals that arrive while nothing is open are ignored. That includes ones raised while showWhy()
// is preparing a new popover, since popover_ is set only after the content is built.
void RankingPopover::checkStillCurrent() {
    if (!popover_) return;
    if (table_.hits() != whyHits_ || table_.rows().size() != whyRowCount_ ||
        table_.selectedRows() != whySelection_)
        closeWhyPopover();
}

void RankingPopover::showWhy(int row) {
    const Row* r = table_.model().rowAt(row);
    const engine_client::Hit* hit = table_.model().hitAt(row);
    if (r == nullptr || r->kind != Row::Kind::hit || hit == nullptr || !table_.isVisible()) return;
    if (popover_ && popover_->isVisible() && whyRow_ == row) return;
    closeWhyPopover();
    QListView* view = table_.tableView();
    // Scrolls before the row's rectangle is read further down, so that the position is that of a
    // visible row.
    view->scrollTo(table_.model().index(row));

    const QStringList lines = reasons ? reasons(*hit) : QStringList();
    const int h = heightFor(int(lines.size()));

    auto* frame = new PopoverFrame(table_.window());
    // Closing also destroys the frame, so popover_ is a QPointer and nothing else should hold on
    // to the frame.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(QStringLiteral("rankingPopover"));
    frame->setStyleSheet(
        QStringLiteral(
            "#rankingPopover { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(Glass::cardFill.color().name(), Glass::cardStroke.color().name()));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new QPlainTextEdit(frame);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(Glass::subtitleFont());
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; padding: 10px 12px; }")
            .arg(Glass::labelColor().name()));
    text_->setAccessibleName(QStringLiteral("Match score details"));
    text_->setAccessibleDescription(QStringLiteral("Shows why this file ranked here"));
    text_->setPlainText(lines.join(QLatin1Char('\n')));
    // Lines that wrap at this width take more than the one line each the
    // line count allows for; grow to show them all, up to the cap.
    const int margin = int(text_->document()->documentMargin());
    const QFontMetrics metrics(text_->font());
    // The text width is kWidth less 24 for the left and right padding of 12 and less the document
    // margin on both sides. With a margin of 4 that is 218.
    int wrapped = 0;
    for (const QString& line : lines)
        wrapped +=
            metrics
                .boundingRect(QRect(0, 0, kWidth - 24 - 2 * margin, 10000), Qt::TextWordWrap, line)
                .height();
    // The 20 is the top and bottom padding of 10 each. Five lines give h = 117; if they wrap to
    // 140 in total with a margin of 4, the height becomes 178. Beyond 300 the vertical scroll bar
    // takes over.
    frame->setFixedSize(kWidth, std::clamp(std::max(h, wrapped + 20 + 2 * margin + 10), h, 300));
    layout->addWidget(text_);

    popover_ = frame;
    whyRow_ = row;
    // These are copies, because a later comparison with the live table needs the values from the
    // moment of opening.
    whySelection_ = table_.selectedRows();
    whyHits_ = table_.hits();
    whyRowCount_ = table_.rows().size();
    frame->hidden = [this, frame] {
        // Closed by itself (outside click, Escape) or by closeWhyPopover().
        if (popover_ == frame) {
            popover_.clear();
            text_ = nullptr;
            clearFields();
        }
    };

    // Beside the row's right-hand edge, kept on the row's screen.
    const QRect rect = view->visualRect(table_.model().index(row));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to start just outside
    // the row.
    const QPoint at =
        view->viewport()->mapToGlobal(QPoint(rect.right() + 1, rect.center().y() - h / 2));
    frame->move(at);
    frame->show();
    text_->setFocus(Qt::PopupFocusReason);
}

// State is cleared before close(), because closing hides the frame and runs its callback at once;
// the callback then finds popover_ no longer equal to its frame and does nothing. Visibility is
// read first, as it is lost by closing.
bool RankingPopover::closeWhyPopover() {
    if (!popover_) return false;
    QFrame* frame = popover_.data();
    const bool shown = frame->isVisible();
    popover_.clear();
    text_ = nullptr;
    clearFields();
    frame->close();
    return shown;
}

// A popup is its own top-level window, so this matches the frame itself and not a widget inside
// it, such as the text view.
bool RankingPopover::isWhyPopoverWindow(const QWidget* window) const {
    return window != nullptr && popover_ && popover_->isVisible() && popover_->window() == window;
}

}  // namespace tarnix::panel

#include "moc_ranking_popover.cpp"
