/*
 * Checks the value types of a photo search: item ids and origins that keep library photos and
 * files apart, matched text that may be absent, reports looked up by source kind, and kinds read
 * from their labels. Two small helpers build items that differ only in their origin, so a
 * comparison turns on that alone.
 */
#include "photos/photo_outcome.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tarnix::photos {
namespace {

PhotoItem libraryItem(std::string identifier) {
    PhotoItem item;
    item.origin.value = PhotoOrigin::Library{std::move(identifier)};
    return item;
}

PhotoItem fileItem(std::string path) {
    PhotoItem item;
    item.origin.value = PhotoOrigin::File{std::move(path)};
    return item;
}

TEST(PhotoOutcomeTest, IdsKeepLibraryAndFilesApart) {
    EXPECT_EQ(libraryItem("ABC/L0/001").id(), "library:ABC/L0/001");
    EXPECT_EQ(fileItem("/home/user/x.png").id(), "file:/home/user/x.png");
    const PhotoItem a = libraryItem("/tmp/x.png");
    const PhotoItem b = fileItem("/tmp/x.png");
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a.origin, b.origin);
    // Three origins go in and the last repeats `b`, so a size of 2 needs the two kinds to differ
    // and equal files to compare and hash alike.
    const std::unordered_set<PhotoOrigin> origins{a.origin, b.origin,
                                                  fileItem("/tmp/x.png").origin};
    EXPECT_EQ(origins.size(), 2u);
}

TEST(PhotoOutcomeTest, AnAbsentMatchedTextIsNotAnEmptyOne) {
    PhotoItem absent = fileItem("/tmp/x.png");
    PhotoItem empty = absent;
    empty.matchedText = "";
    EXPECT_NE(absent, empty);
    absent.matchedText = "";
    EXPECT_EQ(absent, empty);
}

TEST(PhotoOutcomeTest, ReportFindsTheFirstOfItsKind) {
    PhotoSearchOutcome outcome;
    outcome.reports = {{PhotoSourceKind::library, PhotoSourceReport::Searched{3}},
                       {PhotoSourceKind::library, PhotoSourceReport::Denied{}}};
    EXPECT_FALSE(outcome.report(PhotoSourceKind::folders));
    // The ASSERT ends the test on an empty result, so the dereference below is not reached without
    // a report.
    ASSERT_TRUE(outcome.report(PhotoSourceKind::library));
    EXPECT_EQ(outcome.report(PhotoSourceKind::library)->outcome,
              PhotoSourceReport::Outcome(PhotoSourceReport::Searched{3}));
    // The text is the same on both sides, so only the kind of outcome can tell them apart.
    EXPECT_NE(PhotoSourceReport::Outcome(PhotoSourceReport::Failed{"a"}),
              PhotoSourceReport::Outcome(PhotoSourceReport::Unavailable{"a"}));
}

TEST(PhotoOutcomeTest, KindsAreMadeFromTheirLabelsOnly) {
    EXPECT_FALSE(PhotoSourceKinds::fromRawValue("folders"));
    EXPECT_FALSE(PhotoSourceKinds::fromRawValue("library"));
    EXPECT_EQ(PhotoSourceKinds::fromRawValue("Folders"), PhotoSourceKind::folders);
    EXPECT_EQ(PhotoSourceKinds::fromRawValue("Photo library"), PhotoSourceKind::library);
    EXPECT_EQ(PhotoSourceKinds::all[0], PhotoSourceKind::library);
}

}  // namespace
}  // namespace tarnix::photos
