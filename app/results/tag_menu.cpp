/*
 * Turns the tags found on a set of selected files into menu entries that are off, mixed or on, and
 * puts each entry into a QMenu as an action a screen reader can query. tagMenuEntries counts files
 * per tag, addTagMenuItem builds an action from each result, and the accessible interface later
 * reads the state and label stored in that action. The factory that creates those interfaces is
 * installed by the first addTagMenuItem call. The header, label and announcement functions only
 * build strings from their arguments.
 */
#include "results/tag_menu.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>

namespace tarnix::panel {

namespace {

// A tag item knows its state and spoken label; the accessibility factory
// below exposes them.
class TagMenuAction final : public QAction {
    Q_OBJECT
  public:
    // The menu is the QObject parent, so it owns the action, and the accessible interface finds
    // the menu again through that same link.
    TagMenuAction(const TagMenuEntry& entry, QMenu* menu)
        : QAction(entry.name, menu), state(entry.state), label(tagMenuAccessibleName(entry)) {}
    // Fixed when the item is built: triggering the action toggles Qt's own check mark but not this
    // value, so new tags need new items.
    const TagState state;
    const QString label;
};

// The item as a screen reader sees it: Qt's own menu items know no mixed
// state and read the visible title only.
class TagMenuItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    explicit TagMenuItemAccessible(TagMenuAction* action) : action_(action) {}

    // Holds only while the action lives and its parent is a QMenu.
    bool isValid() const override { return action_ && menu(); }
    QObject* object() const override { return action_; }
    QWindow* window() const override {
        QMenu* m = menu();
        return m && m->window() ? m->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(menu());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Only the name is answered; descriptions, help and the other kinds come back empty.
    QString text(QAccessible::Text t) const override {
        if (!action_) return {};
        if (t == QAccessible::Name) return action_->label;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QMenu* m = menu();
        if (!m) return {};
        // actionGeometry is relative to the menu while accessibility wants screen coordinates, so
        // the corner is mapped and the size kept.
        const QRect r = m->actionGeometry(action_);
        return QRect(m->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        QMenu* m = menu();
        if (!action_ || !m) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // The menu's highlighted item counts as both focused and hot-tracked, because the action
        // itself never takes widget focus.
        if (m->activeAction() == action_) s.focused = s.hotTracked = true;
        if (!m->isVisible()) s.invisible = true;
        if (!action_->isEnabled()) s.disabled = true;
        s.checkable = true;
        // On sets only checked, mixed sets only checkStateMixed, and off sets neither, so the two
        // flags are never both true.
        s.checked = action_->state == TagState::on;
        s.checkStateMixed = action_->state == TagState::mixed;
        return s;
    }
    // The explicit cast matters: with two base classes, the action interface lies at a different
    // address from the object's first base, and a void pointer would lose that adjustment.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Any other action name, a deleted action or a disabled one is ignored.
        if (name == pressAction() && action_ && action_->isEnabled()) action_->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QMenu* menu() const { return action_ ? qobject_cast<QMenu*>(action_->parent()) : nullptr; }
    // Becomes null when the menu deletes the action, so an interface that is still held reports
    // itself invalid instead of reaching freed memory.
    QPointer<TagMenuAction> action_;
};

// Qt offers objects of other classes here too; null passes them on to the next factory. The exact
// class name match is what makes the static_cast valid.
QAccessibleInterface* tagItemFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(TagMenuAction::staticMetaObject.className())) return nullptr;
    return new TagMenuItemAccessible(static_cast<TagMenuAction*>(object));
}

// The check box's own mixed mark, drawn by the style the menu uses.
QIcon mixedMark(const QMenu& menu) {
    QStyle* style = menu.style();
    const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &menu);
    const qreal dpr = menu.devicePixelRatioF();
    // Sized in device pixels: an indicator 16 wide at ratio 2 gives a 32 by 32 pixmap, still
    // painted in 16 by 16 logical coordinates once the ratio is set.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined, so it is cleared before the style paints on it.
    pixmap.fill(Qt::transparent);
    QStyleOptionButton option;
    option.initFrom(&menu);
    option.rect = QRect(0, 0, side, side);
    // Replaces the state initFrom copied from the menu; State_NoChange is what makes the style
    // draw the partial mark.
    option.state = QStyle::State_Enabled | QStyle::State_NoChange;
    QPainter painter(&pixmap);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &menu);
    return QIcon(pixmap);
}

}  // namespace

QAction* addTagMenuItem(QMenu& menu, const TagMenuEntry& entry) {
    // A static initialiser runs once, so the factory is registered a single time however many
    // items are added.
    static const bool installed = [] {
        QAccessible::installFactory(tagItemFactory);
        return true;
    }();
    (void)installed;
    auto* item = new TagMenuAction(entry, &menu);
    item->setCheckable(true);
    // A mixed item stays unchecked here and is told apart from an off one by its icon.
    item->setChecked(entry.state == TagState::on);
    if (entry.state == TagState::mixed) item->setIcon(mixedMark(menu));
    item->setData(entry.name);
    menu.addAction(item);
    return item;
}

const std::vector<QString>& defaultTagNames() {
    static const std::vector<QString> names{"Red",  "Orange", "Yellow", "Green",
                                            "Blue", "Purple", "Gray"};
    return names;
}

std::vector<TagMenuEntry> tagMenuEntries(const std::vector<std::vector<QString>>& tagsPerFile) {
    std::vector<TagMenuEntry> entries;
    // Searches the entries gathered so far, so it catches repeats of the colours as well as of
    // tags just added.
    const auto known = [&](const QString& name) {
        for (const auto& e : entries)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    // The colours go in first, so a file tagged "red" matches "Red" and adds no second entry.
    for (const QString& name : defaultTagNames()) entries.push_back({name, TagState::off});
    for (const auto& tags : tagsPerFile)
        for (const QString& tag : tags)
            if (!known(tag)) entries.push_back({tag, TagState::off});
    const auto files = static_cast<qsizetype>(tagsPerFile.size());
    for (auto& e : entries) {
        qsizetype count = 0;
        for (const auto& tags : tagsPerFile) {
            // A file counts once however many spellings of the name it has.
            for (const QString& tag : tags)
                if (tag.compare(e.name, Qt::CaseInsensitive) == 0) {
                    ++count;
                    break;
                }
        }
        // Zero is tested first, so an empty selection, where count and files are both 0, gives off
        // rather than on. With two files, a count of 1 is mixed and 2 is on.
        e.state = count == 0 ? TagState::off : count == files ? TagState::on : TagState::mixed;
    }
    return entries;
}

QString tagMenuHeader(const std::vector<QString>& selectedNames) {
    // An empty list takes the plural form below and reads "Tags for 0 items".
    if (selectedNames.size() == 1) return QStringLiteral("Tags for ") + selectedNames.front();
    return QStringLiteral("Tags for %1 items").arg(selectedNames.size());
}

QString tagMenuAccessibleName(const TagMenuEntry& entry) {
    switch (entry.state) {
        case TagState::off:
            return entry.name + QStringLiteral(", not applied");
        case TagState::on:
            return entry.name + QStringLiteral(", applied to all selected items");
        case TagState::mixed:
            break;
    }
    return entry.name + QStringLiteral(", applied to some selected items");
}

// `count` is the number of files the change touched; zero or less means nothing changed, and
// `removed` then picks the reason.
QString tagChangeAnnouncement(const QString& name, qsizetype count, bool removed) {
    if (count <= 0)
        return name + (removed ? QStringLiteral(" was not on any selected item")
                               : QStringLiteral(" was already on every selected item"));
    const QString items = count == 1 ? QStringLiteral(" item") : QStringLiteral(" items");
    return (removed ? QStringLiteral("Removed tag ") + name + QStringLiteral(" from ")
                    : QStringLiteral("Added tag ") + name + QStringLiteral(" to ")) +
           QString::number(count) + items;
}

}  // namespace tarnix::panel

#include "tag_menu.moc"
