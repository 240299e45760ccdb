#include "supervisor/pdf_text_extractor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/test_support.h"
#include "supervisor/pdf_test_support.h"

namespace tarnix::shell {
namespace {

class FakePages final : public platform::PdfPages {
  public:
    explicit FakePages(std::vector<QString> pages, bool locked = false)
        : pages_(std::move(pages)), locked_(locked) {}
    bool locked() const override { return locked_; }
    int pageCount() const override { return static_cast<int>(pages_.size()); }
    std::optional<QString> pageText(int i) const override {
        return pages_.at(static_cast<std::size_t>(i));
    }

  private:
    std::vector<QString> pages_;
    bool locked_;
};

std::string textOf(const PDFTextExtractor::Outcome& o) {
    const std::string* t = std::get_if<std::string>(&o);
    EXPECT_TRUE(t);
    return t ? *t : std::string();
}

TEST(PdfText, PagesAreJoinedWithinThePageLimit) {
    std::vector<QString> pages;
    std::string expected;
    for (int i = 1; i <= 600; ++i) {
        pages.push_back(QString::number(i));
        if (i <= 500) expected += (i > 1 ? "\n" : "") + std::to_string(i);
    }
    EXPECT_EQ(textOf(PDFTextExtractor::extract(FakePages(pages), 500, PDFTextExtractor::kUtf16Cap)),
              expected);
    // Pages without text add no empty lines; no text at all is the empty text.
    EXPECT_EQ(textOf(PDFTextExtractor::extract(FakePages({"a", "", "", "b", ""}), 500, 100)),
              "a\nb");
    EXPECT_EQ(textOf(PDFTextExtractor::extract(FakePages({"", ""}), 500, 100)), "");
    EXPECT_EQ(PDFTextExtractor::extract(FakePages({"secret"}, true), 500, 100),
              PDFTextExtractor::Outcome(PDFTextExtractor::Skip::locked));
}

TEST(PdfText, LimitsNeverCutACharacter) {
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");  // a surrogate pair
    // The UTF-16 limit falls inside the pair: the high surrogate goes too.
    EXPECT_EQ(textOf(PDFTextExtractor::extract(FakePages({"ab" + emoji + "c"}), 500, 3)), "ab");
    // The separator fits, the next page does not: the text stops after it.
    EXPECT_EQ(textOf(PDFTextExtractor::extract(FakePages({"abc", "def"}), 500, 4)), "abc\n");
    EXPECT_EQ(textOf(PDFTextExtractor::extract(FakePages({"abc", "def"}), 500, 5)), "abc\nd");
    // The UTF-8 limit falls inside "é": it is dropped and extraction stops.
    const QString big =
        QString(PDFTextExtractor::kUtf8Cap - 1, u'a') + QString::fromUtf8("\xc3\xa9");
    const std::string text =
        textOf(PDFTextExtractor::extract(FakePages({big, "more"}), 500, 1 << 30));
    EXPECT_EQ(text.size(), static_cast<std::size_t>(PDFTextExtractor::kUtf8Cap - 1));
    EXPECT_EQ(text.back(), 'a');

    EXPECT_EQ(PDFTextExtractor::prefixUTF8(QString::fromUtf8("a\xe2\x82\xac"), 3), "a");
    EXPECT_EQ(PDFTextExtractor::prefixUTF8(QString::fromUtf8("a\xe2\x82\xac"), 4),
              QString::fromUtf8("a\xe2\x82\xac"));
    EXPECT_EQ(PDFTextExtractor::prefixUTF8("abc", -1), "");
    EXPECT_EQ(PDFTextExtractor::prefixUTF16(emoji, 1), "");
    EXPECT_EQ(PDFTextExtractor::prefixUTF16("abc", 0), "");
    EXPECT_EQ(PDFTextExtractor::prefixUTF16("abc", 9), "abc");
}

TEST(PdfText, FilesAnswerTextOrSkip) {
    enginetest::TempDir dir;
    const std::string pdf = dir.path() + "/one.pdf";
    std::ofstream(pdf, std::ios::binary) << testing::onePagePdf("quokka meadow");
    const auto stamp = PDFTextExtractor::stamp(pdf);
    ASSERT_TRUE(stamp);
    const PDFTextExtractor::Outcome outcome = PDFTextExtractor::extractFile(pdf, {});
    const std::string text = textOf(outcome);
    EXPECT_NE(text.find("quokka meadow"), std::string::npos) << text;
    EXPECT_EQ(PDFTextExtractor::answer(pdf, stamp, outcome),
              "TEXT " + std::to_string(stamp->mtimeNs) + " " + std::to_string(stamp->size) + " " +
                  std::to_string(text.size()) + " " + pdf + "\n" + text);

    // Not a PDF, missing, too large, too slow: skipped.
    const std::string fake = dir.path() + "/fake.pdf";
    std::ofstream(fake) << "%PDF-1.4 nothing";
    EXPECT_TRUE(
        std::holds_alternative<PDFTextExtractor::Skip>(PDFTextExtractor::extractFile(fake, {})));
    const std::string gone = dir.path() + "/gone.pdf";
    EXPECT_EQ(PDFTextExtractor::answer(gone, PDFTextExtractor::stamp(gone),
                                       PDFTextExtractor::extractFile(gone, {})),
              "PDFSKIP 0 0 " + gone + "\n");
    // A link where the PDF was: never followed; the answer carries the
    // link's own stamp, not the file's it points to.
    const std::string link = dir.path() + "/link.pdf";
    ASSERT_EQ(::symlink(pdf.c_str(), link.c_str()), 0);
    std::optional<PDFTextExtractor::Stamp> read;
    EXPECT_EQ(PDFTextExtractor::extractFile(link, {}, &read),
              PDFTextExtractor::Outcome(PDFTextExtractor::Skip::unopenable));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size, pdf.size()) << "the link's length, its target's name";
    read.reset();
    EXPECT_EQ(textOf(PDFTextExtractor::extractFile(pdf, {}, &read)), text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mtimeNs, stamp->mtimeNs);
    EXPECT_EQ(read->size, stamp->size);
    // Not a PDF by its first kilobyte (a file of zeros): refused before the
    // document reader is asked; a header after some leading bytes still reads.
    const std::string zeros = dir.path() + "/zeros.pdf";
    std::ofstream(zeros, std::ios::binary) << std::string(1 << 20, '\0');
    EXPECT_EQ(PDFTextExtractor::extractFile(zeros, {}),
              PDFTextExtractor::Outcome(PDFTextExtractor::Skip::unopenable));
    const std::string padded = dir.path() + "/padded.pdf";
    std::ofstream(padded, std::ios::binary)
        << std::string(900, ' ') << testing::onePagePdf("wallaby scrub");
    EXPECT_NE(textOf(PDFTextExtractor::extractFile(padded, {})).find("wallaby"), std::string::npos);
    EXPECT_FALSE(PDFTextExtractor::hasHeader(std::string(1024, ' ') + "%PDF-1.7"));

    PDFTextExtractor::Limits small;
    small.maxFileBytes = 10;
    EXPECT_EQ(PDFTextExtractor::extractFile(pdf, small),
              PDFTextExtractor::Outcome(PDFTextExtractor::Skip::tooLarge));
    PDFTextExtractor::Limits late;
    late.timeLimit = std::chrono::milliseconds(-1);
    EXPECT_EQ(PDFTextExtractor::extractFile(pdf, late),
              PDFTextExtractor::Outcome(PDFTextExtractor::Skip::timedOut));
}

}  // namespace
}  // namespace tarnix::shell
