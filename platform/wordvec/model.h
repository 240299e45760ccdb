// A compiled word-vector model (model_format.h), mapped read-only and checked
// once at open; lookups then never read outside the file.
//
// A Model is immutable after open and may be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/wordvec/model_format.h"

namespace tarnix::platform::wordvec {

class Model {
  public:
    // Maps and checks the file at `path`. FileNotFound when it does not exist;
    // InvalidArg for a file that is not a well-formed model (wrong magic or
    // version, truncated, an offset, count or length that does not fit).
    static Result<Model> open(const std::string& path);

    // Checks `bytes` as a model file and uses them in place; the caller keeps
    // them alive (and 8-byte aligned) for the life of the Model.
    static Result<Model> view(std::span<const std::byte> bytes);

    Model(Model&& o) noexcept;
    Model& operator=(Model&& o) noexcept;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model();

    std::uint32_t dimension() const noexcept { return dim_; }
    std::uint64_t wordCount() const noexcept { return words_; }

    // The vector of `word` (exact bytes), dimension() floats, or null.
    const float* find(std::string_view word) const noexcept;

    // find() for each of `words` into `found` (of the same size). Quicker
    // than one find() after another: the memory reads of several words
    // overlap.
    void findAll(std::span<const std::string_view> words,
                 std::span<const float*> found) const noexcept;

  private:
    Model() = default;
    static Result<Model> check(const std::byte* base, std::size_t size);
    void unmap() noexcept;
    // The vector of `word` with hash `h`, probing from slot `i` on.
    const float* probe(std::string_view word, std::uint64_t h, std::uint64_t i) const noexcept;

    void* mapping_ = nullptr;  // owned mmap, or null for a view
    std::size_t mappedSize_ = 0;
    std::uint32_t dim_ = 0;
    std::uint64_t words_ = 0;
    std::uint64_t slotMask_ = 0;
    const ModelSlot* slots_ = nullptr;
    const char* strings_ = nullptr;
    const float* vectors_ = nullptr;
};

}  // namespace tarnix::platform::wordvec
