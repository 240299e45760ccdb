/*
 * Drives the brief reader through tables of short texts and compares each answer with the expected
 * value: page limits, file names, file types, sections and quoted phrases. The readers are called
 * as static functions and share no state, so rows and tests can run in any order. Where a table is
 * looped over, the row's text is streamed into the failure message, so a broken row can be found
 * without a debugger. One further test feeds long runs of underscores to the readers to show that
 * they finish and find nothing.
 */
#include <gtest/gtest.h>

#include "assist/check/brief_reader.h"
#include "assist/check/check_test_support.h"

namespace tarnix::assist {
namespace {

using R = AssistBriefReader;
using Strings = std::vector<QString>;

// The three values of a limit are the lower bound, the upper bound and a single stated count.
// Strict wording moves the bound by one, so "fewer than 6 pages" gives an upper bound of 5, while
// "fewer than 1 page" becomes a count of 1 rather than a bound of 0. A reversed range such as "10
// to 5 pages" is not a range, and just the 5 next to the unit survives.
TEST(BriefFormatsTest, PageLimits) {
    const auto none = std::nullopt;
    const struct {
        const char16_t* text;
        std::optional<AssistPageLimit> limit;
    } cases[] = {
        {u"between 8 and 10 pages", AssistPageLimit{8, 10, none}},
        {u"10 to 5 pages", AssistPageLimit{none, none, 5}},
        {u"at least 3 pages and no more than 10 pages", AssistPageLimit{3, 10, none}},
        {u"no more than 10 pages", AssistPageLimit{none, 10, none}},
        {u"a 5-page report", AssistPageLimit{none, none, 5}},
        {u"see 4 pages", none},
        {u"on 2 pages", none},
        {u"fewer than 6 pages", AssistPageLimit{none, 5, none}},
        {u"fewer than 1 page", AssistPageLimit{none, none, 1}},
        {u"two A4 sides maximum", AssistPageLimit{none, 2, none}},
        {u"a single page", AssistPageLimit{none, none, 1}},
        {u"0 pages", none},
        {u"twelve pages or fewer", AssistPageLimit{none, 12, none}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::pageLimits(QStringView(c.text)), c.limit)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(BriefFormatsTest, FileNamesAndPlaceholders) {
    const struct {
        const char16_t* text;
        Strings names;
        // The text with each found name replaced by one space. "Save it as " therefore ends in two
        // spaces, its own and the replacement.
        const char16_t* rest;
    } cases[] = {
        {u"Save it as Surname_Essay.docx", {u"Surname_Essay.docx"_qs}, u"Save it as  "},
        {u"Name it report.pdf, then REPORT.PDF again",
         {u"report.pdf"_qs},
         u"Name it  , then   again"},
        {u"Use [Name]-essay.pdf or e.g.pdf", {u"[Name]-essay.pdf"_qs}, u"Use   or e.g.pdf"},
        {u"See i.pdf and a.b-c.txt", {u"a.b-c.txt"_qs}, u"See i.pdf and  "},
        {u"the.pdfx file", {}, u"the.pdfx file"},
        {u"___.pdf", {}, u"___.pdf"},
    };
    // Names that differ just in case count once and keep their first spelling, yet both
    // occurrences leave the rest. Abbreviations such as "e.g.pdf", a one-letter stem and a stem
    // without letters stay in the text.
    for (const auto& c : cases) {
        const auto found = R::fileNames(QStringView(c.text));
        EXPECT_EQ(found.names, c.names) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(found.rest, QString::fromUtf16(c.rest))
            << QString::fromUtf16(c.text).toStdString();
    }

    // A placeholder word counts even when joined to other letters, as in "SurnameSmith.pdf", but
    // "Yourself.pdf" must not match merely because it begins with "Your".
    const struct {
        const char16_t* name;
        bool placeholder;
    } names[] = {
        {u"Surname_StudentID_Essay.docx", true},
        {u"[Name]-essay.pdf", true},
        {u"YourName.docx", true},
        {u"SurnameSmith.pdf", true},
        {u"essay_XXX.pdf", true},
        {u"Essay-final.docx", false},
        {u"Report.pdf", false},
        {u"Yourself.pdf", false},
        {u"studentid.pdf", true},
        {u"", false},
    };
    for (const auto& c : names)
        EXPECT_EQ(R::isPlaceholder(QStringView(c.name)), c.placeholder)
            << QString::fromUtf16(c.name).toStdString();
}

// A fill-in blank once made the file-name pattern backtrack without end; it
// must read like any other text. Every reader sees the same blanks.
TEST(BriefFormatsTest, BlanksToFillInReadAtOnce) {
    // Nothing here measures time: a pattern that backtracks badly shows up as a test that hangs.
    // Sixty characters are enough to expose exponential growth, and 2000 make slower polynomial
    // growth noticeable.
    for (const int n : {60, 2000}) {
        const QString underscores = u"Name: "_qs + QString(n, u'_') + u" Student number: "_qs;
        QString mixed;
        while (mixed.size() < n) mixed += u"__-_"_qs;
        // The ".pdfx" ending leads a pattern through the whole blank to something close to an
        // extension before it has to fail.
        for (const QString& text : {underscores, mixed, mixed + u".pdfx"_qs}) {
            EXPECT_TRUE(R::fileNames(text).names.empty()) << n;
            EXPECT_TRUE(R::lengthLimits(text).empty());
            EXPECT_FALSE(R::pageLimits(text).has_value());
            EXPECT_TRUE(R::dates(text).empty());
            EXPECT_TRUE(R::phrases(text).empty());
            // The result is dropped on purpose, as this call just has to return.
            R::checks(text, u"Structure"_qs);
        }
    }
    // A real name after a blank is still found.
    EXPECT_EQ(R::fileNames(QString(200, u'_') + u" then Essay_final.pdf"_qs).names,
              Strings{u"Essay_final.pdf"_qs});
}

TEST(BriefFormatsTest, FileTypes) {
    const struct {
        const char16_t* text;
        const char16_t* heading;
        // No value means the text states no file type, which is how "Word" as a unit of counting
        // must be read.
        std::optional<Strings> types;
    } cases[] = {
        {u"Submit as a PDF or Word document", nullptr, Strings{u"pdf"_qs, u"docx"_qs, u"doc"_qs}},
        {u"Word count: 2,000", nullptr, std::nullopt},
        {u"Submit a 2,000 Word essay", nullptr, std::nullopt},
        {u"Upload the .doc file", nullptr, Strings{u"doc"_qs}},
        {u"Upload the .DOCX file", nullptr, Strings{u"docx"_qs}},
        {u"PDF please", nullptr, std::nullopt},
        {u"PDF please", u"File format", Strings{u"pdf"_qs}},
        {u"Save in plain text or CSV, then PDF, pdf", nullptr,
         Strings{u"txt"_qs, u"csv"_qs, u"pdf"_qs}},
        {u"Send slides as PowerPoint and photos as JPEG", nullptr,
         Strings{u"pptx"_qs, u"ppt"_qs, u"jpg"_qs, u"jpeg"_qs}},
        {u"Submit it in pdf format or as a pdfx", nullptr, Strings{u"pdf"_qs}},
    };
    for (const auto& c : cases) {
        std::optional<QStringView> heading;
        // A null heading has to stay an empty optional. Wrapping it in a view would pass a heading
        // that is present but blank.
        if (c.heading) heading = QStringView(c.heading);
        EXPECT_EQ(R::fileTypes(QStringView(c.text), heading), c.types)
            << QString::fromUtf16(c.text).toStdString();
    }
    // The list keeps the order given, with commas between items and "or" before the last one.
    EXPECT_EQ(R::typeList({u"docx"_qs, u"doc"_qs, u"pdf"_qs}), u".docx, .doc or .pdf"_qs);
    EXPECT_EQ(R::typeList({u"docx"_qs, u"pdf"_qs}), u".docx or .pdf"_qs);
    EXPECT_EQ(R::typeList({u"pdf"_qs}), u".pdf"_qs);
    EXPECT_EQ(R::typeList({}), QString());
}

// A heading such as "Structure" lets the opening words of a line count as a section name, while
// "Background" does not. Without a heading the text itself must speak of sections or headings.
// Repeats that differ in case collapse to the first, and the seven-word item is too long to be a
// name.
TEST(BriefFormatsTest, Sections) {
    const struct {
        const char16_t* text;
        const char16_t* heading;
        Strings sections;
    } cases[] = {
        {u"Introduction (about 200 words)", u"Structure", {u"Introduction"_qs}},
        {u"Write 500 words", u"Structure", {}},
        {u"Methods – what you did", u"Required sections", {u"Methods"_qs}},
        {u"Results - the findings", u"Outline", {u"Results"_qs}},
        {u"Introduction (about 200 words)", u"Background", {}},
        {u"include a short Methods section", nullptr, {u"Methods"_qs}},
        {u"include a separate section", nullptr, {}},
        {u"Sections: Introduction, Method, Results",
         nullptr,
         {u"Introduction"_qs, u"Method"_qs, u"Results"_qs}},
        {u"Add a section titled “Ethics” and a heading called \"ethics\"", nullptr, {u"Ethics"_qs}},
        {u"Headings: one two three four five six seven, Summary", nullptr, {u"Summary"_qs}},
    };
    for (const auto& c : cases) {
        std::optional<QStringView> heading;
        if (c.heading) heading = QStringView(c.heading);
        EXPECT_EQ(R::sections(QStringView(c.text), heading), c.sections)
            << QString::fromUtf16(c.text).toStdString();
    }
}

// Quotation marks alone are not enough: "The motto" yields nothing, while "Use" or "Mention" does.
// The apostrophes in "don't" and "it's" must not be paired as quotes, and a phrase quoted twice in
// different marks is listed once.
TEST(BriefFormatsTest, QuotedPhrases) {
    const struct {
        const char16_t* text;
        Strings phrases;
    } cases[] = {
        {u"Use the phrase “climate resilience”", {u"climate resilience"_qs}},
        {u"The motto “climate resilience”", {}},
        {u"Use the phrase “?!”", {}},
        {u"Mention 'net zero', \"net zero\" and « carbon » and ‘scope 3’",
         {u"net zero"_qs, u"carbon"_qs, u"scope 3"_qs}},
        {u"Mention „Energiewende“ and don't quote it's", {u"Energiewende"_qs}},
        {u"Use “ padded ”", {u"padded"_qs}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::phrases(QStringView(c.text)), c.phrases)
            << QString::fromUtf16(c.text).toStdString();
}

}  // namespace
}  // namespace tarnix::assist
