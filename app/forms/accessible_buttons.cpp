/*
 * Replaces Qt's accessible interface for check boxes and tool buttons with one that reads the live
 * widget at each question and answers actions with click(). useClickingToggles registers the
 * factory; Qt then asks it for an interface by class name, and a null answer lets Qt go on
 * looking. No copy of the button's state is kept.
 */
#include "forms/accessible_buttons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QToolButton>

namespace tarnix::forms {

namespace {

class ClickingButton final : public QAccessibleWidget {
  public:
    explicit ClickingButton(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override {
        // A check box is checkable too, so it must be told apart before the tab test.
        if (qobject_cast<QCheckBox*>(button())) return QAccessible::CheckBox;
        return button()->isCheckable() ? QAccessible::PageTab : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            QString name = button()->accessibleName();
            // The mnemonic mark is not part of the name: "&Save" becomes "Save".
            if (name.isEmpty()) name = button()->text().remove(QLatin1Char('&'));
            return name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
            if (auto* box = qobject_cast<QCheckBox*>(button());
                box && box->checkState() == Qt::PartiallyChecked) {
                // isChecked() is also true for a partially checked box, so checked is cleared to
                // report mixed alone.
                s.checkStateMixed = true;
                s.checked = false;
            }
        }
        s.pressed = button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        if (!button()->isEnabled()) return {};
        // Either name leads to the same click in doAction.
        if (button()->isCheckable()) return {toggleAction(), pressAction()};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (!button()->isEnabled()) return;
        // A click, with every signal a click gives.
        if (name == toggleAction() || name == pressAction()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* clickingButtons(const QString& className, QObject* object) {
    // Qt tries the names of base classes as well, so subclasses of these two also match.
    if (className != QLatin1String("QCheckBox") && className != QLatin1String("QToolButton"))
        return nullptr;
    if (!object->isWidgetType()) return nullptr;
    return new ClickingButton(static_cast<QAbstractButton*>(object));
}

}  // namespace

void useClickingToggles() {
    // The initializer of a local static runs once, so makeCheckbox can call this for each box it
    // makes.
    static const bool installed = [] {
        QAccessible::installFactory(clickingButtons);
        return true;
    }();
    (void)installed;
}

}  // namespace tarnix::forms
