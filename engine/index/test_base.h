// Test helper: builds a base view (what a parsed snapshot provides) from
// records and lists given by hand, so tests can exercise the base layer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/snapshot_view.h"
#include "index/varint.h"

namespace tarnix::index::testing {

// Gathers records, names and posting lists in vectors, and view() hands them out as one
// snapshot::View. Parents and lists refer to the ids that add() returns. buildPaths() must run
// after the last add(), since it hashes only the records present at that time.
class TestBase {
  public:
    // Record 0 is a placeholder, so the first add() returns 1 and a parent of 0 can mean no
    // parent.
    TestBase() { records_.push_back(Record{}); }

    std::uint32_t add(std::uint32_t parent, std::string_view name, Kind kind,
                      std::int64_t mtime = 0) {
        Record r;
        r.parent = parent;
        // Taken before the name is appended, so it points at the name's first byte: after "ab"
        // alone, the next name starts at 2.
        r.name_off = static_cast<std::uint32_t>(names_.size());
        r.name_len = static_cast<std::uint16_t>(name.size());
        r.kind = kind;
        r.mtime_ns = mtime;
        names_ += name;
        records_.push_back(r);
        // Packages and symlinks get a record but enter neither count.
        if (kind == Kind::file) ++files_;
        if (kind == Kind::directory) ++dirs_;
        return static_cast<std::uint32_t>(records_.size() - 1);
    }

    // Keys must come in ascending order.
    void trigramList(std::uint32_t key, const std::vector<std::uint32_t>& ids) {
        list(triKeys_, triOffsets_, triLists_, key, ids);
    }
    void bigramList(std::uint16_t key, const std::vector<std::uint32_t>& ids) {
        list(biKeys_, biOffsets_, biLists_, key, ids);
    }
    // Stores the bytes as given, without varint::appendList, so a test can choose the encoding
    // itself.
    void rawTrigramList(std::uint32_t key, std::vector<std::uint8_t> bytes) {
        if (triOffsets_.empty()) triOffsets_.push_back(0);
        triKeys_.push_back(key);
        triLists_.insert(triLists_.end(), bytes.begin(), bytes.end());
        triOffsets_.push_back(static_cast<std::uint32_t>(triLists_.size()));
    }

    // Fills the path table the way the snapshot writer does: every record
    // whose path can be built, sorted by hash, then id.
    void buildPaths(PathHashFn hash = &pathHash) {
        // writePath() needs an index, so a temporary one is made without the path tables, which
        // are only now being built.
        Index tmp(viewWithoutPaths(), hash);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
        std::array<char, kPathMax> buf;
        for (std::uint32_t id = 1; id < records_.size(); ++id) {
            if (const auto p = tmp.writePath(id, buf))
                pairs.emplace_back(hash(trimTrailingSlashes(*p)), id);
        }
        // With a hash that gives one value for every path, the order falls back to ascending ids.
        std::sort(pairs.begin(), pairs.end());
        hashes_.clear();
        ids_.clear();
        for (const auto& [h, id] : pairs) {
            hashes_.push_back(h);
            ids_.push_back(id);
        }
    }

    // The path tables are empty unless buildPaths() has run.
    snapshot::View view() const {
        snapshot::View v = viewWithoutPaths();
        v.pathHashes = hashes_;
        v.pathIds = ids_;
        return v;
    }

  private:
    // Offsets hold one entry more than keys: list i spans bytes offsets[i] to offsets[i + 1].
    // Lists of 3 and 2 bytes give offsets 0, 3, 5.
    template <class K>
    static void list(std::vector<K>& keys, std::vector<std::uint32_t>& offsets,
                     std::vector<std::uint8_t>& lists, K key,
                     const std::vector<std::uint32_t>& ids) {
        if (offsets.empty()) offsets.push_back(0);
        keys.push_back(key);
        varint::appendList(lists, ids);
        offsets.push_back(static_cast<std::uint32_t>(lists.size()));
    }

    snapshot::View viewWithoutPaths() const {
        snapshot::View v;
        v.records = records_;
        v.names = names_;
        v.trigramKeys = triKeys_;
        v.trigramOffsets = triOffsets_;
        v.trigramLists = triLists_;
        v.bigramKeys = biKeys_;
        v.bigramOffsets = biOffsets_;
        v.bigramLists = biLists_;
        v.fileCount = files_;
        v.directoryCount = dirs_;
        return v;
    }

    std::vector<Record> records_;
    std::string names_;
    std::vector<std::uint32_t> triKeys_, triOffsets_;
    std::vector<std::uint8_t> triLists_;
    std::vector<std::uint16_t> biKeys_;
    std::vector<std::uint32_t> biOffsets_;
    std::vector<std::uint8_t> biLists_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::uint32_t> ids_;
    std::uint32_t files_ = 0;
    std::uint32_t dirs_ = 0;
};

}  // namespace tarnix::index::testing
