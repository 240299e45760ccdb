/*
 * Disables a control without taking the keyboard focus from it, which Qt's own setEnabled(false)
 * would do. A focused control is instead held: it stays enabled for Qt, while an event filter
 * swallows its activation and an opacity effect dims it. Once the focus moves to another control,
 * the filter calls setEnabledKeepingFocus() again, which then removes the hold and really disables
 * the control. The property marks the hold and is what the other functions test.
 */
#include "style/focus_keeping.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace tarnix::panel {

namespace {

constexpr const char* kHeldProperty = "tarnixHeldDisabled";

// Refuses the presses of a held control and disables it once the focus
// leaves it.
class Holder final : public QObject {
  public:
    // The control owns its holder, so a control destroyed while held takes the filter with it.
    explicit Holder(QWidget* control) : QObject(control) { control->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Shortcut:
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                // Only the activating keys are swallowed; Tab and the others still reach the
                // control, so the user can move on.
                return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                       key == Qt::Key_Select;
            }
            case QEvent::FocusOut: {
                // Left for another control: disabled as usual. The window
                // losing the focus keeps it there for its return.
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                // Qt has already moved the focus when it sends this event, so hasFocus() is false
                // and the call takes the branch that releases and disables.
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    setEnabledKeepingFocus(control, false);
                return false;
            }
            default:
                return false;
        }
    }
};

void release(QWidget* control) {
    control->setProperty(kHeldProperty, false);
    // Possibly from inside the holder's own filter: it goes on the next turn.
    for (QObject* child : control->children())
        if (auto* holder = dynamic_cast<Holder*>(child)) {
            control->removeEventFilter(holder);
            holder->setParent(nullptr);
            holder->deleteLater();
        }
    // The object name tells the dimming effect from one the control had of its own, which stays.
    // Setting null also deletes the effect.
    if (qobject_cast<QGraphicsOpacityEffect*>(control->graphicsEffect()) != nullptr &&
        control->graphicsEffect()->objectName() == QLatin1String(kHeldProperty))
        control->setGraphicsEffect(nullptr);
}

}  // namespace

bool isHeldDisabled(const QWidget* control) {
    // isEnabled() still says true for a held control, so this is the way to tell.
    return control != nullptr && control->property(kHeldProperty).toBool();
}

void setEnabledKeepingFocus(QWidget* control, bool enabled) {
    if (control == nullptr) return;
    // Nothing to hold when enabling, without the focus, or when already disabled. A held control
    // counts as enabled and focused, so a repeated disable goes past this to the check below.
    if (enabled || !control->hasFocus() || !control->isEnabled()) {
        if (isHeldDisabled(control)) release(control);
        control->setEnabled(enabled);
        return;
    }
    if (isHeldDisabled(control)) return;
    control->setProperty(kHeldProperty, true);
    new Holder(control);
    // A widget has one graphics effect, and setting another deletes the first; a control with its
    // own effect is therefore held without dimming.
    if (control->graphicsEffect() == nullptr) {
        auto* dim = new QGraphicsOpacityEffect(control);
        dim->setObjectName(QLatin1String(kHeldProperty));
        dim->setOpacity(0.45);
        control->setGraphicsEffect(dim);
    }
}

}  // namespace tarnix::panel
