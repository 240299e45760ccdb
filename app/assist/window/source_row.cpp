/*
 * Builds the list of sources in the assist window: one row per source with a symbol, a title, a
 * detail line and its buttons, plus the list widget that handles the keyboard for its rows. Rows
 * change nothing in the session: a click, a key or a screen reader press ends in a signal, and the
 * new state comes back through refresh(). The row's selected flag is thus the one place from which
 * painting, accessibility and the list's key handling read the selection. The list keeps no index
 * of its own and looks the selected row up again each time.
 */
#include "assist/window/source_row.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "assist/ui/button_styles.h"
#include "assist/ui/symbol_view.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;

// An attached image wins over the kind, so the switch is reached only by sources without one.
QString sourceRowIcon(const AssistSource& source) {
    if (source.image) return QStringLiteral("photo");
    using K = AssistSourceKind::Case;
    switch (source.kind.kind()) {
        case K::selection:
            return QStringLiteral("text.cursor");
        case K::document:
            return source.pages ? QStringLiteral("doc.richtext") : QStringLiteral("doc.text");
        case K::pasted:
            return QStringLiteral("text.alignleft");
        case K::clipboard:
            return QStringLiteral("doc.on.clipboard");
        case K::calculation:
            return QStringLiteral("function");
        case K::comparison:
            return QStringLiteral("arrow.left.arrow.right");
        case K::converted:
            return QStringLiteral("arrow.triangle.2.circlepath");
        case K::check:
            return QStringLiteral("checklist");
    }
    // Reached only by a kind that no case above handles; it gets the plain document symbol.
    return QStringLiteral("doc.text");
}

// Collects the facts that apply, in a fixed order, and joins them with a middle dot. In an English
// locale, a 12-page PDF of 34567 characters with 3 of its 9 passages sent gives "PDF, 12 pages ·
// 34,567 characters · last request: 3 of 9 passages", if nothing was cut or recognized. The
// character count is added unconditionally, so the result is never empty.
QString sourceRowDetail(const AssistSource& source,
                        const std::optional<AssistSourceCoverage>& coverage,
                        const QLocale& locale) {
    QStringList parts;
    if (source.pageCount) {
        const int n = *source.pageCount;
        parts << (n == 1 ? QStringLiteral("PDF, 1 page") : QStringLiteral("PDF, %1 pages").arg(n));
    }
    if (source.image)
        parts << QStringLiteral("image, %1 × %2, recognized text")
                     .arg(source.image->pixelWidth)
                     .arg(source.image->pixelHeight);
    parts << QStringLiteral("%1 characters").arg(locale.toString(qlonglong(source.characterCount)));
    if (source.truncated) {
        if (source.pages)
            parts << QStringLiteral("first %1 pages only")
                         .arg(source.pages->empty() ? 0 : source.pages->back().number);
        else
            parts << QStringLiteral("first 2 MB only");
    }
    if (const auto k = source.recognizedPages().size(); k > 0)
        parts << (k == 1 ? QStringLiteral("1 page of recognized text")
                         : QStringLiteral("%1 pages of recognized text").arg(k));
    if (const auto m = source.pagesWithoutText.size(); m > 0)
        parts << QStringLiteral("%1 without text").arg(m);
    if (coverage) {
        // Equal counts read as "all", which includes 0 of 0.
        parts << (coverage->sentPassages == coverage->totalPassages
                      ? QStringLiteral("last request: all")
                      : QStringLiteral("last request: %1 of %2 passages")
                            .arg(coverage->sentPassages)
                            .arg(coverage->totalPassages));
    }
    return parts.join(QStringLiteral(" · "));
}

qreal removeButtonOpacity(bool selected, bool hovering) {
    return selected || hovering ? 1.0 : 0.6;
}

namespace {

// The row reads as one item of the list, selected while its source is and
// focused while the list has the focus and it is selected: pressing it
// through a screen reader selects the source, as a click does. Its parts
// are left out; its reload and remove buttons stay its children.
class SourceRowAccessible final : public panel::FilteredAccessibleWidget {
  public:
    explicit SourceRowAccessible(AssistSourceRow* row)
        : FilteredAccessibleWidget(row, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        QAccessible::State s = FilteredAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        s.focusable = true;
        // The row itself refuses focus, so focus is worked out from the list, its parent. Without
        // this a screen reader would never find a focused row.
        const QWidget* list = row()->parentWidget();
        s.focused = s.selected && list && list->hasFocus();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Goes through choose(), the same path as a mouse press, so both emit the same signal.
    void doAction(const QString& name) override {
        if (name == pressAction()) row()->choose();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    AssistSourceRow* row() const { return static_cast<AssistSourceRow*>(widget()); }
};

// Qt passes the class name with its namespace, and the strings must match it exactly: after a
// rename of either class or of the namespace they would no longer match, with no compile error.
// The name match is also what makes the static cast to the row type valid. Returning null leaves
// the object to other factories.
QAccessibleInterface* sourceRowAccessible(const QString& className, QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    if (className == QLatin1String("tarnix::assist::AssistSourceRow"))
        return new SourceRowAccessible(static_cast<AssistSourceRow*>(object));
    if (className == QLatin1String("tarnix::assist::AssistSourceList"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::List);
    return nullptr;
}

void installRowAccessibility() {
    // The static's initializer runs once per process, so each row and list constructor can call
    // this freely.
    static const bool installed = [] {
        QAccessible::installFactory(sourceRowAccessible);
        return true;
    }();
    (void)installed;
}

AssistButton* iconButton(const QString& symbol, const QString& tip, const QString& name,
                         QWidget* parent) {
    auto* button = new AssistButton(AssistButtonStyle::icon, {}, parent);
    button->setSymbol(symbol, 14);
    button->setToolTip(tip);
    button->setAccessibleName(name);
    return button;
}

}  // namespace

// selected_ is set before refresh() runs, so the first refresh sees no change of selection and
// sends no accessibility event for a row still being built.
AssistSourceRow::AssistSourceRow(const AssistSource& source, bool selected,
                                 std::optional<AssistSourceCoverage> coverage, bool reloadable,
                                 QWidget* parent)
    : QWidget(parent), selected_(selected) {
    installRowAccessibility();
    setAttribute(Qt::WA_Hover);
    // As tall as its two lines, however many rows there are: the list
    // scrolls instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);

    // The kind's symbol in the secondary ink of the appearance of the moment.
    symbol_ = new AssistSymbolView(QString(), 14, &Glass::secondaryLabelColor, this);
    symbol_->setFixedWidth(18);
    panel::hideFromAccessibility(symbol_);
    row->addWidget(symbol_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new panel::GlassLabel(this);
    title->setFont(panel::TarnixTypography::font(12.5, QFont::Medium));
    panel::hideFromAccessibility(title);
    title_ = title;
    auto* detail = new panel::GlassLabel(QString(), &Glass::secondaryLabelColor, this);
    detail->setFont(panel::TarnixTypography::font(10.5, QFont::Normal));
    detail->setMinimumWidth(0);
    // Ignored width keeps long text from widening the row: both labels take the space left over
    // instead of asking for their text's width.
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panel::hideFromAccessibility(detail);
    detailLabel_ = detail;
    texts->addWidget(title);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->addSpacing(4);

    // The keyboard reaches both through the list's keys, not by Tab.
    if (reloadable) {
        reload_ = iconButton(QStringLiteral("arrow.clockwise"),
                             QStringLiteral("Read the file again (Ctrl+R)"), QString(), this);
        // This also keeps a click on the button from taking the focus off the list.
        reload_->setFocusPolicy(Qt::NoFocus);
        connect(reload_, &QAbstractButton::clicked, this, [this] { reload(); });
        row->addWidget(reload_);
    }
    remove_ = iconButton(QStringLiteral("xmark.circle.fill"),
                         QStringLiteral("Remove from context (Delete)"), QString(), this);
    remove_->setFocusPolicy(Qt::NoFocus);
    connect(remove_, &QAbstractButton::clicked, this, [this] { remove(); });
    row->addWidget(remove_);
    setFocusPolicy(Qt::NoFocus);
    // Must come last: refresh() writes to the labels and buttons made above and measures the title
    // in its font.
    refresh(source, selected, coverage, reloadable);
}

// Returns false, with nothing touched, when the row would have to gain or lose its reload button,
// since only the constructor creates one. The caller then needs a new row.
bool AssistSourceRow::refresh(const AssistSource& source, bool selected,
                              const std::optional<AssistSourceCoverage>& coverage,
                              bool reloadable) {
    if (reloadable != (reload_ != nullptr)) return false;
    // Only what changed is set again: the column refreshes every row on each
    // change of the session, and a keystroke changes one row's count.
    if (const QString icon = sourceRowIcon(source); icon != icon_) {
        icon_ = icon;
        symbol_->setSymbol(icon);
    }
    const QString detail = sourceRowDetail(source, coverage);
    if (source.title != titleText_) {
        titleText_ = source.title;
        // Elided in the middle at 400 pixels, so both the start and the end of a long title stay
        // readable. The accessible names use the full title.
        title_->setText(
            QFontMetrics(title_->font()).elidedText(source.title, Qt::ElideMiddle, 400));
        if (reload_) reload_->setAccessibleName(QStringLiteral("Reload ") + source.title);
        remove_->setAccessibleName(QStringLiteral("Remove ") + source.title);
    }
    if (detail != detail_ || detailLabel_->text().isEmpty()) {
        detail_ = detail;
        detailLabel_->setText(detail);
    }
    // One element for assistive technologies: the title and what was read.
    const QString name = source.title + QStringLiteral(", ") + detail_;
    panel::setAccessibleNameIfChanged(this, name);
    if (selected != selected_) {
        selected_ = selected;
        QAccessible::State changed;
        // The event's flags say which states changed, not their new values. A reader asks state()
        // for those, so selected_ has to be updated before the event is sent.
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
        update();
    }
    applyOpacity();
    return true;
}

void AssistSourceRow::applyOpacity() {
    // Painted by the button itself: an opacity effect kept a stale picture
    // of it when the rows moved (another source removed).
    remove_->setDimming(removeButtonOpacity(selected_, hovering_));
}

void AssistSourceRow::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    applyOpacity();
    update();
}

// Selection takes precedence over hover, and a row with neither paints no background.
void AssistSourceRow::paintEvent(QPaintEvent*) {
    std::optional<Glass::Palette> fill;
    if (selected_)
        fill = Glass::selectionFill;
    else if (hovering_)
        fill = Glass::hoverFill;
    if (!fill) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, fill->color());
}

// Chooses on press rather than release. Other buttons are accepted too, so their presses stop here
// and don't travel on to the list.
void AssistSourceRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) choose();
    event->accept();
}

void AssistSourceRow::choose() {
    Q_EMIT chosen();
}

void AssistSourceRow::remove() {
    Q_EMIT removeRequested();
}

// The result tells the list's Ctrl+R handler whether there was anything to reload; on false it
// beeps.
bool AssistSourceRow::reload() {
    if (!reload_) return false;
    Q_EMIT reloadRequested();
    return true;
}

AssistSourceList::AssistSourceList(QWidget* parent) : QWidget(parent) {
    installRowAccessibility();
    setObjectName(QStringLiteral("assistSources"));
    setAccessibleName(QStringLiteral("Sources"));
    setAccessibleDescription(QStringLiteral(
        "Up and Down choose a source. Delete removes it; Ctrl+R reads a file again."));
    // Focus comes by Tab and not by a click.
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
}

// Follows layout order, which is the order the arrow keys step through. Layout items that aren't
// rows are skipped. The pointers are a snapshot and may dangle once a row is removed.
std::vector<AssistSourceRow*> AssistSourceList::rows() const {
    std::vector<AssistSourceRow*> out;
    for (int i = 0; i < layout()->count(); ++i)
        if (auto* row = qobject_cast<AssistSourceRow*>(layout()->itemAt(i)->widget()))
            out.push_back(row);
    return out;
}

AssistSourceRow* AssistSourceList::selectedRow() const {
    for (AssistSourceRow* row : rows())
        if (row->isSelected()) return row;
    return nullptr;
}

// Scrolls the selected row into view and, if the list has the focus, announces that row as
// focused. The scrolling is queued, while the announcement goes out at once.
void AssistSourceList::showSelection() {
    AssistSourceRow* row = selectedRow();
    if (!row) return;
    // Once the rows are laid out (a new row has no place yet).
    QMetaObject::invokeMethod(
        this,
        [this, row = QPointer<AssistSourceRow>(row)] {
            // The row may have been deleted or moved out of the list before the queued call runs;
            // the QPointer is null in the first case.
            if (!row || row->parentWidget() != this) return;
            for (QWidget* p = parentWidget(); p; p = p->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
                    scroll->ensureWidgetVisible(row, 0, 0);
                    break;
                }
        },
        Qt::QueuedConnection);
    // Without the focus, announcing the row would pull a screen reader away from where the user
    // is.
    if (!hasFocus()) return;
    QAccessibleEvent focused(row, QAccessible::Focus);
    QAccessible::updateAccessibility(&focused);
}

void AssistSourceList::keyPressEvent(QKeyEvent* event) {
    const std::vector<AssistSourceRow*> list = rows();
    AssistSourceRow* selected = selectedRow();
    const auto at = std::find(list.begin(), list.end(), selected);
    const int index = at == list.end() ? -1 : int(at - list.begin());
    // Arrow keys can carry the keypad modifier, which would otherwise make them fail the test for
    // no modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int last = int(list.size()) - 1;
    // -2 means the key isn't ours, whereas -1 can be a real result: End in an empty list gives
    // last, which is -1.
    int to = -2;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Up:
                // With three rows, Up from row 0 stays at 0 and Down from row 2 stays at 2, so
                // there is no wrapping. With nothing selected, Up starts at the last row and Down
                // at the first.
                to = index < 0 ? last : std::max(0, index - 1);
                break;
            case Qt::Key_Down:
                to = index < 0 ? 0 : std::min(last, index + 1);
                break;
            case Qt::Key_Home:
                to = 0;
                break;
            case Qt::Key_End:
                to = last;
                break;
            case Qt::Key_Delete:
            case Qt::Key_Backspace:
                // With nothing selected the key stays unhandled and goes on to the base class.
                if (!selected) break;
                // A listener may delete the row during this call, so the pointer isn't used
                // afterwards; showSelection() looks up whichever row is selected by then.
                selected->remove();
                showSelection();
                event->accept();
                return;
            default:
                break;
        }
    } else if (mods == Qt::ControlModifier && event->key() == Qt::Key_R && selected) {
        if (!selected->reload()) QApplication::beep();
        event->accept();
        return;
    }
    if (to == -2) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // In an empty list last is -1, so a target of 0 or -1 is turned away here, though the key
    // still counts as handled.
    if (to < 0 || to > last) return;
    // At either end the row isn't chosen again, but showSelection() still brings it back into view
    // if it was scrolled away.
    if (to != index) list[std::size_t(to)]->choose();
    showSelection();
}

// Tabbing into the list announces the selected row, since the rows never take the focus
// themselves.
void AssistSourceList::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    showSelection();
}

void AssistSourceList::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The selected row no longer reads as focused.
    if (AssistSourceRow* row = selectedRow()) {
        QAccessible::State changed;
        // Marks focus as the state that changed; the row's state() then reports it as false,
        // because the list has already lost it.
        changed.focused = true;
        QAccessibleStateChangeEvent stateEvent(row, changed);
        QAccessible::updateAccessibility(&stateEvent);
    }
}

// Qt sends no leave event to the row when the pointer moves onto its own buttons, so it stays
// highlighted there.
void AssistSourceRow::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void AssistSourceRow::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

}  // namespace tarnix::assist

#include "moc_source_row.cpp"
