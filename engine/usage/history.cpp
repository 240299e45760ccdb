/*
 * Keeps a bounded, time-ordered list of path events in a memory ring and mirrors it to an
 * append-only log on disk. Opening decodes the log's checksummed records back into the ring;
 * recording pushes to the ring first and then appends the encoded bytes at the tracked end of
 * valid data. Two rewriters, one at load and one while running, encode the ring into a temporary
 * file and rename it over the log. Queries walk the ring alone, oldest first to find where a path
 * went and newest first to list where it came from. One mutex guards the ring, the counters and
 * the descriptor.
 */
#include "usage/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "core/crc32c.h"
#include "core/fsutil.h"
#include "core/json_escape.h"
#include "core/log.h"

namespace tarnix::history {
namespace {

constexpr const char* kFileName = "history.log";
// Created in the same folder as the log, so that renameat can replace the log in one step within
// one file system.
constexpr const char* kTmpName = "history.log.tmp";
// Encoded bytes gathered before a write during the rewrite at load. A buffer can exceed this by up
// to one record, as the size is tested after encoding.
constexpr std::size_t kRewriteChunk = 1u << 20;

// Starts at the highest byte and shifts it up, so host byte order and alignment do not matter:
// bytes 34 12 (hex) give 0x12, then 0x1234. The caller must have checked that `bytes` bytes are
// readable.
std::uint64_t getLe(const std::uint8_t* p, int bytes) noexcept {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Emits the low byte first, the inverse of getLe. Bits above the given width are dropped silently,
// so callers keep values within it.
void putLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

// Must run directly after the failing call, before anything else can change errno.
tarnix::Status lastErrno() noexcept {
    return tarnix::errorFromErrno(errno);
}

// Writes `bytes` at `offset`.
tarnix::Status writeAt(int fd, std::string_view bytes, std::uint64_t offset) {
    // Seeking moves the descriptor's own offset, so seek and write belong together under the
    // history lock; two interleaved callers would write at each other's positions.
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return lastErrno();
    return tarnix::writeAll(fd, bytes);
}

// Leaves the descriptor's offset where it was; the next append is unaffected because writeAt seeks
// first.
tarnix::Status truncateTo(int fd, std::uint64_t size) noexcept {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return lastErrno();
    }
    return {};
}

// Reads the whole file into `out`, refusing files above the size limit.
tarnix::Status readWhole(int fd, std::vector<std::uint8_t>& out) noexcept {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return lastErrno();
    auto size = static_cast<std::uint64_t>(st.st_size);
    // loadLocked treats this like any other read failure and empties the log, so the limit also
    // bounds the allocation below.
    if (size > logfile::kMaxFileBytes) return tarnix::Error::FileTooBig;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    std::uint64_t got = 0;
    while (got < size) {
        // pread may return fewer bytes than asked, so the loop continues from `got`. It does not
        // move the file offset.
        ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastErrno();
        }
        if (n == 0) break;  // shrank under us: take what is there
        got += static_cast<std::uint64_t>(n);
    }
    // Drops the zero-filled remainder when the file ended early, so the scan does not see bytes
    // that were never read.
    out.resize(got);
    return {};
}

}  // namespace

std::string_view kindWord(Kind kind) noexcept {
    switch (kind) {
        case Kind::Create:
            return "create";
        case Kind::Rename:
            return "rename";
        case Kind::Delete:
            return "delete";
    }
    // Reached only for a value outside the enumeration, since each named kind returns above.
    return "create";
}

std::uint64_t pathHash(std::string_view path) noexcept {
    if (path.empty()) return 0;
    return XXH64(path.data(), path.size(), kPathSeed);
}

std::uint64_t scanRecords(std::span<const std::uint8_t> file,
                          const std::function<void(const LogRecord&)>& onRecord) {
    const std::uint64_t size = file.size();
    std::uint64_t o = logfile::kMagic.size();
    const std::uint8_t* base = file.data();
    // The first test must come first: the subtraction is unsigned, and a 2-byte image would make 2
    // - 4 wrap to a huge number of remaining bytes.
    while (o <= size && size - o >= logfile::kRecordHeader) {
        const std::uint8_t* rec = base + o;
        const std::uint64_t bodyLen = getLe(rec, 4);
        const std::uint64_t room = size - o - logfile::kRecordHeader;
        // The lower bound guarantees that the fixed fields read below exist; the upper bound keeps
        // the checksum from running past the image.
        if (bodyLen < logfile::kBodyFixed || bodyLen > room) break;
        const std::uint8_t* body = rec + logfile::kRecordHeader;
        if (crc32c::extend(0, body, bodyLen) != static_cast<std::uint32_t>(getLe(rec + 4, 4)))
            break;
        // Checked before the cast, because the switches over Kind have no default branch.
        if (body[8] > static_cast<std::uint8_t>(Kind::Delete)) break;
        const std::uint64_t fromLen = getLe(body + 25, 2);
        const std::uint64_t toLen = getLe(body + 27, 2);
        // Both lengths are 16-bit, so the sum is at most 131,099 and cannot overflow. Equality
        // also proves that the two views below stay inside the body.
        if (logfile::kBodyFixed + fromLen + toLen != bodyLen) break;
        const char* paths = reinterpret_cast<const char*>(body + logfile::kBodyFixed);
        onRecord(LogRecord{getLe(body, 8), static_cast<Kind>(body[8]),
                           std::string_view(paths, fromLen),
                           std::string_view(paths + fromLen, toLen)});
        // A create event for "/a/b" has a body of 29 + 0 + 4 = 33 bytes, so the record takes 41
        // and the scan goes from offset 4 to 45.
        o += logfile::kRecordHeader + bodyLen;
    }
    return o;
}

void encodeRecord(std::string& out, std::uint64_t time, Kind kind, std::string_view from,
                  std::string_view to) {
    // Cutting happens before the lengths and hashes are taken, so both describe the bytes actually
    // stored and each length fits its 16-bit field.
    from = from.substr(0, logfile::kMaxPathBytes);
    to = to.substr(0, logfile::kMaxPathBytes);
    // `out` may already hold the magic or earlier records, so the checksum's position is worked
    // out from here rather than from zero.
    const std::size_t start = out.size();
    const std::size_t bodyLen = logfile::kBodyFixed + from.size() + to.size();
    // With the full size reserved, the appends below need no allocation; if memory runs out, it
    // happens here, with `out` still unchanged.
    out.reserve(start + logfile::kRecordHeader + bodyLen);
    putLe(out, bodyLen, 4);
    putLe(out, 0, 4);  // checksum, filled in below
    putLe(out, time, 8);
    putLe(out, static_cast<std::uint8_t>(kind), 1);
    putLe(out, pathHash(from), 8);
    putLe(out, pathHash(to), 8);
    putLe(out, from.size(), 2);
    putLe(out, to.size(), 2);
    out.append(from);
    out.append(to);
    // Covers the body only. A damaged length field is caught indirectly, through the bounds checks
    // or a checksum taken over the wrong span.
    const std::uint32_t crc =
        crc32c::extend(0, out.data() + start + logfile::kRecordHeader, bodyLen);
    for (int i = 0; i < 4; ++i) out[start + 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFFu);
}

History::History(Clock clock) : clock_(std::move(clock)) {}

History::~History() {
    std::lock_guard lk(mu_);
    clearNames();
    ring_.clear();
    ring_.shrink_to_fit();
    count_ = 0;
    closeFileLocked();
}

// Also called when nothing is open. The serial still goes up, which tells a trim in progress that
// its copy no longer belongs to the current file.
void History::closeFileLocked() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    end_ = 0;
    fileRecords_ = 0;
    ++fileSerial_;
}

void History::openLog(std::string_view appSupportDir) {
    // An empty folder name returns before the close below, so a log that is already open stays in
    // use.
    if (appSupportDir.empty()) return;
    std::string dir;
    tarnix::Status st;
    {
        // Held through the whole load, so events recorded meanwhile wait and land in the ring
        // after the older ones read from disk.
        std::lock_guard lk(mu_);
        closeFileLocked();
        try {
            dir.assign(appSupportDir);
            if (dir.back() != '/') dir.push_back('/');
            dir += "index";
        } catch (const std::bad_alloc&) {
            return;
        }
        tarnix::Fd dirFd;
        st = tarnix::makeDirs(dir);
        if (st) {
            auto opened = tarnix::openPrivateDir(dir);
            if (opened) {
                dirFd = std::move(*opened);
            } else {
                st = opened.error();
            }
        }
        if (st) {
            // Never through a planted link, and never anything but a regular
            // file: a wrong magic truncates what was opened.
            fd_ = ::openat(dirFd.get(), kFileName,
                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
            if (fd_ < 0) st = lastErrno();
            struct stat fst {};
            // Checks the opened descriptor rather than the name, so the file tested is the very
            // one that is read and written later.
            if (st && (::fstat(fd_, &fst) != 0 || !S_ISREG(fst.st_mode))) {
                st = S_ISDIR(fst.st_mode) ? tarnix::Error::IsDir : tarnix::Error::AccessDenied;
            }
        }
        if (st) st = loadLocked(dir, dirFd.get());
        // Closes the file only; events that the load had already pushed stay in the ring.
        if (!st) closeFileLocked();
        if (st) {
            try {
                dir_ = dir;
            } catch (const std::bad_alloc&) {
                dir_.clear();  // the file is then not trimmed while it runs
            }
        }
    }
    if (!st) {
        tlog::warn("watch: history.log unavailable under ", tlog::Path{dir}, ": ", st.error());
    }
}

tarnix::Status History::loadLocked(const std::string& dir, int dirFd) {
    std::vector<std::uint8_t> bytes;
    // Any read error leads to an emptied log, not to a failed open. Only an error while starting
    // over reaches openLog.
    if (tarnix::Status rs = readWhole(fd_, bytes); !rs) {
        tlog::warn("history: cannot read ", tlog::Path{dir}, "/", kFileName, ": ", rs.error());
        return startOverLocked();
    }
    // A file just created by openLog has no bytes and takes this path without a warning.
    if (bytes.empty()) return startOverLocked();
    const std::string_view magic = logfile::kMagic;
    if (bytes.size() < magic.size() || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        tlog::warn("history: history.log has no magic; starting over");
        return startOverLocked();
    }
    std::uint64_t valid = 0;
    // The ring overwrites its oldest slot when full, so pushing each record in file order leaves
    // the newest ones. pushLocked copies the paths, which point into `bytes`.
    const std::uint64_t stop = scanRecords(bytes, [&](const LogRecord& r) {
        ++valid;
        (void)pushLocked(r.time, r.kind, r.from, r.to);
    });
    const std::uint64_t length = bytes.size();
    // Swapping with an empty vector frees the image now; clear() would keep its memory during the
    // rewrite below.
    std::vector<std::uint8_t>().swap(bytes);
    if (stop < length) {
        tlog::warn("history: truncating corrupt tail of history.log at ", stop, " (was ", length,
                   ")");
        if (tarnix::Status ts = truncateTo(fd_, stop); !ts) return ts;
    }
    // Set before the rewrite because a failed rewrite keeps this file, and appends then rely on
    // these two values.
    end_ = stop;
    fileRecords_ = valid;
    // Once it holds more than the ring keeps, write it afresh from the ring
    // so it stays bounded.
    if (valid > kCapacity) rewriteFromRingLocked(dirFd);
    return {};
}

tarnix::Status History::startOverLocked() {
    // Emptying first means no old record can remain behind the new magic and be read as valid at
    // the next start.
    if (tarnix::Status ts = truncateTo(fd_, 0); !ts) return ts;
    if (tarnix::Status ws = writeAt(fd_, logfile::kMagic, 0); !ws) return ws;
    end_ = logfile::kMagic.size();
    fileRecords_ = 0;
    return {};
}

// Returns nothing because failure is tolerable: the old log stays open with its counters.
// Descriptor, end and record count change together, and only after the rename has succeeded.
void History::rewriteFromRingLocked(int dirFd) {
    auto tmp = tarnix::createTmpAt(dirFd, kTmpName);
    tarnix::Status st = tmp ? tarnix::Status{} : tarnix::Status{tmp.error()};
    std::uint64_t written = 0;
    if (st) {
        try {
            std::string buf(logfile::kMagic);
            // Counts bytes as it writes, magic included, because `written` becomes the new end_. A
            // failed write sets `st`, which stops the loop and skips the rename.
            auto flush = [&] {
                st = tarnix::writeAll(tmp->get(), buf);
                written += buf.size();
                buf.clear();
            };
            for (std::uint64_t i = 0; st && i < count_; ++i) {
                const Event& e = eventLocked(i);
                encodeRecord(buf, e.time, e.kind, e.from(), e.to());
                if (buf.size() >= kRewriteChunk) flush();
            }
            if (st) flush();
        } catch (const std::bad_alloc&) {
            st = tarnix::Error::OutOfMemory;
        }
    }
    // Synced before the rename, so that the log's name does not come to point at contents that
    // have not reached the disk.
    if (st && ::fsync(tmp->get()) != 0) st = lastErrno();
    if (st && ::renameat(dirFd, kTmpName, dirFd, kFileName) != 0) st = lastErrno();
    if (!st) {
        if (tmp) {
            tmp->reset();
            (void)tarnix::removeAt(dirFd, kTmpName);
        }
        tlog::warn("history: cannot rewrite history.log: ", st.error());
        return;  // keep appending to the old file
    }
    ::close(fd_);
    // The descriptor follows the file through the rename, so it now refers to history.log, while
    // the old one referred to the replaced file. release() keeps `tmp` from closing it on return.
    fd_ = tmp->release();
    end_ = written;
    fileRecords_ = count_;
}

// Works in three steps: encode the ring under the lock, write and sync the copy without it, then
// retake the lock to add late events and swap the files.
void History::trimFile() {
    std::string bytes;
    std::string dir;
    std::uint64_t version = 0;
    std::uint64_t serial = 0;
    std::uint64_t records = 0;
    {
        std::lock_guard lk(mu_);
        // Exactly 100,000 records are left alone; 100,001 start a rewrite. An empty dir_ means
        // there is no known folder in which to create the copy.
        if (fd_ < 0 || fileRecords_ <= kTrimAtRecords || dir_.empty()) return;
        try {
            bytes.reserve(end_ / 2);
            bytes.assign(logfile::kMagic);
            for (std::uint64_t i = 0; i < count_; ++i) {
                const Event& e = eventLocked(i);
                encodeRecord(bytes, e.time, e.kind, e.from(), e.to());
            }
            dir = dir_;
        } catch (const std::bad_alloc&) {
            return;  // tried again after the next batch
        }
        // Taken under the same lock as the copy, so these three values describe exactly the events
        // encoded in `bytes`.
        version = version_;
        serial = fileSerial_;
        records = count_;
    }
    tarnix::Status st;
    tarnix::Result<tarnix::Fd> dirFd = tarnix::openPrivateDir(dir);
    tarnix::Result<tarnix::Fd> tmp = dirFd ? tarnix::createTmpAt(dirFd->get(), kTmpName)
                                           : tarnix::Result<tarnix::Fd>(dirFd.error());
    if (!tmp) st = tmp.error();
    if (st) st = tarnix::writeAll(tmp->get(), bytes);
    if (st && ::fsync(tmp->get()) != 0) st = lastErrno();
    bool done = false;
    if (st) {
        std::lock_guard lk(mu_);
        // Each push adds one to version_, so the difference is the number of events missing from
        // the copy. If it exceeds count_, the ring no longer holds all of them.
        const std::uint64_t since = version_ - version;
        if (serial != fileSerial_ || fd_ < 0 || since > count_) {
            // Opened anew, closed, or the ring turned over meanwhile: the
            // copy is no good; the next batch tries again.
        } else {
            std::string more;
            try {
                // The missing events are the newest ones. With 50,000 copied and 3 pushed since,
                // indices 49,997 to 49,999 are encoded and the new file holds 50,003 records.
                for (std::uint64_t i = count_ - since; i < count_; ++i) {
                    const Event& e = eventLocked(i);
                    encodeRecord(more, e.time, e.kind, e.from(), e.to());
                }
                // Continues at the temporary file's current offset, directly behind `bytes`. The
                // lock stays held until the swap, so no append can go to the old file in between.
                st = tarnix::writeAll(tmp->get(), more);
            } catch (const std::bad_alloc&) {
                st = tarnix::Error::OutOfMemory;
            }
            if (st && ::renameat(dirFd->get(), kTmpName, dirFd->get(), kFileName) != 0)
                st = lastErrno();
            if (st) {
                ::close(fd_);
                fd_ = tmp->release();
                end_ = bytes.size() + more.size();
                fileRecords_ = records + since;
                done = true;
            }
        }
    }
    if (done) return;
    if (tmp) {
        tmp->reset();
        (void)tarnix::removeAt(dirFd->get(), kTmpName);
    }
    // Success without `done` means the copy was merely outdated, which is neither logged nor
    // counted as a failure.
    if (st) return;
    bool first = false;
    {
        std::lock_guard lk(mu_);
        // Sets the flag and reads its old value in one step under the lock, so only the first
        // failure is logged.
        first = !std::exchange(trimFailed_, true);
    }
    if (first) tlog::warn("history: cannot rewrite history.log: ", st.error());
}

tarnix::Status History::record(Kind kind, std::string_view from, std::string_view to) {
    const std::uint64_t now = clock_();
    // Hashed before the lock is taken, so that other threads do not wait for it, then used for
    // both the repeat test and the push.
    const std::uint64_t fromHash = pathHash(from);
    const std::uint64_t toHash = pathHash(to);
    tarnix::Status appendErr;
    {
        std::lock_guard lk(mu_);
        if (count_ > 0) {
            const Event& newest = eventLocked(count_ - 1);
            const std::uint64_t age = tarnix::elapsedSince(now, newest.time);  // clock went back: 0
            // The cheap comparisons come first; the bytes are compared last because equal hashes
            // do not prove equal paths. A dropped repeat does not renew the window: identical
            // events at 0, 1,500 and 3,000 ms store the first and third.
            if (newest.kind == kind && newest.fromHash == fromHash && newest.toHash == toHash &&
                age <= kRepeatWindowMs && newest.from() == from && newest.to() == to) {
                return {};
            }
        }
        // Memory comes first: if the push fails, nothing is written to the file. The reverse can
        // happen, and an event whose append failed stays in the ring, where a later trim can still
        // save it.
        if (tarnix::Status ps = pushHashedLocked(now, kind, from, fromHash, to, toHash); !ps)
            return ps;
        if (fd_ < 0) return {};
        tarnix::Status ws;
        std::string buf;
        try {
            encodeRecord(buf, now, kind, from, to);
            // Writes at end_ rather than at the physical end of the file, so bytes left by a
            // failed append are overwritten.
            ws = writeAt(fd_, buf, end_);
        } catch (const std::bad_alloc&) {
            ws = tarnix::Error::OutOfMemory;
        }
        if (ws) {
            // Advanced only after a complete write, so end_ stays on a record boundary.
            end_ += buf.size();
            ++fileRecords_;
            return {};
        }
        // Cut a partly written record off again, so that the file ends with
        // valid data even when no later append overwrites the torn bytes.
        (void)truncateTo(fd_, end_);
        // Counts every failure but lets only the first reach the warning. The caller still gets
        // success, because the event is in memory.
        if (appendFailures_++ > 0) return {};
        appendErr = ws;
    }
    tlog::warn("history: append failed: ", appendErr.error());
    return {};
}

tarnix::Status History::pushLocked(std::uint64_t timeMs, Kind kind, std::string_view from,
                                   std::string_view to) {
    // Hashes the paths afresh, so events loaded from disk do not depend on the hashes stored
    // there.
    return pushHashedLocked(timeMs, kind, from, pathHash(from), to, pathHash(to));
}

tarnix::Status History::pushHashedLocked(std::uint64_t timeMs, Kind kind, std::string_view from,
                                         std::uint64_t fromHash, std::string_view to,
                                         std::uint64_t toHash) {
    // The lengths are kept in 32-bit fields; a larger total is refused here instead of being cut
    // by the casts below.
    if (from.size() + to.size() > UINT32_MAX) return tarnix::Error::OutOfMemory;
    Event e;
    try {
        // All allocation happens before head_, count_ or a slot changes, so running out of memory
        // leaves the held events as they were.
        if (ring_.empty()) ring_.resize(kCapacity);
        if (!from.empty() || !to.empty()) {
            // An empty side may come without storage (null data), which
            // memcpy must never see, even for no bytes.
            e.bytes_.reset(new char[from.size() + to.size()]);
            if (!from.empty()) std::memcpy(e.bytes_.get(), from.data(), from.size());
            if (!to.empty()) std::memcpy(e.bytes_.get() + from.size(), to.data(), to.size());
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    e.fromLen_ = static_cast<std::uint32_t>(from.size());
    e.toLen_ = static_cast<std::uint32_t>(to.size());
    e.time = timeMs;
    e.fromHash = fromHash;
    e.toHash = toHash;
    e.kind = kind;
    std::uint64_t slot;
    if (count_ < kCapacity) {
        slot = (head_ + count_) % kCapacity;
        ++count_;
    } else {
        // When full, the oldest slot is reused and head_ moves on. With head_ 0, slot 0 gets the
        // new event and head_ becomes 1, so index 49,999 maps to (1 + 49,999) % 50,000 = 0, the
        // newest.
        slot = head_;
        head_ = (head_ + 1) % kCapacity;
    }
    // The move assignment also frees the paths of the event that was in the slot.
    ring_[slot] = std::move(e);
    ++version_;
    return {};
}

tarnix::Result<std::optional<Resolution>> History::resolveLocked(std::string_view path) const {
    try {
        Resolution r;
        r.path.assign(path);
        // Oldest first, so each rename applies to the path left by the earlier ones: /a to /b,
        // then /b to /c, takes /a to /c in 2 hops. Unmatched events use up no hops.
        for (std::uint64_t i = 0; i < count_ && r.hops < kMaxHops; ++i) {
            const Event& e = eventLocked(i);
            switch (e.kind) {
                case Kind::Create:
                    if (e.to() != r.path) continue;
                    // A file created again at a deleted path makes the path live once more.
                    r.deleted = false;
                    break;
                case Kind::Rename: {
                    if (!atOrUnder(r.path, e.from())) continue;
                    std::string moved(e.to());
                    // Keeps the part below a renamed folder: for /d renamed to /e, the path /d/x
                    // becomes "/e" plus the text from position 2, giving /e/x.
                    moved.append(r.path, e.from().size());
                    r.path = std::move(moved);
                    r.deleted = false;
                    break;
                }
                case Kind::Delete:
                    if (!atOrUnder(r.path, e.from())) continue;
                    r.deleted = true;
                    break;
            }
            ++r.hops;
        }
        // No match gives an empty optional, so callers can tell a path without events from one
        // that was deleted.
        if (r.hops == 0) return std::optional<Resolution>{};
        return std::optional<Resolution>{std::move(r)};
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
}

tarnix::Result<std::string> History::lineageJson(std::string_view path) const {
    try {
        std::string out;
        out.reserve(128);
        out.push_back('[');
        std::string current(path);
        std::lock_guard lk(mu_);
        std::uint32_t emitted = 0;
        // Counts down from count_ and reads i - 1, because an unsigned index could not go below
        // zero to end the loop.
        for (std::uint64_t i = count_; i > 0; --i) {
            const Event& e = eventLocked(i - 1);
            bool match = false;
            switch (e.kind) {
                case Kind::Create:
                    match = e.to() == current;
                    break;
                case Kind::Rename:
                    // Matches the new name, as the walk goes back in time; resolveLocked matches
                    // the old one.
                    match = atOrUnder(current, e.to());
                    break;
                case Kind::Delete:
                    match = atOrUnder(current, e.from());
                    break;
            }
            if (!match) continue;
            // The output holds more than the opening bracket only once an object has been written,
            // so the first gets no comma.
            if (out.size() > 1) out.push_back(',');
            out += "{\"ts_ms\":";
            out += std::to_string(e.time);
            out += ",\"kind\":\"";
            out += kindWord(e.kind);
            out += "\",\"from\":";
            json::appendString(out, e.from());
            out += ",\"to\":";
            json::appendString(out, e.to());
            out.push_back('}');
            if (e.kind == Kind::Create) break;  // the file's origin
            if (e.kind == Kind::Rename) {
                // Follow the file back to its earlier name.
                std::string earlier(e.from());
                // The reverse of the forward step: for /d renamed to /e, a current path of /e/x
                // becomes /d/x, and older events are matched against that.
                earlier.append(current, e.to().size());
                current = std::move(earlier);
            }
            if (++emitted >= kMaxLineage) break;
        }
        out.push_back(']');
        return out;
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
}

std::uint64_t History::count() const {
    std::lock_guard lk(mu_);
    return count_;
}

bool History::fileOpen() const {
    std::lock_guard lk(mu_);
    return fd_ >= 0;
}

std::uint64_t History::fileRecords() const {
    std::lock_guard lk(mu_);
    return fileRecords_;
}

void History::clearNames() noexcept {
    // Swapping releases the vector's storage too, which clear() would keep.
    std::vector<NameEntry>().swap(names_.entries);
    names_.version = kNamesStale;
}

}  // namespace tarnix::history
