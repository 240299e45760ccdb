/*
 * Drives the views around the query field without a controller: a test gives a view its content
 * through show(), presses its buttons or sends it events, and checks the texts, heights and
 * signals that come back. Lambdas collect the signals in local variables and run synchronously, so
 * a count can be read right after a click. The views are local to their test, while the appearance
 * installed in Glass is shared state and is taken out again at the end.
 */
#include "chrome/search_chrome.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "platform/appearance/fake_appearance.h"
#include "style/glass.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

class SearchChromeTest : public ::testing::Test {
  protected:
    // Qt needs an application object before the first widget, and this constructor runs before the
    // body of each test.
    SearchChromeTest() { panelTestApp(); }
};

TEST_F(SearchChromeTest, FilterChipsFollowTheQuery) {
    FilterChipBar bar;
    std::vector<QueryTerm> removed;
    QObject::connect(&bar, &FilterChipBar::removeTerm,
                     [&](const QueryTerm& t) { removed.push_back(t); });
    // Plain words hold no filter term, so the bar stays hidden. This show() takes the query and
    // hides the QWidget::show() without arguments.
    bar.show(QStringLiteral("report draft"));
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.height(), 0);
    EXPECT_TRUE(bar.chips().empty());

    bar.show(QStringLiteral("report ext:pdf !kind:dir"));
    ASSERT_EQ(bar.chips().size(), 2u);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.height(), FilterChipBar::kShownHeight);
    EXPECT_EQ(bar.chips()[0]->text(), QStringLiteral("ext:pdf"));
    EXPECT_EQ(bar.chips()[1]->text(), QStringLiteral("!kind:dir"));
    EXPECT_EQ(bar.chips()[1]->accessibleName(), QStringLiteral("Remove filter !kind:dir"));
    // The chip must report its own term, negation included: taking "!kind:dir" out leaves "report
    // ext:pdf" without a trailing space.
    bar.chips()[1]->click();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].text, QStringLiteral("!kind:dir"));
    EXPECT_EQ(QueryPresentation::removing(removed[0], QStringLiteral("report ext:pdf !kind:dir")),
              QStringLiteral("report ext:pdf"));

    // Showing again replaces the chips.
    bar.show(QStringLiteral("in:."));
    EXPECT_EQ(bar.chips().size(), 1u);
}

TEST_F(SearchChromeTest, AChipOfAReleasedBarDoesNothing) {
    std::function<void()> click;
    int calls = 0;
    {
        auto bar = std::make_unique<FilterChipBar>();
        QObject::connect(bar.get(), &FilterChipBar::removeTerm, [&](const QueryTerm&) { ++calls; });
        bar->show(QStringLiteral("ext:md"));
        // The closure is copied out so that it can run after the bar is destroyed; it has to
        // notice that the bar is gone.
        click = bar->chips().front()->closure;
    }
    click();
    EXPECT_EQ(calls, 0);
}

TEST_F(SearchChromeTest, PlacesChip) {
    PlacesChipView chip;
    int inserts = 0, clears = 0;
    QObject::connect(&chip, &PlacesChipView::insertRequested, [&] { ++inserts; });
    QObject::connect(&chip, &PlacesChipView::clearRequested, [&] { ++clears; });
    // A null QString is still an engaged optional, so an empty name must hide the chip even when a
    // path is given.
    chip.show(QString(), QStringLiteral("/home/me/docs"));
    EXPECT_TRUE(chip.isHidden());
    EXPECT_EQ(chip.height(), 0);

    // Without a path the description falls back to a general sentence and the tooltip stays empty;
    // with one, below, both become the path.
    chip.show(QStringLiteral("docs"), std::nullopt);
    EXPECT_FALSE(chip.isHidden());
    EXPECT_EQ(chip.height(), PlacesChipView::kShownHeight);
    EXPECT_EQ(chip.openButton()->text(), QStringLiteral("in docs"));
    EXPECT_EQ(chip.openButton()->accessibleDescription(),
              QStringLiteral("Limit search to this place"));
    EXPECT_TRUE(chip.toolTip().isEmpty());

    chip.show(QStringLiteral("docs"), QStringLiteral("/home/me/docs"));
    EXPECT_EQ(chip.toolTip(), QStringLiteral("/home/me/docs"));
    EXPECT_EQ(chip.openButton()->accessibleDescription(), QStringLiteral("/home/me/docs"));
    chip.openButton()->click();
    chip.clearButton()->click();
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(chip.clearButton()->accessibleName(), QStringLiteral("Clear place filter"));
}

// The brightest pixel of a widget's right `width` pixels, as drawn.
int brightestAtTheRight(QWidget& widget, int width) {
    const QImage image = widget.grab().toImage();
    int best = 0;
    // The left bound is clamped to 0, so a widget narrower than `width` is scanned whole.
    // lightness() runs from 0 to 255.
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, image.width() - width); x < image.width(); ++x)
            best = std::max(best, QColor(image.pixel(x, y)).lightness());
    return best;
}

// In the dark appearance a chip's "×" and the place chip's stand out from
// their dark ground as the chip's text does, also after a switch from light.
TEST_F(SearchChromeTest, TheCrossesOfTheChipsShowInTheDark) {
    platform::FakeAppearance appearance;
    // The views are built in light and switched to dark before they are drawn, so a symbol colour
    // fixed at construction would show up in the measurements.
    appearance.set(platform::ColorScheme::light, false);
    Glass::setAppearance(&appearance);
    FilterChipBar bar;
    bar.show(QStringLiteral("report ext:pdf"));
    ASSERT_EQ(bar.chips().size(), 1u);
    ChromeCapsuleButton& chip = *bar.chips()[0];
    chip.resize(chip.sizeHint());
    PlacesChipView place;
    place.show(QStringLiteral("docs"), std::nullopt);
    QToolButton& clear = *place.clearButton();
    appearance.set(platform::ColorScheme::dark, false);
    EXPECT_GT(brightestAtTheRight(chip, 16), 180);
    EXPECT_GT(brightestAtTheRight(clear, clear.width()), 110);
    // Glass still points at the local appearance, which is about to go out of scope.
    Glass::setAppearance(nullptr);
}

TEST_F(SearchChromeTest, ResultHeaderAndSort) {
    ResultHeaderView header;
    std::vector<ResultSort> sorts;
    QObject::connect(&header, &ResultHeaderView::sortChanged,
                     [&](ResultSort s) { sorts.push_back(s); });
    EXPECT_TRUE(header.isHidden());
    EXPECT_EQ(header.height(), 0);
    // A header that cannot be sorted hides the pop-up but keeps its full height.
    header.show(QStringLiteral("Showing 50"), false);
    EXPECT_EQ(header.label()->text(), QStringLiteral("Showing 50"));
    EXPECT_TRUE(header.popup()->isHidden());
    EXPECT_EQ(header.height(), ResultHeaderView::kShownHeight);
    header.show(QStringLiteral("2 results"), true);
    EXPECT_FALSE(header.popup()->isHidden());
    ASSERT_EQ(header.popup()->count(), 4);
    EXPECT_EQ(header.popup()->itemText(0), QStringLiteral("Relevance"));

    const int relevanceWidth = header.popup()->sizeHint().width();
    // QComboBox emits activated() for a choice by the user and not for setCurrentIndex(), so the
    // test emits it by hand. The single recorded sort shows that the index change alone reports
    // nothing.
    header.popup()->setCurrentIndex(2);
    Q_EMIT header.popup()->activated(2);
    EXPECT_EQ(sorts, std::vector<ResultSort>{ResultSort::modified});
    header.popup()->setCurrentIndex(3);
    // The hint follows the selected title, not the widest item as in a plain QComboBox.
    EXPECT_LT(header.popup()->sizeHint().width(), relevanceWidth);  // "Size" is narrower
    header.setVisible(false);
    EXPECT_EQ(header.height(), 0);
}

TEST_F(SearchChromeTest, CapsuleHoverAndErrorLine) {
    ChromeCapsuleButton button(QStringLiteral("in"), QFont(), {}, {});
    button.show();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovering());
    // The test sends no leave event, so hiding itself has to reset the hover flag.
    button.hide();
    button.show();
    EXPECT_FALSE(button.hovering());  // a hidden button does not come back highlighted
    EXPECT_EQ(button.sizeHint().height(), 22);

    FilterErrorLabel error;
    EXPECT_EQ(error.text(), QStringLiteral("That filter value is not valid; it was ignored."));
    EXPECT_EQ(error.accessibleName(), QStringLiteral("Invalid filter"));
    EXPECT_EQ(error.height(), 0);
    error.setVisible(true);
    EXPECT_EQ(error.height(), FilterErrorLabel::kShownHeight);
    error.setVisible(false);
    EXPECT_EQ(error.height(), 0);
}

TEST_F(SearchChromeTest, SearchHelpSpeaksLinux) {
    const QStringList lines = SearchHelp::lines();
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[1], QStringLiteral("Exact: \"release notes\""));
    EXPECT_EQ(lines[3], QStringLiteral("ext:swift,md   size:>1mb   dm:7d"));
    for (const QString& line : lines) {
        for (const char* mac : {"⌘", "⇧", "↩", "Finder", "System Settings"})
            EXPECT_FALSE(line.contains(QString::fromUtf8(mac))) << line.toStdString();
    }
    const std::unique_ptr<QFrame> popover = SearchHelp::popover();
    EXPECT_EQ(popover->width(), 420);
    EXPECT_GE(popover->height(), 324);
    const auto* label = popover->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Search syntax help"));
    EXPECT_EQ(label->text(), lines.join(u'\n'));
    // The first popover is still alive here, so equal addresses would mean one shared object.
    EXPECT_NE(SearchHelp::popover().get(), popover.get());  // a new one each time
}

}  // namespace
}  // namespace tarnix::panel
