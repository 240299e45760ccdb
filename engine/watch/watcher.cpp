/*
 * Runs a watcher thread per engine that collects file-system events, turns them into batches for
 * the event applier and records how far each root got. startWith reads the saved cursors, enters
 * the watcher in a process-wide table and starts the thread, which opens one stream per root and
 * runs the backend's loop. Events gather in pending_ until a timer or a full queue calls flush,
 * which filters, coalesces and applies them and then moves the cursors. The root entries and
 * pending_ belong to the watcher thread once it runs; other threads use atomics, the cursor slots
 * under cursorLock_ and the list of started streams.
 */
#include "watch/watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "platform/watch/paths.h"
#include "platform/watch/probe.h"
#include "walk/rules.h"

namespace tarnix::watcher {
namespace {

namespace pw = tarnix::platform::watch;
namespace flag = tarnix::platform::watch::flag;
using tarnix::Error;
using tarnix::State;

constexpr std::size_t kThreadStack = 4u << 20;
constexpr std::size_t kThreadGuard = 16u << 10;
// A drain ends after 150 ms without waiting work, or after 1500 ms in total, looking again about
// every 5 ms.
constexpr std::chrono::milliseconds kDrainQuiet{150};
constexpr std::chrono::milliseconds kDrainMax{1500};
constexpr std::chrono::milliseconds kDrainPoll{5};

// Events that may mean a volume came or went.
constexpr std::uint32_t kVolumeBits = flag::kRootChanged | flag::kMount | flag::kUnmount;

// ---- the process-wide watcher table --------------------------------------------

struct Table {
    // Guards the slots; a null slot is free. A filled slot owns a share of its watcher, which
    // keeps it alive until unregister.
    std::mutex lock;
    std::array<std::shared_ptr<Watcher>, kMaxWatchers> slots;
};

// The local static is built on first use, and the language makes that safe when several threads
// arrive at once.
Table& table() {
    static Table t;
    return t;
}

// Takes the first free slot and returns false when all kMaxWatchers are in use.
bool enlist(const std::shared_ptr<Watcher>& w) {
    Table& t = table();
    std::lock_guard lk(t.lock);
    for (auto& slot : t.slots) {
        if (!slot) {
            slot = w;
            return true;
        }
    }
    return false;
}

// Clears every slot holding a watcher of `owner`; returns the watcher.
std::shared_ptr<Watcher> unregister(const void* owner) {
    Table& t = table();
    std::lock_guard lk(t.lock);
    std::shared_ptr<Watcher> found;
    for (auto& slot : t.slots) {
        // Moving out of a shared_ptr leaves it null, so the move itself frees the slot. Without a
        // match the result stays null.
        if (slot && slot->owner() == owner) found = std::move(slot);
    }
    return found;
}

// ---- small helpers ---------------------------------------------------------------------

std::string realPathOf(const std::string& configured) {
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free. A root that cannot be resolved, for example because it does not exist now, falls back
    // to its configured path.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(configured.c_str(), nullptr),
                                                     &std::free);
    if (real) return std::string(real.get());
    return std::string(tarnix::trimSlashes(configured));
}

std::uint64_t deviceOf(const std::string& path) {
    struct stat st {};
    // 0 stands for a root that could not be examined; cursorForRoot never matches device 0, so no
    // saved cursor is taken for such a root.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_dev);
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Last components that reach the applier even where the filter drops every
// other dot-name: a repository's ".git" (repository registration) and the
// two ignore files, so that editing one updates the rule caches.
bool keptLastName(std::string_view name) {
    return name == ".git" || name == ".gitignore" || name == ".tarnixignore";
}

void notStarted(Error e) {
    tlog::warn("watch: watcher not started: ", e);
}

}  // namespace

// ---- Watcher -----------------------------------------------------------------------------

Watcher::Watcher(const void* owner, std::shared_ptr<Host> host,
                 std::unique_ptr<pw::WatchBackend> backend)
    : owner_(owner), host_(std::move(host)), backend_(std::move(backend)) {}

// The thread works on a raw pointer to this object, so it has to end before the members go. After
// stop() has joined it there is nothing left to do.
Watcher::~Watcher() {
    if (thread_ && thread_->joinable()) {
        requestStop();
        thread_->join();
    }
}

// Called by startWith before the thread exists, which is why the root entries can be filled
// without a lock.
void Watcher::prepare() {
    std::shared_ptr<const tarnix::Config> cfg = host_->config();
    if (host_->onDisk()) {
        indexDir_ = std::string(tarnix::trimSlashes(host_->appSupport()));
        // A folder of "/" already ends in the separator, so it becomes "/index" and not "//index".
        if (indexDir_ != "/") indexDir_.push_back('/');
        indexDir_ += "index";
        history_.openLog(host_->appSupport());
    }
    // Roots beyond kMaxRoots get no entry here and therefore no stream and no cursor.
    const std::size_t n = cfg ? std::min(cfg->roots.size(), kMaxRoots) : 0;
    roots_.resize(n);
    rootPaths_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Root& r = roots_[i];
        r.configured = cfg->roots[i];
        rootPaths_[i] = r.configured;
        r.real = realPathOf(r.configured);
        r.device = deviceOf(r.configured);
    }
    if (indexDir_.empty()) return;
    tarnix::Result<tarnix::Fd> dir = tarnix::openPrivateDir(indexDir_);
    if (!dir) return;
    tarnix::Result<std::string> text = tarnix::readFileAt(dir->get(), kCursorFile, kCursorFileMax);
    if (!text || text->size() > kCursorFileMax) return;  // absent or unreadable: nothing flagged
    for (std::size_t i = 0; i < n; ++i) {
        Root& r = roots_[i];
        std::optional<std::uint64_t> id = cursorForRoot(*text, r.configured, r.device);
        // The file exists but holds no usable cursor for this root, for example because another
        // device is mounted there now. Its history cannot be replayed, so it is rescanned instead.
        if (!id) {
            r.rescan = true;
            continue;
        }
        r.since = *id;
        {
            // cursorSlot may read the slots from another thread. The block ends before setCursor
            // takes the search lock, so the two locks are not held together.
            std::lock_guard lk(cursorLock_);
            slots_[i] = {*id, r.device};
        }
        // Puts the saved cursor into the engine's text as well, so a snapshot taken before the
        // first event still carries it.
        setCursor(static_cast<std::uint32_t>(i), r.device, *id);
    }
    // Kept so that saveCursors can tell whether the file already holds the text it is about to
    // write.
    fileText_ = std::move(*text);
}

bool Watcher::createStream(std::uint32_t index) {
    Root& r = roots_[index];
    // The first attempt replays from the saved id; the second, made only when that stream does not
    // start, listens from now.
    for (int attempt = 0; attempt < 2; ++attempt) {
        pw::StreamParams params;
        params.path = r.configured;
        params.since = r.since;
        params.latency = kLatency;
        // The index stays valid because roots_ is not resized after prepare.
        params.callback = [this, index](pw::StreamId, std::span<const pw::Event> events) {
            onEvents(index, events);
        };
        tarnix::Result<pw::StreamId> id = backend_->createStream(std::move(params));
        if (!id) return false;
        if (backend_->startStream(*id)) {
            r.stream = *id;
            return true;
        }
        // A stream that was created but did not start still has to be given back before another is
        // made for the same root.
        backend_->invalidateStream(*id);
        // No history to replay from that id: start from now and rescan the root.
        if (r.since == pw::kSinceNow) return false;
        r.since = pw::kSinceNow;
        r.rescan = true;
    }
    return false;
}

void Watcher::startStreams() {
    for (std::uint32_t i = 0; i < roots_.size(); ++i) {
        if (createStream(i)) {
            roots_[i].active = true;
            // drain runs on other threads and must not read the root entries, so the ids are also
            // kept in a list that no longer changes once started_ is set.
            startedStreams_.push_back(roots_[i].stream);
            active_.fetch_add(1, std::memory_order_acq_rel);
        } else {
            tlog::warn("watch: cannot watch ", tlog::Path{roots_[i].configured});
        }
    }
    // A walk that listed folders before the streams existed could not
    // register them, so they would never report a change: rescan the roots
    // once the engine is ready (the rescan registers every folder it lists).
    // A start-up walk that is counted but has listed nothing yet registers
    // every folder and sees every change itself: a rescan flagged for a
    // history that cannot be replayed would only walk the roots again.
    const tarnix::Counters& c = host_->counters();
    // When both counters are 0 no walk has begun, and the rescan flags set by prepare and
    // createStream stand as they are.
    if (c.walk_entries.load(std::memory_order_acquire) != 0) {
        for (Root& r : roots_)
            if (r.active) r.rescan = true;
    } else if (c.walk_counter.load(std::memory_order_acquire) != 0) {
        for (Root& r : roots_) r.rescan = false;
    }
    const bool flagged =
        std::any_of(roots_.begin(), roots_.end(), [](auto& r) { return r.rescan; });
    // A flagged root may never report an event, so the timer is what brings about the first flush.
    if (flagged && timer_.load(std::memory_order_acquire) == 0) armTimer(kRetryDelay);
    {
        // Set even when no stream could be started, so that waiters do not sit out their timeout.
        // Changing it under the lock keeps a waiter from missing the signal between its check and
        // its sleep.
        std::lock_guard lk(startedLock_);
        started_ = true;
    }
    startedCv_.notify_all();
}

void Watcher::releaseStreams() {
    // The timer goes first. The exchange takes the id and clears it in one step, so it is
    // cancelled at most once.
    if (pw::TimerId t = timer_.exchange(0, std::memory_order_acq_rel); t != 0) {
        backend_->cancelTimer(t);
    }
    for (Root& r : roots_) {
        if (r.stream == 0) continue;
        backend_->stopStream(r.stream);
        backend_->invalidateStream(r.stream);
        r.stream = 0;
        r.active = false;
    }
}

void Watcher::threadMain() {
    startStreams();
    if (activeStreams() > 0) {
        // The flag is checked again between slices, so the loop also ends when run does not report
        // Stopped. Without an active stream the thread finishes at once.
        while (!stop_.load(std::memory_order_acquire)) {
            if (backend_->run(kLoopSlice) == pw::RunResult::Stopped) break;
        }
    }
    releaseStreams();
}

bool Watcher::waitStarted(std::chrono::milliseconds timeout) {
    std::unique_lock lk(startedLock_);
    // The predicate covers both spurious wakeups and a start that finished before this call; a
    // timeout of 0 merely asks whether the start is done.
    return startedCv_.wait_for(lk, timeout, [this] { return started_; });
}

void Watcher::requestStop() {
    // The flag is set first so that onEvents and flush turn away further work while the rest of
    // the shutdown proceeds.
    stop_.store(true, std::memory_order_release);
    // Gives the thread time to finish opening its streams before the backend is stopped. Without a
    // thread nobody would set started_, and the wait would run its full length.
    if (thread_) waitStarted(kStartWait);
    backend_->stop();
    backend_->wake();
}

std::uint64_t Watcher::cursorSlot(std::size_t root) const {
    std::lock_guard lk(cursorLock_);
    // at() throws std::out_of_range for a root index past the slots.
    return slots_.at(root).event_id;
}

// Callers arm a timer only while timer_ is 0, so one is outstanding at a time.
void Watcher::armTimer(std::chrono::milliseconds delay) {
    pw::TimerId id = backend_->armTimer(delay, [this](pw::TimerId t) { onTimer(t); });
    timer_.store(id, std::memory_order_release);
}

void Watcher::onTimer(pw::TimerId id) {
    pw::TimerId armed = id;
    // Clears timer_ only if it still holds this id, so a late call for an older timer does not
    // wipe out a newer one. It has to happen before flush, which arms a retry only when timer_ is
    // 0.
    timer_.compare_exchange_strong(armed, 0, std::memory_order_acq_rel);
    flush();
}

void Watcher::onEvents(std::uint32_t root, std::span<const pw::Event> events) {
    if (stop_.load(std::memory_order_acquire)) return;
    for (const pw::Event& ev : events) {
        if (ev.path.size() >= kPathLimit) continue;
        try {
            pending_.push_back({std::string(ev.path), ev.id, ev.fileId, root, ev.flags});
        } catch (const std::bad_alloc&) {
            // The event is lost; the next ones may still fit.
        }
    }
    // pending_ belongs to the watcher thread; this atomic copy of its size is what drain can read.
    pendingCount_.store(pending_.size(), std::memory_order_release);
    // A large queue is flushed at once. Otherwise the first event arms the timer and later ones
    // join it, so the delay counts from the first event and a steady stream of changes cannot
    // postpone the batch forever.
    if (pending_.size() >= kFlushAtPending) {
        flush();
    } else if (timer_.load(std::memory_order_acquire) == 0) {
        armTimer(kBatchDelay);
    }
}

void Watcher::dropPending() {
    pending_.clear();
    // clear() keeps the capacity, which may be large after a pile-up; this asks for the memory
    // back.
    pending_.shrink_to_fit();
    pendingCount_.store(0, std::memory_order_release);
}

bool Watcher::excluded(const RawEvent& ev, const tarnix::Config& cfg) const {
    if (ev.flags & flag::kRescanMask) return false;  // drop notices always pass
    std::string_view path = tarnix::trimSlashes(ev.path);
    // Configured exclusions come before the kept names, so a ".git" below an excluded path is
    // dropped too.
    for (const std::string& ex : cfg.exclude_paths) {
        if (path == ex || tarnix::pathCovers(ex, path)) return true;
    }
    std::string_view rel = path;
    const std::string& root = roots_[ev.root].real;
    // Only the part below the root is judged, so a root that itself lies in a dot-folder is not
    // excluded. With root "/home/me/.work", the path "/home/me/.work/src/.git" leaves "/src/.git".
    // A path outside the root is judged whole.
    if (pw::under(path, root)) rel = path.substr(root == "/" ? 1 : root.size());
    // Takes one component per turn, from the top down. "/src/.git" passes "src" and is kept at
    // ".git"; in "/.git/config" the ".git" is not last, so it is dropped unless hidden files are
    // indexed.
    while (!rel.empty()) {
        std::size_t start = rel.find_first_not_of('/');
        if (start == std::string_view::npos) break;
        rel.remove_prefix(start);
        std::size_t end = rel.find('/');
        std::string_view name = rel.substr(0, end);
        rel.remove_prefix(end == std::string_view::npos ? rel.size() : end);
        const bool last = rel.find_first_not_of('/') == std::string_view::npos;
        if (last && keptLastName(name)) return false;
        if (name.front() == '.' && !cfg.index_hidden_files) return true;
        if (walk::isNeverDescendName(name) || contains(cfg.exclude_names, name)) return true;
    }
    return false;
}

std::vector<delta::FsEvent> Watcher::buildFrom(std::vector<RawEvent>& raw,
                                               std::vector<BatchRoot>& br) {
    // Volume check: a root or a mount around it came or went.
    {
        // Looks at the unfiltered events, so a mount inside an excluded folder still counts. The
        // poll comes first because the offline counter and list read below should reflect it.
        std::unordered_set<std::string_view> rootPaths;
        for (const Root& r : roots_) rootPaths.insert(r.real);
        const bool poll = std::any_of(raw.begin(), raw.end(), [&](const RawEvent& ev) {
            return (ev.flags & kVolumeBits) || rootPaths.count(tarnix::trimSlashes(ev.path));
        });
        if (poll) host_->pollVolumes();
    }
    // Offline volumes keep their records: their events are dropped.
    if (host_->counters().volumes_offline.load(std::memory_order_acquire) != 0) {
        std::lock_guard lk(host_->searchLock());
        tarnix::Result<std::vector<std::string>> offline = host_->offlineRoots();
        if (offline && !offline->empty()) {
            // Runs only when the offline list could be read and is not empty; otherwise the events
            // stay in the batch.
            std::erase_if(raw, [&](const RawEvent& ev) {
                std::string_view path = tarnix::trimSlashes(ev.path);
                return std::any_of(offline->begin(), offline->end(),
                                   [&](const std::string& root) { return pw::under(path, root); });
            });
        }
    }
    // Exclusions, before any disk access.
    if (std::shared_ptr<const tarnix::Config> cfg = host_->config()) {
        std::erase_if(raw, [&](const RawEvent& ev) { return excluded(ev, *cfg); });
    }
    // What the index held at the rename paths, for the exchange detection.
    IndexSerials serials;
    // The search lock is taken only when the batch holds a rename. The lookups must come before
    // the batch is applied, since applying it changes what the index holds at these paths.
    if (std::any_of(raw.begin(), raw.end(),
                    [](const RawEvent& ev) { return (ev.flags & flag::kItemRenamed) != 0; })) {
        std::lock_guard lk(host_->searchLock());
        for (const RawEvent& ev : raw) {
            if (!(ev.flags & flag::kItemRenamed)) continue;
            std::string_view path = tarnix::trimSlashes(ev.path);
            // A path named by several events is looked up once.
            auto [it, added] = serials.try_emplace(path, 0);
            if (added) it->second = host_->indexSerial(path);
        }
    }
    recentRemovals_.advance(RecentRemovals::Clock::now());
    return buildBatch(raw, br, serials, &recentRemovals_);
}

void Watcher::flush() {
    if (stop_.load(std::memory_order_acquire)) return;
    // A rescan request alone is reason enough to go on, even without waiting events.
    const bool flagged =
        std::any_of(roots_.begin(), roots_.end(), [](auto& r) { return r.rescan; });
    if (pending_.empty() && !flagged) return;

    const State state = host_->state();
    if (state == State::Error) {
        dropPending();
        return;
    }
    if (state != State::Ready && state != State::Refreshing) {
        // Cold or walking: the events wait, unless so many piled up that a
        // rescan of every root is cheaper than keeping them.
        if (pending_.size() > kMaxWaiting) {
            dropPending();
            for (Root& r : roots_) r.rescan = true;
        }
        // Comes back later by itself, since no further event may arrive to trigger another flush.
        if (timer_.load(std::memory_order_acquire) == 0) armTimer(kRetryDelay);
        return;
    }

    // raw and br live until this function returns: the events built from them carry their paths as
    // views, whose bytes must outlast the last apply. A moved-from vector has no guaranteed
    // content, hence the explicit reset of pending_.
    std::vector<RawEvent> raw = std::move(pending_);
    pending_ = {};
    std::vector<BatchRoot> br(roots_.size());
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        br[i].realPath = roots_[i].real;
        // Hands the rescan request over to this batch and clears it on the root in one step.
        br[i].flagged = std::exchange(roots_[i].rescan, false);
    }
    std::vector<delta::FsEvent> batch;
    try {
        batch = buildFrom(raw, br);
    } catch (const std::bad_alloc&) {
        tlog::err("watch: coalesce failed: ", Error::OutOfMemory);
        // Puts the requests taken above back, so a later flush still asks for those rescans.
        for (std::size_t i = 0; i < roots_.size(); ++i) roots_[i].rescan |= br[i].flagged;
        pendingCount_.store(pending_.size(), std::memory_order_release);
        return;
    }
    for (delta::FsEvent& ev : batch) ev.root_dev = roots_[ev.root_index].device;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        // From here on no cursor is recorded or saved for this root. Its line disappears at the
        // next save, so the next start finds no id for it and flags a rescan.
        if (br[i].wrapped) roots_[i].cursorValid = false;
    }

    // Chunks of at most 256 events; a rename pair never spans two.
    bool failed = false;
    std::span<const delta::FsEvent> rest(batch);
    while (!rest.empty()) {
        std::size_t n = std::min(rest.size(), delta::kMaxApplyChunk);
        // Leaves a trailing rename source for the next chunk. With 300 events and a source at
        // position 256, the first hand-over takes 255 and the second 45, starting with that
        // source.
        if (n == delta::kMaxApplyChunk && rest[n - 1].kind == delta::FsEventKind::renamed_from) {
            --n;
        }
        if (tarnix::Status st = host_->apply(rest.first(n)); !st) {
            tlog::err("watch: applyFsEvents failed: ", st.error());
            // The remaining chunks are still applied; the failure only holds back the cursors
            // below.
            failed = true;
        }
        rest = rest.subspan(n);
    }
    if (!batch.empty()) lastActivity_.store(tarnix::realtimeMs(), std::memory_order_release);
    // pending_ was emptied before the batch was built, but its count is lowered only now, so drain
    // keeps waiting while events are still being applied.
    pendingCount_.store(pending_.size(), std::memory_order_release);
    // The events just recorded may have taken history.log past its bound.
    if (!batch.empty()) history_.trimFile();

    // A failed chunk keeps the cursors where they were, so a restart replays it.
    if (failed) return;
    for (std::uint32_t i = 0; i < roots_.size(); ++i) {
        // A largest id of 0 means the batch gives this root no new position, so its cursor stays
        // where it was.
        if (br[i].maxId == 0 || !roots_[i].cursorValid) continue;
        {
            std::lock_guard lk(cursorLock_);
            slots_[i] = {br[i].maxId, roots_[i].device};
        }
        setCursor(i, roots_[i].device, br[i].maxId);
    }
    if (!indexDir_.empty()) saveCursors();
}

void Watcher::setCursor(std::uint32_t root, std::uint64_t device, std::uint64_t eventId) {
    // Takes the search lock itself, and std::mutex is not recursive, so a caller must not already
    // hold it.
    std::lock_guard lk(host_->searchLock());
    book_.set(root, device, eventId, rootPaths_, host_->cursorText());
}

void Watcher::saveCursors() {
    std::string text;
    try {
        std::lock_guard lk(cursorLock_);
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            if (!roots_[i].cursorValid || slots_[i].event_id == 0) continue;
            appendCursorLine(text, slots_[i].device, slots_[i].event_id, roots_[i].configured);
        }
    } catch (const std::bad_alloc&) {
        // A half-built text must not replace the file, because the missing roots would lose their
        // cursors.
        return;
    }
    // Only a moved cursor is worth a write: each write is itself a change on
    // disk, and a root holding the index folder would report it back.
    if (fileText_ && *fileText_ == text) return;
    tarnix::Result<tarnix::Fd> dir = tarnix::openPrivateDir(indexDir_);
    if (!dir) return;
    // Remembered only after a successful write, so a failed one is tried again at the next save.
    if (tarnix::writeFileAtomic(dir->get(), kCursorFile, text, false)) fileText_ = std::move(text);
}

void Watcher::drain() {
    if (stop_.load(std::memory_order_acquire)) return;
    // The streams' list is fixed once the start is signalled; the root
    // entries themselves belong to the watcher thread.
    if (!waitStarted(std::chrono::milliseconds(0))) return;
    // Makes the backend deliver what it still holds before the waiting starts.
    for (pw::StreamId id : startedStreams_) backend_->flushSync(id);
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    auto quietSince = begin;
    for (;;) {
        const auto now = Clock::now();
        if (now - begin >= kDrainMax) return;
        // An armed timer counts as work, as a batch or a retry is still due. If the last work ends
        // at 400 ms, the drain returns at about 550 ms. While the engine stays cold the retry
        // timer is armed again and again, and the limit of kDrainMax ends the wait.
        if (pendingCount() != 0 || timer_.load(std::memory_order_acquire) != 0) {
            quietSince = now;
        } else if (now - quietSince >= kDrainQuiet) {
            return;
        }
        std::this_thread::sleep_for(kDrainPoll);
    }
}

// ---- the watcher table -------------------------------------------------------------------

void startWith(const void* owner, std::shared_ptr<Host> host, Setup setup) {
    std::shared_ptr<const tarnix::Config> cfg = host->config();
    if (!cfg || cfg->roots.empty()) return notStarted(Error::InvalidArg);
    // The probe and the backend can both be replaced through `setup`; the platform's own are the
    // default.
    if (tarnix::Status p = setup.probe ? setup.probe() : pw::probe(); !p) {
        return notStarted(p.error());
    }

    std::shared_ptr<Watcher> w;
    try {
        pw::InotifyOptions opt;
        if (!host->appSupport().empty()) {
            opt.excludedPrefix = std::string(tarnix::trimSlashes(host->appSupport()));
            if (host->onDisk()) {
                opt.eventIdFile = opt.excludedPrefix + (opt.excludedPrefix == "/" ? "" : "/") +
                                  "index/" + kEventIdFile;
            }
        }
        tarnix::Result<std::unique_ptr<pw::WatchBackend>> backend =
            setup.makeBackend ? setup.makeBackend(std::move(opt))
                              : pw::makeInotifyBackend(std::move(opt));
        if (!backend) return notStarted(backend.error());
        // host is moved away here, so everything read from it has to come before this line.
        w = std::make_shared<Watcher>(owner, std::move(host), std::move(*backend));
        w->prepare();
    } catch (const std::bad_alloc&) {
        return notStarted(Error::OutOfMemory);
    }
    if (!enlist(w)) return notStarted(Error::TooManyEngines);

    // A raw pointer, because a share held by the thread could make it the last owner, and the
    // destructor would then join its own thread. stop() keeps its share until the thread has
    // ended.
    Watcher* raw = w.get();
    tarnix::Result<tarnix::Thread> t = tarnix::Thread::start(
        "tarnix-watcher", kThreadStack, kThreadGuard, [raw] { raw->threadMain(); });
    if (!t) {
        // Without this the slot would stay taken by a watcher that has no thread.
        unregister(owner);
        return notStarted(t.error() == Error::SystemResources ? Error::SystemResources
                                                              : Error::Unexpected);
    }
    w->thread().emplace(std::move(*t));
    // Normally the streams are open when startWith returns, so changes made right after it are
    // seen. The wait is bounded by kStartWait.
    w->waitStarted(kStartWait);
    // The watcher stays in the table even without a stream; stop() removes it.
    if (std::uint32_t n = w->activeStreams(); n == 0) {
        tlog::warn("watch: no stream could be started");
    } else {
        tlog::info("watch: watching ", n, " root(s), latency ",
                   static_cast<std::uint32_t>(kLatency.count()), " ms");
    }
}

void stop(const void* owner) {
    // Leaving the table first means new lookups no longer find this watcher and a second stop
    // returns at once. The local share keeps it alive through the join, and the table lock is not
    // held meanwhile.
    std::shared_ptr<Watcher> w = unregister(owner);
    if (!w) return;
    w->requestStop();
    if (w->thread()) w->thread()->join();
}

void flushSync(const void* owner) {
    if (std::shared_ptr<Watcher> w = watcherFor(owner)) w->drain();
}

tarnix::Status registerDirectory(const void* owner, std::string_view dir) {
    // The share keeps the backend alive during the call, even if another thread stops the watcher.
    std::shared_ptr<Watcher> w = watcherFor(owner);
    if (!w) return Error::Unavailable;
    return w->backend().registerDirectory(dir);
}

std::shared_ptr<Watcher> watcherFor(const void* owner) {
    Table& t = table();
    std::lock_guard lk(t.lock);
    for (const auto& slot : t.slots) {
        // Returns a copy made under the lock, so the caller can go on using the watcher after its
        // slot is cleared.
        if (slot && slot->owner() == owner) return slot;
    }
    return nullptr;
}

}  // namespace tarnix::watcher
