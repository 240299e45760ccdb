// The library as the helper uses it: loaded with dlopen, its exports looked
// up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bridge/tarnix_embedding.h"
#include "core/base64.h"
#include "core/fsutil.h"
#include "core/test_support.h"
#include "platform/bookmark/bookmark.h"
#include "platform/service/service_test_util.h"
#include "platform/wordvec/model_compiler.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnix;

// Takes each pointer's type from its header declaration through decltype, so the casts follow the
// header when a signature changes. A name dlsym cannot find leaves a null pointer, which SetUp
// turns into a failure.
struct Bridge {
    Bridge() {
        // RTLD_NOW binds undefined functions at load time, so an unresolved one fails here rather
        // than at its first call. RTLD_LOCAL keeps the exports out of the global scope, which
        // leaves dlsym as the way to them.
        handle = ::dlopen(TARNIX_EMBEDDING_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        dimension = reinterpret_cast<decltype(dimension)>(
            ::dlsym(handle, "tarnix_helper_embedding_dimension"));
        embed = reinterpret_cast<decltype(embed)>(::dlsym(handle, "tarnix_helper_embed"));
        access =
            reinterpret_cast<decltype(access)>(::dlsym(handle, "tarnix_helper_access_bookmark"));
        release =
            reinterpret_cast<decltype(release)>(::dlsym(handle, "tarnix_helper_release_access"));
        serve = reinterpret_cast<decltype(serve)>(::dlsym(handle, "tarnix_helper_service_run"));
    }
    void* handle = nullptr;
    decltype(&tarnix_helper_embedding_dimension) dimension = nullptr;
    decltype(&tarnix_helper_embed) embed = nullptr;
    decltype(&tarnix_helper_access_bookmark) access = nullptr;
    decltype(&tarnix_helper_release_access) release = nullptr;
    decltype(&tarnix_helper_service_run) serve = nullptr;
};

// Loaded once: the library's state is process-wide, as in the helper.
Bridge& bridge() {
    static Bridge b;
    return b;
}

// Each test gets its own temporary folder, but all of them share the one loaded library, so
// TearDown has to clear both of its states: the open accesses and the chosen model.
class BridgeTest : public testing::Test {
  protected:
    void SetUp() override {
        Bridge& b = bridge();
        // A fatal failure here keeps the test body from running, so the tests call the pointers
        // without checking them again.
        ASSERT_NE(b.handle, nullptr) << ::dlerror();
        ASSERT_TRUE(b.dimension && b.embed && b.access && b.release && b.serve);
    }
    void TearDown() override {
        bridge().release();
        (void)bridge().dimension(nullptr);  // forget the model
    }

    std::string models() const { return tmp_ / "models"; }

    // Writes a word-vector model of `dim` dimensions to models/glove-50.nlmodel:
    // "the" = e0, "cat" = e1, "sat" = e2, "mat" = e0 + e1 (scaled by `scale`).
    void writeModel(std::uint32_t dim, float scale = 1) {
        // The order of the words is the order of the rows in `v`: component d of word i is at i *
        // dim + d. With dim 50, "mat" starts at 150 and sets 150 and 151. dim must be at least 3
        // for "sat".
        std::vector<std::string> words = {"the", "cat", "sat", "mat"};
        std::vector<float> v(words.size() * dim, 0.0f);
        v[0 * dim + 0] = scale;
        v[1 * dim + 1] = scale;
        v[2 * dim + 2] = scale;
        v[3 * dim + 0] = v[3 * dim + 1] = scale;
        auto bytes = platform::wordvec::buildModel(words, v, dim);
        // A failure returns from this helper only, not from the test. No model file is written
        // then, so the caller's own expectations fail as well.
        ASSERT_TRUE(bytes.ok());
        writeFile("glove-50.nlmodel", *bytes);
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        fs::create_directories(models());
        // The temporary stream is flushed and closed at the end of this statement, so the library
        // reads a complete file afterwards.
        std::ofstream(models() + "/" + name, std::ios::binary) << bytes;
    }
    std::string modelId() const { return enginetest::slurp(models() + "/semantic-model-id"); }

    // Descriptors of this process open on `path`.
    static int openOn(const std::string& path) {
        // The kernel shows an open folder under its current name, so after a rename the descriptor
        // is counted for the new path and no longer for the old one.
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            // With an error code, an entry that cannot be read yields an empty path and counts as
            // no match instead of throwing.
            std::error_code ec;
            if (fs::read_symlink(e.path(), ec) == path) ++n;
        }
        return n;
    }

    std::string bookmarkOf(const std::string& path) {
        auto data = platform::bookmark::makeBookmark(path);
        EXPECT_TRUE(data.ok());
        return encodeBase64(data.ok() ? *data : "");
    }
    int access(const std::string& b64) { return bridge().access(b64.data(), b64.size()); }

    enginetest::TempDir tmp_;
};

TEST_F(BridgeTest, ChoosesTheWordVectorsWithOrWithoutTheMarker) {
    for (bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "with USE-GLOVE" : "without USE-GLOVE");
        // Starting from an empty folder proves that the id checked below was written in this pass
        // and not left by the one before.
        fs::remove_all(models());
        writeModel(50);
        if (marker) writeFile("USE-GLOVE", "");
        EXPECT_EQ(bridge().dimension(tmp_.path().c_str()), 50);
        EXPECT_EQ(modelId(), "4\n");
        struct stat st;
        ASSERT_EQ(::stat((models() + "/semantic-model-id").c_str(), &st), 0);
        // st_mode also carries the file type, so only the permission bits are compared.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(fs::exists(models() + "/semantic-model-id.tmp"));
    }
}

TEST_F(BridgeTest, NoUsableModelLeavesTheRecordedIdAlone) {
    struct Case {
        const char* what;
        std::function<void()> setup;
    };
    const Case cases[] = {
        {"no models folder", [] {}},
        {"the marker without a model", [&] { writeFile("USE-GLOVE", ""); }},
        {"300 dimensions", [&] { writeModel(300); }},
        {"300 dimensions with the marker",
         [&] {
             writeModel(300);
             writeFile("USE-GLOVE", "");
         }},
        {"not a model", [&] { writeFile("glove-50.nlmodel", std::string(200, 'x')); }},
        {"a folder", [&] { fs::create_directories(models() + "/glove-50.nlmodel"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(models());
        c.setup();
        // The recorded id differs from the 4 a successful load would write, so an unwanted write
        // shows up below.
        writeFile("semantic-model-id", "2\n");
        EXPECT_EQ(bridge().dimension(tmp_.path().c_str()), 0);
        EXPECT_EQ(modelId(), "2\n");
        float out[50];
        // The dimension call drops the earlier choice before it tries to load, so a failed load
        // leaves nothing to embed with.
        EXPECT_EQ(bridge().embed(nullptr, "the", 3, out, 50), 1);
    }
    EXPECT_EQ(bridge().dimension(nullptr), 0);
    // The byte 0xff never occurs in UTF-8, so the path is refused before any file is opened.
    EXPECT_EQ(bridge().dimension("/tmp/\xff"), 0);
}

TEST_F(BridgeTest, EmbedsTheSumOfWordVectors) {
    writeModel(50, 0.5f);
    ASSERT_EQ(bridge().dimension(tmp_.path().c_str()), 50);
    auto embed = [](std::string_view text, std::size_t dim = 50) {
        // The filler 9 would show up in the comparison if embed left the buffer untouched or added
        // to what was already in it.
        std::vector<float> out(dim, 9.0f);
        int rc = bridge().embed(nullptr, text.data(), text.size(), out.data(), dim);
        // The model's vectors are zero beyond the third component, so the first three are enough
        // to compare.
        out.resize(3);
        return std::pair{rc, out};
    };
    // "the" counts twice and "mat" adds to two components: 0.5 + 0.5 + 0.5 = 1.5, then "cat" and
    // "mat" give 1.0, and "sat" gives 0.5. "on" has no vector and adds nothing.
    EXPECT_EQ(embed("The cat sat on the mat."),
              (std::pair{0, std::vector<float>{1.5f, 1.0f, 0.5f}}));
    EXPECT_EQ(embed("the\n\n\tTHE"), (std::pair{0, std::vector<float>{1.0f, 0, 0}}));
    EXPECT_EQ(embed("dogs and unicorns").first, 1);
    EXPECT_EQ(embed(" \n\t ").first, 1);
    // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte, so the whole text is
    // refused although "the" is known.
    EXPECT_EQ(embed("the \xc3\x28").first, 1);
    EXPECT_EQ(embed("the", 49).first, 1);
    EXPECT_EQ(bridge().embed(nullptr, "the", 3, nullptr, 50), 1);
    EXPECT_EQ(bridge().embed(nullptr, "the", 3, std::vector<float>(1).data(), 0), 1);
    // A null text is accepted only with length 0; here the length is 3.
    EXPECT_EQ(bridge().embed(nullptr, nullptr, 3, std::vector<float>(50).data(), 50), 1);
}

TEST_F(BridgeTest, HoldsFolderAccessUntilReleased) {
    fs::create_directory(tmp_ / "a");
    fs::create_directory(tmp_ / "b");
    const std::string a = bookmarkOf(tmp_ / "a"), b = bookmarkOf(tmp_ / "b");
    bridge().release();  // nothing open: nothing happens

    EXPECT_EQ(access(a), 0);
    EXPECT_EQ(access(a), 0);  // the same bookmark twice is opened twice
    EXPECT_EQ(access(b), 0);
    EXPECT_EQ(openOn(tmp_ / "a"), 2);
    EXPECT_EQ(openOn(tmp_ / "b"), 1);

    // Failures leave the open accesses alone.
    fs::create_directory(tmp_ / "c");
    // The bookmark is made while the folder exists and used after its removal, so it decodes well
    // and fails only at a later step.
    const std::string c = bookmarkOf(tmp_ / "c");
    fs::remove(tmp_ / "c");
    const std::string withBreak = a.substr(0, 8) + "\n" + a.substr(8);
    // The last entry swaps two ASCII characters for the two bytes of one non-ASCII character. The
    // length stays the same, so the check for bytes from 0x80 up is what refuses it.
    for (const std::string& bad :
         {c, withBreak, std::string("not base64!"), encodeBase64("not a bookmark"),
          a.substr(0, a.size() - 4), std::string("\xc3\xa9") + a.substr(2)})
        EXPECT_EQ(access(bad), 1) << bad;
    EXPECT_EQ(bridge().access(nullptr, 0), 1);
    EXPECT_EQ(openOn(tmp_ / "a"), 2);

    bridge().release();
    EXPECT_EQ(openOn(tmp_ / "a"), 0);
    EXPECT_EQ(openOn(tmp_ / "b"), 0);

    // A renamed folder is still granted; a new list starts.
    fs::rename(tmp_ / "b", tmp_ / "b2");
    EXPECT_EQ(access(b), 0);
    EXPECT_EQ(openOn(tmp_ / "b2"), 1);
}

// Echoes its arguments to descriptor 1 without stdio buffering. The return value 3 cannot be
// mistaken for success or for the status 1 of a failed start.
int serviceMain(int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) out += std::string(argv[i]) + "|";
    (void)::write(1, out.data(), out.size());
    return 3;
}

TEST_F(BridgeTest, ServesTheHelperOnTheRuntimeFolderSocket) {
    const std::string runtime = tmp_ / "run";
    fs::create_directory(runtime);
    // The variable must be set before serve, which looks up the runtime folder when called. serve
    // does not return, so it comes last.
    servicetest::ServiceProcess service(runtime + "/Tarnix", [&] {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        bridge().serve(serviceMain);
    });
    auto client = platform::service::ServiceClient::connect(runtime + "/Tarnix");
    ASSERT_TRUE(client.ok());
    servicetest::RunPipes pipes;
    pipes.write.reset();
    const std::vector<std::string> args = {"--app-support", tmp_.path()};
    ASSERT_TRUE(client->requestRun(pipes.serviceIn.get(), pipes.serviceOut.get(), args).ok());
    pipes.sent();
    // The service supplies the first argument itself; the client's arguments follow it.
    EXPECT_EQ(pipes.output(), "tarnix-helper|--app-support|" + tmp_.path() + "|");
    EXPECT_EQ(client->receive()->value, 3);
}

TEST_F(BridgeTest, TheServiceNeedsARuntimeFolder) {
    // serve ends the calling process when it cannot start, so it is called in a child and judged
    // by the exit status.
    pid_t child = ::fork();
    if (child == 0) {
        ::unsetenv("XDG_RUNTIME_DIR");
        bridge().serve(serviceMain);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
}

}  // namespace
