// The whole-index tables of extension searches and of the cap's name
// lengths, made for one base of an engine's name index beside the searches
// rather than by one of them.
//
// A filter-only search ("ext:pdf", "size:>1mb") takes the newest records of
// an extension from lists sorted by time (ExtCache), and the filters test a
// word's many candidates by extension code (ExtCodes). Both tables need a
// pass over every record, and the lists a sort of them all: tenths of a
// second on a million records, far more than a keystroke's search may take.
// So they are made for the base of the index alone (a mapped snapshot that
// does not change while its generation is pinned) by the engine's
// maintenance thread once a base is in place, without the search lock, and
// handed over whole. A search uses them only while the index still stands on
// that base (Index::baseSerial), and takes the records its delta layers
// append or override from the index itself (changedBaseIds); until they are
// ready, it visits every record.
//
// The cap's name lengths come first and alone: a word that selects a whole
// root ranks its million candidates by them, so an engine opened on a
// snapshot makes them side by side before its first search (buildNames),
// and the lists and codes after, reusing them (build with `names`). Tables
// holding the lengths alone are not complete(): their lists and codes are
// empty and must not be read.
//
//   // maintenance side: the generation pinned, no lock held
//   auto made = ExtTables::build(generation->view, serial, stop);
//   if (made) slot.put(std::move(*made));
//   // search side, search lock held
//   const auto tables = slot.get();
//   if (tables && tables->serial() == index.baseSerial() && tables->complete()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/error.h"
#include "index/index.h"
#include "index/snapshot_view.h"
#include "search/candidates.h"
#include "search/ext_codes.h"

namespace tarnix::search {

// The records of a base by the kept starts of their names (NameLengths):
// for a start, the ids whose folded names begin with those bytes, ascending.
// A word of four bytes or more that begins tens of thousands of names is
// held by a far larger number of candidates; the cap finds those that can
// begin with it by merging the candidates with these ids, both in order,
// instead of looking up every candidate's entry in a table far larger than
// the processor's caches (a cache miss each).
class NameStarts {
  public:
    // Made from `entries` (a NameLengths' entries, by id). OutOfMemory, or
    // Unavailable when `stop` said so: left empty and not built.
    tarnix::Status fill(std::span<const NameLengths::Entry> entries,
                        const StopFn& stop = {}) noexcept;
    bool built() const noexcept { return built_; }
    // The records whose entries have one start: their ids, ascending, and
    // beside each its entry's length, so that neither is looked up by id.
    struct Run {
        std::span<const std::uint32_t> ids;
        std::span<const std::uint16_t> lengths;
    };
    // The run of `start` among `entries` (those the table was made from).
    Run withStart(std::uint32_t start, std::span<const NameLengths::Entry> entries) const noexcept;
    // The records whose starts share the first two bytes of `start`: by
    // start, then id (not ascending across starts).
    std::span<const std::uint32_t> withFirstTwo(std::uint32_t start) const noexcept {
        if (!built_) return {};
        const std::size_t g = start & (kGroups - 1);
        return std::span<const std::uint32_t>(ids_).subspan(from_[g], from_[g + 1] - from_[g]);
    }
    // The ids within the entries that have none (no record there), ascending.
    std::span<const std::uint32_t> absent() const noexcept { return absent_; }

  private:
    // Grouped by the first two bytes of the start, each group ordered by
    // start then id; `from_[b]` is where group b begins (65,537 of them).
    static constexpr std::size_t kGroups = std::size_t{1} << 16;
    bool built_ = false;
    std::vector<std::uint32_t> from_;
    std::vector<std::uint32_t> ids_;
    std::vector<std::uint16_t> lengths_;  // beside ids_
    std::vector<std::uint32_t> absent_;
};

class ExtTables {
  public:
    // The tables of the records of `base`, made for the index base numbered
    // `serial`, on the calling thread; the name lengths taken from `names`
    // when it holds those of that base. OutOfMemory; Unavailable when `stop`
    // said to give up.
    static tarnix::Result<std::shared_ptr<const ExtTables>> build(
        const snapshot::View& base, std::uint64_t serial, const StopFn& stop = {},
        const std::shared_ptr<const ExtTables>& names = {});
    // The name lengths of `base` alone, their pieces run as `split` runs
    // them: tables that are not complete(). OutOfMemory; Unavailable when
    // `stop` said to give up.
    static tarnix::Result<std::shared_ptr<const ExtTables>> buildNames(const snapshot::View& base,
                                                                       std::uint64_t serial,
                                                                       const IndexSplit& split,
                                                                       const StopFn& stop = {});

    // The base they were made for (Index::baseSerial).
    std::uint64_t serial() const noexcept { return serial_; }
    // Whether the lists and codes were made (not the name lengths alone).
    bool complete() const noexcept { return complete_; }
    // Every listed base record, and by extension, newest first.
    const ExtCache& lists() const noexcept { return lists_; }
    // The extension code of every base record.
    const ExtCodes& codes() const noexcept { return codes_; }
    // The folded name lengths, name starts, top-level ids and parent runs of
    // the base records, which the cap ranks a word's millions of candidates
    // by (empty when there was no memory for them: the cap then keeps its own).
    const NameLengths& names() const noexcept { return *names_; }
    // The base records by their names' starts (complete tables only; not
    // built when there was no memory for it).
    const NameStarts& starts() const noexcept { return starts_; }

  private:
    std::uint64_t serial_ = 0;
    bool complete_ = false;
    ExtCache lists_;
    ExtCodes codes_;
    // Shared with the tables made before for the same base, never null.
    std::shared_ptr<const NameLengths> names_;
    NameStarts starts_;
};

// Where an engine hands the tables to its searches: the newest, swapped
// whole. Its lock is a leaf, held for a copy of the pointer.
class ExtTablesSlot {
  public:
    std::shared_ptr<const ExtTables> get() const {
        std::lock_guard lk(mu_);
        return tables_;
    }
    // Returns the tables replaced, for the caller to free where it likes.
    std::shared_ptr<const ExtTables> put(std::shared_ptr<const ExtTables> tables) {
        std::lock_guard lk(mu_);
        tables_.swap(tables);
        return tables;
    }

  private:
    mutable std::mutex mu_;
    std::shared_ptr<const ExtTables> tables_;
};

// The base records whose tables no longer tell: a bit by id, set for every id
// below the base's record count that the delta layers (frozen and active)
// hold an override of, the bitmap ending with the last word that has one set
// (empty when none is: read it with bitSet). The ids above the base are the
// layers' own records. Search lock held. OutOfMemory.
tarnix::Status changedBaseIds(const Index& index, std::vector<std::uint64_t>& bits) noexcept;

// Whether bit `id` of `bits` is set (false beyond them).
inline bool bitSet(std::span<const std::uint64_t> bits, std::uint32_t id) noexcept {
    const std::size_t w = id / 64;
    return w < bits.size() && (bits[w] >> (id % 64) & 1) != 0;
}

}  // namespace tarnix::search
