#include "index/snapshot.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <new>
#include <vector>

#include "core/clock.h"
#include "core/fsutil.h"
#include "index/index.h"
#include "index/renumber.h"
#include "index/varint.h"

// The snapshot writer: the output sink, the serialisation of an index into
// the snapshot format and the commit of a written file. The reader is
// snapshot_read.cpp.

namespace tarnix::snapshot {

using tarnix::Error;
using tarnix::Result;
using tarnix::Status;
namespace ix = tarnix::index;

// ---- Sink ----------------------------------------------------------------------

void Sink::HashDeleter::operator()(XXH64_state_s* s) const noexcept {
    XXH64_freeState(s);
}

Sink::Sink(Sink&&) noexcept = default;
Sink& Sink::operator=(Sink&&) noexcept = default;
Sink::~Sink() = default;

Result<Sink> Sink::toFile(int fd, std::size_t limit) {
    if (fd < 0 || limit == 0) return Error::InvalidArg;
    Sink s;
    s.buffer_.reset(static_cast<std::uint8_t*>(std::malloc(limit)));
    s.hash_.reset(XXH64_createState());
    if (!s.buffer_ || !s.hash_) return Error::OutOfMemory;
    s.capacity_ = s.limit_ = limit;
    s.fd_ = fd;
    s.toFile_ = true;
    return s;
}

Result<Sink> Sink::toMemory(std::size_t capacity) {
    Sink s;
    s.buffer_.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(capacity, 1))));
    s.hash_.reset(XXH64_createState());
    if (!s.buffer_ || !s.hash_) return Error::OutOfMemory;
    s.capacity_ = capacity;
    return s;
}

void Sink::startHashing() noexcept {
    XXH64_reset(hash_.get(), 0);
    hashing_ = true;
    hashedUpTo_ = used_;
}

// Hashing runs over the buffer in large pieces, when it is written out or the
// digest is asked for, rather than once per small write.
void Sink::hashPending() noexcept {
    if (hashing_ && used_ > hashedUpTo_) {
        XXH64_update(hash_.get(), buffer_.get() + hashedUpTo_, used_ - hashedUpTo_);
    }
    hashedUpTo_ = used_;
}

std::uint64_t Sink::digest() noexcept {
    hashPending();
    return hashing_ ? XXH64_digest(hash_.get()) : 0;
}

Status Sink::flush() {
    if (!toFile_ || used_ == 0) return {};
    hashPending();
    Status s = tarnix::writeAll(fd_, {reinterpret_cast<const char*>(buffer_.get()), used_});
    used_ = 0;
    hashedUpTo_ = 0;
    return s;
}

Status Sink::writeSlow(const std::uint8_t* bytes, std::size_t n) {
    if (toFile_) {
        if (used_ + n > limit_) {
            if (auto s = flush(); !s) return s;
        }
        if (n >= limit_) {
            if (hashing_) XXH64_update(hash_.get(), bytes, n);
            if (auto s = tarnix::writeAll(fd_, {reinterpret_cast<const char*>(bytes), n}); !s)
                return s;
            total_ += n;
            return {};
        }
    } else {
        std::size_t cap = capacity_;
        while (cap - used_ < n) {
            const std::size_t step = cap / 2 + 128;
            if (cap > std::numeric_limits<std::size_t>::max() - step) return Error::OutOfMemory;
            cap += step;
        }
        auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer_.get(), cap));
        if (!grown) return Error::OutOfMemory;
        (void)buffer_.release();
        buffer_.reset(grown);
        capacity_ = cap;
    }
    std::memcpy(buffer_.get() + used_, bytes, n);
    used_ += n;
    total_ += n;
    return {};
}

Status Sink::zeros(std::size_t n) {
    static constexpr std::array<std::uint8_t, 4096> kZero{};
    while (n > 0) {
        const std::size_t k = std::min(n, kZero.size());
        if (auto s = write(kZero.data(), k); !s) return s;
        n -= k;
    }
    return {};
}

Result<Image> Sink::takeImage() {
    if (toFile_) return Error::InvalidArg;
    if (used_ < capacity_ && used_ != 0) {
        if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(buffer_.get(), used_))) {
            (void)buffer_.release();
            buffer_.reset(shrunk);
            capacity_ = used_;
        }  // a failed shrink keeps the larger buffer, which is just as good
    }
    Image img{std::move(buffer_), used_};
    used_ = capacity_ = 0;
    hashedUpTo_ = 0;
    return img;
}

// ---- serialising ---------------------------------------------------------------

namespace {

// The layers of an index, active first.
std::vector<const ix::Index*> layersOf(const ix::Index& index) {
    std::vector<const ix::Index*> layers;
    for (const ix::Index* l = &index; l; l = l->frozen()) layers.push_back(l);
    return layers;
}

// Decodes a base list checked as index reading does (ids ascending, at most
// one byte each, no overflow); a malformed list reads as empty.
void decodeBaseList(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& out) {
    out.clear();
    std::size_t pos = 0;
    const auto count = varint::read(bytes, pos);
    if (!count || *count == 0 || *count > bytes.size() - pos) return;
    out.resize(*count);
    std::uint64_t running = 0;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto d = varint::read(bytes, pos);
        if (!d || (i > 0 && *d == 0)) return out.clear();
        running += *d;
        if (running > std::numeric_limits<std::uint32_t>::max()) return out.clear();
        out[i] = static_cast<std::uint32_t>(running);
    }
}

// Writes one section: pads to 8, notes its offset, runs `body`, notes its length.
template <class F>
Status section(Sink& sink, Header& h, std::size_t no, F&& body) {
    if (auto s = sink.padTo8(); !s) return s;
    h.sections[no].offset = sink.total();
    if (auto s = body(); !s) return s;
    h.sections[no].length = sink.total() - h.sections[no].offset;
    return {};
}

template <class T>
Status writeArray(Sink& sink, std::span<const T> items) {
    return sink.write(items.data(), items.size_bytes());
}

// One list in the file's encoding (its count, then the differences between
// ids), encoded in pieces through `buf`: a list of a million ids would
// otherwise take five megabytes more while the whole index is held.
class ListWriter {
  public:
    ListWriter(Sink& sink, std::vector<std::uint8_t>& buf, std::uint32_t count)
        : sink_(sink), buf_(buf), len_(varint::put(buf.data(), count)) {}
    Status put(std::span<const std::uint32_t> ids) {
        for (const std::uint32_t id : ids) {
            if (len_ > buf_.size() - varint::kMaxBytes) {
                if (auto s = sink_.write(buf_.data(), len_); !s) return s;
                len_ = 0;
            }
            len_ += varint::put(buf_.data() + len_, id - prev_);
            prev_ = id;
        }
        return {};
    }
    Status finish() { return sink_.write(buf_.data(), len_); }

  private:
    Sink& sink_;
    std::vector<std::uint8_t>& buf_;
    std::size_t len_;
    std::uint32_t prev_ = 0;
};

// One key family (trigram or bigram): keys of the base and of every layer,
// once each and ascending; per key the merged live list; then the offsets.
template <class K, class MapOf>
Status writeKeyFamily(Sink& sink, Header& h, const ix::Index& index,
                      const std::vector<const ix::Index*>& layers, std::span<const K> baseKeys,
                      std::span<const std::uint32_t> baseOffsets,
                      std::span<const std::uint8_t> baseLists, MapOf mapOf, std::size_t keysNo,
                      std::size_t listsNo, std::size_t offsetsNo, std::uint64_t& postings,
                      const ix::Renumbering* renumber) {
    constexpr std::uint32_t kNoBase = std::numeric_limits<std::uint32_t>::max();

    // The base's keys with their positions, ascending (a file's keys already
    // are; anything else is sorted, the first of equal keys kept).
    std::vector<std::pair<K, std::uint32_t>> base;
    base.reserve(baseKeys.size());
    for (std::size_t i = 0; i < baseKeys.size(); ++i)
        base.emplace_back(baseKeys[i], static_cast<std::uint32_t>(i));
    if (!std::is_sorted(baseKeys.begin(), baseKeys.end())) {
        std::stable_sort(base.begin(), base.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<K> layerKeys;
    for (const ix::Index* l : layers) {
        mapOf(l->delta()).forEach([&](K key, const ix::ListHead&) { layerKeys.push_back(key); });
    }
    std::sort(layerKeys.begin(), layerKeys.end());
    layerKeys.erase(std::unique(layerKeys.begin(), layerKeys.end()), layerKeys.end());

    std::vector<K> keys;
    std::vector<std::uint32_t> baseAt;  // per key: its base position, or kNoBase
    keys.reserve(base.size() + layerKeys.size());
    baseAt.reserve(base.size() + layerKeys.size());
    for (std::size_t i = 0, j = 0; i < base.size() || j < layerKeys.size();) {
        if (j == layerKeys.size() || (i < base.size() && base[i].first <= layerKeys[j])) {
            const K key = base[i].first;
            keys.push_back(key);
            baseAt.push_back(base[i].second);
            if (j < layerKeys.size() && layerKeys[j] == key) ++j;
            while (i < base.size() && base[i].first == key) ++i;
        } else {
            keys.push_back(layerKeys[j++]);
            baseAt.push_back(kNoBase);
        }
    }
    base = {};
    layerKeys = {};

    if (auto s = section(sink, h, keysNo, [&] { return writeArray<K>(sink, keys); }); !s) return s;

    bool anyDead = false;
    for (const ix::Index* l : layers) anyDead = anyDead || l->delta().dead.count() != 0;

    std::vector<std::uint32_t> offsets;
    offsets.reserve(keys.empty() ? 0 : keys.size() + 1);
    std::vector<std::vector<std::uint32_t>> sources(layers.size() + 1);
    std::vector<std::uint32_t> merged;
    std::vector<std::uint8_t> encoded(64 * 1024);
    std::vector<std::uint32_t> piece(16 * 1024);
    const auto lists = [&]() -> Status {
        const std::uint64_t start = sink.total();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::uint64_t at = sink.total() - start;
            if (at > std::numeric_limits<std::uint32_t>::max()) return Error::OutOfMemory;
            offsets.push_back(static_cast<std::uint32_t>(at));

            // A key of one layer alone, with nothing to leave out (a first
            // walk's compaction): its list is read and written in pieces
            // rather than decoded whole, which for a key every entry carries
            // would take four bytes an entry beside the index.
            const ix::ListHead* single = nullptr;
            const ix::Index* singleLayer = nullptr;
            if (baseAt[k] == kNoBase && !anyDead && !renumber) {
                for (const ix::Index* l : layers) {
                    const ix::ListHead* head = mapOf(l->delta()).find(keys[k]);
                    if (!head || head->count == 0) continue;
                    single = single ? nullptr : head;
                    singleLayer = l;
                    if (!single) break;
                }
            }
            if (single) {
                const ix::PostingPool& pool = singleLayer->delta().postings;
                ListWriter out(sink, encoded, single->count);
                ix::PostingPool::Cursor from;
                std::size_t got = 0;
                for (std::uint32_t left = single->count; left > 0; left -= got) {
                    got = pool.decodeSome(*single, from, piece);
                    if (got == 0) break;
                    if (auto s = out.put({piece.data(), got}); !s) return s;
                }
                postings += single->count;
                if (auto s = out.finish(); !s) return s;
                continue;
            }

            // The key's lists: base first, then each layer's.
            std::size_t nonEmpty = 0;
            const std::vector<std::uint32_t>* only = nullptr;
            sources[0].clear();
            if (baseAt[k] != kNoBase) {
                const std::size_t i = baseAt[k];
                if (i + 1 < baseOffsets.size() && baseOffsets[i] <= baseOffsets[i + 1] &&
                    baseOffsets[i + 1] <= baseLists.size()) {
                    decodeBaseList(
                        baseLists.subspan(baseOffsets[i], baseOffsets[i + 1] - baseOffsets[i]),
                        sources[0]);
                }
            }
            for (std::size_t l = 0; l < layers.size(); ++l) {
                auto& out = sources[l + 1];
                out.clear();
                const ix::ListHead* head = mapOf(layers[l]->delta()).find(keys[k]);
                if (!head || head->count == 0) continue;
                out.resize(head->count);
                layers[l]->delta().postings.decode(*head, out);
            }
            for (const auto& src : sources) {
                if (src.empty()) continue;
                ++nonEmpty;
                only = &src;
            }

            // One ascending list without duplicates or dead ids.
            const std::vector<std::uint32_t>* ids = only;
            if (nonEmpty > 1 || (nonEmpty == 1 && (anyDead || renumber))) {
                merged.clear();
                std::vector<std::size_t> pos(sources.size(), 0);
                std::uint32_t prev = 0;
                for (;;) {
                    std::size_t best = sources.size();
                    for (std::size_t s = 0; s < sources.size(); ++s) {
                        if (pos[s] < sources[s].size() &&
                            (best == sources.size() ||
                             sources[s][pos[s]] < sources[best][pos[best]]))
                            best = s;
                    }
                    if (best == sources.size()) break;
                    const std::uint32_t id = sources[best][pos[best]++];
                    if (id <= prev) continue;  // a duplicate (or a list out of order)
                    prev = id;
                    if (anyDead && index.isDead(id)) continue;
                    if (renumber) {
                        // A record left out leaves its lists; the others
                        // keep their order under their new ids.
                        const std::uint32_t now = renumber->map(id);
                        if (now != 0) merged.push_back(now);
                        continue;
                    }
                    merged.push_back(id);
                }
                ids = &merged;
            }

            const std::size_t n = ids ? ids->size() : 0;
            ListWriter out(sink, encoded, static_cast<std::uint32_t>(n));
            if (n != 0) {
                if (auto s = out.put(*ids); !s) return s;
            }
            postings += n;
            if (auto s = out.finish(); !s) return s;
        }
        if (!keys.empty()) {
            const std::uint64_t end = sink.total() - start;
            if (end > std::numeric_limits<std::uint32_t>::max()) return Error::OutOfMemory;
            offsets.push_back(static_cast<std::uint32_t>(end));
        }
        return {};
    };
    if (auto s = section(sink, h, listsNo, lists); !s) return s;
    return section(sink, h, offsetsNo, [&] { return writeArray<std::uint32_t>(sink, offsets); });
}

// ---- the path table ------------------------------------------------------------

// 12 bytes an entry (a pair would be padded to 16): the table is made while
// the whole index is held, at the compaction's peak.
#pragma pack(push, 4)
struct PathEntry {
    std::uint64_t hash;
    std::uint32_t id;
    bool operator<(const PathEntry& o) const noexcept {
        return hash != o.hash ? hash < o.hash : id < o.id;
    }
};
#pragma pack(pop)
static_assert(sizeof(PathEntry) == 12);

// f(PathEntry) for every live id up to `last` whose path can be formed, in
// id order, under the id it is written with (idOf); stops at f's first error.
template <class Live, class IdOf, class F>
Status forEachPath(const ix::Index& index, std::uint32_t last, const Live& live, const IdOf& idOf,
                   F&& f) {
    std::array<char, ix::kPathMax> buf;
    const ix::PathHashFn hash = index.pathHasher();
    for (std::uint32_t id = 1; id <= last && id != 0; ++id) {
        if (!live(id)) continue;
        const auto path = index.writePath(id, buf);
        if (!path) continue;
        if (auto s = f(PathEntry{hash(ix::trimTrailingSlashes(*path)), idOf(id)}); !s) return s;
    }
    return {};
}

// Pairs a bucket of the scratch file collects before they are written out,
// and the pairs a bucket is meant to hold (there are at most 256 buckets).
constexpr std::size_t kPathBlock = 512;
constexpr std::size_t kPathsPerBucket = 4096;
constexpr unsigned kMaxBucketBits = 8;

Status readExactly(int fd, void* into, std::size_t n, std::uint64_t offset) {
    const auto got = tarnix::preadAll(fd, {static_cast<char*>(into), n}, offset);
    if (!got) return got.error();
    return *got == n ? Status{} : Status{Error::IoError};
}

Status writeBytes(int fd, const void* bytes, std::size_t n, std::uint64_t offset) {
    return tarnix::pwriteAll(fd, {static_cast<const char*>(bytes), n}, offset);
}

// The path sections, hashes then ids, both in (hash, id) order. Without a
// scratch file every pair is held and sorted at once. With one, the pairs go
// to the file in blocks by the top bits of their hash as they are made, and
// each bucket is read back, sorted and written alone, its ids put back in
// the file for the second section: the writer holds a block per bucket and
// one bucket rather than 12 bytes an entry beside the index it writes.
template <class Live, class IdOf>
Status writePathTable(Sink& sink, Header& h, const ix::Index& index, std::uint32_t last,
                      std::size_t expected, const Live& live, const IdOf& idOf, int scratchFd) {
    if (scratchFd < 0) {
        std::vector<PathEntry> paths;
        paths.reserve(expected);
        (void)forEachPath(index, last, live, idOf, [&](const PathEntry& e) -> Status {
            paths.push_back(e);
            return {};
        });
        std::sort(paths.begin(), paths.end());
        const auto hashes = [&]() -> Status {
            for (const auto& p : paths) {
                const std::uint64_t hash = p.hash;
                if (auto s = sink.write(&hash, sizeof hash); !s) return s;
            }
            return {};
        };
        const auto ids = [&]() -> Status {
            for (const auto& p : paths) {
                const std::uint32_t id = p.id;
                if (auto s = sink.write(&id, sizeof id); !s) return s;
            }
            return {};
        };
        if (auto s = section(sink, h, section::path_hashes, hashes); !s) return s;
        return section(sink, h, section::path_ids, ids);
    }

    unsigned bits = 0;
    while (bits < kMaxBucketBits && (kPathsPerBucket << bits) < expected) ++bits;
    const std::size_t buckets = std::size_t{1} << bits;
    const auto bucketOf = [bits](std::uint64_t hash) -> std::size_t {
        return bits == 0 ? 0 : static_cast<std::size_t>(hash >> (64 - bits));
    };
    struct Block {
        std::uint64_t offset;
        std::uint32_t count;
    };
    std::vector<std::vector<Block>> blocks(buckets);
    std::vector<std::size_t> sizes(buckets, 0);
    std::vector<std::uint32_t> filled(buckets, 0);
    std::vector<PathEntry> pending(buckets * kPathBlock);
    std::uint64_t end = 0;
    const auto spill = [&](std::size_t b) -> Status {
        if (filled[b] == 0) return {};
        const std::size_t n = filled[b];
        if (auto s = writeBytes(scratchFd, &pending[b * kPathBlock], n * sizeof(PathEntry), end);
            !s) {
            return s;
        }
        blocks[b].push_back(Block{end, static_cast<std::uint32_t>(n)});
        end += n * sizeof(PathEntry);
        filled[b] = 0;
        return {};
    };
    Status made = forEachPath(index, last, live, idOf, [&](const PathEntry& e) -> Status {
        const std::size_t b = bucketOf(e.hash);
        pending[b * kPathBlock + filled[b]++] = e;
        ++sizes[b];
        return filled[b] == kPathBlock ? spill(b) : Status{};
    });
    for (std::size_t b = 0; made && b < buckets; ++b) made = spill(b);
    if (!made) return made;
    pending = {};

    std::vector<PathEntry> bucket;
    std::vector<std::uint32_t> ids;
    const std::uint64_t idsAt = end;
    const auto hashes = [&]() -> Status {
        for (std::size_t b = 0; b < buckets; ++b) {
            bucket.resize(sizes[b]);
            std::size_t at = 0;
            for (const Block& k : blocks[b]) {
                if (auto s =
                        readExactly(scratchFd, &bucket[at], k.count * sizeof(PathEntry), k.offset);
                    !s) {
                    return s;
                }
                at += k.count;
            }
            std::sort(bucket.begin(), bucket.end());
            ids.resize(bucket.size());
            for (std::size_t i = 0; i < bucket.size(); ++i) {
                const std::uint64_t hash = bucket[i].hash;
                if (auto s = sink.write(&hash, sizeof hash); !s) return s;
                ids[i] = bucket[i].id;
            }
            if (auto s = writeBytes(scratchFd, ids.data(), ids.size() * sizeof(std::uint32_t), end);
                !s) {
                return s;
            }
            end += ids.size() * sizeof(std::uint32_t);
        }
        return {};
    };
    if (auto s = section(sink, h, section::path_hashes, hashes); !s) return s;
    bucket = {};
    const auto idsSection = [&]() -> Status {
        ids.resize(16384);
        for (std::uint64_t at = idsAt; at < end;) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(end - at, ids.size() * sizeof(std::uint32_t)));
            if (auto s = readExactly(scratchFd, ids.data(), n, at); !s) return s;
            if (auto s = sink.write(ids.data(), n); !s) return s;
            at += n;
        }
        return {};
    };
    return section(sink, h, section::path_ids, idsSection);
}

Result<Header> serializeBody(Sink& sink, const ix::Index& index, std::uint64_t generation,
                             const Blobs& blobs, int scratchFd, const ix::Renumbering* renumber) {
    if (sink.total() != 0) return Error::InvalidArg;
    Header h{};
    h.written_ms = tarnix::realtimeMs();
    const std::uint32_t last = index.lastId();
    if (last == std::numeric_limits<std::uint32_t>::max()) return Error::OutOfMemory;

    if (auto s = sink.zeros(kHeaderBytes); !s) return s.error();
    sink.startHashing();

    if (renumber && renumber->oldLast() != last) return Error::InvalidArg;
    // The records written: the live ones, or with a new numbering the ones it keeps.
    const auto liveRecord = [&](std::uint32_t id) -> const ix::Record* {
        const ix::Record* r = index.getRaw(id);
        if (!r || r->kind == ix::Kind::free || index.isDead(id)) return nullptr;
        return renumber && renumber->map(id) == 0 ? nullptr : r;
    };
    const auto idOf = [&](std::uint32_t id) { return renumber ? renumber->map(id) : id; };

    // Names, in id order; kinds counted; top-level ids collected.
    std::vector<std::uint32_t> topLevel;
    auto names = [&]() -> Status {
        for (std::uint32_t id = 1; id <= last && id != 0; ++id) {
            const ix::Record* r = liveRecord(id);
            if (!r) {
                ++h.dead_slots;
                continue;
            }
            const std::string_view name = index.name(*r);
            if (auto s = sink.write(name.data(), name.size()); !s) return s;
            switch (r->kind) {
                case ix::Kind::file:
                    ++h.file_count;
                    break;
                case ix::Kind::directory:
                    ++h.directory_count;
                    break;
                case ix::Kind::symlink:
                    ++h.symlink_count;
                    break;
                case ix::Kind::package:
                    ++h.package_count;
                    break;
                case ix::Kind::free:
                    break;
            }
            if (r->parent == 0) topLevel.push_back(idOf(id));
        }
        return {};
    };
    if (auto s = section(sink, h, section::names, names); !s) return s.error();
    // A file name offset has 31 bits.
    if (h.sections[section::names].length >= ix::kDeltaName) return Error::OutOfMemory;

    // Records, with name offsets into the names just written.
    auto records = [&]() -> Status {
        if (auto s = sink.write(&ZERO_RECORD, sizeof ZERO_RECORD); !s) return s;
        std::uint32_t nameOff = 0;
        for (std::uint32_t id = 1; id <= last && id != 0; ++id) {
            const ix::Record* r = liveRecord(id);
            if (!r) {
                if (renumber) continue;  // no slot: the ids after it move down
                if (auto s = sink.write(&ZERO_RECORD, sizeof ZERO_RECORD); !s) return s;
                continue;
            }
            RecordEntry e = *r;
            e.parent = idOf(e.parent);
            e.name_off = nameOff;
            e.name_len = static_cast<std::uint16_t>(index.name(*r).size());
            nameOff += e.name_len;
            if (auto s = sink.write(&e, sizeof e); !s) return s;
        }
        return {};
    };
    if (auto s = section(sink, h, section::records, records); !s) return s.error();
    h.record_slots = (renumber ? renumber->kept() : last) + 1;
    if (renumber) h.dead_slots = 0;

    if (auto s = section(sink, h, section::top_level,
                         [&] { return writeArray<std::uint32_t>(sink, topLevel); });
        !s) {
        return s.error();
    }
    h.top_level_count = static_cast<std::uint32_t>(topLevel.size());
    topLevel = {};

    const auto layers = layersOf(index);
    const snapshot::View& base = index.base();
    if (auto s = writeKeyFamily<std::uint32_t>(
            sink, h, index, layers, base.trigramKeys, base.trigramOffsets, base.trigramLists,
            [](const ix::Layer& l) -> const ix::TrigramMap& { return l.trigrams; },
            section::trigram_keys, section::trigram_lists, section::trigram_offsets,
            h.trigram_postings, renumber);
        !s) {
        return s.error();
    }
    if (auto s = writeKeyFamily<std::uint16_t>(
            sink, h, index, layers, base.bigramKeys, base.bigramOffsets, base.bigramLists,
            [](const ix::Layer& l) -> const ix::BigramMap& { return l.bigrams; },
            section::bigram_keys, section::bigram_lists, section::bigram_offsets, h.bigram_postings,
            renumber);
        !s) {
        return s.error();
    }

    // Path table: (hash, id) of every live record whose path can be formed.
    if (auto s = writePathTable(sink, h, index, last, h.record_slots - 1 - h.dead_slots, liveRecord,
                                idOf, scratchFd);
        !s) {
        return s.error();
    }

    const auto bytes = [&](std::size_t no, const void* p, std::size_t n) {
        return section(sink, h, no, [&] { return sink.write(p, n); });
    };
    std::vector<RecentEntry> recents(index.recents().begin(), index.recents().end());
    if (renumber) {
        for (RecentEntry& r : recents) r.id = renumber->map(r.id);
        std::erase_if(recents, [](const RecentEntry& r) { return r.id == 0; });
    }
    if (auto s = bytes(section::recents, recents.data(), recents.size() * sizeof(RecentEntry)); !s)
        return s.error();
    if (auto s = bytes(section::cursor, blobs.cursor.data(), blobs.cursor.size()); !s)
        return s.error();
    if (auto s = bytes(section::repos, blobs.repos.data(), blobs.repos.size()); !s)
        return s.error();
    if (auto s = bytes(section::tags, blobs.tags.data(), blobs.tags.size()); !s) return s.error();
    if (auto s = sink.padTo8(); !s) return s.error();

    h.magic = MAGIC;
    h.version = kVersion;
    h.generation = generation;
    h.payload_length = sink.total() - kHeaderBytes;
    h.payload_hash = sink.digest();
    return h;
}

}  // namespace

Result<Header> serialize(Sink& sink, const ix::Index& index, std::uint64_t generation,
                         const Blobs& blobs, int scratchFd, const ix::Renumbering* renumber) {
    try {
        return serializeBody(sink, index, generation, blobs, scratchFd, renumber);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    } catch (const std::length_error&) {
        return Error::OutOfMemory;
    }
}

Result<Image> build(const ix::Index& index, std::uint64_t generation, const Blobs& blobs,
                    const ix::Renumbering* renumber) {
    // Room for what the index holds, so that the buffer seldom grows: a fixed
    // part, per id its record, path entry and a little slack, the names, keys
    // and postings, and the blobs.
    const auto add = [](std::uint64_t a, std::uint64_t b) {
        return a > std::numeric_limits<std::uint64_t>::max() - b
                   ? std::numeric_limits<std::uint64_t>::max()
                   : a + b;
    };
    const auto mul = [](std::uint64_t a, std::uint64_t b) {
        return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b
                   ? std::numeric_limits<std::uint64_t>::max()
                   : a * b;
    };
    std::uint64_t nameBytes = index.base().names.size();
    std::uint64_t triKeys = index.base().trigramKeys.size();
    std::uint64_t biKeys = index.base().bigramKeys.size();
    for (const ix::Index* l = &index; l; l = l->frozen()) {
        nameBytes = add(nameBytes, l->delta().names.size());
        triKeys = add(triKeys, l->delta().trigrams.size());
    }
    biKeys = std::min<std::uint64_t>(add(biKeys, 65536), 65536);
    std::uint64_t estimate = 4948;
    estimate = add(estimate, mul(52, std::uint64_t{index.lastId()} + 1));
    estimate = add(estimate, nameBytes);
    estimate = add(estimate, mul(8, triKeys));
    estimate = add(estimate, mul(6, biKeys));
    estimate = add(estimate, mul(4, index.postingTotal()));
    estimate = add(estimate, blobs.cursor.size());
    estimate = add(estimate, blobs.repos.size());
    estimate = add(estimate, blobs.tags.size());
    if (estimate > std::numeric_limits<std::size_t>::max() / 2) return Error::OutOfMemory;

    auto sink = Sink::toMemory(static_cast<std::size_t>(estimate));
    if (!sink) return sink.error();
    auto header = serialize(*sink, index, generation, blobs, -1, renumber);
    if (!header) return header.error();
    auto image = sink->takeImage();
    if (!image) return image.error();
    std::memcpy(image->bytes.get(), &*header, sizeof(Header));
    return image;
}

Result<std::uint64_t> writeTmp(int dirfd, const ix::Index& index, std::uint64_t generation,
                               const Blobs& blobs, const ix::Renumbering* renumber) {
    auto fd = tarnix::createTmpAt(dirfd, kTmpName);
    if (!fd) return fd.error();
    const auto written = [&]() -> Result<std::uint64_t> {
        Header header;
        std::uint64_t length = 0;
        {
            auto sink = Sink::toFile(fd->get());
            if (!sink) return sink.error();
            // Unnamed and gone once closed; without O_TMPFILE support the
            // path table is sorted in memory instead.
            const tarnix::Fd scratch(
                ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
            auto h = serialize(*sink, index, generation, blobs, scratch.get(), renumber);
            if (!h) return h.error();
            if (auto s = sink->flush(); !s) return s.error();
            header = *h;
            length = sink->total();
        }  // the sink's buffer goes before the syncs
        if (auto s = tarnix::pwriteAll(fd->get(),
                                       {reinterpret_cast<const char*>(&header), sizeof header}, 0);
            !s) {
            return s.error();
        }
        if (::fsync(fd->get()) != 0) return tarnix::errorFromErrno(errno);
        if (::close(fd->release()) != 0) return tarnix::errorFromErrno(errno);
        if (auto s = tarnix::syncDir(dirfd); !s) return s.error();
        return length;
    }();
    if (!written) {
        fd->reset();
        (void)tarnix::removeAt(dirfd, kTmpName);
    }
    return written;
}

Status checkCommitTargets(int dirfd) {
    for (const char* name : {kFileName, kBakName}) {
        struct stat st {};
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return tarnix::errorFromErrno(errno);
        }
        if (S_ISDIR(st.st_mode)) return Error::IsDir;
        if (!S_ISREG(st.st_mode)) return Error::AccessDenied;
    }
    return {};
}

Status commitTmp(int dirfd) {
    // Never move a folder or anything else but an old snapshot out of the way.
    if (Status s = checkCommitTargets(dirfd); !s) return s;
    if (::renameat(dirfd, kFileName, dirfd, kBakName) != 0 && errno != ENOENT)
        return tarnix::errorFromErrno(errno);
    if (::renameat(dirfd, kTmpName, dirfd, kFileName) != 0) return tarnix::errorFromErrno(errno);
    (void)tarnix::syncDir(dirfd);  // both renames are done; a failed sync cannot undo them
    return {};
}

}  // namespace tarnix::snapshot
