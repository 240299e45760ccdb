/*
 * Checks how recognized lines are joined, how a read reacts to cancels and failures, and how
 * corrections move ranges and mark passages. Joining and correcting run on hand-made boxes and
 * ranges whose expected numbers can be worked out on paper. Recognition runs with real Tesseract
 * on drawn pictures, and with a fake where the answer and the moment of the cancel have to be
 * controlled. The table-driven tests name the running case through `SCOPED_TRACE`, so a failure
 * points to its row.
 */
#include "assist/reading/picture_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

#include "testing/gui_test_app.h"

namespace tarnix::assist {
namespace {

namespace ocr = platform::ocr;

// x and y give the lower left corner, since `assemble` takes y as growing upwards. The 90 has no
// effect on the assembly, which reads the text and the box alone.
ocr::RecognizedLine observed(std::string text, double x, double y, double w, double h) {
    return {std::move(text), 90, {x, y, w, h}};
}

// Text and ranges are checked together because each separator shifts the next start: "one" is 3
// units long, so "two" starts at 4 after "\n" and at 5 after "\n\n".
TEST(PictureTextAssembly, SeparatorsFollowTheLayout) {
    struct Case {
        const char* name;
        std::vector<ocr::RecognizedLine> lines;
        QString text;
        std::vector<TextRange> ranges;
    };
    // The boxes in this table are all 0.05 high, so a blank line needs a gap over 0.04. Two boxes
    // at the same height give a gap of -0.05 and stay one "\n" apart, however far apart they are
    // sideways.
    const std::vector<Case> cases = {
        {"same height far apart",
         {observed("Name", 0.1, 0.8, 0.2, 0.05), observed("Total", 0.7, 0.8, 0.2, 0.05)},
         u"Name\nTotal"_qs,
         {{0, 4}, {5, 5}}},
        {"gap just under 0.8 heights",
         {observed("one", 0.1, 0.8, 0.2, 0.05), observed("two", 0.1, 0.72, 0.2, 0.05)},
         u"one\ntwo"_qs,
         {{0, 3}, {4, 3}}},
        {"gap over 0.8 heights",
         {observed("one", 0.1, 0.8, 0.2, 0.05), observed("two", 0.1, 0.70, 0.2, 0.05)},
         u"one\n\ntwo"_qs,
         {{0, 3}, {5, 3}}},
        {"wholly above: a new column",
         {observed("end of left", 0.1, 0.2, 0.3, 0.05),
          observed("top of right", 0.6, 0.9, 0.3, 0.05)},
         u"end of left\n\ntop of right"_qs,
         {{0, 11}, {13, 12}}},
        {"blank candidates leave no trace",
         {observed("  ", 0.1, 0.95, 0.2, 0.05), observed("Invoice 2024", 0.1, 0.8, 0.4, 0.05),
          observed(" \n", 0.1, 0.1, 0.2, 0.05), observed("Total 12.50", 0.1, 0.7, 0.4, 0.05)},
         u"Invoice 2024\n\nTotal 12.50"_qs,
         {{0, 12}, {14, 11}}},
        {"trimmed before measuring",
         {observed("  Café  ", 0.1, 0.8, 0.2, 0.05)},
         u"Café"_qs,
         {{0, 4}}},
        {"nothing", {}, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureTextRecognizer::Output out = PictureTextRecognizer::assemble(c.lines);
        EXPECT_EQ(out.text, c.text);
        // The loop below indexes both lists, so a wrong count has to stop the test here.
        ASSERT_EQ(out.lines.size(), c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            EXPECT_EQ(out.lines[i].range, c.ranges[i]);
    }
    // The box of each kept line is the observation's.
    const auto out = PictureTextRecognizer::assemble(
        std::vector{observed("", 0, 0, 1, 1), observed("x", 0.1, 0.2, 0.3, 0.4)});
    // The empty observation is dropped, so index 0 is the line "x".
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].box, QRectF(0.1, 0.2, 0.3, 0.4));
}

QImage printedReceipt() {
    // Qt needs a running GUI application before it can handle fonts and draw text, so this comes
    // before the painter.
    qt_test::guiTestApp();
    QImage image(700, 420, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans Mono");
    // A size in pixels keeps the letters equally large whatever resolution the image reports; a
    // size in points would depend on it.
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The y given here is the baseline, counted downwards from the top of the image, unlike the
    // boxes that come back from the recognizer.
    painter.drawText(40, 60, "CORNER GROCERY");
    painter.drawText(40, 110, "MILK 2.49");
    painter.drawText(40, 160, "BREAD 3.10");
    painter.drawText(40, 210, "TOTAL 5.59");
    return image;
}

TEST(PictureTextRecognition, ReadsAPrintedReceiptAndNothingFromAGradient) {
    ocr::TesseractRecognizer tesseract;
    // The null cancellation also covers a read that nobody can cancel.
    const auto read = PictureTextRecognizer::recognize(printedReceipt(), tesseract, nullptr);
    const auto* out = std::get_if<PictureTextRecognizer::Output>(&read);
    ASSERT_TRUE(out);
    // Lines 50 px apart in a 28 px font: gaps of more than 0.8 line heights.
    EXPECT_EQ(out->text, u"CORNER GROCERY\n\nMILK 2.49\n\nBREAD 3.10\n\nTOTAL 5.59"_qs);
    ASSERT_EQ(out->lines.size(), 4u);
    // The last line's start depends on every separator before it, so cutting out its text shows
    // that the ranges kept pace with the text.
    EXPECT_EQ(out->text.sliced(out->lines[3].range.location, out->lines[3].range.length),
              u"TOTAL 5.59"_qs);
    // y grows upwards in the result, so the first printed line has the larger y.
    EXPECT_GT(out->lines[0].box.y(), out->lines[3].box.y());

    QImage gradient(600, 400, QImage::Format_ARGB32);
    // Alpha falls from 255 in the top row to 255 - 199 = 56 in the bottom one, so the picture also
    // takes the path that lays transparent pixels on white.
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgba(x * 255 / 600, y * 255 / 400, 128, 255 - y / 2));
    const auto none = PictureTextRecognizer::recognize(gradient, tesseract, nullptr);
    ASSERT_TRUE(std::holds_alternative<PictureTextRecognizer::Output>(none));
    // A picture without text is a successful read with an empty output, not a failure.
    EXPECT_EQ(std::get<PictureTextRecognizer::Output>(none), PictureTextRecognizer::Output{});
}

TEST(PictureTextRecognition, ACancelAtAnyPointIsACancelNotAFailure) {
    const QImage picture(40, 40, QImage::Format_Grayscale8);
    const ocr::Recognition failure{
        {}, ocr::RecognitionError{ocr::RecognitionError::Kind::failed, "broken"}};
    const ocr::Recognition found{{observed("x", 0.1, 0.1, 0.1, 0.1)}, std::nullopt};
    struct Case {
        const char* name;
        bool cancelBefore;
        bool cancelWhileRunning;
        // The two cases with false show that `recognize` looks at the cancellation again after the
        // call, whether the answer was a failure or a success.
        bool polls;
        ocr::Recognition answer;
        int calls;
        // 0 is `Output`, 1 `Failed` and 2 `ReadCancelled`; the numbers follow the order of the
        // `Result` variant and have to change with it.
        int expected;  // index of the result's alternative
    };
    // A cancel before the start expects 0 calls, because `recognize` returns before it reaches the
    // recognizer; the other cases expect exactly one.
    const std::vector<Case> cases = {
        {"before start", true, false, true, found, 0, 2},
        {"while running", false, true, true, found, 1, 2},
        {"after a failure", false, true, false, failure, 1, 2},
        {"after a success", false, true, false, found, 1, 2},
        {"a failure alone", false, false, true, failure, 1, 1},
        {"no cancel", false, false, true, found, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fake and cancellation are new for each case, so neither a call count nor a cancel
        // carries over.
        ocr::FakeTextRecognizer fake;
        fake.setAnswer(c.answer);
        fake.setPollsCancellation(c.polls);
        auto cancellation = ReadCancellation::make();
        if (c.cancelBefore) cancellation->cancel();
        // The hook cancels inside the recognizer call, which puts the cancel between the two
        // checks that `recognize` makes itself.
        if (c.cancelWhileRunning)
            fake.setBeforeAnswer(
                [cancellation](const ocr::RecognitionOptions&) { cancellation->cancel(); });
        const auto result = PictureTextRecognizer::recognize(picture, fake, cancellation);
        EXPECT_EQ(fake.calls(), c.calls);
        EXPECT_EQ(static_cast<int>(result.index()), c.expected);
    }
}

// A two-page source: page 1 "Invoice 2024\nTotal 12.50" at 0, page 2
// "Dear Sir\nThanks" at 26, all recognized.
struct Paged {
    // Page 1 takes 12 + 1 + 11 = 24 units, the "\n\n" between the pages 2, and page 2 takes 8 + 1
    // + 6 = 15.
    QString text = u"Invoice 2024\nTotal 12.50\n\nDear Sir\nThanks"_qs;
    // These ranges count from the start of the whole text. Each id equals the line's position,
    // which the test below uses to look up a line by its id.
    std::vector<AssistOCRLine> lines = {
        {0, u"Invoice 2024"_qs, u"Invoice 2024"_qs, {0, 12}, QRectF(10, 700, 100, 12), 1},
        {1, u"Total 12.50"_qs, u"Total 12.50"_qs, {13, 11}, QRectF(10, 680, 100, 12), 1},
        {2, u"Dear Sir"_qs, u"Dear Sir"_qs, {26, 8}, QRectF(10, 700, 80, 12), 2},
        {3, u"Thanks"_qs, u"Thanks"_qs, {35, 6}, QRectF(10, 680, 60, 12), 2},
    };
    // The recognized lines count from the start of their page: "Thanks" is at 35 in the text and
    // at 35 - 26 = 9 here.
    std::optional<std::vector<AssistPageSpan>> pages = std::vector<AssistPageSpan>{
        {1, {0, 24}, std::vector<AssistRecognizedLine>{{{0, 12}, {}}, {{13, 11}, {}}}, {}, {}},
        {2, {26, 15}, std::vector<AssistRecognizedLine>{{{0, 8}, {}}, {{9, 6}, {}}}, {}, {}},
    };
};

// Reduces lines to their ranges, so a case can list plain numbers; the overload below does the
// same for recognized lines.
std::vector<TextRange> rangesOf(const std::vector<AssistOCRLine>& lines) {
    std::vector<TextRange> out;
    for (const auto& line : lines) out.push_back(line.range);
    return out;
}

std::vector<TextRange> rangesOf(const std::vector<AssistRecognizedLine>& lines) {
    std::vector<TextRange> out;
    for (const auto& line : lines) out.push_back(line.range);
    return out;
}

TEST(OCRLineEditApply, KeepsEveryRangeValid) {
    struct Case {
        const char* name;
        int id;
        QString replacement;
        QString text;
        std::vector<TextRange> lines;
        TextRange page1, page2;
        std::vector<TextRange> page1Lines, page2Lines;
    };
    // "Dear" for "Dear Sir" gives a delta of 4 - 8 = -4: "Thanks" moves from 35 to 31 in the text
    // and from 9 to 5 in its page, and page 2 shrinks from 15 to 11. Page 1 ends at 24, before the
    // edit at 26, and keeps its range.
    const std::vector<Case> cases = {
        {"same length",
         1,
         u"Total 12.80"_qs,
         u"Invoice 2024\nTotal 12.80\n\nDear Sir\nThanks"_qs,
         {{0, 12}, {13, 11}, {26, 8}, {35, 6}},
         {0, 24},
         {26, 15},
         {{0, 12}, {13, 11}},
         {{0, 8}, {9, 6}}},
        {"one unit more on page 1",
         0,
         u"Invoice 20245"_qs,
         u"Invoice 20245\nTotal 12.50\n\nDear Sir\nThanks"_qs,
         {{0, 13}, {14, 11}, {27, 8}, {36, 6}},
         {0, 25},
         {27, 15},
         {{0, 13}, {14, 11}},
         {{0, 8}, {9, 6}}},
        {"four units fewer on page 2",
         2,
         u"Dear"_qs,
         u"Invoice 2024\nTotal 12.50\n\nDear\nThanks"_qs,
         {{0, 12}, {13, 11}, {26, 4}, {31, 6}},
         {0, 24},
         {26, 11},
         {{0, 12}, {13, 11}},
         {{0, 4}, {5, 6}}},
        {"one unit more on the last line of page 2",
         3,
         u"Thanks!"_qs,
         u"Invoice 2024\nTotal 12.50\n\nDear Sir\nThanks!"_qs,
         {{0, 12}, {13, 11}, {26, 8}, {35, 7}},
         {0, 24},
         {26, 16},
         {{0, 12}, {13, 11}},
         {{0, 8}, {9, 7}}},
    };
    // One source serves every case, since `apply` changes copies and leaves its arguments alone.
    const Paged source;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = OCRLineEdit::apply(source.text, source.lines, source.pages,
                                               std::nullopt, c.id, c.replacement);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.text);
        EXPECT_EQ(rangesOf(result->lines), c.lines);
        // Each range must still cut out exactly its line's text. The original has to survive the
        // edit, because `mark` compares against it.
        for (const AssistOCRLine& line : result->lines) {
            EXPECT_EQ(result->text.sliced(line.range.location, line.range.length), line.text);
            EXPECT_EQ(line.original, source.lines[std::size_t(line.id)].original);
            EXPECT_EQ(line.box, source.lines[std::size_t(line.id)].box);
        }
        ASSERT_TRUE(result->pages);
        EXPECT_EQ((*result->pages)[0].range, c.page1);
        EXPECT_EQ((*result->pages)[1].range, c.page2);
        EXPECT_EQ(rangesOf(*(*result->pages)[0].recognizedLines), c.page1Lines);
        EXPECT_EQ(rangesOf(*(*result->pages)[1].recognizedLines), c.page2Lines);
        // No picture lines went in, so none may come out.
        EXPECT_FALSE(result->imageLines);
    }
}

TEST(OCRLineEditApply, PictureLinesUnknownLinesAndTheWayBack) {
    const QString text = u"Invoice 2024\nTotal 12.50"_qs;
    const std::vector<AssistOCRLine> lines = {
        {0, u"Invoice 2024"_qs, u"Invoice 2024"_qs, {0, 12}, {}, std::nullopt},
        {1, u"Total 12.50"_qs, u"Total 12.50"_qs, {13, 11}, {}, std::nullopt},
    };
    // Without pages these ranges count from the start of the text, so they match those of `lines`.
    const std::vector<AssistRecognizedLine> image = {{{0, 12}, {}}, {{13, 11}, {}}};

    const auto longer =
        OCRLineEdit::apply(text, lines, std::nullopt, image, 0, u"Invoice 20245"_qs);
    ASSERT_TRUE(longer);
    EXPECT_FALSE(longer->pages);
    // The edited line grows from 12 to 13 units and the next one moves from 13 to 14.
    EXPECT_EQ(rangesOf(*longer->imageLines), (std::vector<TextRange>{{0, 13}, {14, 11}}));

    // Corrected back to what was recognized: applied like any other edit,
    // and no longer a correction for `mark`.
    const auto back = OCRLineEdit::apply(longer->text, longer->lines, std::nullopt,
                                         longer->imageLines, 0, u"Invoice 2024"_qs);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, text);
    // Whole lines are compared, ranges included: the +1 of the first edit and the -1 of the second
    // must cancel out.
    EXPECT_EQ(back->lines, lines);
    EXPECT_EQ(*back->imageLines, image);
    AssistPassage passage;
    // Covers the whole text, so it would be marked if either line still counted as corrected.
    passage.range = {0, 24};
    EXPECT_FALSE(OCRLineEdit::mark({passage}, back->lines)[0].correctedByYou);

    // The same text again changes nothing.
    const auto same = OCRLineEdit::apply(text, lines, std::nullopt, image, 1, u"Total 12.50"_qs);
    // An unchanged text still gives a result; an empty optional is kept for edits that cannot be
    // applied.
    ASSERT_TRUE(same);
    EXPECT_EQ(same->text, text);
    EXPECT_EQ(same->lines, lines);

    EXPECT_FALSE(OCRLineEdit::apply(text, lines, std::nullopt, image, 7, u"x"_qs));
    std::vector<AssistOCRLine> stale = lines;
    // 20 + 11 = 31, while the text has 24 units.
    stale[1].range = {20, 11};  // past the end of the text
    EXPECT_FALSE(OCRLineEdit::apply(text, stale, std::nullopt, image, 1, u"x"_qs));
    // -1 + 3 = 2 would fit the text, so the negative start has to be refused by its own check.
    stale[1].range = {-1, 3};
    EXPECT_FALSE(OCRLineEdit::apply(text, stale, std::nullopt, image, 1, u"x"_qs));
}

TEST(OCRLineEditMark, MarksPassagesThatOverlapACorrection) {
    auto passage = [](qsizetype location, qsizetype length) {
        AssistPassage p;
        p.range = {location, length};
        return p;
    };
    // The passages cover 0 to 20, 20 to 40, 40 to 45 and 50 to 55; the first three adjoin, which
    // puts the line ends below right on their borders.
    std::vector<AssistPassage> passages = {passage(0, 20), passage(20, 20), passage(40, 5),
                                           passage(50, 5)};
    passages[3].correctedByYou = true;  // marked earlier: never cleared
    passages[3].originalExcerpt = u"earlier"_qs;
    // The first string is the original, the second the current text. `mark` does not look into the
    // passages' text, so the range lengths need not match the strings.
    const std::vector<AssistOCRLine> lines = {
        {0, u"Totl"_qs, u"Total"_qs, {15, 10}, {}, 1},  // straddles the first two passages
        {1, u"same"_qs, u"same"_qs, {0, 4}, {}, 1},     // not corrected
        {2, u"Tx"_qs, u"Tax"_qs, {35, 5}, {}, 1},       // ends where the third passage starts
    };
    const auto marked = OCRLineEdit::mark(passages, lines);
    EXPECT_TRUE(marked[0].correctedByYou);
    EXPECT_EQ(marked[0].originalExcerpt, u"Totl"_qs);
    EXPECT_TRUE(marked[1].correctedByYou);
    // Two corrected lines reach into 20 to 40, one up to 25 and one from 35, so both originals are
    // listed in line order.
    EXPECT_EQ(marked[1].originalExcerpt, u"Totl\nTx"_qs);
    EXPECT_EQ(marked[2], passages[2]);
    EXPECT_EQ(marked[3], passages[3]);
    // The subspan holds just the uncorrected line, so the passages come back unchanged, the
    // earlier mark included.
    EXPECT_EQ(OCRLineEdit::mark(passages, std::span(lines).subspan(1, 1)), passages);
}

}  // namespace
}  // namespace tarnix::assist
