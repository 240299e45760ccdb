/*
 * Tests the icon cache with a source whose lookups block until released, so a test can look at the
 * state while an icon is still loading. Solid colours stand for icons: one pixel tells which
 * picture came back. The later tests run the cache under a real results table, and look up theme
 * icons in a small theme written to a temporary folder.
 */
#include "results/icon_cache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "core/test_support.h"
#include "results/result_delegate.h"
#include "results/results_table.h"
#include "results/results_test_support.h"

namespace tarnix::panel {
namespace {

using test::solid;

// Hands out one colour per path, each lookup held until the test releases it.
class GatedIcons final : public WorkspaceIconSource {
  public:
    // Runs on the cache's worker thread. The call is counted before the wait, so a held lookup
    // already shows in calls(); the wait gives up the mutex, so release() and calls() can still
    // get in.
    QImage icon(const QString& path, bool, int) override {
        std::unique_lock lock(mu_);
        ++calls_;
        open_.wait(lock, [this] { return released_; });
        return solid(path.endsWith(QLatin1String("A")) ? Qt::green : Qt::yellow);
    }
    // The gate stays open once released. A test that started a lookup must call this before
    // waitForLookups() or the end of the cache, since both wait for the running lookup.
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        open_.notify_all();
    }
    int calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

  private:
    std::mutex mu_;
    std::condition_variable open_;
    bool released_ = false;
    int calls_ = 0;
};

QRgb colourOf(const QImage& image) {
    return image.pixel(0, 0);
}

TEST(IconCacheTest, TilesAreBuiltOncePerExtension) {
    panelTestApp();
    int drawn = 0;
    IconCache cache(test::fakeTiles(&drawn), std::make_shared<GatedIcons>());
    bool called = false;
    // The two paths differ in folder, name and letter case, but both come down to the key
    // "tile:pdf", so the second call is answered from the cache.
    const QImage upper = cache.image("/a/REPORT.PDF", 1, [&](const QImage&) { called = true; });
    const QImage lower = cache.image("/b/notes.pdf", 1, [&](const QImage&) { called = true; });
    EXPECT_EQ(drawn, 1);
    // Copies of a QImage share their data and their cacheKey; a tile drawn a second time would
    // have another key.
    EXPECT_EQ(upper.cacheKey(), lower.cacheKey()) << "the same image object";
    EXPECT_TRUE(cache.contains("tile:pdf"));
    EXPECT_FALSE(called);
}

TEST(IconCacheTest, WorkspaceIconsArriveOnceThroughTheFirstCompletion) {
    panelTestApp();
    auto source = std::make_shared<GatedIcons>();
    IconCache cache(test::fakeTiles(), source);
    int first = 0;
    int second = 0;
    QImage delivered;
    const QImage a = cache.image("/f/folderA", 2, [&](const QImage& i) {
        ++first;
        delivered = i;
    });
    // The gate is still shut, so the first lookup cannot have finished. This call joins it: it
    // gets the placeholder, and its completion is never run.
    const QImage again = cache.image("/f/folderA", 2, [&](const QImage&) { ++second; });
    EXPECT_EQ(a.cacheKey(), cache.placeholder().cacheKey());
    EXPECT_EQ(again.cacheKey(), cache.placeholder().cacheKey());
    source->release();
    cache.waitForLookups();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(source->calls(), 1) << "one lookup per path";
    EXPECT_EQ(colourOf(delivered), QColor(Qt::green).rgb());

    int late = 0;
    // The icon is stored now, so it is returned directly and no completion is due.
    const QImage cached = cache.image("/f/folderA", 2, [&](const QImage&) { ++late; });
    EXPECT_EQ(colourOf(cached), QColor(Qt::green).rgb());
    cache.waitForLookups();
    EXPECT_EQ(late, 0);
}

TEST(IconCacheTest, TheLeastRecentlyUsedKeyGoesFirst) {
    panelTestApp();
    // Every file a tile of its own extension.
    struct RedTiles final : TileSource {
        // Sends every path down the tile route, so no lookup starts and the gate needs no release.
        bool prefersWorkspaceIcon(const QString&, std::uint32_t) const override { return false; }
        std::optional<QImage> tile(const QString&, int) const override { return solid(Qt::red, 1); }
        QImage placeholder(int) const override { return solid(Qt::gray); }
    };
    IconCache cache(std::make_shared<RedTiles>(), std::make_shared<GatedIcons>());
    // Fills the cache exactly, with e0 the oldest key and e4095 the newest.
    for (int i = 0; i < IconCache::kCapacity; ++i)
        cache.image(QStringLiteral("/x/f.e%1").arg(i), 1, {});
    EXPECT_EQ(cache.size(), 4096u);
    // Reading e0 moves it to the back and leaves e1 the oldest. The next insertion makes 4097
    // keys, so e1 is dropped; if reads did not count, e0 would go instead.
    cache.image("/x/f.e0", 1, {});  // read just before the 4097th insertion
    cache.image("/x/f.new", 1, {});
    EXPECT_EQ(cache.size(), 4096u);
    EXPECT_TRUE(cache.contains("tile:e0"));
    EXPECT_FALSE(cache.contains("tile:e1"));
    EXPECT_TRUE(cache.contains("tile:new"));
}

// A row reused for another file before the first file's icon arrives draws
// the new file's icon, never the late one.
TEST(IconCacheTest, ALateIconNeverLandsOnARecycledRow) {
    panelTestApp();
    auto source = std::make_shared<GatedIcons>();
    IconCache cache(test::fakeTiles(), source);
    ResultsTable table(cache);
    Hit a = test::hit("/f/folderA");
    a.kind = 2;
    Hit b = test::hit("/f/notes.md", 900);
    table.apply({.hits = std::vector<Hit>{a}});
    auto& delegate = *static_cast<ResultDelegate*>(table.tableView()->itemDelegate());
    EXPECT_EQ(delegate.iconFor(0).cacheKey(), cache.placeholder().cacheKey())
        << "starts the lookup of folderA";

    // Row 0 now belongs to notes.md while the lookup of folderA is still held.
    table.apply({.hits = std::vector<Hit>{b}});
    // The spy is made after the second apply, so it counts only changes caused by the late icon.
    QSignalSpy changed(&table.model(), &QAbstractItemModel::dataChanged);
    source->release();
    cache.waitForLookups();
    EXPECT_EQ(changed.count(), 0) << "no row shows folderA any more";
    EXPECT_EQ(colourOf(delegate.iconFor(0)), QColor(Qt::blue).rgb())
        << "the md tile of the row's own file";

    // Shown again, the folder draws its loaded icon at once.
    table.apply({.hits = std::vector<Hit>{b, a}});
    EXPECT_EQ(colourOf(delegate.iconFor(1)), QColor(Qt::green).rgb());
}

TEST(ThemeIconSourceTest, FindsIconsByTypeInTheThemeAndItsParents) {
    panelTestApp();
    enginetest::TempDir tmp;
    const QString root = QString::fromStdString(tmp.path());
    // A failed ASSERT inside this lambda leaves only the lambda; the test is marked as failed but
    // runs on.
    const auto write = [](const QString& file, const QByteArray& text) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Each icon file gets its own colour, so the pixel checks below tell which file was picked.
    const auto icon = [](const QString& file, QColor c, int edge) {
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(solid(c, edge).save(file, "PNG"));
    };
    // Test has folder icons only, at 16 and 64 pixels, and inherits from Base, which holds the
    // only text icon.
    write(root + "/icons/Test/index.theme",
          "[Icon Theme]\nName=Test\nInherits=Base\nDirectories=16x16/places,64x64/places\n\n"
          "[16x16/places]\nSize=16\nType=Fixed\n\n[64x64/places]\nSize=64\nType=Fixed\n");
    icon(root + "/icons/Test/16x16/places/folder.png", Qt::red, 16);
    icon(root + "/icons/Test/64x64/places/folder.png", Qt::green, 64);
    write(root + "/icons/Base/index.theme",
          "[Icon "
          "Theme]\nName=Base\nDirectories=48x48/mimetypes\n\n[48x48/"
          "mimetypes]\nSize=48\nType=Threshold\n");
    icon(root + "/icons/Base/48x48/mimetypes/text-x-generic.png", Qt::blue, 48);
    icon(root + "/pixmaps/tarnix-demo.png", Qt::cyan, 32);
    // The second Icon line belongs to another group and must not replace the one under Desktop
    // Entry.
    write(root + "/apps/demo.desktop",
          "[Desktop Entry]\nType=Application\nName=Demo\nIcon=tarnix-demo\n[Other]\nIcon=no\n");
    write(root + "/files/plain.txt", "hello");

    ThemeIconSource source(QStringLiteral("Test"), {root + "/icons", root + "/pixmaps"});
    // The directory argument is false, yet the path is a real folder on the disk and still gets
    // the folder icon. At 64 pixels the green icon fits exactly.
    const QImage folder = source.icon(root + "/files", false, 64);
    ASSERT_FALSE(folder.isNull());
    EXPECT_EQ(folder.pixel(0, 0), QColor(Qt::green).rgb()) << "the directory nearest in size";
    EXPECT_EQ(folder.size(), QSize(64, 64));
    // Nothing exists at this path, so the directory argument alone makes it a folder. At 16 pixels
    // the red icon is the match.
    const QImage gone = source.icon(root + "/no-longer-there", true, 16);
    ASSERT_FALSE(gone.isNull()) << "a folder the index knows, though it is gone";
    EXPECT_EQ(gone.pixel(0, 0), QColor(Qt::red).rgb());
    // Base offers this icon at 48 pixels only, and a request for 64 must still find it.
    const QImage text = source.icon(root + "/files/plain.txt", false, 64);
    ASSERT_FALSE(text.isNull()) << "found in the inherited theme";
    EXPECT_EQ(text.pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_EQ(ThemeIconSource::desktopEntryIcon(root + "/apps/demo.desktop"),
              QStringLiteral("tarnix-demo"));
    const QImage app = source.icon(root + "/apps/demo.desktop", false, 64);
    ASSERT_FALSE(app.isNull()) << "an application's own icon, from the pixmaps folder";
    EXPECT_EQ(app.pixel(0, 0), QColor(Qt::cyan).rgb());
    // This file was never written, so its name is all there is to go by.
    const QImage unknown = source.icon(root + "/nothing.unknown-type", false, 64);
    ASSERT_FALSE(unknown.isNull()) << "an unknown type takes the generic document icon";
    EXPECT_EQ(unknown.pixel(0, 0), QColor(Qt::blue).rgb());
}

}  // namespace
}  // namespace tarnix::panel
