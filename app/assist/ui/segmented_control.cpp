/*
 * Draws a row of titled segments of which at most one is chosen, and leaves the choice to the
 * owner. A click arrives through the button group, an arrow, Home or End through chooseByKey; both
 * only call onSelect, and selected_ changes nowhere but in setSelected. showChecked then carries
 * selected_ into the checked states, the Tab policy and the focus proxy. Painting reads selected_
 * too: the control draws the track, and each segment asks it for its fill and ink.
 */
#include "assist/ui/segmented_control.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionToolButton>

#include "style/accessibility_hidden.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;

namespace {

class SegmentButton final : public QToolButton {
  public:
    SegmentButton(AssistSegmentedControl& owner, int index, QWidget* parent)
        : QToolButton(parent), owner_(owner), index_(index) {}

    // The title and 10 on each side, so a lone segment never elides it.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 20, 22}; }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A chord with Ctrl, Alt or Meta goes to the base class, as does a key chooseByKey
        // declines, such as Space, which the base turns into a click. Shift is not tested:
        // Shift+Right still chooses.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
            !owner_.chooseByKey(index_, event->key()))
            QToolButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (const auto fill = owner_.segmentFill(index_)) {
            p.setPen(QPen(Glass::cardStroke.color(), 0.5));
            p.setBrush(fill->color());
            p.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 5, 5);
        }
        p.setPen(owner_.segmentInk(index_));
        p.setFont(font());
        // The 16 kept free here is less than the 20 sizeHint adds: a title 60 wide asks for 80 and
        // has 64 to be drawn in.
        p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter,
                   p.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 16));
    }

  private:
    AssistSegmentedControl& owner_;
    int index_;
};

// A segment is a radio button among the control's: checked while chosen,
// pressed by a screen reader as by a click. Its name is its title.
class SegmentAccessible final : public QAccessibleWidget {
  public:
    explicit SegmentAccessible(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

// SegmentButton has no Q_OBJECT, so the toolkit passes its class name as QToolButton; the
// dynamic_cast keeps the application's other tool buttons out. Null leaves an object to the
// toolkit's other factories.
QAccessibleInterface* segmentAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QToolButton") && dynamic_cast<SegmentButton*>(object))
        return new SegmentAccessible(static_cast<QToolButton*>(object));
    // The control reads as the group its segments are chosen in, focused
    // only when it holds the focus itself, not while a segment does.
    if (className == QLatin1String("tarnix::assist::AssistSegmentedControl") &&
        object->isWidgetType())
        return new panel::FocusProxyOwnerAccessible(static_cast<QWidget*>(object),
                                                    QAccessible::Grouping);
    return nullptr;
}

}  // namespace

AssistSegmentedControl::AssistSegmentedControl(std::vector<QString> titles, bool fillsWidth,
                                               QWidget* parent)
    : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(segmentAccessible);
        return true;
    }();
    (void)installed;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    group_.setExclusive(true);
    const QFont font = preview::TarnixTypography::font(11.5, QFont::Medium);
    // i is at once the group id, the index in buttons_ and the place in the row, so the id from
    // idClicked can go to onSelect unchanged.
    for (int i = 0; i < int(titles.size()); ++i) {
        auto* button = new SegmentButton(*this, i, this);
        button->setText(titles[std::size_t(i)]);
        button->setCheckable(true);
        button->setFont(font);
        button->setMinimumHeight(22);
        // Ignored keeps the title's width out of the layout's reckoning, so equal stretches give
        // equal widths however long the titles are.
        button->setSizePolicy(fillsWidth ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                              QSizePolicy::Fixed);
        group_.addButton(button, i);
        layout->addWidget(button, fillsWidth ? 1 : 0);
        buttons_.push_back(button);
    }
    // The group checks the clicked button itself; the owner decides what is
    // shown, so the click is reported and the shown choice restored until
    // the owner sets it.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (onSelect) onSelect(id);
        // If the owner called setSelected inside onSelect, selected_ is already the new choice and
        // this repeats it; if not, this undoes the check the click made.
        showChecked();
    });
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    showChecked();
}

QToolButton* AssistSegmentedControl::segment(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return buttons_[std::size_t(index)];
}

void AssistSegmentedControl::setSelected(int index) {
    if (index == selected_) return;
    ++selectionChanges_;
    // segment() serves as the range check: among five segments, 7 yields null and is stored as -1.
    selected_ = segment(index) ? index : -1;
    showChecked();
}

void AssistSegmentedControl::showChecked() {
    // An exclusive group always keeps one button checked; none may be.
    group_.setExclusive(false);
    // setChecked emits toggled but not clicked, so idClicked does not fire and onSelect is not
    // called again from here.
    for (int i = 0; i < count(); ++i) buttons_[std::size_t(i)]->setChecked(i == selected_);
    group_.setExclusive(true);
    // The fill follows selected_, not the checked state, so a repaint is asked for even where
    // setChecked found nothing to change.
    for (QToolButton* b : buttons_) b->update();
    // The focus rests on the chosen segment and follows a new choice. Only
    // it takes the focus by Tab (as the toolkit itself gives only the
    // focused button of a group the Tab focus).
    QToolButton* chosen = segment(selected_ >= 0 ? selected_ : 0);
    if (!chosen) return;
    for (QToolButton* b : buttons_) b->setFocusPolicy(b == chosen ? Qt::TabFocus : Qt::NoFocus);
    // The focus is moved only if it was already inside the control: a choice made by the owner
    // must not take it from another widget.
    const QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus && isAncestorOf(focus);
    setFocusProxy(chosen);
    if (hadFocus && focus != chosen) chosen->setFocus(Qt::TabFocusReason);
}

// Reports the target through onSelect and leaves selected_ alone. The arrows wrap: with five
// segments, Left from 0 gives (0 + 4) % 5 = 4 and Right from 4 gives 0. There must be at least one
// segment, as count() is the divisor. Home on the first segment reports nothing but still returns
// true, so the key goes no further.
bool AssistSegmentedControl::chooseByKey(int from, int key) {
    int to = from;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            to = (from + count() - 1) % count();
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            to = (from + 1) % count();
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = count() - 1;
            break;
        default:
            return false;
    }
    if (to != from && onSelect) onSelect(to);
    return true;
}

void AssistSegmentedControl::setAccessibilityLabel(const QString& label) {
    setAccessibleName(label);
}

void AssistSegmentedControl::setHelp(const QString& help) {
    setToolTip(help);
    for (QToolButton* b : buttons_) b->setToolTip(help);
}

void AssistSegmentedControl::setSelectedBezel(Glass::Palette bezel,
                                              std::optional<Glass::Palette> ink) {
    // Leaving ink out clears an earlier one, and the chosen title returns to the label colour.
    bezel_ = bezel;
    ink_ = ink;
    update();
}

QColor AssistSegmentedControl::segmentInk(int index) const {
    // selected_ is -1 when nothing is chosen; without the first test, an index of -1 would count
    // as the chosen segment.
    if (index >= 0 && index == selected_) return ink_ ? ink_->color() : Glass::labelColor();
    return Glass::secondaryLabelColor();
}

std::optional<Glass::Palette> AssistSegmentedControl::segmentFill(int index) const {
    if (index >= 0 && index == selected_) return bezel_;
    return std::nullopt;
}

void AssistSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Glass::controlFill.color());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

}  // namespace tarnix::assist

#include "moc_segmented_control.cpp"
