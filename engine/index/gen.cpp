/*
 * Wraps snapshot bytes in pinned records and swaps the current one while readers go on using older
 * ones. fromMapping and fromImage take over the bytes and note how to release them, which the
 * destructor then does. Table makes a record current; a reader pins it, reads and unpins it, all
 * pin counts changing under the table's mutex.
 */
#include "index/gen.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tarnix::gen {

Generation::~Generation() {
    switch (ownership) {
        case Ownership::mapping:
            if (bytes) ::munmap(const_cast<std::uint8_t*>(bytes), length);
            break;
        case Ownership::heap:
            std::free(const_cast<std::uint8_t*>(bytes));
            break;
        case Ownership::none:
            break;
    }
}

tarnix::Result<GenerationPtr> fromMapping(snapshot::Mapped&& mapped) noexcept {
    GenerationPtr g(new (std::nothrow) Generation);
    if (!g) return tarnix::Error::OutOfMemory;  // `mapped` unmaps as it goes
    g->number = mapped.view.generation;
    g->view = mapped.view;
    // From here the generation, no longer `mapped`, has to unmap the bytes, so address, length and
    // ownership are set together.
    const auto [addr, length] = mapped.mapping.release();
    g->bytes = addr;
    g->length = length;
    g->ownership = Ownership::mapping;
    return g;
}

tarnix::Result<GenerationPtr> fromImage(snapshot::Image&& image,
                                        const snapshot::View& view) noexcept {
    GenerationPtr g(new (std::nothrow) Generation);
    if (!g) return tarnix::Error::OutOfMemory;
    g->number = view.generation;
    g->view = view;
    g->length = image.length;
    g->bytes = image.bytes.release();
    g->ownership = Ownership::heap;
    return g;
}

Table::~Table() {
    deinit();
}

Generation* Table::pin() noexcept {
    std::lock_guard lock(lock_);
    // Counted under the lock, so publish cannot see zero pins and release the generation between
    // the read of current_ and the increment.
    if (current_) current_->pins.fetch_add(1, std::memory_order_acq_rel);
    return current_.get();
}

void Table::unpin(Generation* generation) noexcept {
    if (!generation) return;
    std::lock_guard lock(lock_);
    const std::uint32_t before = generation->pins.fetch_sub(1, std::memory_order_acq_rel);
    // With two pins on a retired generation, the first unpin sees 2 and returns, the second sees 1
    // and goes on to release it. An unpinned current generation stays.
    if (before != 1 || !generation->retired) return;
    const auto it = std::find_if(retired_.begin(), retired_.end(),
                                 [&](const GenerationPtr& g) { return g.get() == generation; });
    // Not listed: it was kept for good when the list could not grow.
    if (it == retired_.end()) return;
    // Order in the list does not matter, so the last entry fills the gap and pop_back destroys the
    // generation.
    std::swap(*it, retired_.back());
    retired_.pop_back();
}

void Table::publish(GenerationPtr next) noexcept {
    std::lock_guard lock(lock_);
    if (current_) {
        current_->retired = true;
        if (current_->pins.load(std::memory_order_acquire) == 0) {
            current_.reset();
        } else {
            // If push_back throws, current_ still owns the generation. It must let go without
            // deleting, or the assignment below would free bytes that readers are using.
            try {
                retired_.push_back(std::move(current_));
            } catch (const std::bad_alloc&) {
                (void)current_.release();  // pinned: kept for the life of the process
            }
        }
    }
    current_ = std::move(next);
}

void Table::deinit() noexcept {
    std::lock_guard lock(lock_);
    retired_.clear();
    retired_.shrink_to_fit();
    current_.reset();
}

std::uint32_t Table::readers() const noexcept {
    std::lock_guard lock(lock_);
    std::uint32_t n = current_ ? current_->pins.load(std::memory_order_acquire) : 0;
    // A generation kept for good is in neither place, so its pins are not counted.
    for (const auto& g : retired_) n += g->pins.load(std::memory_order_acquire);
    return n;
}

std::uint64_t Table::currentNumber() const noexcept {
    std::lock_guard lock(lock_);
    return current_ ? current_->number : 0;
}

std::size_t Table::retiredCount() const noexcept {
    std::lock_guard lock(lock_);
    return retired_.size();
}

}  // namespace tarnix::gen
