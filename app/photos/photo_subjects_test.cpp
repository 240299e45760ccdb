/*
 * Checks that the subject table is consistent and pins how words expand into identifiers. The
 * first test walks the vocabulary in both directions, the second passes hand-picked sets of known
 * identifiers, and the last uses the real catalogue.
 */
#include "photos/photo_subjects.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnix::photos {
namespace {

using Ids = std::vector<std::string>;

TEST(PhotoSubjectsTest, EveryWordNamesExactlyOneSubject) {
    std::map<std::string_view, int> seen;
    for (const PhotoSubject s : PhotoSubjects::all()) {
        // This round trip also catches rows out of enum order: if two rows were swapped, the name
        // read by index would lead back to the other subject.
        EXPECT_EQ(PhotoSubjects::fromRawValue(PhotoSubjects::rawValue(s)), s);
        EXPECT_FALSE(PhotoSubjects::labels(s).empty()) << PhotoSubjects::rawValue(s);
        for (const std::string_view w : PhotoSubjects::words(s)) {
            ++seen[w];
            // For a word listed under two subjects byWord returns the first, so this fails at the
            // second, and the count below reaches 2.
            EXPECT_EQ(PhotoSubjects::byWord(w), s) << w;
        }
    }
    EXPECT_EQ(PhotoSubjects::all().size(), 33u);
    // The sum of all word lists, to be adjusted whenever a word is added or removed.
    EXPECT_EQ(seen.size(), 173u);
    for (const auto& [word, count] : seen) EXPECT_EQ(count, 1) << word;

    EXPECT_FALSE(PhotoSubjects::fromRawValue("birthdays"));
    EXPECT_EQ(PhotoSubjects::byWord("birthdays"), PhotoSubject::birthday);
    EXPECT_EQ(PhotoSubjects::byWord("café"), PhotoSubject::coffee);
    EXPECT_EQ(PhotoSubjects::byWord("cafe"), PhotoSubject::coffee);
    EXPECT_FALSE(PhotoSubjects::byWord("Coffee"));
    EXPECT_EQ(PhotoSubjects::byWord("x-mas"), PhotoSubject::christmas);
    EXPECT_EQ(PhotoSubjects::byWord("selfies"), PhotoSubject::people);
}

TEST(PhotoVisionWordsTest, WordFormsAndSynonymsKeepOnlyKnownIdentifiers) {
    // Every candidate known: the list shows the forms and their order.
    auto knowing = [](std::initializer_list<const char*> ids) {
        return std::unordered_set<std::string>(ids.begin(), ids.end());
    };
    // Some sets hold identifiers that must not come back: "bu" is known, yet "bus" is too short to
    // cut, and "cellphone" is not listed for "phones". The expected lists are ordered, because the
    // order is part of the result.
    const struct {
        const char* word;
        std::unordered_set<std::string> known;
        Ids expected;
    } cases[] = {
        {"bikes",
         knowing({"bikes", "bike", "bik", "bicycle"}),
         {"bikes", "bike", "bik", "bicycle"}},
        {"bikes", knowing({"bicycle", "bike"}), {"bike", "bicycle"}},
        {"puppies",
         knowing({"puppies", "puppie", "puppi", "puppy"}),
         {"puppies", "puppie", "puppi", "puppy"}},
        {"buses", knowing({"buses", "buse", "bus"}), {"buses", "buse", "bus"}},
        {"bus", knowing({"bu", "bus"}), {"bus"}},
        {"tvs", knowing({"tvs", "tv", "television"}), {"tvs", "television"}},
        {"t-shirt", knowing({"t_shirt", "t-shirt"}), {"t_shirt"}},
        {"phones",
         knowing({"mobile_phone", "telephone", "cellphone"}),
         {"mobile_phone", "telephone"}},
        {"phone",
         knowing({"mobile_phone", "telephone", "cellphone"}),
         {"mobile_phone", "telephone", "cellphone"}},
        {"laptop", knowing({"laptop", "computer"}), {"laptop", "computer"}},
        {"bike", {}, {}},
        {"cafés", knowing({"café", "cafés"}), {"cafés", "café"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoVisionWords::identifiers(c.word, c.known), c.expected) << c.word;
}

TEST(PhotoVisionWordsTest, OnlyDocumentIsKnownHere) {
    const auto& known = PhotoLabelCatalogue::knownIdentifiers();
    EXPECT_EQ(known, (std::unordered_set<std::string>{"people", "crowd", "cat", "document",
                                                      "screenshot"}));
    // "documents" is not in the set itself; cutting the "s" reaches "document".
    EXPECT_EQ(PhotoVisionWords::identifiers("documents", known), Ids{"document"});
    EXPECT_TRUE(PhotoVisionWords::identifiers("bikes", known).empty());
}

}  // namespace
}  // namespace tarnix::photos
