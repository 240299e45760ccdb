#include "index/path_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarnix::index {
namespace {

std::uint32_t addEntry(Index& idx, std::uint32_t parent, std::string_view name,
                       Kind kind = Kind::directory) {
    const auto id = idx.addRecordFull(parent, name, kind, 0, 0, 0, 0, 0);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : 0;
}

// Every record's path through one cache, in the given order, against
// writePath: same text, same errors.
void expectSameAsWritePath(const Index& idx, const std::vector<std::uint32_t>& order) {
    PathCache cache;
    std::array<char, kPathMax> buf;
    for (const std::uint32_t id : order) {
        const auto want = idx.writePath(id, buf);
        const std::string wantText = want ? std::string(*want) : std::string();
        const auto got = cache.pathOf(idx, id);
        ASSERT_EQ(got.ok(), want.ok()) << "record " << id;
        if (want)
            EXPECT_EQ(*got, wantText) << "record " << id;
        else
            EXPECT_EQ(got.error(), want.error()) << "record " << id;
    }
}

TEST(PathCache, AgreesWithWritePathInAnyOrder) {
    Index idx;
    // Roots "/", "/data/" (trailing slash kept in its stored name) and a
    // nested tree with repeated names at different places.
    const auto slash = addEntry(idx, 0, "/");
    const auto etc = addEntry(idx, slash, "etc");
    addEntry(idx, etc, "a.conf", Kind::file);
    addEntry(idx, slash, "a.conf", Kind::file);
    const auto data = addEntry(idx, 0, "/data/");
    for (const char* top : {"src", "docs"}) {
        const auto t = addEntry(idx, data, top);
        for (const char* mid : {"src", "lib", "x"}) {
            const auto m = addEntry(idx, t, mid);
            for (const char* leaf : {"x", "main.cpp", "\xC3\xA9t\xC3\xA9.txt"})
                addEntry(idx, m, leaf, Kind::file);
        }
    }
    // A chain deeper than a path may be, and names too long to fit together.
    std::uint32_t deep = addEntry(idx, data, "deep");
    for (std::size_t i = 0; i < kMaxPathRecords + 2; ++i) deep = addEntry(idx, deep, "d");
    std::uint32_t wide = addEntry(idx, data, std::string(2000, 'w'));
    wide = addEntry(idx, wide, std::string(2000, 'v'));
    addEntry(idx, wide, std::string(88, 'f'), Kind::file);  // fits exactly under 4,096
    addEntry(idx, wide, std::string(89, 'g'), Kind::file);  // one byte too many

    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 1; id <= idx.lastId(); ++id) ids.push_back(id);
    expectSameAsWritePath(idx, ids);
    std::vector<std::uint32_t> back(ids.rbegin(), ids.rend());
    expectSameAsWritePath(idx, back);
    std::mt19937 rng(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(ids.begin(), ids.end(), rng);
        expectSameAsWritePath(idx, ids);
    }
    // Ids that name no record, between good ones.
    expectSameAsWritePath(idx, {etc, 0, idx.lastId() + 5, etc, data});
}

}  // namespace
}  // namespace tarnix::index
