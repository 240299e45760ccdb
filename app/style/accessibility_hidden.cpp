/*
 * Changes what Qt's accessibility layer builds for single widgets, using marks kept as dynamic
 * properties on the widgets themselves. The setters install an interface factory on first use and
 * set the mark; the factories read it when Qt first needs an interface. For a plain container with
 * a marked child, the factory returns a filtering interface whose child queries go through one
 * list, so counts, indexes and hit tests agree. That list is rebuilt on each query, while the
 * choice of interface is made once, so marks have to be set before it.
 */
#include "style/accessibility_hidden.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace tarnix::panel {

namespace {

constexpr const char* kHiddenProperty = "tarnixAccessibilityHidden";
constexpr const char* kPictureProperty = "tarnixAccessibilityPicture";

// Looks at direct children only: a marked grandchild does not make this object a filtered
// container.
bool hasHiddenChild(const QObject* object) {
    for (const QObject* o : object->children())
        if (o->isWidgetType() && isHiddenFromAccessibility(static_cast<const QWidget*>(o)))
            return true;
    return false;
}

// Asked for every class of an object from the most derived up; it answers
// only at the plain widget class, where Qt would make a bare container.
QAccessibleInterface* filteredContainerFactory(const QString& className, QObject* object) {
    // Returning null passes the object on to Qt's other factories, so containers with nothing
    // hidden keep Qt's usual interface.
    if (className != QLatin1String("QWidget") || !object->isWidgetType() || !hasHiddenChild(object))
        return nullptr;
    return new FilteredAccessibleWidget(static_cast<QWidget*>(object));
}

// Asked first with the most derived class: a widget marked as a picture is
// one whatever its class.
QAccessibleInterface* pictureFactory(const QString&, QObject* object) {
    // The class name is ignored, so the mark wins at the first, most derived class Qt asks about.
    if (!object->isWidgetType() || !object->property(kPictureProperty).toBool()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

}  // namespace

// Qt's own lists every child widget that is not a window.
int FilteredAccessibleWidget::childCount() const {
    return int(shownChildren().size());
}

// The index counts shown children only: with children A, B (hidden) and C, childCount() is 2 and
// child(1) is C.
QAccessibleInterface* FilteredAccessibleWidget::child(int index) const {
    const QList<QWidget*> list = shownChildren();
    if (index < 0 || index >= list.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(list[index]);
}

int FilteredAccessibleWidget::indexOfChild(const QAccessibleInterface* child) const {
    // An interface need not have a QObject behind it, hence the test before the cast. A child that
    // is filtered out also gives -1, from indexOf().
    if (child == nullptr || !child->object() || !child->object()->isWidgetType()) return -1;
    return int(shownChildren().indexOf(static_cast<QWidget*>(child->object())));
}

QAccessibleInterface* FilteredAccessibleWidget::childAt(int x, int y) const {
    // Both the point and rect() are in screen coordinates; the first match in child order wins.
    for (QWidget* w : shownChildren()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (face != nullptr && face->rect().contains(x, y)) return face;
    }
    return nullptr;
}

QList<QWidget*> FilteredAccessibleWidget::shownChildren() const {
    QList<QWidget*> out;
    for (QObject* o : widget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // A dialog can have this widget as its QObject parent and still be a window of its own, so
        // it is not listed as content.
        if (w == nullptr || w->isWindow() || qobject_cast<QMenu*>(w) ||
            isHiddenFromAccessibility(w))
            continue;
        out.append(w);
    }
    return out;
}

void hideFromAccessibility(QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(filteredContainerFactory);
        return true;
    }();
    (void)installed;
    // shownChildren() reads this mark afresh, so marking a further child of an already filtered
    // container takes effect at the next query.
    widget->setProperty(kHiddenProperty, true);
}

void readAsPicture(QWidget* widget, const QString& name) {
    static const bool installed = [] {
        QAccessible::installFactory(pictureFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kPictureProperty, true);
    widget->setAccessibleName(name);
}

bool isHiddenFromAccessibility(const QWidget* widget) {
    // A widget never marked has no such property; the invalid QVariant then converts to false.
    return widget->property(kHiddenProperty).toBool();
}

QAccessible::State FocusProxyOwnerAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    // Replaces just this bit of the base state. While the proxy child has the focus, focusWidget()
    // is that child and the owner reports false.
    s.focused = QApplication::focusWidget() == widget();
    return s;
}

void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

}  // namespace tarnix::panel
