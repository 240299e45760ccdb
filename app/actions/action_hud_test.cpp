/*
 * Checks the card from its plain functions up to what a screen reader finds in it. The first two
 * tests call hudContent and hudSize directly and need no application; the other two start the test
 * application, show real cards through the shared ActionHUD and inspect the widgets. Those two
 * share one HUD, so each hides its card before it ends.
 */
#include "actions/action_hud.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QSignalSpy>
#include <QWidget>

#include "actions/announcer.h"
#include "results/results_test_support.h"
#include "style/symbol_images.h"
#include "testing/panel_test_app.h"

namespace tarnix::actions {
namespace {

TEST(ActionHud, ContentSplitsTheMessageAndPicksTheSymbol) {
    const struct {
        // Held as UTF-8 bytes and decoded with fromUtf8 below, since the separator and the curly
        // apostrophe are not ASCII.
        const char* message;
        HudContent want;
    } cases[] = {
        {"Moved 2 items to Trash · Ctrl+Z to undo",
         {"Moved 2 items to Trash", "Ctrl+Z to undo", "trash"}},
        {"Restored item", {"Restored item", "", "arrow.uturn.backward"}},
        {"Copied 3 paths", {"Copied 3 paths", "", "doc.on.doc"}},
        {"Couldn\u2019t open", {"Couldn\u2019t open", "", "exclamationmark.triangle"}},
        {"Couldn't open", {"Couldn't open", "", "exclamationmark.triangle"}},
        {"Failed to save · a · b", {"Failed to save", "a · b", "exclamationmark.triangle"}},
        {"Duplicated 2 items", {"Duplicated 2 items", "", "info.circle"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hudContent(QString::fromUtf8(c.message)), c.want) << c.message;
        // Every symbol the card picks can be drawn.
        EXPECT_TRUE(panel::symbolGlyph(c.want.symbol.toStdString()).has_value()) << c.message;
    }
    // A symbol passed in wins over the one the text would pick, here arrow.uturn.backward.
    EXPECT_EQ(hudContent("Restored item", QString("star")).symbol, "star");
}

TEST(ActionHud, SizeKeepsItsBounds) {
    // Both minimums apply to a small content; the next line meets the screen limit, 1920 - 80 =
    // 1840, while its height of 60 passes unchanged.
    EXPECT_EQ(hudSize({50, 20}, 1920), QSize(180, 40));
    EXPECT_EQ(hudSize({4000, 60}, 1920), QSize(1840, 60));
    EXPECT_EQ(hudSize({50, 20}, std::nullopt), QSize(180, 40));
    // Without a screen the fixed maximum of 1120 takes over.
    EXPECT_EQ(hudSize({4000, 20}, std::nullopt), QSize(1120, 40));
}

// One card at a time: a second show replaces the first at once, and the
// card takes neither focus nor input; its message is spoken.
TEST(ActionHud, ANewNoticeReplacesTheCardAndIsSpoken) {
    panel::panelTestApp();
    RecordingAnnouncer recorder;
    // The recorder lives on this test's stack, so the previous announcer is kept and put back
    // before the test returns.
    Announcer* previous = AccessibilityAnnouncer::install(&recorder);
    ActionHUD& hud = ActionHUD::shared();

    hud.show("Moved 1 item to Trash · Ctrl+Z to undo", 2.5);
    // A weak pointer, because the next show() closes this card and may leave it deleted.
    QPointer<QWidget> first = hud.card();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(hud.titleLabel()->text(), "Moved 1 item to Trash");
    // The visible title stops at the separator, but the accessible name holds the whole message.
    EXPECT_EQ(hud.titleLabel()->accessibleName(), "Moved 1 item to Trash · Ctrl+Z to undo");
    EXPECT_GE(first->width(), 180);
    EXPECT_GE(first->height(), 40);

    hud.show("Restored item", 2.5);
    // Closing hides the card at once but deletes it later from the event loop, so either state is
    // right here.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    ASSERT_TRUE(hud.card());
    EXPECT_NE(hud.card(), first.data());
    EXPECT_EQ(recorder.texts,
              (std::vector<QString>{"Moved 1 item to Trash · Ctrl+Z to undo", "Restored item"}));

    hud.hide();
    EXPECT_EQ(hud.card(), nullptr);
    // An empty text is dropped before it is recorded, so the count stays at the two shown
    // messages; hide() announces nothing either.
    AccessibilityAnnouncer::announce("");
    EXPECT_EQ(recorder.texts.size(), 2u);
    AccessibilityAnnouncer::install(previous);
}

// Every name and text the card exposes, depth first.
void collectTexts(QAccessibleInterface* face, QStringList& out) {
    if (face == nullptr) return;
    // Empty texts are skipped, so unnamed containers leave no entry and the list holds only what
    // could be read out.
    for (const QAccessible::Text t : {QAccessible::Name, QAccessible::Value})
        if (const QString text = face->text(t); !text.isEmpty()) out << text;
    for (int i = 0; i < face->childCount(); ++i) collectTexts(face->child(i), out);
}

// A screen reader reads the card's message once: the title's label carries
// it whole; the detail beside it and the symbol are not exposed.
TEST(ActionHud, TheCardReadsItsMessageOnce) {
    panel::panelTestApp();
    ActionHUD& hud = ActionHUD::shared();
    hud.show("Moved 1 item to Trash · Ctrl+Z to undo", 2.5);
    ASSERT_TRUE(hud.card());
    QStringList texts;
    collectTexts(QAccessible::queryAccessibleInterface(hud.card()), texts);
    // Comparing the whole list catches both faults: an exposed detail or symbol name would add an
    // entry, and so would the message read twice.
    EXPECT_EQ(texts, QStringList{"Moved 1 item to Trash · Ctrl+Z to undo"});
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(hud.titleLabel());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::StaticText);
    // The title must also be found from its parent, as a reader walking the tree would reach it,
    // not only when asked for directly.
    EXPECT_NE(title->parent()->indexOfChild(title), -1);

    // The detail is still on the card, just not read.
    bool detailShown = false;
    // The comparison and && bind tighter than |=, so one visible label with this text is enough to
    // set the flag.
    for (const QLabel* label : hud.card()->findChildren<QLabel*>())
        detailShown |= label->text() == "Ctrl+Z to undo" && label->isVisible();
    EXPECT_TRUE(detailShown);
    hud.hide();
}

}  // namespace
}  // namespace tarnix::actions
