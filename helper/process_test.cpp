// The built tarnix-helper run as a child over pipes (no terminal): exact
// texts and exit statuses of its command line, policy and start-up, and a
// protocol session on a real index folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/seams.h"
#include "core/capi_test_engine.h"
#include "core/fsutil.h"
#include "core/test_support.h"
#include "helper/cli.h"
#include "helper/engine_backend.h"
#include "helper/helper_main.h"
#include "platform/service/service_test_util.h"
#include "platform/wordvec/model_compiler.h"
#include "tarnix.h"

namespace tarnix::helper {
namespace {

namespace fs = std::filesystem;
using enginetest::TempDir;

const std::string kUsage(kUsageText);

// One helper process with its three pipes.
class Child {
  public:
    Child(const std::string& binary, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env) {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> av;
        for (auto& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        std::vector<std::string> envs;
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> ev;
        for (auto& e : envs) ev.push_back(e.data());
        ev.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, binary.c_str(), &fa, nullptr, av.data(), ev.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = Fd(in[1]);
        out_ = Fd(out[0]);
        err_ = Fd(err[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void send(std::string_view bytes) { EXPECT_TRUE(writeAll(in_.get(), bytes)); }
    void closeInput() { in_.reset(); }
    int inputFd() const noexcept { return in_.get(); }
    void closeOutput() { out_.reset(); }

    // The next line of standard output without its newline; nothing at its end.
    std::optional<std::string> line() { return nextLine(out_.get(), buf_); }
    // The next line of standard error without its newline; nothing at its
    // end, or when none came within `guardMs` (a helper that never says it
    // must not hang the test).
    std::optional<std::string> errLine(int guardMs) {
        while (errBuf_.find('\n') == std::string::npos) {
            pollfd p{err_.get(), POLLIN, 0};
            if (::poll(&p, 1, guardMs) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(err_.get(), chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            errBuf_.append(chunk, static_cast<std::size_t>(n));
        }
        return nextLine(err_.get(), errBuf_);
    }
    // The reply to `command`; "PDF" requests written meanwhile go to pdfs.
    std::string request(std::string_view command) {
        send(std::string(command) + "\n");
        for (;;) {
            std::optional<std::string> l = line();
            if (!l) return "<end of output>";
            if (!l->starts_with("PDF ")) return *l;
            pdfs.push_back(l->substr(4));
        }
    }
    // Asks STATUS until the indexer has nothing queued or running, within a
    // deadline generous enough for a sanitizer build on a busy machine (a
    // count of requests ran out there while the indexer was still working).
    std::string waitQuiet() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::string st;
        do {
            st = request("STATUS");
            if (st.find(" pending=0 ") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < deadline);
        return st;
    }
    std::vector<std::string> pdfs;

    struct Ended {
        int status = -1;  // exit status, or -1 when a signal ended it
        std::string out, err;
    };
    // Closes standard input, reads both outputs to their end, waits.
    Ended finish() {
        closeInput();
        Ended e;
        e.out = std::exchange(buf_, {});
        if (out_) e.out += drain(out_.get());
        e.err = std::exchange(errBuf_, {}) + drain(err_.get());
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        e.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return e;
    }

  private:
    static std::optional<std::string> nextLine(int fd, std::string& buf) {
        for (;;) {
            if (std::size_t nl = buf.find('\n'); nl != std::string::npos) {
                std::string l = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return l;
            }
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
    }
    static std::string drain(int fd) {
        std::string s;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            s.append(chunk, static_cast<std::size_t>(n));
        return s;
    }
    pid_t pid_ = -1;
    Fd in_, out_, err_;
    std::string buf_, errBuf_;
};

Child::Ended runOnce(const std::vector<std::string>& args, std::string_view input = {},
                     const std::map<std::string, std::string>& env = {},
                     const std::string& binary = TARNIX_HELPER_PATH) {
    Child c(binary, args, env);
    // A helper that refuses its start may exit before it reads its input: a
    // broken pipe here is not what these cases are about.
    ::signal(SIGPIPE, SIG_IGN);
    (void)writeAll(c.inputFd(), input);
    return c.finish();
}

// A writer engine indexes `tree` into `app` and writes its snapshot.
void indexTree(const std::string& app, const std::string& tree) {
    Options o;
    o.app_support = app;
    o.roots = {tree};
    o.persistent = true;
    Result<std::unique_ptr<Engine>> e = Engine::create(o);
    ASSERT_TRUE(e) << errorName(e.error());
    EXPECT_TRUE(enginetest::waitReady(**e));
}

using MainEngine = tarnix::enginetest::CapiMainEngine;

// A tiny 50-dimension word-vector model in `app`'s models folder: "alpha" =
// e0, "beta" = e1, "gamma" = e2.
void installTinyModel(const std::string& app) {
    constexpr std::uint32_t kDim = 50;
    const std::vector<std::string> words{"alpha", "beta", "gamma"};
    std::vector<float> v(3 * kDim, 0.0f);
    v[0] = v[kDim + 1] = v[2 * kDim + 2] = 1.0f;
    Result<std::string> model = platform::wordvec::buildModel(words, v, kDim);
    ASSERT_TRUE(model);
    fs::create_directories(app + "/models");
    std::ofstream(app + "/models/glove-50.nlmodel", std::ios::binary) << *model;
}

// A temporary tree indexed once by a writer engine, so snapshot.trnx exists.
class IndexedFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        fs::create_directories(tree_.path() + "/docs");
        std::ofstream(tree_.path() + "/docs/a.txt") << "alpha text";
        std::ofstream(tree_.path() + "/b.txt") << "beta";
        indexTree(app_.path(), tree_.path());
        ASSERT_TRUE(fs::exists(snapshot())) << snapshot();
    }
    std::string snapshot() const { return app_.path() + "/index/snapshot.trnx"; }
    std::vector<std::string> args(std::vector<std::string> more = {}) const {
        std::vector<std::string> a{"--app-support", app_.path()};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    TempDir app_, tree_;
};

TEST(HelperProcess, CommandLineTexts) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {{}, 2, "", "tarnix-helper: --app-support is required\n" + kUsage + "\n"},
        {{"--version"}, 0, "tarnix-helper 1.0.0\n", ""},
        {{"--help", "--bogus"}, 0, kUsage, ""},
        {{"--bogus", "--help"}, 2, "", "tarnix-helper: unknown option '--bogus'\n" + kUsage + "\n"},
        {{"--app-support"}, 2, "", "tarnix-helper: --app-support needs a directory\n"},
        {{"--app-support", "/x", "--content-max", "ten"},
         2,
         "",
         "tarnix-helper: bad --content-max\n"},
        {{"--app-support", "/x", "--content-max"},
         2,
         "",
         "tarnix-helper: --content-max needs a value\n"},
    };
    for (const Case& c : cases) {
        const Child::Ended e = runOnce(c.args);
        EXPECT_EQ(e.status, c.status) << c.err;
        EXPECT_EQ(e.out, c.out);
        EXPECT_EQ(e.err, c.err);
    }
}

TEST(HelperProcess, StartUpFailures) {
    TempDir app;
    const std::string bad = app.path() + "/odd\nREADY";
    ASSERT_EQ(::mkdir(bad.c_str(), 0700), 0);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--app-support", app.path(), "--policy-stdin"}, "", 2, "tarnix-helper: missing policy\n"},
        {{"--app-support", app.path()},
         "",
         3,
         "tarnix-helper: no index at " + app.path() + " yet\n"},
        {{"--app-support", app.path() + "/none"},
         "",
         3,
         "tarnix-helper: no index at " + app.path() + "/none yet\n"},
        // A folder name cannot forge a protocol line, even on standard error.
        {{"--app-support", bad},
         "",
         3,
         "tarnix-helper: no index at " + app.path() + "/odd\\x0aREADY yet\n"},
        {{"--app-support", app.path(), "--policy-stdin"},
         "{\"newer\":1}\n",
         1,
         "error: UnknownField\n"},
        {{"--app-support", app.path(), "--policy-stdin"}, "\n", 1, "error: UnexpectedEndOfInput\n"},
        {{"--app-support", app.path(), "--policy-stdin"},
         "{\"roots\":[],\"roots\":[]}",
         1,
         "error: DuplicateField\n"},
        {{"--app-support", app.path(), "--policy-stdin"},
         "{\"index_hidden_files\":0}\n",
         1,
         "error: UnexpectedToken\n"},
        {{"--app-support", app.path(), "--policy-stdin"},
         std::string(1 << 20, ' ') + "{}\n",
         1,
         "error: StreamTooLong\n"},
    };
    for (const Case& c : cases) {
        const Child::Ended e = runOnce(c.args, c.input, {});
        EXPECT_EQ(e.status, c.status) << c.err;
        EXPECT_EQ(e.out, "") << c.err;
        EXPECT_EQ(e.err, c.err);
    }
    // The environment names the folder when the option is absent.
    const Child::Ended env = runOnce({}, "", {{"TARNIX_APP_SUPPORT", app.path()}});
    EXPECT_EQ(env.status, 3);
    EXPECT_EQ(env.err, "tarnix-helper: no index at " + app.path() + " yet\n");
}

TEST_F(IndexedFolder, BridgeLibraryComesOnlyFromTheHelpersFolder) {
    TempDir alone;
    const std::string copy = alone.path() + "/tarnix-helper";
    fs::copy_file(TARNIX_HELPER_PATH, copy);
    ::chmod(copy.c_str(), 0755);
    // A copy of the helper with no library beside it finds none, whatever
    // the build folder holds: bookmarks cannot be opened...
    const Child::Ended e =
        runOnce(args({"--policy-stdin"}), "{\"bookmarks\":[\"QUJD\"]}\n", {}, copy);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "tarnix-helper: folder-access bridge unavailable\n");
    // Beside its library, a bookmark that cannot be opened ends the start.
    const Child::Ended refused = runOnce(args({"--policy-stdin"}), "{\"bookmarks\":[\"QUJD\"]}\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarnix-helper: could not access a selected folder\n");
    // Meaning search only goes without an embedder when the library is missing.
    Child c(copy, args({"--semantic"}), {});
    EXPECT_EQ(c.line(), "READY");
    EXPECT_NE(c.request("STATUS").find(" vectors=0 "), std::string::npos);
    EXPECT_EQ(c.finish().status, 0);
}

TEST_F(IndexedFolder, SessionAnswersAndEndsInOrder) {
    Child c(TARNIX_HELPER_PATH, args({"--no-content", "--policy-stdin"}), {});
    c.send("{\"roots\":[\"" + tree_.path() + "\"]}\n");
    EXPECT_EQ(c.line(), "READY");
    EXPECT_EQ(c.request(" PING\r"), "PONG");
    EXPECT_EQ(c.request("ping"), "ERROR unknown command");
    EXPECT_EQ(c.request("STATUS"), "STATUS files=0 pending=0 vectors=0 revision=0");
    EXPECT_EQ(c.request("REMAP"), "OK remap");
    EXPECT_EQ(c.request("REMAP"), "OK remap");
    EXPECT_EQ(c.request("CHANGED " + tree_.path() + "/b.txt"), "ERROR content indexing is off");
    EXPECT_EQ(c.request("SCAN"), "ERROR content indexing is off");
    EXPECT_EQ(c.request("TEXT 1 2 3 /x.pdf\nabc"), "OK text");
    ASSERT_TRUE(fs::remove(snapshot()));
    EXPECT_EQ(c.request("REMAP"), "ERROR remap FileNotFound");
    EXPECT_EQ(c.request(std::string(70'000, 'x')), "ERROR line too long");
    EXPECT_EQ(c.request("PING"), "PONG");
    EXPECT_EQ(c.request("QUIT"), "BYE");
    const Child::Ended e = c.finish();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "tarnix-helper: stdin: StreamTooLong\n");
}

TEST(HelperContent, BodiesWrittenByTheHelperAreFoundByTheMainProgramsEngine) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir app, tree;
    const std::string docs = tree.path() + "/docs";
    fs::create_directories(docs);
    std::ofstream(docs + "/a.txt") << "alpha applewood";
    std::ofstream(docs + "/r.pdf") << "%PDF-1.4 not text";
    std::ofstream(docs + "/odd\nname.pdf") << "%PDF-1.4 not text";
    std::ofstream(tree.path() + "/out.txt") << "outsideword";
    indexTree(app.path(), tree.path());

    Child c(TARNIX_HELPER_PATH, {"--app-support", app.path(), "--policy-stdin"}, {});
    c.send(R"({"roots":[")" + tree.path() + R"("],"content_roots":[")" + docs + R"("]})" + "\n");
    EXPECT_EQ(c.line(), "READY");
    EXPECT_EQ(c.waitQuiet(), "STATUS files=1 pending=0 vectors=0 revision=1");
    // The PDF is asked for; the one whose name holds a line break never is.
    EXPECT_EQ(c.pdfs, std::vector<std::string>{docs + "/r.pdf"});

    struct stat st {};
    ASSERT_EQ(::stat((docs + "/r.pdf").c_str(), &st), 0);
    const std::string stamp =
        std::to_string(st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_size);
    EXPECT_EQ(c.request("TEXT " + stamp + " 12 " + docs + "/r.pdf\npdfword here"), "OK text");
    // Answered once; a second answer, or one for a file never asked for, stores nothing.
    EXPECT_EQ(c.request("TEXT " + stamp + " 9 " + docs + "/r.pdf\nlateword "), "ERROR text");
    EXPECT_EQ(c.request("TEXT " + stamp + " 9 " + docs + "/a.txt\nforgedwrd"), "ERROR text");

    std::ofstream(docs + "/a.txt") << "alpha freshword";
    EXPECT_EQ(c.request("CHANGED " + docs + "/a.txt"), "OK changed");
    // "docs " is not "docs": nothing below the folder goes.
    EXPECT_EQ(c.request("REMOVED " + docs + " "), "OK removed");
    // One or two batches, as the indexer happened to take them.
    EXPECT_TRUE(c.waitQuiet().starts_with("STATUS files=2 pending=0 vectors=0 revision="));
    EXPECT_EQ(c.request("QUIT"), "BYE");
    EXPECT_EQ(c.finish().status, 0);

    // The main program's engine reads what the helper wrote.
    MainEngine main(app.path(), tree.path());
    EXPECT_EQ(main.search("content:freshword"), std::vector<std::string>{docs + "/a.txt"});
    EXPECT_EQ(main.search("content:pdfword"), std::vector<std::string>{docs + "/r.pdf"});
    EXPECT_TRUE(main.search("content:applewood").empty());
    EXPECT_TRUE(main.search("content:outsideword").empty());
    EXPECT_TRUE(main.search("content:lateword").empty());
    EXPECT_TRUE(main.search("content:forgedwrd").empty());
}

// A PDF is asked for once per version: a new snapshot makes the indexer look
// for every PDF without text again, but one still waiting for its answer is
// not asked twice (the program would read it twice, and the second answer
// would be refused), and one the program could not read is not asked again
// by the next helper, until it changes.
TEST(HelperContent, APdfIsAskedForOncePerVersionAcrossNewSnapshotsAndRestarts) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir app, tree;
    std::ofstream(tree.path() + "/r.pdf") << std::string(4096, '\0');
    std::ofstream(tree.path() + "/s.pdf") << "%PDF-1.4 words";
    indexTree(app.path(), tree.path());
    const std::string policy = R"({"roots":[")" + tree.path() + R"("]})" + "\n";
    const auto stampOf = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat((tree.path() + "/" + name).c_str(), &st), 0);
        return std::to_string(st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec) + " " +
               std::to_string(st.st_size);
    };
    std::vector<std::string> both{tree.path() + "/r.pdf", tree.path() + "/s.pdf"};
    {
        Child c(TARNIX_HELPER_PATH, {"--app-support", app.path(), "--policy-stdin"}, {});
        c.send(policy);
        EXPECT_EQ(c.line(), "READY");
        c.waitQuiet();
        std::sort(c.pdfs.begin(), c.pdfs.end());
        EXPECT_EQ(c.pdfs, both);

        // A newer snapshot while both requests wait for their answers.
        std::ofstream(tree.path() + "/new.txt") << "new";
        indexTree(app.path(), tree.path());
        c.pdfs.clear();
        EXPECT_EQ(c.request("REMAP"), "OK remap");
        c.waitQuiet();
        EXPECT_TRUE(c.pdfs.empty()) << c.pdfs.front();

        EXPECT_EQ(c.request("PDFSKIP " + stampOf("r.pdf") + " " + tree.path() + "/r.pdf"),
                  "OK pdfskip");
        EXPECT_EQ(c.request("PDFSKIP " + stampOf("s.pdf") + " " + tree.path() + "/s.pdf"),
                  "OK pdfskip");
        c.waitQuiet();
        EXPECT_EQ(c.request("QUIT"), "BYE");
        EXPECT_EQ(c.finish().status, 0);
    }
    // The next helper asks for neither, until one of them changes.
    std::ofstream(tree.path() + "/s.pdf") << "%PDF-1.4 other words";
    indexTree(app.path(), tree.path());
    Child c(TARNIX_HELPER_PATH, {"--app-support", app.path(), "--policy-stdin"}, {});
    c.send(policy);
    EXPECT_EQ(c.line(), "READY");
    c.waitQuiet();
    EXPECT_EQ(c.pdfs, std::vector<std::string>{tree.path() + "/s.pdf"});
    EXPECT_EQ(c.request("QUIT"), "BYE");
    EXPECT_EQ(c.finish().status, 0);
}

TEST(HelperContent, VectorsComeFromTheModelTheBridgeLoads) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir app, tree;
    std::ofstream(tree.path() + "/a.txt") << "alpha beta";
    std::ofstream(tree.path() + "/b.txt") << "gamma";
    indexTree(app.path(), tree.path());
    installTinyModel(app.path());

    Child c(TARNIX_HELPER_PATH, {"--app-support", app.path(), "--semantic"}, {});
    EXPECT_EQ(c.line(), "READY");
    EXPECT_TRUE(c.waitQuiet().starts_with("STATUS files=2 pending=0 vectors=2 revision="));
    EXPECT_EQ(c.request("QUIT"), "BYE");
    const Child::Ended e = c.finish();
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(enginetest::slurp(app.path() + "/models/semantic-model-id"), "4\n");
    EXPECT_TRUE(fs::exists(app.path() + "/index/semantic.sqlite"));
}

TEST_F(IndexedFolder, StoreThatCannotBeOpenedOnDiskIsFatal) {
    // Not a damaged database: nothing is set aside, and the message says why.
    ASSERT_TRUE(fs::create_directory(app_.path() + "/index/content.sqlite"));
    const Child::Ended e = runOnce(args());
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "tarnix-helper: cannot open the index: IsDir\n");
    EXPECT_TRUE(fs::is_directory(app_.path() + "/index/content.sqlite"));
}

// The files SQLite's name `store` was set aside under.
std::vector<std::string> setAside(const std::string& index, const std::string& store) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(index))
        if (e.path().filename().string().starts_with(store + ".corrupt-"))
            found.push_back(e.path());
    return found;
}

// The write-ahead log of some other database, complete on its own.
std::string foreignWal() {
    TempDir dir;
    const std::string db = dir.path() + "/other.sqlite";
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    for (const char* sql :
         {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
          "CREATE TABLE meta(path TEXT PRIMARY KEY)", "INSERT INTO meta VALUES('/x')"})
        EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    std::string wal = enginetest::slurp(db + "-wal");
    sqlite3_close(h);
    EXPECT_FALSE(wal.empty());
    return wal;
}

// Both stores are caches of the files: one that SQLite cannot read any more
// is set aside (0600) once and filled again; the helper starts and says so
// once on standard error, which the main program keeps in its log.
TEST(HelperContent, DamagedStoresAreSetAsideAndFilledAgain) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string wal = foreignWal();
    struct Damage {
        const char* what;
        std::function<void(const std::string& file)> apply;
        bool setAside;  // SQLite calls what is left corrupt
    };
    const Damage damages[] = {
        {"random bytes",
         [](const std::string& f) {
             std::string bytes(64 * 1024, '\0');
             std::uint32_t x = 2463534242u;
             for (char& c : bytes) {
                 x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                 c = static_cast<char>(x);
             }
             std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
         },
         true},
        {"truncated", [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }, true},
        {"zero length", [](const std::string& f) { fs::resize_file(f, 0); }, false},
        {"a WAL without its database",
         [&](const std::string& f) {
             fs::remove(f);
             std::ofstream(f + "-wal", std::ios::binary) << wal;
         },
         false},
    };
    for (const std::string store : {"content.sqlite", "semantic.sqlite"}) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(store + ", " + d.what);
            TempDir app, tree;
            std::ofstream(tree.path() + "/a.txt") << "alpha beta";
            std::ofstream(tree.path() + "/b.txt") << "gamma";
            indexTree(app.path(), tree.path());
            installTinyModel(app.path());
            const std::vector<std::string> args{"--app-support", app.path(), "--semantic"};
            {
                Child first(TARNIX_HELPER_PATH, args, {});
                ASSERT_EQ(first.line(), "READY");
                ASSERT_TRUE(first.waitQuiet().starts_with("STATUS files=2 pending=0 vectors=2 "));
                EXPECT_EQ(first.request("QUIT"), "BYE");
                ASSERT_EQ(first.finish().status, 0);
            }
            const std::string file = app.path() + "/index/" + store;
            ASSERT_FALSE(fs::exists(file + "-wal"));
            d.apply(file);

            Child c(TARNIX_HELPER_PATH, args, {});
            EXPECT_EQ(c.line(), "READY");
            EXPECT_TRUE(c.waitQuiet().starts_with("STATUS files=2 pending=0 vectors=2 "));
            EXPECT_EQ(c.request("QUIT"), "BYE");
            const Child::Ended e = c.finish();
            EXPECT_EQ(e.status, 0);
            const std::vector<std::string> aside = setAside(app.path() + "/index", store);
            if (d.setAside) {
                ASSERT_EQ(aside.size(), 1u);
                EXPECT_EQ(fs::status(aside[0]).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write);
                const std::string name = fs::path(aside[0]).filename();
                EXPECT_TRUE(e.err.starts_with("tarnix-helper: " + store.substr(0, store.find('.')) +
                                              ": " + file + " was corrupt (sqlite error "))
                    << e.err;
                EXPECT_TRUE(
                    e.err.ends_with("moved aside as " + name +
                                    (store == "content.sqlite" ? ", indexing bodies again\n"
                                                               : ", embedding bodies again\n")))
                    << e.err;
                EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
            } else {
                EXPECT_TRUE(aside.empty());
                EXPECT_EQ(e.err, "");
            }
            MainEngine main(app.path(), tree.path());
            EXPECT_EQ(main.search("content:alpha"),
                      std::vector<std::string>{tree.path() + "/a.txt"});
        }
    }
}

// A data folder on a full file system (a small tmpfs in a private mount
// namespace): the refused commit is said once, at error level, so it reaches
// the main program's log, and the refused bodies stay pending.
TEST(HelperContent, AFullDiskIsSaidOnceAndNothingClaimsProgress) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir app, tree;
    constexpr int kFiles = 40;
    std::uint32_t x = 88172645u;
    for (int i = 0; i < kFiles; ++i) {
        std::string text;
        while (text.size() < 48 * 1024) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            text += std::to_string(x) + ' ';
        }
        std::ofstream(tree.path() + "/f" + std::to_string(i) + ".txt") << text;
    }
    std::string why;
    const std::optional<std::string> result = enginetest::inMountNamespace(
        [&]() -> std::string {
            if (::mount("tmpfs", app.path().c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
                return std::string(
                           "\x01"
                           "cannot mount a tmpfs: ") +
                       std::strerror(errno);
            {
                Options o;
                o.app_support = app.path();
                o.roots = {tree.path()};
                o.persistent = true;
                Result<std::unique_ptr<Engine>> writer = Engine::create(o);
                if (!writer || !enginetest::waitReady(**writer)) return "no snapshot";
            }
            Child c(TARNIX_HELPER_PATH, {"--app-support", app.path(), "--content"}, {});
            if (c.line() != "READY") return "not ready";
            const std::optional<std::string> said = c.errLine(60'000);
            const std::string status = c.request("STATUS");
            c.request("QUIT");
            const Child::Ended e = c.finish();
            std::string failures;
            const std::string line =
                "tarnix-helper: content: batch failed: NoSpaceLeft; bodies are not stored until a "
                "commit succeeds";
            if (said != line) failures += "\nfirst line: " + said.value_or("<none>");
            if (e.err.find("batch failed") != std::string::npos)
                failures += "\nsaid again: " + e.err;
            unsigned files = 0, pending = 0;
            if (std::sscanf(status.c_str(), "STATUS files=%u pending=%u ", &files, &pending) != 2 ||
                files >= kFiles || files + pending < kFiles)
                failures += "\nprogress claimed: " + status;
            return failures;
        },
        why);
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "");
}

TEST_F(IndexedFolder, PolicyWithoutNewlineThenEndOfInput) {
    const Child::Ended e = runOnce(args({"--no-content", "--policy-stdin", "-v"}), "{}");
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "READY\n");
    EXPECT_NE(e.err.find("[info] snapshot gen "), std::string::npos) << e.err;
}

TEST_F(IndexedFolder, MainProgramGoneEndsTheHelperInOrder) {
    Child c(TARNIX_HELPER_PATH, args({"--no-content"}), {});
    EXPECT_EQ(c.line(), "READY");
    c.closeOutput();
    c.send("PING\n");
    const Child::Ended e = c.finish();
    EXPECT_EQ(e.status, 1);  // not killed by SIGPIPE
    EXPECT_EQ(e.err, "error: BrokenPipe\n");
}

TEST_F(IndexedFolder, RemapPublishesOnlyANewerSnapshot) {
    Options o;
    o.app_support = app_.path();
    o.persistent = true;
    o.attach = true;
    Result<std::unique_ptr<Engine>> attached = Engine::create(o);
    ASSERT_TRUE(attached) << errorName(attached.error());
    Engine& helper = **attached;
    const std::uint64_t before = helper.counters().snapshot_generation.load();
    const std::uint32_t filesBefore = helper.counters().file_count.load();

    bool changed = true;
    ASSERT_TRUE(remapSnapshot(helper, changed));
    EXPECT_FALSE(changed);

    // The writer indexes one more file and writes its next snapshot.
    std::ofstream(tree_.path() + "/docs/new.txt") << "new";
    {
        Options w;
        w.app_support = app_.path();
        w.roots = {tree_.path()};
        w.persistent = true;
        Result<std::unique_ptr<Engine>> writer = Engine::create(w);
        ASSERT_TRUE(writer) << errorName(writer.error());
        ASSERT_TRUE(enginetest::waitReady(**writer));
    }
    ASSERT_TRUE(remapSnapshot(helper, changed));
    EXPECT_TRUE(changed);
    EXPECT_GT(helper.counters().snapshot_generation.load(), before);
    EXPECT_EQ(helper.counters().file_count.load(), filesBefore + 1);
    {
        std::lock_guard lk(helper.searchLock());
        EXPECT_NE(helper.index().lookupPath(tree_.path() + "/docs/new.txt"), 0u);
    }
    ASSERT_TRUE(remapSnapshot(helper, changed));
    EXPECT_FALSE(changed);
}

TEST_F(IndexedFolder, ServiceModeIsChosenByTheExecutablesFolder) {
    TempDir root;
    const std::string bundle = root.path() + std::string(kServiceDirSuffix);
    fs::create_directories(bundle);
    const fs::path built(TARNIX_HELPER_PATH);
    fs::copy_file(built, bundle + "/tarnix-helper");
    fs::copy_file(built.parent_path() / "libtarnix-embedding.so",
                  bundle + "/libtarnix-embedding.so");
    ASSERT_EQ(::mkdir((root.path() + "/run").c_str(), 0700), 0);
    const std::string folder = root.path() + "/run/Tarnix";
    const std::string exe = bundle + "/tarnix-helper";
    const std::string runtime = "XDG_RUNTIME_DIR=" + root.path() + "/run";
    servicetest::ServiceProcess service(folder, [&] {
        char* argv[] = {const_cast<char*>("tarnix-helper"), const_cast<char*>("--bogus"), nullptr};
        char* envp[] = {const_cast<char*>(runtime.c_str()), nullptr};
        ::execve(exe.c_str(), argv, envp);  // the arguments play no part in the choice
    });
    auto client = platform::service::ServiceClient::connect(folder);
    ASSERT_TRUE(client) << errorName(client.error());

    // One run per request; standard error shares the output pipe.
    servicetest::RunPipes first;
    ASSERT_TRUE(
        client->requestRun(first.serviceIn.get(), first.serviceOut.get(), args({"--no-content"})));
    first.sent();
    first.input("PING\nQUIT\n", true);
    EXPECT_EQ(first.output(), "READY\nPONG\nBYE\n");
    auto reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, 0);

    servicetest::RunPipes second;
    const std::vector<std::string> none{"--app-support", root.path() + "/none"};
    ASSERT_TRUE(client->requestRun(second.serviceIn.get(), second.serviceOut.get(), none));
    second.sent();
    second.input("", true);
    EXPECT_EQ(second.output(), "tarnix-helper: no index at " + root.path() + "/none yet\n");
    reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, 3);
}

}  // namespace
}  // namespace tarnix::helper
