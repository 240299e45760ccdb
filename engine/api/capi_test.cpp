// The C interface as the main program sees it, with the subsystems that are
// not built in answering "unavailable" or empty.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/embedder.h"
#include "core/test_support.h"
#include "tarnix.h"

namespace enginetest = tarnix::enginetest;
namespace semantic = tarnix::semantic;

namespace {

using enginetest::LogCapture;
using enginetest::TempDir;

// Drives the C functions through a fixture that owns one valid config; each test alters that
// config or passes bad arguments, then checks return codes, out-parameters and captured log lines.
// The config holds raw pointers into root, support and roots, so a test that swaps a root must
// keep its own string alive while the config is read. An engine returned by make() belongs to the
// test, which frees it. The two plain tests at the end need no fixture, since the log and embedder
// callbacks they set are not tied to an engine handle.
class CApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only root is created on disk. The support folder stays missing, so a test can show that
        // a refused config created nothing.
        root = tmp / "root";
        support = tmp / "support";
        std::filesystem::create_directories(root);
        // The pointers are taken once the strings have their final values; assigning to root or
        // support later could leave the config pointing at freed memory.
        roots[0] = root.c_str();
        config.app_support = support.c_str();
        config.roots = roots;
        config.roots_count = 1;
        config.persistent = 1;
    }

    tarnix_engine* make(tarnix_err* err = nullptr) {
        // Preset to a value other than success, so a call that leaves its error code unwritten
        // cannot pass for one that worked.
        tarnix_err e = -1;
        tarnix_engine* h = tarnix_engine_new(&config, nullptr, nullptr, &e);
        if (err) *err = e;
        return h;
    }

    TempDir tmp;
    std::string root, support;
    // config.roots points at this array, so a test can change the root by writing roots[0] and
    // leave the config alone.
    const char* roots[1] = {};
    tarnix_config config{};
};

TEST_F(CApiTest, EmptyRootLifecycle) {
    LogCapture log;
    tarnix_err err = -1;
    tarnix_engine* h = make(&err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, TARNIX_OK);
    tarnix_status st{};
    // Up to 2,000 polls with a 1 ms sleep give the walk about two seconds or more. Running out
    // does not fail here; the state check after the loop does that.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(tarnix_engine_status(h, &st), TARNIX_OK);
        if (st.state == TARNIX_STATE_READY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(st.state, unsigned(TARNIX_STATE_READY));
    const std::string message = st.message;  // the start, or the walk's own summary
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_TRUE(message == "starting full" || message.rfind("indexed ", 0) == 0) << message;
    EXPECT_EQ(st.rescans_queued, 0u);
    EXPECT_EQ(tarnix_engine_status(h, nullptr), TARNIX_ERR_INVALID_ARG);
    tarnix_engine_free(h);
    // More severe levels have lower numbers, so a warning or an error fails this check. It runs
    // after the free, which brings lines logged during shutdown into it as well.
    for (const auto& [level, line] : log.lines()) EXPECT_GT(level, TARNIX_LOG_WARN) << line;
}

TEST_F(CApiTest, BadConfigsAreRefusedWithALogLine) {
    std::string relative = "home/user";
    std::string empty;
    const char* nullRoots[] = {nullptr};
    const char* relativeRoots[] = {relative.c_str()};
    const char* emptyRoots[] = {empty.c_str()};
    // The root arrays come in as parameters because a lambda converts to a plain function pointer
    // only if it captures nothing.
    struct Case {
        const char* what;
        void (*edit)(tarnix_config&, const char**, const char**, const char**);
    } cases[] = {
        {"no roots count",
         [](tarnix_config& c, const char**, const char**, const char**) { c.roots_count = 0; }},
        {"null roots array",
         [](tarnix_config& c, const char**, const char**, const char**) { c.roots = nullptr; }},
        {"only null roots",
         [](tarnix_config& c, const char** n, const char**, const char**) { c.roots = n; }},
        {"relative root",
         [](tarnix_config& c, const char**, const char** r, const char**) { c.roots = r; }},
        {"empty root",
         [](tarnix_config& c, const char**, const char**, const char** e) { c.roots = e; }},
        {"newer caller",
         [](tarnix_config& c, const char**, const char**, const char**) { c.reserved = 1; }},
        {"absurd max_results", [](tarnix_config& c, const char**, const char**,
                                  const char**) { c.max_results = UINT32_MAX; }},
        {"absurd body cap", [](tarnix_config& c, const char**, const char**,
                               const char**) { c.content_max_bytes = 1ull << 40; }},
    };
    for (auto& k : cases) {
        // A fresh capture for each case keeps the line of an earlier refusal from satisfying this
        // one.
        LogCapture log;
        // Editing a copy leaves one fault per case; edits to the shared config would pile up.
        tarnix_config c = config;
        k.edit(c, nullRoots, relativeRoots, emptyRoots);
        tarnix_err err = -1;
        EXPECT_EQ(tarnix_engine_new(&c, nullptr, nullptr, &err), nullptr) << k.what;
        EXPECT_EQ(err, TARNIX_ERR_INVALID_ARG) << k.what;
        EXPECT_TRUE(log.has("tarnix_engine_new failed: InvalidArg")) << k.what;
        EXPECT_FALSE(std::filesystem::exists(support)) << k.what;  // nothing created
    }
    tarnix_err err = -1;
    EXPECT_EQ(tarnix_engine_new(nullptr, nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_new(nullptr, nullptr, nullptr, nullptr),
              nullptr);  // no err_out: still fine
}

TEST_F(CApiTest, MissingRootIsKeptAndNamed) {
    std::string gone = tmp / "gone";
    // The folder is never created, yet an engine is still expected: an absolute root that is
    // missing costs a log line, while a relative one is refused.
    roots[0] = gone.c_str();
    LogCapture log;
    tarnix_engine* h = make();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(log.has("root " + gone + " cannot be resolved: FileNotFound"));
    tarnix_engine_free(h);
}

TEST_F(CApiTest, TooLongFolderIsRefused) {
    // One slash and 4,200 letters make 4,201 bytes, beyond Linux's 4,096-byte path limit. The path
    // is absolute and well formed, so the refusal is an engine error and not an invalid argument.
    std::string longPath = "/" + std::string(4200, 'a');
    config.app_support = longPath.c_str();
    LogCapture log;
    tarnix_err err = -1;
    EXPECT_EQ(make(&err), nullptr);
    EXPECT_EQ(err, TARNIX_ERR_ENGINE);
    EXPECT_TRUE(log.has("tarnix_engine_new failed: NameTooLong"));
}

TEST_F(CApiTest, SecondEngineOnOneFolderIsInUse) {
    tarnix_engine* first = make();
    ASSERT_NE(first, nullptr);
    LogCapture log;
    tarnix_err err = -1;
    EXPECT_EQ(make(&err), nullptr);
    EXPECT_EQ(err, TARNIX_ERR_ENGINE);
    EXPECT_TRUE(log.has("tarnix_engine_new failed: IndexInUse"));
    // Freeing the first engine must release the folder, so the same config that was just refused
    // works on the next call.
    tarnix_engine_free(first);
    tarnix_engine* again = make(&err);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(err, TARNIX_OK);
    tarnix_engine_free(again);
}

TEST_F(CApiTest, ArgumentChecks) {
    // Only a non-null place holder for the output; this test never reads or frees it.
    char* json = reinterpret_cast<char*>(1);
    tarnix_file_info info{};
    tarnix_status st{};
    EXPECT_EQ(tarnix_engine_reload_config(nullptr, &config), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_reindex(nullptr), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_status(nullptr, &st), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_record_open(nullptr, "/a", 2), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_history(nullptr, 1, nullptr, 0, &json), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_history_lookup(nullptr, "/a", 2, &info), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_content_snippets(nullptr, 1, nullptr, 0, "q", 1, &json),
              TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_repo_info(nullptr, 1, &json), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_set_context(nullptr, "/"), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_volumes(nullptr, &json), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_semantic_stats(nullptr, nullptr, nullptr), TARNIX_ERR_INVALID_ARG);
    // These four return nothing, so the check is simply that a null argument does not crash them.
    tarnix_engine_cancel(nullptr, 1);
    tarnix_engine_free(nullptr);
    tarnix_string_free(nullptr);
    tarnix_file_info_free(nullptr);

    tarnix_engine* h = make();
    ASSERT_NE(h, nullptr);
    // With a live handle, each call now has one bad argument: a null pointer, or a length of zero
    // beside a non-null path.
    EXPECT_EQ(tarnix_engine_reload_config(h, nullptr), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_record_open(h, nullptr, 2), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_record_open(h, "/a", 0), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_history(h, 1, nullptr, 0, nullptr), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_history_lookup(h, "/a", 0, &info), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_history_lookup(h, "/a", 2, nullptr), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_content_snippets(h, 1, nullptr, 0, "q", 1, nullptr),
              TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_repo_info(h, 1, nullptr), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_volumes(h, nullptr), TARNIX_ERR_INVALID_ARG);
    tarnix_engine_free(h);
}

// With no volumes and an empty index, these answer "unavailable", "not found"
// or empty, and leave the out-parameters as the contract says. The history
// is the watcher's: it knows no such record, or is unavailable where the
// watcher could not start.
TEST_F(CApiTest, QueriesBeforeTheirSubsystemsExist) {
    tarnix_engine* h = make();
    ASSERT_NE(h, nullptr);
    // A non-null start value proves that the failing call itself stored null. It is set again
    // before the next calls because each one leaves null behind.
    char* json = reinterpret_cast<char*>(1);
    const tarnix_err history = tarnix_engine_history(h, 0xFFFFFFF0u, nullptr, 0, &json);
    // This first answer tells whether the watcher runs on this machine, and it selects the code
    // expected from the history lookup below.
    const bool watching = history != TARNIX_ERR_UNAVAILABLE;
    if (watching) {
        EXPECT_EQ(history, TARNIX_ERR_NOT_FOUND);
    }
    EXPECT_EQ(json, nullptr);
    json = reinterpret_cast<char*>(1);
    EXPECT_EQ(tarnix_engine_content_snippets(h, 1, nullptr, 0, "x", 1, &json),
              TARNIX_ERR_NOT_FOUND);
    EXPECT_EQ(json, nullptr);
    json = reinterpret_cast<char*>(1);
    EXPECT_EQ(tarnix_engine_repo_info(h, 1, &json), TARNIX_ERR_NOT_FOUND);
    EXPECT_EQ(json, nullptr);
    EXPECT_EQ(tarnix_engine_record_open(h, "/a", 2), TARNIX_OK);  // kept, though not indexed

    tarnix_file_info info{};
    // A marker value: unlike the JSON outputs, which are nulled on failure, this struct must come
    // back as it was.
    info.file_id = 42;
    EXPECT_EQ(tarnix_engine_history_lookup(h, "/a", 2, &info),
              watching ? TARNIX_ERR_NOT_FOUND : TARNIX_ERR_UNAVAILABLE);
    EXPECT_EQ(info.file_id, 42u);  // untouched on failure
    EXPECT_EQ(info.path, nullptr);

    ASSERT_EQ(tarnix_engine_volumes(h, &json), TARNIX_OK);
    EXPECT_STREQ(json, "[]");
    tarnix_string_free(json);

    EXPECT_EQ(tarnix_engine_set_context(h, "/"), TARNIX_OK);
    // Null is a valid context, although record_open refuses a null path.
    EXPECT_EQ(tarnix_engine_set_context(h, nullptr), TARNIX_OK);
    // Starting at 9 shows that the zero was really written; the other output is null and may be
    // left out.
    std::uint32_t vectors = 9;
    EXPECT_EQ(tarnix_semantic_stats(h, &vectors, nullptr), TARNIX_OK);
    EXPECT_EQ(vectors, 0u);
    tarnix_engine_free(h);
}

TEST_F(CApiTest, FileInfoFreeIsIdempotent) {
    tarnix_file_info info{};
    info.path = static_cast<char*>(std::malloc(4));
    tarnix_file_info_free(&info);
    EXPECT_EQ(info.path, nullptr);
    // The first call set path to null, so the second has nothing left to release.
    tarnix_file_info_free(&info);
}

TEST_F(CApiTest, ReloadAndReindex) {
    tarnix_engine* h = make();
    ASSERT_NE(h, nullptr);
    config.max_results = 20;
    EXPECT_EQ(tarnix_engine_reload_config(h, &config), TARNIX_OK);
    std::string rel = "relative";
    const char* bad[] = {rel.c_str()};
    tarnix_config c = config;
    c.roots = bad;
    EXPECT_EQ(tarnix_engine_reload_config(h, &c), TARNIX_ERR_INVALID_ARG);
    // Starting again from the good config removes the relative root, which leaves the zero count
    // as the only fault.
    c = config;
    c.roots_count = 0;
    EXPECT_EQ(tarnix_engine_reload_config(h, &c), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_reindex(h), TARNIX_OK);
    tarnix_status st{};
    ASSERT_EQ(tarnix_engine_status(h, &st), TARNIX_OK);
    EXPECT_STREQ(st.message, "reindex requested");
    tarnix_engine_free(h);
}

struct Lines {
    std::vector<std::pair<tarnix_log_level, std::string>> got;
};

// Copies the text into a string, so nothing depends on msg after the call returns. It takes no
// lock, so it suits only callbacks that arrive one at a time.
void collect(void* ctx, tarnix_log_level level, const char* msg) {
    static_cast<Lines*>(ctx)->got.emplace_back(level, msg);
}

TEST(CApiLog, LinesAreCutAt1023Bytes) {
    Lines lines;
    tarnix_set_log_cb(collect, &lines);
    std::string longRoot(3000, 'r');  // relative, so refused with its name in the line
    const char* roots[] = {longRoot.c_str()};
    tarnix_config c{};
    c.roots = roots;
    c.roots_count = 1;
    tarnix_err err = -1;
    EXPECT_EQ(tarnix_engine_new(&c, nullptr, nullptr, &err), nullptr);
    // Cleared before the lines are read and before the local object goes away, or a later log line
    // would be written through a dangling pointer.
    tarnix_set_log_cb(nullptr, nullptr);
    // The refusal logs twice: first the reason with the 3,000-byte root, cut to 1,023 bytes, then
    // the short summary, which fits whole.
    ASSERT_EQ(lines.got.size(), 2u);
    EXPECT_EQ(lines.got[0].first, TARNIX_LOG_ERR);
    EXPECT_EQ(lines.got[0].second.size(), 1023u);
    EXPECT_EQ(lines.got[0].second.rfind("invalid config: root is not an absolute path: rrr", 0),
              0u);
    EXPECT_EQ(lines.got[1].second, "tarnix_engine_new failed: InvalidArg");
}

// A stub whose address is all that matters here; it writes no vector.
int embed(void*, const char*, size_t, float*, size_t) {
    return 0;
}

TEST(CApiEmbed, DimensionsOneTo4096) {
    struct Case {
        size_t dim;
        // The cases sit on both sides of each limit: 0 and 1, then 4,096 and 4,097.
        bool kept;
    } cases[] = {{0, false}, {1, true}, {4096, true}, {4097, false}};
    for (auto& k : cases) {
        tarnix_set_embed_cb(embed, nullptr, 384);  // something to replace or clear
        LogCapture log;
        tarnix_set_embed_cb(embed, &log, k.dim);
        auto e = tarnix::semantic::embedder();
        // A refused dimension must also clear the embedder of 384 set just before; keeping the old
        // one would fail here.
        EXPECT_EQ(bool(e), k.kept) << k.dim;
        if (k.kept) {
            EXPECT_EQ(e->dim, k.dim);
            EXPECT_EQ(e->ctx, &log);
            EXPECT_EQ(e->model_id, 0u);
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_TRUE(log.has("semantic: refusing embedder with dim " + std::to_string(k.dim)))
                << k.dim;
        }
    }
    // The dimension is in range, but a null callback still means no embedder, and nothing stays
    // registered for later tests.
    tarnix_set_embed_cb(nullptr, nullptr, 384);
    EXPECT_FALSE(tarnix::semantic::embedder());
}

}  // namespace
