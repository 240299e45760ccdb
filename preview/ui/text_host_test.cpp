#include "preview/ui/text_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTest>

#include "preview/ui/preview_chrome.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

class TextHostTest : public ::testing::Test {
  protected:
    TextHostTest() {
        host.resize(500, 400);
        host.QWidget::show();
    }
    QString lines(int n) {
        QString s;
        for (int i = 1; i <= n; ++i) s += QStringLiteral("line %1\n").arg(i);
        return s;
    }
    QApplication& app = qt_test::widgetTestApp();
    TextHostView host;
};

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
    struct Case {
        QString text;
        bool truncated, tail;
        QString banner;
        int height, pillTop;
    } cases[] = {
        {"x", false, false, "", 0, 10},
        {"x", true, false, "Showing first 2 MB — file truncated", 22, 32},
        {"x", true, true, "Showing last 2 MB", 22, 32},
        {QStringLiteral("a\n").repeated(TextHostView::kMaxCharacters / 2 + 5), true, false,
         "Showing first 2 MB — file truncated\nShowing first 200,000 characters — the rest is not "
         "shown",
         36, 44},
    };
    for (const Case& c : cases) {
        host.show(c.text, c.truncated, c.tail);
        EXPECT_EQ(host.banner()->stringValue(), c.banner);
        EXPECT_EQ(host.banner()->isHidden(), c.banner.isEmpty());
        EXPECT_EQ(host.bannerHeight(), c.height);
        EXPECT_EQ(host.findPillTop(), c.pillTop);
    }
    EXPECT_EQ(host.text().size(), TextHostView::kMaxCharacters);
}

TEST_F(TextHostTest, LongTextIsCutAtACharacterBoundary) {
    // Each "e" + combining acute is one character of two units.
    QString accented;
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
    QTest::keyClick(host.textView(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(host.matchIndex(), 2u);  // before the first is the last
    EXPECT_EQ(host.findPill()->text(), QStringLiteral("  3 of 3  "));
    EXPECT_EQ(host.textView()->textCursor().position(), 23);

    host.find(QStringLiteral("delta"));
    EXPECT_EQ(host.findPill()->text(), QStringLiteral("  0 of 0  "));
    host.find(std::nullopt);
    EXPECT_TRUE(host.findPill()->isHidden());
    EXPECT_FALSE(host.interceptsFindKeys());  // no find: Ctrl+G is no longer taken
}

TEST_F(TextHostTest, FindAtTheCapSaysFirstAndSpeaksThePosition) {
    std::vector<QString> spoken;
    host.announce = [&](const QString& text) { spoken.push_back(text); };
    host.show(QStringLiteral("ab ").repeated(2500), false, false);
    host.find(QStringLiteral("AB"));
    EXPECT_EQ(host.findPill()->text(), QStringLiteral("  1 of first 2000  "));
    host.find(QStringLiteral("zz"));
    EXPECT_EQ(spoken, (std::vector<QString>{"1 of first 2000", "No matches"}));
}

TEST_F(TextHostTest, ScrollToLineAndCopy) {
    host.show(QStringLiteral("one\r\ntwo\r\nthree\r\nfour"), false, false);
    host.scrollToLine(3);
    EXPECT_EQ(host.textView()->textCursor().position(), 8);  // CR LF counts as one break
    host.scrollToLine(9);                                    // beyond the end: nothing
    EXPECT_EQ(host.textView()->textCursor().position(), 8);

    QGuiApplication::clipboard()->clear();
    host.show(lines(20), false, false);
    host.find(QStringLiteral("line 10"));
    EXPECT_TRUE(host.copySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("line 7\nline 8\nline 9\nline 10\nline 11\nline 12\nline 13\n"));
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
    qt_test::widgetTestApp();
    PreviewBannerView banner({});
    banner.setStringValue(QStringLiteral("  \tShowing first 2 MB — HTML truncated "));
    EXPECT_EQ(banner.stringValue(), QStringLiteral("Showing first 2 MB — HTML truncated"));
    EXPECT_EQ(banner.accessibleName(), banner.stringValue());
    banner.setStringValue(QStringLiteral("text\n"));
    EXPECT_EQ(banner.stringValue(), QStringLiteral("text\n"));
    EXPECT_EQ(PreviewGlass::separator().resolved(true), QColor::fromRgbF(1, 1, 1, 0.10f));
    EXPECT_EQ(PreviewGlass::separator().resolved(false), QColor::fromRgbF(0, 0, 0, 0.08f));
}

}  // namespace
}  // namespace tarnix::preview
