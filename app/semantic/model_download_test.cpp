/*
 * Runs the model download end to end against a small HTTP server on the loopback address, with ZIP
 * archives built in memory. A test fills the server's route table, starts its thread, points the
 * options at one of its URLs and runs the install; then it inspects the outcome, the models folder
 * and the download folder. The fixture first puts a file with known bytes in the installed model's
 * place, so a run that wrongly replaced it shows. Routes must be set before start(), because the
 * server thread reads the table without a lock.
 */
#include "semantic/model_download.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core/test_support.h"
#include "platform/wordvec/model.h"
#include "semantic/semantic_test_support.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

using enginetest::slurp;
using enginetest::TempDir;
using Failure = SemanticModelDownload::Failure;

// An HTTP server on 127.0.0.1 that answers each request with the raw bytes
// its route names, one connection after another, closing each after the
// answer. A route with `hold` keeps the connection until the client closes.
class LoopbackServer {
  public:
    struct Route {
        // The defaults let a route be written as one braced string: sent once, no callback,
        // connection closed right after.
        Route(std::string r = "", std::function<void()> after = {}, bool h = false)
            : raw(std::move(r)), afterSend(std::move(after)), hold(h) {}
        std::string raw;
        std::function<void()> afterSend;  // runs once the answer is out
        bool hold = false;
    };

    LoopbackServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in `a` is still 0 here, so the kernel picks a free one and getsockname reads it
        // back for url(). Listening starts in the constructor, so a client that connects before
        // the thread accepts waits in the backlog.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no loopback server";
        port_ = ntohs(a.sin_port);
    }
    // Shutting down the listening socket makes the blocked accept4 fail, which ends serve(). The
    // descriptor is closed only after the join, so the thread never works on a closed or reused
    // number. A route with `hold` must have lost its client by now, or the join waits for it.
    ~LoopbackServer() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }

    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::map<std::string, Route> routes;

    // Content-Length is taken from `body`, so a route that has to lie about its length spells out
    // its raw bytes instead. Each extra header must bring its own "\r\n", since the blank line
    // that ends the header block follows directly.
    static std::string answer(int status, const std::string& body,
                              const std::string& headers = "") {
        return "HTTP/1.1 " + std::to_string(status) +
               " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    }

  private:
    void serve() {
        while (true) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            // Reads up to the blank line that ends the headers; the requests served here need no
            // body. A client that closes early leaves a partial request, which is still parsed
            // below.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // Cuts the target out of the request line. For "GET /moved HTTP/1.1" the spaces are at
            // 3 and 10, so 6 characters from index 4 give "/moved". Without any space the path is
            // empty and gets the 404 unless such a route exists.
            std::size_t sp = request.find(' ');
            std::string path = sp == std::string::npos
                                   ? ""
                                   : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
            auto it = routes.find(path);
            const Route fallback{answer(404, "missing"), {}, false};
            const Route& r = it == routes.end() ? fallback : it->second;
            // send may accept only part of the bytes, hence the loop. The client may also hang up
            // midway; MSG_NOSIGNAL turns that into an error return instead of a SIGPIPE that would
            // end the test program.
            for (std::size_t at = 0; at < r.raw.size();) {
                ssize_t n = ::send(c, r.raw.data() + at, r.raw.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            if (r.afterSend) r.afterSend();
            if (r.hold)
                while (::recv(c, buf, sizeof buf, 0) > 0) {
                }
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A ZIP holding `members` (name, content); stored uncompressed so a test can
// damage a member's bytes.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& members) {
    // The archive is written into this fixed 1 MiB buffer, so the members and the ZIP's own
    // records together must fit in it.
    std::string out(1 << 20, '\0');
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, content] : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
        archive_write_header(a, e);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(e);
    }
    // Closing writes the ZIP's central directory, so `used` has its final value only afterwards
    // and the buffer is trimmed after this call.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// Builds one vocabulary line: the word, `first`, then zeros up to `numbers` values.
// line("payment", 0.9f) gives "payment 0.900000" followed by 49 zeros; passing 49 makes a line one
// value short of the 50 dimensions.
std::string line(const std::string& word, float first, int numbers = 50) {
    std::string s = word + " " + std::to_string(first);
    for (int i = 1; i < numbers; ++i) s += " 0";
    return s + "\n";
}

const std::string kVocabulary = line("invoice", 1) + line("payment", 0.9f) + line("banana", -1);

// Gives each test its own download folder, support folder and server. The server is declared last
// and so destroyed first, which joins its thread before the other members go.
class ModelDownloadTest : public ::testing::Test {
  protected:
    ModelDownloadTest() {
        std::filesystem::create_directories(tmp / "downloads");
        semantictest::installModel(support.path(), kOldModel);
        options.modelsDir = support / "models";
        options.tempDir = tmp / "downloads";
        options.allowLoopbackHttp = true;
        // Small word limits let a tiny vocabulary pass: kVocabulary has 3 words, between the 2 and
        // 10 allowed here.
        options.limits = {.dim = 50, .minWords = 2, .maxWords = 10, .maxLineBytes = 16'384};
    }

    // Only the installed model is left behind: no archive, no working folder.
    ::testing::AssertionResult clean() const {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(tmp / "downloads"))
            left.push_back(e.path());
        for (const auto& e : std::filesystem::directory_iterator(support / "models"))
            if (e.path().filename() != "glove-50.nlmodel") left.push_back(e.path());
        if (left.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "left behind: " << ::testing::PrintToString(left);
    }

    const std::string kOldModel = "an earlier model";
    TempDir tmp;
    TempDir support;
    SemanticModelDownload::Options options;
    LoopbackServer server;
};

// Goes through a redirect with a relative Location before reaching the archive, then opens the
// installed file with the same reader the program uses.
TEST_F(ModelDownloadTest, InstallsTheCompiledVocabulary) {
    server.routes["/glove.zip"] = {
        LoopbackServer::answer(200, zipOf({{"glove.6B.50d.txt", kVocabulary}}))};
    server.routes["/moved"] = {LoopbackServer::answer(302, "", "Location: /glove.zip\r\n")};
    server.start();
    options.source = server.url("/moved");
    SemanticModelDownload::Outcome got = SemanticModelDownload::install(options);
    ASSERT_TRUE(got.ok()) << got.description;
    auto model = platform::wordvec::Model::open(support / "models/glove-50.nlmodel");
    ASSERT_TRUE(model.ok());
    EXPECT_EQ(model->dimension(), 50u);
    ASSERT_NE(model->find("payment"), nullptr);
    // The value comes back as written. Scaled to unit length, a vector of 0.9 and 49 zeros would
    // start with 1 instead.
    EXPECT_FLOAT_EQ(model->find("payment")[0], 0.9f);
    EXPECT_TRUE(clean());
}

TEST_F(ModelDownloadTest, FailuresLeaveTheInstalledModelAlone) {
    std::string damaged = zipOf({{"glove.6B.50d.txt", kVocabulary}});
    std::size_t at = damaged.find("payment 0.9");
    ASSERT_NE(at, std::string::npos);
    // Index 8 is the first digit after "payment ", so 0.900000 becomes 7.900000. The line still
    // parses as a number, which leaves the checksum as the only sign of damage.
    damaged[at + 8] = '7';  // the member's checksum no longer matches

    struct Case {
        const char* name;
        std::string path;
        LoopbackServer::Route route;
        std::optional<Failure> failure;  // none: a transfer error with its own text
    };
    // Each case breaks one stage: the answer, the transfer, the archive or the vocabulary.
    // "truncated" promises 5000 bytes and sends 100. "malformed line" adds a fourth word with 49
    // values, within the word limit. "no probe word" has 2 words, enough for the minimum, so the
    // missing "invoice" is what fails it.
    const Case cases[] = {
        {"not found", "/a", {LoopbackServer::answer(404, "no")}, Failure::response},
        {"empty answer", "/b", {LoopbackServer::answer(200, "")}, Failure::response},
        {"redirect to plain http",
         "/c",
         {LoopbackServer::answer(301, "", "Location: http://example.invalid/glove.zip\r\n")},
         Failure::response},
        {"redirect without end",
         "/d",
         {LoopbackServer::answer(302, "", "Location: /d\r\n")},
         Failure::response},
        {"truncated",
         "/e",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" +
          std::string(100, 'x')},
         std::nullopt},
        {"wrong checksum", "/f", {LoopbackServer::answer(200, damaged)}, Failure::archive},
        {"no such member",
         "/g",
         {LoopbackServer::answer(200, zipOf({{"glove.6B.100d.txt", kVocabulary}}))},
         Failure::archive},
        {"not a zip", "/h", {LoopbackServer::answer(200, kVocabulary)}, Failure::archive},
        {"malformed line",
         "/i",
         {LoopbackServer::answer(
             200, zipOf({{"glove.6B.50d.txt", kVocabulary + line("short", 1, 49)}}))},
         Failure::malformed},
        {"no probe word",
         "/j",
         {LoopbackServer::answer(
             200, zipOf({{"glove.6B.50d.txt", line("payment", 1) + line("banana", 2)}}))},
         Failure::malformed},
    };
    for (const Case& c : cases) server.routes[c.path] = c.route;
    server.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.source = server.url(c.path);
        SemanticModelDownload::Outcome got = SemanticModelDownload::install(options);
        EXPECT_FALSE(got.ok());
        EXPECT_EQ(got.failure, c.failure) << got.description;
        // Only the download's own failures have a fixed text to compare; a transfer error just has
        // to be non-empty, which ok() already tested.
        if (c.failure) {
            EXPECT_EQ(got.description, SemanticModelDownload::describe(*c.failure));
        }
        // Checked after every case, since all of them share one models folder and a leftover would
        // otherwise be blamed on a later case.
        EXPECT_EQ(slurp(support / "models/glove-50.nlmodel"), kOldModel);
        EXPECT_TRUE(clean());
    }

    // Plain HTTP is refused unless a test's loopback server is allowed.
    options.allowLoopbackHttp = false;
    options.source = server.url("/glove.zip");
    EXPECT_EQ(SemanticModelDownload::install(options).failure, Failure::response);
}

// The server sends 1000 of 100000 promised bytes, sets the flag from its own thread and keeps the
// connection open, so the transfer cannot end by itself. Once the client closes, the server's recv
// returns and its thread can be joined.
TEST_F(ModelDownloadTest, ACancelledDownloadStops) {
    std::atomic<bool> cancel{false};
    // Headers and a first part of the body, then the server waits.
    server.routes["/slow"] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'),
        [&] { cancel = true; }, true};
    server.start();
    options.source = server.url("/slow");
    options.cancel = &cancel;
    SemanticModelDownload::Outcome got = SemanticModelDownload::install(options);
    EXPECT_TRUE(got.cancelled);
    EXPECT_FALSE(got.ok());
    EXPECT_EQ(slurp(support / "models/glove-50.nlmodel"), kOldModel);
    EXPECT_TRUE(clean());
}

TEST_F(ModelDownloadTest, BackgroundInstallReloadsTheEmbedderAndRestartsTheHelper) {
    qt_test::qtTestApp();
    server.routes["/glove.zip"] = {
        LoopbackServer::answer(200, zipOf({{"glove.6B.50d.txt", kVocabulary}}))};
    server.start();
    options.source = server.url("/glove.zip");
    struct Restarts : HelperRestart {
        int count = 0;
        void restartForNewModel() override { ++count; }
    } helper;
    SemanticEmbedder embedder(support.path());
    // This call also makes the embedder remember that it has no model, so the 50 expected below
    // can only appear if the install made it choose again.
    EXPECT_EQ(embedder.dimension(), 0u);  // the old file is no model
    QObject context;
    std::optional<SemanticModelDownload::Outcome> done;
    SemanticModelDownload::installInBackground(
        options, embedder, &helper, &context,
        [&](const SemanticModelDownload::Outcome& o) { done = o; });
    // Waiting this way keeps processing events on this thread, which is the thread of `context`.
    // The callback therefore runs here and can set `done` without a lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 20000));
    EXPECT_TRUE(done->ok()) << done->description;
    EXPECT_EQ(embedder.dimension(), 50u);
    EXPECT_EQ(helper.count, 1);
}

}  // namespace
}  // namespace tarnix::shell
