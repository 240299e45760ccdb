/*
 * Tracks repositories by activity, picks the active one, and saves and restores the table as a
 * byte blob. A repository's id is its position in list_ plus one, which is also what index records
 * carry as repo_id, so rows are never removed singly. byRoot_ leads from a root's record id to
 * that id. Touches and file times update the rows, activeRepo compares their decayed scores, and a
 * cacheTime_ of 0 marks its cached answer as void. When record ids change, renumberedRoots must
 * succeed before adoptRenumbered is called.
 */
#include "usage/repo.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/json_escape.h"
#include "core/log.h"

namespace tarnix::repo {
namespace {

// A row is the root id (4 bytes), last activity (8), last touch (8), score bits (4) and a zero
// word (4). serialize, restore and renumberBlob all depend on this layout.
constexpr std::size_t kRowBytes = 28;

// Writes the lowest byte first whatever the machine's byte order: a 32-bit 28 becomes 1C 00 00 00.
template <class T>
void putLe(std::vector<std::uint8_t>& out, T v) {
    for (std::size_t i = 0; i < sizeof v; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads what putLe writes, from the highest byte down. There is no bounds check; the caller must
// ensure that `at` plus the size of T lies within `b`.
template <class T>
T getLe(std::span<const std::uint8_t> b, std::size_t at) {
    T v = 0;
    for (std::size_t i = sizeof v; i-- > 0;) v = static_cast<T>(v << 8 | b[at + i]);
    return v;
}

}  // namespace

std::uint64_t nowMs() noexcept {
    return tarnix::realtimeMs();
}

float decayedScore(const Repo& r, std::uint64_t now) noexcept {
    // A clock that stepped back would make the unsigned difference below wrap to a huge age, so
    // the score is then returned undecayed.
    if (r.last_touch_ms == 0 || now <= r.last_touch_ms) return r.activity_score;
    // The score shrinks by a factor of e per kDecayMs: a score of 2 is worth about 0.74 after that
    // time. The row itself is not changed.
    double x = static_cast<double>(now - r.last_touch_ms) / -kDecayMs;
    return static_cast<float>(std::exp(x) * static_cast<double>(r.activity_score));
}

// Must follow each change in the number of rows. Release order lets a thread that reads the count
// with acquire also see the writes made before it.
void Table::publish() noexcept {
    count_.store(static_cast<std::uint32_t>(list_.size()), std::memory_order_release);
}

bool Table::rootLive(const Index& index, const Repo& r) const noexcept {
    return index.isLive(r.root_id);
}

// Ids start at 1, so id 1 is list_[0]. The pointer holds only until the list grows or is cleared.
const Repo* Table::get(std::uint32_t id) const noexcept {
    if (id == 0 || id > list_.size()) return nullptr;
    return &list_[id - 1];
}

tarnix::Result<std::uint32_t> Table::registerRoot(std::uint32_t rootId) noexcept {
    // Registering a known root again returns its existing id and adds no row.
    if (auto it = byRoot_.find(rootId); it != byRoot_.end()) return it->second;
    try {
        list_.push_back(Repo{0, 0, rootId, 0.0f});
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    // Taken after the push, so the first repository gets id 1.
    auto id = static_cast<std::uint32_t>(list_.size());
    try {
        byRoot_.emplace(rootId, id);
    } catch (const std::bad_alloc&) {
        // Takes the row back so that the list and the map agree; a later attempt gets the same id.
        list_.pop_back();
        return tarnix::Error::OutOfMemory;
    }
    publish();
    cacheTime_ = 0;
    return id;
}

// `recordId` may be any record of a repository, not just its root; its repo_id leads to the row.
void Table::touchId(const Index& index, std::uint32_t recordId, std::uint64_t now) noexcept {
    if (!index.isLive(recordId)) return;
    const tarnix::index::Record* rec = index.getRaw(recordId);
    // The record's repo_id may exceed the table, for instance after a restore that stopped early.
    if (!rec || rec->repo_id == 0 || rec->repo_id > list_.size()) return;
    Repo& r = list_[rec->repo_id - 1];
    // Has to run before last_touch_ms is replaced, since the decay is measured from the old touch.
    // A score of 2 last touched kDecayMs ago becomes about 0.74 + 1 = 1.74.
    r.activity_score = decayedScore(r, now) + 1.0f;
    r.last_touch_ms = now;
    // A file time noted earlier may lie slightly ahead of `now`; the maximum keeps it from moving
    // back.
    r.last_activity_ms = std::max(r.last_activity_ms, now);
    cacheTime_ = 0;
}

void Table::noteFileTime(std::uint32_t repoId, std::uint64_t mtimeMs, std::uint64_t now) noexcept {
    if (repoId == 0 || repoId > list_.size()) return;
    Repo& r = list_[repoId - 1];
    // The sum is capped at the largest value instead of wrapping to a small limit that would
    // reject ordinary times.
    std::uint64_t limit = now > UINT64_MAX - kWalkFutureMs ? UINT64_MAX : now + kWalkFutureMs;
    // Activity only moves forward, and times too far ahead are ignored, as they would keep a
    // repository looking recent. The cached answer is left alone, so the change counts once the
    // cache expires.
    if (mtimeMs > r.last_activity_ms && mtimeMs <= limit) r.last_activity_ms = mtimeMs;
}

std::uint32_t Table::activeRepo(const Index& index, const std::optional<std::string>& context,
                                std::uint64_t now) noexcept {
    if (cacheTime_ != 0 && tarnix::elapsedSince(now, cacheTime_) < kCacheMs) return cachedId_;

    std::uint32_t answer = 0;
    bool decided = false;
    if (context && !context->empty()) {
        // The context folder, or its nearest indexed ancestor, decides alone.
        std::string_view p = tarnix::trimSlashes(*context);
        for (int step = 0; step < kContextSteps; ++step) {
            // The first indexed folder ends the climb. If it belongs to no live repository,
            // `decided` stays false and the choice falls to the busiest one below.
            if (std::uint32_t id = index.lookupPath(p)) {
                const tarnix::index::Record* rec = index.getRaw(id);
                if (rec && rec->repo_id >= 1 && rec->repo_id <= list_.size() &&
                    rootLive(index, list_[rec->repo_id - 1])) {
                    answer = rec->repo_id;
                    decided = true;
                }
                break;
            }
            std::size_t slash = p.rfind('/');
            if (slash == std::string_view::npos) break;
            // "/a/b" leads to "/a" and then "/". The parent of "/" is "/" again, which the
            // comparison below uses to stop.
            std::string_view parent = slash == 0 ? std::string_view("/") : p.substr(0, slash);
            parent = tarnix::trimSlashes(parent);
            if (parent.empty() || parent == p) break;
            p = parent;
        }
    }
    if (!decided) {
        // The busiest repository active within the last 30 minutes; equal
        // scores go to the later activity, then to the lower id.
        float best = -1.0f;
        std::uint64_t bestActivity = 0;
        for (std::size_t i = 0; i < list_.size(); ++i) {
            const Repo& r = list_[i];
            if (r.last_activity_ms == 0) continue;
            if (tarnix::elapsedSince(now, r.last_activity_ms) > kCandidateMs) continue;
            if (!rootLive(index, r)) continue;
            float d = decayedScore(r, now);
            // `best` starts below zero, so a repository with score 0, known only by its file
            // times, can still win. A NaN score fails both comparisons and is never chosen.
            if (d > best || (d == best && r.last_activity_ms > bestActivity)) {
                answer = static_cast<std::uint32_t>(i + 1);
                best = d;
                bestActivity = r.last_activity_ms;
            }
        }
    }
    cachedId_ = answer;
    // A `now` of 0 is stored as 1, because 0 would mean that nothing is cached. An answer of 0, no
    // active repository, is cached as well.
    cacheTime_ = std::max<std::uint64_t>(now, 1);
    return answer;
}

std::string_view Table::nameOf(const Index& index, std::uint32_t repoId) const noexcept {
    const Repo* r = get(repoId);
    if (!r || !rootLive(index, *r)) return {};
    const tarnix::index::Record* rec = index.getRaw(r->root_id);
    if (!rec) return {};
    std::string_view name = index.name(*rec);
    // Below another record the stored name is already the folder's own. The view returned points
    // into the index's data and must not outlive it.
    if (rec->parent != 0) return name;
    // A top-level record is named by its root's full path.
    name = tarnix::trimSlashes(name);
    if (name == "/") return {};
    std::size_t slash = name.rfind('/');
    // Keeps the last part: "/work/site/" gives "site".
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

tarnix::Result<std::string> Table::infoJson(const Index& index,
                                            const std::optional<std::string>& context,
                                            std::uint32_t repoId, std::uint64_t now) noexcept {
    const Repo* r = get(repoId);
    if (!r || !rootLive(index, *r)) return tarnix::Error::NotFound;
    std::array<char, tarnix::index::kPathMax> buf;
    auto root = index.writePath(r->root_id, buf);
    if (!root) return tarnix::Error::NotFound;

    const Repo repo = *r;
    std::string_view name = nameOf(index, repoId);
    float perMin = decayedScore(repo, now) / 10.0f;
    // A score restored from a damaged snapshot may be NaN or infinite, which
    // JSON cannot hold.
    if (!std::isfinite(perMin)) perMin = 0.0f;
    // Large enough for any finite float: a tenth of the largest has 38 digits before the point,
    // and with the sign, point, decimals and terminator needs 43 bytes.
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.3f", static_cast<double>(perMin));
    // May recompute and cache the active repository, which is why this method is not const.
    bool active = activeRepo(index, context, now) == repoId;

    try {
        std::string out;
        // An estimate that saves reallocations; escaped characters may still make the string grow.
        out.reserve(128 + root->size() + name.size());
        out += "{\"repo_id\":";
        out += std::to_string(repoId);
        out += ",\"root\":";
        json::appendString(out, *root);
        out += ",\"name\":";
        json::appendString(out, name);
        out += ",\"last_activity_ms\":";
        out += std::to_string(repo.last_activity_ms);
        out += ",\"events_per_min\":";
        out += rate;
        out += ",\"active\":";
        out += active ? "true" : "false";
        out += "}";
        return out;
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
}

// Ids start again at 1 afterwards, so ids handed out earlier must not be used any more.
void Table::clear() noexcept {
    list_.clear();
    byRoot_.clear();
    publish();
    cacheTime_ = 0;
}

tarnix::Result<std::vector<std::uint8_t>> Table::serialize() const noexcept {
    std::vector<std::uint8_t> out;
    // An empty table gives an empty blob without a header, which restore reads back as an empty
    // table.
    if (list_.empty()) return out;
    try {
        // Two rows take 8 + 2 * 28 = 64 bytes.
        out.reserve(8 + kRowBytes * list_.size());
        out.insert(out.end(), {'T', 'R', 'P', '1'});
        putLe(out, static_cast<std::uint32_t>(list_.size()));
        // Rows are written in list order, and that order alone carries the ids; they are not
        // stored.
        for (const Repo& r : list_) {
            std::uint32_t bits;
            // The score's bits are copied as they are, so it comes back exactly.
            std::memcpy(&bits, &r.activity_score, sizeof bits);
            putLe(out, r.root_id);
            putLe(out, r.last_activity_ms);
            putLe(out, r.last_touch_ms);
            putLe(out, bits);
            putLe(out, std::uint32_t{0});
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return out;
}

void Table::restore(std::span<const std::uint8_t> blob) noexcept {
    // Clearing first means that a blob rejected below leaves an empty table, not the previous one.
    clear();
    if (blob.size() < 8 || std::memcmp(blob.data(), "TRP1", 4) != 0) return;
    const auto count = getLe<std::uint32_t>(blob, 4);
    // Calculated in 64 bits, so a huge count cannot wrap to a small size and pass. Extra bytes
    // after the last row are accepted.
    if (static_cast<std::uint64_t>(blob.size() - 8) <
        kRowBytes * static_cast<std::uint64_t>(count)) {
        tlog::warn("repos blob truncated; ignoring");
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + kRowBytes * i;
        Repo r;
        r.root_id = getLe<std::uint32_t>(blob, at);
        r.last_activity_ms = getLe<std::uint64_t>(blob, at + 4);
        r.last_touch_ms = getLe<std::uint64_t>(blob, at + 12);
        const auto bits = getLe<std::uint32_t>(blob, at + 20);
        std::memcpy(&r.activity_score, &bits, sizeof bits);
        try {
            list_.push_back(r);
        } catch (const std::bad_alloc&) {
            // Stops instead of skipping the row: a gap would shift the ids of all later
            // repositories.
            break;
        }
        try {
            // emplace keeps the first entry, so if a root occurs twice the map leads to the lower
            // id.
            byRoot_.emplace(r.root_id, static_cast<std::uint32_t>(list_.size()));
        } catch (const std::bad_alloc&) {
            // This repository stays without a map entry.
        }
    }
    publish();
}

// Does all the allocating for a renumbering and changes nothing in the table, so a failure here
// leaves it as it was. A root that `newId` maps to 0 gets no entry.
tarnix::Result<Table::RootMap> Table::renumberedRoots(const IdMap& newId) const noexcept {
    RootMap out;
    try {
        out.reserve(list_.size());
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (const std::uint32_t now = newId(list_[i].root_id); now != 0)
                out.emplace(now, static_cast<std::uint32_t>(i + 1));
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return out;
}

// Cannot run out of memory, as the map is ready. `newId` must be the same mapping that built
// `byRoot`. A row whose root is gone stays with root_id 0, so the other repositories keep their
// ids.
void Table::adoptRenumbered(RootMap&& byRoot, const IdMap& newId) noexcept {
    for (Repo& r : list_) r.root_id = newId(r.root_id);
    byRoot_ = std::move(byRoot);
    cacheTime_ = 0;
}

tarnix::Result<std::vector<std::uint8_t>> renumberBlob(std::span<const std::uint8_t> blob,
                                                       const Table::IdMap& newId) noexcept {
    std::vector<std::uint8_t> out;
    try {
        out.assign(blob.begin(), blob.end());
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    // A blob without the expected header is returned as an unchanged copy.
    if (blob.size() < 8 || std::memcmp(blob.data(), "TRP1", 4) != 0) return out;
    const auto count = getLe<std::uint32_t>(blob, 4);
    // Checks that each row fits, so only complete rows of a short blob are changed: with a count
    // of 2 and 50 bytes, row one ends at 36 and is rewritten, row two would end at 64 and is not.
    for (std::uint64_t i = 0; i < count && 8 + kRowBytes * (i + 1) <= blob.size(); ++i) {
        const std::size_t at = 8 + kRowBytes * static_cast<std::size_t>(i);
        const std::uint32_t now = newId(getLe<std::uint32_t>(blob, at));
        // Overwrites just the root id at the start of the row, lowest byte first as putLe does;
        // the other 24 bytes stay as copied.
        for (int k = 0; k < 4; ++k)
            out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(now >> (8 * k));
    }
    return out;
}

}  // namespace tarnix::repo
