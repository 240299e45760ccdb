// Test helpers for generations and snapshots: a random sequence of the
// changes the writer makes to an index, and everything a reader can ask of
// an index captured as one comparable value.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "index/index.h"

namespace tarnix::index::testing {

// What readers see of an index: live records with their fields, names and
// paths, path lookups, merged posting lists, recents and counts.
struct Reads {
    std::vector<std::string> records;  // per id 1..last; "-" when not live
    // Each path built for a live record, with what lookupPath() answers for it, which is not
    // checked against the record's own id.
    std::map<std::string, std::uint32_t> lookups;
    std::map<std::uint32_t, std::vector<std::uint32_t>> trigrams;  // non-empty lists only
    std::map<std::uint16_t, std::vector<std::uint32_t>> bigrams;
    // Compared as a sequence, so the order of recents matters as well as their content.
    std::vector<std::pair<std::uint32_t, std::int64_t>> recents;
    // Files, directories, packages, symlinks, in that order.
    std::array<std::uint32_t, 4> counts{};
    bool operator==(const Reads&) const = default;
};

// The first difference between two captures, empty when they are equal.
inline std::string firstDifference(const Reads& a, const Reads& b) {
    const auto ids = [](const std::vector<std::uint32_t>& v) {
        std::string s;
        for (auto id : v) s += std::to_string(id) + ",";
        return s;
    };
    // Checked first, so that the loop below can index both vectors with the same i.
    if (a.records.size() != b.records.size())
        return "last id " + std::to_string(a.records.size()) + " vs " +
               std::to_string(b.records.size());
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        if (a.records[i] != b.records[i])
            return "id " + std::to_string(i + 1) + ": " + a.records[i] + " vs " + b.records[i];
    }
    // Once every entry of a is found in b, only extra paths in b can remain, and the size check
    // after the loop catches those without naming them.
    for (const auto& [path, id] : a.lookups) {
        const auto it = b.lookups.find(path);
        if (it == b.lookups.end() || it->second != id)
            return "lookup " + path + ": " + std::to_string(id) + " vs " +
                   (it == b.lookups.end() ? "none" : std::to_string(it->second));
    }
    if (a.lookups.size() != b.lookups.size()) return "lookup count";
    // Shared by both key widths. The first pass finds keys of x that are absent or differ in y;
    // the second needs to look only for keys that x lacks.
    const auto lists = [&](const auto& x, const auto& y, const char* what) -> std::string {
        for (const auto& [k, v] : x) {
            const auto it = y.find(k);
            if (it == y.end() || it->second != v)
                return std::string(what) + " " + std::to_string(k) + ": " + ids(v) + " vs " +
                       (it == y.end() ? "none" : ids(it->second));
        }
        for (const auto& [k, v] : y) {
            if (!x.count(k))
                return std::string(what) + " " + std::to_string(k) + ": none vs " + ids(v);
        }
        return "";
    };
    if (auto d = lists(a.trigrams, b.trigrams, "trigram"); !d.empty()) return d;
    if (auto d = lists(a.bigrams, b.bigrams, "bigram"); !d.empty()) return d;
    if (a.recents != b.recents) return "recents";
    if (a.counts != b.counts) return "counts";
    return "";
}

// Reads the index through its own queries, so two indexes that are layered differently but answer
// alike give equal captures. The index is not const: the merges use its arena, which is reset
// here.
inline Reads captureReads(Index& idx) {
    Reads r;
    std::array<char, kPathMax> buf;
    for (std::uint32_t id = 1; id <= idx.lastId(); ++id) {
        if (!idx.isLive(id)) {
            // Dead ids keep a slot, so records[i] stays the entry of id i + 1.
            r.records.push_back("-");
            continue;
        }
        const Record& rec = *idx.getRaw(id);
        const auto path = idx.writePath(id, buf);
        // Copied out because buf is written again for the next id.
        const std::string p = path ? std::string(*path) : "<no path>";
        r.records.push_back(std::to_string(rec.parent) + "|" + std::string(idx.name(rec)) + "|" +
                            std::to_string(static_cast<int>(rec.kind)) + "|" +
                            std::to_string(rec.flags) + "|" + std::to_string(rec.repo_id) + "|" +
                            std::to_string(rec.size) + "|" + std::to_string(rec.mtime_ns) + "|" +
                            std::to_string(rec.ino) + "|" + p);
        if (path) r.lookups[p] = idx.lookupPath(p);
    }
    // Keys are collected from the base and then from the delta of each layer, following frozen()
    // until it is null. A key may turn up several times; it is then merged again and assign()
    // stores the same list over the first.
    std::vector<std::uint32_t> triKeys(idx.base().trigramKeys.begin(),
                                       idx.base().trigramKeys.end());
    std::vector<std::uint16_t> biKeys(idx.base().bigramKeys.begin(), idx.base().bigramKeys.end());
    for (const Index* l = &idx; l; l = l->frozen()) {
        l->delta().trigrams.forEach(
            [&](std::uint32_t k, const ListHead&) { triKeys.push_back(k); });
        l->delta().bigrams.forEach([&](std::uint16_t k, const ListHead&) { biKeys.push_back(k); });
    }
    for (const auto k : triKeys) {
        const auto ids = idx.mergeLists(idx.triListNoScratch(k));
        // An empty merge is left out, so a key whose list has no ids left compares equal to a key
        // that was never there.
        if (!ids.empty()) r.trigrams[k].assign(ids.begin(), ids.end());
    }
    for (const auto k : biKeys) {
        const auto ids = idx.mergeLists(idx.biListNoScratch(k));
        if (!ids.empty()) r.bigrams[k].assign(ids.begin(), ids.end());
    }
    // Comes after the last merge, when the lists have already been copied into r.
    idx.resetArena(0);
    for (const auto& e : idx.recents()) r.recents.emplace_back(e.id, e.mtime_ns);
    const auto c = idx.counts();
    r.counts = {c.files, c.directories, c.packages, c.symlinks};
    return r;
}

// Applies random writer changes to an index: adds (with keys), refreshes,
// renames (in place, re-keyed and re-hashed), kills of records and subtrees.
// Names are unique, so every path names one live record at most.
class Changes {
  public:
    // The state must not be 0, because next() would then return 0 forever. Seed 0 gives state 1.
    explicit Changes(std::uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

    // A new root directory.
    std::uint32_t addRoot(Index& idx, std::string_view path) {
        // A root has parent 0 and its whole path as its name. The result is 0 when the add failed.
        const auto id = add(idx, 0, std::string(path), Kind::directory);
        return id;
    }

    // `n` random changes.
    void run(Index& idx, int n) {
        for (int i = 0; i < n; ++i) step(idx);
        // Done once after all the changes; a test that calls step() directly has to do this
        // itself.
        idx.refreshRecents();
    }

    // Of 16 equally likely values of op, 0 to 7 add a record, 8 to 10 refresh one, 11 and 12
    // rename and 13 to 15 kill. A failed ASSERT ends only this step, not the loop in run().
    void step(Index& idx) {
        const std::uint32_t last = idx.lastId();
        // Tries up to 16 random ids from 1 to last and returns 0 if none is live. With many dead
        // ids that can happen although live ones remain, so callers must handle 0.
        const auto pick = [&]() -> std::uint32_t {
            for (int tries = 0; tries < 16 && last != 0; ++tries) {
                const auto id = static_cast<std::uint32_t>(1 + next() % last);
                if (idx.isLive(id)) return id;
            }
            return 0;
        };
        const unsigned op = next() % 16;
        if (last == 0 || op < 8) {
            // Climbs from the picked record to the nearest directory, which may be the record
            // itself. If nothing was picked, or the climb ends at 0 or at a dead record, a new
            // root is added instead.
            std::uint32_t parent = pick();
            while (parent != 0 && idx.getRaw(parent)->kind != Kind::directory)
                parent = idx.getRaw(parent)->parent;
            if (parent == 0 || !idx.isLive(parent)) {
                addRoot(idx, "/root" + std::to_string(counter_++));
                return;
            }
            // Each test draws a new number, so a third are directories, 1/12 packages (2/3 * 1/8),
            // 7/96 symlinks and the remaining 49/96 files.
            const Kind kind = next() % 3 == 0   ? Kind::directory
                              : next() % 8 == 0 ? Kind::package
                              : next() % 8 == 0 ? Kind::symlink
                                                : Kind::file;
            add(idx, parent, freshName(), kind);
        } else if (op < 11) {
            const auto id = pick();
            if (id == 0) return;
            auto rec = idx.getMut(id);
            ASSERT_TRUE(rec.ok());
            (*rec)->size = next() % 100000;
            (*rec)->mtime_ns = static_cast<std::int64_t>(next() % 1000000);
            (*rec)->repo_id = static_cast<std::uint32_t>(next() % 3);
            // Only files are reported as recent, with the time just set.
            if ((*rec)->kind == Kind::file) idx.pushRecent(id, (*rec)->mtime_ns);
        } else if (op < 13) {
            const auto id = pick();
            // Roots are not renamed: their name is a full path such as "/root0", while freshName()
            // gives a single component.
            if (id == 0 || idx.getRaw(id)->parent == 0) return;
            const std::string name = freshName();
            // Appended before the record is changed, so a failed append leaves the old name in
            // place.
            const auto off = idx.appendName(name);
            ASSERT_TRUE(off.ok());
            auto rec = idx.getMut(id);
            ASSERT_TRUE(rec.ok());
            (*rec)->name_off = *off;
            (*rec)->name_len = static_cast<std::uint16_t>(name.size());
            keys(idx, id, name, (*rec)->parent);
            // Renaming a directory changes the path of everything below it, so the whole subtree
            // is hashed again, not just this record.
            ASSERT_TRUE(idx.rehashSubtree(id).ok());
        } else {
            // Roots can be killed too. When no live record is left, the next add finds no parent
            // and starts a new root.
            const auto id = pick();
            if (id != 0) {
                ASSERT_TRUE(idx.tombstone(id).ok());
            }
        }
    }

    // A xorshift generator whose state is also its result. Every choice draws from this one
    // stream, so an extra call from a test changes all later steps.
    std::uint64_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return x_;
    }

  private:
    std::uint32_t add(Index& idx, std::uint32_t parent, const std::string& name, Kind kind) {
        const auto id =
            idx.addRecordFull(parent, name, kind, name[0] == '.' ? flag::hidden : 0, next() % 5000,
                              static_cast<std::int64_t>(next() % 1000000), next() % 100000, 0);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return an id.
        EXPECT_TRUE(id.ok());
        if (!id.ok()) return 0;
        keys(idx, *id, name, parent);
        return *id;
    }

    // The scratch is cleared first so that keys left from another record are not stored under this
    // id. The name's own keys and those of its ancestors are gathered next, and flushScratch()
    // files them together under id.
    void keys(Index& idx, std::uint32_t id, std::string_view name, std::uint32_t parent) {
        idx.clearScratch();
        ASSERT_TRUE(idx.emitOwnKeys(name).ok());
        ASSERT_TRUE(idx.emitAncestorTokenKeys(parent).ok());
        ASSERT_TRUE(idx.flushScratch(id).ok());
    }

    std::string freshName() {
        // The stems mix case changes, digits, separators, a leading dot and a non-ASCII letter, so
        // the emitted keys cover varied names.
        static const char* const stems[] = {"Report", "notes",   "IMG_",   "Über", "a_b",
                                            "x264",   ".hidden", "README", "ab",   "fooBar"};
        std::string n = stems[next() % std::size(stems)];
        n += std::to_string(counter_++);
        if (next() % 2) n += ".txt";
        return n;
    }

    std::uint64_t x_;
    // Shared by roots and fresh names, which keeps names unique within one Changes. A second
    // object on the same index starts again at 0 and may repeat them.
    std::uint32_t counter_ = 0;
};

}  // namespace tarnix::index::testing
