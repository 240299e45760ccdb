/*
 * Runs the suggestion against a fixed date and a fake library, first by calling it directly and
 * then through the launcher's list of suggestions. Relative dates therefore give the same titles
 * on whatever day the tests run.
 */
#include "photos/photo_suggestion.h"

#include <gtest/gtest.h>

#include "launcher/launcher_mode.h"
#include "launcher/suggestions/suggestion_rows.h"
#include "photos/photo_test_clock.h"
#include "platform/photolib/fake_photo_library.h"

namespace tarnix::photos {
namespace {

using testing::TestClock;

// Noon on 15 October 2025 lies after that year's summer, so "last summer" means summer 2025. The
// calendar source clones on each call because the caller takes ownership of what it gets.
PhotoSuggestion autumn2025(std::shared_ptr<const platform::photolib::PhotoLibrary> library = {}) {
    return PhotoSuggestion(
        [] {
            return TestClock().at({2025, 10, 15, 12});
        },
        [] { return std::unique_ptr<icu::Calendar>(TestClock().calendar().clone()); },
        std::move(library));
}

TEST(PhotoSuggestionTest, APhotoQuestionIsOfferedWithItsHeadline) {
    auto library = std::make_shared<platform::photolib::FakePhotoLibrary>();
    // The suggestion shares this library object, so changing `present` further down reaches it
    // without building a new one.
    const PhotoSuggestion photos = autumn2025(library);
    const auto row = photos.questionRow("beach photos last summer");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, "photos.question");
    EXPECT_EQ(row->title, "Beach photos from summer 2025");
    EXPECT_EQ(row->subtitle, "Photo library and your folders, searched on this computer");
    // Without a library (none given, or its file gone) only the folders are named.
    library->present = false;
    EXPECT_EQ(photos.questionRow("beach photos last summer")->subtitle,
              "Your folders, searched on this computer");
    EXPECT_EQ(autumn2025().questionRow("beach photos last summer")->subtitle,
              "Your folders, searched on this computer");
    EXPECT_EQ(row->symbol, "photo.on.rectangle.angled");
    EXPECT_EQ(row->accessory, "↩ searches");
    EXPECT_EQ(row->badge, "Photos");
    // The action carries the resolved season and year instead of the typed "last summer", so the
    // text no longer depends on the current date.
    EXPECT_EQ(row->action, launcher::LauncherAction(
                               launcher::LauncherAction::SetQuery{"photos beach summer 2025"}));
    // The text it puts into the field is photos mode's.
    EXPECT_EQ(launcher::LauncherMode::parse("photos beach summer 2025", {}).kind,
              launcher::LauncherMode::Case::photos);
    for (const char* text : {"dog on the beach", "photos", "report.pdf"})
        EXPECT_FALSE(photos.questionRow(text)) << text;
}

TEST(PhotoSuggestionTest, TheRowStandsAmongTheSuggestions) {
    const PhotoSuggestion photos = autumn2025();
    launcher::SuggestionContext context;
    context.photos = &photos;
    // The blanks around the text are part of the test: the question must still be recognised and
    // its row must come first.
    const auto rows = launcher::Suggestions::rows("  beach photos last summer ", context);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].id, "photos.question");
    EXPECT_EQ(rows[0].title, "Beach photos from summer 2025");
}

}  // namespace
}  // namespace tarnix::photos
