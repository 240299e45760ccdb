// Announcements reach a screen reader as notifications that appear: each
// text a new object of that role, named with the text, inside a status
// region of the window it is about; paced so that a burst is heard as its
// newest text, once.
#include "actions/announcer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <thread>
#include <vector>

#include "actions/delayed_call.h"
#include "testing/widget_test_app.h"

namespace tarnix::actions {
namespace {

using namespace std::chrono_literals;

struct Paced {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    FakeDelayedCall later;
    AccessibleAnnouncer announcer{[this] { return now; }, &later};

    // The notifications kept in the region, and of them those shown.
    QStringList kept(bool shownOnly = false) const {
        QStringList names;
        if (QWidget* region = announcer.statusElement())
            for (QObject* child : region->children())
                if (auto* w = qobject_cast<QWidget*>(child);
                    w && !w->property("tarnixAnnouncementGone").toBool() &&
                    (!shownOnly || w->isVisible()))
                    names << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        return names;
    }
    QStringList shown() const { return kept(true); }
    QString last() const {
        QWidget* note = announcer.lastNotification();
        return note ? QAccessible::queryAccessibleInterface(note)->text(QAccessible::Name)
                    : QString();
    }
};

TEST(AccessibleAnnouncer, EveryTextIsANotificationInAStatusRegionOfItsWindow) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    Paced paced;
    const struct Case {
        QString text;
        QObject* element;
        QWidget* window;
    } cases[] = {
        {QStringLiteral("3 results"), &field, &field},  // about a view: in its window
        {QStringLiteral("Pinned: Tarnix stays open until Esc"), nullptr, &other},  // the active one
        {QStringLiteral("Tag Red added"), &field, &field},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        paced.now += AccessibleAnnouncer::kGap;
        paced.announcer.announce(c.text, c.element);
        QWidget* note = paced.announcer.lastNotification();
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->window(), c.window);
        EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(note);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Notification);
        EXPECT_EQ(face->text(QAccessible::Name), c.text);
        // Inside a status region, a screen reader reads the text alone.
        ASSERT_NE(face->parent(), nullptr);
        EXPECT_EQ(face->parent()->role(), QAccessible::StatusBar);
        EXPECT_EQ(face->parent()->object(), paced.announcer.statusElement());
    }
    const QWidget* first = paced.announcer.lastNotification();
    paced.now += AccessibleAnnouncer::kGap;
    paced.announcer.announce(QString(), &field);  // an empty text says nothing
    EXPECT_EQ(paced.announcer.lastNotification(), first);
}

// A card that shows the text itself (the action HUD's title) reads it once:
// the notification is not put in its window.
TEST(AccessibleAnnouncer, AnElementShowingTheTextKeepsItsWindowReadingItOnce) {
    qt_test::widgetTestApp();
    QWidget card;
    auto* title = new QLabel(QStringLiteral("Moved 1 item to Trash"), &card);
    card.show();
    QApplication::setActiveWindow(nullptr);
    Paced paced;
    paced.announcer.announce(QStringLiteral("Moved 1 item to Trash"), title);
    QWidget* note = paced.announcer.lastNotification();
    ASSERT_NE(note, nullptr);
    EXPECT_NE(note->window(), &card);
    EXPECT_TRUE(note->isVisible());
}

TEST(AccessibleAnnouncer, AWindowOfItsOwnWhenNoneIsShown) {
    qt_test::widgetTestApp();
    QApplication::setActiveWindow(nullptr);
    Paced paced;
    QLineEdit hidden;  // never shown: a notification there would not be read
    paced.announcer.announce(QStringLiteral("Copied the answer"), &hidden);
    QWidget* note = paced.announcer.lastNotification();
    ASSERT_NE(note, nullptr);
    EXPECT_NE(note->window(), &hidden);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->window()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(AccessibleAnnouncer, ABurstIsHeardAsItsNewestTextOnce) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    Paced paced;
    paced.announcer.announce(QStringLiteral("Searching 10 photos"), &field);
    EXPECT_EQ(paced.last(), QStringLiteral("Searching 10 photos")) << "the first at once";
    for (int i = 2; i <= 9; ++i) {
        paced.now += 100ms;
        paced.announcer.announce(QStringLiteral("Searching %1 photos").arg(i * 10), &field);
    }
    EXPECT_EQ(paced.last(), QStringLiteral("Searching 10 photos"));
    ASSERT_TRUE(paced.later.pending());
    EXPECT_EQ(paced.later.lastDelay(), std::chrono::nanoseconds(900ms)) << "a second after it";
    EXPECT_EQ(paced.later.starts(), 1);
    paced.now += 200ms;
    paced.later.fire();
    EXPECT_EQ(paced.last(), QStringLiteral("Searching 90 photos"));
    EXPECT_EQ(paced.kept(), (QStringList{QStringLiteral("Searching 10 photos"),
                                         QStringLiteral("Searching 90 photos")}));
    EXPECT_FALSE(paced.later.pending());
}

TEST(AccessibleAnnouncer, TheSameTextIsNotRepeatedInABurst) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    Paced paced;
    const QString done = QStringLiteral("12 photos found");
    paced.announcer.announce(done, &field);
    const struct Step {
        std::chrono::milliseconds after;
        QString text;
        int shown;
    } steps[] = {
        {300ms, done, 1},                        // a repeat at once: dropped
        {1000ms, QStringLiteral("Stopped"), 2},  // new, after the gap: at once
        {500ms, QStringLiteral("Stopped"), 2},   // the same again in a burst
        {1000ms, QStringLiteral("Stopped"), 3},  // pressed again: heard again
    };
    for (const Step& step : steps) {
        paced.now += step.after;
        paced.announcer.announce(step.text, &field);
        EXPECT_FALSE(paced.later.pending()) << step.text.toStdString();
        EXPECT_EQ(paced.kept().size(), step.shown) << step.text.toStdString();
    }
    // The same text waiting for its turn is spoken once.
    paced.now += 100ms;
    paced.announcer.announce(QStringLiteral("Nothing ticked"), &field);
    paced.announcer.announce(QStringLiteral("Nothing ticked"), &field);
    paced.now += 900ms;
    paced.later.fire();
    EXPECT_EQ(paced.last(), QStringLiteral("Nothing ticked"));
    EXPECT_EQ(paced.kept().size(), 3) << "the oldest went; three stay";
}

TEST(AccessibleAnnouncer, OnlyTheLastFewNotificationsStay) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    Paced paced;
    for (int i = 0; i < 6; ++i) {
        paced.now += AccessibleAnnouncer::kGap;
        paced.announcer.announce(QStringLiteral("Step %1").arg(i), &field);
    }
    EXPECT_EQ(paced.kept(), (QStringList{QStringLiteral("Step 3"), QStringLiteral("Step 4"),
                                         QStringLiteral("Step 5")}));
}

// A notification is hidden when the next one comes or its window hides: a
// window shown again does not have it read again.
TEST(AccessibleAnnouncer, ANotificationIsNotReadAgainWithItsWindow) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    Paced paced;
    paced.announcer.announce(QStringLiteral("Copied the answer"), &field);
    QPointer<QWidget> first = paced.announcer.lastNotification();
    ASSERT_TRUE(first);
    paced.now += AccessibleAnnouncer::kGap;
    paced.announcer.announce(QStringLiteral("New session"), &field);
    QPointer<QWidget> second = paced.announcer.lastNotification();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isVisible()) << "hidden when the next one came";
    EXPECT_TRUE(second->isVisible());
    field.hide();
    field.show();
    EXPECT_FALSE(second->isVisible()) << "hidden with its window";
    EXPECT_EQ(paced.shown(), QStringList{});
}

TEST(AccessibleAnnouncer, TextsFromAnotherThreadAreSpokenOnTheMainThread) {
    qt_test::widgetTestApp();
    RecordingAnnouncer recorder;
    Announcer* previous = AccessibilityAnnouncer::install(&recorder);
    std::thread([] {
        AccessibilityAnnouncer::announce(QStringLiteral("Indexed 40 files"));
    }).join();
    EXPECT_TRUE(recorder.texts.empty()) << "not on the worker";
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.texts, std::vector<QString>{QStringLiteral("Indexed 40 files")});
    AccessibilityAnnouncer::install(previous);
}

}  // namespace
}  // namespace tarnix::actions
