/*
 * Shows the history as section headers and entries, and turns keys, clicks and hover into the
 * callbacks onOpen, onPin, onRemove and onEscape. show() flattens the dated sections into rows_,
 * and reload() builds one list item and one cell widget per row, so a list row number is also an
 * index into rows_. An icon that arrives late goes into icons_ and causes another reload(). The
 * view never edits the history itself: a pin or removal is only reported, and shows once show() is
 * given the changed entries. Two accessible classes let screen readers see the rows the cell
 * widgets draw.
 */
#include "chrome/history_sidebar_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "results/icon_cache.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"
#include "style/plain_tool_tip.h"
#include "style/tarnix_typography.h"
#include "style/visible_text.h"

namespace tarnix::panel {

namespace {

using Kind = actions::ActivityEntry::Kind;
using Clock = actions::ActivityEntry::Clock;

// reload() gives these heights to the items as size hints. An entry's 36 pixels less the 3 above
// and 3 below its texts leave 30 for the title and detail lines together, so larger fonts need a
// taller row.
constexpr int kEntryHeight = 36;
constexpr int kHeaderHeight = 26;
constexpr int kIconSize = 18;

// Both the entry's time and the current time go through here with the same zone, so that
// dateText() compares calendar days of one place. Fractions of a second are lost, which the
// minute-level text doesn't show.
QDateTime inZone(Clock::time_point t, const QTimeZone& zone) {
    return QDateTime::fromSecsSinceEpoch(Clock::to_time_t(t), zone);
}

// A case-sensitive prefix test, so whatever follows the prefix still counts. iconFor() uses it to
// choose between the two glyphs for url entries.
bool isSettingsLink(const std::string& target) {
    return target.starts_with("x-apple.systempreferences") ||
           target.starts_with("tarnix://settings");
}

// A themed symbolic icon tinted as the sidebar draws its glyphs.
QImage tinted(const char* iconName, QColor color) {
    // A theme without this icon gives a null image, which callers must handle: setPinned() falls
    // back to a text glyph, makeCell() leaves the icon label empty.
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(iconName));
    if (icon.isNull()) return {};
    QImage image = icon.pixmap(kIconSize, kIconSize)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    QPainter p(&image);
    // SourceIn keeps the alpha already in the image and replaces only the colour, so the fill
    // takes the icon's shape. This needs the format with an alpha channel chosen above; without
    // one the fill would be a solid square.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

// A row's cell: a header or an entry. The list exposes its rows to screen
// readers through these (below).
class HistoryRowCell : public QWidget {
    Q_OBJECT
  public:
    // The cell is built without a Qt parent. reload() hands it to setItemWidget(), which puts it
    // into the list's viewport and takes ownership.
    HistoryRowCell(SidebarListView* list, bool header) : list(list), header(header) {}
    // Becomes null when the list is destroyed. Screen reader queries can reach a cell at odd
    // moments, so rowOfCell(), parent() and state() test it before use.
    QPointer<SidebarListView> list;
    const bool header;
    // The buttons a screen reader can press; none for a header.
    virtual std::vector<QWidget*> buttons() const { return {}; }
};

// Has no Q_OBJECT of its own, so its meta-object still reports HistoryRowCell. The accessible
// factory therefore matches headers and entries by one name, and configureButtons() has to tell
// them apart with dynamic_cast.
class HistoryEntryCell : public HistoryRowCell {
  public:
    explicit HistoryEntryCell(SidebarListView* list) : HistoryRowCell(list, false) {
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 0, 12, 0);
        row->setSpacing(9);
        icon = new QLabel(this);
        icon->setFixedSize(kIconSize, kIconSize);
        icon->setScaledContents(true);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setContentsMargins(0, 3, 0, 3);
        texts->setSpacing(0);
        title = new GlassLabel(this);
        QFont titleFont = TarnixTypography::font(13, QFont::Medium);
        title->setFont(titleFont);
        detail = new GlassLabel(
            QString(), [] { return Glass::secondaryLabelColor(); }, this);
        detail->setFont(TarnixTypography::font(11, QFont::Normal));
        for (QLabel* l : {static_cast<QLabel*>(title), static_cast<QLabel*>(detail)}) {
            // Ignored drops the labels' width hints: a long title can't push the buttons out of
            // the row. The labels get their width from the stretch of 1 below instead.
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(l);
        }
        row->addLayout(texts, 1);
        pin = new QToolButton(this);
        remove = new QToolButton(this);
        remove->setIcon(QIcon::fromTheme(QStringLiteral("window-close-symbolic")));
        if (remove->icon().isNull()) remove->setText(QStringLiteral("\u00D7"));
        remove->setToolTip(QStringLiteral("Remove from history"));
        remove->setAccessibleName(QStringLiteral("Remove from history"));
        // The buttons take no focus, so clicking one leaves the keyboard with the list. They start
        // hidden, and setShowsRemove() decides when they appear.
        for (QToolButton* b : {pin, remove}) {
            b->setAutoRaise(true);
            b->setFixedSize(16, 16);
            b->setIconSize(QSize(10, 10));
            b->setFocusPolicy(Qt::NoFocus);
            b->hide();
            row->addWidget(b, 0, Qt::AlignVCenter);
        }
        row->setSpacing(4);
    }

    // Updates the look and the names but not the visibility, which also depends on isPinned. Call
    // setShowsRemove() afterwards, as makeCell() does, or a pinned row's pin stays hidden.
    void setPinned(bool pinned) {
        isPinned = pinned;
        // The state shows in the tint and reads in the name: a plain button,
        // so a screen reader's press is a click.
        const QImage icon = tinted("view-pin-symbolic",
                                   pinned ? Glass::accent.color() : Glass::tertiaryLabelColor());
        pin->setIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
        // Without a themed icon the state has to read from the glyph itself: a filled circle when
        // pinned, a hollow one when not.
        if (pin->icon().isNull())
            pin->setText(pinned ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));
        pin->setToolTip(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
        pin->setAccessibleName(pinned ? QStringLiteral("Unpin in history")
                                      : QStringLiteral("Pin in history"));
    }

    std::vector<QWidget*> buttons() const override { return {pin, remove}; }

    // The remove button shows only on hover, while a pinned entry keeps its pin as a mark. With
    // shows false and isPinned true, the pin is visible and the remove button hidden.
    void setShowsRemove(bool shows) {
        showsRemove = shows;
        remove->setVisible(shows);
        pin->setVisible(shows || isPinned);
    }

    QLabel* icon;
    GlassLabel* title;
    GlassLabel* detail;
    QToolButton* pin;
    QToolButton* remove;
    bool isPinned = false;
    bool showsRemove = false;
};

// Searches the list for the cell instead of storing a row number in it. Gives -1 when the list is
// gone or no longer holds the cell, for example after a reload() has replaced it.
int rowOfCell(const HistoryRowCell* cell) {
    if (!cell->list) return -1;
    for (int i = 0; i < cell->list->count(); ++i)
        if (cell->list->itemWidget(cell->list->item(i)) == cell) return i;
    return -1;
}

// A row as a screen reader sees it: a header reads its section title, an
// entry "title, detail, date" and holds its pin and remove buttons (shown
// to the pointer on hover; pressed from here at any time).
class HistoryRowAccessible final : public QAccessibleWidget {
  public:
    explicit HistoryRowAccessible(HistoryRowCell* cell)
        : QAccessibleWidget(cell, cell->header ? QAccessible::StaticText : QAccessible::ListItem) {}

    // The cell's widget parent is the list's viewport. Naming the list here skips that layer and
    // matches SidebarListAccessible::child(), so going down and up the tree meets the same
    // objects.
    QAccessibleInterface* parent() const override {
        return cell()->list ? QAccessible::queryAccessibleInterface(cell()->list.data()) : nullptr;
    }
    int childCount() const override { return int(cell()->buttons().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QWidget*> b = cell()->buttons();
        if (index < 0 || index >= int(b.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(b[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QWidget*> b = cell()->buttons();
        for (std::size_t i = 0; i < b.size(); ++i)
            if (child != nullptr && child->object() == b[i]) return int(i);
        return -1;
    }
    // Hit testing goes by what is on screen, so hidden buttons are passed over here although
    // child() still offers them. A point on the row outside its buttons gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* b : cell()->buttons()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(b);
            if (face != nullptr && b->isVisible() && face->rect().contains(x, y)) return face;
        }
        return nullptr;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // A header can't be selected, so it keeps the plain widget state.
        if (cell()->header || !cell()->list) return s;
        const int row = rowOfCell(cell());
        QListWidgetItem* item = cell()->list->item(row);
        s.selectable = true;
        s.focusable = true;
        s.selected = item != nullptr && item->isSelected();
        // The test for row >= 0 matters: currentRow() is -1 when nothing is current, and so is the
        // row of a cell the list no longer holds. Without it the two would match and such a cell
        // would claim the focus.
        s.focused = cell()->list->hasFocus() && row >= 0 && cell()->list->currentRow() == row;
        return s;
    }

  private:
    HistoryRowCell* cell() const { return static_cast<HistoryRowCell*>(widget()); }
};

// The list reads as its rows; Qt's own list would expose empty item cells
// (the rows are drawn by widgets it does not look into).
class SidebarListAccessible final : public QAccessibleWidget {
  public:
    explicit SidebarListAccessible(SidebarListView* list)
        : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int index) const override {
        // item() gives null for an index out of range, so a stale index from a screen reader ends
        // in a null interface.
        QListWidgetItem* item = list()->item(index);
        QWidget* cell = item != nullptr ? list()->itemWidget(item) : nullptr;
        return cell != nullptr ? QAccessible::queryAccessibleInterface(cell) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        for (int i = 0; i < list()->count(); ++i)
            if (list()->itemWidget(list()->item(i)) == child->object()) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, while itemAt() expects the viewport's.
        const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
        QListWidgetItem* item = list()->itemAt(local);
        return item != nullptr ? child(list()->row(item)) : nullptr;
    }

  private:
    SidebarListView* list() const { return static_cast<SidebarListView*>(widget()); }
};

// Compares with the meta-objects' own class names, so the namespace needn't be spelled out. Null
// for other classes leaves them to the remaining factories and Qt's defaults.
QAccessibleInterface* historyAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(SidebarListView::staticMetaObject.className()))
        return new SidebarListAccessible(static_cast<SidebarListView*>(object));
    if (className == QLatin1String(HistoryRowCell::staticMetaObject.className()))
        return new HistoryRowAccessible(static_cast<HistoryRowCell*>(object));
    return nullptr;
}

}  // namespace

SidebarListView::SidebarListView(QWidget* parent) : QListWidget(parent) {
    // The factory serves the whole process, so the static runs the installation once, when the
    // first list is built.
    static const bool installed = [] {
        QAccessible::installFactory(historyAccessibleFactory);
        return true;
    }();
    (void)installed;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, itemEntered, which drives the hover, would come only while a mouse button
    // is held.
    setMouseTracking(true);
    setSpacing(1);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; border: none; outline: none; }"));
}

// Return, Delete, Backspace and Escape end here even when their callback is unset, so neither
// QListWidget nor a parent widget handles them. Other keys, such as the arrows, keep the list's
// own behaviour.
void SidebarListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (onReturn) onReturn();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (onDelete) onDelete();
            return;
        case Qt::Key_Escape:
            if (onEscape) onEscape();
            return;
        default:
            QListWidget::keyPressEvent(event);
    }
}

HistorySidebarView::HistorySidebarView(QWidget* parent)
    : QWidget(parent), zone_(QTimeZone::systemTimeZone()) {
    setFixedWidth(kWidth);
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(4);
    title_ = new GlassLabel(
        QStringLiteral("History"), [] { return Glass::secondaryLabelColor(); }, this);
    title_->setFont(Glass::sectionFont());
    title_->setContentsMargins(20, 0, 0, 0);
    hideFromAccessibility(title_);  // the list below is named "History" itself
    column->addWidget(title_);
    list_ = new SidebarListView(this);
    list_->setAccessibleName(QStringLiteral("History"));
    list_->setAccessibleDescription(QStringLiteral(
        "Things you opened from Tarnix, newest first. Return or click opens one again."));
    column->addWidget(list_, 1);
    empty_ = new GlassLabel(
        QStringLiteral("Files, apps and settings you open from Tarnix appear here."),
        [] { return Glass::tertiaryLabelColor(); }, this);
    empty_->setFont(Glass::subtitleFont());
    empty_->setWordWrap(true);
    empty_->setContentsMargins(20, 6, 16, 0);
    column->addWidget(empty_);
    column->addStretch(0);

    QPointer<HistorySidebarView> self(this);
    list_->onReturn = [self] {
        if (!self) return;
        if (auto e = self->selectedEntry(); e && self->onOpen) self->onOpen(*e);
    };
    list_->onDelete = [self] {
        if (self) self->forgetSelected();
    };
    list_->onEscape = [self] {
        if (self && self->onEscape) self->onEscape();
    };
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // entryAt() gives nothing for a header, so a click on one opens nothing.
        if (auto e = entryAt(list_->row(item)); e && onOpen) onOpen(*e);
    });
    connect(list_, &QListWidget::itemEntered, this,
            [this](QListWidgetItem* item) { hover(list_->row(item)); });
    list_->viewport()->installEventFilter(this);
    // Applies the themed style sheet and, as there are no rows yet, shows the empty text before
    // the first show().
    reload();
}

QLabel* HistorySidebarView::emptyLabel() const {
    return empty_;
}

// Goes by calendar day in the given zone, not by hours elapsed. With now at 10 May 09:00, an entry
// of 9 May 00:05 is almost 33 hours old but still shows its time, while one of 8 May 23:50 shows
// "8 May". The section headers tell today from yesterday.
QString HistorySidebarView::dateText(Entry::Clock::time_point date, Entry::Clock::time_point now,
                                     const QTimeZone& zone) {
    const QDate day = inZone(date, zone).date();
    const QDate today = inZone(now, zone).date();
    const QLocale locale;
    if (day == today || day == today.addDays(-1))
        return locale.toString(inZone(date, zone).time(), QLocale::ShortFormat);
    return locale.toString(day, QStringLiteral("d MMM"));
}

void HistorySidebarView::show(const std::vector<Entry>& entries, Entry::Clock::time_point now,
                              const QTimeZone& zone) {
    // Each header is followed by its entries. Sections of two entries and one entry give header,
    // entry, entry, header, entry: five rows, with entries at 1, 2 and 4.
    std::vector<Row> rows;
    for (const auto& section : actions::ActivityHistory::sections(entries, now, zone)) {
        rows.emplace_back(Header{section.title});
        for (const Entry& e : section.entries) rows.emplace_back(e);
    }
    // Stored before the early return below, because a late icon can call reload() at any time and
    // the dates it writes should use the latest time and zone.
    now_ = now;
    zone_ = zone;
    // The same rows keep their hover and selection.
    if (rows == rows_ && reloads_ > 0) return;
    rows_ = std::move(rows);
    // The old number would point at a different entry in the new rows, and makeCell() reads it to
    // decide which row shows its buttons. So it is reset before reload().
    hoveredRow_ = -1;
    reload();
}

// Rebuilds all cells from rows_, for new rows as well as for a late icon. It leaves hoveredRow_
// alone, so after a late icon the row under the pointer gets its buttons back.
void HistorySidebarView::reload() {
    ++reloads_;
    // Selection and hover in the glass colours of the current appearance.
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; border: none; outline: none; }"
                       "QListWidget::item { border-radius: 8px; margin: 0 8px; }"
                       "QListWidget::item:selected { background: %1; }"
                       "QListWidget::item:hover:!selected { background: %2; }")
            .arg(Glass::selectionFill.color().name(), Glass::hoverFill.color().name()));
    list_->clear();
    for (int i = 0; i < int(rows_.size()); ++i) {
        // Passing the list appends the item to it at once. Going through rows_ in order therefore
        // keeps item i and rows_[i] in step, which entryAt() depends on.
        auto* item = new QListWidgetItem(list_);
        const bool header = std::holds_alternative<Header>(rows_[std::size_t(i)]);
        item->setSizeHint(QSize(kWidth - 8, header ? kHeaderHeight : kEntryHeight));
        if (header) item->setFlags(Qt::NoItemFlags);  // the arrows pass over headers
        list_->setItemWidget(item, makeCell(i));
    }
    empty_->setVisible(rows_.empty());
}

QWidget* HistorySidebarView::makeCell(int row) {
    const Row& r = rows_[std::size_t(row)];
    if (const auto* header = std::get_if<Header>(&r)) {
        auto* cell = new HistoryRowCell(list_, true);
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(20, 0, 0, 4);
        auto* label = new GlassLabel(
            QString::fromStdString(header->title), [] { return Glass::tertiaryLabelColor(); },
            cell);
        label->setFont(TarnixTypography::font(11, QFont::DemiBold));
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        layout->addWidget(label);
        cell->setAccessibleName(label->text());
        return cell;
    }
    const Entry& e = std::get<Entry>(r);
    auto* cell = new HistoryEntryCell(list_);
    const QImage icon = iconFor(e);
    if (!icon.isNull()) cell->icon->setPixmap(QPixmap::fromImage(icon));
    cell->title->setText(visibleText(QString::fromStdString(e.title)));
    cell->detail->setText(detailText(row));
    cell->setPinned(e.pinned);
    cell->setShowsRemove(row == hoveredRow_);
    // Where the target is a url or an absolute path the tool tip shows it, as the row itself has
    // only title, detail and date. For other entries the target is no path to show, so the title
    // is used.
    const bool pathLike = e.kind == Kind::url || e.target.starts_with('/');
    cell->setToolTip(plainToolTip(QString::fromStdString(pathLike ? e.target : e.title)));
    cell->setAccessibleName(QString::fromStdString(e.title) + QStringLiteral(", ") +
                            QString::fromStdString(e.detail) + QStringLiteral(", ") +
                            dateText(e.date, now_, zone_));
    // The cell covers its row, so the pointer's entering and leaving is
    // seen on the cell itself.
    cell->setProperty("historyRow", row);
    // The row number stored in the property stays right because rows_ changes only in show(),
    // which then rebuilds the cells.
    cell->installEventFilter(this);
    QPointer<HistorySidebarView> self(this);
    // The entry is captured by copy. onPin may lead to show(), which replaces rows_, and a
    // reference into it would then dangle while the callback is still running. The same holds for
    // the remove button.
    connect(cell->pin, &QToolButton::clicked, this, [self, e] {
        if (self && self->onPin) self->onPin(e);
    });
    connect(cell->remove, &QToolButton::clicked, this, [self, e] {
        if (self && self->onRemove) self->onRemove(e);
    });
    return cell;
}

// Joins detail and date with a middle dot, as in "Documents · 8 May". An entry without detail
// shows the date alone, and a header row gives an empty text.
QString HistorySidebarView::detailText(int row) const {
    const std::optional<Entry> e = entryAt(row);
    if (!e) return {};
    const QString date = dateText(e->date, now_, zone_);
    if (e->detail.empty()) return date;
    return QString::fromStdString(e->detail) + QStringLiteral(" \u00B7 ") + date;
}

// Icons are kept by target, so entries with the same target share one image and a reload() doesn't
// ask for it again.
QImage HistorySidebarView::iconFor(const Entry& e) {
    if (auto it = icons_.find(e.target); it != icons_.end()) return it->second;
    QImage image;
    const QColor tint = Glass::secondaryLabelColor();
    switch (e.kind) {
        case Kind::file:
        case Kind::folder:
        case Kind::app: {
            QPointer<HistorySidebarView> self(this);
            const std::string target = e.target;
            image = IconCache::shared().image(QString::fromStdString(e.target),
                                              e.kind == Kind::folder ? 2 : 1,
                                              [self, target](const QImage& later) {
                                                  if (!self || later.isNull()) return;
                                                  // Stored before reload(), which comes back through
                                                  // makeCell() to iconFor() and must find the image
                                                  // there. A null result is dropped above, so the
                                                  // placeholder stays.
                                                  self->icons_[target] = later;
                                                  self->reload();
                                              });
            // The cache key identifies the image data, so this recognises the placeholder without
            // comparing pixels. It is returned but not put into icons_, where it would hide the
            // real icon from later lookups.
            if (image.cacheKey() == IconCache::shared().placeholder().cacheKey())
                return image;  // not final yet
            break;
        }
        case Kind::url:
            image = tinted(
                isSettingsLink(e.target) ? "emblem-system-symbolic" : "web-browser-symbolic", tint);
            break;
        case Kind::action:
            image = tinted("system-run-symbolic", tint);
            break;
        case Kind::window:
            image = tinted("window-new-symbolic", tint);
            break;
        case Kind::photo:
            image = e.target.starts_with('/')
                        ? IconCache::shared().image(QString::fromStdString(e.target), 1, {})
                        : tinted("image-x-generic-symbolic", tint);
            break;
    }
    // A null image is not kept, so the next rebuild tries again.
    if (!image.isNull()) icons_[e.target] = image;
    return image;
}

// Returns a copy, so the caller's entry outlives a change of rows_. Headers and numbers out of
// range give nothing, which lets callers pass -1 for "no row".
std::optional<HistorySidebarView::Entry> HistorySidebarView::entryAt(int row) const {
    if (row < 0 || row >= int(rows_.size())) return std::nullopt;
    if (const auto* e = std::get_if<Entry>(&rows_[std::size_t(row)])) return *e;
    return std::nullopt;
}

// The current row alone is not enough: a list can have a current item that isn't selected. In that
// case -1 goes to entryAt(), and Return or Delete does nothing.
std::optional<HistorySidebarView::Entry> HistorySidebarView::selectedEntry() const {
    return entryAt(list_->currentRow() >= 0 && list_->currentItem() &&
                           list_->currentItem()->isSelected()
                       ? list_->currentRow()
                       : -1);
}

// Keeps an existing selection. Otherwise it selects the first entry, passing over headers: with a
// header at row 0 that is row 1. An empty history only gets the focus.
void HistorySidebarView::focusList() {
    list_->setFocus(Qt::OtherFocusReason);
    if (!list_->selectedItems().isEmpty()) return;
    for (int i = 0; i < int(rows_.size()); ++i) {
        if (!entryAt(i)) continue;
        list_->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
        list_->scrollToItem(list_->item(i));
        return;
    }
}

// Only reports the selected entry. The row stays until show() is called with entries that no
// longer include it.
void HistorySidebarView::forgetSelected() {
    if (auto e = selectedEntry(); e && onRemove) onRemove(*e);
}

bool HistorySidebarView::eventFilter(QObject* watched, QEvent* event) {
    // Ends the hover when the pointer leaves the list, also from a spot that no cell covers, such
    // as the space below the last row.
    if (watched == list_->viewport() && event->type() == QEvent::Leave) hover(-1);
    // Only entry cells carry this property, so events of other watched objects pass by. A Leave
    // counts only for the row still marked as hovered: if row 4's Enter comes before row 3's
    // Leave, the late Leave must not clear row 4.
    if (const QVariant row = watched->property("historyRow"); row.isValid()) {
        if (event->type() == QEvent::Enter)
            hover(row.toInt());
        else if (event->type() == QEvent::Leave && hoveredRow_ == row.toInt())
            hover(-1);
    }
    return QWidget::eventFilter(watched, event);
}

// Both itemEntered and the cell's own Enter can report the same row, so a repeat returns early.
// Otherwise the old row loses its buttons before the new one gains them, and -1 on either side
// does nothing.
void HistorySidebarView::hover(int row) {
    if (row == hoveredRow_) return;
    configureButtons(hoveredRow_, false);
    hoveredRow_ = row;
    configureButtons(hoveredRow_, true);
}

// Ignores -1 and headers through entryAt(). A row whose cell isn't there gives a null cast and is
// skipped too.
void HistorySidebarView::configureButtons(int row, bool hovered) {
    if (!entryAt(row)) return;
    if (auto* cell = dynamic_cast<HistoryEntryCell*>(list_->itemWidget(list_->item(row))))
        cell->setShowsRemove(hovered);
}

}  // namespace tarnix::panel

#include "history_sidebar_view.moc"

#include "moc_history_sidebar_view.cpp"
