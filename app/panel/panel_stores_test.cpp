/*
 * Checks the panel's stored state against a real INI file in a temporary folder. The tests write a
 * value, either through the store functions or straight into QSettings to get forms those
 * functions would not write, then usually reopen the file and compare what is loaded. Frames and
 * splits are tried on both sides of their limits, and places for order, labels, odd characters and
 * lists that do not decode.
 */
#include "panel/panel_stores.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace tarnix::panel {
namespace {

class PanelStoresTest : public ::testing::Test {
  protected:
    PanelStoresTest()
        : defaults(
              std::make_unique<QSettings>(dir.filePath("defaults.ini"), QSettings::IniFormat)) {}

    // A fresh handle on the same file, as the next launch reads it.
    void reopen() {
        // The new handle is built before the assignment destroys the old one, so pending values
        // are flushed here and not left to the destructor. A PlacesStore made earlier still points
        // to the old handle: its list can be read afterwards, but it must not remember anything
        // more.
        defaults->sync();
        defaults = std::make_unique<QSettings>(dir.filePath("defaults.ini"), QSettings::IniFormat);
    }

    // Declared before the settings, whose file path comes from it, and so also destroyed after
    // them.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
};

TEST_F(PanelStoresTest, FrameOnlyFromOneHundredSquareUp) {
    EXPECT_EQ(PanelFrameStore::loadFrame(*defaults), std::nullopt);
    PanelFrameStore::saveFrame(QRectF(10, 20, 100, 100), *defaults);
    reopen();
    EXPECT_EQ(PanelFrameStore::loadFrame(*defaults), QRectF(10, 20, 100, 100));
    // A smaller frame leaves the stored one.
    PanelFrameStore::saveFrame(QRectF(0, 0, 400, 80), *defaults);
    reopen();
    EXPECT_EQ(PanelFrameStore::loadFrame(*defaults), QRectF(10, 20, 100, 100));

    // Written past saveFrame, which would refuse the first of these. A width of 99 is one short of
    // the limit, a negative origin is fine, and three numbers do not make a rectangle.
    const std::vector<std::pair<QString, std::optional<QRectF>>> stored{
        {QStringLiteral("{{0, 0}, {99, 600}}"), std::nullopt},
        {QStringLiteral("{{-5.5, 7}, {1140, 600}}"), QRectF(-5.5, 7, 1140, 600)},
        {QStringLiteral("garbage"), std::nullopt},
        {QStringLiteral("{{1, 2}, {300}}"), std::nullopt},
    };
    for (const auto& [text, expected] : stored) {
        defaults->setValue(QLatin1String(kPanelFrameKey), text);
        reopen();
        EXPECT_EQ(PanelFrameStore::loadFrame(*defaults), expected) << text.toStdString();
    }
    // Not reopened, so the value is still an integer and is refused by its type before any text is
    // parsed.
    defaults->setValue(QLatin1String(kPanelFrameKey), 42);
    EXPECT_EQ(PanelFrameStore::loadFrame(*defaults), std::nullopt);
    EXPECT_EQ(PanelFrameStore::rectToString(QRectF(1, 2.5, 300, 400)),
              QStringLiteral("{{1, 2.5}, {300, 400}}"));
}

TEST_F(PanelStoresTest, SplitOnlyStrictlyBetweenTheBounds) {
    EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(*defaults), 0.42);
    // The bounds themselves fall back to 0.42, while values just inside them are kept. "wide" does
    // not convert to a number and ends at the default too.
    const std::vector<std::pair<QVariant, double>> cases{
        {0.5, 0.5},
        {0.05, 0.42},
        {0.95, 0.42},
        {0.051, 0.051},
        {0.949, 0.949},
        {-1.0, 0.42},
        {QStringLiteral("wide"), 0.42},
    };
    for (const auto& [value, expected] : cases) {
        defaults->setValue(QLatin1String(kPanelSplitKey), value);
        reopen();
        EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(*defaults), expected)
            << value.toString().toStdString();
    }
    PanelFrameStore::saveFraction(0.6, *defaults);
    reopen();
    EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(*defaults), 0.6);
}

// Reduces the list to its paths, so that order can be compared without the labels.
std::vector<QString> pathsOf(const PlacesStore& store) {
    std::vector<QString> out;
    for (const TarnixPlace& p : store.places()) out.push_back(p.path);
    return out;
}

TEST_F(PanelStoresTest, PlacesKeepTheLastThreeMostRecentFirst) {
    PlacesStore store(defaults.get());
    // The fourth folder pushes out /a, the oldest.
    for (const char* p : {"/a", "/b", "/c", "/d"}) store.remember(QString::fromLatin1(p));
    EXPECT_EQ(pathsOf(store), (std::vector<QString>{"/d", "/c", "/b"}));
    store.remember(QStringLiteral("/b"));
    EXPECT_EQ(pathsOf(store), (std::vector<QString>{"/b", "/d", "/c"}));
    // The line break at the end is trimmed before both the label and the path are taken.
    store.remember(QStringLiteral("/home/me/Projects\n"));
    EXPECT_EQ(store.places().front(), (TarnixPlace{"Projects", "/home/me/Projects"}));
    // Blank after trimming, so the call returns early and the list stays as it was.
    store.remember(QStringLiteral("   "));
    EXPECT_EQ(store.places().size(), 3u);
    // The root has no last component, so the path itself serves as the label.
    store.remember(QStringLiteral("/"));
    EXPECT_EQ(store.places().front(), (TarnixPlace{"/", "/"}));
    // Quotes, a backslash, a tab and characters beyond ASCII have to survive the JSON and the INI
    // file; the comparison after reopening checks that.
    store.remember(QStringLiteral("/home/me/R\u00e9sum\u00e9s \"\\ \U0001F600\tdone"));
    EXPECT_EQ(store.places().front().label,
              QStringLiteral("R\u00e9sum\u00e9s \"\\ \U0001F600\tdone"));

    // The next launch reads the same list.
    reopen();
    PlacesStore again(defaults.get());
    EXPECT_EQ(again.places(), store.places());
}

TEST_F(PanelStoresTest, StoredPlacesThatDoNotDecode) {
    const auto load = [&](const QByteArray& json) {
        defaults->setValue(QLatin1String(kPlacesKey), json);
        reopen();
        // The lambda returns a copy of the list, which is needed because the store it comes from
        // is a temporary.
        return PlacesStore(defaults.get()).places();
    };
    const QByteArray five =
        R"([{"label":"a","path":"/a"},{"label":"b","path":"/b"},{"label":"c","path":"/c"},)"
        R"({"label":"d","path":"/d"},{"label":"e","path":"/e"}])";
    // The list is cut at the end, so a, b and c remain.
    EXPECT_EQ(load(five).size(), 3u);
    EXPECT_EQ(load(five).back().path, QStringLiteral("/c"));
    // As the list was written before, escapes and all.
    EXPECT_EQ(load(R"([{"label":"R\u00e9sum\u00e9s","path":"\/home\/me\/R\u00e9sum\u00e9s"}])"),
              (std::vector<TarnixPlace>{{QStringLiteral("R\u00e9sum\u00e9s"),
                                         QStringLiteral("/home/me/R\u00e9sum\u00e9s")}}));
    // An object in place of the array, a missing path, a path that is a number and text that is
    // not JSON each give an empty list.
    EXPECT_TRUE(load(R"({"label":"a","path":"/a"})").empty());
    EXPECT_TRUE(load(R"([{"label":"a"}])").empty());
    EXPECT_TRUE(load(R"([{"label":"a","path":7}])").empty());
    EXPECT_TRUE(load("not json").empty());
    // In memory only: nothing is read or written.
    PlacesStore memory(nullptr);
    memory.remember(QStringLiteral("/x"));
    EXPECT_EQ(memory.places().size(), 1u);
}

}  // namespace
}  // namespace tarnix::panel
