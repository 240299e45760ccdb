#include "actions/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>

#include "actions/delayed_call.h"

namespace tarnix::actions {

namespace {

// What a widget of the announcer is to assistive technology, set before
// anything asks for its interface (Qt keeps the first one it makes).
constexpr const char* kKindProperty = "tarnixAnnouncementKind";
constexpr const char* kTextProperty = "tarnixAnnouncementText";
constexpr int kRegion = 1;
constexpr int kNotification = 2;

// Named by its text from the start: no rename is sent for it, only its
// appearing, which is what is read.
class NotificationAccessible final : public QAccessibleWidget {
  public:
    explicit NotificationAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->property(kTextProperty).toString();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* announcementAccessible(const QString&, QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    switch (object->property(kKindProperty).toInt()) {
        case kRegion:
            return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
        case kNotification:
            return new NotificationAccessible(static_cast<QWidget*>(object));
        default:
            return nullptr;
    }
}

// Installed after the widgets' own factory, so that it is asked first.
void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(announcementAccessible);
        return true;
    }();
    (void)installed;
}

// A widget that takes no input and draws nothing, marked before it joins
// its parent.
QWidget* makeMarked(int kind, const QString& text, QWidget* parent) {
    auto* widget = new QWidget;
    widget->setProperty(kKindProperty, kind);
    widget->setProperty(kTextProperty, text);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setParent(parent);
    widget->setGeometry(0, 0, 1, 1);
    return widget;
}

bool isNotification(const QObject* object) {
    return object->isWidgetType() && object->property(kKindProperty).toInt() == kNotification;
}

void hideNotifications(QWidget* region, const QWidget* except = nullptr) {
    for (QObject* child : region->children())
        if (isNotification(child) && child != except) static_cast<QWidget*>(child)->hide();
}

// Hides a region's notifications with its window: shown again, they would
// be read again.
class RegionKeeper final : public QObject {
  public:
    explicit RegionKeeper(QWidget* region) : QObject(region) { region->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) hideNotifications(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer(Clock clock, DelayedCall* later)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      later_(later) {}

AccessibleAnnouncer::~AccessibleAnnouncer() {
    if (later_ != nullptr) later_->cancel();
    if (QCoreApplication::instance() != nullptr) delete ownWindow_.data();
}

DelayedCall& AccessibleAnnouncer::later() {
    if (later_ == nullptr) {
        ownLater_ = std::make_unique<TimerDelayedCall>();
        later_ = ownLater_.get();
    }
    return *later_;
}

void AccessibleAnnouncer::announce(const QString& text, QObject* element) {
    if (text.isEmpty() || QCoreApplication::instance() == nullptr) return;
    const auto now = clock_();
    if (!waiting_.empty()) {  // its turn is already set
        if (waiting_.back().text == text) {
            waiting_.back().element = element;
        } else if (waiting_.size() == 1 && firstWaits_) {
            waiting_.push_back(Waiting{text, element, now});
        } else {
            waiting_.back() = Waiting{text, element, now};  // the newest replaces the newest
        }
        return;
    }
    if (spokenAt_ && text == spoken_ && now - *spokenAt_ < kRepeatWindow) return;
    waiting_.push_back(Waiting{text, element, now});
    firstWaits_ = true;
    scheduleNext();
}

void AccessibleAnnouncer::scheduleNext() {
    auto due = waiting_.front().askedAt + kSettle;
    if (spokenAt_) due = std::max(due, *spokenAt_ + kGap);
    const auto now = clock_();
    later().start(due > now ? due - now : std::chrono::nanoseconds(0), [this] { speakNext(); });
}

void AccessibleAnnouncer::speakNext() {
    if (waiting_.empty()) return;
    Waiting next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    firstWaits_ = false;  // what waits now is the newest, replaced by a newer one
    if (!(spokenAt_ && next.text == spoken_ && clock_() - *spokenAt_ < kRepeatWindow)) {
        // An element gone since (its window closed) leaves the text to the
        // active window.
        speak(next.text, next.element.data());
    }
    if (!waiting_.empty()) scheduleNext();
}

void AccessibleAnnouncer::speak(const QString& text, QObject* element) {
    installAccessibility();
    QWidget* host = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(element)) {
        // An element that shows the text itself (the HUD's title) keeps its
        // window reading it once: the notification goes elsewhere.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (face == nullptr || face->text(QAccessible::Name) != text) host = widget->window();
    }
    // A notification in a window not shown is not showing, and not read.
    if (host == nullptr || !host->isVisible()) host = QApplication::activeWindow();
    if (host == nullptr) {
        if (!ownWindow_) {
            ownWindow_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                  Qt::WindowDoesNotAcceptFocus |
                                                  Qt::WindowTransparentForInput);
            ownWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
            ownWindow_->setAccessibleName(QStringLiteral("Tarnix"));
            ownWindow_->setGeometry(0, 0, 1, 1);
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             ownWindow_.data(), &QObject::deleteLater);
        }
        ownWindow_->show();
        host = ownWindow_.data();
    }
    QWidget* region = regionFor(host);
    QWidget* note = makeMarked(kNotification, text, region);
    note->show();                     // becoming showing is what the screen reader reads
    hideNotifications(region, note);  // read by now

    region_ = region;
    note_ = note;
    spokenAt_ = clock_();
    spoken_ = text;

    std::vector<QWidget*> notes;
    for (QObject* child : region->children())
        if (isNotification(child) && !child->property("tarnixAnnouncementGone").toBool())
            notes.push_back(static_cast<QWidget*>(child));
    // Hidden ones included: the oldest go.
    for (std::size_t i = 0; i + kKeptNotes < notes.size(); ++i) {
        notes[i]->setProperty("tarnixAnnouncementGone", true);
        notes[i]->hide();
        notes[i]->deleteLater();
    }
}

QWidget* AccessibleAnnouncer::regionFor(QWidget* host) {
    for (QObject* child : host->children())
        if (child->isWidgetType() && child->property(kKindProperty).toInt() == kRegion)
            return static_cast<QWidget*>(child);
    QWidget* region = makeMarked(kRegion, QString(), host);
    region->setObjectName(QStringLiteral("tarnix.announcements"));
    new RegionKeeper(region);
    region->show();
    return region;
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
