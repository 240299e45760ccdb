// The engine's in-memory name index: one record per indexed file, directory,
// symbolic link or package, identified by a u32 id and linked to its parent.
//
// Layers, oldest first:
//   base    the parsed snapshot of the current generation (read-only, mapped);
//   frozen  during a compaction only: the changes being written into the next
//           snapshot (another Index object, read-only until published or
//           merged back);
//   active  every change since then.
// Ids: the base covers 1..S-1 (S record slots, slot 0 all zero); the frozen
// layer's appended records take the next ids, then the active layer's. Ids are
// never reused: a dead record keeps its slot.
//
// Locking: every member function runs while the caller holds the engine's
// search lock; nothing here locks. Pointers and views returned are valid while
// the lock is held and the index is not changed. The scratch key lists and the
// query arena are single-user for that reason.
//
// Errors: OutOfMemory from anything that allocates (the index is left as each
// function describes), NoSpaceLeft from path building.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "index/arena.h"
#include "index/keys.h"
#include "index/layer.h"
#include "index/path_hash.h"
#include "index/record.h"
#include "index/renumber.h"
#include "index/snap_list.h"
#include "index/snapshot_view.h"

namespace tarnix::index {

// Path buffers and the longest path the index builds (Linux paths).
inline constexpr std::size_t kPathMax = 4096;
// A chain of more records than this is a cycle or a corrupt chain.
inline constexpr std::size_t kMaxPathRecords = 257;
inline constexpr std::size_t kMaxRecents = 30;

// Hash of a path in the trimmed form (path_hash.h); tests inject their own.
using PathHashFn = std::uint64_t (*)(std::string_view path) noexcept;

struct KindCounts {
    std::uint32_t files = 0;
    std::uint32_t directories = 0;
    std::uint32_t packages = 0;
    std::uint32_t symlinks = 0;
};

// The three sorted lists of one key: base, frozen layer, active layer. They
// may overlap and may hold dead ids; mergeLists makes one list of them.
struct KeyLists {
    std::span<const std::uint32_t> base;
    std::span<const std::uint32_t> frozen;
    std::span<const std::uint32_t> active;
};

class Index {
  public:
    explicit Index(PathHashFn hash = &pathHash) noexcept;
    // An index whose base is `base` (counts, totals and recents taken from
    // it) and whose delta is empty.
    explicit Index(const snapshot::View& base, PathHashFn hash = &pathHash) noexcept;
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // ---- records -------------------------------------------------------------

    // The current record of `id` (dead ones included), or null for 0 and ids
    // beyond the last.
    const Record* getRaw(std::uint32_t id) const noexcept {
        // Searches read records by the hundred thousand. Without a frozen
        // layer, a record of the mapped base with no override and one
        // appended in the active layer take no call.
        if (id != 0 && !frozen_) {
            if (id >= base_.records.size()) {
                const std::size_t at = id - baseLast() - 1;
                return at < delta_.records.size() ? &delta_.records[at] : nullptr;
            }
            if (delta_.overrides.size() == 0) return &base_.records[id];
        }
        return id == 0 ? nullptr : readLayered(id);
    }
    // A writable record: in place when appended in the active layer,
    // otherwise an override copy in the active layer. Null for 0 and ids
    // beyond the last (or unreadable).
    Result<Record*> getMut(std::uint32_t id);
    // The name bytes of a record read from this index.
    std::string_view name(const Record& rec) const noexcept {
        if ((rec.name_off & kDeltaName) == 0) {
            return slice(base_.names.data(), base_.names.size(), rec.name_off, rec.name_len);
        }
        const std::uint32_t pos = rec.name_off & ~kDeltaName;
        if (frozen_ || pos < delta_.nameMark) return layeredName(rec);
        return slice(delta_.names.data(), delta_.names.size(), pos - delta_.nameMark, rec.name_len);
    }

    std::uint32_t lastId() const noexcept;
    bool isDead(std::uint32_t id) const noexcept;
    bool isLive(std::uint32_t id) const noexcept;

    // Appends a record (repo_id 0) and, unless the path cannot be built, its
    // path entry. `pathHash` 0 means: build the path and hash it.
    Result<std::uint32_t> addRecordFull(std::uint32_t parent, std::string_view name, Kind kind,
                                        std::uint8_t flags, std::uint64_t size,
                                        std::int64_t mtime_ns, std::uint64_t ino,
                                        std::uint64_t pathHash);

    // Appends name bytes (cut to 65,535) to the active layer, for a record
    // that takes a new name in place; returns the name_off to store (bit 31
    // set) for a name_len of min(size, 65,535).
    Result<std::uint32_t> appendName(std::string_view name);

    // ---- paths ---------------------------------------------------------------

    // The full path of `id`, written into `buf` (at most buf.size() bytes,
    // kPathMax for callers), as a view of buf. NoSpaceLeft when it does not
    // fit, the parent chain breaks or has more than kMaxPathRecords records.
    // Id 0 gives the empty path.
    Result<std::string_view> writePath(std::uint32_t id, std::span<char> buf) const noexcept;
    bool pathMatches(std::uint32_t id, std::string_view path) const noexcept;
    // The live record at `path` (trailing "/" ignored), or 0.
    std::uint32_t lookupPath(std::string_view path) const noexcept;
    std::uint32_t lookupHashed(std::uint64_t hash, std::string_view path) const noexcept;
    // The active layer's path map, for a directory renamed in place.
    Status putPath(std::uint64_t hash, std::uint32_t id) { return delta_.paths.put(hash, id); }
    void removePath(std::uint64_t hash, std::uint32_t id) noexcept { delta_.paths.erase(hash, id); }
    PathHashFn pathHasher() const noexcept { return hash_; }

    // ---- killing and moving --------------------------------------------------

    Status markDead(std::uint32_t id);
    // Kills the record and, for a directory or package, every live record
    // above it whose parent is dead (one ascending pass).
    Status tombstone(std::uint32_t id);
    // Puts the current path hash of every live record at or below `root`
    // (ascending ids, up to 255 levels) into the active path map.
    Status rehashSubtree(std::uint32_t root);

    // ---- recent files --------------------------------------------------------

    void pushRecent(std::uint32_t id, std::int64_t mtime_ns) noexcept;
    // Rebuilds the recents from the live files and packages when marked dirty.
    void refreshRecents() noexcept;
    std::span<const snapshot::RecentEntry> recents() const noexcept {
        return {recents_.data(), recentCount_};
    }
    bool recentsDirty() const noexcept { return recentsDirty_; }

    // ---- counts --------------------------------------------------------------

    KindCounts counts() const noexcept { return counts_; }
    std::uint64_t trigramTotal() const noexcept { return trigramTotal_; }
    std::uint64_t bigramTotal() const noexcept { return bigramTotal_; }
    std::uint64_t postingTotal() const noexcept { return postingTotal_; }

    // ---- keys and posting lists ----------------------------------------------

    // The keys of the record being added collect here between clearScratch
    // and flushScratch.
    void clearScratch() noexcept { scratch_.clear(); }
    // Frees the scratch lists' memory (after a walk).
    void releaseScratch() noexcept { scratch_.release(); }
    Status emitKeys(std::string_view folded, bool withBigrams) {
        return appendKeys(scratch_, folded, withBigrams);
    }
    Status emitOwnKeys(std::string_view name) { return appendOwnKeys(scratch_, name); }
    Status emitAncestorTokenKeys(std::uint32_t parent);
    // Adds `id` to the list of every scratch key (keys the base or frozen
    // layer already list it under are skipped for old ids), then empties the
    // scratch lists. On failure the scratch lists are left as they are.
    Status flushScratch(std::uint32_t id);
    const KeyScratch& scratch() const noexcept { return scratch_; }

    // Adds `id` to one key's list in the active layer, counting it in the
    // totals when it was not listed yet. The walk uses these for new records,
    // whose ids are above every listed id, so they append.
    Status addTrigramPosting(std::uint32_t key, std::uint32_t id);
    Status addBigramPosting(std::uint16_t key, std::uint32_t id);
    // One key of a new record: a trigram key, or a bigram key with kBigram set.
    struct NewPosting {
        static constexpr std::uint32_t kBigram = 0x80000000u;  // never in a trigram key
        std::uint32_t key;
        std::uint32_t id;
    };
    // addTrigramPosting and addBigramPosting for many keys of new records in
    // one loop, in order (the ids of one key ascending): the walk adds tens of
    // keys a record, and a call through each step for each key cost as much
    // again as the appends themselves.
    Status addNewPostings(std::span<const NewPosting> postings);
    // The same for ascending `ids` under one key: one lookup of the list and
    // one growth of its block for all of them.
    Status addTrigramPostings(std::uint32_t key, std::span<const std::uint32_t> ids);
    Status addBigramPostings(std::uint16_t key, std::span<const std::uint32_t> ids);

    // The base, frozen and active lists of a key, decoded into the query arena.
    KeyLists triListNoScratch(std::uint32_t key) noexcept;
    KeyLists biListNoScratch(std::uint16_t key) noexcept;
    // Keeps in `run` (ascending, no dead ids) the ids that trigram `key`'s
    // lists hold over the layers, in order, and returns how many: the same
    // ids an intersection with the merged lists keeps. The base list is
    // probed through its skip table (made on first use, for long lists)
    // rather than read whole: the cost follows the run, not the list.
    std::size_t keepInTriList(std::uint32_t key, std::span<std::uint32_t> run) noexcept;
    // The encoded base list of trigram `key` (varint.h), empty when the base
    // lists nothing under it.
    std::span<const std::uint8_t> baseTriList(std::uint32_t key) const noexcept;
    // The same with its skip table (made on first use; null for a short list
    // or without the memory), whose marks let pieces of the list be read
    // side by side (readSnapMarks).
    struct MarkedList {
        std::span<const std::uint8_t> bytes;
        const SkipTable* table = nullptr;
    };
    MarkedList baseTriListMarks(std::uint32_t key) noexcept;
    // The memory the base's skip tables hold.
    std::size_t skipTableBytes() const noexcept { return triSkips_.memoryBytes(); }
    // Sets the bit of every id a key's lists hold over the layers (dead ids
    // too; ids beyond `bits` are left out), reading the base list in place
    // instead of decoding it into the query arena.
    void markTriList(std::uint32_t key, std::span<std::uint64_t> bits) noexcept;
    void markBiList(std::uint16_t key, std::span<std::uint64_t> bits) noexcept;
    // markTriList (markBiList) in its two parts: the base list alone, which reads nothing
    // but the mapped snapshot (threads may mark side by side, each into a
    // bitmap of its own), and the delta layers' lists.
    void markBaseTriList(std::uint32_t key, std::span<std::uint64_t> bits) const noexcept;
    void markDeltaTriList(std::uint32_t key, std::span<std::uint64_t> bits) noexcept;
    void markBaseBiList(std::uint16_t key, std::span<std::uint64_t> bits) const noexcept;
    void markDeltaBiList(std::uint16_t key, std::span<std::uint64_t> bits) noexcept;
    // Clears the bits of the dead ids (of the active and frozen layers).
    void unmarkDead(std::span<std::uint64_t> bits) const noexcept;
    // The bytes of a bigram or trigram key's lists over the layers in the
    // snapshot's list form (what reading them costs, and at least the number
    // of ids they hold), without decoding.
    std::size_t biListBytes(std::uint16_t key) const noexcept;
    std::size_t triListBytes(std::uint32_t key) const noexcept;
    // Decodes one encoded list (varint.h) into the query arena; malformed or
    // empty input gives an empty list.
    std::span<const std::uint32_t> decodeSnapList(std::span<const std::uint8_t> bytes) noexcept;
    // One ascending list without duplicates, dead ids or 0. When nothing is
    // dead and at most one list has ids, that list itself.
    std::span<const std::uint32_t> mergeLists(const KeyLists& lists) noexcept;

    // Resets the query arena, keeping up to `keep` bytes for the next search.
    void resetArena(std::size_t keep) noexcept { arena_.reset(keep); }

    // ---- layers --------------------------------------------------------------

    // Drops the active layer's records, names, lists, overrides, dead set and
    // path map, and the query arena. Recents, counts, totals, the name mark
    // and the frozen layer stay.
    void freeDelta() noexcept;

    // Moves the active layer into a new frozen layer (compaction, after
    // refreshRecents). The active layer keeps its recents, counts and totals
    // and starts empty; its name mark moves past the frozen names. InvalidArg
    // when a frozen layer exists already (merge it back with unfreeze first),
    // OutOfMemory when the layer object cannot be had (nothing changed).
    //
    // The returned handle shares the frozen layer: the compaction reads it
    // (with the base) outside the search lock while it writes the snapshot.
    // Nothing changes the frozen layer while it is attached, except unfreeze,
    // which only runs when no compaction is reading it.
    Result<std::shared_ptr<const Index>> freeze();
    const Index* frozen() const noexcept { return frozen_.get(); }

    // Makes a parsed snapshot the base (the caller publishes its generation
    // in the same hold of the search lock). Cannot fail.
    //  - No frozen layer (loading, reindex, the end of a full walk into a
    //    fresh index): the whole delta is dropped; counts, totals and recents
    //    come from the view; ids are defined afresh by the view.
    //  - A frozen layer (the end of a compaction; the view holds the old base
    //    plus the frozen layer, one slot per id): the frozen layer is dropped,
    //    the active layer is kept with every id unchanged, and its overrides
    //    whose names lay in the frozen layer take them from the view. Counts
    //    and totals become view + active - frozen. The active layer's names
    //    are renumbered to start at delta position 0, so the delta name
    //    space never grows past what the active layer holds.
    void publishSnapshot(const snapshot::View& view) noexcept;

    // Merges the frozen layer back into the active one (a compaction that
    // failed): afterwards one delta layer holds every change since the base,
    // and every read answers as before. Nothing to do without a frozen layer.
    // OutOfMemory leaves both layers readable exactly as before (the merge
    // reserves all it needs before it moves anything); call it again later.
    Status unfreeze();

    // ---- numbering anew (renumber.h) -------------------------------------------

    // The active layer and the recents under the ids of `r`, made for the
    // frozen layer over the base: appended records keep their places (their
    // ids move down with the rest), and the overrides, dead ids, listed ids
    // and path entries of records `r` leaves out go. Made beside the index,
    // which answers as before until adoptRenumbered; OutOfMemory changes
    // nothing. For a compaction that wrote `r`'s snapshot: in the hold of the
    // search lock that publishes it, with its frozen layer still attached.
    struct Renumbered {
        Layer layer;  // without names: they stay where they are
        std::array<snapshot::RecentEntry, kMaxRecents> recents{};
        std::size_t recentCount = 0;
        bool recentsDirty = false;
        std::vector<std::uint32_t> orphans;  // new ids of appended records to kill
    };
    Result<std::unique_ptr<Renumbered>> renumberActive(const Renumbering& r) const;
    // Puts what renumberActive made in place of the active layer (its names
    // stay). The caller publishes the view written with the same numbering
    // next, in the same hold of the lock, then kills the ids returned:
    // records appended under a folder the numbering left out.
    std::vector<std::uint32_t> adoptRenumbered(std::unique_ptr<Renumbered> fresh) noexcept;

    // Forgets the frozen layer without merging it (a reindex, right before it
    // publishes the empty view): the compaction that holds the handle frees
    // it. Ids of the active layer are meaningless until that publication.
    std::shared_ptr<const Index> detachFrozen() noexcept { return std::move(frozen_); }
    const snapshot::View& base() const noexcept { return base_; }
    const Layer& delta() const noexcept { return delta_; }
    // Tells the bases this index has had apart: it changes with every base
    // it takes (publishSnapshot, and the one it was made with), so what was
    // made from one base is known stale once another took its place. Read
    // without the search lock by work that runs beside the searches.
    std::uint64_t baseSerial() const noexcept {
        return baseSerial_.load(std::memory_order_acquire);
    }

  private:
    // pushRecent for an id not among the recents.
    void insertRecent(std::uint32_t id, std::int64_t mtime_ns) noexcept;
    std::uint32_t baseLast() const noexcept {
        return base_.records.empty() ? 0 : static_cast<std::uint32_t>(base_.records.size() - 1);
    }
    // Last id of the base plus the frozen layer: ids up to it are "old".
    std::uint32_t frozenLast() const noexcept {
        return baseLast() +
               (frozen_ ? static_cast<std::uint32_t>(frozen_->delta_.records.size()) : 0);
    }
    const Record* readLayered(std::uint32_t id) const noexcept;
    // The name of a record named in a layer.
    std::string_view layeredName(const Record& rec) const noexcept;
    // Bytes [off, off + len) of a blob; empty when they run past its end.
    static std::string_view slice(const char* data, std::size_t size, std::size_t off,
                                  std::size_t len) noexcept {
        if (off > size || len > size - off) return {};
        return {data + off, len};
    }
    // Takes the base with its counts, totals and recents.
    void adoptBase(const snapshot::View& view) noexcept;
    // Renumbers the active layer's names to start at delta position 0.
    void rebaseNames() noexcept;
    void countKind(Kind kind, int delta) noexcept;
    template <class K, class MapOf>
    KeyLists keyLists(K key, std::span<const K> baseKeys,
                      std::span<const std::uint32_t> baseOffsets,
                      std::span<const std::uint8_t> baseLists, MapOf mapOf) noexcept;
    template <class K, class MapOf>
    std::size_t listBytes(K key, std::span<const K> baseKeys,
                          std::span<const std::uint32_t> baseOffsets,
                          std::span<const std::uint8_t> baseLists, MapOf mapOf) const noexcept;
    template <class K>
    void markBaseKey(K key, std::span<const K> baseKeys, std::span<const std::uint32_t> baseOffsets,
                     std::span<const std::uint8_t> baseLists,
                     std::span<std::uint64_t> bits) const noexcept;
    template <class K, class MapOf>
    void markDeltaKey(K key, MapOf mapOf, std::span<std::uint64_t> bits) noexcept;
    std::span<const std::uint32_t> decodeLayerList(const Layer& layer,
                                                   const ListHead* list) noexcept;
    Status addPosting(ListHead& list, std::uint32_t id, std::uint64_t& total);
    Status addPostings(ListHead& list, std::span<const std::uint32_t> ids, std::uint64_t& total);

    snapshot::View base_;
    std::atomic<std::uint64_t> baseSerial_{0};  // see baseSerial()
    Layer delta_;
    std::shared_ptr<Index> frozen_;  // see freeze()
    std::array<snapshot::RecentEntry, kMaxRecents> recents_{};
    std::size_t recentCount_ = 0;
    bool recentsDirty_ = false;
    KindCounts counts_;
    std::uint64_t trigramTotal_ = 0;
    std::uint64_t bigramTotal_ = 0;
    std::uint64_t postingTotal_ = 0;
    KeyScratch scratch_;
    Arena arena_;
    PathHashFn hash_;
    SkipTables triSkips_;  // of base_'s trigram lists; locks for itself
};

}  // namespace tarnix::index
