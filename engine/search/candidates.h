// Candidate selection: the records whose names can contain every positive
// name word of a query, read from the name index's posting lists without
// looking at a single record.
//
//   search::Lists lists;                              // one per search run
//   auto ids = search::candidates(index, q, lists);   // sorted, no duplicates
//   if (!ids) return ids.error();                     // OutOfMemory
//   if (ids->empty()) ...                             // nothing can match
//
// A word of 3 bytes or more stands for the intersection of its trigram lists,
// a word of 2 bytes for every name holding that pair (one bigram list plus the
// 512 trigram lists around the pair, gathered in a bitmap). An acronym
// candidate ("pdr") adds the names whose word initials spell it. One-byte
// words take no part: the search run checks them against the names.
//
// Lifetimes: the lists returned here live in `Lists` until its next reset, or
// (the candidates of a single word's single list) in the index's query arena,
// where the index's own decoded lists (Index::mergeLists) live until
// Index::resetArena, which the engine calls before every search.
// Everything runs on the searching thread under the engine's search lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "index/arena.h"
#include "index/index.h"
#include "search/query.h"
#include "search/score.h"

namespace tarnix::search {

using Index = tarnix::index::Index;
using IdList = std::span<const std::uint32_t>;

// Runs body(from, to, slot) over the pieces [from, to) of [0, n), side by
// side on up to `jobs` threads (slot below `jobs`), returning when all are
// done: how a pass over every record of an index is shared out.
struct IndexSplit {
    unsigned jobs = 1;
    std::function<void(std::size_t n,
                       const std::function<void(std::size_t, std::size_t, unsigned)>& body)>
        run;
};

// The id lists one search creates, freed together: a bump allocator plus the
// bitmap of the two-byte path. Not shared between threads.
class Lists {
  public:
    // Room for n ids; an empty span for n == 0. OutOfMemory when it cannot be had.
    tarnix::Result<std::span<std::uint32_t>> alloc(std::size_t n) noexcept;
    // A cleared bitmap of at least `bits` bits, valid until the next call
    // with the same `slot` (0 or 1).
    tarnix::Result<std::span<std::uint64_t>> bitmap(std::size_t bits, unsigned slot = 0) noexcept;
    // Forgets every list; keeps up to `keep` bytes for the next search.
    void reset(std::size_t keep = 0) noexcept;

    // How passes over many lists may be shared out among threads; none set:
    // on the searching thread alone. One list of `listsFrom` bytes or more
    // is read side by side too (splitsList).
    void setSplit(IndexSplit split, std::size_t listsFrom = kSplitListBytes) noexcept {
        split_ = std::move(split);
        splitListsFrom_ = listsFrom;
    }
    // Calls mark(i, bits) for every i below `count`, marking into `map` or,
    // side by side, into cleared bitmaps of map's size that are then or-ed
    // into it. `mark` must read nothing a thread of its own may not.
    void markSideBySide(std::size_t count,
                        const std::function<void(std::size_t, std::span<std::uint64_t>)>& mark,
                        std::span<std::uint64_t> map) noexcept;

    // Whether a base list of `bytes` bytes is read side by side, in pieces
    // between its skip table's marks: one thread reads a long list at a few
    // hundred megabytes a second, and the first list a word reads is read
    // whole whatever the others hold.
    bool splitsList(std::size_t bytes) const noexcept {
        return splits() && bytes >= splitListsFrom_;
    }
    // Whether a list can be read side by side at all.
    bool splits() const noexcept { return split_.run && split_.jobs > 1; }
    // The ids of a base list with its skip table, decoded side by side
    // (splitsList); an empty list for a malformed one. OutOfMemory.
    tarnix::Result<IdList> decodeSideBySide(const tarnix::index::Index::MarkedList& list) noexcept;
    // Sets the bit of every id of a base list with its skip table in `bits`,
    // marked side by side (splitsList).
    void markSideBySide(const tarnix::index::Index::MarkedList& list,
                        std::span<std::uint64_t> bits) noexcept;

    // Calls body(from, to) for pieces of [0, count) that together cover it,
    // side by side as the split shares passes out (on this thread when none
    // is set). `body` must read nothing a thread of its own may not.
    void eachPiece(std::size_t count,
                   const std::function<void(std::size_t, std::size_t)>& body) const noexcept;

    // How a few items, each a whole pass of its own (a dense list read),
    // are shared out among threads: body(i, slot) for every i below
    // `count`, slot below the thread count, once they come to `fromBytes`
    // bytes to read. None set: they are read on the searching thread.
    using EachItem =
        std::function<void(std::size_t count, const std::function<void(std::size_t, unsigned)>&)>;
    void setEachItem(EachItem each, unsigned jobs, std::size_t fromBytes) noexcept {
        each_ = std::move(each);
        eachJobs_ = jobs;
        eachFromBytes_ = fromBytes;
    }
    // Keeps in `run` (ascending) the ids that every one of `count` markings
    // holds, mark(i, bits) setting the bits of marking i in a cleared
    // bitmap of `bits` bits; the markings are made side by side, each
    // thread in a bitmap of its own, and `run` is tested against each.
    // `mark` must read nothing a thread of its own may not. Returns the
    // ids kept (a prefix of `run`); OutOfMemory leaves `run` as it was.
    tarnix::Result<std::size_t> keepInEverySideBySide(
        std::size_t count, const std::function<void(std::size_t, std::span<std::uint64_t>)>& mark,
        std::size_t bits, std::span<std::uint32_t> run) noexcept;
    // Whether keepInEverySideBySide shares `count` markings of `bytes`
    // bytes out.
    bool sharesItems(std::size_t count, std::size_t bytes) const noexcept {
        return each_ && eachJobs_ > 1 && count > 1 && bytes >= eachFromBytes_;
    }

    // Records that `ids` were taken from the bitmap of `slot`, which holds
    // exactly their bits, until that bitmap is asked for again.
    void markedFrom(IdList ids, unsigned slot) noexcept {
        marked_ = ids;
        markedSlot_ = static_cast<int>(slot);
    }
    // The bitmap that holds exactly the bits of `ids` (the same list, not
    // merely equal ids), or an empty span.
    std::span<const std::uint64_t> bitmapOf(IdList ids) const noexcept {
        if (markedSlot_ < 0 || ids.data() != marked_.data() || ids.size() != marked_.size())
            return {};
        return bits_[static_cast<std::size_t>(markedSlot_)];
    }

  private:
    static constexpr std::size_t kSplitListBytes = std::size_t{128} << 10;
    // Calls body(piece, from, to) for `pieces` pieces of the marks of `table`,
    // side by side.
    void eachMarkPiece(
        const tarnix::index::SkipTable& table, std::size_t pieces,
        const std::function<void(std::size_t, std::size_t, std::size_t)>& body) const;

    tarnix::index::Arena arena_;
    std::array<std::vector<std::uint64_t>, 2> bits_;
    IndexSplit split_;
    std::size_t splitListsFrom_ = kSplitListBytes;
    std::vector<std::vector<std::uint64_t>> spare_;  // by thread, for markSideBySide
    EachItem each_;
    unsigned eachJobs_ = 1;
    std::size_t eachFromBytes_ = 0;
    std::vector<std::vector<std::uint64_t>> held_;  // by thread: which ids of a run it holds
    IdList marked_;
    int markedSlot_ = -1;
};

// What candidate lists kept from one search to the next (Lists::reset) hold
// on to over `lastId` records: two lists of every record, at least 8 MiB.
inline std::size_t keptListBytes(std::uint32_t lastId) noexcept {
    return std::max<std::size_t>(std::size_t{8} << 20,
                                 (std::size_t{lastId} + 1) * sizeof(std::uint32_t) * 2);
}

// The sorted ids of the records that can match every positive word of `q`
// (words of one byte are not looked at). Empty when some word matches no name
// (nothing falls back to a scan) or when no word is longer than one byte.
tarnix::Result<IdList> candidates(Index& index, const query::Query& q, Lists& lists);

// The ids whose keys hold every trigram of `folded` (as a word of 3 bytes or
// more selects them); empty for shorter text or when a trigram is in no list.
tarnix::Result<IdList> trigramIds(Index& index, std::string_view folded, Lists& lists);
// The ids whose keys hold every trigram of each text of `folded`, the keys
// of all of them read cheapest first as the words of a query are.
tarnix::Result<IdList> trigramIds(Index& index, std::span<const std::string_view> folded,
                                  Lists& lists);

// The ids present in every list: the lists are taken shortest first and the
// running result stops as soon as it is empty. An empty input or any empty
// list gives an empty result; one list gives a copy of it.
tarnix::Result<IdList> intersectAll(std::span<const IdList> lists, Lists& owned);

// The sorted union of two ascending lists, ids present in both written once.
tarnix::Result<IdList> unionSorted(IdList a, IdList b, Lists& owned);

// The ids whose names carry every acronym key of `word` (consecutive pairs of
// its bytes); empty for words shorter than 2 bytes or when a key is unused.
tarnix::Result<IdList> acronymList(Index& index, std::string_view word, Lists& owned);

// The ids whose keys hold the byte pair (a, b): the bigram list (a, b) and
// the trigram lists (a, b, c) and (c, a, b) for every byte c, merged in a
// bitmap over all ids. With `initials`, also the ids whose initials hold the
// pair (its acronym key's list). Dead ids are left out.
tarnix::Result<IdList> pairList(Index& index, unsigned char a, unsigned char b, Lists& owned,
                                bool initials = false);

// The ids of `within` (ascending) whose own names can hold `word` (folded, 2
// bytes or more): those in the bigram lists of the word's rarest byte pairs
// (at most `pairs` of them). A name's whole folded text gives all its byte
// pairs, while a folder adds to the records below it only the pairs of its
// two-byte tokens, so a record that holds the word only through a folder's
// name is nearly always left out. `within` itself for shorter words.
tarnix::Result<IdList> ownNameIds(Index& index, std::string_view word, IdList within, Lists& owned,
                                  std::size_t pairs = 2);

// Sets the bit of every id trigram `key`'s lists hold in `bits` (dead ids
// too); a long base list is marked side by side, and with `shortToo` any
// base list with a skip table, for a caller that waits on this list alone.
void markTri(Index& index, std::uint32_t key, std::span<std::uint64_t> bits, Lists& lists,
             bool shortToo = false) noexcept;

// Sets in `bits` (one per id) the bits of at least every record with a
// parent whose own name can hold `word` (folded): those of the bigram list of
// its rarest byte pair, or every bit for a shorter word. Top-level records
// are not keyed by their names and are left to the caller. Bits already set
// stay set.
tarnix::Status markOwnNameHolders(Index& index, std::string_view word,
                                  std::span<std::uint64_t> bits);

// The recent ids, in order: `opened` (the opened-files list, already resolved
// to record ids), then the index's recent entries; ids of 0 and repeats are
// skipped. Appends to `out`. OutOfMemory when `out` cannot grow.
tarnix::Status recentIds(const Index& index, std::span<const std::uint32_t> opened,
                         std::vector<std::uint32_t>& out) noexcept;

// ---- the extension cache of filter-only queries ------------------------------

// What a cache kept between searches was made from; the search run forms it
// (engine, published generation, record counters, and a hash of the live
// records of small indexes) and remakes the cache when it differs.
struct ExtCacheKey {
    const void* engine = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t records = 0;
    std::uint64_t changes = 0;
    std::uint64_t live_hash = 0;
    bool operator==(const ExtCacheKey&) const = default;
};

// Longest extension (folded bytes) that is listed; a longer one is in no list.
inline constexpr std::size_t kMaxExtLen = 256;

// Asked now and then by work on a whole index; true: give up.
using StopFn = std::function<bool()>;

// The records of an index by extension, each list newest first (ByMtime
// order). An engine keeps one for its base (ext_tables.h), made beside the
// searches and read by them, never changed once made.
class ExtCache {
  public:
    // Whether the cache was built for `key`.
    bool fresh(const ExtCacheKey& key) const noexcept { return built_ && key_ == key; }
    // Refills the cache from every live record with a parent: one pass over
    // the records, one radix sort of them by time, and each extension's list
    // dealt out of that order. On OutOfMemory, or Unavailable when `stop`
    // said so, the cache is left empty and stale.
    tarnix::Status rebuild(const Index& index, const ExtCacheKey& key,
                           const StopFn& stop = {}) noexcept;
    void clear() noexcept;

    // Every listed record, newest first.
    std::span<const ByMtime> all() const noexcept { return all_; }
    // The records with extension `ext` (folded), newest first; empty when none.
    std::span<const ByMtime> withExt(std::string_view ext) const noexcept;

  private:
    bool built_ = false;
    ExtCacheKey key_;
    std::vector<ByMtime> all_;
    std::unordered_map<std::string, std::vector<ByMtime>> byExt_;
};

// The folded lengths of the names of one engine's records, as the cap's
// pre-rank measures them, kept from one search to the next while the index
// stays as it was (the extension cache's key tells). A two-letter word that
// selects every record through a root's name ranks the records whose own
// names cannot hold it by these lengths; without them every such search
// reads a million names. The engine keeps one; callers hold `mu` around
// every use.
class NameLengths {
  public:
    static constexpr std::uint16_t kNone = 0xffff;  // no record at that id

    std::mutex mu;

    // Folded name bytes counted: a longer name counts as this long.
    static constexpr std::size_t kFoldMax = 512;

    NameLengths() = default;
    NameLengths(const NameLengths&) = delete;
    NameLengths& operator=(const NameLengths&) = delete;

    // A record's kept name: the first kStartBytes bytes of the folded name
    // (startOf) beside its folded length (kNone: no record at that id). Both
    // in one unaligned 6-byte entry, so that the cap's look at a candidate
    // among millions costs one cache miss, not one in each of two tables,
    // in no more memory than two tables take.
    struct [[gnu::packed]] Entry {
        std::uint32_t start = 0;
        std::uint16_t length = kNone;
    };

    // Whether the lengths were made for `key`.
    bool fresh(const ExtCacheKey& key) const noexcept { return built_ && key_ == key; }
    // Whether they were made at all (for the key they were made for).
    bool built() const noexcept { return built_; }
    // Room for ids 0 to `last`, every length kNone, no longer fresh; false
    // (and empty) when the memory cannot be had.
    bool reset(std::uint32_t last) noexcept;
    // Forgets everything and gives the memory back.
    void release() noexcept;
    // Makes the lengths, starts, top-level ids and parent runs of every
    // record of `index`, for `key`, its pieces run as `split` runs them.
    // OutOfMemory, or Unavailable when `stop` said so: left empty and stale.
    tarnix::Status fill(const Index& index, const ExtCacheKey& key, const IndexSplit& split,
                        const StopFn& stop = {}) noexcept;
    // A record's name as the lengths count it: folded, cut at `buf`'s size
    // (kFoldMax bytes); a top-level record's last path component.
    static std::string_view folded(const Index& index, const tarnix::index::Record& rec,
                                   std::span<char> buf) noexcept;
    // The lengths and the top-level ids, filled in, are those of `key`.
    void markBuilt(const ExtCacheKey& key) noexcept {
        key_ = key;
        built_ = true;
    }
    // Every record's entry, by id.
    std::span<const Entry> entries() const noexcept { return entries_; }
    std::span<const std::uint32_t> topLevel() const noexcept { return top_; }
    // The starts hold the first kStartBytes bytes of every folded name (a
    // shorter name's missing bytes are 0, which no name holds): a name can
    // begin with a word only when they are the word's, so the cap reads the
    // names that can begin with it and no other to find its first tiers, and
    // reads none for a word no longer than they are.
    static constexpr std::size_t kStartBytes = 4;
    static std::uint32_t startOf(std::string_view folded) noexcept {
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < kStartBytes && i < folded.size(); ++i)
            start |= std::uint32_t{static_cast<unsigned char>(folded[i])} << (8 * i);
        return start;
    }
    // The bits of a start that the first `n` bytes take.
    static constexpr std::uint32_t startMask(std::size_t n) noexcept {
        return n >= kStartBytes ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * n)) - 1;
    }
    // The records without a parent (roots and volume tops), ascending: their
    // own keys are not those of their names, so a search cannot tell from
    // the posting lists whether their names hold a word.
    std::vector<std::uint32_t>& topLevel() noexcept { return top_; }
    // The parent of every record, as runs of ids in a row with one parent
    // (a folder's entries are numbered together): a pass over a million
    // candidates learns their parents without reading their records.
    struct ParentRun {
        std::uint32_t first = 0;  // the run's first id; it lasts until the next run's
        std::uint32_t parent = 0;
    };
    std::vector<ParentRun>& parentRuns() noexcept { return runs_; }
    std::span<const ParentRun> parentRuns() const noexcept { return runs_; }
    // The parent of `id` from the run `at` or a later one, advancing `at`
    // (ids asked for in ascending order).
    static std::uint32_t parentOf(std::span<const ParentRun> runs, std::size_t& at,
                                  std::uint32_t id) noexcept {
        while (at + 1 < runs.size() && runs[at + 1].first <= id) ++at;
        return runs[at].parent;
    }
    // The run that holds `id` (runs not empty).
    static std::size_t runOf(std::span<const ParentRun> runs, std::uint32_t id) noexcept;

  private:
    bool built_ = false;
    ExtCacheKey key_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> top_;
    std::vector<ParentRun> runs_;
};

static_assert(sizeof(NameLengths::Entry) == 6, "the kept names take 6 bytes a record");

// The extension of a record's stored name as the cache and the filters see
// it: the bytes after the last "." when that "." is not the first byte; none
// (false) otherwise. A name ending in "." has an empty extension.
bool nameExtension(std::string_view name, std::string_view& ext) noexcept;

// The ids of the records having any of `exts` (as written in the query; a
// repeated extension counts once), newest first, then lower id. Appends to
// `out`.
tarnix::Status unionExtNames(const ExtCache& cache, std::span<const std::string_view> exts,
                             std::vector<std::uint32_t>& out) noexcept;

// The same ids one at a time, in the same order, until take(id) returns
// false: a search that needs the newest few of a million reads those few.
tarnix::Status eachExtNewest(const ExtCache& cache, std::span<const std::string_view> exts,
                             const std::function<bool(std::uint32_t)>& take) noexcept;

}  // namespace tarnix::search
