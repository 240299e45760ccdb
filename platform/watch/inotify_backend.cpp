#include "platform/watch/inotify_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fsutil.h"
#include "core/log.h"
#include "platform/watch/event_counter.h"
#include "platform/watch/mount_table.h"
#include "platform/watch/paths.h"

namespace tarnix::platform::watch {
namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// What a folder inside a root is watched for.
constexpr std::uint32_t kTreeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                    IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_MASK_ADD;
// What a folder on the way to a root is watched for: its names coming and
// going, and itself going. IN_MASK_ADD: never narrow a folder that is both.
constexpr std::uint32_t kChainMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_MASK_ADD;

// Staged events of one stream at which delivery no longer waits.
constexpr std::size_t kDeliverAt = 4096;
// How long the first half of a rename waits for its second half.
constexpr std::chrono::milliseconds kPairWait{10};
// Folders remembered as unwatchable; beyond that the roots are reconciled.
constexpr std::size_t kUnwatchedMax = 4096;
// Reads of the inotify descriptor per loop pass, so a flood cannot hold the loop.
constexpr int kReadsPerPass = 64;
// How long flushSync from another thread waits for a loop that is not running.
constexpr std::chrono::seconds kFlushWait{2};

tarnix::Error errorOf(int err) {
    if (err == EMFILE || err == ENFILE) return tarnix::Error::SystemResources;
    return tarnix::errorFromErrno(err);
}

struct ChildKey {
    int parent;
    std::string_view name;  // views the child node's own name
    bool operator==(const ChildKey&) const = default;
};

struct ChildKeyHash {
    std::size_t operator()(const ChildKey& k) const noexcept {
        return std::hash<std::string_view>{}(k.name) * 31u + static_cast<std::size_t>(k.parent);
    }
};

class InotifyBackend final : public WatchBackend {
  public:
    InotifyBackend(InotifyOptions opt, tarnix::Fd in, tarnix::Fd ep, tarnix::Fd wake,
                   tarnix::Fd timer)
        : opt_(std::move(opt)),
          inotify_(std::move(in)),
          epoll_(std::move(ep)),
          wakeFd_(std::move(wake)),
          timerFd_(std::move(timer)),
          counter_(opt_.eventIdFile) {
        excluded_ = std::string(tarnix::trimSlashes(opt_.excludedPrefix));
        if (!opt_.addWatch)
            opt_.addWatch = [](int fd, const char* p, std::uint32_t m) {
                return ::inotify_add_watch(fd, p, m);
            };
        if (!opt_.readEvents)
            opt_.readEvents = [](int fd, void* b, std::size_t n) { return ::read(fd, b, n); };
        if (!opt_.mountInfoPath.empty()) openMountTable();
    }

    tarnix::Status addToEpoll() {
        for (int fd : {inotify_.get(), wakeFd_.get(), timerFd_.get()}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return errorOf(errno);
        }
        return {};
    }

    tarnix::Result<StreamId> createStream(StreamParams params) override {
        if (params.path.empty() || !params.callback) return tarnix::Error::InvalidArg;
        Stream s;
        char* real = ::realpath(params.path.c_str(), nullptr);
        s.path = real ? std::string(real) : std::string(tarnix::trimSlashes(params.path));
        std::free(real);
        s.since = params.since;
        s.latency = params.latency;
        s.callback = std::make_shared<StreamCallback>(std::move(params.callback));
        std::lock_guard lock(mu_);
        StreamId id = nextStream_++;
        streams_.emplace(id, std::move(s));
        return id;
    }

    tarnix::Status startStream(StreamId id) override {
        std::lock_guard lock(mu_);
        auto it = streams_.find(id);
        if (it == streams_.end()) return tarnix::Error::InvalidArg;
        Stream& s = it->second;
        if (s.started) return {};
        if (s.since != kSinceNow) {
            // No journal to replay from: the caller starts again from now and
            // rescans the root; that start reports the history as done.
            historyRefused_.insert(s.path);
            return tarnix::Error::Unavailable;
        }
        // The way to the root first: a root that appears in between is then
        // either found by the attach or reported by its parent.
        watchChainLocked(id, s);
        if (auto st = attachRootLocked(s); !st) {
            unchainLocked(id, s);
            return st;
        }
        s.started = true;
        if (historyRefused_.erase(s.path) != 0) {
            stageToLocked(s, s.path, flag::kHistoryDone, 0, nextIdLocked(), false);
        }
        poke();
        return {};
    }

    void stopStream(StreamId id) override {
        std::lock_guard lock(mu_);
        auto it = streams_.find(id);
        if (it != streams_.end()) stopLocked(id, it->second);
    }

    void invalidateStream(StreamId id) override {
        std::lock_guard lock(mu_);
        auto it = streams_.find(id);
        if (it == streams_.end()) return;
        stopLocked(id, it->second);
        streams_.erase(it);
    }

    void flushSync(StreamId id) override {
        std::unique_lock lock(mu_);
        if (stopped_.load(std::memory_order_acquire)) return;
        if (inRun_ && loopThread_ == std::this_thread::get_id()) {
            std::vector<Delivery> out;
            readAllLocked();
            resolveSourcesLocked();
            auto it = streams_.find(id);
            if (it != streams_.end()) takeLocked(id, it->second, Clock::now(), out);
            lock.unlock();
            deliver(out);
            return;
        }
        std::uint64_t seq = ++flushSeq_;
        flushWanted_.insert(id);
        poke();
        auto done = [&] { return flushDone_ >= seq || stopped_.load(std::memory_order_acquire); };
        // Waits as long as a thread runs the loop; gives up when none does.
        while (!flushCv_.wait_for(lock, kFlushWait, done)) {
            if (!inRun_) return;
        }
    }

    std::uint64_t currentEventId() const override { return counter_.current(); }

    tarnix::Status registerDirectory(std::string_view path) override {
        std::lock_guard lock(mu_);
        auto st = registerLocked(tarnix::trimSlashes(path));
        if (!st && st.error() == tarnix::Error::NoSpaceLeft) poke();  // deliver the rescan request
        return st;
    }

    TimerId armTimer(std::chrono::milliseconds delay, TimerCallback cb) override {
        std::lock_guard lock(mu_);
        TimerId id = nextTimer_++;
        timers_.emplace(id, Timer{Clock::now() + delay, std::move(cb)});
        poke();
        return id;
    }

    void cancelTimer(TimerId id) override {
        std::lock_guard lock(mu_);
        timers_.erase(id);
    }

    RunResult run(std::chrono::milliseconds slice) override {
        if (stopped_.load(std::memory_order_acquire)) return RunResult::Stopped;
        {
            std::lock_guard lock(mu_);
            inRun_ = true;
            loopThread_ = std::this_thread::get_id();
        }
        const TimePoint end = Clock::now() + slice;
        RunResult result = RunResult::TimedOut;
        for (;;) {
            if (stopped_.load(std::memory_order_acquire)) {
                result = RunResult::Stopped;
                break;
            }
            if (wakeRequested_.exchange(false, std::memory_order_acq_rel)) {
                result = RunResult::Woken;
                break;
            }
            TimePoint now = Clock::now();
            if (now >= end) break;
            pass(end - now);
        }
        {
            std::lock_guard lock(mu_);
            inRun_ = false;
            loopThread_ = {};
        }
        flushCv_.notify_all();
        return result;
    }

    void stop() override {
        {
            std::lock_guard lock(mu_);
            stopped_.store(true, std::memory_order_release);
        }
        poke();
        flushCv_.notify_all();
    }

    void wake() override {
        wakeRequested_.store(true, std::memory_order_release);
        poke();
    }

  private:
    struct Staged {
        std::string path;
        std::uint64_t id;
        std::uint64_t fileId;
        std::uint32_t flags;
        bool source;  // first half of a rename, still waiting for its partner
    };

    // A folder on the way to a root: its watch and the next name towards it.
    struct ChainLink {
        int wd;
        std::string next;
    };

    struct Stream {
        std::string path;  // resolved root
        std::uint64_t since = kSinceNow;
        std::chrono::milliseconds latency{0};
        std::shared_ptr<StreamCallback> callback;
        bool started = false;
        int rootWd = -1;  // -1: the root does not exist (or is not a folder)
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<ChainLink> chain;
        bool rootChanged = false;  // noticed in this pass, reported at its end
        std::vector<Staged> staged;
        std::unordered_map<std::string, std::size_t> latest;  // path -> its newest staged event
        TimePoint lastDelivery{};
        std::optional<TimePoint> deliverAt;
    };

    // A watched folder: its parent's watch and its name, or for a folder whose
    // parent is not watched (a root), parent -1 and its absolute path.
    struct Node {
        int parent = -1;
        std::string name;
    };

    struct Ref {
        StreamId stream;
        std::size_t index;
    };

    // First half of a rename, by cookie.
    struct Source {
        int childWd = -1;  // the folder that moved, when it was watched
        std::vector<Ref> staged;
    };

    struct Timer {
        TimePoint at;
        TimerCallback cb;
    };

    struct Delivery {
        std::shared_ptr<StreamCallback> callback;
        StreamId stream;
        std::vector<Staged> events;
    };

    // --- the loop ---

    void poke() {
        std::uint64_t one = 1;
        ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
        (void)n;  // a full counter already wakes the loop
    }

    void pass(Clock::duration left) {
        {
            std::lock_guard lock(mu_);
            programTimerLocked();
        }
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        epoll_event evs[8];
        int n = ::epoll_wait(epoll_.get(), evs, 8,
                             static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX)));
        std::vector<Delivery> out;
        std::vector<TimerCallback> fire;
        std::vector<TimerId> fired;
        std::uint64_t served = 0;
        {
            std::lock_guard lock(mu_);
            for (int i = 0; i < n; ++i) {
                int fd = evs[i].data.fd;
                if (fd == wakeFd_.get() || fd == timerFd_.get()) {
                    std::uint64_t v;
                    ssize_t r = ::read(fd, &v, sizeof v);
                    (void)r;
                } else if (fd == inotify_.get()) {
                    readAllLocked();
                } else if (fd == mountFd_.get()) {
                    mountsChangedLocked();
                }
            }
            TimePoint now = Clock::now();
            if (pairDeadline_ && now >= *pairDeadline_) {
                readAllLocked();
                resolveSourcesLocked();
            }
            if (reconcileAt_ && now >= *reconcileAt_) reconcileLocked(now);
            if (!flushWanted_.empty()) {
                readAllLocked();
                resolveSourcesLocked();
            }
            for (auto& [id, s] : streams_) {
                bool forced = flushWanted_.count(id) != 0;
                bool due = s.deliverAt && now >= *s.deliverAt && sources_.empty();
                if (!s.staged.empty() && (forced || due || s.staged.size() >= kDeliverAt)) {
                    takeLocked(id, s, now, out);
                }
            }
            flushWanted_.clear();
            served = flushSeq_;
            for (auto it = timers_.begin(); it != timers_.end();) {
                if (it->second.at <= now) {
                    fired.push_back(it->first);
                    fire.push_back(std::move(it->second.cb));
                    it = timers_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        deliver(out);
        for (std::size_t i = 0; i < fire.size(); ++i) fire[i](fired[i]);
        {
            std::lock_guard lock(mu_);
            flushDone_ = std::max(flushDone_, served);
        }
        flushCv_.notify_all();
    }

    void deliver(std::vector<Delivery>& out) {
        std::vector<Event> events;
        for (Delivery& d : out) {
            events.clear();
            events.reserve(d.events.size());
            for (const Staged& e : d.events) events.push_back({e.path, e.id, e.fileId, e.flags});
            (*d.callback)(d.stream, std::span<const Event>(events));
        }
    }

    // Arms the timerfd for the earliest thing the loop must do.
    void programTimerLocked() {
        std::optional<TimePoint> next;
        auto consider = [&](TimePoint t) {
            if (!next || t < *next) next = t;
        };
        for (auto& [id, t] : timers_) consider(t.at);
        for (auto& [id, s] : streams_) {
            // Delivery waits for renames to pair (pairDeadline_) first.
            if (!s.staged.empty() && s.deliverAt && sources_.empty()) consider(*s.deliverAt);
        }
        if (pairDeadline_) consider(*pairDeadline_);
        if (reconcileAt_) consider(*reconcileAt_);
        itimerspec spec{};
        if (next) {
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch())
                          .count();
            if (ns <= 0) ns = 1;
            spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        ::timerfd_settime(timerFd_.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void takeLocked(StreamId id, Stream& s, TimePoint now, std::vector<Delivery>& out) {
        if (s.staged.empty()) return;
        dropRefsLocked(id);
        out.push_back({s.callback, id, std::move(s.staged)});
        s.staged.clear();
        s.latest.clear();
        s.deliverAt.reset();
        s.lastDelivery = now;
    }

    // --- reading and mapping inotify events ---

    void readAllLocked() {
        alignas(inotify_event) char buf[64 * 1024];
        for (int i = 0; i < kReadsPerPass; ++i) {
            ssize_t n = opt_.readEvents(inotify_.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::size_t off = 0;
            while (off + sizeof(inotify_event) <= static_cast<std::size_t>(n)) {
                auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                std::size_t size = sizeof(inotify_event) + ev->len;
                if (off + size > static_cast<std::size_t>(n)) break;
                std::string_view name(ev->name, ev->len == 0 ? 0 : ::strnlen(ev->name, ev->len));
                handleLocked(ev->wd, ev->mask, ev->cookie, name);
                off += size;
            }
        }
        settleRootsLocked();
        if (!sources_.empty() && !pairDeadline_) pairDeadline_ = Clock::now() + kPairWait;
    }

    void handleLocked(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name) {
        if (mask & IN_Q_OVERFLOW) {
            std::uint64_t id = nextIdLocked();
            for (auto& [sid, s] : streams_) {
                if (s.started) {
                    stageToLocked(s, s.path, flag::kMustScanSubDirs | flag::kKernelDropped, 0, id,
                                  false);
                }
            }
            return;
        }
        chainEventLocked(wd, mask, name);
        auto node = nodes_.find(wd);
        if (node == nodes_.end()) return;
        if (mask & IN_IGNORED) {
            markRootsChangedLocked(wd);
            eraseNodeLocked(wd);
            return;
        }
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            // A folder inside a root is reported by its parent; only a root's
            // own going is news.
            markRootsChangedLocked(wd);
            return;
        }
        std::optional<std::string> dir = pathOfLocked(wd);
        if (!dir) return;
        if (name.empty()) {
            // The folder's own attributes: its parent reports them, except
            // for a root, whose parent is watched for names only.
            if ((mask & IN_ATTRIB) && isRootWdLocked(wd)) {
                stageLocked(*dir, flag::kItemInodeMetaMod | flag::kItemXattrMod | flag::kItemIsDir,
                            0, Merge::Coalesce, nullptr);
            }
            return;
        }
        std::string path = join(*dir, name);
        const bool isDir = (mask & IN_ISDIR) != 0;
        const std::uint32_t dirFlag = isDir ? flag::kItemIsDir : 0;
        if (mask & IN_CREATE) {
            auto [type, ino] = examine(path, isDir);
            stageLocked(path, flag::kItemCreated | type, ino, Merge::None, nullptr);
            if (isDir) newTreeLocked(path);
        }
        if (mask & IN_DELETE)
            stageLocked(path, flag::kItemRemoved | dirFlag, 0, Merge::None, nullptr);
        if (mask & IN_MODIFY) {
            stageLocked(path, flag::kItemModified | (isDir ? dirFlag : flag::kItemIsFile), 0,
                        Merge::Coalesce, nullptr);
        }
        if (mask & IN_ATTRIB) {
            stageLocked(path, flag::kItemInodeMetaMod | flag::kItemXattrMod | dirFlag, 0,
                        Merge::Coalesce, nullptr);
        }
        if (mask & IN_MOVED_FROM) {
            Source& src = sources_[cookie];
            if (isDir) {
                auto child = children_.find(ChildKey{wd, name});
                if (child != children_.end()) src.childWd = child->second;
            }
            stageLocked(path, flag::kItemRenamed | dirFlag, 0, Merge::Source, &src.staged);
        }
        if (mask & IN_MOVED_TO) movedToLocked(wd, cookie, name, path, isDir);
    }

    void movedToLocked(int wd, std::uint32_t cookie, std::string_view name, const std::string& path,
                       bool isDir) {
        auto [type, ino] = examine(path, isDir);
        stageLocked(path, flag::kItemRenamed | type, ino, Merge::None, nullptr);
        auto src = sources_.find(cookie);
        if (src == sources_.end()) {
            if (isDir) newTreeLocked(path);  // moved in from an unwatched place
            return;
        }
        for (const Ref& r : src->second.staged) {
            Staged& e = streams_.at(r.stream).staged[r.index];
            e.fileId = ino;
            e.flags |= type;
            e.source = false;
        }
        int child = src->second.childWd;
        sources_.erase(src);
        if (child < 0) return;
        if (isExcluded(path)) {
            dropSubtreeLocked(child);
        } else {
            relinkLocked(child, wd, name);
        }
    }

    // The type flags and inode of an item that was just created or moved in.
    static std::pair<std::uint32_t, std::uint64_t> examine(const std::string& path, bool isDir) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return {isDir ? flag::kItemIsDir : 0, 0};
        std::uint32_t type = S_ISDIR(st.st_mode)   ? flag::kItemIsDir
                             : S_ISLNK(st.st_mode) ? flag::kItemIsSymlink
                                                   : flag::kItemIsFile;
        return {type, static_cast<std::uint64_t>(st.st_ino)};
    }

    // A folder appeared: watch it and everything below it now, before any of
    // it changes unseen; when it already holds entries, ask for its rescan.
    void newTreeLocked(const std::string& path) {
        if (isExcluded(path)) return;
        bool any = false;
        std::vector<std::string> todo{path};
        while (!todo.empty()) {
            std::string dir = std::move(todo.back());
            todo.pop_back();
            if (isExcluded(dir) || !registerLocked(dir)) continue;
            int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            DIR* d = ::fdopendir(fd);
            if (!d) {
                ::close(fd);
                continue;
            }
            while (dirent* e = ::readdir(d)) {
                std::string_view n(e->d_name);
                if (n == "." || n == "..") continue;
                any = true;
                bool sub = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    sub = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(st.st_mode);
                }
                if (sub) todo.push_back(join(dir, n));
            }
            ::closedir(d);
        }
        if (any) {
            stageLocked(path, flag::kMustScanSubDirs | flag::kItemIsDir, 0, Merge::None, nullptr);
        }
    }

    // A first half of a rename whose partner did not come: the item left the
    // watched folders; a folder that left takes its watches with it.
    void resolveSourcesLocked() {
        for (auto& [cookie, src] : sources_) {
            for (const Ref& r : src.staged) streams_.at(r.stream).staged[r.index].source = false;
            if (src.childWd >= 0) dropSubtreeLocked(src.childWd);
        }
        sources_.clear();
        pairDeadline_.reset();
        settleRootsLocked();
    }

    void dropRefsLocked(StreamId id) {
        for (auto& [cookie, src] : sources_) {
            std::erase_if(src.staged, [&](const Ref& r) { return r.stream == id; });
        }
    }

    // --- staging ---

    enum class Merge { None, Coalesce, Source };

    std::uint64_t nextIdLocked() {
        bool wrapped = false;
        std::uint64_t id = counter_.next(wrapped);
        if (wrapped) {
            for (auto& [sid, s] : streams_) {
                if (s.started) stageToLocked(s, s.path, flag::kEventIdsWrapped, 0, id, false);
            }
            id = counter_.next(wrapped);
        }
        return id;
    }

    // Stages one event into every started stream whose root holds `path`.
    void stageLocked(const std::string& path, std::uint32_t flags, std::uint64_t fileId,
                     Merge merge, std::vector<Ref>* refs) {
        if (isExcluded(path)) return;
        std::uint64_t id = 0;
        for (auto& [sid, s] : streams_) {
            if (!s.started || !under(path, s.path)) continue;
            if (merge == Merge::Coalesce) {
                auto it = s.latest.find(path);
                if (it != s.latest.end()) {
                    Staged& e = s.staged[it->second];
                    if (!e.source && !(e.flags & flag::kItemRemoved)) {
                        e.flags |= flags;
                        continue;
                    }
                }
            }
            if (id == 0) id = nextIdLocked();
            std::size_t index = stageToLocked(s, path, flags, fileId, id, merge == Merge::Source);
            if (refs) refs->push_back({sid, index});
        }
    }

    std::size_t stageToLocked(Stream& s, const std::string& path, std::uint32_t flags,
                              std::uint64_t fileId, std::uint64_t id, bool source) {
        if (s.staged.empty() && !s.deliverAt) {
            TimePoint now = Clock::now();
            s.deliverAt = std::max(now, s.lastDelivery + s.latency);
        }
        s.staged.push_back({path, id, fileId, flags, source});
        s.latest[path] = s.staged.size() - 1;
        return s.staged.size() - 1;
    }

    bool isExcluded(std::string_view path) const {
        return !excluded_.empty() && under(path, excluded_);
    }

    // --- the watch table ---

    std::optional<std::string> pathOfLocked(int wd) const {
        std::vector<const std::string*> parts;
        for (int guard = 0; guard < 4096; ++guard) {
            auto it = nodes_.find(wd);
            if (it == nodes_.end()) return std::nullopt;
            parts.push_back(&it->second.name);
            if (it->second.parent < 0) {
                std::string out = *parts.back();
                for (auto p = parts.rbegin() + 1; p != parts.rend(); ++p) out = join(out, **p);
                return out;
            }
            wd = it->second.parent;
        }
        return std::nullopt;
    }

    bool isRootWdLocked(int wd) const {
        for (auto& [id, s] : streams_) {
            if (s.started && s.rootWd == wd) return true;
        }
        return false;
    }

    int addWatchLocked(const std::string& path, std::uint32_t mask, int& err) {
        int wd = opt_.addWatch(inotify_.get(), path.c_str(), mask);
        err = wd < 0 ? errno : 0;
        return wd;
    }

    // Records `wd` as the folder `name` in the folder `parent`.
    void linkLocked(int wd, int parent, std::string_view name) {
        auto it = nodes_.find(wd);
        if (it != nodes_.end()) {
            // Known already: a root registered before the folders around it
            // gets its place in the tree; anything else keeps its place.
            if (it->second.parent < 0 && parent >= 0 && nodes_.count(parent) != 0) {
                relinkLocked(wd, parent, name);
            }
            return;
        }
        Node& n = nodes_[wd];
        n.parent = parent;
        n.name = std::string(name);
        if (parent >= 0) children_[ChildKey{parent, n.name}] = wd;
    }

    void relinkLocked(int wd, int parent, std::string_view name) {
        auto it = nodes_.find(wd);
        if (it == nodes_.end()) return;
        Node& n = it->second;
        unlinkKeyLocked(wd, n);
        n.parent = parent;
        n.name = std::string(name);
        children_[ChildKey{parent, n.name}] = wd;
    }

    void unlinkKeyLocked(int wd, const Node& n) {
        if (n.parent < 0) return;
        auto key = children_.find(ChildKey{n.parent, n.name});
        if (key != children_.end() && key->second == wd) children_.erase(key);
    }

    void eraseNodeLocked(int wd) {
        auto it = nodes_.find(wd);
        if (it == nodes_.end()) return;
        unlinkKeyLocked(wd, it->second);
        nodes_.erase(it);
    }

    // Forgets `top` and every folder below it and removes their watches,
    // except those that also lead to another root.
    void dropSubtreeLocked(int top) {
        std::vector<int> doomed;
        for (auto& [wd, n] : nodes_) {
            int cur = wd;
            for (int guard = 0; guard < 4096 && cur >= 0; ++guard) {
                if (cur == top) {
                    doomed.push_back(wd);
                    break;
                }
                auto p = nodes_.find(cur);
                cur = p == nodes_.end() ? -1 : p->second.parent;
            }
        }
        for (int wd : doomed) {
            markRootsChangedLocked(wd);
            eraseNodeLocked(wd);
            if (ancestorOf_.count(wd) == 0) ::inotify_rm_watch(inotify_.get(), wd);
        }
    }

    // The watch of `path` (and of the folders from its root down to it).
    tarnix::Status registerLocked(std::string_view path) {
        if (path.empty() || path.front() != '/') return tarnix::Error::InvalidArg;
        if (isExcluded(path)) return {};
        const Stream* best = nullptr;
        for (auto& [id, s] : streams_) {
            if (s.started && s.rootWd >= 0 && under(path, s.path) &&
                (!best || s.path.size() > best->path.size()))
                best = &s;
        }
        if (!best) return tarnix::Error::NotFound;
        int cur = best->rootWd;
        std::size_t pos = best->path == "/" ? 1 : best->path.size() + 1;
        while (pos <= path.size()) {
            std::size_t slash = path.find('/', pos);
            std::size_t end = slash == std::string_view::npos ? path.size() : slash;
            std::string_view comp = path.substr(pos, end - pos);
            pos = end + 1;
            if (comp.empty()) continue;
            auto child = children_.find(ChildKey{cur, comp});
            if (child != children_.end()) {
                cur = child->second;
                continue;
            }
            std::string prefix(path.substr(0, end));
            int err = 0;
            int wd = addWatchLocked(prefix, kTreeMask, err);
            if (wd < 0) {
                if (err == ENOSPC) noteUnwatchedLocked(prefix);
                return errorOf(err);
            }
            linkLocked(wd, cur, comp);
            cur = wd;
        }
        return {};
    }

    // --- roots ---

    tarnix::Status attachRootLocked(Stream& s) {
        int err = 0;
        int wd = addWatchLocked(s.path, kTreeMask, err);
        if (wd < 0) {
            if (err == ENOENT || err == ENOTDIR) return {};  // watched for once it appears
            if (err == ENOSPC) noteUnwatchedLocked(s.path);
            return errorOf(err);
        }
        struct stat st {};
        if (::stat(s.path.c_str(), &st) == 0) {
            s.dev = st.st_dev;
            s.ino = st.st_ino;
        }
        if (nodes_.count(wd) == 0) linkLocked(wd, -1, s.path);
        s.rootWd = wd;
        return {};
    }

    // Watches the folders on the way to the root, as far as they exist.
    // The new links are added before the old ones are let go, so a folder
    // that stays on the way keeps its watch.
    void watchChainLocked(StreamId id, Stream& s) {
        std::vector<ChainLink> old = std::move(s.chain);
        s.chain.clear();
        std::string prefix = "/";
        std::size_t pos = 1;
        while (s.path != "/" && pos <= s.path.size()) {
            std::size_t slash = s.path.find('/', pos);
            std::size_t end = slash == std::string::npos ? s.path.size() : slash;
            int err = 0;
            int wd = addWatchLocked(prefix, kChainMask, err);
            if (wd < 0) break;
            s.chain.push_back({wd, s.path.substr(pos, end - pos)});
            ancestorOf_[wd].push_back(id);
            prefix = s.path.substr(0, end);
            pos = end + 1;
        }
        releaseLinksLocked(id, old);
    }

    void unchainLocked(StreamId id, Stream& s) {
        releaseLinksLocked(id, s.chain);
        s.chain.clear();
    }

    void releaseLinksLocked(StreamId id, const std::vector<ChainLink>& links) {
        for (const ChainLink& link : links) {
            auto it = ancestorOf_.find(link.wd);
            if (it == ancestorOf_.end()) continue;
            auto mine = std::find(it->second.begin(), it->second.end(), id);
            if (mine != it->second.end()) it->second.erase(mine);
            if (it->second.empty()) {
                ancestorOf_.erase(it);
                if (nodes_.count(link.wd) == 0) ::inotify_rm_watch(inotify_.get(), link.wd);
            }
        }
    }

    void chainEventLocked(int wd, std::uint32_t mask, std::string_view name) {
        auto it = ancestorOf_.find(wd);
        if (it == ancestorOf_.end()) return;
        const bool gone = (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0;
        const bool named = (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
        for (StreamId id : it->second) {
            auto s = streams_.find(id);
            if (s == streams_.end()) continue;
            for (const ChainLink& link : s->second.chain) {
                if (link.wd == wd && (gone || (named && name == link.next))) {
                    s->second.rootChanged = true;
                }
            }
        }
        if (mask & IN_IGNORED) {
            for (StreamId id : it->second) {
                auto s = streams_.find(id);
                if (s != streams_.end()) {
                    std::erase_if(s->second.chain, [&](const ChainLink& l) { return l.wd == wd; });
                }
            }
            ancestorOf_.erase(it);
        }
    }

    void markRootsChangedLocked(int wd) {
        for (auto& [id, s] : streams_) {
            if (s.rootWd == wd) s.rootChanged = true;
        }
    }

    // Reports the roots noticed as changed in this pass and watches each
    // again where its path now leads.
    void settleRootsLocked() {
        for (int round = 0; round < 8; ++round) {
            bool any = false;
            for (auto& [id, s] : streams_) {
                if (!s.rootChanged) continue;
                s.rootChanged = false;
                if (!s.started) continue;
                any = true;
                stageToLocked(s, s.path, flag::kRootChanged, 0, nextIdLocked(), false);
                struct stat st {};
                bool same = s.rootWd >= 0 && nodes_.count(s.rootWd) != 0 &&
                            ::stat(s.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                            st.st_dev == s.dev && st.st_ino == s.ino;
                if (!same && s.rootWd >= 0) {
                    dropSubtreeLocked(s.rootWd);
                    s.rootWd = -1;
                    s.rootChanged = false;  // dropping its own tree marked it again
                }
                watchChainLocked(id, s);
                if (s.rootWd < 0) (void)attachRootLocked(s);
            }
            if (!any) return;
        }
    }

    void stopLocked(StreamId id, Stream& s) {
        if (!s.started) return;
        s.started = false;
        dropRefsLocked(id);
        s.staged.clear();
        s.latest.clear();
        s.deliverAt.reset();
        unchainLocked(id, s);
        s.rootWd = -1;
        // Release the folders no started stream still needs. A kept folder
        // whose parent goes (a root inside the stopped one) becomes an anchor.
        struct Verdict {
            int wd;
            std::optional<std::string> path;
            bool keep;
        };
        std::vector<Verdict> verdicts;
        std::set<int> doomed;
        for (auto& [wd, n] : nodes_) {
            Verdict v{wd, pathOfLocked(wd), false};
            for (auto& [oid, o] : streams_) {
                if (v.path && o.started && under(*v.path, o.path)) v.keep = true;
            }
            if (!v.keep) doomed.insert(wd);
            verdicts.push_back(std::move(v));
        }
        for (Verdict& v : verdicts) {
            if (!v.keep) {
                eraseNodeLocked(v.wd);
                if (ancestorOf_.count(v.wd) == 0) ::inotify_rm_watch(inotify_.get(), v.wd);
                continue;
            }
            Node& n = nodes_.at(v.wd);
            if (n.parent >= 0 && doomed.count(n.parent) != 0) {
                unlinkKeyLocked(v.wd, n);
                n.parent = -1;
                n.name = *v.path;
            }
        }
    }

    // --- the watch limit ---

    void noteUnwatchedLocked(const std::string& dir) {
        if (!limitWarned_) {
            limitWarned_ = true;
            tlog::warn("inotify: cannot watch ", tlog::Path{dir},
                       ": the inotify watch limit is reached; raise fs.inotify.max_user_watches "
                       "(changes there are found by periodic rescans)");
        }
        if (!reconcileAt_) reconcileAt_ = Clock::now() + opt_.reconcileInterval;
        if (unwatched_.count(dir) != 0) return;
        if (unwatched_.size() >= kUnwatchedMax) {
            unwatchedOverflow_ = true;
            return;
        }
        unwatched_.insert(dir);
        reportUnwatchedLocked(dir);
    }

    void reportUnwatchedLocked(const std::string& dir) {
        std::string_view parent = parentOf(dir);
        std::string target(parent.empty() ? std::string_view(dir) : parent);
        bool inRoot = false;
        for (auto& [id, s] : streams_) {
            if (s.started && under(target, s.path)) inRoot = true;
        }
        stageLocked(inRoot ? target : dir, flag::kMustScanSubDirs | flag::kItemIsDir, 0,
                    Merge::None, nullptr);
    }

    // Tries the unwatched folders again and asks for their rescan, since
    // nothing reported what changed in them.
    void reconcileLocked(TimePoint now) {
        std::vector<std::string> dirs(unwatched_.begin(), unwatched_.end());
        for (const std::string& dir : dirs) {
            auto st = registerLocked(dir);
            if (st || st.error() != tarnix::Error::NoSpaceLeft) unwatched_.erase(dir);
            reportUnwatchedLocked(dir);
        }
        if (unwatchedOverflow_) {
            unwatchedOverflow_ = false;
            std::uint64_t id = nextIdLocked();
            for (auto& [sid, s] : streams_) {
                if (s.started) {
                    stageToLocked(s, s.path, flag::kMustScanSubDirs | flag::kItemIsDir, 0, id,
                                  false);
                }
            }
            unwatchedOverflow_ = unwatched_.size() >= kUnwatchedMax;
        }
        reconcileAt_.reset();
        if (!unwatched_.empty() || unwatchedOverflow_) reconcileAt_ = now + opt_.reconcileInterval;
    }

    // --- mounts ---

    void openMountTable() {
        int fd = ::open(opt_.mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        mountFd_ = tarnix::Fd(fd);
        mounts_ = parseMountInfo(readMountTable());
        epoll_event ev{};
        ev.events = EPOLLPRI | EPOLLERR;
        ev.data.fd = fd;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) mountFd_.reset();
    }

    std::string readMountTable() {
        std::string text;
        if (::lseek(mountFd_.get(), 0, SEEK_SET) != 0) return text;
        char buf[16 * 1024];
        for (;;) {
            ssize_t n = ::read(mountFd_.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    void mountsChangedLocked() {
        std::vector<Mount> now = parseMountInfo(readMountTable());
        MountChanges c = diffMounts(mounts_, now);
        mounts_ = std::move(now);
        auto report = [&](const std::string& point, std::uint32_t f) {
            std::uint64_t id = 0;
            for (auto& [sid, s] : streams_) {
                if (!s.started || !(under(point, s.path) || under(s.path, point))) continue;
                if (id == 0) id = nextIdLocked();
                stageToLocked(s, point, f, 0, id, false);
            }
        };
        for (const std::string& p : c.unmounted) report(p, flag::kUnmount);
        for (const std::string& p : c.mounted) report(p, flag::kMount);
    }

    InotifyOptions opt_;
    std::string excluded_;
    tarnix::Fd inotify_, epoll_, wakeFd_, timerFd_, mountFd_;

    mutable std::mutex mu_;  // guards everything below that is not atomic
    std::condition_variable flushCv_;
    EventCounter counter_;

    std::map<StreamId, Stream> streams_;
    StreamId nextStream_ = 1;
    std::set<std::string> historyRefused_;  // roots whose saved-id start was refused

    std::unordered_map<int, Node> nodes_;
    std::unordered_map<ChildKey, int, ChildKeyHash> children_;
    std::unordered_map<int, std::vector<StreamId>> ancestorOf_;  // chain watch -> streams

    std::unordered_map<std::uint32_t, Source> sources_;
    std::optional<TimePoint> pairDeadline_;

    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;

    bool limitWarned_ = false;
    std::set<std::string> unwatched_;
    bool unwatchedOverflow_ = false;
    std::optional<TimePoint> reconcileAt_;

    std::vector<Mount> mounts_;

    std::atomic<bool> stopped_{false};
    std::atomic<bool> wakeRequested_{false};
    bool inRun_ = false;
    std::thread::id loopThread_;
    std::set<StreamId> flushWanted_;
    std::uint64_t flushSeq_ = 0;
    std::uint64_t flushDone_ = 0;
};

}  // namespace

tarnix::Result<std::unique_ptr<WatchBackend>> makeInotifyBackend(InotifyOptions options) {
    tarnix::Fd in(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (in.get() < 0) return errorOf(errno);
    tarnix::Fd ep(::epoll_create1(EPOLL_CLOEXEC));
    if (ep.get() < 0) return errorOf(errno);
    tarnix::Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.get() < 0) return errorOf(errno);
    tarnix::Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (timer.get() < 0) return errorOf(errno);
    auto backend = std::make_unique<InotifyBackend>(
        std::move(options), std::move(in), std::move(ep), std::move(wake), std::move(timer));
    if (auto st = backend->addToEpoll(); !st) return st.error();
    return std::unique_ptr<WatchBackend>(std::move(backend));
}

}  // namespace tarnix::platform::watch
