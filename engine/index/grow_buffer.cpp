/*
 * Carries a byte buffer between the heap and an anonymous mapping, and allocates zeroed arrays
 * under a similar split. Growth and shrinking go through realloc, and the capacity alone records
 * which kind of memory is held. The table and chunk deleters instead work from the byte count they
 * carry, so each must repeat its allocator's threshold and rounding.
 */
#include "index/grow_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarnix::index {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t pageUp(std::size_t n) noexcept {
    // The mask works because kPage is a power of two: 4097 becomes 8192, while 4096 stays put.
    return (n + kPage - 1) & ~(kPage - 1);
}

}  // namespace

std::size_t GrowBuffer::memoryBytes() const noexcept {
    return mapped() ? pageUp(size_) : cap_;
}

bool GrowBuffer::realloc(std::size_t cap) noexcept {
    if (cap < size_) return false;
    if (cap == 0) {
        release();
        return true;
    }
    char* fresh = nullptr;
    if (cap < kMapBytes) {
        // mapped() still describes the old block here, so cap_ must not change until that block
        // has been moved or freed.
        if (!mapped()) {
            fresh = static_cast<char*>(std::realloc(data_, cap));
            if (!fresh) return false;
        } else {
            fresh = static_cast<char*>(std::malloc(cap));
            if (!fresh) return false;
            std::memcpy(fresh, data_, size_);
            ::munmap(data_, cap_);
        }
        data_ = fresh;
        cap_ = cap;
        return true;
    }
    cap = pageUp(cap);
    void* p = nullptr;
    if (mapped()) {
        p = ::mremap(data_, cap_, cap, MREMAP_MAYMOVE);
        // A failed mremap leaves the old mapping in place, so the members stay valid.
        if (p == MAP_FAILED) return false;
    } else {
        p = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        if (size_ != 0) std::memcpy(p, data_, size_);
        std::free(data_);
    }
    data_ = static_cast<char*>(p);
    cap_ = cap;
    return true;
}

bool GrowBuffer::reserve(std::size_t n) noexcept {
    if (n <= cap_) return true;
    // Heap: a quarter more each time, as little slack as copies allow.
    // Mapped: twice the room, which stays address space until it is written.
    const std::size_t more = mapped() ? cap_ : cap_ / 4;
    // A full heap buffer of 30000 bytes asked for 30001 wants 37500, which crosses kMapBytes and
    // is mapped as 40960.
    const std::size_t want = std::max({n, cap_ + more, std::size_t{64}});
    // If the generous size is refused, the exact need may still fit.
    return realloc(want) || realloc(n);
}

bool GrowBuffer::append(std::string_view bytes) noexcept {
    if (bytes.empty()) return true;
    if (bytes.size() > cap_ - size_ && !reserve(size_ + bytes.size())) return false;
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
}

void GrowBuffer::shrinkToFit() noexcept {
    // A mapping's capacity is whole pages, so comparing with the rounded size avoids a pointless
    // remap.
    const std::size_t want = mapped() && size_ >= kMapBytes ? pageUp(size_) : size_;
    if (want != cap_) (void)realloc(size_);
}

void* allocTableBytes(std::size_t bytes) noexcept {
    // Zero bytes still allocates one, so null means failure alone.
    if (bytes < kHugePage) return std::calloc(bytes ? bytes : 1, 1);
    const std::size_t len = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    (void)::madvise(p, len, MADV_HUGEPAGE);  // a hint: without it the table still works
    return p;
}

void TableFree::operator()(void* p) const noexcept {
    if (!p) return;
    if (bytes < kHugePage) {
        std::free(p);
    } else {
        ::munmap(p, (bytes + kHugePage - 1) & ~(kHugePage - 1));
    }
}

void* allocChunkBytes(std::size_t bytes) noexcept {
    // ChunkFree tests the same unrounded count to choose between free and munmap.
    if (bytes < GrowBuffer::kMapBytes) return std::calloc(bytes ? bytes : 1, 1);
    void* p =
        ::mmap(nullptr, pageUp(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ChunkFree::operator()(void* p) const noexcept {
    if (!p) return;
    if (bytes < GrowBuffer::kMapBytes) {
        std::free(p);
    } else {
        ::munmap(p, pageUp(bytes));
    }
}

void GrowBuffer::release() noexcept {
    if (mapped()) {
        ::munmap(data_, cap_);
    } else {
        std::free(data_);
    }
    // Cleared only after freeing, since mapped() and munmap need the old capacity.
    data_ = nullptr;
    size_ = cap_ = 0;
}

}  // namespace tarnix::index
