// Test helper for scoring and the hit buffer: a name index grown from paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "index/index.h"
#include "search/query.h"

namespace tarnix::search::testing {

// The clock the scoring tests pin their searches to.
inline constexpr std::int64_t kNs = 1'000'000'000;
inline constexpr std::int64_t kDayNs = 86'400 * kNs;
inline constexpr std::int64_t kNow = 1'700'000'000 * kNs;

using tarnix::index::Kind;

// One root record (its stored name is the root's full path) and the records
// below it, created on demand from relative paths.
class Tree {
  public:
    explicit Tree(std::string_view rootPath) {
        auto id = index.addRecordFull(0, rootPath, Kind::directory, 0, 0, 0, 0, 0);
        EXPECT_TRUE(id.ok());
        root = id.ok() ? *id : 0;
    }

    // The id of `rel` ("a/b/c"), adding missing folders and the leaf.
    std::uint32_t add(std::string_view rel, Kind leaf = Kind::file, std::int64_t mtimeNs = 0,
                      std::uint64_t size = 0) {
        std::uint32_t parent = root;
        std::string sofar;
        std::size_t pos = 0;
        while (pos <= rel.size()) {
            const std::size_t slash = std::min(rel.find('/', pos), rel.size());
            const std::string_view part = rel.substr(pos, slash - pos);
            sofar += (sofar.empty() ? "" : "/") + std::string(part);
            const bool last = slash == rel.size();
            auto it = ids_.find(sofar);
            if (it == ids_.end()) {
                auto id = index.addRecordFull(parent, part, last ? leaf : Kind::directory, 0,
                                              last ? size : 0, last ? mtimeNs : 0, 0, 0);
                EXPECT_TRUE(id.ok());
                it = ids_.emplace(sofar, id.ok() ? *id : 0).first;
            }
            parent = it->second;
            pos = slash + 1;
        }
        return parent;
    }

    void setRepo(std::uint32_t id, std::uint32_t repoId) {
        auto rec = index.getMut(id);
        ASSERT_TRUE(rec.ok() && *rec);
        (*rec)->repo_id = repoId;
    }

    tarnix::index::Index index;
    std::uint32_t root = 0;

  private:
    std::map<std::string, std::uint32_t> ids_;
};

inline std::unique_ptr<query::Query> parse(std::string_view text, std::int64_t nowNs = 0) {
    auto q = std::make_unique<query::Query>();
    q->parse(text, nowNs);
    return q;
}

}  // namespace tarnix::search::testing
