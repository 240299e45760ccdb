/*
 * Checks how a typed photo request is split into conditions, and how those conditions are then
 * described, parsed again and applied to photos. Quote and word splitting are tested first on bare
 * strings, then whole questions go through `ask`, which supplies a fixed time and calendar so that
 * relative dates resolve the same way on each run. The closing tests apply a parsed question to
 * hand-built items that carry only an origin, a name, a place or a screenshot flag, so no picture
 * is decoded or classified here.
 */
#include "photos/photo_question.h"

#include <gtest/gtest.h>

#include "photos/photo_test_clock.h"

namespace tarnix::photos {
namespace {

using testing::kFriday;
using testing::TestClock;
using testing::Wall;
using Words = std::vector<std::string>;

// The time and the calendar come from the same clock, so "last week" or "yesterday" is measured
// consistently. A test whose result depends on the season or year passes its own `now`.
std::optional<PhotoQuestion> ask(std::string_view text, Wall now = kFriday) {
    const TestClock berlin;
    return PhotoQuestion::parse(text, berlin.at(now), berlin.calendar());
}

// Builds one clause whose subjects are alternatives: a photo showing one of them meets it.
// Conditions that must hold together are written as separate clauses in the expected list, so
// "dogs or cats" is one call and "dogs and cats" is two.
PhotoClause anyOf(std::initializer_list<PhotoSubject> subjects) {
    PhotoClause c;
    for (const PhotoSubject s : subjects) c.anyOf.emplace_back(s);
    return c;
}

// A quote mark counts only at a word boundary on its outer side: the apostrophe in "dog's" opens
// nothing, x"y" has a letter before it, and 'a'b has one after it. Each phrase taken out leaves
// one blank, so "dog's 'best friend'" keeps its own space plus that blank. Quotes around blanks
// alone are removed without yielding a phrase, whereas an empty pair stays in the body. Phrases
// are compared after trimming and lower-casing, which makes the two spellings of Golden Gate one
// phrase while both still leave a blank.
TEST(PhotoQuestionTest, QuotesBecomePhrasesOnlyBetweenBoundaries) {
    const struct {
        const char* text;
        const char* body;
        Words phrases;
    } cases[] = {
        {"dog's 'best friend'", "dog's  ", {"best friend"}},
        {"\u2018dog\u2019s day\u2019", "\u2018dog\u2019s day\u2019", {}},
        {"\u201C Golden Gate \u201D and \"golden gate\", pics", "  and  , pics", {"golden gate"}},
        {"'' photos", "'' photos", {}},
        {"\"unclosed photos", "\"unclosed photos", {}},
        {"'a'b photos", "'a'b photos", {}},
        {"x\"y\" photos", "x\"y\" photos", {}},
        {"\"  \" photos", "  photos", {}},
        {"photos \"invoice\"", "photos  ", {"invoice"}},
        // Runs of blanks inside a phrase are one space, as between the
        // words of a recognized line.
        {"\"golden  gate\" \"TOTAL \t 42.50\"", "   ", {"golden gate", "total 42.50"}},
    };
    for (const auto& c : cases) {
        const auto [body, phrases] = PhotoQuestion::splitQuotes(c.text);
        EXPECT_EQ(body, c.body) << c.text;
        EXPECT_EQ(phrases, c.phrases) << c.text;
    }
}

// Only the edges of a word are trimmed: "#1" becomes "1" but "x-mas" keeps its hyphen. A token
// made of symbols alone, such as "++" or the dash, disappears instead of becoming an empty word.
// Lower-casing has to reach beyond ASCII, as the accented word shows.
TEST(PhotoQuestionTest, TokensAreLowerCaseWordsWithoutEdgesOrPossessives) {
    EXPECT_EQ(
        PhotoQuestion::tokenize(
            "Hello, World!  dog's bay\u2019s \u2014 (Cats) ++ #1 x-mas \u00C9T\u00C9\n\tend"),
        (Words{"hello", "world", "dog", "bay", "cats", "1", "x-mas", "\u00E9t\u00E9", "end"}));
    // Input with nothing but blanks and dots gives an empty list, not a list holding an empty
    // string.
    EXPECT_TRUE(PhotoQuestion::tokenize(" \n ... ").empty());
}

// A noun inside quotes is phrase text and does not count as the photo noun, which is why "'my
// photos'" and "\"photos\"" are refused although the word is there.
TEST(PhotoQuestionTest, OnlyTextsWithAPhotoNounAndMoreAreQuestions) {
    for (const char* text :
         {"", "   ", "photos", " Photos! ", "'my photos'", "dog on the beach", "\"photos\""})
        EXPECT_FALSE(ask(text)) << text;
    // "my" is enough to turn the bare noun into a question, yet it adds no condition, so a parsed
    // question can have every list empty. PhotoSearch then returns its candidates without
    // confirming them.
    const auto mine = ask("  my photos\n");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->text, "my photos");
    EXPECT_FALSE(mine->range);
    EXPECT_TRUE(mine->clauses.empty() && mine->terms.empty() && mine->phrases.empty() &&
                mine->mediaKinds.empty() && !mine->timeOfDay);
    // A quoted phrase also suffices beside the noun. The stored text keeps the quotes as typed,
    // while the phrase itself is held without them.
    const auto phrase = ask("photos \u201Cgolden gate\u201D");
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->phrases, Words{"golden gate"});
    EXPECT_EQ(phrase->text, "photos \u201Cgolden gate\u201D");
}

// "or" merges two subjects into one clause across an article or a photo noun that precedes it, as
// in "dog photos or cat", but not when a noun or a name word follows it, as in "dog or paris cat
// pics". "live" is a media kind before the photo noun and a plain name word in "live music
// photos". Repeats collapse, a later time of day replaces an earlier one, and a lone "x" or "4" is
// dropped where "42" is kept.
TEST(PhotoQuestionTest, WordsBecomeClausesMediaTermsAndTimes) {
    const struct {
        const char* text;
        std::vector<PhotoClause> clauses;
        std::vector<PhotoMediaKind> media;
        Words terms;
        std::optional<PhotoTimeOfDay> time;
    } cases[] = {
        {"live photos", {}, {PhotoMediaKind::livePhoto}, {}, {}},
        {"live music photos", {}, {}, {"live", "music"}, {}},
        {"favorite starred photos", {}, {PhotoMediaKind::favorite}, {}, {}},
        {"animated gifs and raw images",
         {},
         {PhotoMediaKind::animation, PhotoMediaKind::raw},
         {},
         {}},
        {"dogs or the cats photos", {anyOf({PhotoSubject::dog, PhotoSubject::cat})}, {}, {}, {}},
        {"dogs or cats on the beach photos",
         {anyOf({PhotoSubject::dog, PhotoSubject::cat}), anyOf({PhotoSubject::beach})},
         {},
         {},
         {}},
        {"dogs and cats photos",
         {anyOf({PhotoSubject::dog}), anyOf({PhotoSubject::cat})},
         {},
         {},
         {}},
        {"dog or dog photos", {anyOf({PhotoSubject::dog})}, {}, {}, {}},
        {"dog photos or cat", {anyOf({PhotoSubject::dog, PhotoSubject::cat})}, {}, {}, {}},
        {"dog or photos cat", {anyOf({PhotoSubject::dog}), anyOf({PhotoSubject::cat})}, {}, {}, {}},
        {"dog or paris cat pics",
         {anyOf({PhotoSubject::dog}), anyOf({PhotoSubject::cat})},
         {},
         {"paris"},
         {}},
        {"my selfies", {anyOf({PhotoSubject::people})}, {}, {}, {}},
        {"morning photos", {}, {}, {}, PhotoTimeOfDay::morning},
        {"morning photos yesterday evening", {}, {}, {}, PhotoTimeOfDay::evening},
        {"pics of 'the bay' at night", {}, {}, {}, PhotoTimeOfDay::night},
        {"pics of the bay's edge", {}, {}, {"bay", "edge"}, {}},
        {"louvre photos paris louvre x 4", {}, {}, {"louvre", "paris"}, {}},
        // An amount is searched for as it stands, never dropped.
        {"photos receipt 47.82", {anyOf({PhotoSubject::document})}, {}, {"47.82"}, {}},
        {"invoice photos 42", {anyOf({PhotoSubject::document})}, {}, {"42"}, {}},
        {"5th of march photos", {}, {}, {"5th"}, {}},
        {"documentes photos",
         {PhotoClause{{PhotoClause::Labels{"documentes", {"document"}}}}},
         {},
         {},
         {}},
    };
    // The date range is not compared here, so a row such as "5th of march photos" pins down only
    // the word left over for the name search.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto q = ask(c.text);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->clauses, c.clauses);
        EXPECT_EQ(q->mediaKinds, c.media);
        EXPECT_EQ(q->terms, c.terms);
        EXPECT_EQ(q->timeOfDay, c.time);
    }
    // The table has no column for phrases, so this one is checked apart. Its row above expects no
    // terms: words inside quotes are not searched for a second time as name words.
    EXPECT_EQ(ask("pics of 'the bay' at night")->phrases, Words{"the bay"});
    // A time of day that the date's label names is not repeated.
    EXPECT_EQ(ask("night photos from last night")->headline(), "Photos from last night");
}

// The mode query writes out a season's year: "last summer" becomes "summer 2025" for the October
// date and "summer 2024" for the default one. "last week" stays relative. A lone name word is
// shown in curly quotes in the headline like a phrase, but remains unquoted in the mode query, or
// it would come back as a phrase.
TEST(PhotoQuestionTest, TextsDescribeTheQuestion) {
    const struct {
        const char* text;
        Wall now;
        const char* headline;
        const char* modeQuery;
        const char* requirement;
    } cases[] = {
        {"beach photos last summer",
         {2025, 10, 15, 12},
         "Beach photos from summer 2025",
         "photos beach summer 2025",
         "beach"},
        {"favorite beach pictures from last summer 'sunset'", kFriday,
         "Favorite beach photos from summer 2024 matching \u201Csunset\u201D",
         "photos favorite beach summer 2024 \"sunset\"", "beach"},
        {"favorite dog or cat pictures last week morning \"golden gate\" paris", kFriday,
         "Favorite dog or cat photos from last week in the morning matching \u201Cgolden "
         "gate\u201D, \u201Cparis\u201D",
         "photos favorite dog or cat last week morning \"golden gate\" paris", "dog or cat"},
        {"dogs or cats on the beach photos", kFriday, "Dog or cat and beach photos",
         "photos dog or cat beach", "dog or cat and beach"},
        {"morning photos", kFriday, "Morning photos", "photos morning", "text"},
        {"photos this morning", kFriday, "Photos from this morning", "photos today morning",
         "text"},
        {"morning photos yesterday evening", kFriday, "Photos from yesterday evening",
         "photos yesterday evening", "text"},
        {"evening photos from last night", kFriday, "Photos from last night evening",
         "photos last night evening", "text"},
        {"photos since last week", kFriday, "Photos since last week", "photos since last week",
         "text"},
        {"my screenshots", kFriday, "Screenshots", "photos screenshot", "screenshot"},
        {"favorite screenshots", kFriday, "Favorite screenshot photos",
         "photos favorite screenshot", "screenshot"},
        {"live pics of christmas", kFriday, "Live Christmas photos", "photos livephoto christmas",
         "Christmas"},
        {"raw animated panos pics", kFriday, "RAW animated panorama photos",
         "photos raw animation panorama", "text"},
        {"halloween photos 2024", kFriday, "Halloween photos from 2024", "photos halloween 2024",
         "Halloween"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto q = ask(c.text, c.now);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->headline(), c.headline);
        EXPECT_EQ(q->modeQuery(), c.modeQuery);
        EXPECT_EQ(q->requirementTitle(), c.requirement);
        // The canonical text asks the same question.
        const auto again = ask(q->modeQuery(), c.now);
        // The second parse uses the same `now`, since relative words left in the mode query would
        // otherwise give another range. The fields are compared one by one because `text` may
        // differ between the two questions, which would make a comparison of the whole objects
        // fail.
        ASSERT_TRUE(again);
        EXPECT_EQ(again->range, q->range);
        EXPECT_EQ(again->clauses, q->clauses);
        EXPECT_EQ(again->terms, q->terms);
        EXPECT_EQ(again->phrases, q->phrases);
        EXPECT_EQ(again->mediaKinds, q->mediaKinds);
        EXPECT_EQ(again->timeOfDay, q->timeOfDay);
    }
}

TEST(PhotoQuestionTest, ScreenshotsMeetTheirClauseByTheirOwnFlag) {
    const auto q = ask("screenshots of receipts");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->clauses, (std::vector<PhotoClause>{anyOf({PhotoSubject::screenshot}),
                                                    anyOf({PhotoSubject::document})}));
    // Subjects come out in the order of their clauses.
    EXPECT_EQ(q->subjects(),
              (std::vector<PhotoSubject>{PhotoSubject::screenshot, PhotoSubject::document}));
    // The path looks like a screenshot's but the flag is unset, and both clauses stay open:
    // `clausesFor` goes by the flag and does not read the name itself.
    PhotoItem file;
    file.origin.value = PhotoOrigin::File{"/home/u/Screenshot from 2025-03-07.png"};
    EXPECT_EQ(q->clausesFor(file), q->clauses);
    file.isScreenshot = true;
    PhotoItem library;
    library.origin.value = PhotoOrigin::Library{"ABC/L0/001"};
    library.isScreenshot = true;
    // With the flag set, a file and a library photo behave alike. Only the screenshot clause is
    // dropped; the receipt still has to be confirmed from the picture.
    for (const PhotoItem& shot : {file, library})
        EXPECT_EQ(q->clausesFor(shot), std::vector<PhotoClause>{anyOf({PhotoSubject::document})});
}

TEST(PhotoQuestionTest, ALibraryAlbumNamedForASubjectMeetsItsClause) {
    const auto q = ask("beach or dog photos of receipts");
    ASSERT_TRUE(q);
    // Must stop the test on failure, because the clauses are indexed directly below.
    ASSERT_EQ(q->clauses.size(), 2u);
    const PhotoClause& beachOrDog = q->clauses[0];
    struct Case {
        const char* place;
        bool library;
        bool met;
    } cases[] = {
        {"Beach 2024", true, true},
        {"Dogs at the park", true, true},  // a word form of the subject
        {"Beachwear shop", true, false},   // whole words only
        {"", true, false},
        {"Beach 2024", false, false},  // a folder's name is not the user's filing
    };
    for (const Case& c : cases) {
        PhotoItem item;
        if (c.library)
            item.origin.value = PhotoOrigin::Library{"1"};
        else
            item.origin.value = PhotoOrigin::File{"/home/u/x.jpg"};
        item.place = c.place;
        // The result lists what is still to be confirmed, so a clause missing from it counts as
        // met. One alternative is enough: "Dogs at the park" settles the whole beach-or-dog
        // clause.
        const auto open = q->clausesFor(item);
        EXPECT_EQ(std::find(open.begin(), open.end(), beachOrDog) == open.end(), c.met) << c.place;
        // The receipts clause must stay open in each case, so that an album title settles only the
        // clause it names.
        EXPECT_NE(std::find(open.begin(), open.end(), q->clauses[1]), open.end()) << c.place;
    }
}

// Terms may be spread over folder and file name and match without regard to case: "paris" is found
// in the folder and "louvre" in "Louvre-1.jpg". With one of them absent the answer is false.
TEST(PhotoQuestionTest, NamesMatchEveryTerm) {
    const auto q = ask("photos paris louvre");
    ASSERT_TRUE(q);
    PhotoItem file;
    file.origin.value = PhotoOrigin::File{"/home/u/Paris/Louvre-1.jpg"};
    EXPECT_TRUE(q->matchesByName(file));
    file.origin.value = PhotoOrigin::File{"/home/u/Paris/x.jpg"};
    EXPECT_FALSE(q->matchesByName(file));
    PhotoItem library;
    // The identifier holds both words on purpose: once `place` is cleared below, "paris" remains
    // only there and the match must fail, which shows that identifiers are not searched.
    library.origin.value = PhotoOrigin::Library{"paris louvre"};
    library.place = "Paris";
    library.filename = "IMG_LOUVRE.HEIC";
    EXPECT_TRUE(q->matchesByName(library));
    library.place = "";
    EXPECT_FALSE(q->matchesByName(library));
    // Without terms the answer is false, not trivially true, so callers have to test for empty
    // terms separately, as PhotoSearch does.
    EXPECT_FALSE(ask("my photos")->matchesByName(file));
}

}  // namespace
}  // namespace tarnix::photos
