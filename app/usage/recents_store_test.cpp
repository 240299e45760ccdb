/*
 * Runs the store against a real settings file in a temporary folder and compares its list in
 * memory with the stored one. To prove that a call writes nothing, a test swaps the stored list
 * for a sentinel behind the store's back: any write would replace it.
 */
#include "usage/recents_store.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"

namespace tarnix::actions {
namespace {

class RecentsStoreTest : public ::testing::Test {
  protected:
    std::vector<std::string> stored() { return RecentsStore::storedPaths(defaults); }
    void store(const QStringList& list) {
        defaults.setValue(QString::fromLatin1(RecentsStore::kKey), list);
    }

    enginetest::TempDir tmp;
    // Declared after `tmp`, so it is destroyed first and can still save its pending changes into
    // the folder.
    QSettings defaults{QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat};
};

TEST_F(RecentsStoreTest, RecordMovesToTheFrontCapsAtThirtyAndIgnoresTheEmptyPath) {
    // Has to be stored before the store is built, which reads the list only then.
    store({"/y", "/x", "/z"});
    RecentsStore recents(defaults);
    recents.record("/x");
    EXPECT_EQ(recents.paths(), (std::vector<std::string>{"/x", "/y", "/z"}));
    EXPECT_EQ(stored(), recents.paths());

    store({"sentinel"});
    recents.record("");
    EXPECT_EQ(stored(), std::vector<std::string>{"sentinel"});  // nothing written

    // Starts from three paths: 3 + 31 makes 34, so /f0 and the three older ones fall out and /f30
    // to /f1 remain.
    for (int i = 0; i < 31; ++i) recents.record("/f" + std::to_string(i));
    ASSERT_EQ(recents.paths().size(), 30u);
    EXPECT_EQ(recents.paths().front(), "/f30");
    EXPECT_EQ(recents.paths().back(), "/f1");  // the oldest went
}

TEST_F(RecentsStoreTest, LoadKeepsALongListDropsEmptyPathsAndTheFirstRecordCuts) {
    QStringList forty;
    for (int i = 0; i < 40; ++i) forty.push_back(QStringLiteral("/p%1").arg(i));
    // Makes 41 stored strings, of which the 40 that are not empty are loaded.
    forty.insert(3, QString());
    store(forty);
    RecentsStore recents(defaults);
    EXPECT_EQ(recents.paths().size(), 40u);
    recents.record("/new");
    // /new and /p0 to /p28 are left.
    EXPECT_EQ(recents.paths().size(), 30u);
    EXPECT_EQ(stored().size(), 30u);

    defaults.setValue(QString::fromLatin1(RecentsStore::kKey), 42);
    EXPECT_TRUE(RecentsStore(defaults).paths().empty());  // not a list
}

TEST_F(RecentsStoreTest, HitsOfExistingPathsForgetMissingOnes) {
    const std::string file = tmp / "a.txt", dir = tmp / "dir", link = tmp / "link",
                      gone = tmp / "gone.txt";
    std::ofstream(file) << "hello";
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory_symlink(dir, link);
    // The missing path sits between existing ones, so the checks below also show that the order
    // survives its removal.
    store({QString::fromStdString(link), QString::fromStdString(gone), QString::fromStdString(dir),
           QString::fromStdString(file)});
    RecentsStore recents(defaults);
    const std::vector<engine_client::Hit> hits = recents.hits();
    // The indexing below needs all three hits, hence a check that ends the test.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].path, link);
    EXPECT_EQ(hits[0].kind, 3u);  // the link itself, though it names a folder
    EXPECT_EQ(hits[1].kind, 2u);
    EXPECT_EQ(hits[2].kind, 1u);
    EXPECT_EQ(hits[2].basename, "a.txt");
    // The five bytes of "hello".
    EXPECT_EQ(hits[2].size, 5u);
    EXPECT_EQ(hits[2].score, 900);
    EXPECT_GT(hits[2].mtimeNs, 0);
    EXPECT_EQ(hits[2].fileId, RecentsStore::fileId(file));
    EXPECT_EQ(stored(), (std::vector<std::string>{link, dir, file}));

    // Nothing missing: nothing written.
    store({"sentinel"});
    // The hits come from the list in memory; the sentinel is not read back.
    EXPECT_EQ(recents.hits().size(), 3u);
    EXPECT_EQ(stored(), std::vector<std::string>{"sentinel"});

    recents.clear();
    EXPECT_TRUE(recents.hits().empty());
}

TEST(RecentsFileIdTest, WorkedExamples) {
    EXPECT_EQ(RecentsStore::fileId("/a"), 5861557u);
    // Ten bytes carry the hash well past 32 bits, so this value also covers the cut to the low
    // half.
    EXPECT_EQ(RecentsStore::fileId("/tmp/a.txt"), 1981605443u);
    // With no bytes to mix in, the starting value comes back.
    EXPECT_EQ(RecentsStore::fileId(""), 5381u);
}

}  // namespace
}  // namespace tarnix::actions
