#include "results/tag_menu.h"

#include <gtest/gtest.h>

namespace tarnix::panel {
namespace {

using Tags = std::vector<QString>;

std::vector<TagMenuEntry> extras(const std::vector<Tags>& files) {
    auto all = tagMenuEntries(files);
    return {all.begin() + 7, all.end()};
}

TagState stateOf(const std::vector<Tags>& files, const QString& name) {
    for (const auto& e : tagMenuEntries(files))
        if (e.name == name) return e.state;
    ADD_FAILURE() << name.toStdString();
    return TagState::off;
}

TEST(TagMenu, ListsColoursThenTagsFirstMetWithTheirStates) {
    const auto none = tagMenuEntries({Tags{}, Tags{}});
    ASSERT_EQ(none.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(none[i], (TagMenuEntry{defaultTagNames()[i], TagState::off}));

    // Two files, only the first tagged Work: Work is listed, mixed.
    const std::vector<Tags> mixed{{"Work"}, {}};
    EXPECT_EQ(extras(mixed), (std::vector<TagMenuEntry>{{"Work", TagState::mixed}}));
    EXPECT_EQ(tagMenuAccessibleName({"Work", TagState::mixed}), "Work, applied to some selected items");

    // The lower-case form of a colour is that colour, on for the one file.
    const std::vector<Tags> red{{"red"}};
    EXPECT_TRUE(extras(red).empty());
    EXPECT_EQ(stateOf(red, "Red"), TagState::on);
    EXPECT_EQ(tagMenuAccessibleName({"Red", TagState::on}), "Red, applied to all selected items");
    EXPECT_EQ(tagMenuAccessibleName({"Red", TagState::off}), "Red, not applied");

    // Spelt as first met; a file with two spellings counts once.
    const std::vector<Tags> spellings{{"proj", "PROJ"}, {"Proj", "b"}};
    EXPECT_EQ(extras(spellings), (std::vector<TagMenuEntry>{{"proj", TagState::on}, {"b", TagState::mixed}}));
}

TEST(TagMenu, HeaderAndAnnouncements) {
    EXPECT_EQ(tagMenuHeader({"a.txt"}), "Tags for a.txt");
    EXPECT_EQ(tagMenuHeader({"a", "b", "c"}), "Tags for 3 items");
    EXPECT_EQ(tagChangeAnnouncement("Red", 1, false), "Added tag Red to 1 item");
    EXPECT_EQ(tagChangeAnnouncement("Red", 3, false), "Added tag Red to 3 items");
    EXPECT_EQ(tagChangeAnnouncement("Red", 2, true), "Removed tag Red from 2 items");
    EXPECT_EQ(tagChangeAnnouncement("Red", 0, false), "Red was already on every selected item");
    EXPECT_EQ(tagChangeAnnouncement("Red", 0, true), "Red was not on any selected item");
}

}  // namespace
}  // namespace tarnix::panel
