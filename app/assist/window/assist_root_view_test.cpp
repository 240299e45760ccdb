/*
 * Checks how the assistant's pane is laid out and what it shows, using fakes for the conversation,
 * the view factory and the commands. The width cases call a free function, then one built root
 * view confirms the result on screen. The pane test drives a lone conversation column through its
 * switch and counts the views the factory is asked for. The drop test passes mime data straight to
 * a static function.
 */
#include "assist/window/assist_root_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMimeData>

#include "assist/window/assist_test_fakes.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

TEST(AssistRootViewTest, ContextColumnWidth) {
    struct Case {
        int pane;
        int expected;
    };
    // 38 % of 600 is 228, so the minimum of 260 applies; of 1000 it is 380. 684 sits just under
    // the crossover (259.92), and 700 just over it (266).
    for (const Case& c : {Case{600, 260}, Case{1000, 380}, Case{684, 260}, Case{700, 266}})
        EXPECT_EQ(contextColumnWidth(c.pane), c.expected) << c.pane;

    // Qt needs an application object before the first widget; the width cases above do without
    // one.
    panel::panelTestApp();
    FakeConversation session;
    AssistPanes panes;
    AssistFocusTargets focus;
    // The plain factory makes no views, so the width below is that of an empty context column.
    AssistViewFactory views;
    FakeViewCommands commands;
    AssistRootView root(session, panes, focus, views, commands);
    root.resize(600, 400);
    root.show();
    // Delivers the pending show and resize events before the width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(root.contextColumn()->width(), 260);
    EXPECT_EQ(root.accessibleName(), QStringLiteral("Ask Tarnix"));
}

TEST(AssistRootViewTest, PaneSwitchAndPaneArea) {
    panel::panelTestApp();
    FakeConversation session;
    session.currentMode = AssistMode::local;
    AssistPanes panes;
    AssistFocusTargets focus;
    // The views made, counted.
    struct Views final : AssistViewFactory {
        std::vector<AssistPane> toolPanesMade;
        int transcripts = 0, choosers = 0;
        QWidget* toolPane(AssistPane pane, const AssistViewSite& site) override {
            toolPanesMade.push_back(pane);
            return new QLabel(paneTitle(pane), site.parent);
        }
        QWidget* transcript(const AssistViewSite& site) override {
            ++transcripts;
            return new QLabel(QStringLiteral("transcript"), site.parent);
        }
        QWidget* modeChooser(const AssistViewSite& site) override {
            ++choosers;
            return new QLabel(QStringLiteral("chooser"), site.parent);
        }
    } views;
    // References, not copies: the checks below read the counts as they stand after each switch.
    const std::vector<AssistPane>& toolPanesMade = views.toolPanesMade;
    const int& transcripts = views.transcripts;
    const int& choosers = views.choosers;
    FakeViewCommands commands;
    AssistConversationColumn column(session, panes, focus, views, commands);
    AssistSegmentedControl* paneSwitch = column.paneSwitch();
    EXPECT_EQ(paneSwitch->count(), 5);
    EXPECT_EQ(paneSwitch->accessibleName(),
              QStringLiteral("Show the conversation, or calculate, compare, convert or check"));
    EXPECT_EQ(paneSwitch->toolTip(),
              QStringLiteral("Conversation Ctrl+1 · Calculate Ctrl+2 (or Ctrl+K) · Compare Ctrl+3 "
                             "· Convert Ctrl+4 · Check Ctrl+5"));
    EXPECT_EQ(paneSwitch->maximumWidth(), 500);
    EXPECT_EQ(paneSwitch->selected(), 0);
    EXPECT_TRUE(column.startCard()) << "no turns: the start card";
    EXPECT_EQ(choosers, 0) << "a mode is chosen";

    paneSwitch->onSelect(3);
    EXPECT_EQ(panes.current(), AssistPane::convert);
    EXPECT_EQ(paneSwitch->selected(), 3);
    EXPECT_EQ(paneSwitch->focusProxy(), paneSwitch->segment(3)) << "Tab lands on the pane shown";
    EXPECT_EQ(toolPanesMade, std::vector<AssistPane>{AssistPane::convert});
    EXPECT_FALSE(column.startCard());
    // Segments run from 0 to 4, so 7 names no pane and the current one must stay.
    paneSwitch->onSelect(7);
    EXPECT_EQ(panes.current(), AssistPane::convert) << "no such pane";

    // Setting these fields emits no signal; the switch back to the conversation is what makes the
    // column read them. The mode is still local, so having a mode does not keep the chooser away.
    session.turns = {{Uuid::random(), QStringLiteral("q")}};
    session.needsChoice = true;
    panes.setCurrent(AssistPane::conversation);
    // One in total: the start card had no transcript built beside it.
    EXPECT_EQ(transcripts, 1);
    EXPECT_EQ(choosers, 1) << "a choice asked for shows the chooser above the transcript";
}

TEST(AssistRootViewTest, DropsAttachLocalFilesOnly) {
    struct Case {
        const char* name;
        std::vector<QUrl> urls;
        QString text;
        std::vector<QUrl> expected;
    };
    const QUrl a = QUrl::fromLocalFile("/tmp/a.txt"), b = QUrl::fromLocalFile("/tmp/b.pdf");
    const Case cases[] = {
        {"files in order", {a, b}, {}, {a, b}},
        {"a web link", {QUrl("https://example.com/x")}, {}, {}},
        {"plain text", {}, QStringLiteral("hello"), {}},
        {"files and a link", {QUrl("https://example.com"), b}, {}, {b}},
    };
    for (const Case& c : cases) {
        QMimeData data;
        // Sets just the formats a case has, so the text case carries no URL list.
        if (!c.urls.empty()) data.setUrls(QList<QUrl>(c.urls.begin(), c.urls.end()));
        if (!c.text.isEmpty()) data.setText(c.text);
        EXPECT_EQ(AssistRootView::droppedFiles(&data), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tarnix::assist
