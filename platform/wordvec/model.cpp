/*
 * Turns the bytes of a compiled model into a lookup table used in place, copying neither words nor
 * vectors. open() maps a file and view() borrows a caller's bytes; both pass through check(),
 * which tests header, section bounds and slots. find() and findAll() rely on those tests and do no
 * bounds checks of their own: they hash a word and let probe() walk the slots from its home slot
 * on. A moved-from Model answers lookups with null.
 */
#include "platform/wordvec/model.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/fsutil.h"
#include "platform/wordvec/model_format.h"

namespace tarnix::platform::wordvec {
namespace {

// [at, at + count * unit) lies inside a file of `size` bytes and `at` is a
// multiple of `align`; written so that no product or sum can wrap.
bool fits(std::uint64_t at, std::uint64_t count, std::uint64_t unit, std::uint64_t align,
          std::size_t size) noexcept {
    // Ruling out at > size first keeps size - at from wrapping. With size 432, at 384 and unit 12,
    // (432 - 384) / 12 = 4 rows fit and a count of 5 is refused.
    if (at % align != 0 || at > size) return false;
    return count <= (size - at) / unit;
}

}  // namespace

Result<Model> Model::check(const std::byte* base, std::size_t size) {
    if (size < sizeof(ModelHeader)) return Error::InvalidArg;
    ModelHeader h;
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, kModelMagic, sizeof h.magic) != 0 || h.version != kModelVersion)
        return Error::InvalidArg;
    if (h.dim == 0 || h.dim > kMaxDimension) return Error::InvalidArg;
    // A slot holds word index + 1 and the text position in 32 bits, so larger counts could not be
    // addressed from a slot.
    if (h.word_count >= UINT32_MAX || h.strings_size > UINT32_MAX) return Error::InvalidArg;
    // A power of two lets a mask replace the modulo: 16 slots give the mask 15. More slots than
    // words leaves room for the empty slot required below.
    if (h.slot_count <= h.word_count || !std::has_single_bit(h.slot_count))
        return Error::InvalidArg;
    if (!fits(h.slots_at, h.slot_count, sizeof(ModelSlot), 8, size) ||
        !fits(h.strings_at, h.strings_size, 1, 1, size) ||
        !fits(h.vectors_at, h.word_count, std::uint64_t{4} * h.dim, 64, size))
        return Error::InvalidArg;

    // Every slot names a word and bytes inside the strings, or is empty; one
    // empty slot at least ends every probe sequence.
    const auto* slots = reinterpret_cast<const ModelSlot*>(base + h.slots_at);
    bool anyEmpty = false;
    for (std::uint64_t i = 0; i < h.slot_count; ++i) {
        const ModelSlot& s = slots[i];
        // text_at is compared before the subtraction, which therefore cannot wrap. With 14 bytes
        // of strings, text_at 12 leaves 2, so a text_size of 3 is refused.
        if (s.word == 0)
            anyEmpty = true;
        else if (s.word > h.word_count || s.text_at > h.strings_size ||
                 s.text_size > h.strings_size - s.text_at)
            return Error::InvalidArg;
    }
    if (!anyEmpty) return Error::InvalidArg;

    // mapping_ stays null here, since check() does not own the bytes; open() adds ownership once
    // the check has passed.
    Model m;
    m.dim_ = h.dim;
    m.words_ = h.word_count;
    m.slotMask_ = h.slot_count - 1;
    m.slots_ = slots;
    m.strings_ = reinterpret_cast<const char*>(base + h.strings_at);
    m.vectors_ = reinterpret_cast<const float*>(base + h.vectors_at);
    return m;
}

Result<Model> Model::open(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errorFromErrno(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errorFromErrno(errno);
    // Opening a folder read-only succeeds, so the file type needs its own test.
    if (!S_ISREG(st.st_mode)) return Error::InvalidArg;
    auto size = static_cast<std::size_t>(st.st_size);
    if (size < sizeof(ModelHeader)) return Error::InvalidArg;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) return errorFromErrno(errno);
    auto m = check(static_cast<const std::byte*>(p), size);
    // No Model owns the mapping yet, so a failed check has to release it here.
    if (!m) {
        ::munmap(p, size);
        return m.error();
    }
    m->mapping_ = p;
    m->mappedSize_ = size;
    return m;
}

Result<Model> Model::view(std::span<const std::byte> bytes) {
    // check() tests offsets relative to the base, so the vectors reach a 64-byte boundary in
    // memory only if the base lies on one.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % 64 != 0) return Error::InvalidArg;
    return check(bytes.data(), bytes.size());
}

// The member initializers have already made this object empty, so the assignment's unmap() finds
// nothing to release.
Model::Model(Model&& o) noexcept {
    *this = std::move(o);
}

Model& Model::operator=(Model&& o) noexcept {
    if (this != &o) {
        unmap();
        mapping_ = std::exchange(o.mapping_, nullptr);
        mappedSize_ = std::exchange(o.mappedSize_, 0);
        dim_ = std::exchange(o.dim_, 0);
        words_ = std::exchange(o.words_, 0);
        slotMask_ = std::exchange(o.slotMask_, 0);
        slots_ = std::exchange(o.slots_, nullptr);
        strings_ = std::exchange(o.strings_, nullptr);
        vectors_ = std::exchange(o.vectors_, nullptr);
    }
    return *this;
}

Model::~Model() {
    unmap();
}

void Model::unmap() noexcept {
    if (mapping_ != nullptr) ::munmap(mapping_, mappedSize_);
    mapping_ = nullptr;
}

const float* Model::probe(std::string_view word, std::uint64_t h, std::uint64_t i) const noexcept {
    // The low hash bits choose the slot and the high 32 form the tag, so words sharing a home slot
    // can be told apart before their bytes are read.
    auto tag = static_cast<std::uint32_t>(h >> 32);
    // Bounded by the slot count as well as by the empty slot check() found.
    for (std::uint64_t n = 0; n <= slotMask_; ++n, i = (i + 1) & slotMask_) {
        const ModelSlot& s = slots_[i];
        if (s.word == 0) return nullptr;
        if (s.tag == tag && word == std::string_view(strings_ + s.text_at, s.text_size))
            return vectors_ + std::size_t{s.word - 1} * dim_;
    }
    return nullptr;
}

const float* Model::find(std::string_view word) const noexcept {
    if (slots_ == nullptr) return nullptr;
    std::uint64_t h = wordHash(word);
    return probe(word, h, h & slotMask_);
}

void Model::findAll(std::span<const std::string_view> words,
                    std::span<const float*> found) const noexcept {
    if (slots_ == nullptr) {
        for (const float*& f : found) f = nullptr;
        return;
    }
    // In blocks: first the home slots of all words are fetched, then their
    // words and vectors, then compared, so the cache misses overlap.
    constexpr std::size_t kBlock = 32;
    std::uint64_t hashes[kBlock];
    const ModelSlot* first[kBlock];
    // The shorter span sets the end. 70 words make blocks of 32, 32 and 6.
    for (std::size_t at = 0; at < words.size() && at < found.size(); at += kBlock) {
        std::size_t n = std::min({kBlock, words.size() - at, found.size() - at});
        for (std::size_t k = 0; k < n; ++k) {
            hashes[k] = wordHash(words[at + k]);
            __builtin_prefetch(&slots_[hashes[k] & slotMask_]);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const ModelSlot& s = slots_[hashes[k] & slotMask_];
            first[k] = &s;
            // Another tag in the home slot means the word is absent or further along; nothing is
            // fetched ahead for it and probe() settles it below.
            if (s.word != 0 && s.tag == static_cast<std::uint32_t>(hashes[k] >> 32)) {
                __builtin_prefetch(strings_ + s.text_at);
                const float* v = vectors_ + std::size_t{s.word - 1} * dim_;
                // A row of 50 floats is 200 bytes, fetched at offsets 0, 64, 128 and 192.
                for (std::size_t b = 0; b < std::size_t{dim_} * 4; b += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(v) + b);
            }
        }
        for (std::size_t k = 0; k < n; ++k)
            found[at + k] =
                probe(words[at + k], hashes[k], static_cast<std::uint64_t>(first[k] - slots_));
    }
}

}  // namespace tarnix::platform::wordvec
