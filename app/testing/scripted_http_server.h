// A scripted HTTP/1.1 server on raw loopback sockets, for the tests of the
// model backends and the developer program's stand-in servers. Each request
// is answered by the script (one reply per request, one request per
// connection) and recorded. A reply can be framed by Content-Length, by
// chunks or by closing, be written a byte at a time, pause between its
// parts, reset the connection (SO_LINGER 0) after some body bytes, stay
// open after its parts until the client closes, which the server counts, or
// go on without end (a flood) until the client goes, announcing any length.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_escape.h"

namespace tarnix::testing {

// One request as the server read it. Headers keep their order of arrival, and a repeated name
// keeps an entry for each time it came.
struct RecordedRequest {
    std::string method, path, body;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased

    // Compares exactly, so the name must be passed in lower case, as readRequest stores it. The
    // first match wins; a missing header gives an empty string, the same as one sent with no
    // value.
    std::string header(const std::string& lowerName) const {
        for (const auto& [n, v] : headers)
            if (n == lowerName) return v;
        return {};
    }
};

// What a script returns for one request. With nothing set it is a 200 with Content-Length: 0 and
// no body. serve sends `parts` first, then whatever `more` gives, and only then looks at `hold`.
struct ScriptedReply {
    // closeDelimited sends no length header at all, so the client learns the body's end only from
    // the closing connection.
    enum class Framing { contentLength, chunked, closeDelimited };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> parts;  // the body, written part by part
    Framing framing = Framing::contentLength;
    bool byteAtATime = false;
    int pauseMs = 0;                        // before every part but the first
    // Counts body bytes without the chunk framing, and looks at `parts` alone: if they add up to
    // less than this, no reset happens and the reply ends in the usual way.
    std::optional<std::size_t> resetAfter;  // RST after this many body bytes
    bool hold = false;                      // stay open after the parts until the client closes
    // After the parts: the next part of the body, for as long as it gives
    // one and the client reads (a server that never ends).
    std::function<std::optional<std::string>()> more;
    // Sent as Content-Length instead of the parts' length.
    std::optional<std::uint64_t> announcedLength;

    static ScriptedReply text(int status, std::string body, std::string type = "application/json") {
        ScriptedReply r;
        r.status = status;
        r.headers = {{"Content-Type", std::move(type)}};
        r.parts = {std::move(body)};
        return r;
    }
};

// One thread accepts and each connection gets a thread of its own, which reads a request, records
// it, asks the script and writes the reply. The script therefore runs on those threads, perhaps
// several at once, and must guard any state that it changes.
class ScriptedHttpServer {
  public:
    using Script = std::function<ScriptedReply(const RecordedRequest&)>;

    // Port 0 picks a free port.
    explicit ScriptedHttpServer(Script script, std::uint16_t port = 0,
                                const char* address = "127.0.0.1")
        : script_(std::move(script)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        // On failure listen_ becomes -1 and no thread starts, so listening() is false, port()
        // stays 0 and the destructor has nothing to join or close. A test should check listening()
        // before it uses the port.
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 64) != 0) {
            ::close(listen_);
            listen_ = -1;
            return;
        }
        // With port 0 the system chose the port, so the bound address is read back to learn it.
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last: the thread uses listen_ and the members declared after acceptor_, and
        // port_ is written without a lock, so all of them must be ready by now.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~ScriptedHttpServer() {
        // The loops that wait on sockets look at stop_ between polls of 20 ms, so they end soon
        // after this. A script that is still running is waited for.
        stop_ = true;
        // The acceptor goes first; after its join nobody can add to connections_, so the swap
        // below takes every thread.
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            // Joined outside the lock, because a connection thread may still need mutex_ to record
            // its request or count a close; holding it during the join would deadlock.
            threads.swap(connections_);
        }
        for (std::thread& t : threads) t.join();
        if (listen_ >= 0) ::close(listen_);
    }

    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    bool listening() const { return listen_ >= 0; }
    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Returns a copy, since connection threads may append meanwhile. A request is listed before
    // its script runs, so it can be seen here while its reply is still being made or sent.
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Blocks until `count` held replies saw the client close.
    void waitForClientCloses(int count) {
        // The count runs from the server's start and not from this call, so a second wait for one
        // more close has to ask for 2. There is no timeout: the test hangs here if the closes
        // don't come.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return clientCloses_ >= count; });
    }

  private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The short timeout lets the loop see stop_ even when no client connects; a blocking
            // accept would keep the destructor waiting.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            // Finished threads stay in the list too, and are joined only by the destructor.
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads until the headers end and the body is whole; false on EOF.
    bool readRequest(int fd, RecordedRequest& request) {
        std::string data;
        char buf[65536];
        std::size_t headerEnd = std::string::npos;
        // The headers may arrive in several pieces, so the whole buffer is searched again after
        // each read. The last read may also bring the start of the body, which is picked up below.
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!waitReadable(fd)) return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, static_cast<std::size_t>(n));
        }
        const std::string head = data.substr(0, headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so the method is "GET" and the path is
        // the 2 characters from 4, "/x". A query string stays part of the path.
        const std::size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
        request.method = first.substr(0, sp1);
        request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t contentLength = 0;
        // lineEnd is the line break before the header being read. `head` was cut before the blank
        // line, so the last header has no break after it: `next` is then npos, the rest of `head`
        // is taken and the loop ends.
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(
                lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                std::string value = line.substr(colon + 1);
                // Drops the spaces after the colon; a value of spaces alone becomes empty.
                value.erase(0, value.find_first_not_of(' '));
                if (name == "content-length") contentLength = std::stoul(value);
                request.headers.emplace_back(std::move(name), std::move(value));
            }
            lineEnd = next;
        }
        request.body = data.substr(headerEnd + 4);
        // Without a Content-Length header the length is 0, and the body is just what arrived
        // together with the headers.
        while (request.body.size() < contentLength) {
            if (!waitReadable(fd)) return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            request.body.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Returns false only when the server is stopping. A client that hung up also makes poll
    // return, and the recv that follows reports it.
    bool waitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    static bool sendAll(int fd, std::string_view bytes, bool oneByOne) {
        while (!bytes.empty()) {
            const std::size_t n = oneByOne ? 1 : bytes.size();
            // MSG_NOSIGNAL turns a write to a client that has gone into an error return; otherwise
            // SIGPIPE would end the test program. send may take fewer bytes than offered, hence
            // the loop.
            const ssize_t sent = ::send(fd, bytes.data(), n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void serve(int fd) {
        RecordedRequest request;
        if (!readRequest(fd, request)) {
            ::close(fd);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the script is called, so a test can find the request even if the
            // client gives up during the reply.
            requests_.push_back(request);
        }
        const ScriptedReply reply = script_(request);
        // The length of `parts` only. What `more` will give isn't known yet, so a reply using it
        // with Content-Length framing needs announcedLength to cover those bytes.
        std::size_t total = 0;
        for (const std::string& p : reply.parts) total += p.size();
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
        for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
        if (reply.framing == ScriptedReply::Framing::contentLength)
            head +=
                "Content-Length: " + std::to_string(reply.announcedLength.value_or(total)) + "\r\n";
        if (reply.framing == ScriptedReply::Framing::chunked)
            head += "Transfer-Encoding: chunked\r\n";
        head += "Connection: close\r\n\r\n";
        bool ok = sendAll(fd, head, false);
        std::size_t sentBody = 0;
        for (std::size_t i = 0; ok && i < reply.parts.size(); ++i) {
            if (i > 0 && reply.pauseMs > 0) pause(reply.pauseMs);
            std::string part = reply.parts[i];
            // With resetAfter 5 and the parts "abc" and "defg", the first passes (3 < 5); the
            // second would reach 7, so it is cut to 5 - 3 = 2 bytes, "de", and the connection is
            // reset. With 0 and at least one part, only the headers go out.
            if (reply.resetAfter && sentBody + part.size() >= *reply.resetAfter) {
                part.resize(*reply.resetAfter - sentBody);
                writePart(fd, reply, part);
                // Lingering for zero seconds makes close send a reset instead of an orderly end.
                // The shutdown at the end of serve must not run here, as it would announce a
                // normal end first.
                linger l{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                ::close(fd);
                return;
            }
            ok = writePart(fd, reply, part);
            sentBody += part.size();
        }
        // Ends when `more` has nothing left, when a write fails because the client went, or when
        // stop_ is seen between two parts.
        while (ok && reply.more && !stop_) {
            const std::optional<std::string> part = reply.more();
            if (!part) break;
            ok = writePart(fd, reply, *part);
        }
        // Leaves without the last chunk, so a chunked reply stays unfinished in the client's eyes
        // for as long as it waits.
        if (ok && reply.hold) {
            waitForClose(fd);
            ::close(fd);
            return;
        }
        // The zero-size chunk marks a complete body, so it is sent only when every write before it
        // worked.
        if (ok && reply.framing == ScriptedReply::Framing::chunked) sendAll(fd, "0\r\n\r\n", false);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    bool writePart(int fd, const ScriptedReply& reply, const std::string& part) {
        // A chunk of size 0 would end a chunked body early, so an empty part must write nothing.
        if (part.empty()) return true;
        if (reply.framing != ScriptedReply::Framing::chunked)
            return sendAll(fd, part, reply.byteAtATime);
        char size[32];
        // The size line is in hexadecimal: a part of 26 bytes goes out as "1a", the bytes and a
        // line break. byteAtATime slows down only the bytes of the part, not this framing.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        return sendAll(fd, size, false) && sendAll(fd, part, reply.byteAtATime) &&
               sendAll(fd, "\r\n", false);
    }

    void pause(int ms) {
        // Sleeps in steps of a millisecond so that a long pause doesn't hold up the destructor.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void waitForClose(int fd) {
        char buf[4096];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            // Anything the client still sends is read and dropped; only an end of stream or an
            // error counts as its close. If the server stops first, nothing is counted.
            if (::recv(fd, buf, sizeof buf, 0) <= 0) {
                std::lock_guard lock(mutex_);
                ++clientCloses_;
                changed_.notify_all();
                return;
            }
        }
    }

    Script script_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    // Guards connections_, requests_ and clientCloses_, which the server's threads share with the
    // test's thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> connections_;
    std::vector<RecordedRequest> requests_;
    int clientCloses_ = 0;
};

// The answer cut before each space, so the pieces join to it again.
inline std::vector<std::string> scriptedWords(const std::string& answer) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < answer.size()) {
        // Searching from start + 1 skips the space that opens the current piece, so each round
        // moves on. "Hi to you" gives "Hi", " to" and " you"; an empty answer gives no pieces.
        std::size_t end = answer.find(' ', start + 1);
        if (end == std::string::npos) end = answer.size();
        words.push_back(answer.substr(start, end - start));
        start = end;
    }
    return words;
}

// A word of a scripted answer as a JSON string: quotes, backslashes and line
// breaks escaped.
inline std::string jsonString(const std::string& text) {
    std::string out;
    // The callers put the result straight after a key's colon, so it has to carry its own quotes.
    json::appendString(out, text);
    return out;
}

// Stand-ins for the two server kinds: a model list and answers that stream
// `answer` word by word.
inline ScriptedHttpServer::Script ollamaDouble(std::vector<std::string> models,
                                               std::string answer) {
    // Models and answer are captured by value, as the script outlives this call. It only reads
    // them, so connections may run it at the same time.
    return [models = std::move(models), answer = std::move(answer)](const RecordedRequest& r) {
        if (r.path == "/api/tags") {
            // Model names go into the JSON as they are, so they must not need escaping.
            std::string body = "{\"models\":[";
            for (std::size_t i = 0; i < models.size(); ++i)
                body += (i ? "," : "") + std::string("{\"name\":\"") + models[i] +
                        "\",\"model\":\"" + models[i] + "\"}";
            return ScriptedReply::text(200, body + "]}");
        }
        if (r.path == "/api/show")
            return ScriptedReply::text(200, "{\"capabilities\":[\"completion\"]}");
        if (r.path == "/api/chat") {
            ScriptedReply reply;
            reply.headers = {{"Content-Type", "application/x-ndjson"}};
            reply.framing = ScriptedReply::Framing::chunked;
            for (const std::string& word : scriptedWords(answer))
                reply.parts.push_back("{\"message\":{\"role\":\"assistant\",\"content\":" +
                                      jsonString(word) + "},\"done\":false}\n");
            // Follows the words as the end mark; with an empty answer it is the only line sent.
            reply.parts.push_back("{\"done\":true,\"done_reason\":\"stop\"}\n");
            return reply;
        }
        return ScriptedReply::text(404, "404 page not found", "text/plain");
    };
}

inline ScriptedHttpServer::Script openAIDouble(std::vector<std::string> models,
                                               std::string answer) {
    // Works like ollamaDouble, but each piece is a server-sent event: a "data: " line closed by a
    // blank line. The finish reason and then [DONE] come after the words.
    return [models = std::move(models), answer = std::move(answer)](const RecordedRequest& r) {
        if (r.path == "/v1/models") {
            std::string body = "{\"object\":\"list\",\"data\":[";
            for (std::size_t i = 0; i < models.size(); ++i)
                body += (i ? "," : "") + std::string("{\"id\":\"") + models[i] +
                        "\",\"object\":\"model\",\"context_length\":8192}";
            return ScriptedReply::text(200, body + "]}");
        }
        if (r.path == "/v1/chat/completions") {
            ScriptedReply reply;
            reply.headers = {{"Content-Type", "text/event-stream"}};
            reply.framing = ScriptedReply::Framing::chunked;
            for (const std::string& word : scriptedWords(answer))
                reply.parts.push_back(
                    "data: {\"choices\":[{\"delta\":{\"content\":" + jsonString(word) + "}}]}\n\n");
            reply.parts.push_back(
                "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n");
            reply.parts.push_back("data: [DONE]\n\n");
            return reply;
        }
        return ScriptedReply::text(404, "{\"error\":\"Unexpected endpoint or method.\"}");
    };
}

// A stand-in of either kind whose answer never ends: `content` (JSON string
// text, already escaped) again and again, as one piece of the answer each
// time, until the client goes.
inline ScriptedHttpServer::Script endlessDouble(bool ollama, std::vector<std::string> models,
                                                const std::string& content) {
    // Made with an empty answer because only its replies to the other paths are used; the lambda
    // below answers the chat paths itself.
    ScriptedHttpServer::Script lists = ollama ? ollamaDouble(models, "") : openAIDouble(models, "");
    const std::string piece =
        ollama ? "{\"message\":{\"content\":\"" + content + "\"},\"done\":false}\n"
               : "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
    return [lists = std::move(lists), piece](const RecordedRequest& r) {
        if (r.path != "/api/chat" && r.path != "/v1/chat/completions") return lists(r);
        ScriptedReply reply;
        reply.headers = {{"Content-Type", "text/plain"}};
        reply.framing = ScriptedReply::Framing::chunked;
        // Never returns nullopt, so the body has no end of its own and serve goes on until a write
        // fails or the server stops.
        reply.more = [piece] { return std::optional<std::string>(piece); };
        return reply;
    };
}

}  // namespace tarnix::testing
