/*
 * Tests the naming of sources and the live button separately. The sourceItems() tests work on
 * values built by hand and need no widget; the others drive an AssistPopUpButton through apply(),
 * signals, key events and a grabbed picture. PopUpFixture holds the focus registry and the list of
 * chosen tags, and its value() wires both into each description, so a test reads there what the
 * button did.
 */
#include "assist/ui/pop_up.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QStandardItemModel>
#include <QTest>

#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using Item = AssistPopUp::Item;

// The id is random, so two sources with the same title, path and length remain different sources,
// which the numbering by position depends on. The count is simply stated; no text has to match it.
AssistSource document(const QString& title, const QString& path, qsizetype characters) {
    AssistSource s;
    s.id = settings::Uuid::random();
    s.kind = AssistSourceKind::document(QUrl::fromLocalFile(path));
    s.title = title;
    s.characterCount = characters;
    return s;
}

AssistSource pasted(const QString& title, qsizetype characters) {
    AssistSource s;
    s.id = settings::Uuid::random();
    s.kind = AssistSourceKind::pasted();
    s.title = title;
    s.characterCount = characters;
    return s;
}

std::vector<QString> titles(const std::vector<Item>& items) {
    std::vector<QString> out;
    for (const Item& item : items) out.push_back(item.title);
    return out;
}

TEST(AssistPopUpSourceItems, TitlesStayApart) {
    // Digit grouping follows the default locale: 12345 is "12,345" here but "12.345" in German.
    // The setting holds for the whole process, so each test that expects grouped numbers makes it
    // for itself.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* name;
        std::vector<AssistSource> sources;
        std::vector<QString> expected;
    };
    // The two spellings look alike but differ as strings. Compared unnormalised, both titles would
    // count as unique and get no detail; the expected titles also show that each source keeps its
    // own spelling.
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    // The cases walk down the order of details: place, then length, then position. Two files in /d
    // both give "in d", so their lengths decide; three equal pasted texts share place and length,
    // so they are numbered. In the mixed case the numbers still say "of 3", although the third
    // item is named by its folder.
    const std::vector<Case> cases = {
        {"a document and a pasted text share a title",
         {document("Notes", "/home/u/Desktop/Notes.txt", 40), pasted("Notes", 40)},
         {"Notes (in Desktop)", "Notes (pasted text)"}},
        {"same folder: the lengths, grouped",
         {document("a.txt", "/d/a.txt", 12345), document("a.txt", "/d/a.txt", 1)},
         {"a.txt (12,345 characters)", "a.txt (1 character)"}},
        {"nothing sets them apart: positions",
         {pasted("Memo", 5), pasted("Memo", 5), pasted("Memo", 5)},
         {"Memo (1 of 3 with this title)", "Memo (2 of 3 with this title)",
          "Memo (3 of 3 with this title)"}},
        {"the third differs in place",
         {pasted("Memo", 5), pasted("Memo", 5), document("Memo", "/x/y/Memo", 5)},
         {"Memo (1 of 3 with this title)", "Memo (2 of 3 with this title)", "Memo (in y)"}},
        {"canonically equal titles are shared",
         {pasted(composed, 3), pasted(decomposed, 4)},
         {composed + " (3 characters)", decomposed + " (4 characters)"}},
        {"unique titles stay as they are",
         {pasted("One", 1), document("Two", "/t/Two", 2)},
         {"One", "Two"}},
        {"no sources, no items", {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<Item> items = AssistPopUp::sourceItems(c.sources);
        EXPECT_EQ(titles(items), c.expected) << c.name;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The tag must equal the position even where the title was extended, because callers
            // use it to find the source.
            EXPECT_EQ(items[i].tag, int(i)) << c.name;
            EXPECT_TRUE(items[i].enabled) << c.name;
            EXPECT_FALSE(items[i].isSeparator) << c.name;
        }
    }
}

TEST(AssistPopUpSourceItems, ToolTips) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<AssistSource> shared = {document("Notes", "/home/u/Desktop/Notes.txt", 1200),
                                              pasted("Notes", 40)};
    const std::vector<Item> items = AssistPopUp::sourceItems(shared);
    // A shared title gets a tip of two lines: the extended title, then the path and the length. A
    // pasted text has no path, so the next check expects its kind in that place.
    EXPECT_EQ(items[0].toolTip,
              QStringLiteral("Notes (in Desktop)\n/home/u/Desktop/Notes.txt, 1,200 characters"));
    EXPECT_EQ(items[1].toolTip, QStringLiteral("Notes (pasted text)\npasted text, 40 characters"));

    const std::vector<AssistSource> unique = {pasted("Alone", 3), document("Doc", "/a/Doc", 3)};
    const std::vector<Item> plain = AssistPopUp::sourceItems(unique);
    EXPECT_FALSE(plain[0].toolTip) << "a unique pasted text has no tool tip";
    // A unique document needs no detail, so its tip is the bare path.
    EXPECT_EQ(plain[1].toolTip, QStringLiteral("/a/Doc"));
}

struct PopUpFixture : ::testing::Test {
    // Widgets need the application object. The fixture's members are made before SetUp() runs, so
    // buttons are created in the test bodies, never as members; that also lets them go before the
    // registry and list their callbacks write to.
    void SetUp() override { panel::panelTestApp(); }
    AssistPopUp value(std::vector<Item> items, std::optional<int> tag) {
        AssistPopUp v;
        v.items = std::move(items);
        v.selectedTag = tag;
        v.accessibilityLabel = QStringLiteral("Original text");
        v.help = QStringLiteral("The text the changes are read against");
        v.focus = &focus;
        // Runs on each apply(), so the slot is filled again even when the items are unchanged.
        v.registerButton = [this](AssistPopUpButton* b) { focus.compareOriginal = b; };
        v.onSelect = [this](int t) { chosen.push_back(t); };
        return v;
    }
    AssistFocusTargets focus;
    std::vector<int> chosen;
};

TEST_F(PopUpFixture, MenuSelectionAndToolTip) {
    AssistPopUpButton button;
    // The separator has tag 0 just like "First", so a lookup by tag that did not leave out
    // separators could pick the wrong entry.
    const std::vector<Item> items = {{"First", 0, true, false, QStringLiteral("/path/First")},
                                     {"", 0, true, true, std::nullopt},
                                     {"Second", 1, false, false, std::nullopt},
                                     {"Third", 2, true, false, std::nullopt}};
    button.apply(value(items, 0));
    EXPECT_EQ(focus.compareOriginal.data(), &button);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Original text"));
    EXPECT_EQ(button.menuBuilds(), 1);
    EXPECT_EQ(button.count(), 4);
    const auto* model = static_cast<QStandardItemModel*>(button.model());
    // Row 2, not row 1: the separator takes a row, so "Second" with tag 1 sits one further down.
    EXPECT_FALSE(model->item(2)->isEnabled()) << "a disabled item cannot be chosen";
    EXPECT_EQ(button.currentText(), QStringLiteral("First"));
    EXPECT_EQ(button.toolTip(),
              QStringLiteral("/path/First\nThe text the changes are read against"));
    EXPECT_TRUE(chosen.empty()) << "applying is not a choice";

    // Equal items leave the menu alone; the selection still follows.
    button.apply(value(items, 2));
    EXPECT_EQ(button.menuBuilds(), 1);
    EXPECT_EQ(button.currentText(), QStringLiteral("Third"));
    // "Third" has no tip of its own, so its title takes that place above the help.
    EXPECT_EQ(button.toolTip(), QStringLiteral("Third\nThe text the changes are read against"));

    // No tag: the button keeps what it shows.
    button.apply(value(items, std::nullopt));
    EXPECT_EQ(button.currentText(), QStringLiteral("Third"));

    // The user's choice is reported by tag.
    Q_EMIT button.activated(0);
    // The signal carries a row, and row 0 holds tag 0. The list has just this one entry, which
    // also shows that the three earlier calls of apply() reported nothing.
    EXPECT_EQ(chosen, std::vector<int>{0});

    std::vector<Item> changed = items;
    // One changed title is enough to make the items differ, so the count of builds goes from 1 to
    // 2.
    changed.back().title = QStringLiteral("Third, renamed");
    button.apply(value(changed, 2));
    EXPECT_EQ(button.menuBuilds(), 2);

    button.apply(value({}, std::nullopt));
    EXPECT_EQ(button.count(), 0);
    // The tip of the item shown before must not linger: apply() sets the help first and adds an
    // item's text only if one is current.
    EXPECT_EQ(button.toolTip(), QStringLiteral("The text the changes are read against"))
        << "nothing chosen: the help alone";
}

TEST_F(PopUpFixture, LongTitlesLoseTheirMiddle) {
    AssistPopUpButton button;
    button.apply(value(
        {{"Quarterly report draft with many words - final.txt", 0, true, false, std::nullopt}}, 0));
    // Where the cut falls depends on the font, so the checks cover only the two ends and the
    // ellipsis. The button need not be shown, as shownTitle() uses nothing but font metrics and
    // the current text.
    const QString shown = button.shownTitle(120);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Qua"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".txt"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST_F(PopUpFixture, TabAndEscapeGoToTheRegistry) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // One entry per request to move the focus, true for backwards; an empty list means that
        // the key never reached the registry. Qt reports Shift+Tab as Key_Backtab, hence that key
        // in the second case.
        std::vector<bool> cycles;
        int escapes;
    };
    const Case cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, {false}, 0},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, {true}, 0},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, {}, 1},
        {"Ctrl+Tab is the standard handling", Qt::Key_Tab, Qt::ControlModifier, {}, 0},
        {"Ctrl+Escape is the standard handling", Qt::Key_Escape, Qt::ControlModifier, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<bool> cycles;
        int escapes = 0;
        // Connected anew for each case because the lambdas write to this case's local variables.
        // Both connections are cut at the end of the round; otherwise the next case would write to
        // variables that no longer exist.
        const QMetaObject::Connection cycled =
            QObject::connect(&focus, &AssistFocusTargets::cycleRequested,
                             [&](bool backwards) { cycles.push_back(backwards); });
        const QMetaObject::Connection escaped =
            QObject::connect(&focus, &AssistFocusTargets::escapeRequested, [&] { ++escapes; });
        AssistPopUpButton button;
        button.apply(value({{"One", 0, true, false, std::nullopt}}, 0));
        // Comparing whole lists and counts also catches a key that acts twice.
        QTest::keyClick(&button, c.key, c.modifiers);
        EXPECT_EQ(cycles, c.cycles) << c.name;
        EXPECT_EQ(escapes, c.escapes) << c.name;
        QObject::disconnect(cycled);
        QObject::disconnect(escaped);
    }
    // Without a controller the keys are still consumed and nothing happens.
    AssistPopUpButton bare;
    // Sent by hand rather than with keyClick(), so that the accepted flag can be read from the
    // event afterwards. `bare` was never given a value, so its registry pointer is null.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(&bare, &tab));
    EXPECT_TRUE(tab.isAccepted());
}

TEST_F(PopUpFixture, TheOpenMenuTakesTheButtonsColours) {
    // The pane sets its colours of the moment on itself; the button inherits
    // them and its menu, a window of its own, must follow both ways.
    const auto colours = [](QColor window, QColor text) {
        QPalette p;
        // Both groups are set because a window without focus draws from the inactive one. Window,
        // Base and Button share a colour, so whichever of them a style fills the menu with, the
        // drawn pixel can be compared with Window.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Window, window);
            p.setColor(group, QPalette::Base, window);
            p.setColor(group, QPalette::Button, window);
            p.setColor(group, QPalette::Text, text);
            p.setColor(group, QPalette::WindowText, text);
            p.setColor(group, QPalette::ButtonText, text);
        }
        return p;
    };
    const QPalette dark = colours(QColor(0x24, 0x24, 0x26), QColor(0xF2, 0xF2, 0xF2));
    const QPalette light = colours(QColor(0xF5, 0xF5, 0xF7), QColor(0x1D, 0x1D, 0x1F));
    QWidget pane;
    pane.resize(300, 80);
    auto* button = new AssistPopUpButton(&pane);
    button->apply(value(
        {{"Brief", 0, true, false, std::nullopt}, {"Draft", 1, true, false, std::nullopt}}, 0));
    pane.show();
    const auto expectDrawnIn = [&](const QPalette& palette, const char* when) {
        QWidget* menu = button->view()->window();
        // If the menu were the pane itself, the colour checks would pass without proving anything.
        // A failure here leaves only the lambda; the test goes on with its next step.
        ASSERT_NE(menu, &pane) << when;
        const QColor window = palette.color(QPalette::Active, QPalette::Window);
        EXPECT_EQ(menu->palette().color(QPalette::Active, QPalette::Window), window) << when;
        EXPECT_EQ(button->view()->palette().color(QPalette::Active, QPalette::Text),
                  palette.color(QPalette::Active, QPalette::Text))
            << when;
        // What is drawn: the rows' background is the pane's, not Qt's light menu.
        const QImage drawn = menu->grab().toImage();
        // A point in the middle, three pixels above the lower edge, is meant to hit background and
        // not text. The lightness is about 37 for the dark colour and 246 for the light one, so a
        // tolerance of 40 allows for the style's shading but cannot confuse them.
        const QColor below = drawn.pixelColor(drawn.width() / 2, drawn.height() - 3);
        EXPECT_LT(std::abs(below.lightness() - window.lightness()), 40)
            << when << ": drawn " << below.name().toStdString();
    };
    pane.setPalette(dark);
    button->showPopup();
    expectDrawnIn(dark, "dark before the menu was first made");
    // No showPopup() follows, so the new colours can reach the open menu only through
    // changeEvent().
    pane.setPalette(light);
    expectDrawnIn(light, "light while it is open");
    button->hidePopup();
    // Changed while the menu is closed: the menu already exists and still has the light colours,
    // which must not survive the next opening.
    pane.setPalette(dark);
    button->showPopup();
    expectDrawnIn(dark, "dark again, opened anew");
    button->hidePopup();
}

}  // namespace
}  // namespace tarnix::assist
