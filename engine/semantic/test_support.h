// Helpers for the vector store's tests: a deterministic embedder and direct
// access to a store file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_support.h"
#include "semantic/embed.h"
#include "semantic/store.h"

namespace enginetest = tarnix::enginetest;

namespace semantictest {

namespace sem = tarnix::semantic;

// The fake embedder reads its vector from the text: "1 0 2" gives (1, 0, 2),
// missing values are 0; a text containing "fail" makes it fail. It counts its
// calls.
inline int g_embedCalls = 0;

inline int fakeEmbed(void*, const char* text, std::size_t len, float* out, std::size_t dim) {
    ++g_embedCalls;
    const std::string s(text, len);
    if (s.find("fail") != std::string::npos) return 1;
    const char* p = s.c_str();
    for (std::size_t i = 0; i < dim; ++i) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        out[i] = end == p ? 0.0f : v;
        p = end;
    }
    return 0;
}

// Registers the fake embedder for one test and empties the slot afterwards.
class FakeEmbedder {
  public:
    explicit FakeEmbedder(std::uint64_t dim, std::uint16_t modelId = 0) {
        g_embedCalls = 0;
        sem::setEmbedder(sem::Embedder{fakeEmbed, nullptr, dim, modelId});
    }
    ~FakeEmbedder() { sem::setEmbedder(std::nullopt); }
    FakeEmbedder(const FakeEmbedder&) = delete;
    FakeEmbedder& operator=(const FakeEmbedder&) = delete;
};

// A plain connection to a store file, for looking at or tampering with rows.
class RawDb {
  public:
    explicit RawDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (msg ? msg : "?");
        sqlite3_free(msg);
    }
    // The first column of every row, as text.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.emplace_back(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        }
        sqlite3_finalize(s);
        return out;
    }
    std::int64_t number(const std::string& sql) {
        const auto c = column(sql);
        return c.empty() ? -1 : std::stoll(c.front());
    }
    // Inserts one row with `v` as its blob, bypassing the store's checks.
    void putRaw(std::uint64_t hash, int chunk, const void* v, std::size_t bytes) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO vec(path_hash, chunk_id, file_id, v) "
                           "VALUES(?1, ?2, 0, ?3)",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, static_cast<std::int64_t>(hash));
        sqlite3_bind_int(s, 2, chunk);
        sqlite3_bind_blob(s, 3, bytes ? v : "", static_cast<int>(bytes), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(s);
    }

  private:
    sqlite3* db_ = nullptr;
};

inline std::string storeFile(const enginetest::TempDir& dir) {
    return dir / "index/semantic.sqlite";
}

// One file's chunks for writeChunks, owning its buffers.
struct Chunks {
    std::vector<std::vector<float>> vectors;
    std::vector<std::string_view> snippets;

    std::vector<std::span<const float>> spans() const { return {vectors.begin(), vectors.end()}; }
};

inline void write(sem::Store& s, std::uint64_t hash, const Chunks& c, std::uint32_t fileId = 0) {
    const auto spans = c.spans();
    s.writeChunks(hash, fileId, spans, c.snippets);
}

}  // namespace semantictest
