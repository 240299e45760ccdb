#include "semantic/vec_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using tarnix::semantic::VectorTable;

// The table against a plain map of its rows through a long run of files
// added, written again, removed and pruned by rowid. The dimension is large
// so that the rows span many segments, and there are enough files for the
// file index to grow several times and to close many gaps behind removals.
TEST(VectorTable, HoldsExactlyTheRowsAPlainMapHolds) {
    constexpr std::size_t kDim = 1024;
    struct Row {
        std::uint64_t hash;
        std::vector<float> v;
    };
    std::map<std::int64_t, Row> model;  // by rowid
    VectorTable table(kDim);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<float> value(0.01f, 1.0f);
    std::int64_t nextRowid = 1;
    std::vector<std::uint64_t> files;

    const auto write = [&](std::uint64_t hash, std::size_t rows) {
        table.removeFile(hash);
        std::erase_if(model, [hash](const auto& r) { return r.second.hash == hash; });
        for (std::size_t i = 0; i < rows; ++i) {
            std::vector<float> v(kDim);
            for (float& x : v) x = value(rng);
            table.add(hash, nextRowid, v.data());
            model[nextRowid++] = {hash, std::move(v)};
        }
    };
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_EQ(table.liveRows(), model.size());
        // A query along one axis scores every row with its value there,
        // exactly: the other products are zeros.
        for (const std::size_t axis : {std::size_t{0}, std::size_t{7}, kDim - 1}) {
            std::vector<float> q(kDim, 0.0f);
            q[axis] = 1.0f;
            std::vector<std::pair<std::uint64_t, float>> got, want;
            table.scan(q, 0.001f, [&](std::uint64_t h, float s) { got.emplace_back(h, s); });
            for (const auto& [rowid, row] : model) want.emplace_back(row.hash, row.v[axis]);
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            ASSERT_EQ(got, want) << "axis " << axis;
        }
    };

    // Hash 0 is an ordinary file's hash, not an empty entry.
    files.push_back(0);
    write(0, 3);
    for (int round = 0; round < 6; ++round) {
        for (int n = 0; n < 150; ++n) {
            files.push_back(rng());
            write(files.back(), 1 + rng() % 8);
        }
        ASSERT_NO_FATAL_FAILURE(check("new files"));
        for (int n = 0; n < 60; ++n) write(files[rng() % files.size()], 1 + rng() % 8);
        ASSERT_NO_FATAL_FAILURE(check("files written again"));
        for (int n = 0; n < 60; ++n) {
            const std::size_t at = rng() % files.size();
            table.removeFile(files[at]);
            std::erase_if(model, [h = files[at]](const auto& r) { return r.second.hash == h; });
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(at));
        }
        table.removeFile(rng());  // a file the table never held
        ASSERT_NO_FATAL_FAILURE(check("files removed"));
        // Rows deleted one by one, some the last of their file.
        std::vector<std::int64_t> present;
        std::size_t dropped = 0;
        for (auto it = model.begin(); it != model.end();) {
            if (rng() % 5 == 0) {
                it = model.erase(it);
                ++dropped;
            } else {
                present.push_back(it->first);
                ++it;
            }
        }
        EXPECT_EQ(table.keepRows(present), dropped);
        ASSERT_NO_FATAL_FAILURE(check("rows pruned"));
    }
    // Whatever the pruning left of each file, its chain still holds exactly
    // its rows: writing it again frees those and no other file's.
    for (const std::uint64_t h : files) write(h, 1);
    ASSERT_NO_FATAL_FAILURE(check("every file written again with one row"));
    table.clear();
    model.clear();
    ASSERT_NO_FATAL_FAILURE(check("cleared"));
    write(5, 8);
    ASSERT_NO_FATAL_FAILURE(check("written after clearing"));
}

}  // namespace
