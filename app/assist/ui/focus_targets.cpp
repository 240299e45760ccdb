/*
 * Takes Tab, Shift+Tab and Escape away from a text view and turns them into requests on the focus
 * registry. An event filter on the view translates each key press into a command, offers Tab to
 * the view's inner stops, and passes the rest to handleAssistTextCommand, which emits through the
 * registry. Whatever maps to `other` goes on to the view untouched.
 */
#include "assist/ui/focus_targets.h"

#include <QEvent>
#include <QKeyEvent>

namespace tarnix::assist {

namespace {

// True with no modifier at all too. Flags such as the keypad's are ignored, so they do not stop a
// key from being routed.
bool onlyShift(Qt::KeyboardModifiers modifiers) {
    return !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

class TextKeyFilter final : public QObject {
  public:
    TextKeyFilter(QObject* parent, AssistFocusTargets* focus) : QObject(parent), focus_(focus) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        // Both event types let through above are delivered as QKeyEvent, which makes the static
        // cast valid.
        auto* key = static_cast<QKeyEvent*>(event);
        const AssistTextCommand command = assistTextCommand(*key);
        if (command == AssistTextCommand::other) return false;
        if (type == QEvent::ShortcutOverride) {
            // Claimed here, so no shortcut of the window takes the key first.
            event->accept();
            return true;
        }
        const bool tab =
            command == AssistTextCommand::insertTab || command == AssistTextCommand::insertBacktab;
        // Null for a view that does not implement the interface; its Tab then goes straight to the
        // ring.
        auto* inner = dynamic_cast<AssistInnerStops*>(watched);
        if (tab && inner && inner->stepWithin(command == AssistTextCommand::insertBacktab))
            return true;
        // data() is null once the registry is gone. The key is still taken then, and nothing
        // moves.
        return handleAssistTextCommand(command, focus_.data());
    }

  private:
    QPointer<AssistFocusTargets> focus_;
};

}  // namespace

AssistTextCommand assistTextCommand(const QKeyEvent& event) {
    if (!onlyShift(event.modifiers())) return AssistTextCommand::other;
    switch (event.key()) {
        case Qt::Key_Tab:
            // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held; both give the
            // backward command.
            return event.modifiers() & Qt::ShiftModifier ? AssistTextCommand::insertBacktab
                                                         : AssistTextCommand::insertTab;
        case Qt::Key_Backtab:
            return AssistTextCommand::insertBacktab;
        case Qt::Key_Escape:
            return AssistTextCommand::cancel;
        default:
            return AssistTextCommand::other;
    }
}

bool handleAssistTextCommand(AssistTextCommand command, AssistFocusTargets* focus) {
    switch (command) {
        case AssistTextCommand::insertTab:
        case AssistTextCommand::insertBacktab:
            if (focus) focus->cycle(command == AssistTextCommand::insertBacktab);
            return true;
        case AssistTextCommand::cancel:
        case AssistTextCommand::complete:
            if (focus) focus->escape();
            return true;
        case AssistTextCommand::other:
            break;
    }
    return false;
}

void retireView(QWidget* view) {
    if (!view) return;
    view->hide();
    // From here no parent owns the view, so deleteLater is what frees it.
    view->setParent(nullptr);
    view->deleteLater();
}

void routeAssistTextKeys(QWidget* textView, AssistFocusTargets* focus) {
    // The view must not be null, but the registry may be.
    textView->installEventFilter(new TextKeyFilter(textView, focus));
}

}  // namespace tarnix::assist

#include "moc_focus_targets.cpp"
