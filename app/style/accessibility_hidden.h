// Widgets that only repeat or decorate what a neighbour already says (a
// symbol beside its text, a detail the title's label reads out in full) are
// left out of what the accessibility bridge exposes: a screen reader reads
// each thing once. Names are set only when they change, for the same reason.
//
// Main thread only.
#pragma once

#include <QAccessibleWidget>

class QString;
class QWidget;

namespace tarnix::panel {

// The interface of a widget whose hidden children are left out of its
// accessible children, in a role of its own (a row read as one button).
class FilteredAccessibleWidget : public QAccessibleWidget {
  public:
    explicit FilteredAccessibleWidget(QWidget* widget, QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(widget, role) {}

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

  private:
    QList<QWidget*> shownChildren() const;
};

// The interface of a widget that hands its focus to a child (its focus
// proxy): focused only while it holds the focus itself. The toolkit calls it
// focused along with the child, and a screen reader asking for the focused
// object would find it first.
class FocusProxyOwnerAccessible : public QAccessibleWidget {
  public:
    explicit FocusProxyOwnerAccessible(QWidget* widget,
                                       QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override;
};

// Leaves `widget` out of its parent's accessible children. The parent must be
// a plain container (a QWidget subclass without an accessible interface of
// its own, such as GlassSurfaceView) whose interface is not asked for before
// this call.
void hideFromAccessibility(QWidget* widget);

bool isHiddenFromAccessibility(const QWidget* widget);

// Has a screen reader read `widget` as a picture named `name` instead of the
// control its class is (a symbol shown on a button that does nothing). Call
// before its interface is first asked for.
void readAsPicture(QWidget* widget, const QString& name);

// Gives `widget` the accessible name `name` unless it has it already: the
// toolkit tells the screen reader of every rename, even to the same name,
// and views that refresh often would have it read the same name again.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);

}  // namespace tarnix::panel
