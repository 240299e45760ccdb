// Index generations: the immutable snapshot images the name index uses as
// its base, and the table that publishes them while searches read.
//
// A generation holds one snapshot image (a read-only file mapping, or a heap
// buffer) and its parsed view. The engine's index reads its base from the
// current generation's view. Publishing a new generation retires the previous
// one, which is released at once when nobody pins it, else by the last
// unpin. A search pins the current generation before it takes the search
// lock and unpins after releasing it, so the image its index base points
// into outlives the search even if a compaction publishes meanwhile.
//
// Order of a publication (loading, the end of a compaction): under the search
// lock, Index::publishSnapshot(generation->view), then Table::publish.
//
// Locks: the table's generation lock guards `current`, the retired list and
// every generation's `retired` flag. It is taken inside the search lock by
// publish, and without the search lock by pin, unpin and readers; nothing
// takes the search lock while holding it. Pins change with acquire-release
// atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/error.h"
#include "index/snapshot.h"
#include "index/snapshot_view.h"

namespace tarnix::gen {

// Who releases a generation's bytes.
enum class Ownership : std::uint8_t {
    none = 0,     // nothing to release (bytes owned elsewhere)
    heap = 1,     // a malloc buffer (snapshot::build): freed
    mapping = 2,  // a read-only file mapping (snapshot::mapFile): unmapped
};

struct Generation {
    std::uint64_t number = 0;  // the snapshot's generation number
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    Ownership ownership = Ownership::none;
    snapshot::View view;                 // points into `bytes`
    std::atomic<std::uint32_t> pins{0};  // readers holding it
    bool retired = false;                // a newer one was published (generation lock)

    Generation() = default;
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;
    // Releases the bytes according to `ownership` (an unmap failure is ignored).
    ~Generation();
};

using GenerationPtr = std::unique_ptr<Generation>;

// A generation holding a mapped snapshot (ownership mapping); its number is
// the file's. OutOfMemory when the record cannot be had; the mapping is then
// unmapped.
tarnix::Result<GenerationPtr> fromMapping(snapshot::Mapped&& mapped) noexcept;

// A generation holding a built image and its view (ownership heap); its
// number is the view's. OutOfMemory as above; the image is then freed.
tarnix::Result<GenerationPtr> fromImage(snapshot::Image&& image,
                                        const snapshot::View& view) noexcept;

// Releases a generation that was never published (a compaction discarding its
// result): the same as letting the pointer go.
inline void discard(GenerationPtr generation) noexcept {
    generation.reset();
}

class Table {
  public:
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    // deinit().
    ~Table();

    // Pins the current generation and returns it, or null when none is
    // published. Every non-null pin is matched by one unpin.
    Generation* pin() noexcept;
    // Releases one pin; the last pin of a retired generation releases it.
    // Null is ignored.
    void unpin(Generation* generation) noexcept;

    // Makes `next` current and retires the previous one: released now when
    // unpinned, else listed until its last unpin. If the retired list cannot
    // grow, the previous generation is kept for the life of the process (its
    // readers stay safe) and `next` is still published. Cannot fail.
    void publish(GenerationPtr next) noexcept;

    // Releases every generation, pinned or not (engine shutdown, when no
    // reader is left).
    void deinit() noexcept;

    // Pins held on the current and retired generations (status).
    std::uint32_t readers() const noexcept;
    // Number of the current generation, 0 when none (the next compaction
    // writes this + 1).
    std::uint64_t currentNumber() const noexcept;
    // Retired generations still pinned.
    std::size_t retiredCount() const noexcept;

  private:
    mutable std::mutex lock_;  // the generation lock
    GenerationPtr current_;
    std::vector<GenerationPtr> retired_;
};

}  // namespace tarnix::gen
