#include "assist/panes/comparison_surface.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThreadPool>

#include "assist/compare_convert/test_print.h"
#include "assist/panes/tool_test_rig.h"
#include "style/glass.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using C = AssistComparison;
using Kind = C::DisplayLine::Kind;

C::Change change(int id, std::vector<C::DisplayLine> lines = {}) {
    C::Change c;
    c.id = id;
    c.originalLocation = QStringLiteral("line ") + QString::number(id);
    c.changedLocation = QStringLiteral("line ") + QString::number(id);
    c.lines = std::move(lines);
    return c;
}

C comparisonWith(std::vector<C::Change> changes) {
    C c;
    c.original.title = QStringLiteral("Draft");
    c.changed.title = QStringLiteral("Final");
    c.changes = std::move(changes);
    return c;
}

QString rendered(const C* comparison, std::vector<TextRange>* headings = nullptr) {
    QTextDocument document;
    std::vector<TextRange> ranges = AssistComparisonSurface::render(comparison, document);
    if (headings) *headings = ranges;
    return document.toPlainText();
}

QString textAt(const QString& text, TextRange range) {
    return text.mid(range.location, range.length);
}

TEST(ComparisonSurfaceRender, WhatIsDrawn) {
    panel::panelTestApp();
    std::vector<TextRange> headings;

    // Nothing to show.
    EXPECT_EQ(rendered(nullptr, &headings), QString());
    EXPECT_TRUE(headings.empty());

    // No changes: the description and the summary only.
    const C same = comparisonWith({});
    EXPECT_EQ(rendered(&same, &headings),
              same.description() + u"\n"_qs + same.summary() + u"\n"_qs);
    EXPECT_TRUE(headings.empty());

    // 301 changes: 300 headers and a note that counts the rest.
    std::vector<C::Change> many;
    for (int id = 1; id <= 301; ++id) many.push_back(change(id));
    const C large = comparisonWith(many);
    QTextDocument largeDocument;
    headings = AssistComparisonSurface::render(&large, largeDocument);
    const QString text = largeDocument.toPlainText();
    ASSERT_EQ(headings.size(), 300u);
    // Each header links to its own change.
    for (const int id : {1, 2, 300}) {
        QTextCursor header(&largeDocument);
        header.setPosition(int(headings[std::size_t(id - 1)].location) + 1);
        EXPECT_EQ(header.charFormat().anchorHref(), u"tarnix-change:"_qs + QString::number(id));
    }
    EXPECT_EQ(textAt(text, headings.front()),
              u"Change 1 of 301 — original line 1 → changed line 1"_qs);
    EXPECT_EQ(textAt(text, headings.back()),
              u"Change 300 of 301 — original line 300 → changed line 300"_qs);
    EXPECT_TRUE(text.endsWith(
        u"… and 1 more changes. Copy the comparison (Ctrl+Shift+C) to see them all.\n"_qs))
        << text.right(120).toStdString();

    // One word left out, with its place; a change of spacing only.
    C::Change shortened = change(1, {{Kind::removed, {{u"a"_qs, true}}}});
    shortened.omitted = 1;
    shortened.omittedLocation = u"line 9"_qs;
    C::Change spacing = change(2);
    spacing.spacingOnly = true;
    C words = comparisonWith({shortened, spacing});
    words.options.granularity = C::Granularity::words;
    const QString wordText = rendered(&words, &headings);
    EXPECT_TRUE(wordText.contains(
        u"- [-a-]\n… 1 more word in this change (line 9) — Copy Comparison (Ctrl+Shift+C) includes "
        u"them\n"_qs))
        << wordText.toStdString();
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_TRUE(textAt(wordText, headings[1]).endsWith(u" (spacing only)"_qs));
}

// Compared by words, the changed words carry the copied comparison's marks
// in the text itself, which a screen reader reads; compared by lines, the
// text is the lines as they are.
TEST(ComparisonSurfaceRender, ChangedWordsAreMarkedInTheTextWhenComparingWords) {
    panel::panelTestApp();
    C c = comparisonWith({change(1, {{Kind::context, {{u"same "_qs, false}, {u"ctx"_qs, true}}},
                                     {Kind::removed, {{u"fee "_qs, false}, {u"12"_qs, true}}},
                                     {Kind::added, {{u"fee "_qs, false}, {u"15"_qs, true}}}})});
    const struct {
        C::Granularity granularity;
        QString lines;
    } cases[] = {
        {C::Granularity::words, u"  same ctx\n- fee [-12-]\n+ fee {+15+}\n"_qs},
        {C::Granularity::lines, u"  same ctx\n- fee 12\n+ fee 15\n"_qs},
    };
    for (const auto& k : cases) {
        c.options.granularity = k.granularity;
        QTextDocument document;
        AssistComparisonSurface::render(&c, document);
        const QString text = document.toPlainText();
        EXPECT_TRUE(text.contains(k.lines)) << text.toStdString();
    }
}

TEST(ComparisonSurfaceRender, LineAndWordMarks) {
    panel::panelTestApp();
    const C c =
        comparisonWith({change(1, {{Kind::context, {{u"same "_qs, false}, {u"ctx"_qs, true}}},
                                   {Kind::removed, {{u"keep "_qs, false}, {u"old"_qs, true}}},
                                   {Kind::added, {{u"keep "_qs, false}, {u"new"_qs, true}}}})});
    QTextDocument document;
    const std::vector<TextRange> headings = AssistComparisonSurface::render(&c, document);
    const QString text = document.toPlainText();
    ASSERT_TRUE(text.contains(u"  same ctx\n- keep old\n+ keep new\n"_qs)) << text.toStdString();

    const auto charFormat = [&](const QString& needle) {
        QTextCursor cursor(&document);
        cursor.setPosition(int(text.indexOf(needle)) + 1);
        return cursor.charFormat();
    };
    const auto blockOf = [&](const QString& needle) {
        return document.findBlock(int(text.indexOf(needle)));
    };
    // A changed fragment of a context line is drawn like its line.
    EXPECT_FALSE(charFormat(u"ctx"_qs).font().bold());
    EXPECT_EQ(charFormat(u"ctx"_qs).background().style(), Qt::NoBrush);
    EXPECT_EQ(blockOf(u"same"_qs).blockFormat().background().style(), Qt::NoBrush);
    // Removed and added words: bold on the stronger tint, the line on the light one.
    const struct {
        QString word;
        panel::Glass::Palette colour;
    } marks[] = {{u"old"_qs, panel::Glass::systemRed}, {u"new"_qs, panel::Glass::systemGreen}};
    for (const auto& mark : marks) {
        SCOPED_TRACE(mark.word.toStdString());
        const QTextCharFormat word = charFormat(mark.word);
        EXPECT_TRUE(word.font().bold());
        EXPECT_EQ(word.background().color().rgb(), mark.colour.color().rgb());
        EXPECT_NEAR(word.background().color().alphaF(), 0.32, 0.01);
        EXPECT_FALSE(charFormat(u"eep "_qs).font().bold());
        const QColor line = blockOf(mark.word).blockFormat().background().color();
        EXPECT_EQ(line.rgb(), mark.colour.color().rgb());
        EXPECT_NEAR(line.alphaF(), 0.1, 0.01);
    }
    // The header links to its change.
    ASSERT_EQ(headings.size(), 1u);
    QTextCursor header(&document);
    header.setPosition(int(headings[0].location) + 1);
    EXPECT_EQ(header.charFormat().anchorHref(), u"tarnix-change:1"_qs);
    EXPECT_EQ(header.charFormat().toolTip(), u"Show these lines on the left"_qs);
}

TEST(ComparisonSurfaceLinks, OnlyChangeIDsAreFollowed) {
    const struct {
        QString link;
        std::optional<int> id;
    } cases[] = {
        {u"tarnix-change:12"_qs, 12},
        {u"tarnix-change:"_qs, std::nullopt},
        {u"tarnix-change:x"_qs, std::nullopt},
        {u"tarnix-change:1x"_qs, std::nullopt},
        {u"tarnix-change:99999999999"_qs, std::nullopt},
        {u"https://example.com/tarnix-change:3"_qs, std::nullopt},
        {u"file:///etc/passwd"_qs, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistComparisonSurface::changeLink(c.link), c.id) << c.link.toStdString();
}

// The surface over a real compare model driven by the test.
class ComparisonSurfaceTest : public ::testing::Test, public CompareTestRig {
  protected:
    ComparisonSurfaceTest() {
        panel::panelTestApp();
        surface = std::make_unique<AssistComparisonSurface>(
            *model, &focus, [this](int id) { selected.push_back(id); });
        surface->resize(400, 300);
    }

    // Two texts whose even lines differ: `changes` changes.
    void compareTexts(int changes) {
        QStringList original, edited;
        for (int i = 0; i < 2 * changes - 1; ++i) {
            original << QStringLiteral("line %1").arg(i);
            edited << (i % 2 == 0 ? QStringLiteral("edited %1").arg(i) : original.back());
        }
        sources = {text(u"Draft"_qs, original.join(u'\n')), text(u"Final"_qs, edited.join(u'\n'))};
        model->schedule();
        finish();
        ASSERT_TRUE(model->comparison());
        ASSERT_EQ(model->comparison()->changes.size(), std::size_t(changes));
        // A long one is written on a worker.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !surface->isBuilding(); }));
    }
    QString selectedText() const { return surface->textCursor().selectedText(); }

    AssistFocusTargets focus;
    std::unique_ptr<AssistComparisonSurface> surface;
    std::vector<int> selected;
};

TEST_F(ComparisonSurfaceTest, RendersOncePerVersionAndShowsTheCurrentChange) {
    EXPECT_EQ(focus.comparisonText, surface.get());
    EXPECT_EQ(surface->accessibleName(), u"Differences"_qs);
    EXPECT_EQ(surface->renderCount(), 1);  // the first update draws, even nothing
    EXPECT_TRUE(surface->toPlainText().isEmpty());

    compareTexts(3);
    const int afterComparison = surface->renderCount();
    EXPECT_EQ(surface->headings().size(), 3u);
    EXPECT_TRUE(surface->toPlainText().contains(u"Change 2 of 3"_qs));

    // Moving between changes selects and flashes a header, drawing nothing anew.
    model->moveToChange(false);
    model->moveToChange(false);
    EXPECT_EQ(surface->renderCount(), afterComparison);
    EXPECT_TRUE(selectedText().startsWith(u"Change 2 of 3"_qs)) << selectedText().toStdString();
    EXPECT_EQ(surface->flashing(), surface->headings()[1]);
    surface->refresh();
    EXPECT_EQ(surface->renderCount(), afterComparison);

    // A header clicked goes to the controller's action.
    Q_EMIT surface->anchorClicked(QUrl(u"tarnix-change:3"_qs));
    Q_EMIT surface->anchorClicked(QUrl(u"https://example.com"_qs));
    EXPECT_EQ(selected, std::vector<int>{3});

    // A new version draws again, from the top, nothing selected.
    model->setOptions({C::Granularity::words, false});
    EXPECT_GT(surface->renderCount(), afterComparison);
    EXPECT_TRUE(surface->headings().empty());
    EXPECT_EQ(surface->flashing(), std::nullopt);
}

TEST_F(ComparisonSurfaceTest, ChangesPastTheDrawnHeadersMoveNothing) {
    compareTexts(301);
    ASSERT_EQ(surface->headings().size(), 300u);
    model->moveToChange(true);  // the last change, number 301: not drawn
    EXPECT_EQ(model->currentChange(), 300);
    EXPECT_TRUE(selectedText().isEmpty());
    EXPECT_EQ(surface->flashing(), std::nullopt);
    model->moveToChange(true);
    EXPECT_TRUE(selectedText().startsWith(u"Change 300 of 301"_qs));
}

// Each comparison put in place is laid out at the width the view leaves it,
// the scroll bar showing only when the lines pass the bottom.
TEST_F(ComparisonSurfaceTest, LaidOutAtTheViewsWidthWithTheScrollBarItNeeds) {
    surface->show();
    const struct {
        int changes;
        bool scrollBar;
    } cases[] = {{2, false}, {300, true}, {1, false}, {300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes);
        compareTexts(c.changes);
        EXPECT_EQ(surface->verticalScrollBar()->isVisibleTo(surface.get()), c.scrollBar);
        EXPECT_EQ(surface->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_EQ(surface->document()->pageSize().width(), surface->viewport()->width());
        const QTextLayout* first = surface->document()->firstBlock().layout();
        ASSERT_GT(first->lineCount(), 0);
        EXPECT_LE(first->lineAt(0).width(), surface->viewport()->width());
    }
}

// A long comparison is written on a worker: the view is empty until it is in
// place, then shows the newest version's, with the change made current
// meanwhile.
TEST_F(ComparisonSurfaceTest, LongComparisonShowsWhenWrittenAndOnlyTheNewest) {
    // 40 changes of 30 removed and 30 added lines each, 10 lines apart.
    QStringList original, edited;
    for (int change = 0; change < 40; ++change) {
        for (int i = 0; i < 30; ++i) {
            original << QStringLiteral("change %1 line %2 old").arg(change).arg(i);
            edited << QStringLiteral("change %1 line %2 new").arg(change).arg(i);
        }
        for (int i = 0; i < 10; ++i)
            original << QStringLiteral("same %1 %2").arg(change).arg(i), edited << original.back();
    }
    sources = {text(u"Draft"_qs, original.join(u'\n')), text(u"Final"_qs, edited.join(u'\n'))};
    model->schedule();
    finish();
    ASSERT_TRUE(model->comparison());
    ASSERT_EQ(model->comparison()->changes.size(), 40u);
    EXPECT_TRUE(surface->isBuilding());
    EXPECT_TRUE(surface->headings().empty());
    EXPECT_TRUE(surface->toPlainText().isEmpty());  // nothing stale meanwhile
    model->moveToChange(false);
    EXPECT_TRUE(selectedText().isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !surface->isBuilding(); }));
    EXPECT_EQ(surface->headings().size(), 40u);
    EXPECT_EQ(surface->toPlainText(), rendered(&*model->comparison()));
    EXPECT_TRUE(selectedText().startsWith(u"Change 1 of 40"_qs)) << selectedText().toStdString();

    // A newer version while one is written: only the newest shows.
    model->setOptions({C::Granularity::lines, true});
    finish();
    ASSERT_TRUE(surface->isBuilding());
    model->setOptions({C::Granularity::lines, false});
    finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !surface->isBuilding(); }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(surface->renderedVersion(), model->version());
    EXPECT_EQ(surface->toPlainText(), rendered(&*model->comparison()));
}

}  // namespace
}  // namespace tarnix::assist
