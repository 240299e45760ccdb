// Writing, mapping and checking snapshot files (the format: snapshot_format.h).
//
// Writer side (compaction, one thread, outside the search lock): serialize()
// streams an index through a Sink in one pass in id order, hashing the
// payload as it goes, and returns the header, which the caller puts at offset
// 0 last. writeTmp() does that into "snapshot.trnx.tmp" and makes it durable;
// commitTmp() renames it into place, keeping the previous file as ".bak".
// build() makes the same image in memory.
//
// Reader side: mapFile() opens, maps the file read-only, optionally
// verifies the payload hash through the mapping and parses it; parse() checks an image and returns
// the typed view the index uses in place. Files are hostile input: every structural fault is
// CorruptSnapshot, never a read outside the image.
//
// Thread safety: none of these functions keeps shared state. A Sink belongs
// to one thread. serialize() reads the index without locking: the caller
// guarantees nothing changes it meanwhile (the frozen layer of a compaction).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "index/snapshot_format.h"
#include "index/snapshot_view.h"

struct XXH64_state_s;

namespace tarnix::index {
class Index;
class Renumbering;
}  // namespace tarnix::index

namespace tarnix::snapshot {

// Buffer size and flush limit of the compaction's sink (4 MiB: the writes
// stay large, and the buffer adds little to the memory the compaction holds
// beside the whole index).
inline constexpr std::size_t kSinkBytes = 4u << 20;
// A payload of this many bytes or more has its pages mapped by a thread of
// its own ahead of the hash, a piece at a time (kMapAheadPiece).
inline constexpr std::size_t kMapAheadFrom = 16u << 20;
inline constexpr std::size_t kMapAheadPiece = 4u << 20;
inline constexpr std::size_t kMapAheadStack = 64u << 10;
inline constexpr std::size_t kMapAheadGuard = 16u << 10;

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
// A heap buffer from malloc.
using HeapBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// A complete file image (header included) in a heap buffer.
struct Image {
    HeapBytes bytes;
    std::size_t length = 0;
    std::span<const std::uint8_t> span() const noexcept { return {bytes.get(), length}; }
};

// A read-only private mapping, unmapped on destruction.
class Mapping {
  public:
    Mapping() = default;
    Mapping(const void* addr, std::size_t length) noexcept
        : addr_(static_cast<const std::uint8_t*>(addr)), length_(length) {}
    Mapping(Mapping&& o) noexcept
        : addr_(std::exchange(o.addr_, nullptr)), length_(std::exchange(o.length_, 0)) {}
    Mapping& operator=(Mapping&& o) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { reset(); }

    const std::uint8_t* data() const noexcept { return addr_; }
    std::size_t size() const noexcept { return length_; }
    std::span<const std::uint8_t> span() const noexcept { return {addr_, length_}; }
    // Gives up ownership (the caller unmaps).
    std::pair<const std::uint8_t*, std::size_t> release() noexcept {
        return {std::exchange(addr_, nullptr), std::exchange(length_, 0)};
    }
    void reset() noexcept;

  private:
    const std::uint8_t* addr_ = nullptr;
    std::size_t length_ = 0;
};

// A mapped snapshot file and its view (which points into the mapping).
struct Mapped {
    Mapping mapping;
    View view;
};

// The three byte strings a snapshot carries beside the index, copied
// unchanged into the cursor, repos and tags sections.
struct Blobs {
    std::string_view cursor = {};              // Engine::cursorText()
    std::span<const std::uint8_t> repos = {};  // repo::Table::serialize()
    std::span<const std::uint8_t> tags = {};   // tags::Table::serialize()
};

// The buffered writer serialize() writes through. A file sink owns a buffer
// of `limit` bytes allocated up front and writes to its descriptor whenever
// the buffer would overflow (a write of `limit` bytes or more goes straight
// to the file); a memory sink keeps the whole output in its buffer, growing
// it by half (plus 128 bytes) at a time. Once startHashing() is called every
// later byte feeds one running XXH64 (seed 0).
class Sink {
  public:
    static tarnix::Result<Sink> toFile(int fd, std::size_t limit = kSinkBytes);
    static tarnix::Result<Sink> toMemory(std::size_t capacity);

    Sink(Sink&&) noexcept;
    Sink& operator=(Sink&&) noexcept;
    ~Sink();

    // OutOfMemory when a memory sink cannot grow (size overflow included), or
    // the file system's write error.
    tarnix::Status write(const void* bytes, std::size_t n) {
        if (n <= capacity_ - used_) {
            if (n != 0) std::memcpy(buffer_.get() + used_, bytes, n);
            used_ += n;
            total_ += n;
            return {};
        }
        return writeSlow(static_cast<const std::uint8_t*>(bytes), n);
    }
    tarnix::Status zeros(std::size_t n);
    // Zero bytes up to the next multiple of 8 of the position.
    tarnix::Status padTo8() { return zeros((kAlign - total_ % kAlign) % kAlign); }

    void startHashing() noexcept;
    // XXH64 of every byte written since startHashing().
    std::uint64_t digest() noexcept;
    // Bytes written so far: the current position in the output.
    std::uint64_t total() const noexcept { return total_; }
    // File sink: writes out what the buffer holds. Nothing for a memory sink.
    tarnix::Status flush();
    // Memory sink: the output, shrunk to total() bytes; the sink is empty
    // afterwards. InvalidArg for a file sink.
    tarnix::Result<Image> takeImage();

  private:
    Sink() = default;
    tarnix::Status writeSlow(const std::uint8_t* bytes, std::size_t n);
    void hashPending() noexcept;

    struct HashDeleter {
        void operator()(XXH64_state_s* s) const noexcept;
    };
    HeapBytes buffer_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::size_t limit_ = 0;    // file sink: the flush limit (= capacity)
    std::uint64_t total_ = 0;  // bytes written, buffered ones included
    std::unique_ptr<XXH64_state_s, HashDeleter> hash_;
    std::size_t hashedUpTo_ = 0;  // buffer bytes before this are hashed (or precede hashing)
    int fd_ = -1;
    bool toFile_ = false;
    bool hashing_ = false;
};

// Writes the placeholder header (4,096 zero bytes) and the payload of
// `index` (a compaction's frozen layer over its base, or any index) through
// a fresh sink, and returns the finished header for offset 0. `generation`
// goes into the header. The highest id is index.lastId(); every id up to it
// keeps its slot. With `scratchFd`, a file open for reading and writing
// that serialize() may fill (a file the caller throws away after), the path
// table is sorted through it in pieces rather than all at once in memory;
// the bytes written are the same. With `renumber` (made for `index`), only
// the records it keeps are written, under their new ids, with no slot for
// the others (the blobs must carry the new ids already). OutOfMemory (size
// overflows included), InvalidArg (a numbering of another index), the
// sink's error or the scratch file's.
tarnix::Result<Header> serialize(Sink& sink, const tarnix::index::Index& index,
                                 std::uint64_t generation, const Blobs& blobs, int scratchFd = -1,
                                 const tarnix::index::Renumbering* renumber = nullptr);

// The complete image in one heap buffer, header included (compaction without
// an index folder, volume export).
tarnix::Result<Image> build(const tarnix::index::Index& index, std::uint64_t generation,
                            const Blobs& blobs,
                            const tarnix::index::Renumbering* renumber = nullptr);

// The compaction's file write, in the index folder `dirfd`: creates
// "snapshot.trnx.tmp" afresh (0600, O_EXCL|O_NOFOLLOW, a stale one removed),
// serialises through a 4 MiB sink (the path table sorted through an unnamed
// scratch file in the folder), writes the header at offset 0, fsyncs the
// file, closes it and fsyncs the folder. Returns the file's length
// (4,096 + payload_length). On failure the temporary file is removed and the
// error returned (NoSpaceLeft, IoError, OutOfMemory, ...).
tarnix::Result<std::uint64_t> writeTmp(int dirfd, const tarnix::index::Index& index,
                                       std::uint64_t generation, const Blobs& blobs,
                                       const tarnix::index::Renumbering* renumber = nullptr);

// A read-only, private mapping of the first `length` bytes of `fd`. Errors by
// errno: OutOfMemory, AccessDenied (EACCES, ETXTBSY), PermissionDenied (EPERM),
// MappingAlreadyExists, MemoryMappingNotSupported (ENODEV),
// SystemFdQuotaExceeded, ProcessFdQuotaExceeded, LockedMemoryLimitExceeded
// (EAGAIN), Unexpected.
tarnix::Result<Mapping> mapReadOnly(int fd, std::size_t length);

// Opens `name` in folder `dirfd`, checks the header (CorruptSnapshot for a
// short file, a wrong magic, version or size), maps the file, with `verify`
// checks the payload hash through the mapping, whose pages it leaves mapped
// (CorruptSnapshot on a mismatch), and parses it. An open error is returned as
// is (FileNotFound: no snapshot); read and mapping errors too. The descriptor
// is closed on every path; the mapping stays valid after a rename or unlink.
//
// Without `verify` (a file this process has just written, hashed as it was
// written), the pages read to check the structure leave the process again
// as they are checked (they stay in the page cache): the writer still holds
// in memory what the file holds, and faults the file in once it let that go.
tarnix::Result<Mapped> mapFile(int dirfd, const char* name, bool verify);

// Checks a file image and returns its view, or CorruptSnapshot. Does not
// check the payload hash. The image must start on an 8-byte boundary
// (InvalidArg otherwise): mappings and malloc buffers do.
// `checked`, when set, is told every piece of the image the checks have
// read and are done with.
using CheckedFn = void (*)(const void* data, std::size_t bytes) noexcept;
tarnix::Result<View> parse(std::span<const std::uint8_t> image, CheckedFn checked = nullptr);

// Whether "snapshot.trnx" and "snapshot.trnx.bak" in folder `dirfd` are each
// a regular file or absent, so that commitTmp can replace them: IsDir for a
// folder in either place, AccessDenied for any other kind of entry.
tarnix::Status checkCommitTargets(int dirfd);

// In folder `dirfd`: "snapshot.trnx" becomes "snapshot.trnx.bak" (replacing
// an older backup; no snapshot yet is fine), then "snapshot.trnx.tmp"
// becomes "snapshot.trnx", then the folder is fsynced (a failed folder sync
// does not fail the commit). Returns either rename's error.
tarnix::Status commitTmp(int dirfd);

}  // namespace tarnix::snapshot
