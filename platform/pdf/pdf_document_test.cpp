#include "platform/pdf/pdf_document.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <thread>

#include "platform/pdf/pdf_test_documents.h"

namespace tarnix::platform {
namespace {

QGuiApplication& app() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication instance(argc, argv);
    return instance;
}

// A layout written by hand: each character of `text` a 6 × 10 box on the
// line its row gives (rows from the top, 14 points apart), spaces and line
// feeds without one.
PdfTextLayout handLayout(const QString& text, const std::vector<int>& rowOfUnit = {}) {
    PdfTextLayout layout;
    layout.text = text;
    int row = 0, column = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            ++row;
            column = 0;
            layout.unitBounds.emplace_back();
            continue;
        }
        const int r = rowOfUnit.empty() ? row : rowOfUnit[std::size_t(i)];
        layout.unitBounds.push_back(text[i] == u' ' ? QRectF()
                                                    : QRectF(40 + 6 * column, 800 - 14 * r, 6, 10));
        ++column;
    }
    return layout;
}

TEST(PdfRangeBoxes, MergesTheRangesCharactersPerLine) {
    const PdfTextLayout layout = handLayout(u"Alpha beta\nGamma delta"_qs);
    struct Case {
        const char* name;
        qsizetype start, length;
        std::vector<QRectF> boxes;
    };
    const Case cases[] = {
        {"one word", 6, 4, {QRectF(76, 800, 24, 10)}},
        {"across the line feed", 6, 10, {QRectF(76, 800, 24, 10), QRectF(40, 786, 30, 10)}},
        {"the space between words is no box", 5, 1, {}},
        {"a space at the edges adds nothing", 5, 6, {QRectF(76, 800, 24, 10)}},
        {"cut at the end of the text", 17, 100, {QRectF(76, 786, 30, 10)}},
        {"a negative start from the first unit", -3, 4, {QRectF(40, 800, 6, 10)}},
        {"no length", 3, 0, {}},
        {"past the end", 40, 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdfRangeBoxes(layout, c.start, c.length), c.boxes) << c.name;
}

TEST(PdfRangeBoxes, ABoxOffTheLineStartsANewOneWithoutALineFeed) {
    // "ab" side by side, then "c" a row lower though no line feed says so.
    const PdfTextLayout layout = handLayout(u"abc"_qs, {0, 0, 1});
    EXPECT_EQ(pdfRangeBoxes(layout, 0, 3),
              (std::vector<QRectF>{QRectF(40, 800, 12, 10), QRectF(52, 786, 6, 10)}));
}

TEST(PdfTextLayoutOfAPage, GivesEachCharacterOfTheWordsABoxAndTheAddedSpacesNone) {
    app();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lines.pdf"_qs);
    pdf_test::writePages(path, {u"Alpha beta\nGamma delta"_qs});
    const std::unique_ptr<PdfPages> doc = openPdf(path.toStdString());
    ASSERT_TRUE(doc);
    const std::optional<PdfTextLayout> layout = doc->textLayout(0);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->text, u"Alpha beta\nGamma delta"_qs);
    ASSERT_EQ(layout->unitBounds.size(), std::size_t(layout->text.size()));
    for (qsizetype i = 0; i < layout->text.size(); ++i)
        EXPECT_EQ(layout->unitBounds[std::size_t(i)].isNull(), layout->text[i].isSpace())
            << "unit " << i;
    // Left to right along a line; the second line lies lower on the page.
    EXPECT_LT(layout->unitBounds[0].left(), layout->unitBounds[1].left());
    EXPECT_LT(layout->unitBounds[11].top(), layout->unitBounds[0].top());

    // "beta" and "Gamma": one box each, on their lines, in the page (A4).
    const std::vector<QRectF> boxes = pdfRangeBoxes(*layout, 6, 10);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], layout->unitBounds[6].united(layout->unitBounds[9]));
    EXPECT_EQ(boxes[1], layout->unitBounds[11].united(layout->unitBounds[15]));
    for (const QRectF& box : boxes) EXPECT_TRUE(QRectF(0, 0, 596, 843).contains(box)) << box.y();
}

// Documents opened from bytes give others over the same bytes, which draw
// the same pages on threads of their own; a document opened by its path,
// whose file may have changed since, gives none.
TEST(PdfDocumentFromBytes, GivesOthersThatDrawTheSamePagesOnOtherThreads) {
    app();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"two.pdf"_qs);
    pdf_test::writePages(path, {u"First page"_qs, u"[scan]"_qs});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<PdfPages> doc = openPdfData(file.readAll());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(doc->textLayout(0)->text, u"First page"_qs);

    std::vector<std::unique_ptr<PdfPages>> others;
    for (int i = 0; i < 3; ++i) others.push_back(doc->another());
    std::vector<std::optional<PdfGrayPage>> drawn(others.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < others.size(); ++i)
            threads.emplace_back([&, i] {
                if (others[i]) drawn[i] = others[i]->renderGray(1, QSize(124, 175));
            });
        for (std::thread& thread : threads) thread.join();
    }
    const std::optional<PdfGrayPage> own = doc->renderGray(1, QSize(124, 175));
    ASSERT_TRUE(own);
    for (const std::optional<PdfGrayPage>& page : drawn) {
        ASSERT_TRUE(page);
        EXPECT_EQ(page->image, own->image);
        EXPECT_EQ(page->pageToPixel, own->pageToPixel);
    }
    // Once the first is gone the others still read their bytes.
    doc.reset();
    EXPECT_EQ(others.back()->textLayout(0)->text, u"First page"_qs);

    EXPECT_FALSE(openPdfData(QByteArray("%PDF-1.4 not really")));
    EXPECT_FALSE(openPdf(path.toStdString())->another());
}

}  // namespace
}  // namespace tarnix::platform
