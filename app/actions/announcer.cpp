#include "actions/announcer.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QThread>

namespace tarnix::actions {

AccessibleAnnouncer::~AccessibleAnnouncer() {
    delete status_.data();
}

void AccessibleAnnouncer::announce(const QString& text, QObject* element) {
    if (text.isEmpty() || QCoreApplication::instance() == nullptr) return;
    // Qt 6.4 has no announcement event: the status element's name carries
    // the text, and an alert on it asks the screen reader to read it.
    auto* widget = qobject_cast<QWidget*>(element);
    // An element that already reads the text (the HUD's title) raises the
    // alert itself, so the text is not read twice.
    if (widget != nullptr) {
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            face != nullptr && face->text(QAccessible::Name) == text) {
            QAccessibleEvent alert(widget, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
            return;
        }
    }
    QWidget* host = widget != nullptr ? widget->window() : nullptr;
    if (!status_) {
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("tarnix.announcement"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        status_ = label;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, label,
                         &QObject::deleteLater);
    }
    if (status_->parentWidget() != host) {
        status_->setParent(host, host != nullptr ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint);
        status_->setGeometry(0, 0, 1, 1);
    }
    if (host != nullptr) status_->show();
    status_->setAccessibleName(text);  // sends the name change
    QAccessibleEvent alert(status_.data(), QAccessible::Alert);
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
