/*
 * Runs the word-vector embedder on small hand-made model files in temporary folders. A test writes
 * model bytes, builds an embedder on that folder (or reloads the shared one), then compares its
 * vectors, its dimension, the model id file and the log with what the vocabulary predicts. The log
 * path is set through a static call, so the fixture points it at its own folder and resets it
 * afterwards.
 */
#include "semantic/semantic_embedder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/test_support.h"
#include "log/tarnix_log.h"
#include "semantic/semantic_test_support.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

using enginetest::slurp;
using enginetest::TempDir;
using semantictest::installModel;
using semantictest::modelBytes;
using semantictest::tinyVocabulary;

// The shared instance (and so the engine callback) reads the folder named by
// TARNIX_APP_SUPPORT, set before anything asks for the program's paths.
using semantictest::sharedAppSupport;
// The value is never read. Initializing it calls sharedAppSupport() as the program starts, which
// creates the folder and sets the environment variable.
[[maybe_unused]] const bool kSharedFolderSet = !sharedAppSupport().empty();

// The expected embedding of a single word: its few leading components, padded with zeros to the 50
// that modelBytes() uses by default. An unknown word gives an empty vector, which equals no
// 50-component result.
std::vector<float> vectorOf(const std::string& word) {
    for (const auto& w : tinyVocabulary())
        if (w.word == word) {
            std::vector<float> v(50, 0.0f);
            std::copy(w.vector.begin(), w.vector.end(), v.begin());
            return v;
        }
    return {};
}

class SemanticEmbedderTest : public ::testing::Test {
  protected:
    SemanticEmbedderTest() { TarnixLog::setFilePath(dir / "tarnix.log"); }
    // This body runs before `dir` is destroyed, so the log stops pointing into the folder first.
    ~SemanticEmbedderTest() override { TarnixLog::setFilePath(""); }

    std::string idFile() const { return dir / "models/semantic-model-id"; }
    // Counts occurrences of a piece of text, not whole lines: the search resumes one character
    // after each hit.
    int logCount(const std::string& line) const {
        std::string text = slurp(dir / "tarnix.log");
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1))
            ++n;
        return n;
    }

    TempDir dir;
};

TEST_F(SemanticEmbedderTest, ChoosesTheWordVectorsWhenTheyLoad) {
    struct Case {
        const char* name;
        bool marker;
        std::uint32_t modelDim;  // 0: no model file
        std::size_t dimension;
        const char* logLine;  // logged once, or null
    };
    const Case cases[] = {
        {"model", false, 50, 50, "semantic: loaded local GloVe, dim 50"},
        {"model and marker", true, 50, 50, nullptr},
        {"no model", false, 0, 0, "semantic: no sentence embedding available"},
        {"marker without model", true, 0, 0, "semantic: no sentence embedding available"},
        {"model of another dimension", false, 3, 0, "semantic: no sentence embedding available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir support;
        TarnixLog::setFilePath(support / "tarnix.log");
        std::filesystem::create_directories(support / "models");
        // Seeding a different id shows both outcomes: a successful load replaces it with "4", a
        // failed one leaves "1" standing.
        std::ofstream(support / "models/semantic-model-id") << "1\n";  // another model's id
        if (c.marker) std::ofstream(support / "models/USE-GLOVE") << "";
        // With modelDim 3, modelBytes() cuts every vector to three components; the embedder must
        // then report dimension 0 rather than 3.
        if (c.modelDim != 0) installModel(support.path(), modelBytes(tinyVocabulary(), c.modelDim));

        SemanticEmbedder e(support.path());
        EXPECT_EQ(e.dimension(), c.dimension);
        EXPECT_EQ(e.available(), c.dimension > 0);
        EXPECT_EQ(slurp(support / "models/semantic-model-id"), c.dimension > 0 ? "4\n" : "1\n");
        EXPECT_EQ(e.statusDescription(), c.dimension > 0
                                             ? "On-device model ready (50 dimensions, local GloVe "
                                               "word vectors). Nothing leaves this computer."
                                             : SemanticEmbedder::kNoModelText);
        std::string log = slurp(support / "tarnix.log");
        if (c.logLine != nullptr) {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        }
        // find and rfind agree when the text occurs once, and also when it is absent (both npos).
        // A second choice therefore fails here, while the case without a logLine passes either
        // way.
        EXPECT_EQ(log.find("semantic:"), log.rfind("semantic:"))
            << "the choice ran more than once: " << log;
    }
}

TEST_F(SemanticEmbedderTest, EmbedsTheSumOfItsWordsVectors) {
    installModel(dir.path(), modelBytes(tinyVocabulary()));
    SemanticEmbedder e(dir.path());
    // Filled with 7 so that a component embed() failed to overwrite, or added to, would show in
    // the comparison.
    std::vector<float> out(50, 7.0f);

    // One known word twice, in two letter cases: twice its vector.
    ASSERT_TRUE(e.embed("Invoice  invoice", out));
    // Doubling a float is exact, so the vectors can be compared with ==: {1.0, 0.2} becomes {2.0,
    // 0.4}.
    std::vector<float> twice = vectorOf("invoice");
    for (float& x : twice) x *= 2;
    EXPECT_EQ(out, twice);

    // Only the first 600 characters (white-space runs collapsed) count.
    std::string longText;
    // Each "the  \n" is six characters but collapses to the four of "the ", so 150 of them fill
    // exactly 600 and every banana falls beyond the limit. Component 3 is then 150 * 0.5 = 75.
    // Counting raw characters would admit only 100 of them and give 50.
    for (int i = 0; i < 150; ++i) longText += "the  \n";
    for (int i = 0; i < 2000; ++i) longText += "banana ";
    ASSERT_TRUE(e.embed(longText, out));
    EXPECT_FLOAT_EQ(out[3], 150 * 0.5f);
    EXPECT_EQ(out[2], 0.0f);  // no banana

    // No known word: false, the buffer zeroed.
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_FALSE(e.embed("quarterly report", out));
    EXPECT_EQ(out, std::vector<float>(50, 0.0f));

    // Refused before the model is asked: the buffer stays as it was.
    struct Refused {
        const char* name;
        std::string text;
        std::size_t dim;
    };
    // The byte 0xff occurs in no valid UTF-8 text, so the third entry is refused whole although it
    // contains two known words.
    const Refused refused[] = {
        {"only white space", " \n\t  \r\n", 50},
        {"another dimension", "invoice", 512},
        {"invalid UTF-8", "invoice \xff payment", 50},
    };
    for (const Refused& r : refused) {
        std::vector<float> buf(r.dim, 7.0f);
        EXPECT_FALSE(e.embed(r.text, buf)) << r.name;
        EXPECT_EQ(buf, std::vector<float>(r.dim, 7.0f)) << r.name;
    }
}

// Installing a model is not noticed by itself: an embedder that found none keeps dimension 0 until
// reloadAfterInstall() makes it look again.
TEST_F(SemanticEmbedderTest, ReloadAfterInstallChoosesAgain) {
    SemanticEmbedder e(dir.path());
    EXPECT_EQ(e.dimension(), 0u);
    installModel(dir.path(), modelBytes(tinyVocabulary()));
    EXPECT_EQ(e.dimension(), 0u);  // the choice stands until the reload
    e.reloadAfterInstall();
    EXPECT_EQ(e.dimension(), 50u);
    EXPECT_EQ(slurp(idFile()), "4\n");
    std::filesystem::remove(idFile());
    e.reloadAfterInstall();  // the same model again: its id is written again
    EXPECT_EQ(slurp(idFile()), "4\n");
}

TEST_F(SemanticEmbedderTest, ConcurrentCallersShareOneChoice) {
    installModel(dir.path(), modelBytes(tinyVocabulary()));
    SemanticEmbedder e(dir.path());
    // The threads spin on this flag until all eight exist, so that their first calls fall close
    // together. The main thread has called no method of `e` before that.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. Even threads
        // embed, odd ones ask for the dimension, so both ways in compete.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            std::vector<float> out(50);
            for (int i = 0; i < 50; ++i) {
                bool ok = (t % 2 == 0) ? e.embed("payment", out) && out == vectorOf("payment")
                                       : e.dimension() == 50 && e.available();
                if (!ok) ++wrong;
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(logCount("semantic: loaded local GloVe, dim 50"), 1);

    // A reload while texts are embedded: every embedding still succeeds.
    std::atomic<bool> stop{false};
    std::thread embedder([&] {
        std::vector<float> out(50);
        while (!stop.load())
            if (!e.embed("invoice", out) || out != vectorOf("invoice")) ++wrong;
    });
    for (int i = 0; i < 20; ++i) e.reloadAfterInstall();
    stop = true;
    // Joined before `wrong` is read and before `stop` and `e`, which the thread uses by reference,
    // go out of scope.
    embedder.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SemanticCallback, RefusesMissingArgumentsAndEmbedsThroughTheSharedInstance) {
    installModel(sharedAppSupport(), modelBytes(tinyVocabulary()));
    // The shared instance lives as long as the program and may have chosen already, so it must
    // reload after the model is written.
    SemanticEmbedder::shared().reloadAfterInstall();
    std::vector<float> out(50, 0.0f);
    const char text[] = "payment";
    // The callback returns 1 for a refusal and 0 for success. The length 7 leaves out the
    // terminating zero of "payment", and 49 shows that a buffer one short of the model's 50 is
    // refused.
    EXPECT_EQ(semanticEmbedCallback(nullptr, nullptr, 0, out.data(), 50), 1);
    EXPECT_EQ(semanticEmbedCallback(nullptr, text, 7, nullptr, 50), 1);
    EXPECT_EQ(semanticEmbedCallback(nullptr, text, 7, out.data(), 0), 1);
    EXPECT_EQ(semanticEmbedCallback(nullptr, text, 7, out.data(), 49), 1);
    ASSERT_EQ(semanticEmbedCallback(nullptr, text, 7, out.data(), 50), 0);
    EXPECT_EQ(out, vectorOf("payment"));
}

}  // namespace
}  // namespace tarnix::shell
