// assist_stream_bench: the model backends' client side on long answers sent
// at wire speed by a loopback server on a thread of this program.
//
//   assist_stream_bench [--chunks N] [--runs R]
//
// For each dialect (Ollama's newline-delimited JSON, an OpenAI-compatible
// server's event stream) an answer of N (default 4,000) pieces is streamed R
// (default 5) times after one warm-up. Printed, as the median of the runs:
// the client's CPU time per answer (the process's less the server thread's),
// the time from the server's last byte to the last event consumed on the
// main thread, and the time from a cancel to the server seeing the
// connection close. Then ReasoningText::stripped on a 16 KB answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assist/backends/local_server.h"
#include "assist/backends/ollama_backend.h"
#include "assist/backends/openai_backend.h"

namespace {

using tarnix::assist::AssistError;
using tarnix::assist::AssistStreamEvent;
using tarnix::assist::AssistStreamItem;

// Stamps taken on the server thread and on the main thread are subtracted from each other, which
// works only because both pass CLOCK_MONOTONIC. The CPU clocks give differences within one thread
// or the process.
std::int64_t nowNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// One send may take only part of the bytes, so it repeats from the first unsent one. MSG_NOSIGNAL
// turns a client that has closed into a false return, where SIGPIPE would end the program.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The request's path, once its head and body have been read.
std::optional<std::string> readRequest(int fd) {
    std::string in;
    char buf[8192];
    for (;;) {
        // The whole buffer is searched again after each read, so a blank line split over two reads
        // is still found.
        const std::size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
            std::size_t length = 0;
            std::string lower = in.substr(0, head);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // The 15 skips "content-length:" itself and strtoul skips the space after it. Without
            // the header the length stays 0 and the request is complete at its blank line.
            if (const std::size_t at = lower.find("content-length:"); at != std::string::npos)
                length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
            // The 4 is the blank line's own bytes: a head of 100 and a body of 20 need 124 bytes
            // in the buffer.
            if (in.size() >= head + 4 + length) {
                // The path lies between the first two spaces: "GET /v1/models HTTP/1.1" gives
                // "/v1/models".
                const std::size_t start = in.find(' ') + 1;
                return in.substr(start, in.find(' ', start) - start);
            }
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

// Frames data for HTTP chunked transfer, with the size in hex: 26 bytes are sent after "1a". The
// data must not be empty, since a chunk of size 0 ends the body.
std::string chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// A loopback server on its own thread. Model lists are answered at once; an
// answer is its pieces sent as fast as the socket takes them, or, when
// `hold` is set, a few pieces and then a wait for the client to close.
class Server {
  public:
    Server(std::vector<std::string> pieces, std::string closing)
        : pieces_(std::move(pieces)), closing_(std::move(closing)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        socklen_t len = sizeof addr;
        // The port in addr is still 0, so the system picks a free one and getsockname reads it
        // back for url().
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::fprintf(stderr, "no loopback socket\n");
            std::exit(1);
        }
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket already listens and every member is initialised, as
        // serve() uses them at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~Server() {
        // Set before the shutdown wakes accept4, so that serve() finds it on its next test. The
        // socket is closed only after the join, when the thread can no longer use its number.
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    std::string url(const char* path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    struct Answer {
        std::int64_t lastByteNs = 0;   // monotonic, after the last send
        std::int64_t serverCpuNs = 0;  // this thread's CPU time for the answer
        std::int64_t closeSeenNs = 0;  // monotonic, when a held answer's client closed
    };
    // The next answer's figures, once it is over.
    std::future<Answer> nextAnswer(bool hold) {
        // Call this before the request it is meant for: reply() reads hold_ and fulfils promise_
        // when that request arrives. Each call pairs with one answer, because a second set_value
        // on the same promise throws.
        std::lock_guard lock(mutex_);
        hold_ = hold;
        promise_ = std::promise<Answer>();
        return promise_.get_future();
    }

  private:
    // Connections are served one at a time, so a held answer keeps others waiting until its client
    // closes.
    void serve() {
        while (!stop_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (const std::optional<std::string> path = readRequest(fd)) reply(fd, *path);
            ::close(fd);
        }
    }
    void reply(int fd, const std::string& path) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        // Model lists return before the promise is touched, so a backend may ask for them without
        // using up the awaited answer.
        if (path.ends_with("/api/tags")) {
            const std::string body =
                R"({"models":[{"name":"llama3.2:latest","capabilities":["completion"]}]})";
            sendAll(fd,
                    head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            return;
        }
        if (path.ends_with("/models")) {
            const std::string body = R"({"data":[{"id":"local"}]})";
            sendAll(fd,
                    head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            return;
        }
        bool hold;
        {
            std::lock_guard lock(mutex_);
            hold = hold_;
        }
        const std::int64_t cpuStart = nowNs(CLOCK_THREAD_CPUTIME_ID);
        Answer a;
        // The answer is put together in full before the first send, so building chunks does not
        // slow the sending.
        std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
        // Eight pieces give the client events to react to; the minimum covers runs with fewer
        // pieces.
        const std::size_t count = hold ? std::min<std::size_t>(pieces_.size(), 8) : pieces_.size();
        for (std::size_t i = 0; i < count; ++i) out += chunk(pieces_[i]);
        // A held answer gets neither the closing piece nor the zero chunk, so the client sees it
        // as still running.
        if (!hold) out += chunk(closing_) + "0\r\n\r\n";
        sendAll(fd, out);
        // Taken when the system has accepted the last byte, which may be before the client has
        // read it.
        a.lastByteNs = nowNs(CLOCK_MONOTONIC);
        a.serverCpuNs = nowNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        if (hold) {
            // Until the client closes its end: a read of nothing.
            char buf[256];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, -1) < 0) break;
                if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
            }
            a.closeSeenNs = nowNs(CLOCK_MONOTONIC);
        }
        // Fulfilled last, with all figures filled in, and under the lock because nextAnswer()
        // replaces the promise.
        std::lock_guard lock(mutex_);
        promise_.set_value(a);
    }

    std::vector<std::string> pieces_;
    std::string closing_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    bool hold_ = false;
    std::promise<Answer> promise_;
};

// One entry per counted run, in milliseconds; the warm-up run adds none.
struct Figures {
    std::vector<double> cpuMs, lastEventMs, cancelMs;
};

// Sorts its own copy. An even count gives the upper of the two middle values, so 1, 2, 3, 4 gives
// 3; an empty list gives -1.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One backend serves all runs, so what it sets up on first use falls into the warm-up. Full
// answers are measured first, then cancels.
template <class MakeBackend>
Figures measure(Server& server, MakeBackend make, int runs) {
    Figures f;
    std::unique_ptr<tarnix::assist::AssistBackend> backend = make();
    const tarnix::assist::AssistPrompt prompt{"You answer briefly.", "Say hi", 64, {}};
    for (int run = 0; run <= runs; ++run) {  // run 0 warms up
        std::future<Server::Answer> answer = server.nextAnswer(false);
        // These are plain locals without a lock, so the callback has to run in this thread's event
        // loop, which also wakes the wait below.
        bool done = false, failed = false;
        std::int64_t lastEvent = 0;
        const std::int64_t cpuStart = nowNs(CLOCK_PROCESS_CPUTIME_ID);
        auto stream = backend->stream(prompt, [&](AssistStreamItem item) {
            // An error must end the wait too, or the loop below would never return.
            if (std::holds_alternative<AssistError>(item)) {
                failed = done = true;
                return;
            }
            if (std::get<AssistStreamEvent>(item).kind == AssistStreamEvent::Case::finished) {
                lastEvent = nowNs(CLOCK_MONOTONIC);
                done = true;
            }
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Read before the stream is destroyed, so tearing it down is not counted.
        const std::int64_t cpu = nowNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        stream.reset();
        if (failed) {
            std::fprintf(stderr, "the answer ended with an error\n");
            std::exit(1);
        }
        // Waits for the server thread, which may still be filling in its figures when the client
        // has finished. It follows the error check because a failed request might never fulfil the
        // promise.
        const Server::Answer a = answer.get();
        if (run == 0) continue;
        // The process's time includes the server thread's: 30,000,000 ns less 4,000,000 ns gives
        // 26 ms for the client.
        f.cpuMs.push_back(static_cast<double>(cpu - a.serverCpuNs) / 1e6);
        // Can come out slightly negative when the client handles the last event before the server
        // thread takes its stamp.
        f.lastEventMs.push_back(static_cast<double>(lastEvent - a.lastByteNs) / 1e6);
    }
    for (int run = 0; run < runs; ++run) {
        std::future<Server::Answer> answer = server.nextAnswer(true);
        bool first = false;
        auto stream = backend->stream(prompt, [&](AssistStreamItem) { first = true; });
        while (!first) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const std::int64_t cancel = nowNs(CLOCK_MONOTONIC);
        // Destroying the stream is the cancel. The get() below returns only once the server has
        // seen the connection close.
        stream.reset();
        const Server::Answer a = answer.get();
        f.cancelMs.push_back(static_cast<double>(a.closeSeenNs - cancel) / 1e6);
    }
    return f;
}

void report(const char* name, const Figures& f, int chunks) {
    std::printf(
        "%s, %d pieces: client CPU %.1f ms, last event %.2f ms after the last byte, "
        "cancel to close %.2f ms\n",
        name, chunks, median(f.cpuMs), median(f.lastEventMs), median(f.cancelMs));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int chunks = 4000, runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        // The loop bound guarantees a value after the flag. Text that is no number reads as 0 and
        // is raised to 1.
        if (std::strcmp(argv[i], "--chunks") == 0) chunks = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::vector<std::string> ndjson, sse;
    for (int i = 0; i < chunks; ++i) {
        // Cycles through word0 to word96, so neighbouring pieces differ, and none needs JSON
        // escaping.
        const std::string word = "word" + std::to_string(i % 97) + " ";
        ndjson.push_back(R"({"model":"llama3.2","message":{"role":"assistant","content":")" + word +
                         "\"},\"done\":false}\n");
        sse.push_back(R"(data: {"choices":[{"index":0,"delta":{"content":")" + word + "\"}}]}\n\n");
    }
    {
        // The block ends this server, joining its thread, before the next one starts.
        Server server(ndjson, "{\"done\":true,\"done_reason\":\"stop\"}\n");
        const Figures f = measure(
            server,
            [&] {
                return std::make_unique<tarnix::assist::OllamaBackend>(
                    *tarnix::assist::serverURL(server.url()), "llama3.2", 8192);
            },
            runs);
        report("Ollama (NDJSON)", f, chunks);
    }
    {
        // The closing piece carries two events in one chunk: the finish reason and the end mark.
        Server server(sse,
                      "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}"
                      "\n\ndata: [DONE]\n\n");
        const Figures f = measure(
            server,
            [&] {
                return std::make_unique<tarnix::assist::OpenAICompatibleBackend>(
                    *tarnix::assist::serverURL(server.url("/v1")), "local", 8192, false);
            },
            runs);
        report("OpenAI-compatible (SSE)", f, chunks);
    }

    // 16 KB of an answer that thinks first, half of it inside the span.
    QString text = QStringLiteral("<think>");
    while (text.size() < 8192) text += QStringLiteral("weighing the question carefully ");
    // Whole phrases are appended, so both halves overshoot: the span's text stops at 8,199
    // characters and the full text at 16,399.
    text += QStringLiteral("</think>\n\n");
    while (text.size() < 16384) text += QStringLiteral("the answer in plain words ");
    std::vector<double> perCall;
    // Timing 2,000 calls together makes the cost of reading the clock negligible; nine batches
    // give the median a true middle.
    constexpr int kCalls = 2000;
    // Summing the result sizes uses every result, so the calls cannot be optimised away.
    std::size_t kept = 0;
    for (int batch = 0; batch < 9; ++batch) {
        const std::int64_t start = nowNs(CLOCK_MONOTONIC);
        for (int i = 0; i < kCalls; ++i)
            kept += static_cast<std::size_t>(tarnix::assist::ReasoningText::stripped(text).size());
        // From nanoseconds per batch to microseconds per call: 20,000,000 ns over 2,000 calls is
        // 10 us.
        perCall.push_back(static_cast<double>(nowNs(CLOCK_MONOTONIC) - start) / 1e3 / kCalls);
    }
    std::printf("ReasoningText::stripped of %lld characters: %.2f us (%zu kept)\n",
                static_cast<long long>(text.size()), median(perCall), kept / (9 * kCalls));
    return 0;
}
