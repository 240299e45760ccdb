/*
 * Runs HTTP transfers with libcurl's multi interface on one thread and hands their bytes to
 * blocking readers. Callers on other threads only queue starts, cancels and resumes under mutex_
 * and wake the loop. The loop's thread alone touches active_ and the curl handles while it runs,
 * and calls the receivers without holding that mutex. A transfer goes from begin() through the
 * curl callbacks to completed() and finish(), which gives the receiver its single end().
 * NetExchange is a receiver that buffers the reply for a waiting thread and pauses the transfer
 * when that thread falls behind.
 */
#include "assist/backends/model_network.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace tarnix::assist {

using Clock = std::chrono::steady_clock;

namespace {

// A redirect's body is kept only to report a refused redirect.
constexpr std::size_t kHeldBodyBytes = 16384;

// Only `text` is lowered, so `prefix` must be given in lower case: "Location: /v1" matches
// "location:", but no text matches "Location:".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Takes off the CR LF that curl leaves on a header line too. The result points into the caller's
// bytes, so it must be copied to outlive them.
std::string_view trimmedLine(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// One request with its curl handle, from start() to end(), across all its redirects. curl keeps
// raw pointers to this object and to its body, URL, headers and error buffer, so it lives behind a
// unique_ptr and never moves in memory.
struct ModelNetwork::Transfer {
    Id id = 0;
    NetRequest request;
    std::shared_ptr<NetReceiver> receiver;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    Clock::time_point lastActivity;
    // The byte counts at the last progress call; a change in either one counts as activity.
    curl_off_t lastDown = 0, lastUp = 0;
    // Hops followed so far. configure() leaves it alone, or a redirect loop would never reach
    // kMaxRedirects.
    int redirects = 0;
    bool peerRefused = false;
    bool stopped = false;
    bool paused = false;   // the receiver took nothing: no idle time runs
    bool sawHead = false;  // a line of the reply's head arrived
    bool headDelivered = false;
    bool holding = false;  // a 3xx with a Location: its body is held back
    std::string location;
    std::string heldBody;

    // The handle goes before the header list, because it still points to the list. By then
    // finish() has taken the handle out of the multi handle.
    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    int status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return static_cast<int>(code);
    }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const std::string_view line(buffer, size * count);
        t->lastActivity = Clock::now();
        t->sawHead = true;
        // A status line opens a new head. One transfer can bring several (an interim 100, then the
        // final one), and a Location from an earlier head must not count for the last.
        if (startsWithNoCase(line, "http/")) {
            t->location.clear();
        } else if (startsWithNoCase(line, "location:")) {
            // 9 is the length of "location:". The value is copied because curl's buffer is valid
            // only during this call.
            t->location = std::string(trimmedLine(line.substr(9)));
        }
        return size * count;
    }

    static size_t onData(char* buffer, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const std::string_view bytes(buffer, size * count);
        t->lastActivity = Clock::now();
        // The first body bytes show that the head is complete, so the status is settled here,
        // once. A reply without a body never gets here, and completed() delivers its head instead.
        if (!t->headDelivered && !t->holding) {
            const int code = t->status();
            if (code >= 300 && code < 400 && !t->location.empty()) {
                t->holding = true;
            } else {
                t->headDelivered = true;
                t->receiver->head(code);
            }
        }
        if (t->holding) {
            // With 16000 bytes held and 1000 arriving, room is 384: those are kept and the rest
            // dropped. The full count is still returned, since curl takes a smaller one as a write
            // error and would fail the redirect.
            const std::size_t room = kHeldBodyBytes - std::min(kHeldBodyBytes, t->heldBody.size());
            t->heldBody.append(bytes.substr(0, room));
            return bytes.size();
        }
        switch (t->receiver->data(bytes)) {
            case NetReceiver::Take::taken:
                return bytes.size();
            case NetReceiver::Take::later:
                t->paused = true;
                // curl keeps these bytes and passes them to onData again after the resume, so the
                // receiver must not have stored any part of them.
                return CURL_WRITEFUNC_PAUSE;
            case NetReceiver::Take::stop:
                break;
        }
        t->stopped = true;
        // A count other than the one given makes curl end the transfer with a write error;
        // `stopped` lets completed() report it as cancelled.
        return 0;
    }

    // Sent bytes count as well as received ones, so a long upload doesn't run into the idle limit.
    // Returning 0 lets the transfer go on.
    static int onProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* t = static_cast<Transfer*>(self);
        if (down != t->lastDown || up != t->lastUp) {
            t->lastDown = down;
            t->lastUp = up;
            t->lastActivity = Clock::now();
        }
        return 0;
    }

    // Runs once the connection stands, before the request is sent.
    static int onConnected(void* self, char* peer, char*, int, int) {
        auto* t = static_cast<Transfer*>(self);
        // The check is on the address actually connected to, not on the host name, so a name that
        // resolves to another computer is refused before any of the request is sent. It holds for
        // each redirect hop too, as configure() sets it again.
        if (isLoopbackPeer(peer)) return CURL_PREREQFUNC_OK;
        t->peerRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }

    // Prepares the handle for the first request and again for each redirect. It must run while the
    // handle is outside the multi handle. The reset clears the options but keeps live connections,
    // and it comes before the old header list is freed so that the handle never points to freed
    // memory.
    void configure() {
        if (easy == nullptr) easy = curl_easy_init();
        curl_easy_reset(easy);
        curl_slist_free_all(headers);
        headers = nullptr;
        for (const std::string& h : request.headers)
            headers = curl_slist_append(headers, h.c_str());
        if (request.method == "POST") {
            // No "Expect: 100-continue" pause before the body.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // curl does not copy the body: request.body must stay unchanged until the transfer is
            // done.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(easy, CURLOPT_CURLU, request.url.get());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        // An empty proxy also overrides proxy settings from the environment, so requests go
        // directly to the server.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // completed() follows redirects itself, so that each new address passes through
        // serverURL() first.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Without this, curl may use signals for name lookup timeouts, which is unsafe in a
        // program with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        // Lets loop() find the Transfer again from the bare handle in a curl message.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // Progress is off by default, and onProgress would not be called.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        error[0] = '\0';
        lastActivity = Clock::now();
        lastDown = lastUp = 0;
        peerRefused = stopped = paused = sawHead = headDelivered = holding = false;
        location.clear();
        heldBody.clear();
    }
};

ModelNetwork::ModelNetwork() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // The thread comes last, as loop() uses multi_ at once.
    thread_ = std::thread([this] { loop(); });
}

ModelNetwork::~ModelNetwork() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    // The loop ends all remaining transfers before it returns, so the multi handle is cleaned up
    // only when no handle is left in it.
    thread_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

ModelNetwork& ModelNetwork::shared() {
    static ModelNetwork network;
    return network;
}

// Returns at once. The receiver is called on the network thread, possibly before the caller has
// the id.
ModelNetwork::Id ModelNetwork::start(NetRequest request, std::shared_ptr<NetReceiver> receiver) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->receiver = std::move(receiver);
    Id id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        transfer->id = id;
        incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    return id;
}

// Takes effect on the loop's next round. The receiver still gets end() with `cancelled`, unless
// the transfer has finished by then, in which case the id matches nothing and is ignored.
void ModelNetwork::cancel(Id id) {
    {
        std::lock_guard lock(mutex_);
        cancels_.push_back(id);
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void ModelNetwork::resume(Id id) {
    {
        std::lock_guard lock(mutex_);
        resumes_.push_back(id);
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void ModelNetwork::begin(std::unique_ptr<Transfer> transfer) {
    transfer->configure();
    curl_multi_add_handle(static_cast<CURLM*>(multi_), transfer->easy);
    active_.push_back(std::move(transfer));
}

// Ends a transfer for good; no failure means success. Ownership leaves active_ before end() is
// called, and the Transfer is destroyed on return, so callers must not use the pointer afterwards.
void ModelNetwork::finish(Transfer* transfer, std::optional<NetFailure> failure) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer->easy);
    const auto it = std::find_if(active_.begin(), active_.end(),
                                 [&](const auto& t) { return t.get() == transfer; });
    std::unique_ptr<Transfer> owned = std::move(*it);
    active_.erase(it);
    owned->receiver->end(std::move(failure));
}

void ModelNetwork::completed(Transfer* t, int result) {
    using C = NetFailure::Category;
    const auto code = static_cast<CURLcode>(result);
    // These two flags come before the curl code, which would show only a write error or an aborted
    // callback and hide the real cause.
    if (t->stopped) return finish(t, NetFailure{C::cancelled, {}});
    if (t->peerRefused)
        return finish(t, NetFailure{C::cannotConnect, "the server is not on this computer"});
    if (code == CURLE_OK) {
        const int status = t->status();
        if (status >= 300 && status < 400 && !t->location.empty()) {
            std::optional<ServerURL> next;
            if (const auto resolved = t->request.url.resolving(t->location))
                next = serverURL(resolved->text());
            // An address that doesn't resolve, that serverURL() refuses, or that comes after
            // kMaxRedirects hops is not followed: the receiver then gets the 3xx status and the
            // held body as the reply.
            if (next && t->redirects < kMaxRedirects) {
                curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
                t->redirects += 1;
                t->request.url = next->url();
                // A POST answered with 302 goes on as a GET without a body, while 307 and 308
                // repeat the method and body unchanged.
                if (status != 307 && status != 308) {
                    t->request.method = "GET";
                    t->request.body.clear();
                }
                t->configure();
                curl_multi_add_handle(static_cast<CURLM*>(multi_), t->easy);
                return;
            }
            t->headDelivered = true;
            t->receiver->head(status);
            if (!t->heldBody.empty()) t->receiver->data(t->heldBody);
            return finish(t, std::nullopt);
        }
        if (!t->headDelivered) t->receiver->head(status);
        return finish(t, std::nullopt);
    }
    NetFailure failure;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            failure.category = C::cannotConnect;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            failure.category = C::cannotFindHost;
            break;
        case CURLE_RECV_ERROR:
        case CURLE_OUT_OF_MEMORY:
            // While the head came, the server was reached and answered: its
            // head was larger than the client takes ("Too large response
            // headers", a header line past its limit), or broke off. Later
            // (or before anything came) the connection was lost.
            if (t->sawHead && !t->headDelivered) {
                failure.category = C::unreadable;
                break;
            }
            if (code == CURLE_OUT_OF_MEMORY) {
                failure.category = C::other;
                // curl may leave the error buffer empty; the general text for the code then stands
                // in.
                failure.detail = t->error[0] != '\0' ? t->error : curl_easy_strerror(code);
                break;
            }
            failure.category = C::connectionLost;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            failure.category = C::unreadable;
            break;
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            failure.category = C::connectionLost;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            failure.category = C::timedOut;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            failure.category = C::cancelled;
            break;
        default:
            failure.category = C::other;
            failure.detail = t->error[0] != '\0' ? t->error : curl_easy_strerror(code);
    }
    finish(t, std::move(failure));
}

void ModelNetwork::loop() {
    auto* multi = static_cast<CURLM*>(multi_);
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> incoming;
        std::vector<Id> cancels, resumes;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(incoming_);
            cancels.swap(cancels_);
            resumes.swap(resumes_);
            stopping = stopping_;
        }
        // New transfers begin even when stopping, so that they too get their end() below. They
        // also begin before the cancels are handled, so a start and a cancel queued in the same
        // round still meet.
        for (auto& t : incoming) begin(std::move(t));
        if (stopping) {
            while (!active_.empty())
                finish(active_.front().get(), NetFailure{NetFailure::Category::cancelled, {}});
            return;
        }
        for (const Id id : cancels) {
            const auto it = std::find_if(active_.begin(), active_.end(),
                                         [&](const auto& t) { return t->id == id; });
            if (it != active_.end())
                finish(it->get(), NetFailure{NetFailure::Category::cancelled, {}});
        }
        for (const Id id : resumes) {
            const auto it = std::find_if(active_.begin(), active_.end(),
                                         [&](const auto& t) { return t->id == id; });
            // A resume may come after the transfer has ended, and is then dropped.
            if (it == active_.end() || !(*it)->paused) continue;
            Transfer* t = it->get();
            t->paused = false;
            t->lastActivity = Clock::now();
            // The held bytes come again at once, inside this call.
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        // The results are copied out first, because completed() removes handles from the multi
        // handle, which makes curl's messages invalid.
        std::vector<std::pair<Transfer*, CURLcode>> done;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            done.emplace_back(t, msg->data.result);
        }
        for (const auto& [t, code] : done) completed(t, code);

        const Clock::time_point now = Clock::now();
        long waitMs = 1000;
        // No step forward after finish(): it erases entry i, so the next transfer now stands at i.
        for (std::size_t i = 0; i < active_.size();) {
            Transfer* t = active_[i].get();
            if (t->paused) {
                ++i;
                continue;
            }
            const auto deadline = t->lastActivity + t->request.idle;
            if (deadline <= now) {
                finish(t, NetFailure{NetFailure::Category::timedOut, {}});
                continue;
            }
            // Rounded up: a deadline 0.4 ms away gives a wait of 1 ms, where 0 would make the loop
            // spin until it passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            waitMs = std::min<long>(waitMs, static_cast<long>(left.count()));
            ++i;
        }
        long curlWait = -1;
        curl_multi_timeout(multi, &curlWait);
        // curl answers -1 when it has no timer of its own; 0 means it wants to run again at once,
        // so the poll is skipped.
        if (curlWait >= 0) waitMs = std::min(waitMs, curlWait);
        // Socket activity or curl_multi_wakeup ends the wait early. A wake-up sent before the poll
        // begins is not lost.
        if (waitMs > 0) curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

void NetExchange::head(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
    changed_.notify_all();
}

// Tells the exchange which transfer to resume once the reader has made room; until then next()
// leaves paused_ set.
void NetExchange::runsOn(ModelNetwork& network, ModelNetwork::Id id) {
    std::lock_guard lock(mutex_);
    network_ = &network;
    id_ = id;
}

NetReceiver::Take NetExchange::data(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // An empty buffer takes a piece of any size. If one larger than kHeldBytes were put off, there
    // would be nothing for the reader to take, and the transfer would stay paused for good.
    if (!pending_.empty() && pending_.size() + bytes.size() > kHeldBytes) {
        paused_ = true;
        return Take::later;
    }
    pending_.append(bytes);
    changed_.notify_all();
    return Take::taken;
}

void NetExchange::end(std::optional<NetFailure> failure) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    failure_ = std::move(failure);
    changed_.notify_all();
}

// Blocks until the status or the end. A failure that comes after the status does not hide it: the
// status is still returned.
std::optional<int> NetExchange::waitHead() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return status_.has_value() || ended_; });
    if (failure_ && !status_) return std::nullopt;
    return status_;
}

bool NetExchange::next(std::string& bytes) {
    std::unique_lock lock(mutex_);
    // Bytes that came before the end are still handed out, even after a failure; false comes only
    // when the reply has ended and nothing is left.
    changed_.wait(lock, [&] { return !pending_.empty() || ended_; });
    bytes.clear();
    if (pending_.empty()) return false;
    // The reader's cleared string becomes the new buffer, so its room is used again.
    bytes.swap(pending_);
    if (paused_ && network_ != nullptr) {
        paused_ = false;
        // Called with this exchange's mutex held. That cannot deadlock, because resume() takes
        // only the network's mutex, and the network thread has let go of that one whenever it
        // calls data().
        network_->resume(id_);
    }
    return true;
}

}  // namespace tarnix::assist
