// Test helpers for the watcher: a recording apply sink, the configuration
// of a test, a fake of the watcher's host around them, and an inotify read
// that can report a queue overflow.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_state.h"
#include "core/fsutil.h"
#include "core/options.h"
#include "core/test_support.h"
#include "watch/fs_event.h"
#include "watch/host.h"

namespace tarnix::watchtest {

using Kind = delta::FsEventKind;

// One applied event, owning its path.
struct Rec {
    std::string path;
    Kind kind = Kind::created;
    std::uint64_t file_id = 0;
    std::uint32_t root = 0;
    std::uint8_t is_dir = 0;
    std::uint8_t check_source = 1;
    bool operator==(const Rec&) const = default;
};

inline const char* kindName(Kind k) {
    switch (k) {
        case Kind::created:
            return "created";
        case Kind::removed:
            return "removed";
        case Kind::modified:
            return "modified";
        case Kind::renamed_from:
            return "renamed_from";
        case Kind::renamed_to:
            return "renamed_to";
        case Kind::rescan_dir:
            return "rescan_dir";
        case Kind::rescan_root:
            return "rescan_root";
    }
    return "?";
}

inline void PrintTo(const Rec& r, std::ostream* os) {
    *os << "{" << kindName(r.kind) << " " << r.path << " file=" << r.file_id << " root=" << r.root
        << " dir=" << int(r.is_dir) << " check=" << int(r.check_source) << "}";
}

inline Rec rec(std::string path, Kind k, std::uint64_t fileId = 0, std::uint32_t root = 0,
               std::uint8_t isDir = 0, std::uint8_t check = 1) {
    return Rec{std::move(path), k, fileId, root, isDir, check};
}

// Whether `want` appears in `got` as one run of adjacent records.
inline bool containsRun(const std::vector<Rec>& got, const std::vector<Rec>& want) {
    return std::search(got.begin(), got.end(), want.begin(), want.end()) != got.end();
}

// Stands in for the applier: records every hand-over; can fail some.
class Sink {
  public:
    // What the index holds at `path`, as set by setSerial (0 when nothing).
    std::uint64_t serial(std::string_view path) const {
        std::lock_guard lk(mu_);
        auto it = serials_.find(std::string(path));
        return it == serials_.end() ? 0 : it->second;
    }

    // Records one hand-over. The applier runs without engine locks held and
    // takes the search lock, as this does with `searchLock`.
    tarnix::Status apply(std::mutex& searchLock, std::span<const delta::FsEvent> events) {
        std::lock_guard search(searchLock);
        std::lock_guard lk(mu_);
        std::vector<Rec> got;
        for (const delta::FsEvent& ev : events) {
            got.push_back({std::string(ev.path), ev.kind, ev.file_id, ev.root_index, ev.is_dir,
                           ev.check_source});
            delta::FsEvent copy = ev;
            copy.path = {};
            raw_.push_back(copy);
        }
        chunks_.push_back(std::move(got));
        cv_.notify_all();
        if (failures_ > 0) {
            --failures_;
            return failWith_;
        }
        return {};
    }

    void setSerial(const std::string& path, std::uint64_t serial) {
        std::lock_guard lk(mu_);
        serials_[path] = serial;
    }
    // The next `n` hand-overs fail with `e`.
    void failNext(int n, tarnix::Error e) {
        std::lock_guard lk(mu_);
        failures_ = n;
        failWith_ = e;
    }

    std::vector<std::vector<Rec>> chunks() const {
        std::lock_guard lk(mu_);
        return chunks_;
    }
    std::vector<delta::FsEvent> raw() const {  // paths cleared: they do not outlive the hand-over
        std::lock_guard lk(mu_);
        return raw_;
    }
    std::vector<Rec> all() const {
        std::vector<Rec> out;
        for (const auto& c : chunks()) out.insert(out.end(), c.begin(), c.end());
        return out;
    }
    void clear() {
        std::lock_guard lk(mu_);
        chunks_.clear();
        raw_.clear();
    }
    // Waits (generous deadline) until `pred` holds for everything applied.
    bool waitFor(const std::function<bool(const std::vector<Rec>&)>& pred,
                 std::chrono::seconds deadline = std::chrono::seconds(20)) {
        std::unique_lock lk(mu_);
        auto flat = [&] {
            std::vector<Rec> out;
            for (const auto& c : chunks_) out.insert(out.end(), c.begin(), c.end());
            return out;
        };
        bool ok = cv_.wait_for(lk, deadline, [&] { return pred(flat()); });
        if (!ok) {
            for (const Rec& r : flat()) {
                std::ostringstream os;
                PrintTo(r, &os);
                ADD_FAILURE() << "applied: " << os.str();
            }
        }
        return ok;
    }

    // Waits until `want` was applied as one run of adjacent records.
    bool waitRun(const std::vector<Rec>& want) {
        return waitFor([&](const std::vector<Rec>& got) { return containsRun(got, want); });
    }
    // Waits until an event of `kind` at `path` was applied.
    bool waitKind(const std::string& path, Kind kind) {
        return waitFor([&](const std::vector<Rec>& got) {
            return std::any_of(got.begin(), got.end(),
                               [&](const Rec& r) { return r.path == path && r.kind == kind; });
        });
    }

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::vector<Rec>> chunks_;
    std::vector<delta::FsEvent> raw_;
    std::map<std::string, std::uint64_t> serials_;
    int failures_ = 0;
    tarnix::Error failWith_ = tarnix::Error::OutOfMemory;
};

struct Config {
    std::vector<std::string> roots;
    std::string appSupport;  // empty: nothing on disk
    bool hidden = false;
    std::vector<std::string> excludeNames;
    std::vector<std::string> excludePaths;
};

inline Config onDisk(std::string appSupport) {
    Config c;
    c.appSupport = std::move(appSupport);
    return c;
}

// The engine's options for `c`.
inline tarnix::Options options(const Config& c) {
    tarnix::Options o;
    for (const auto& r : c.roots) o.roots.push_back(r);
    for (const auto& n : c.excludeNames) o.exclude_names.push_back(n);
    for (const auto& p : c.excludePaths) o.exclude_paths.push_back(p);
    o.app_support = c.appSupport;
    o.persistent = !c.appSupport.empty();
    o.index_hidden_files = c.hidden;
    return o;
}

// The watcher's host without an engine: the configuration the engine would
// install for `c` with its index folder, a state the test sets (Ready at
// first), counters, a search lock with the cursor text, and the sink in place
// of the applier.
class FakeHost final : public watcher::Host {
  public:
    FakeHost(const Config& c, Sink& sink) : sink_(sink), appSupport_(c.appSupport) {
        tarnix::Result<tarnix::Config> cfg = tarnix::buildConfig(options(c), appSupport_);
        EXPECT_TRUE(cfg.ok());
        if (cfg) config_ = std::make_shared<const tarnix::Config>(std::move(*cfg));
        setState(tarnix::State::Ready);
        // The index folder, as the engine makes it at creation.
        if (!appSupport_.empty()) {
            EXPECT_TRUE(tarnix::makeDirs(appSupport_ + "/index").ok());
        }
    }

    std::shared_ptr<const tarnix::Config> config() const override { return config_; }
    bool onDisk() const noexcept override { return !appSupport_.empty(); }
    std::string_view appSupport() const noexcept override { return appSupport_; }
    tarnix::State state() const noexcept override {
        return static_cast<tarnix::State>(counters_.state.load(std::memory_order_acquire));
    }
    const tarnix::Counters& counters() const noexcept override { return counters_; }
    std::mutex& searchLock() noexcept override { return searchLock_; }
    std::string& cursorText() noexcept override { return cursorText_; }
    tarnix::Result<std::vector<std::string>> offlineRoots() override {
        return std::vector<std::string>{};
    }
    std::uint64_t indexSerial(std::string_view path) override { return sink_.serial(path); }
    void pollVolumes() override {}
    tarnix::Status apply(std::span<const delta::FsEvent> events) override {
        return sink_.apply(searchLock_, events);
    }

    void setState(tarnix::State s) noexcept {
        counters_.state.store(static_cast<std::uint32_t>(s), std::memory_order_release);
    }
    tarnix::Counters& mutableCounters() noexcept { return counters_; }

  private:
    Sink& sink_;
    std::string appSupport_;
    std::shared_ptr<const tarnix::Config> config_;
    tarnix::Counters counters_;
    std::mutex searchLock_;
    std::string cursorText_;
};

inline std::uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

inline std::uint64_t deviceOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
}

}  // namespace tarnix::watchtest
