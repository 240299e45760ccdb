/*
 * Checks the text host through its public surface: each test hands a text to a live host, then
 * reads back the banner, gutter, pill, cursor or clipboard. Most expectations rest on three sets
 * of positions, those in the given text, in the text after its line breaks become LF, and in the
 * view when long lines are broken into pieces. A text must be shown before a find, a scroll or a
 * copy, since these act on what the view holds. The last test needs no host and covers the banner
 * alone.
 */
#include "preview/ui/text_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTest>
#include <QTextCursor>

#include "preview/ui/preview_chrome.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

// GoogleTest builds a new fixture for each test, so finds, wrap choice and banner flags never
// carry over from one test to the next; the clipboard, which belongs to the application, does.
class TextHostTest : public ::testing::Test {
  protected:
    TextHostTest() {
        host.resize(500, 400);
        // The host's own `show` takes a text and hides the widget's `show`, so the base class must
        // be named to make the window visible.
        host.QWidget::show();
    }
    QString lines(int n) {
        QString s;
        for (int i = 1; i <= n; ++i) s += QStringLiteral("line %1\n").arg(i);
        return s;
    }
    // Must stay above `host`: members are initialised in order of declaration, and a widget can't
    // be constructed before the QApplication exists.
    QApplication& app = qt_test::widgetTestApp();
    TextHostView host;
};

// Up to two digits take 30, and each further digit adds 8: 150 lines need 38 and 1000 need 46. An
// empty text gets the same 30 as 99 lines.
TEST_F(TextHostTest, GutterWidthFollowsTheLineCount) {
    struct Case {
        QString text;
        int width;
    } cases[] = {{QString(), 30}, {lines(99), 30}, {lines(150), 38}, {lines(1000), 46}};
    EXPECT_EQ(host.gutterWidth(), 36);  // before any text
    for (const Case& c : cases) {
        host.show(c.text, false, false);
        EXPECT_EQ(host.gutterWidth(), c.width);
        EXPECT_EQ(host.gutter()->width(), c.width);
    }
}

TEST_F(TextHostTest, BannerSaysWhatPartIsShown) {
    // More than the view's limit in numbered lines: "line 1" … "line 25000".
    const QString many = lines(25000);
    struct Case {
        const char* name;
        QString text;
        bool truncated, tail;
        QString banner;
        int height, pillTop;
        QString lastLine;  // the shown text's last line
    } cases[] = {
        {"whole", "x", false, false, "", 0, 10, "x"},
        {"head", "x", true, false, "Showing first 2 MB — file truncated", 22, 32, "x"},
        {"tail", "x", true, true, "Showing last 2 MB", 22, 32, "x"},
        {"head past the limit", many, true, false,
         "Showing first 200,000 characters — the rest is not shown", 22, 32, "line "},
        {"tail past the limit: its end is kept", many, true, true,
         "Showing last 200,000 characters", 22, 32, "line 25000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.show(c.text, c.truncated, c.tail);
        EXPECT_EQ(host.banner()->stringValue(), c.banner);
        EXPECT_EQ(host.banner()->isHidden(), c.banner.isEmpty());
        EXPECT_EQ(host.bannerHeight(), c.height);
        EXPECT_EQ(host.findPillTop(), c.pillTop);
        EXPECT_LE(host.text().size(), TextHostView::kMaxCharacters);
        // Skipping empty parts drops the empty string after a final LF, so back() is the last line
        // with text.
        QStringList shown = host.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.back().startsWith(c.lastLine)) << shown.back().toStdString();
    }
    // A tail starts at a whole line.
    EXPECT_TRUE(host.text().startsWith(QLatin1String("line ")));
}

// Coloured code replaces the plain text it was made from: a cut said before
// is still said after.
TEST_F(TextHostTest, ColouringKeepsTheCutNotice) {
    // 28,581 copies of seven characters make 200,067, just past the limit, so the plain text is
    // already cut when the colours arrive.
    const QString code = QStringLiteral("int x;\n").repeated(TextHostView::kMaxCharacters / 7 + 10);
    host.show(code, false, false);
    const QString cutNotice =
        QStringLiteral("Showing first 200,000 characters — the rest is not shown");
    ASSERT_EQ(host.banner()->stringValue(), cutNotice);
    // Built from the host's text, not from `code`: only when the text equals the one shown does
    // the host change just the colours and keep its cut notice.
    StyledText styled{host.text(), {StyledRun{0, 3, {}}}};
    styled.runs.front().style.color = QColor(Qt::red);
    host.showAttributed(styled, false, true);
    EXPECT_EQ(host.banner()->stringValue(),
              cutNotice + QStringLiteral("\nSyntax highlighting stops at 32,000 characters — the "
                                         "rest is plain"));
    EXPECT_EQ(host.colorAt(1), QColor(Qt::red));
}

// Each line of the text has its number; the empty paragraph after a final
// line break has none.
TEST_F(TextHostTest, GutterNumbersTheTextsLines) {
    struct Case {
        QString text;
        int last;
    } cases[] = {{QString(), 1}, {"a", 1}, {"a\nb\n", 2}, {"a\nb\n\n", 3}, {"a\r\nb", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        host.show(c.text, false, false);
        const auto numbers = host.gutter()->numbers();
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers.back().first, c.last);
    }
}

TEST_F(TextHostTest, LongTextIsCutAtACharacterBoundary) {
    // Each "e" + combining acute is one character of two units.
    QString accented;
    // One character more than the limit, so a cut is due: 200,001 characters in 400,002 units
    // become 200,000 in 400,000. Counting units instead would keep only half as many.
    for (int i = 0; i < TextHostView::kMaxCharacters + 1; ++i)
        accented += QStringLiteral("e\u0301");
    const auto cut = cutAtCharacters(accented, TextHostView::kMaxCharacters);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 2 * TextHostView::kMaxCharacters);
    EXPECT_FALSE(cutAtCharacters(QStringLiteral("short"), TextHostView::kMaxCharacters));
    EXPECT_EQ(withLineFeeds(QStringLiteral("a\r\nb\rc\u2028d")), QStringLiteral("a\nb\nc\nd"));
}

TEST_F(TextHostTest, FindCountsStepsWithCtrlGAndClears) {
    host.show(QStringLiteral("Alpha beta ALPHA gamma alpha"), false, false);
    host.find(QStringLiteral("alpha"));
    ASSERT_EQ(host.matchRanges().size(), 3u);
    EXPECT_EQ(host.findPill()->text(), QStringLiteral("  1 of 3  "));
    EXPECT_FALSE(host.findPill()->isHidden());
    EXPECT_TRUE(host.interceptsFindKeys());

    QTest::keyClick(host.textView(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(host.matchIndex(), 1u);
    QTest::keyClick(host.textView(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    // The index goes 0, 1, 0, then wraps to 2. Stepping also moves the cursor to the start of the
    // match, here 23, where the last "alpha" begins.
    QTest::keyClick(host.textView(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(host.matchIndex(), 2u);  // before the first is the last
    EXPECT_EQ(host.findPill()->text(), QStringLiteral("  3 of 3  "));
    EXPECT_EQ(host.textView()->textCursor().position(), 23);

    // A term without matches is still a running find, so the pill stays and reads zero; only
    // clearing the term hides it.
    host.find(QStringLiteral("delta"));
    EXPECT_EQ(host.findPill()->text(), QStringLiteral("  0 of 0  "));
    host.find(std::nullopt);
    EXPECT_TRUE(host.findPill()->isHidden());
    EXPECT_FALSE(host.interceptsFindKeys());  // no find: Ctrl+G is no longer taken
}

TEST_F(TextHostTest, FindAtTheCapSaysFirstAndSpeaksThePosition) {
    std::vector<QString> spoken;
    QObject::connect(&host, &TextHostView::announcement,
                     [&](const QString& text) { spoken.push_back(text); });
    // There are 2500 matches, but counting stops at 2000, and the pill says "first" to show that
    // the total is not complete.
    host.show(QStringLiteral("ab ").repeated(2500), false, false);
    host.find(QStringLiteral("AB"));
    EXPECT_EQ(host.findPill()->text(), QStringLiteral("  1 of first 2000  "));
    host.find(QStringLiteral("zz"));
    // The spoken text has no padding spaces and puts "No matches" for the pill's "0 of 0". Showing
    // the text speaks nothing, and each find speaks once, before it returns.
    EXPECT_EQ(spoken, (std::vector<QString>{"1 of first 2000", "No matches"}));
}

TEST_F(TextHostTest, ScrollToLineAndCopy) {
    host.show(QStringLiteral("one\r\ntwo\r\nthree\r\nfour"), false, false);
    host.scrollToLine(3);
    EXPECT_EQ(host.textView()->textCursor().position(), 8);  // CR LF counts as one break
    host.scrollToLine(9);                                    // beyond the end: nothing
    EXPECT_EQ(host.textView()->textCursor().position(), 8);

    // Emptied first so that text left by an earlier copy can't satisfy the check below.
    QGuiApplication::clipboard()->clear();
    host.show(lines(20), false, false);
    host.find(QStringLiteral("line 10"));
    EXPECT_TRUE(host.copySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("line 7\nline 8\nline 9\nline 10\nline 11\nline 12\nline 13\n"));
}

// A line too long to lay out at once is shown wrapped in pieces: one line
// number, finds and copies in the file's own text, the wrap switch off
// until a text without such lines.
TEST_F(TextHostTest, OneLongLineIsShownInPieces) {
    QString line;
    // Long enough to be broken into pieces, yet under the 200,000 limit, so the text is shown
    // whole and can be compared with its source.
    for (int i = 0; line.size() < 150000; ++i) line += QStringLiteral("w%1 ").arg(i);
    host.show(line + QStringLiteral("\nsecond\n"), false, false);
    ASSERT_TRUE(host.pieces().isBroken());
    EXPECT_EQ(host.text(), line + QStringLiteral("\nsecond\n"));
    EXPECT_TRUE(host.textView()->lineWrapMode() == QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(host.wrapButton()->isEnabled());
    EXPECT_EQ(host.lineStarts().size(), 2u);

    // A term that a piece's break falls inside is still found.
    const qsizetype brk = host.pieces().toSource(host.pieces().breaks().front());
    const QString across = host.text().mid(brk - 3, 6);
    host.find(across);
    ASSERT_GE(host.matchRanges().size(), 1u);
    const TextRange first = host.matchRanges().front();
    EXPECT_EQ(host.pieces().sourceBetween(first.location, first.location + first.length), across);

    QTextCursor cursor(host.textView()->document());
    // Match ranges count the view's positions, breaks included, so they fit the document's cursor
    // unchanged; the copy then has to leave the break out.
    cursor.setPosition(int(first.location));
    cursor.setPosition(int(first.location + first.length), QTextCursor::KeepAnchor);
    host.textView()->setTextCursor(cursor);
    EXPECT_TRUE(host.copySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), across);

    host.scrollToLine(2);
    EXPECT_EQ(host.pieces().toSource(host.textView()->textCursor().position()), line.size() + 1);

    host.show(QStringLiteral("short\n"), false, false);
    EXPECT_FALSE(host.pieces().isBroken());
    EXPECT_TRUE(host.wrapButton()->isEnabled());
}

TEST_F(TextHostTest, WrapSwitchesLineWrapping) {
    EXPECT_TRUE(host.wrapsLines());
    host.wrapButton()->click();
    EXPECT_FALSE(host.wrapsLines());
    EXPECT_EQ(host.textView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    host.show(QStringLiteral("new text"), false, false);
    EXPECT_FALSE(host.wrapsLines());  // it survives new texts
}

TEST(PreviewChrome, BannerTrimsSpacesAndTabsOnly) {
    // This test has no fixture to create the application, so it must ask for it before the banner
    // is built.
    qt_test::widgetTestApp();
    PreviewBannerView banner({});
    banner.setStringValue(QStringLiteral("  \tShowing first 2 MB — HTML truncated "));
    EXPECT_EQ(banner.stringValue(), QStringLiteral("Showing first 2 MB — HTML truncated"));
    EXPECT_EQ(banner.accessibleName(), banner.stringValue());
    // A line break at the end has to survive, so trimming all white space would be too much here.
    banner.setStringValue(QStringLiteral("text\n"));
    EXPECT_EQ(banner.stringValue(), QStringLiteral("text\n"));
    EXPECT_EQ(PreviewGlass::separator().resolved(true), QColor::fromRgbF(1, 1, 1, 0.10f));
    EXPECT_EQ(PreviewGlass::separator().resolved(false), QColor::fromRgbF(0, 0, 0, 0.08f));
}

}  // namespace
}  // namespace tarnix::preview
