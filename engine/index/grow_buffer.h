// A byte buffer that grows without copying once it is large.
//
// A walk grows a few buffers to tens of megabytes one small append at a
// time (the delta layer's names). A vector that
// reallocates copies everything it holds at each step and touches a fresh
// block of memory every time. Here a buffer below kMapBytes lives on the heap;
// past it, it is an anonymous mapping that mremap extends in place or moves by
// its page tables, so the bytes written are never copied again. Room reserved
// ahead costs no resident memory until it is written, so a mapped buffer
// reserves generously: what is never written costs address space only.
//
// Not thread-safe; move-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

namespace tarnix::index {

class GrowBuffer {
  public:
    // From this capacity on the buffer is a mapping of its own.
    static constexpr std::size_t kMapBytes = 32 * 1024;

    GrowBuffer() noexcept = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    GrowBuffer(GrowBuffer&& o) noexcept { take(o); }
    GrowBuffer& operator=(GrowBuffer&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~GrowBuffer() { release(); }

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return cap_; }
    // Bytes that can be resident: the capacity on the heap, the written pages
    // of a mapping.
    std::size_t memoryBytes() const noexcept;

    // Room for `n` bytes in all, contents kept; false when memory runs out
    // (nothing changed then).
    bool reserve(std::size_t n) noexcept;
    // Appends, growing as needed; false when memory runs out.
    bool append(std::string_view bytes) noexcept;
    // Makes the size `n`, growing as needed; bytes past the old size are
    // left unwritten. False when memory runs out.
    bool resize(std::size_t n) noexcept {
        if (n > cap_ && !reserve(n)) return false;
        size_ = n;
        return true;
    }
    // Gives back the room past the size.
    void shrinkToFit() noexcept;
    // Frees everything.
    void clear() noexcept { release(); }

  private:
    bool mapped() const noexcept { return cap_ >= kMapBytes; }
    bool realloc(std::size_t cap) noexcept;
    void release() noexcept;
    void take(GrowBuffer& o) noexcept {
        data_ = o.data_;
        size_ = o.size_;
        cap_ = o.cap_;
        o.data_ = nullptr;
        o.size_ = o.cap_ = 0;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

// Zeroed memory for a hash table probed at random. A table of megabytes is a
// mapping that asks for huge pages: every probe lands on a page of its own,
// and with 4 KiB pages nearly every one would also miss the TLB. The table
// is written all over anyway, so the larger pages cost no memory.
struct TableFree {
    std::size_t bytes = 0;
    void operator()(void* p) const noexcept;
};
template <class T>
using TablePtr = std::unique_ptr<T[], TableFree>;

// Null when memory runs out.
void* allocTableBytes(std::size_t bytes) noexcept;

// `n` zeroed elements from `alloc`, freed by `Free` with their byte count.
template <class T, class Free>
std::unique_ptr<T[], Free> makeZeroed(std::size_t n,
                                      void* (*alloc)(std::size_t bytes) noexcept) noexcept {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    void* p = n > SIZE_MAX / sizeof(T) ? nullptr : alloc(n * sizeof(T));
    return std::unique_ptr<T[], Free>(static_cast<T*>(p), Free{p ? n * sizeof(T) : 0});
}

template <class T>
TablePtr<T> makeTable(std::size_t n) noexcept {
    return makeZeroed<T, TableFree>(n, allocTableBytes);
}

// Zeroed memory for one chunk of a chunked array. A chunk of kMapBytes or
// more is a mapping of its own: a walk's layer is hundreds of megabytes of
// such chunks, and once the layer is written into a snapshot and freed its
// pages go back at once, where in malloc's free lists only a trim of the
// heap would find them (and the new snapshot's pages come in meanwhile).
// Pages of a mapped chunk cost memory only once written.
struct ChunkFree {
    std::size_t bytes = 0;
    void operator()(void* p) const noexcept;
};
template <class T>
using ChunkPtr = std::unique_ptr<T[], ChunkFree>;

// Null when memory runs out.
void* allocChunkBytes(std::size_t bytes) noexcept;

template <class T>
ChunkPtr<T> makeChunk(std::size_t n) noexcept {
    return makeZeroed<T, ChunkFree>(n, allocChunkBytes);
}

}  // namespace tarnix::index
