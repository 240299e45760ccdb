#include "index/snapshot.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "core/fsutil.h"
#include "core/thread.h"
#include "index/index.h"

// The snapshot reader: mapping a file, checking its header, sections and
// digest, and the read-only view over its sections. The writer is
// snapshot_write.cpp.

namespace tarnix::snapshot {

using tarnix::Error;
using tarnix::Result;
using tarnix::Status;
namespace ix = tarnix::index;

// ---- Mapping -------------------------------------------------------------------

Mapping& Mapping::operator=(Mapping&& o) noexcept {
    if (this != &o) {
        reset();
        addr_ = std::exchange(o.addr_, nullptr);
        length_ = std::exchange(o.length_, 0);
    }
    return *this;
}

void Mapping::reset() noexcept {
    if (addr_) ::munmap(const_cast<std::uint8_t*>(addr_), length_);  // a failure changes nothing
    addr_ = nullptr;
    length_ = 0;
}

// ---- reading -------------------------------------------------------------------

Result<Mapping> mapReadOnly(int fd, std::size_t length) {
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) return Mapping(p, length);
    switch (errno) {
        case ENOMEM:
            return Error::OutOfMemory;
        case EACCES:
        case ETXTBSY:
            return Error::AccessDenied;
        case EPERM:
            return Error::PermissionDenied;
        case EEXIST:
            return Error::MappingAlreadyExists;
        case ENODEV:
            return Error::MemoryMappingNotSupported;
        case ENFILE:
            return Error::SystemFdQuotaExceeded;
        case EMFILE:
            return Error::ProcessFdQuotaExceeded;
        case EAGAIN:
            return Error::LockedMemoryLimitExceeded;
        default:
            return Error::Unexpected;
    }
}

namespace {

// Magic, version and size of a header against the image's length.
bool headerFits(const Header& h, std::uint64_t size) noexcept {
    return size >= kHeaderBytes && h.magic == MAGIC && h.version == kVersion &&
           h.payload_length == size - kHeaderBytes;
}

// Lets the pages of a read-only file mapping go; they come back from the
// page cache when read again.
void dropPages(const void* data, std::size_t bytes) noexcept {
    if (bytes == 0) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// XXH64 (seed 0) of an image's payload, read through the mapping the
// caller keeps: reading the file into a buffer would first copy every byte
// out of the page cache, which takes as long as the hash.
std::uint64_t hashPayload(std::span<const std::uint8_t> image) noexcept {
    const std::span<const std::uint8_t> payload = image.subspan(kHeaderBytes);
    std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> state(XXH64_createState(),
                                                                     &XXH64_freeState);
    if (!state) return XXH64(payload.data(), payload.size(), 0);
    XXH64_reset(state.get(), 0);
    // Fed in pieces through the streaming state, without asking for lines
    // ahead: over a gigabyte whose pages another thread maps meanwhile
    // (measured on a busy machine) this took 96 to 101 ms, asking for the
    // lines of the page 32 KiB on while one is hashed 117 to 120, and one
    // XXH64 call 127.
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; at < payload.size(); at += kPiece)
        XXH64_update(state.get(), payload.data() + at, std::min(kPiece, payload.size() - at));
    return XXH64_digest(state.get());
}

// Parses a mapped image whose payload must hash to `want`. A page fault maps
// only a few pages: on more than one CPU a thread maps the pages ahead of the
// hash, so that the hash reads pages already in place, and then parses the
// image meanwhile. One thread, in file order: the kernel's read-ahead then
// reads a file that is not in the page cache in large requests. Four threads
// taking the pieces in turn read a 1 GiB file two to three times slower, and
// asking for sequential access (MADV_SEQUENTIAL) or for the whole file at once
// (POSIX_FADV_WILLNEED) was slower too (measured on a virtual disk).
Result<View> parseVerified(std::span<const std::uint8_t> image, std::uint64_t want) {
    const std::size_t payload = image.size() - kHeaderBytes;
    std::optional<Result<View>> parsed;
    std::atomic<bool> hashed{false};
    Result<tarnix::Thread> ahead = Error::Unavailable;
    if (payload >= kMapAheadFrom && tarnix::Thread::usableCpus() > 1) {
        ahead = tarnix::Thread::start("tarnix-verify", kMapAheadStack, kMapAheadGuard, [&] {
            // The image starts on a page, as does every piece. The hash faults
            // in the first piece itself rather than wait on this thread there.
            for (std::size_t at = kHeaderBytes + kMapAheadPiece;
                 at < image.size() && !hashed.load(std::memory_order_relaxed);
                 at += kMapAheadPiece) {
                void* from = const_cast<std::uint8_t*>(image.data() + at);
                // A kernel without it (before 5.14): the hash faults the pages in.
                if (::madvise(from, std::min(kMapAheadPiece, image.size() - at),
                              MADV_POPULATE_READ) != 0)
                    break;
            }
            parsed.emplace(parse(image));
        });
    }
    const std::uint64_t digest = hashPayload(image);
    hashed.store(true, std::memory_order_relaxed);
    if (ahead) ahead->join();
    if (digest != want) return Error::CorruptSnapshot;
    return parsed ? *parsed : parse(image);
}

}  // namespace

Result<Mapped> mapFile(int dirfd, const char* name, bool verify) {
    tarnix::Fd fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC));
    if (!fd) return tarnix::errorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return Error::IsDir;
    if (::fstat(fd.get(), &st) != 0 || st.st_size < static_cast<off_t>(kHeaderBytes))
        return Error::CorruptSnapshot;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > std::numeric_limits<std::size_t>::max()) return Error::CorruptSnapshot;

    Header h;
    auto got = tarnix::preadAll(fd.get(), {reinterpret_cast<char*>(&h), sizeof h}, 0);
    if (!got) return got.error();
    if (*got != sizeof h || !headerFits(h, size)) return Error::CorruptSnapshot;

    auto mapping = mapReadOnly(fd.get(), static_cast<std::size_t>(size));
    if (!mapping) return mapping.error();
    auto view = verify ? parseVerified(mapping->span(), h.payload_hash)
                       : parse(mapping->span(), &dropPages);
    if (!view) return view.error();
    return Mapped{std::move(*mapping), *view};
}

namespace {

// A section as typed elements; its length and alignment are already checked.
template <class T>
std::span<const T> typed(std::span<const std::uint8_t> image, const SectionRef& ref) noexcept {
    if (ref.length == 0) return {};
    return {reinterpret_cast<const T*>(image.data() + ref.offset),
            static_cast<std::size_t>(ref.length / sizeof(T))};
}

// Offsets of one key family: keys + 1 entries (none without keys), starting
// at 0, never decreasing, the last equal to the lists' length.
bool offsetsFit(std::size_t keys, std::span<const std::uint32_t> offsets,
                std::size_t listBytes) noexcept {
    if (keys == 0) return offsets.empty();
    if (offsets.empty() || offsets.size() - 1 != keys) return false;
    if (offsets.front() != 0 || offsets.back() != listBytes) return false;
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        if (offsets[i] < offsets[i - 1]) return false;
    }
    return true;
}

}  // namespace

Result<View> parse(std::span<const std::uint8_t> image, CheckedFn checked) {
    if (reinterpret_cast<std::uintptr_t>(image.data()) % kAlign != 0) return Error::InvalidArg;
    const std::uint64_t size = image.size();
    if (size < kHeaderBytes) return Error::CorruptSnapshot;
    Header h;
    std::memcpy(&h, image.data(), sizeof h);
    if (!headerFits(h, size)) return Error::CorruptSnapshot;

    // Every non-empty section lies inside the payload, aligned, a whole
    // number of elements long, in the writer's order and without overlap.
    // Each comparison subtracts from a bound already checked, so none wraps.
    std::uint64_t prevEnd = kHeaderBytes;
    for (const std::size_t no : kFileOrder) {
        const SectionRef& ref = h.sections[no];
        if (ref.length == 0) continue;
        if (ref.offset < prevEnd || ref.offset % kAlign != 0 || ref.offset > size ||
            ref.length > size - ref.offset || ref.length % kElementSize[no] != 0) {
            return Error::CorruptSnapshot;
        }
        prevEnd = ref.offset + ref.length;
    }

    const auto& sec = h.sections;
    View v;
    v.generation = h.generation;
    v.imageLength = size;
    v.records = typed<ix::Record>(image, sec[section::records]);
    const auto names = typed<char>(image, sec[section::names]);
    v.names = {names.data(), names.size()};
    v.topLevel = typed<std::uint32_t>(image, sec[section::top_level]);
    v.trigramKeys = typed<std::uint32_t>(image, sec[section::trigram_keys]);
    v.trigramOffsets = typed<std::uint32_t>(image, sec[section::trigram_offsets]);
    v.trigramLists = typed<std::uint8_t>(image, sec[section::trigram_lists]);
    v.bigramKeys = typed<std::uint16_t>(image, sec[section::bigram_keys]);
    v.bigramOffsets = typed<std::uint32_t>(image, sec[section::bigram_offsets]);
    v.bigramLists = typed<std::uint8_t>(image, sec[section::bigram_lists]);
    v.pathHashes = typed<std::uint64_t>(image, sec[section::path_hashes]);
    v.pathIds = typed<std::uint32_t>(image, sec[section::path_ids]);
    v.recents = typed<RecentEntry>(image, sec[section::recents]);
    const auto cursor = typed<char>(image, sec[section::cursor]);
    v.cursor = {cursor.data(), cursor.size()};
    v.repos = typed<std::uint8_t>(image, sec[section::repos]);
    v.tags = typed<std::uint8_t>(image, sec[section::tags]);
    v.trigramPostings = h.trigram_postings;
    v.bigramPostings = h.bigram_postings;
    v.fileCount = h.file_count;
    v.directoryCount = h.directory_count;
    v.packageCount = h.package_count;
    v.symlinkCount = h.symlink_count;
    v.deadSlots = h.dead_slots;

    if (v.records.size() != h.record_slots) return Error::CorruptSnapshot;
    if (!offsetsFit(v.trigramKeys.size(), v.trigramOffsets, v.trigramLists.size()) ||
        !offsetsFit(v.bigramKeys.size(), v.bigramOffsets, v.bigramLists.size())) {
        return Error::CorruptSnapshot;
    }
    if (checked) {
        checked(v.trigramOffsets.data(), v.trigramOffsets.size_bytes());
        checked(v.bigramOffsets.data(), v.bigramOffsets.size_bytes());
    }
    if (v.pathHashes.size() != v.pathIds.size()) return Error::CorruptSnapshot;

    // Counts are bounded by what could hold them: ids by the slots, list
    // entries by the list bytes (each takes at least one).
    const std::uint64_t ids = h.record_slots == 0 ? 0 : h.record_slots - 1;
    const std::uint64_t counted = std::uint64_t{h.file_count} + h.directory_count +
                                  h.package_count + h.symlink_count + h.dead_slots;
    if (counted > ids || h.top_level_count != v.topLevel.size() ||
        h.trigram_postings > v.trigramLists.size() || h.bigram_postings > v.bigramLists.size()) {
        return Error::CorruptSnapshot;
    }

    const std::size_t nameBytes = v.names.size();
    // In pieces, so that a caller that lets the checked pages go never
    // holds them all. Each time everything checked so far goes, not just the
    // piece: a page fault maps the neighbouring pages too, some of them in
    // the piece before, which would otherwise stay.
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t from = 0; from < v.records.size(); from += kPiece) {
        const auto piece = v.records.subspan(from, std::min(kPiece, v.records.size() - from));
        for (const ix::Record& r : piece) {
            if (r.parent >= v.records.size() || r.name_off > nameBytes ||
                r.name_len > nameBytes - r.name_off) {
                return Error::CorruptSnapshot;
            }
        }
        if (checked) checked(v.records.data(), (from + piece.size()) * sizeof(ix::Record));
    }
    return v;
}

}  // namespace tarnix::snapshot
