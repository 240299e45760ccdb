#include "assist/sources/text_units.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tarnix::assist {
namespace {

// ICU over the whole text, the count every shortcut must agree with.
qsizetype wholeTextCount(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> chars(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    chars->setText(alias);
    qsizetype count = 0;
    while (chars->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

TEST(GraphemeCount, JoiningUnitsAmongPlainText) {
    struct Case {
        const char16_t* text;
        qsizetype count;
    };
    const Case cases[] = {
        {u"", 0},
        {u"abc", 3},
        {u"a\r\nb", 3},  // CR LF is one
        {u"\r\n\r\n", 2},
        {u"ab\r", 3},       // a CR at the end stands alone
        {u"\r\u0301", 2},   // nothing joins a CR
        {u"\n\u0301x", 3},  // nor a line feed
        {u"x\r\n\u0301", 3},
        {u"cafe\u0301 au lait", 12},  // a combining accent joins its letter
        {u"e\u0301\u0302", 1},
        {u"a\U0001F1F8\U0001F1EA\U0001F1E9\U0001F1EAb", 4},  // two flags
        {u"\U0001F469\u200D\U0001F4BB!", 2},                 // joined emoji
        {u"\u00A9\u200D\U0001F525", 1},                      // © starts an emoji sequence
        {u"\u1100\u1161\u11A8.", 2},                         // Hangul jamo
        {u"\u00E9\u00AD\u00FF", 3},                          // Latin-1, soft hyphen
    };
    QString joined;
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(graphemeCount(text), c.count) << text.toStdString();
        EXPECT_EQ(graphemeCount(text), wholeTextCount(text)) << text.toStdString();
        joined += text;
    }
    // Stretches meeting each other: the same count as ICU over the whole.
    const QString many = joined.repeated(50);
    EXPECT_EQ(graphemeCount(many), wholeTextCount(many));
    EXPECT_EQ(graphemeCount(QStringView(many).sliced(7, 301)), wholeTextCount(many.sliced(7, 301)));
}

}  // namespace
}  // namespace tarnix::assist
