#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/test_print.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using Token = AssistComparison::Token;

std::vector<Token> cut(const QString& text, bool spaces = false) {
    return AssistComparison::tokens(text, {0, text.size()}, spaces);
}

QString joined(const std::vector<Token>& tokens) {
    QStringList texts;
    for (const Token& t : tokens) texts.push_back(t.text);
    return texts.join(u" · ");
}

TEST(TextTokensTest, ExampleTable) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"3.14 and 1/2 at 10:30 on 192.168.0.1",
         u"3.14 · and · 1/2 · at · 10:30 · on · 192.168.0.1"},
        {u"e.g.", u"e · . · g · ."},
        {u"don't use e-mail, state-of-the-art rock’n’roll",
         u"don't · use · e-mail · , · state-of-the-art · rock’n’roll"},
        {u"1,234 and 1,234,567 and 12,345.67", u"1,234 · and · 1,234,567 · and · 12,345.67"},
        {u"3,50 and 1.234,56", u"3,50 · and · 1.234,56"},
        {u"1,2,3", u"1 · , · 2 · , · 3"},
        {u"1234,567", u"1234 · , · 567"},
        {u"12,3456", u"12 · , · 3456"},
        {u"10,000,00", u"10 · , · 000 · , · 00"},
        {u"1,23,456", u"1 · , · 23,456"},
        {u"1,000-2,000", u"1,000-2 · , · 000"},
        {u"5-3 and 2024-01-05", u"5-3 · and · 2024-01-05"},
        {u"5+3", u"5 · + · 3"},
        {u"3.14. and 5% and $5", u"3.14 · . · and · 5 · % · and · $ · 5"},
        {u"A1.2 and 3rd", u"A1.2 · and · 3rd"},
        // A comma as the last unit ends the word before it.
        {u"a, b,", u"a · , · b · ,"},
        {u"", u""},
    };
    for (const auto& [text, expected] : cases) {
        const QString in = QString::fromUtf16(text);
        EXPECT_EQ(joined(cut(in)), QString::fromUtf16(expected)) << in.toStdString();
    }
}

TEST(TextTokensTest, NumberTokensStartWithADigit) {
    for (const Token& t : cut(u"A1.2 and 3rd 12abc 1,234 2024-01-05 x9"_qs)) {
        const bool number =
            t.text == u"3rd" || t.text == u"12abc" || t.text == u"1,234" || t.text == u"2024-01-05";
        EXPECT_EQ(t.isNumber, number) << t.text.toStdString();
        EXPECT_FALSE(t.isSpace);
    }
}

TEST(TextTokensTest, SpacesSettingAndRanges) {
    const QString text = u"a  b\tc"_qs;
    EXPECT_EQ(cut(text), (std::vector<Token>{{{0, 1}, u"a"_qs, false, false},
                                             {{3, 1}, u"b"_qs, false, false},
                                             {{5, 1}, u"c"_qs, false, false}}));
    EXPECT_EQ(cut(text, true), (std::vector<Token>{{{0, 1}, u"a"_qs, false, false},
                                                   {{1, 2}, u"  "_qs, true, false},
                                                   {{3, 1}, u"b"_qs, false, false},
                                                   {{4, 1}, u"\t"_qs, true, false},
                                                   {{5, 1}, u"c"_qs, false, false}}));
    // Ranges count in the whole text, not in the range that was cut.
    EXPECT_EQ(AssistComparison::tokens(u"xx 12,5 yy"_qs, {3, 4}, false),
              (std::vector<Token>{{{3, 4}, u"12,5"_qs, false, true}}));
    EXPECT_TRUE(AssistComparison::tokens(text, {2, 0}, true).empty());
}

TEST(TextTokensTest, ScriptsWithoutSpacesAndSurrogates) {
    // Each ideograph alone, then the word.
    EXPECT_EQ(joined(cut(u"東京駅 station"_qs)), u"東 · 京 · 駅 · station"_qs);
    // An emoji of two units between spaces is one word, not a number.
    const std::vector<Token> emoji = cut(u"a 😀 b"_qs);
    ASSERT_EQ(emoji.size(), 3u);
    EXPECT_EQ(emoji[1], (Token{{2, 2}, u"😀"_qs, false, false}));
    // A joined family (emoji, zero-width joiner, emoji) stays one sequence:
    // the word ends at the joiner, then takes the rest of the sequence.
    EXPECT_EQ(joined(cut(u"👩‍👧 ok"_qs)), u"👩‍👧 · ok"_qs);
    // A mark takes the accent composed with it.
    EXPECT_EQ(joined(cut(u"x .\u0301 y"_qs)), u"x · .\u0301 · y"_qs);
    // A combining accent is part of the word; Thai letters stand alone.
    EXPECT_EQ(joined(cut(u"cafe\u0301 ไทย"_qs)), u"cafe\u0301 · ไ · ท · ย"_qs);
}

TEST(TextTokensTest, SpacesTrueGivesTheTextBack) {
    const QString texts[] = {
        u"  Total: 1,234.50 € (was 1.199,00 €) — see p. 3;\r\n東京 😀\u2028end  "_qs,
        u"don't,e-mail..,,1,2,3\t\t"_qs,
        u"\u0301x"_qs,
    };
    for (const QString& text : texts) {
        QString back;
        qsizetype at = 0;
        for (const Token& t : cut(text, true)) {
            EXPECT_EQ(t.range.location, at);
            EXPECT_EQ(t.text, text.mid(t.range.location, t.range.length));
            back += t.text;
            at = t.range.end();
        }
        EXPECT_EQ(back, text);
    }
}

// The spans are the tokens without their texts, with either setting and
// for a range inside the text; the list handed in is emptied first.
TEST(TextTokensTest, SpansAreTheTokensWithoutTexts) {
    const QString texts[] = {
        u"  Total: 1,234.50 € (was 1.199,00 €) — see p. 3;\r\n東京 😀\u2028end  "_qs,
        u"don't,e-mail..,,1,2,3\t\t cafe\u0301 ไทย 👩‍👧 x .\u0301"_qs,
        u"1,000-2,000 3,50 1.234,56 10:30 A1.2 3rd 2024-01-05"_qs,
        QString(),
    };
    std::vector<AssistComparison::TokenSpan> spans{{{99, 1}, true, true}};
    for (const QString& text : texts) {
        for (const bool spaces : {false, true}) {
            for (const TextRange range :
                 {TextRange{0, text.size()}, TextRange{3, text.size() / 2}}) {
                SCOPED_TRACE(text.toStdString());
                AssistComparison::tokenSpans(text, range, spaces, spans);
                const std::vector<Token> tokens = AssistComparison::tokens(text, range, spaces);
                ASSERT_EQ(spans.size(), tokens.size());
                for (std::size_t k = 0; k < spans.size(); ++k) {
                    EXPECT_EQ(spans[k].range, tokens[k].range);
                    EXPECT_EQ(spans[k].isSpace, tokens[k].isSpace);
                    EXPECT_EQ(spans[k].isNumber, tokens[k].isNumber);
                }
            }
        }
    }
}

// The word count of a comparison is the number of tokens, counted without
// making them; long cuts stop on a cancel.
TEST(TextTokensTest, WordCountAndCancelledCuts) {
    const auto never = [] { return false; };
    const auto always = [] { return true; };
    const QString texts[] = {
        u"  Total: 1,234.50 € (was 1.199,00 €) — see p. 3;\r\n東京 😀\u2028end  "_qs,
        u"don't,e-mail..,,1,2,3\t\t 1,000-2,000 3,50"_qs,
        u"\u0301x"_qs,
        u""_qs,
    };
    for (const QString& text : texts) {
        EXPECT_EQ(AssistComparison::wordCount(text, never), qsizetype(cut(text).size()))
            << text.toStdString();
        EXPECT_EQ(AssistComparison::tokens(text, {0, text.size()}, true, never), cut(text, true));
    }
    // Longer than one stretch between two polls.
    QString longText;
    while (longText.size() < 200'000) longText += u"word 1,234 and 日本 more\n"_qs;
    EXPECT_EQ(AssistComparison::wordCount(longText, never), qsizetype(cut(longText).size()));
    EXPECT_FALSE(AssistComparison::wordCount(longText, always));
    EXPECT_FALSE(AssistComparison::tokens(longText, {0, longText.size()}, false, always));
}

}  // namespace
}  // namespace tarnix::assist
