/*
 * Checks the texts, equality and hashing of the assistant's value types through tables of rows:
 * each loop fills a value from a row, calls one method and compares the result with the literal
 * expected. The expected strings are the exact wording, so changing a phrase or separator in the
 * code means changing the rows here too. Rows that expect grouped digits run under a LocaleScope,
 * because those texts follow the process-wide default locale. Failures in several loops print the
 * row's name or input, which tells rows apart that share one assertion.
 */
#include <gtest/gtest.h>
#include <QHash>
#include <QLocale>

#include <vector>

#include "assist/sources/assist_backend.h"
#include "assist/sources/assist_coverage.h"
#include "assist/sources/assist_source.h"
#include "assist/sources/assist_turn.h"

namespace tarnix::assist {
namespace {

// Sets the default locale for one test and restores it after.
class LocaleScope {
  public:
    // By the time this body runs, saved_ already holds the previous default, since members are
    // initialized before the constructor body.
    explicit LocaleScope(const char* name) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    // Runs even when an ASSERT leaves the test early, so a changed locale does not leak into the
    // tests that follow.
    ~LocaleScope() { QLocale::setDefault(saved_); }

  private:
    // Default construction copies the default locale of that moment, so this needs no initializer.
    // It must stay a member with default initialization: assigned after setDefault, it would save
    // the new locale instead of the old one.
    QLocale saved_;
};

// Covers each form of the phrase: none, one page, a run, and a list. {3, 4, 5} is a run and gets a
// dash, while {2, 4} has a gap and is spelled out although it also has only a first and a last
// page.
TEST(AssistSourceTest, DescribeNamesPages) {
    struct Case {
        std::vector<int> pages;
        const char16_t* text;
    };
    const Case cases[] = {
        {{}, u""},
        {{4}, u"page 4"},
        {{3, 4, 5}, u"pages 3–5"},
        {{2, 5, 9}, u"pages 2, 5 and 9"},
        {{2, 4}, u"pages 2 and 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssistPageSpan::describe(c.pages), QString::fromUtf16(c.text));
}

// Builds a page with just the fields coverageNote() reads: its number and whether recognition
// supplied its text.
AssistPageSpan page(int number, bool recognized = false) {
    AssistPageSpan span;
    span.number = number;
    // An empty list is enough, because presence of the optional marks a recognized page, not the
    // number of lines in it.
    if (recognized) span.recognizedLines = std::vector<AssistRecognizedLine>{};
    return span;
}

// Each row sets the five fields the note is built from and gives the whole note, or nullopt when
// there is nothing to report. The rows with several parts also fix their order and the "; "
// between them.
TEST(AssistSourceTest, CoverageNoteNamesWhatWasNotRead) {
    struct Case {
        const char* name;
        bool truncated;
        std::optional<std::vector<AssistPageSpan>> pages;
        std::optional<int> pageCount;
        std::vector<int> withoutText;
        std::vector<int> notRecognized;
        std::optional<QString> note;
    };
    std::vector<AssistPageSpan> eighty;
    // Only page 7 is recognized, so the truncated row must yield two notes: the range 1–80, taken
    // from the last page's number, and the remark about page 7.
    for (int n = 1; n <= 80; ++n) eighty.push_back(page(n, n == 7));
    // In the row with pages {2, 4, 5, 9} without text and {5, 9} not recognized, each page may
    // appear once: 2 and 4 in the "no text was recognized" part, 5 and 9 in the "were not
    // recognized" part. The row with {3} in both lists shows that the first part vanishes when
    // nothing is left for it.
    const Case cases[] = {
        {"nothing to note", false, std::nullopt, std::nullopt, {}, {}, std::nullopt},
        {"truncated plain text",
         true,
         std::nullopt,
         std::nullopt,
         {},
         {},
         u"only the first 2 MB was read"_qs},
        {"truncated, page count unknown",
         true,
         std::vector{page(1), page(2)},
         std::nullopt,
         {},
         {},
         u"only the first 2 MB was read"_qs},
        {"truncated 120-page document",
         true,
         eighty,
         120,
         {},
         {},
         u"only pages 1–80 of 120 were read; page 7 has no text layer; its text was recognized "
         u"from the "
         u"page image and may contain recognition errors"_qs},
        {"several recognized pages",
         false,
         std::vector{page(1, true), page(2, true)},
         2,
         {},
         {},
         u"pages 1–2 have no text layer; their text was recognized from the page image and may "
         u"contain "
         u"recognition errors"_qs},
        {"one page without text",
         false,
         std::vector{page(1), page(2)},
         2,
         {2},
         {},
         u"page 2 has no text layer and no text was recognized on it"_qs},
        {"pages without text and not recognized",
         false,
         std::nullopt,
         9,
         {2, 4, 5, 9},
         {5, 9},
         u"pages 2 and 4 have no text layer and no text was recognized on them; pages 5 and 9 have "
         u"no "
         u"text layer and were not recognized (Tarnix recognizes at most 50 scanned pages per "
         u"document, "
         u"for at most 90 seconds)"_qs},
        {"one page not recognized",
         false,
         std::nullopt,
         3,
         {3},
         {3},
         u"page 3 has no text layer and was not recognized (Tarnix recognizes at most 50 scanned "
         u"pages "
         u"per document, for at most 90 seconds)"_qs},
    };
    for (const Case& c : cases) {
        AssistSource source;
        source.truncated = c.truncated;
        source.pages = c.pages;
        source.pageCount = c.pageCount;
        source.pagesWithoutText = c.withoutText;
        source.pagesNotRecognized = c.notRecognized;
        // Compares optionals, so an absent note and a present but empty one would count as
        // different.
        EXPECT_EQ(source.coverageNote(), c.note) << c.name;
    }
}

// A picture outranks the kind: the same selection from Mail is editable without an image and
// locked with one, and its label changes as well. The comparisons after the loop show that the
// payload, not just the case, takes part in equality.
TEST(AssistSourceTest, KindLabelsAndEditing) {
    struct Case {
        AssistSourceKind kind;
        bool withImage;
        const char* label;
        bool editable;
    };
    const Case cases[] = {
        {AssistSourceKind::selection(u"Mail"_qs), false, "selection from Mail", true},
        {AssistSourceKind::selection(u"Mail"_qs), true, "text recognized from an image", false},
        {AssistSourceKind::document(QUrl(u"file:///tmp/a.pdf"_qs)), false, "document", false},
        {AssistSourceKind::pasted(), false, "pasted text", true},
        {AssistSourceKind::clipboard(), true, "text recognized from an image", false},
        {AssistSourceKind::calculation(), false, "calculation by Tarnix", false},
        {AssistSourceKind::comparison(), false, "comparison by Tarnix", false},
        {AssistSourceKind::converted(), false, "text converted by Tarnix", true},
        {AssistSourceKind::check(), false, "requirements check by Tarnix", false},
    };
    for (const Case& c : cases) {
        AssistSource source;
        source.kind = c.kind;
        // A default image without data suffices, since only the presence of the optional is
        // tested.
        if (c.withImage) source.image = AssistImage{};
        EXPECT_EQ(source.kindLabel(), QString::fromUtf8(c.label));
        EXPECT_EQ(source.isEditable(), c.editable) << c.label;
    }
    EXPECT_NE(AssistSourceKind::selection(u"Mail"_qs), AssistSourceKind::selection(u"Notes"_qs));
    EXPECT_NE(AssistSourceKind::document(QUrl(u"file:///a"_qs)),
              AssistSourceKind::document(QUrl(u"file:///b"_qs)));
}

// Each row gives both labels for one passage. Without a page they are identical; with a page,
// lineLabel() leaves out the line numbers and detailLabel() leaves out the remark about a
// correction, as the row for page 3 with all three flags set shows.
TEST(AssistPassageTest, LocationLabels) {
    struct Case {
        int lineStart, lineEnd;
        std::optional<int> page;
        bool recognized, table, corrected;
        const char16_t* lineLabel;
        const char16_t* detailLabel;
    };
    const Case cases[] = {
        {12, 12, std::nullopt, false, false, false, u"line 12", u"line 12"},
        {4, 9, std::nullopt, false, false, false, u"lines 4–9", u"lines 4–9"},
        {2, 2, std::nullopt, true, true, true, u"recognized line 2, table, corrected by you",
         u"recognized line 2, table, corrected by you"},
        {4, 9, 3, true, true, true, u"page 3, recognized text, table, corrected by you",
         u"page 3, table, recognized lines 4–9"},
        {40, 52, 3, false, true, false, u"page 3, table", u"page 3, table, extracted lines 40–52"},
        {1, 1, 8, false, false, false, u"page 8", u"page 8, extracted line 1"},
    };
    for (const Case& c : cases) {
        AssistPassage p;
        p.lineStart = c.lineStart;
        p.lineEnd = c.lineEnd;
        p.page = c.page;
        p.recognized = c.recognized;
        p.isTable = c.table;
        p.correctedByYou = c.corrected;
        EXPECT_EQ(p.lineLabel(), QString::fromUtf16(c.lineLabel));
        EXPECT_EQ(p.detailLabel(), QString::fromUtf16(c.detailLabel));
    }
}

// Equality is defaulted but the hash lists its fields by hand, so a field can be forgotten there
// without a compile error; this guards the excerpt.
TEST(AssistPassageTest, OriginalExcerptCountsForEqualityAndHash) {
    AssistPassage a;
    a.id = u"P1"_qs;
    AssistPassage b = a;
    b.originalExcerpt = u"recognized"_qs;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    AssistPassage empty = a;
    empty.originalExcerpt = QString();
    EXPECT_NE(qHash(a), qHash(empty));  // present but empty differs from absent
    // Equal values must hash alike, or lookups in a hash table would miss a copy of a stored key.
    EXPECT_EQ(qHash(a), qHash(AssistPassage(a)));
}

// The byte counts sit on the rounding edges: 1535 + 512 = 2047 gives 1 KB and 1536 + 512 = 2048
// gives 2 KB, while 100 bytes would round to 0 and is raised to 1. The German rows differ only in
// the grouping mark; the words stay English.
TEST(AssistImageTest, SizeDescriptionInTheUsersLocale) {
    struct Case {
        const char* locale;
        qsizetype bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        {"en_US", 100, u"JPEG, 1,568 × 1,045 pixels, 1 KB"},
        {"en_US", 1535, u"JPEG, 1,568 × 1,045 pixels, 1 KB"},
        {"en_US", 1536, u"JPEG, 1,568 × 1,045 pixels, 2 KB"},
        {"en_US", 2'000'000, u"JPEG, 1,568 × 1,045 pixels, 1,953 KB"},
        {"de_DE", 1536, u"JPEG, 1.568 × 1.045 pixels, 2 KB"},
        {"de_DE", 2'000'000, u"JPEG, 1.568 × 1.045 pixels, 1.953 KB"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each row's locale is undone before the next row sets
        // its own.
        LocaleScope scope(c.locale);
        AssistImage image;
        // Only the length counts here; the bytes are never decoded as a picture.
        image.data = QByteArray(c.bytes, 'x');
        image.pixelWidth = 1568;
        image.pixelHeight = 1045;
        EXPECT_EQ(image.sizeDescription(), QString::fromUtf16(c.text))
            << c.locale << ' ' << c.bytes;
    }
}

// The strategy picks the wording in the parentheses, and each further remark depends on its own
// counter or flag. The matched row reports two dropped page passages without the "asked about this
// page" remark, so those two are independent. Counts also choose singular or plural: "1 passage
// just cited" against "3 passages just cited".
TEST(AssistCoverageTest, SummaryByStrategyAndNotes) {
    struct Case {
        AssistSourceCoverage::Strategy strategy;
        int sent, total;
        int keptCited, droppedCited;
        bool keptOpen, droppedOpen, askedAboutPage;
        int droppedPage;
        const char* text;
    };
    using S = AssistSourceCoverage::Strategy;
    const Case cases[] = {
        {S::all, 1, 1, 0, 0, false, false, false, 0, "Report (all)"},
        {S::all, 7, 7, 0, 0, false, false, false, 0, "Report (all 7 passages)"},
        {S::matched, 3, 40, 1, 0, false, false, false, 2,
         "Report (3 of 40 passages, matched to the question); kept the passages just cited; 2 "
         "passages of "
         "this page did not fit"},
        {S::leading, 5, 1200, 0, 1, false, false, false, 0,
         "Report (first 5 of 1,200 passages; none matched the question); 1 passage just cited did "
         "not fit"},
        {S::pinned, 4, 9, 0, 3, false, false, false, 0,
         "Report (4 of 9 passages, in order); 3 passages just cited did not fit"},
        {S::kept, 2, 9, 2, 0, true, false, false, 0,
         "Report (2 of 9 passages); kept the passages just cited; kept the passage open in the "
         "inspector"},
        {S::kept, 2, 9, 0, 0, false, true, true, 1,
         "Report (2 of 9 passages); the passage open in the inspector did not fit; asked about "
         "this page; "
         "1 passage of this page did not fit"},
    };
    // Fixes the grouping in "1,200"; under another default locale that row would not match.
    LocaleScope scope("en_US");
    for (const Case& c : cases) {
        AssistSourceCoverage coverage;
        coverage.sourceTitle = u"Report"_qs;
        coverage.strategy = c.strategy;
        coverage.sentPassages = c.sent;
        coverage.totalPassages = c.total;
        coverage.keptCited = c.keptCited;
        coverage.droppedCited = c.droppedCited;
        coverage.keptOpenPassage = c.keptOpen;
        coverage.droppedOpenPassage = c.droppedOpen;
        coverage.askedAboutPage = c.askedAboutPage;
        coverage.droppedPagePassages = c.droppedPage;
        EXPECT_EQ(coverage.summary(), QString::fromUtf8(c.text));
    }
}

// Decides whether a destination string names this machine. Numeric loopback needs exactly four
// parts, each at most 255, with an optional port, so three parts, five parts or a part of 256 are
// rejected. "localhost" matches in any letter case, but "This Mac" must match exactly, and a
// string with a scheme in front does not count.
TEST(AssistBackendTest, DestinationsOnThisComputer) {
    struct Case {
        const char* destination;
        bool onThisComputer;
    };
    const Case cases[] = {
        {"This computer", true},
        {"This Mac", true},
        {"this mac", false},
        {"localhost", true},
        {"localhost:11434", true},
        {"LOCALHOST:11434", true},
        {"127.0.0.1:1234", true},
        {"127.4.5.6", true},
        {"127.255.255.255:80", true},
        {"[::1]:8080", true},
        {"::1", true},
        {"192.168.1.4:11434", false},
        {"10.0.0.5", false},
        // A host name that merely begins like a loopback address is elsewhere.
        {"127.0.0.1.example.net:80", false},
        {"127.evil.com", false},
        {"127.0.0.256", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"localhost.example.net", false},
        {"[fe80::1]:8080", false},
        {"http://127.0.0.1:11434", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssistBackendDescriptor::isOnThisComputer(QString::fromUtf8(c.destination)),
                  c.onThisComputer)
            << c.destination;
}

// A label joins the mode, the name and, if there is one, the model; the destination does not
// appear in it. The chip appends the window to that label.
TEST(AssistBackendTest, LabelsAndStatusChip) {
    LocaleScope scope("en_US");
    AssistBackendDescriptor device{
        AssistMode::local, u"On-device model"_qs, {}, thisComputerDestination(), false};
    EXPECT_EQ(device.label(), u"Local AI · On-device model"_qs);
    AssistBackendDescriptor ollama{AssistMode::local, u"Ollama"_qs, u"llama3.2"_qs,
                                   u"localhost:11434"_qs, false};
    EXPECT_EQ(ollama.label(), u"Local AI · Ollama · llama3.2"_qs);
    AssistBackendDescriptor cloud = ollama;
    // Changes the mode alone, so the prefix "Cloud AI" is shown to come from the mode and not from
    // the name or destination.
    cloud.mode = AssistMode::cloud;
    EXPECT_EQ(cloud.label(), u"Cloud AI · Ollama · llama3.2"_qs);

    struct Case {
        AssistWindowReport window;
        const char16_t* chip;
    };
    // A window of zero or less reads as unavailable whatever the flag says. For a positive size
    // the flag decides whether the remark that the window was not reported is added.
    const Case cases[] = {
        {{0, true}, u"Local AI · Ollama · llama3.2 · context window unavailable"},
        {{0, false}, u"Local AI · Ollama · llama3.2 · context window unavailable"},
        {{-5, true}, u"Local AI · Ollama · llama3.2 · context window unavailable"},
        {{8192, true}, u"Local AI · Ollama · llama3.2 · 8,192-token window"},
        {{4096, false},
         u"Local AI · Ollama · llama3.2 · 4,096-token window · the window was not reported"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssistStatusText::chip(ollama, c.window), QString::fromUtf16(c.chip));
    EXPECT_EQ(AssistStatusText::chip(device, {8192, true}),
              u"Local AI · On-device model · 8,192-token window"_qs);
}

// An error carries its message and an ordered list of recoveries, and the order given is the order
// kept.
TEST(AssistBackendTest, ErrorsAndRecoveries) {
    const AssistError error{AssistError::Kind::unreachable,
                            u"Ollama did not answer at localhost:11434."_qs,
                            {AssistRecovery::openAssistSettings(), AssistRecovery::retry()}};
    EXPECT_EQ(error.description(), error.message);
    EXPECT_EQ(error.recovery[0].title(), u"Open Assist Settings"_qs);
    EXPECT_EQ(error.recovery[1].title(), u"Try Again"_qs);
    const auto pane =
        AssistRecovery::openSystemSettings(QUrl(u"settings://privacy"_qs), u"Open Privacy"_qs);
    EXPECT_EQ(pane.title(), u"Open Privacy"_qs);
    // Same title, different address: the two are still unequal, so comparing recoveries by their
    // visible title would not be enough.
    EXPECT_NE(pane,
              AssistRecovery::openSystemSettings(QUrl(u"settings://other"_qs), u"Open Privacy"_qs));
    AssistError other = error;
    // Dropping one recovery makes the errors unequal although kind and message still agree.
    other.recovery.pop_back();
    EXPECT_NE(error, other);
    EXPECT_FALSE(AssistAvailability::unavailable(error).isAvailable());
    EXPECT_TRUE(AssistAvailability::available().isAvailable());
}

TEST(AssistTurnTest, ValuesCompareByTheirPayload) {
    EXPECT_EQ(AssistFinishReason::refused(), AssistFinishReason::refused());
    // Refused without text holds nullopt, refused with QString() holds a present, empty text;
    // equality keeps the two apart.
    EXPECT_NE(AssistFinishReason::refused(), AssistFinishReason::refused(QString()));
    EXPECT_EQ(AssistStreamEvent::finished(AssistFinishReason::complete()),
              AssistStreamEvent::finished(AssistFinishReason::complete()));
    EXPECT_NE(AssistStreamEvent::finished(AssistFinishReason::complete()),
              AssistStreamEvent::finished(AssistFinishReason::truncated()));
    EXPECT_NE(AssistTurn::State::stopped(u"a"_qs), AssistTurn::State::stopped(u"b"_qs));

    AssistTurn turn;
    for (int n = 1; n <= 5; ++n) {
        AssistPassage p;
        p.id = u"P"_qs + QString::number(n);
        p.text = u"first"_qs;
        turn.sentPassages.push_back(p);
    }
    // Adds a second passage with the id P3, placed after the first one. push_back may be given an
    // element of the same vector, even if it has to reallocate.
    turn.sentPassages.push_back(turn.sentPassages[2]);
    // Gives the duplicate a different text, so that the lookup below reveals which of the two it
    // returned: the earlier one.
    turn.sentPassages.back().text = u"second"_qs;
    EXPECT_FALSE(turn.passage(u"P7"_qs));
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(turn.passage(u"P3"_qs));
    EXPECT_EQ(turn.passage(u"P3"_qs)->text, u"first"_qs);
    AssistTurn waited = turn;
    // Even the waiting time takes part in equality, so two turns that differ only in it are
    // unequal.
    waited.waitingSeconds = 3;
    EXPECT_NE(turn, waited);
}

}  // namespace
}  // namespace tarnix::assist
