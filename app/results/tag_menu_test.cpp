/*
 * Checks the tags menu as computed entries, as menu items with their accessible interfaces, and as
 * header and announcement texts. The two helpers run tagMenuEntries afresh on a file list, then
 * return either the entries after the seven colours or the state of one name. Only the menu test
 * calls panelTestApp, because the others work on plain values.
 */
#include "results/tag_menu.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>

#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using Tags = std::vector<QString>;

// Relies on the seven colours always leading the result, so skipping seven leaves the tags found
// on the files.
std::vector<TagMenuEntry> extras(const std::vector<Tags>& files) {
    auto all = tagMenuEntries(files);
    return {all.begin() + 7, all.end()};
}

// Compares spelling exactly, so the name must be written as the entry shows it. An unknown name
// records a failure and returns off, letting the test run on.
TagState stateOf(const std::vector<Tags>& files, const QString& name) {
    for (const auto& e : tagMenuEntries(files))
        if (e.name == name) return e.state;
    ADD_FAILURE() << name.toStdString();
    return TagState::off;
}

TEST(TagMenu, ListsColoursThenTagsFirstMetWithTheirStates) {
    const auto none = tagMenuEntries({Tags{}, Tags{}});
    // Fatal on a wrong size, since the loop below indexes seven elements.
    ASSERT_EQ(none.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(none[i], (TagMenuEntry{defaultTagNames()[i], TagState::off}));

    // Two files, only the first tagged Work: Work is listed, mixed.
    const std::vector<Tags> mixed{{"Work"}, {}};
    EXPECT_EQ(extras(mixed), (std::vector<TagMenuEntry>{{"Work", TagState::mixed}}));
    EXPECT_EQ(tagMenuAccessibleName({"Work", TagState::mixed}),
              "Work, applied to some selected items");

    // The lower-case form of a colour is that colour, on for the one file.
    const std::vector<Tags> red{{"red"}};
    EXPECT_TRUE(extras(red).empty());
    EXPECT_EQ(stateOf(red, "Red"), TagState::on);
    EXPECT_EQ(tagMenuAccessibleName({"Red", TagState::on}), "Red, applied to all selected items");
    EXPECT_EQ(tagMenuAccessibleName({"Red", TagState::off}), "Red, not applied");

    // Spelt as first met; a file with two spellings counts once.
    const std::vector<Tags> spellings{{"proj", "PROJ"}, {"Proj", "b"}};
    // "proj" matches in both files, once per file, so 2 of 2 is on; "b" is in 1 of 2, so it is
    // mixed.
    EXPECT_EQ(extras(spellings),
              (std::vector<TagMenuEntry>{{"proj", TagState::on}, {"b", TagState::mixed}}));
}

// The menu's items as shown and as a screen reader reads them: two files,
// only the first tagged Work and both tagged Red.
TEST(TagMenu, ItemsShowTheirStateAndReadTheirLabels) {
    // Qt widgets need an application object, so this comes before the menu is created.
    panelTestApp();
    QMenu menu(QStringLiteral("Tags"));
    // A disabled title takes index 0, which shifts the tag items by one.
    menu.addAction(QStringLiteral("Tags for 2 items"))->setEnabled(false);
    for (const TagMenuEntry& entry : tagMenuEntries({{"Work", "Red"}, {"red"}}))
        addTagMenuItem(menu, entry);

    struct Want {
        const char* title;
        bool checked;
        bool mixed;
        const char* label;
    };
    const Want want[] = {
        {"Red", true, false, "Red, applied to all selected items"},
        {"Orange", false, false, "Orange, not applied"},
        {"Work", false, true, "Work, applied to some selected items"},
    };
    QAccessibleInterface* menuFace = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_NE(menuFace, nullptr);
    // One child per action: the title, then seven colours and Work.
    ASSERT_EQ(menuFace->childCount(), 1 + 8);
    for (const Want& w : want) {
        QAction* item = nullptr;
        int index = -1;
        // The index is kept along with the action, because the same position is used below to ask
        // the menu's interface for its child.
        for (int i = 0; i < menu.actions().size(); ++i)
            if (menu.actions()[i]->text() == QString::fromUtf8(w.title))
                item = menu.actions()[index = i];
        ASSERT_NE(item, nullptr) << w.title;  // titled with the bare name
        EXPECT_TRUE(item->isCheckable()) << w.title;
        EXPECT_EQ(item->isChecked(), w.checked) << w.title;
        EXPECT_EQ(item->data().toString(), QString::fromUtf8(w.title));
        EXPECT_EQ(item->icon().isNull(), !w.mixed) << w.title;  // the mixed mark

        // Reached through the menu, as the accessibility bridge walks it.
        QAccessibleInterface* face = menuFace->child(index);
        ASSERT_NE(face, nullptr) << w.title;
        // Walking down from the menu and querying the action directly must give the same interface
        // object, not two copies.
        EXPECT_EQ(face, QAccessible::queryAccessibleInterface(item));
        EXPECT_EQ(face->role(), QAccessible::MenuItem);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(w.label));
        EXPECT_TRUE(face->state().checkable) << w.title;
        // The state flags are integer bit-fields; the cast lets them compare as bool.
        EXPECT_EQ(bool(face->state().checked), w.checked) << w.title;
        EXPECT_EQ(bool(face->state().checkStateMixed), w.mixed) << w.title;
        EXPECT_EQ(face->parent(), menuFace);
    }

    // Pressing through the accessibility bridge chooses the item.
    int chosen = 0;
    // Work is the only tag beyond the colours, so it is the last action.
    QAction* work = menu.actions().last();
    QObject::connect(work, &QAction::triggered, [&] { ++chosen; });
    QAccessibleInterface* workFace = QAccessible::queryAccessibleInterface(work);
    ASSERT_NE(workFace->actionInterface(), nullptr);
    // trigger emits its signal before returning, so the counter can be checked at once without an
    // event loop.
    workFace->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, 1);
}

TEST(TagMenu, HeaderAndAnnouncements) {
    EXPECT_EQ(tagMenuHeader({"a.txt"}), "Tags for a.txt");
    EXPECT_EQ(tagMenuHeader({"a", "b", "c"}), "Tags for 3 items");
    EXPECT_EQ(tagChangeAnnouncement("Red", 1, false), "Added tag Red to 1 item");
    EXPECT_EQ(tagChangeAnnouncement("Red", 3, false), "Added tag Red to 3 items");
    EXPECT_EQ(tagChangeAnnouncement("Red", 2, true), "Removed tag Red from 2 items");
    // A count of zero must give the "nothing changed" wording, whose text depends on the direction
    // of the change.
    EXPECT_EQ(tagChangeAnnouncement("Red", 0, false), "Red was already on every selected item");
    EXPECT_EQ(tagChangeAnnouncement("Red", 0, true), "Red was not on any selected item");
}

}  // namespace
}  // namespace tarnix::panel
