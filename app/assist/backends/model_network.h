// ModelNetwork: all traffic to local model servers, on one network thread
// that owns one curl_multi handle.
//
// Every transfer goes without proxy, for http and https only, with TLS
// verification on and no signals. Its time-out is an idle time: the
// transfer fails when no byte moves for that long while connecting,
// waiting or reading, so a long answer is never cut. Redirects are followed
// here, at most 10, and only to addresses that pass the loopback rule; a
// refused one ends the transfer with the 3xx reply itself. Before anything
// is sent the connected peer must be 127.0.0.0/8 or ::1.
//
// Receivers are called on the network thread; `cancel` may be called from
// any thread and takes effect at once (curl_multi_wakeup).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assist/backends/server_url.h"

namespace tarnix::assist {

// Why a transfer failed, in the categories the error texts are told by.
struct NetFailure {
    enum class Category {
        cancelled,
        timedOut,
        cannotConnect,   // refused, or a peer off this computer
        connectionLost,  // reset, or closed before the reply was whole
        cannotFindHost,
        // The server answered with a head this client will not take (too
        // large, or broken off while it came).
        unreadable,
        other,  // `detail` says what
    };
    Category category = Category::other;
    std::string detail;
};

struct NetRequest {
    CurlUrl url;
    std::string method = "GET";
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::chrono::milliseconds idle{3000};
};

class NetReceiver {
  public:
    enum class Take {
        taken,
        // Not taken: the transfer waits until `ModelNetwork::resume`, then
        // the same bytes come again. Waiting is no idle time.
        later,
        stop,  // the transfer ends (cancelled)
    };
    virtual ~NetReceiver() = default;
    // The final reply's status, before its body.
    virtual void head(int status) = 0;
    // A piece of the body.
    virtual Take data(std::string_view bytes) = 0;
    // Called once, last; nothing for a whole reply.
    virtual void end(std::optional<NetFailure> failure) = 0;
};

class ModelNetwork {
  public:
    using Id = std::uint64_t;
    static constexpr int kMaxRedirects = 10;

    ModelNetwork();
    ~ModelNetwork();
    ModelNetwork(const ModelNetwork&) = delete;
    ModelNetwork& operator=(const ModelNetwork&) = delete;

    // The process's one network, started on first use.
    static ModelNetwork& shared();

    Id start(NetRequest request, std::shared_ptr<NetReceiver> receiver);
    void cancel(Id id);
    // Lets a transfer whose receiver took nothing (`Take::later`) go on.
    void resume(Id id);

  private:
    struct Transfer;
    void loop();
    void begin(std::unique_ptr<Transfer> transfer);
    void finish(Transfer* transfer, std::optional<NetFailure> failure);
    void completed(Transfer* transfer, int code);

    void* multi_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    std::vector<Id> cancels_;
    std::vector<Id> resumes_;
    bool stopping_ = false;
    Id nextId_ = 1;
    std::vector<std::unique_ptr<Transfer>> active_;
    std::thread thread_;
};

// A transfer read from a worker thread: waits for the status, then hands
// out the body as it arrives. At most kHeldBytes wait for the reader: a
// server faster than the reader is held back (the network pauses the
// transfer) rather than filling memory.
class NetExchange final : public NetReceiver, public std::enable_shared_from_this<NetExchange> {
  public:
    static constexpr std::size_t kHeldBytes = 1u << 20;

    // Where the exchange's transfer runs, for a resume after a pause.
    void runsOn(ModelNetwork& network, ModelNetwork::Id id);

    void head(int status) override;
    Take data(std::string_view bytes) override;
    void end(std::optional<NetFailure> failure) override;

    // Blocks until the status or the end; nothing when the transfer failed.
    std::optional<int> waitHead();
    // Blocks until body bytes or the end; false at the end (then `failure`).
    bool next(std::string& bytes);
    const std::optional<NetFailure>& failure() const { return failure_; }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> status_;
    std::string pending_;
    bool paused_ = false;  // the network holds bytes back until a resume
    ModelNetwork* network_ = nullptr;
    ModelNetwork::Id id_ = 0;
    bool ended_ = false;
    std::optional<NetFailure> failure_;
};

}  // namespace tarnix::assist
