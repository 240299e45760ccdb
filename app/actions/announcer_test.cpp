// Announcements reach a screen reader as notifications that appear: each
// text a new object of that role, named with the text, inside a status
// region of the window it is about; paced so that a text comes after the
// changes that prompted it and a burst is heard as its first and newest
// texts, once each.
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
    // The time a text waits for the changes that prompted it to be sent.
    void settle() {
        now += AccessibleAnnouncer::kSettle;
        later.fire();
    }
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
        paced.settle();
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
    EXPECT_FALSE(paced.later.pending());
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
    paced.settle();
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
    paced.settle();
    QWidget* note = paced.announcer.lastNotification();
    ASSERT_NE(note, nullptr);
    EXPECT_NE(note->window(), &hidden);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->window()->testAttribute(Qt::WA_ShowWithoutActivating));
}

// A pane shown sends a burst of changes with its text; Orca drops a
// notification with a long queue behind it: the text comes after them.
TEST(AccessibleAnnouncer, ATextComesAfterTheChangesThatPromptedIt) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    Paced paced;
    paced.announcer.announce(QStringLiteral("Compare. Tab to choose the texts."), &field);
    EXPECT_EQ(paced.announcer.lastNotification(), nullptr) << "not with the changes";
    ASSERT_TRUE(paced.later.pending());
    EXPECT_EQ(paced.later.lastDelay(), std::chrono::nanoseconds(AccessibleAnnouncer::kSettle));
    paced.settle();
    EXPECT_EQ(paced.shown(), QStringList{QStringLiteral("Compare. Tab to choose the texts.")});
    EXPECT_FALSE(paced.later.pending());
}

TEST(AccessibleAnnouncer, ABurstIsHeardAsItsFirstAndNewestTextsOnce) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    Paced paced;
    // What the key did, then the outcome as it comes in.
    paced.announcer.announce(QStringLiteral("Check. Tab to choose the brief."), &field);
    for (int i = 1; i <= 4; ++i) {
        paced.now += 100ms;
        paced.announcer.announce(QStringLiteral("Checked %1 requirements").arg(i), &field);
    }
    paced.now += 100ms;
    paced.later.fire();
    EXPECT_EQ(paced.last(), QStringLiteral("Check. Tab to choose the brief.")) << "the first";
    ASSERT_TRUE(paced.later.pending());
    EXPECT_EQ(paced.later.lastDelay(), std::chrono::nanoseconds(AccessibleAnnouncer::kGap))
        << "a second after it";
    for (int i = 5; i <= 9; ++i) {
        paced.now += 100ms;
        paced.announcer.announce(QStringLiteral("Checked %1 requirements").arg(i), &field);
    }
    EXPECT_EQ(paced.later.starts(), 2);
    paced.now += 500ms;
    paced.later.fire();
    EXPECT_EQ(paced.last(), QStringLiteral("Checked 9 requirements")) << "the newest";
    EXPECT_EQ(paced.kept(), (QStringList{QStringLiteral("Check. Tab to choose the brief."),
                                         QStringLiteral("Checked 9 requirements")}));
    EXPECT_FALSE(paced.later.pending());
}

TEST(AccessibleAnnouncer, TheSameTextIsNotRepeatedInABurst) {
    qt_test::widgetTestApp();
    QLineEdit field;
    field.show();
    Paced paced;
    const QString done = QStringLiteral("12 photos found");
    paced.announcer.announce(done, &field);
    paced.settle();
    const struct Step {
        std::chrono::milliseconds after;  // since the last text was spoken
        QString text;
        bool heard;
    } steps[] = {
        {300ms, done, false},                       // a repeat at once: dropped
        {1000ms, QStringLiteral("Stopped"), true},  // new, after the gap
        {500ms, QStringLiteral("Stopped"), false},  // the same again in a burst
        {1000ms, QStringLiteral("Stopped"), true},  // pressed again: heard again
    };
    int kept = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        paced.now += step.after;
        paced.announcer.announce(step.text, &field);
        EXPECT_EQ(paced.later.pending(), step.heard);
        if (step.heard) {
            paced.settle();
            ++kept;
        }
        EXPECT_EQ(paced.kept().size(), kept);
    }
    // The same text waiting for its turn is spoken once.
    paced.now += 100ms;
    paced.announcer.announce(QStringLiteral("Nothing ticked"), &field);
    paced.announcer.announce(QStringLiteral("Nothing ticked"), &field);
    paced.now += 900ms;
    paced.later.fire();
    EXPECT_EQ(paced.last(), QStringLiteral("Nothing ticked"));
    EXPECT_FALSE(paced.later.pending());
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
        paced.settle();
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
    paced.settle();
    QPointer<QWidget> first = paced.announcer.lastNotification();
    ASSERT_TRUE(first);
    paced.now += AccessibleAnnouncer::kGap;
    paced.announcer.announce(QStringLiteral("New session"), &field);
    paced.settle();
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
