// Test helper for the delta layer and the event applier: a fake host (an
// index and tables of its own, hooks that write every content, history and
// rescan call down, a history that keeps what the hook records) over a
// fresh root.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/test_support.h"
#include "index/path_hash.h"
#include "live/apply.h"
#include "live/delta.h"
#include "live/test_host.h"
#include "usage/history.h"
#include "usage/tags.h"

namespace tarnix::deltatest {

namespace fs = std::filesystem;
using tarnix::index::Kind;
using tarnix::index::Record;
using tarnix::livetest::FakeHost;

// What outlives one host of a test: the history the hook records into.
struct World {
    history::History history;
};

class DeltaFixture : public ::testing::Test {
  public:
    void SetUp() override {
        fs::create_directories(fs::path(tmp.path()) / "root");
        root = fs::canonical(fs::path(tmp.path()) / "root").string();
        options.roots = {root};
        support = tmp.path() + "/support";
        options.app_support = support;  // options hold views
        options.index_tags = true;
        start();
    }
    void TearDown() override { e.reset(); }

    // Creates the host (with `options`) and gives the root its record, as
    // the walk would.
    void start() {
        e = std::make_unique<FakeHost>();
        ASSERT_TRUE(e->applyConfig(options, support));
        e->history = &world.history;
        std::lock_guard lk(e->searchLock());
        rootId = *e->index().addRecordFull(0, root, Kind::directory, 0, 0, 0, 0, 0);
    }

    std::string abs(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }

    // ---- the file system ----
    void write(const std::string& rel, const std::string& text = "x") {
        fs::create_directories(fs::path(abs(rel)).parent_path());
        std::ofstream(abs(rel), std::ios::binary | std::ios::trunc) << text;
    }
    void mkdir(const std::string& rel) { fs::create_directories(abs(rel)); }
    void rm(const std::string& rel) { fs::remove_all(abs(rel)); }
    void mv(const std::string& from, const std::string& to) { fs::rename(abs(from), abs(to)); }
    // Sets the freedesktop tags attribute; false when the file system refuses.
    bool setTags(const std::string& rel, const std::string& value) {
        return ::setxattr(abs(rel).c_str(), tags::kXdgAttr, value.data(), value.size(), 0) == 0;
    }

    // ---- the delta layer, under the search lock ----
    tarnix::Status upsert(const std::string& path) {
        std::lock_guard lk(e->searchLock());
        delta::Context c(*e);
        return delta::upsert(c, path);
    }
    tarnix::Status removeOrRefresh(const std::string& path) {
        std::lock_guard lk(e->searchLock());
        delta::Context c(*e);
        return delta::removeOrRefresh(c, path);
    }
    // As the watcher hands a batch over: the answers of the file system are
    // gathered first, and `misses` counts the questions asked under the lock.
    tarnix::Status apply(const std::vector<delta::FsEvent>& events) {
        return delta::applyFsEvents(*e, events, &misses);
    }
    std::size_t misses = 0;

    // The volume holding `rel` is known and unmounted.
    void offlineVolume(const std::string& rel) { e->offlineRoots.push_back(abs(rel)); }
    // The names of the tags of record `id`, in order.
    std::vector<std::string> tagNames(std::uint32_t id) {
        std::vector<std::string> out;
        std::lock_guard lk(e->searchLock());
        if (const tags::TagSet* s = e->tags().find(id))
            for (std::uint8_t i = 0; i < s->count; ++i) out.emplace_back(e->tags().name(s->ids[i]));
        return out;
    }

    // ---- reading the index ----
    std::uint32_t id(const std::string& rel) {
        std::lock_guard lk(e->searchLock());
        return e->index().lookupPath(abs(rel));
    }
    std::optional<Record> rec(const std::string& rel) {
        std::lock_guard lk(e->searchLock());
        const std::uint32_t i = e->index().lookupPath(abs(rel));
        if (i == 0) return std::nullopt;
        return *e->index().getRaw(i);
    }
    std::uint32_t pending() {
        std::lock_guard lk(e->searchLock());
        return e->pending().ops;
    }
    // The folders a rescan was asked for, each counted once.
    std::size_t rescans() {
        return std::set<std::string>(e->rescans.begin(), e->rescans.end()).size();
    }
    bool live(std::uint32_t i) {
        std::lock_guard lk(e->searchLock());
        return e->index().isLive(i);
    }
    std::vector<std::string> takeCalls() { return std::exchange(e->calls, {}); }

    // An event for `rel` below the root ("" is the root, a leading "/" an
    // absolute path); the path lives as long as the fixture.
    delta::FsEvent ev(delta::FsEventKind kind, const std::string& rel, std::uint64_t fileId = 0,
                      std::uint8_t checkSource = 1) {
        paths_.push_back(!rel.empty() && rel[0] == '/' ? rel : abs(rel));
        delta::FsEvent x;
        x.path = paths_.back();
        x.kind = kind;
        x.file_id = fileId;
        x.check_source = checkSource;
        x.is_dir =
            kind == delta::FsEventKind::rescan_dir || kind == delta::FsEventKind::rescan_root;
        return x;
    }
    // Moves `from` to `to` on disk; the two halves of the rename, paired by
    // the moved item's serial number.
    std::vector<delta::FsEvent> renamed(const std::string& from, const std::string& to,
                                        std::uint8_t checkSource = 1) {
        mv(from, to);
        const std::uint64_t n = ino(to);
        return {ev(delta::FsEventKind::renamed_from, from, n),
                ev(delta::FsEventKind::renamed_to, to, n, checkSource)};
    }
    // Writes a file and gives it its record; its id.
    std::uint32_t indexed(const std::string& rel, const std::string& text = "x") {
        write(rel, text);
        EXPECT_TRUE(upsert(abs(rel)));
        return id(rel);
    }
    std::uint64_t ino(const std::string& rel) {
        struct stat st {};
        return ::lstat(abs(rel).c_str(), &st) == 0 ? st.st_ino : 0;
    }

    World world;
    enginetest::TempDir tmp;
    std::string root;
    std::string support;
    tarnix::Options options;
    std::unique_ptr<FakeHost> e;
    std::uint32_t rootId = 0;

  private:
    std::deque<std::string> paths_;
};

}  // namespace tarnix::deltatest
