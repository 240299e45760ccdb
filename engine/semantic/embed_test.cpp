/*
 * Tests the scaling arithmetic on its own, then the embedding rule through a fake embedder that
 * reads numbers out of the text. The embedding tests set the process-wide active values directly
 * instead of opening a store, and use the call counter to tell a refusal before the callback from
 * a failure inside it.
 */
#include "semantic/embed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "semantic/test_support.h"

namespace {

namespace sem = tarnix::semantic;
using semantictest::FakeEmbedder;
using tarnix::Error;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Normalize, ScalesToUnitLengthOrZeroes) {
    struct Case {
        const char* what;
        std::vector<float> in;
        std::vector<float> want;
    };
    const Case cases[] = {
        {"3-4-5", {3, 4}, {0.6f, 0.8f}},
        {"already unit", {0, 1, 0}, {0, 1, 0}},
        {"NaN zeroes all", {1, kNaN, 2}, {0, 0, 0}},
        {"infinity zeroes all", {kInf, 1}, {0, 0}},
        {"zero stays", {0, 0, 0}, {0, 0, 0}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.in;
        sem::normalize(v);
        // Stops here on a size mismatch, since the loop below indexes want by v's size.
        ASSERT_EQ(v.size(), c.want.size()) << c.what;
        // Allows a few units of rounding, because 3 times the float nearest 1/5 need not equal
        // 0.6f exactly.
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i], c.want[i]) << c.what;
    }
}

TEST(Normalize, MultipliesByTheSinglePrecisionInverse) {
    // 1/sqrt(3) rounded to float once, then one float product per element.
    std::vector<float> v{1, 1, 1};
    sem::normalize(v);
    const auto s = static_cast<float>(1.0 / std::sqrt(3.0));
    // Exact equality on purpose: dividing each element by the length could differ in the last bit.
    for (const float x : v) EXPECT_EQ(x, 1.0f * s);
}

// The active values outlive a test, so a leftover dimension of 8 would make a later 4-float
// embedding fail with DimMismatch.
class EmbedRule : public ::testing::Test {
  protected:
    void TearDown() override {
        sem::active_dim.store(0);
        sem::active_model_id.store(0);
    }
};

TEST_F(EmbedRule, RefusesWhatDoesNotFitTheStore) {
    std::vector<float> out(4);
    // Has to come before the fake is created, while the slot is still empty.
    EXPECT_EQ(sem::embedText(4, "3 4", out).error(), Error::Unavailable) << "no embedder";

    FakeEmbedder fake(4, 3);
    struct Case {
        const char* what;
        std::uint64_t storeDim, activeDim;
        std::uint16_t activeModel;
    };
    // The fake has dimension 4 and model 3, so each row trips a different condition: 8 against 4,
    // active 8 against 4, model 2 against 3.
    const Case refused[] = {
        {"store of another dimension", 8, 0, 0},
        {"active store of another dimension", 4, 8, 0},
        {"active store of another model", 4, 4, 2},
    };
    for (const Case& c : refused) {
        sem::active_dim.store(c.activeDim);
        sem::active_model_id.store(c.activeModel);
        // Sized to the case's store, so the output length is never the cause of the refusal.
        std::vector<float> v(c.storeDim);
        EXPECT_EQ(sem::embedText(c.storeDim, "3 4", v).error(), Error::DimMismatch) << c.what;
    }
    EXPECT_EQ(semantictest::g_embedCalls, 0);

    sem::active_dim.store(4);
    sem::active_model_id.store(0);  // no model recorded: not compared
    ASSERT_TRUE(sem::embedText(4, "3 4", out));
    // The text gives 3, 4, 0, 0, whose length is 5.
    EXPECT_EQ(out, (std::vector<float>{0.6f, 0.8f, 0, 0}));
}

TEST_F(EmbedRule, EmptyTextAndCallbackFailure) {
    FakeEmbedder fake(2);
    std::vector<float> out(2);
    EXPECT_EQ(sem::embedText(2, "", out).error(), Error::EmptyText);
    EXPECT_EQ(semantictest::g_embedCalls, 0) << "an empty text never reaches the callback";
    EXPECT_EQ(sem::embedText(2, "fail", out).error(), Error::EmbedFailed);
}

TEST_F(EmbedRule, ChunksFailTogether) {
    FakeEmbedder fake(2);
    const std::string_view good[] = {"1 0", "0 2"};
    auto all = sem::embedChunks(2, good);
    ASSERT_TRUE(all);
    // The second chunk, 0 2, becomes 0 1: each chunk is scaled by its own length.
    EXPECT_EQ(*all, (std::vector<float>{1, 0, 0, 1}));

    const std::string_view third[] = {"1 0", "0 2", "fail", "1 1"};
    EXPECT_EQ(sem::embedChunks(2, third).error(), Error::EmbedFailed);
    // Two calls from the good batch plus three here; the fourth text is never embedded.
    EXPECT_EQ(semantictest::g_embedCalls, 5) << "embedding stops at the failing chunk";
}

}  // namespace
