// The rendered views' documents: held to their limits, loading only what
// their loader gives, and what Markdown is shown as source before any of it
// is parsed.
#include "preview/core/rich_document.h"

#include <QImage>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <atomic>

#include "preview/core/markdown_render.h"
#include "preview/core/preview_test_files.h"
#include "testing/gui_test_app.h"

namespace tarnix::preview {
namespace {

// For builds that should run to the end. build() calls `cancelled` without testing it first, so a
// real function has to be passed even where nothing cancels.
const auto never = [] { return false; };

// A table of `columns` times `rows` one-letter cells; that product is what build() holds against
// kMaxTableCells.
QString table(int columns, int rows) {
    QString html = QStringLiteral("<table>");
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < columns; ++c) html += QStringLiteral("<td>x</td>");
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

TEST(RichDocument, HeldToItsLimits) {
    qt_test::guiTestApp();
    const int cells = RichDocument::kMaxTableCells;
    struct Case {
        const char* name;
        QString html;
        std::optional<RenderRefusal> refusal;
    };
    // With a limit of 1000 cells, ten columns by 100 rows make exactly 1000 and pass, and 101 rows
    // make 1010 and are refused. In the nested case the outer table has a single cell and the
    // inner one 2 by 501, or 1002, so the refusal can only come from walking into the child
    // frames. The last page is past the size limit by its seven tag characters alone, as the text
    // between them already fills the limit.
    const Case cases[] = {
        {"a page", QStringLiteral("<h1>Title</h1><p>text</p>"), std::nullopt},
        {"a table at the limit", table(10, cells / 10), std::nullopt},
        {"a table past it", table(10, cells / 10 + 1), RenderRefusal::table},
        {"a table past it inside another",
         QStringLiteral("<table><tr><td>") + table(2, cells / 2 + 1) +
             QStringLiteral("</td></tr></table>"),
         RenderRefusal::table},
        {"a page past the size limit",
         QStringLiteral("<p>%1</p>").arg(QString(RichDocument::kMaxHtmlUnits, u'x')),
         RenderRefusal::size},
    };
    for (const Case& c : cases) {
        // The two setups and the loader may be empty: build() and loadResource() test each before
        // calling it.
        const RichDocument built = RichDocument::build(c.html, {}, {}, {}, never);
        EXPECT_EQ(built.refusal, c.refusal) << c.name;
        // A refused build carries no document, and one that is not refused must have one.
        EXPECT_EQ(built.document == nullptr, c.refusal.has_value()) << c.name;
    }

    // A build no longer wanted gives nothing.
    std::atomic<int> asked = 0;
    // build() first asks before it sets the HTML and asks again right after. The count answers
    // false to the first question and true to the second, so the build stops with the HTML already
    // parsed but before tables or pictures are looked at.
    const RichDocument cancelled =
        RichDocument::build(QStringLiteral("<p>text</p>"), {}, {}, {}, [&] { return ++asked > 1; });
    EXPECT_EQ(cancelled.document, nullptr);
    EXPECT_FALSE(cancelled.refusal);
}

// The document asks its loader, once a name, and nothing else: not the
// file a page names, as QTextDocument's own loader would read.
TEST(RichDocument, LoadsOnlyThroughItsLoaderOncePerName) {
    qt_test::guiTestApp();
    test::Files files;
    const QString picture = files.write(QStringLiteral("p.png"), test::pngOfSize(4, 3));
    const QString html =
        QStringLiteral("<p>a<img src=\"%1\"> b<img src=\"%1\"> <img src=\"x.png\"></p>")
            .arg(QUrl::fromLocalFile(picture).toString());
    // Without a loader every picture gets an empty answer, which is kept as a null image. The PNG
    // named here does exist on disk, so a null image below shows that it was not read from there.
    const RichDocument alone = RichDocument::build(html, {}, {}, {}, never);
    ASSERT_TRUE(alone.document);
    // Positions are kept per place in the text, not per name: three pictures, though only two
    // names.
    EXPECT_EQ(alone.pictures.size(), 3u);
    EXPECT_TRUE(alone.document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture))
                    .value<QImage>()
                    .isNull());

    // The loader writes here through a reference and stays inside the document after the build, so
    // this list is declared first and outlives it.
    std::vector<QUrl> asked;
    const RichDocument loaded = RichDocument::build(
        html, {}, {},
        [&](int type, const QUrl& name) -> QVariant {
            asked.push_back(name);
            return type == QTextDocument::ImageResource
                       ? QVariant(QImage(2, 2, QImage::Format_RGB32))
                       : QVariant();
        },
        never);
    ASSERT_TRUE(loaded.document);
    EXPECT_EQ(asked.size(), 2u);  // the picture once, the other name once
    EXPECT_EQ(loaded.document->resource(QTextDocument::ImageResource, QUrl("x.png"))
                  .value<QImage>()
                  .size(),
              QSize(2, 2));
    // The lookup above was answered from what addResource() kept during the build, so the loader
    // was not asked a third time.
    EXPECT_EQ(asked.size(), 2u);
}

// Markdown no README comes near is shown as source, found before cmark-gfm
// parses it: quotes, lists or brackets nested past the limit, a table too
// wide or with too many cells.
TEST(MarkdownRender, TooDeepOrTooLargeIsRefusedBeforeParsing) {
    const int deep = MarkdownRenderer::kMaxNesting;
    // One line holding `n` quote markers, which is `n` levels of nesting.
    const auto quotes = [](int n) {
        return QStringLiteral("> ").repeated(n) + QStringLiteral("x\n");
    };
    // Item `i` is indented by 2 * i spaces, which puts it under the text of the item before it, so
    // `n` items nest `n` deep.
    const auto list = [](int n) {
        QString text;
        for (int i = 0; i < n; ++i) text += QString(2 * i, u' ') + QStringLiteral("- item\n");
        return text;
    };
    // The header row is a row of cells too: `rows` body rows give (rows + 1) * columns cells. The
    // line of dashes holds none.
    const auto mdTable = [](int columns, int rows) {
        const QString row = QStringLiteral("| a ").repeated(columns) + QStringLiteral("|\n");
        return row + QStringLiteral("|---").repeated(columns) + QStringLiteral("|\n") +
               row.repeated(rows);
    };
    const int cells = RichDocument::kMaxTableCells;
    struct Case {
        const char* name;
        QString text;
        std::optional<RenderRefusal> refusal;
    };
    // The nesting cases come in pairs at and just past the limit. Brackets are counted within a
    // paragraph, so twice the limit split by a blank line passes, and escaped brackets do not
    // count. Table cells are counted per table: ten columns by 100 rows and a header make 1010 and
    // are refused, while two tables of 510 cells pass although together they hold 1020.
    const Case cases[] = {
        {"a README", QStringLiteral("# T\n\n> quote\n\n- a\n  - b\n\n[link](x)\n"), std::nullopt},
        {"quotes as deep as allowed", quotes(deep), std::nullopt},
        {"quotes deeper", quotes(deep + 1), RenderRefusal::nested},
        {"quotes without spaces", QString(100'000, u'>') + u'\n', RenderRefusal::nested},
        {"lists as deep as allowed", list(deep), std::nullopt},
        {"lists deeper", list(deep + 1), RenderRefusal::nested},
        {"brackets deeper", QString(deep + 1, u'[') + QStringLiteral("x\n"), RenderRefusal::nested},
        {"brackets deep over two paragraphs",
         QString(deep, u'[') + QStringLiteral("\n\n") + QString(deep, u'['), std::nullopt},
        {"escaped brackets", QStringLiteral("\\[").repeated(deep + 1), std::nullopt},
        {"a table as wide as allowed", mdTable(MarkdownRenderer::kMaxTableColumns, 2),
         std::nullopt},
        {"a table wider", mdTable(MarkdownRenderer::kMaxTableColumns + 1, 2), RenderRefusal::table},
        {"a table of too many cells", mdTable(10, cells / 10), RenderRefusal::table},
        {"two tables of half as many", mdTable(10, cells / 20) + u'\n' + mdTable(10, cells / 20),
         std::nullopt},
    };
    // Only the text goes in: the answer comes without rendering it or building a document, and it
    // is empty for text that may be rendered.
    for (const Case& c : cases) EXPECT_EQ(MarkdownRenderer::refusal(c.text), c.refusal) << c.name;
}

}  // namespace
}  // namespace tarnix::preview
