#include "platform/wordvec/word_embedder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/wordvec/model_compiler.h"

namespace tarnix::platform::wordvec {
namespace {

TEST(WordVecText, Utf8Validity) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii\n", true},
        {std::string_view("nul\0inside", 10), true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xc3", false},             // cut short
        {"\xe2\x82", false},
        {"\x80", false},              // lone continuation
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong, three bytes
        {"\xf0\x80\x80\xaf", false},  // overlong, four bytes
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xff", false},
        {"ok\xc3(", false},  // bad continuation
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

class WordVecEmbed : public testing::Test {
  protected:
    void SetUp() override {
        auto bytes = compileGloveText(
            "the 1 0 0\n"
            "cat 0 1 0\n"
            "sat 0 0 1\n"
            "caf\xc3\xa9 1 1 1\n"
            "stra\xc3\x9f"
            "e 2 0 0\n"
            "can't 0 2 0\n"
            "x 0 0 0.5\n");
        ASSERT_TRUE(bytes.ok());
        // 64-byte aligned copy, as a mapping would be.
        store_.resize(bytes->size() / sizeof(Line) + 1);
        std::memcpy(store_.data(), bytes->data(), bytes->size());
        auto m = Model::view({reinterpret_cast<const std::byte*>(store_.data()), bytes->size()});
        ASSERT_TRUE(m.ok());
        model_.emplace(std::move(*m));
        auto e = WordEmbedder::create();
        ASSERT_TRUE(e.ok());
        embedder_.emplace(std::move(*e));
    }

    std::string prepared(std::string_view text) {
        std::string out = "junk";
        EXPECT_TRUE(embedder_->prepare(text, out)) << text;
        return out;
    }

    // The vector of `text`, or nothing when embedding fails.
    std::vector<float> embed(std::string_view text) {
        std::vector<float> out(3, 42.0f);
        if (embedder_->embed(*model_, text, out) != 0) return {};
        return out;
    }

    struct alignas(64) Line {
        std::byte b[64];
    };
    std::vector<Line> store_;
    std::optional<Model> model_;
    std::optional<WordEmbedder> embedder_;
};

TEST_F(WordVecEmbed, PreparationCollapsesWhiteSpaceAndTrims) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"one", "one"},
        {"  one  ", "one"},
        {"one \t\r\n two", "one two"},
        {"one\r\ntwo", "one two"},
        {"a\xc2\xa0\xe2\x80\x83"
         "b",
         "a b"},  // no-break space, em space
        {"a\xe2\x80\xa8\xe3\x80\x80"
         "b",
         "a b"},                         // line separator, ideographic space
        {"e\xcc\x81 x", "e\xcc\x81 x"},  // a combining accent stays with its letter
        {"x \xcc\x81y", "x \xcc\x81y"},  // a space carrying an accent is no white space
        {"\xcc\x81 ", "\xcc\x81"},
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ok", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(prepared(c.in), c.out) << testing::PrintToString(c.in);
}

TEST_F(WordVecEmbed, PreparationKeepsSixHundredPieces) {
    // Characters and collapsed spaces both count.
    std::string words;
    for (int i = 0; i < 400; ++i) words += "ab   ";
    EXPECT_EQ(prepared(words).size(), 599u);  // 200 × "ab " = 600 pieces, the final space trimmed

    std::string accented;
    for (int i = 0; i < 700; ++i) accented += "e\xcc\x81";  // one character, three bytes
    EXPECT_EQ(prepared(accented).size(), 600u * 3);

    std::string x(599, 'x');
    EXPECT_EQ(embed(x + " the"), (std::vector<float>{}));  // only "x…x " fits: no known word
    EXPECT_EQ(embed(std::string(596, 'y') + " the"), (std::vector<float>{1, 0, 0}));
}

TEST_F(WordVecEmbed, InvalidUtf8IsRefused) {
    std::string out = "junk";
    EXPECT_FALSE(embedder_->prepare("the \xc3", out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(embed("the \xff cat"), (std::vector<float>{}));
}

TEST_F(WordVecEmbed, SumsTheVectorsOfKnownWords) {
    struct Case {
        std::string_view text;
        std::vector<float> want;  // empty: embedding fails
    };
    const Case cases[] = {
        {"the", {1, 0, 0}},
        {"The cat sat.", {1, 1, 1}},
        {"the THE tHe", {3, 0, 0}},              // lower-cased, summed, not averaged
        {"dog the unicorn", {1, 0, 0}},          // unknown words skipped
        {"(the) \"cat\", sat!", {1, 1, 1}},      // punctuation is no word
        {"CAF\xc3\x89 caf\xc3\xa9", {2, 2, 2}},  // non-ASCII lower-casing
        {"STRASSE stra\xc3\x9f"
         "e",
         {2, 0, 0}},           // "STRASSE" lowers to "strasse", not known
        {"Can't", {0, 2, 0}},  // the apostrophe stays inside the word
        {"dog unicorn", {}},
        {"...", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(embed(c.text), c.want) << c.text;

    std::vector<float> wrongSize(4);
    EXPECT_EQ(embedder_->embed(*model_, "the", wrongSize), 1);
}

}  // namespace
}  // namespace tarnix::platform::wordvec
