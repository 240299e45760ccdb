#include "actions/announcer.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QThread>

namespace tarnix::actions {

void AccessibleAnnouncer::announce(const QString& text, QObject* element) {
    if (text.isEmpty()) return;
    QObject* target = element != nullptr ? element : QCoreApplication::instance();
    if (target == nullptr || !QAccessible::isActive()) return;
    // Qt 6.4 has no announcement event: an alert on the element (the HUD's
    // title carries the whole message as its accessible name) asks the
    // screen reader to read it out.
    QAccessibleEvent alert(target, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void RecordingAnnouncer::announce(const QString& text, QObject*) {
    if (!text.isEmpty()) texts.push_back(text);
}

namespace AccessibilityAnnouncer {
namespace {
AccessibleAnnouncer defaultAnnouncer;
Announcer* current = &defaultAnnouncer;
}  // namespace

void announce(const QString& text, QObject* element) {
    if (text.isEmpty()) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        QPointer<QObject> target(element);
        const bool hadElement = element != nullptr;
        QMetaObject::invokeMethod(app, [text, target, hadElement] {
            if (hadElement && !target) return;
            current->announce(text, target.data());
        });
        return;
    }
    current->announce(text, element);
}

Announcer* install(Announcer* announcer) {
    Announcer* previous = current;
    current = announcer != nullptr ? announcer : &defaultAnnouncer;
    return previous;
}
}  // namespace AccessibilityAnnouncer

}  // namespace tarnix::actions
