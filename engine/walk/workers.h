// The listing side of a walk job: the queues and records that carry work
// between the job thread and the walk workers, and the worker loop that turns
// one directory task into batches of ready-made entries (one, but for a
// folder larger than a batch).
//
// Workers never touch the name index and never take the search lock; the job
// thread alone applies their batches (walk.h). Everything a worker needs is
// in the Context, which the job owns and which outlives every worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ignore/ignorefile.h"
#include "index/keys.h"
#include "platform/volumes/kernel_fs.h"
#include "usage/tags.h"
#include "walk/rules.h"
#include "walk/watch_ahead.h"

namespace tarnix::walk {

// Batches waiting for the job thread: fast workers wait here rather than pile
// up memory ahead of the writer.
inline constexpr std::size_t kBatchQueueBound = 64;
// Entries a batch holds at most. A larger folder goes to the job thread in
// several batches, one after another, so that no worker holds all of a huge
// folder's entries, names and keys at once (a folder of 240,000 entries made
// one batch of about 40 MB, on top of the index it was being added to).
inline constexpr std::size_t kBatchEntries = 16384;
// Bytes the folders waiting to be listed may hold of their own beyond which
// workers take the newest first. Oldest first lists a tree level by level,
// which keeps the watch thread ahead of the workers and is the faster order.
// Newest first lists the subfolders of the folders just listed before the
// rest of a wide level, which leaves the heaps smaller at the end of a large
// walk (three million entries: peak 110 against 107 B/entry in single runs).
// It does not bound the waiting folders themselves: one folder of that tree
// has 97,000 subfolders, all queued as it is listed, and the queue peaks at
// 24 to 28 MB in either order. A tree of 200,000 entries (12,000 folders on
// its widest level, about 2 MiB at most) stays below the threshold and is
// listed oldest first throughout. Bytes rather than a count, because a
// folder's name is held with it.
inline constexpr std::size_t kDirQueueNewestFromBytes = 3u << 20;
// Directories deeper than this below a job's start directory are recorded
// but not listed.
inline constexpr std::uint32_t kMaxDepth = 128;
// Largest ".gitignore" or ".tarnixignore" adopted.
inline constexpr std::size_t kMaxIgnoreFileBytes = ignorefile::kMaxFileBytes;

// A blocking FIFO of owned items. push waits while `bound` items are queued
// (and then until the queue is half empty); pop waits while the queue is
// empty and open, and takes the newest item instead of the oldest while the
// queued items weigh more than `newestFrom` (each weighs 1 unless the queue
// is given a weight, setNewestFrom). After close, push refuses
// (Closed, the item stays with the caller) and pop drains what is left, then
// yields null.
template <class T>
class Queue {
  public:
    explicit Queue(std::size_t bound = SIZE_MAX, std::size_t newestFrom = SIZE_MAX) noexcept
        : bound_(bound), newestFrom_(newestFrom) {}

    // Why a caller waits: a push found the queue full, a pop found it empty.
    enum class Wait { Full, Empty };
    // Called, with the queue's lock held, each time a push or a pop is about
    // to wait: tests learn from it that a thread is held, rather than
    // guessing with a delay. It must not call back into the queue. Set before
    // the queue is shared.
    void setWaitHook(std::function<void(Wait)> hook) { wait_hook_ = std::move(hook); }

    // What a queued item weighs; it must not change while the item is queued.
    using Weigh = std::size_t (*)(const T&) noexcept;
    // The weight of the queued items past which pop takes the newest, and
    // how an item is weighed (null: 1 each). Set before the queue is shared.
    void setNewestFrom(std::size_t newestFrom, Weigh weigh) noexcept {
        newestFrom_ = newestFrom;
        weigh_ = weigh;
    }

    // ShuttingDown when closed, OutOfMemory when the queue cannot grow; on
    // failure `item` is left untouched.
    tarnix::Status push(std::unique_ptr<T>& item) {
        std::unique_lock lk(m_);
        waitNotFull(lk);
        if (closed_) return tarnix::Error::ShuttingDown;
        const std::size_t w = weight(*item);
        try {
            items_.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
        held_ += w;
        lk.unlock();
        not_empty_.notify_one();
        return {};
    }

    // Pushes every item, waking the waiters once; returns how many were
    // taken (a closed queue or a failed allocation leaves the rest, non-null,
    // with the caller).
    std::size_t pushAll(std::vector<std::unique_ptr<T>>& items) {
        std::size_t n = 0;
        {
            std::unique_lock lk(m_);
            for (auto& item : items) {
                waitNotFull(lk);
                if (closed_) break;
                const std::size_t w = weight(*item);
                try {
                    items_.push_back(std::move(item));
                } catch (const std::bad_alloc&) {
                    break;
                }
                held_ += w;
                ++n;
            }
        }
        if (n == 1) not_empty_.notify_one();
        if (n > 1) not_empty_.notify_all();
        return n;
    }

    std::unique_ptr<T> pop() {
        std::unique_lock lk(m_);
        if (!closed_ && items_.empty()) {
            if (wait_hook_) wait_hook_(Wait::Empty);
            not_empty_.wait(lk, [&] { return closed_ || !items_.empty(); });
        }
        if (items_.empty()) return nullptr;
        std::unique_ptr<T> item;
        if (held_ > newestFrom_) {
            item = std::move(items_.back());
            items_.pop_back();
        } else {
            item = std::move(items_.front());
            items_.pop_front();
        }
        held_ -= weight(*item);
        // Producers that found the queue full wait until it is half empty,
        // then all go at once: one wake-up per half queue, not per item.
        const bool wake = items_.size() == bound_ / 2;
        lk.unlock();
        if (wake) not_full_.notify_all();
        return item;
    }

    void close() {
        {
            std::lock_guard lk(m_);
            closed_ = true;
        }
        not_empty_.notify_all();
        not_full_.notify_all();
    }

    // Destroys whatever is still queued (after the workers are joined).
    void drain() {
        std::lock_guard lk(m_);
        items_.clear();
        held_ = 0;
    }

  private:
    std::size_t weight(const T& item) const noexcept { return weigh_ ? weigh_(item) : 1; }

    void waitNotFull(std::unique_lock<std::mutex>& lk) {
        if (closed_ || items_.size() < bound_) return;
        if (wait_hook_) wait_hook_(Wait::Full);
        not_full_.wait(lk, [&] { return closed_ || items_.size() < bound_; });
    }

    std::mutex m_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<std::unique_ptr<T>> items_;
    const std::size_t bound_;
    std::size_t newestFrom_;
    Weigh weigh_ = nullptr;
    std::size_t held_ = 0;  // the queued items' weight
    bool closed_ = false;
    std::function<void(Wait)> wait_hook_;
};

// The ancestor keys of a directory: the token keys of its name and of every
// ancestor's up to the root, sorted, without duplicates.
struct AncestorKeys {
    std::vector<std::uint32_t> trigrams;
    std::vector<std::uint16_t> bigrams;
};

// One directory to list.
struct DirTask {
    // The full path; for a whole job it starts with the root's canonical
    // path. A task waiting to be listed holds only its name here, and its
    // parent's path in `parentPath`, shared with its siblings (tens of
    // thousands of tasks wait on a wide tree): the worker that lists it
    // joins them (makePath).
    std::string path;
    std::shared_ptr<const std::string> parentPath;
    // This directory's ancestor keys. A task waiting to be listed holds its
    // parent's instead, shared with its siblings (a wide tree keeps tens of
    // thousands of tasks waiting): the worker that lists it makes its own
    // from them and its name (makeKeys).
    std::shared_ptr<const AncestorKeys> keys;
    std::shared_ptr<const AncestorKeys> parentKeys;
    // Nearest enclosing git repository root, shared by the tasks below it;
    // null for none.
    std::shared_ptr<const std::string> gitRoot;
    const IgnoreNode* chain = nullptr;  // adopted ".tarnixignore" files that apply here
    std::uint32_t recordId = 0;         // the directory's record: parent of its entries
    std::uint32_t depth = 0;            // 0 for the task a job starts with
    std::uint32_t rootLen = 0;          // length of the root path at the start of `path`
    std::uint32_t repoId = 0;           // repository the entries inherit, 0 none
    std::uint64_t dev = 0;              // st_dev of the directory; 0 when unknown
    bool fresh = false;  // this job added the directory's record: its entries are new
    // Done once the directory is watched (WatchAhead); 0: nothing to wait for.
    std::uint64_t watchTicket = 0;

    std::string_view root() const noexcept { return std::string_view(path).substr(0, rootLen); }
    std::span<const std::uint32_t> trigrams() const noexcept {
        return keys ? std::span<const std::uint32_t>(keys->trigrams)
                    : std::span<const std::uint32_t>();
    }
    std::span<const std::uint16_t> bigrams() const noexcept {
        return keys ? std::span<const std::uint16_t>(keys->bigrams)
                    : std::span<const std::uint16_t>();
    }
    // Makes `keys` from `parentKeys` and the directory's name, once.
    // OutOfMemory.
    tarnix::Status makeKeys(tarnix::index::KeyScratch& scratch) noexcept;
    // The full path, also while only the name is held (the watch thread
    // reads it then). Throws std::bad_alloc.
    std::string fullPath() const;
    // Makes `path` the full path, once. OutOfMemory.
    tarnix::Status makePath() noexcept;
    // The bytes a task waiting to be listed holds of its own: itself and its
    // name (what it shares with its siblings is left out).
    static std::size_t heldBytes(const DirTask& t) noexcept;
};

// One accepted directory entry.
struct BatchEntry {
    static constexpr std::uint32_t kNoTags = UINT32_MAX;
    static constexpr std::uint32_t kNoTask = UINT32_MAX;

    std::uint64_t size = 0;      // st_size, 0 when negative
    std::int64_t mtime = 0;      // st_mtime in ns
    std::uint64_t ino = 0;       // st_ino
    std::uint64_t pathHash = 0;  // index::childPathHash(directory, name)
    std::uint32_t nameOff = 0;   // in Batch::names
    // Own keys (Batch::ownKeys) in Batch::trigrams and Batch::bigrams, but
    // for those among the directory's ancestor keys, which every entry gets.
    std::uint32_t triStart = 0;
    std::uint32_t triCount = 0;
    std::uint32_t biStart = 0;
    std::uint32_t biCount = 0;
    std::uint32_t tagsAt = kNoTags;     // in Batch::tags when the entry has tags
    std::uint32_t childTask = kNoTask;  // in Batch::children for a directory to list
    std::uint16_t nameLen = 0;          // cut to 65,535
    std::uint8_t kind = 0;              // record kind (rules.h kKind*)
    std::uint8_t flags = 0;             // record flags: hidden, dataless, no_stat
    bool tagsUnknown = false;           // reading its tags failed: leave them as they are
};

// The result of listing one directory, or one part of a large one: accepted
// entries, with names and own keys in shared buffers rather than one
// allocation per entry. The parts of a folder reach the job thread in order
// and share its task, which nobody changes once it is being listed.
struct Batch {
    std::shared_ptr<DirTask> task;
    std::vector<BatchEntry> entries;
    std::string names;
    std::vector<std::uint32_t> trigrams;
    std::vector<std::uint16_t> bigrams;
    std::vector<tags::RawTags> tags;  // of entries with at least one tag
    // The tasks of the directory entries to be listed next, in entry order,
    // made here so that the job thread only fills in their record ids.
    std::vector<std::unique_ptr<DirTask>> children;
    // The directory's path as the children's parent path (and git root),
    // made with the first child.
    std::shared_ptr<const std::string> sharedPath;
    const IgnoreNode* ignore = nullptr;  // adopted for this directory's ".tarnixignore"
    bool failed = false;                 // the directory could not be opened
    // ... because it was no longer there (moved or removed under the walk,
    // or replaced by a file or a link): its new place must still be walked.
    bool vanished = false;
    bool hasGit = false;    // it holds an entry named ".git"
    bool tagsRead = false;  // tags were read for its entries
    // The entries' own keys were made here. A reconcile leaves them to the
    // job thread for the few records it adds, except below new folders.
    bool ownKeys = false;
    // A further part of a folder whose earlier entries came in the batches
    // before it.
    bool continued = false;

    std::string_view name(const BatchEntry& e) const noexcept {
        return std::string_view(names).substr(e.nameOff, e.nameLen);
    }
};

// Shared by the job thread and every worker of one job.
struct Context {
    // Unbounded: the job thread never waits on it. Newest first past
    // kDirQueueNewestFromBytes (the job sets it; tests lower it).
    Queue<DirTask> dirs;
    Queue<Batch> batches{kBatchQueueBound};  // bounded
    // Entries per batch (kBatchEntries; tests lower it).
    std::size_t batchEntries = kBatchEntries;
    // Directory tasks queued, being listed, or whose batch waits for the job
    // thread. When a worker drops a task and this reaches 0, it closes the
    // batch queue so the job thread stops waiting.
    std::atomic<std::int64_t> pending{0};

    // Read by workers without a lock; they stay unchanged for the whole job.
    Policy policy;
    bool readTags = false;
    bool fullWalk = false;  // every entry is expected to be new: make the own keys
    const std::atomic<bool>* stop = nullptr;       // engine stop flag; null: never
    std::atomic<std::uint64_t>* listed = nullptr;  // count of entries listed; may be null
    // Tells folders on kernel file systems (never descended); may be null.
    tarnix::platform::KernelFsCheck* kernelFs = nullptr;
    // Folders left unlisted by the walk's limits, told once per job.
    std::atomic<std::uint64_t> tooDeep{0};      // deeper than kMaxDepth
    std::atomic<std::uint64_t> pathTooLong{0};  // path longer than tarnix::kPathMax
    // Called by a worker for every directory it opened, before it reads it,
    // without locks held.
    std::function<void(std::string_view dirPath)> onDirectory;
    // Watches every directory before it is listed: a worker queues the
    // subdirectories it found here and waits for a task's ticket before
    // opening its directory.
    WatchAhead watchAhead;

    bool stopped() const noexcept { return stop && stop->load(std::memory_order_acquire); }

    // Lowers the pending count for a task that produced no batch.
    void dropTask() noexcept {
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) batches.close();
    }

    // Gives the free pages of every heap back to the system, at most once a
    // second (one worker does it, the others go on). The workers' heaps hold
    // the batches and the folders waiting to be listed; what they free lies
    // between what they still hold, in pieces a heap never returns by
    // itself, while the walked layer grows beside it. Trimmed as the walk
    // goes, those pages do not add to the walk's peak.
    void trimHeapsWhenDue() noexcept;
    std::atomic<std::uint64_t> lastTrimNs{0};  // monotonic; 0 before the first batch

    // Every adopted ignore node of the job; freed with the context.
    std::mutex nodesLock;
    std::deque<IgnoreNode> nodes;
};

// Hands every key of sorted `keys` that sorted `skip` lacks to `f`.
template <class K, class F>
void forEachMissing(std::span<const K> keys, std::span<const K> skip, F&& f) {
    std::size_t j = 0;
    for (const K key : keys) {
        while (j < skip.size() && skip[j] < key) ++j;
        if (j < skip.size() && skip[j] == key) continue;
        f(key);
    }
}

// Hands each of a record's keys to the caller once, but for those of a set
// given for many records (a folder's ancestor keys), in the order they come:
// a worker filters each name's keys this way rather than sorting them. Keys
// too many for its table are sorted and merged instead. Not thread-safe: one
// a worker.
class NewKeyFilter {
  public:
    // The keys to leave out from now on, both lists sorted; they must stay
    // alive and unchanged while the filter is used. Throws std::bad_alloc.
    void reset(std::span<const std::uint32_t> trigrams, std::span<const std::uint16_t> bigrams);

    // Appends to `tri` and `bi` each key of `keys` (which it may sort) that
    // is neither a repeat nor among the reset's keys. Throws std::bad_alloc.
    void appendNew(tarnix::index::KeyScratch& keys, std::vector<std::uint32_t>& tri,
                   std::vector<std::uint16_t>& bi);

  private:
    // Bigrams share the table with trigram and acronym keys, whose top byte
    // is 0 or 1, under this tag.
    static constexpr std::uint32_t kBigramTag = 0x02000000;
    static constexpr std::size_t kMinSlots = 512;

    struct Slot {
        std::uint32_t key = 0;
        std::uint32_t round = 0;  // 0: never used
    };

    // False when `key` is already in the table for this record or the set.
    bool insert(std::uint32_t key) noexcept {
        for (std::uint32_t i = (key * 0x9E3779B1u) >> shift_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            // A slot of an earlier record is free: every slot a lookup passes
            // over on its way to a live key was live when that key went in.
            if (s.round != round_ && s.round != setRound_) {
                s = Slot{key, round_};
                return true;
            }
            if (s.key == key) return false;
        }
    }
    void nextRound() noexcept;
    void fill() noexcept;
    // The keys of `keys` that insert takes (with `tag`), written after `out`'s own.
    template <class K>
    void appendInserted(std::span<const K> keys, std::uint32_t tag, std::vector<K>& out);

    std::vector<Slot> slots_;
    std::uint32_t mask_ = 0;
    std::uint32_t shift_ = 32;
    std::uint32_t round_ = 0;
    std::uint32_t setRound_ = 0;
    std::size_t room_ = 0;  // keys a record may have for the table
    std::span<const std::uint32_t> skipTri_;
    std::span<const std::uint16_t> skipBi_;
};

// The ancestor keys of a child directory `name` of a directory whose own
// ancestor keys are given: those keys plus the token keys of `name`, sorted,
// without duplicates, into `tri`/`bi` (exact size). `scratch` is working
// space. OutOfMemory.
tarnix::Status childKeys(tarnix::index::KeyScratch& scratch,
                         std::span<const std::uint32_t> parentTri,
                         std::span<const std::uint16_t> parentBi, std::string_view name,
                         std::vector<std::uint32_t>& tri, std::vector<std::uint16_t>& bi) noexcept;

// Parses a ".tarnixignore" of `dir`; a new node chained to `parent`, or null
// when the file holds no rule or memory runs out.
const IgnoreNode* adoptIgnore(Context& ctx, std::string_view dir, std::string_view contents,
                              const IgnoreNode* parent) noexcept;

// The chain of ".tarnixignore" files of the directories strictly between
// `root` and `path` (a subtree rescan starts below the root). Null when none.
const IgnoreNode* loadAncestorIgnores(Context& ctx, std::string_view path,
                                      std::string_view root) noexcept;

// The worker thread body: lists tasks until the directory queue is closed
// and empty.
void workerLoop(Context& ctx) noexcept;

}  // namespace tarnix::walk
