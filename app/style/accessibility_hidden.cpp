#include "style/accessibility_hidden.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QWidget>

namespace tarnix::panel {

namespace {

constexpr const char* kHiddenProperty = "tarnixAccessibilityHidden";

// A plain container's interface whose children leave the hidden widgets out
// (Qt's own lists every child widget that is not a window).
class FilteredContainer final : public QAccessibleWidget {
  public:
    explicit FilteredContainer(QWidget* widget) : QAccessibleWidget(widget) {}

    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> list = children();
        if (index < 0 || index >= list.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(list[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || !child->object() || !child->object()->isWidgetType()) return -1;
        return int(children().indexOf(static_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* w : children()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            if (face != nullptr && face->rect().contains(x, y)) return face;
        }
        return nullptr;
    }

  private:
    QList<QWidget*> children() const {
        QList<QWidget*> out;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w == nullptr || w->isWindow() || qobject_cast<QMenu*>(w) ||
                isHiddenFromAccessibility(w))
                continue;
            out.append(w);
        }
        return out;
    }
};

bool hasHiddenChild(const QObject* object) {
    for (const QObject* o : object->children())
        if (o->isWidgetType() && isHiddenFromAccessibility(static_cast<const QWidget*>(o)))
            return true;
    return false;
}

// Asked for every class of an object from the most derived up; it answers
// only at the plain widget class, where Qt would make a bare container.
QAccessibleInterface* filteredContainerFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object->isWidgetType() || !hasHiddenChild(object))
        return nullptr;
    return new FilteredContainer(static_cast<QWidget*>(object));
}

}  // namespace

void hideFromAccessibility(QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(filteredContainerFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kHiddenProperty, true);
}

bool isHiddenFromAccessibility(const QWidget* widget) {
    return widget->property(kHiddenProperty).toBool();
}

}  // namespace tarnix::panel
