/*
 * Checks the focus ring against a small window built from real widgets. RingWindow sets up one
 * case for each rule of the walk: a focus proxy, a scroll area, a text view with a child, and
 * hidden, disabled and unfocusable views. The tests first compare the stops of single columns,
 * then the whole ring with and without registered targets, and last the step from a focused widget
 * to the next position. Expected lists are written in ring order, so a changed layout in
 * RingWindow changes them too.
 */
#include "assist/window/focus_ring.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// A button's default focus policy comes from the platform style, so it is set here to keep the
// expected stops the same everywhere.
QPushButton* button(const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// The pane in small: a context column and a conversation column with the
// kinds of views the ring meets.
struct RingWindow {
    // Held by value and parent, directly or through others, of every widget below: the raw
    // pointers are valid only as long as the RingWindow lives.
    QWidget window;
    QPushButton* answerSource;
    // Context column.
    QWidget* context;
    QPushButton *paste, *add;
    QWidget* list;  // a view that hands its focus to its chosen row
    QWidget* chosenRow;
    QPlainTextEdit* text;
    QLineEdit *lineA, *lineB;  // in a scroll area
    // Conversation column.
    QWidget* conversation;
    QWidget* chooser;
    QPushButton* useLocal;
    QPlainTextEdit* transcript;
    QLineEdit* insideTranscript;  // part of the transcript
    QWidget* recoveries;
    QPushButton *tryAgain, *settings;
    QPushButton *copy, *fresh, *hidden, *disabled;
    QLabel* label;

    RingWindow() {
        auto* layout = new QHBoxLayout(&window);
        answerSource = button("Local AI", &window);
        context = new QWidget(&window);
        conversation = new QWidget(&window);
        layout->addWidget(answerSource);
        layout->addWidget(context);
        layout->addWidget(conversation);

        auto* c = new QVBoxLayout(context);
        auto* header = new QHBoxLayout;
        // Made before the paste button, laid out after it: the layout's
        // order counts, not the order of making.
        add = button("Add", context);
        paste = button("Paste", context);
        header->addWidget(paste);
        header->addWidget(add);
        c->addLayout(header);
        list = new QWidget(context);
        auto* rows = new QVBoxLayout(list);
        chosenRow = new QWidget(list);
        chosenRow->setFocusPolicy(Qt::TabFocus);
        rows->addWidget(chosenRow);
        rows->addWidget(button("Remove", list));  // inside the list: part of it
        // The list has no focus policy of its own and counts as a stop only because its proxy
        // takes Tab. The walk ends at the list, so neither chosenRow nor the Remove button is
        // listed separately.
        list->setFocusProxy(chosenRow);
        c->addWidget(list);
        // A QPlainTextEdit is a QAbstractScrollArea but not a QScrollArea, so the cast in
        // collectStops does not match and the text view itself is the stop.
        text = new QPlainTextEdit(context);
        c->addWidget(text);
        auto* scroll = new QScrollArea(context);
        auto* lines = new QWidget;
        auto* linesLayout = new QVBoxLayout(lines);
        lineA = new QLineEdit(lines);
        lineB = new QLineEdit(lines);
        linesLayout->addWidget(lineA);
        linesLayout->addWidget(lineB);
        // The scroll area takes ownership of `lines`, which was made without a parent. By default
        // a scroll area accepts Tab itself, so without its exemption in collectStops it would hide
        // both line edits.
        scroll->setWidget(lines);
        scroll->setWidgetResizable(true);
        c->addWidget(scroll);

        auto* v = new QVBoxLayout(conversation);
        chooser = new QWidget(conversation);
        new QVBoxLayout(chooser);
        useLocal = button("Use Local AI", chooser);
        chooser->layout()->addWidget(useLocal);
        v->addWidget(chooser);
        transcript = new QPlainTextEdit(conversation);
        // Placed by hand in no layout, so only the walk over plain children could find it; the
        // transcript stops the walk before that.
        insideTranscript = new QLineEdit(transcript);
        v->addWidget(transcript);
        recoveries = new QWidget(conversation);
        auto* r = new QHBoxLayout(recoveries);
        tryAgain = button("Try Again", recoveries);
        settings = button("Open Assist Settings", recoveries);
        r->addWidget(tryAgain);
        r->addWidget(settings);
        v->addWidget(recoveries);
        auto* bar = new QHBoxLayout;
        label = new QLabel(QStringLiteral("Local AI · stays on this computer"), conversation);
        copy = button("Copy Answer", conversation);
        fresh = button("New Session", conversation);
        hidden = button("Stop", conversation);
        disabled = button("Nothing", conversation);
        // The two views to be skipped sit between the label and `copy`, and `copy` comes after
        // them although it was made first.
        for (QWidget* w : std::initializer_list<QWidget*>{label, hidden, disabled, copy, fresh})
            bar->addWidget(w);
        v->addLayout(bar);
        hidden->hide();
        disabled->setEnabled(false);
        window.show();
    }

    AssistFocusAreas areas() const { return {answerSource, context, conversation}; }
};

TEST(AssistFocusRing, StopsInLayoutOrder) {
    // Widgets can only be made once a QApplication exists, so this call comes before the
    // RingWindow in each test.
    panel::panelTestApp();
    RingWindow r;
    EXPECT_EQ(assistFocusStops(r.context, &r.window),
              (std::vector<QWidget*>{r.paste, r.add, r.list, r.text, r.lineA, r.lineB}))
        << "a view handing its focus on is one stop; a scroll area's views are stops";
    EXPECT_EQ(
        assistFocusStops(r.conversation, &r.window),
        (std::vector<QWidget*>{r.useLocal, r.transcript, r.tryAgain, r.settings, r.copy, r.fresh}))
        << "hidden, disabled and unfocusable views are left out";
    // Hiding the recoveries' container is enough to drop both its buttons, since visibility is
    // checked from the container down.
    r.text->hide();
    r.recoveries->hide();
    EXPECT_EQ(assistFocusStops(r.context, &r.window).size(), 5u);
    EXPECT_EQ(assistFocusStops(r.conversation, &r.window),
              (std::vector<QWidget*>{r.useLocal, r.transcript, r.copy, r.fresh}));
    QWidget elsewhere;
    EXPECT_TRUE(assistFocusStops(r.context, &elsewhere).empty()) << "another window's views";
}

TEST(AssistFocusRing, WhatAsksForActionComesFirst) {
    panel::panelTestApp();
    RingWindow r;
    AssistFocusTargets targets;
    // Without targets the chooser's button and the recoveries keep their places in the
    // conversation column, as members 8, 10 and 11 of 13.
    const std::vector<QWidget*> plain{r.answerSource, r.paste, r.add,      r.list,       r.text,
                                      r.lineA,        r.lineB, r.useLocal, r.transcript, r.tryAgain,
                                      r.settings,     r.copy,  r.fresh};
    EXPECT_EQ(assistFocusRing(targets, r.areas(), &r.window), plain);
    // Both targets also lie inside the conversation column, so their buttons are reached twice and
    // must move to the front without appearing again.
    targets.modeChooser = r.chooser;
    targets.recoveryBar = r.recoveries;
    EXPECT_EQ(
        assistFocusRing(targets, r.areas(), &r.window),
        (std::vector<QWidget*>{r.useLocal, r.tryAgain, r.settings, r.answerSource, r.paste, r.add,
                               r.list, r.text, r.lineA, r.lineB, r.transcript, r.copy, r.fresh}))
        << "the chooser and the recoveries right after the question field, once";
    r.chooser->hide();
    r.recoveries->hide();
    EXPECT_EQ(assistFocusRing(targets, r.areas(), &r.window),
              (std::vector<QWidget*>{r.answerSource, r.paste, r.add, r.list, r.text, r.lineA,
                                     r.lineB, r.transcript, r.copy, r.fresh}));
    // The targets are still set here, but both are hidden and the areas are all null, so nothing
    // adds a stop.
    EXPECT_TRUE(assistFocusRing(targets, {}, &r.window).empty());
}

TEST(AssistFocusRing, TargetsFromEachStartingPoint) {
    panel::panelTestApp();
    RingWindow r;
    AssistFocusTargets targets;
    const std::vector<QWidget*> ring = assistFocusRing(targets, r.areas(), &r.window);
    // The expected positions below count on 13 members, so a ring of another size ends the test
    // here.
    ASSERT_EQ(ring.size(), 13u);
    struct Case {
        const char* name;
        bool questionFocused;
        QWidget* focus;
        bool backwards;
        int expected;  // 0: the question field, i: member i - 1
    };
    // A visible child of the same window that is neither a member nor inside one, so its position
    // is -1. The ring was built before it and does not know it.
    auto* outside = new QPushButton(QStringLiteral("Outside"), &r.window);
    const Case cases[] = {
        {"question field → first member", true, nullptr, false, 1},
        {"question field back → last member", true, nullptr, true, 13},
        {"the list's row counts as the list", false, r.chosenRow, false, 5},
        {"inside a member → the next", false, r.insideTranscript, false, 10},
        {"last member → question field", false, r.fresh, false, 0},
        {"first member back → question field", false, r.answerSource, true, 0},
        {"outside the ring → question field", false, outside, false, 0},
        {"outside the ring back → last member", false, outside, true, 13},
        {"no focus → question field", false, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // For chosenRow the list is found as its ancestor at index 3, giving position 4, and Tab
        // moves to 5, the text view. For insideTranscript the transcript gives 9, and Tab moves to
        // 10.
        const int position = assistFocusPosition(ring, c.questionFocused, c.focus);
        EXPECT_EQ(assistFocusTarget(position, int(ring.size()), c.backwards), c.expected) << c.name;
    }
    // With an empty ring the focus stays in the question field both ways.
    EXPECT_EQ(assistFocusTarget(0, 0, false), 0);
    // With no members m is 1, so backwards gives m - 1 = 0 from both 0 and -1.
    EXPECT_EQ(assistFocusTarget(0, 0, true), 0);
    EXPECT_EQ(assistFocusTarget(-1, 0, true), 0);
}

}  // namespace
}  // namespace tarnix::assist
