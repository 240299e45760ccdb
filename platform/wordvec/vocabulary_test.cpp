#include "platform/wordvec/vocabulary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "core/test_support.h"
#include "platform/wordvec/model.h"

namespace tarnix::platform::wordvec {
namespace {

// Small limits so each rule shows with a few lines.
constexpr VocabularyLimits kSmall{.dim = 3, .minWords = 2, .maxWords = 4, .maxLineBytes = 64};

struct Compiled {
    Result<std::string> bytes;
    VocabularyProblem problem;
};

// Feeds `text` in pieces of `step` bytes.
Compiled compile(std::string_view text, std::size_t step = 1 << 20,
                 VocabularyLimits limits = kSmall) {
    VocabularyCompiler c(limits);
    for (std::size_t at = 0; at < text.size(); at += step) c.feed(text.substr(at, step));
    auto bytes = c.finish();
    return {std::move(bytes), c.problem()};
}

std::vector<float> vectorOf(const std::string& bytes, std::string_view word) {
    // A model is used in place and wants the alignment a mapping gives.
    struct alignas(64) Line {
        std::byte b[64];
    };
    std::vector<Line> copy((bytes.size() + 63) / 64);
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    auto m = Model::view({reinterpret_cast<const std::byte*>(copy.data()), bytes.size()});
    if (!m) return {};
    const float* v = m->find(word);
    return v ? std::vector<float>(v, v + m->dimension()) : std::vector<float>{};
}

TEST(Vocabulary, CompilesWordsWithTheirNumbers) {
    // Several spaces separate, a repeated word takes its later numbers, the
    // last line may lack its line feed, and bad UTF-8 in a word is repaired.
    const std::string text =
        "the 1 0 0.5\n"
        "Cat   0 2  -1.25\n"
        "the 9 8 7\n"
        "caf\xc3 1e-3 -0 7";
    for (std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
        SCOPED_TRACE(step);
        Compiled c = compile(text, step);
        ASSERT_TRUE(c.bytes.ok()) << c.problem.line << ": " << c.problem.reason;
        EXPECT_EQ(vectorOf(*c.bytes, "the"), (std::vector<float>{9, 8, 7}));
        EXPECT_EQ(vectorOf(*c.bytes, "Cat"), (std::vector<float>{0, 2, -1.25f}));
        EXPECT_TRUE(vectorOf(*c.bytes, "cat").empty());  // letter case as written
        EXPECT_EQ(vectorOf(*c.bytes, "caf\xef\xbf\xbd"), (std::vector<float>{1e-3f, -0.0f, 7}));
    }
}

TEST(Vocabulary, RefusesMalformedLinesWithTheirNumber) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t line;
    };
    const Case cases[] = {
        {"blank line", "a 1 2 3\n\nb 4 5 6\n", 2},
        {"carriage return", "a 1 2 3\r\nb 4 5 6\r\n", 1},
        {"tab separator", "a 1 2 3\nb\t4 5 6\n", 2},
        {"too few numbers", "a 1 2 3\nb 4 5\n", 2},
        {"too many numbers", "a 1 2 3 4\nb 4 5 6\n", 1},
        {"not a number", "a 1 2 3\nb 4 x 6\n", 2},
        {"trailing garbage", "a 1 2 3\nb 4 5 6y\n", 2},
        {"nan", "a 1 nan 3\nb 4 5 6\n", 1},
        {"infinity", "a 1 2 3\nb inf 5 6\n", 2},
        {"beyond float", "a 1 2 3\nb 1e39 5 6\n", 2},
        {"fifth distinct word", "a 1 2 3\nb 1 2 3\nc 1 2 3\nd 1 2 3\ne 1 2 3\n", 5},
        {"long line", "a 1 2 3\nb " + std::string(70, '1') + " 2 3\n", 2},
        {"long unfinished line", "a 1 2 3\nb 1 2 3\n" + std::string(80, '1'), 3},
        {"one word only", "a 1 2 3\n", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        for (std::size_t step : {std::size_t{3}, std::size_t{1} << 20}) {
            Compiled got = compile(c.text, step);
            EXPECT_FALSE(got.bytes.ok()) << c.name;
            EXPECT_EQ(got.problem.line, c.line) << c.name << ": " << got.problem.reason;
            EXPECT_FALSE(got.problem.reason.empty()) << c.name;
        }
    }
}

TEST(Vocabulary, WordLimitsAreInclusive) {
    // Four distinct words (the most) compile; a repeat of a known word on a
    // vocabulary that is not yet full does not count twice.
    Compiled four = compile("a 1 2 3\nb 1 2 3\na 4 5 6\nc 1 2 3\nd 1 2 3\n");
    ASSERT_TRUE(four.bytes.ok()) << four.problem.reason;
    EXPECT_EQ(vectorOf(*four.bytes, "a"), (std::vector<float>{4, 5, 6}));
    // Two (the fewest) compile; one does not.
    EXPECT_TRUE(compile("a 1 2 3\nb 1 2 3").bytes.ok());
}

TEST(Vocabulary, TheDownloadsLimitsNeedMoreThanOneHundredThousandWords) {
    enginetest::TempDir dir;
    std::string zeros;
    for (int i = 0; i < 50; ++i) zeros += " 0";
    auto write = [&](int lines) {
        std::ofstream f(dir / "glove.txt", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < lines; ++i) f << 'w' << i << zeros << '\n';
    };
    VocabularyProblem problem;
    write(100'000);
    auto refused = compileVocabularyFile(dir / "glove.txt", VocabularyLimits{}, &problem);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(problem.line, 0u);
    write(100'001);
    auto compiled = compileVocabularyFile(dir / "glove.txt", VocabularyLimits{}, &problem);
    ASSERT_TRUE(compiled.ok()) << problem.reason;
    EXPECT_EQ(vectorOf(*compiled, "w100000").size(), 50u);

    EXPECT_EQ(compileVocabularyFile(dir / "missing.txt", VocabularyLimits{}, &problem).error(),
              Error::FileNotFound);
}

}  // namespace
}  // namespace tarnix::platform::wordvec
