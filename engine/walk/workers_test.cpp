// Walk workers: the queues, the directory reader and the listing of one
// directory into one batch.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/fsutil.h"
#include "core/test_support.h"
#include "index/keys.h"
#include "index/path_hash.h"
#include "index/record.h"
#include "walk/dirread.h"
#include "walk/workers.h"

namespace enginetest = tarnix::enginetest;
namespace ignorefile = tarnix::ignorefile;
namespace walk = tarnix::walk;

namespace {

using enginetest::TempDir;
using walk::Batch;
using walk::Context;
using walk::DirIter;
using walk::DirTask;
using walk::EntryKind;
using walk::Queue;
namespace fs = std::filesystem;
namespace flag = tarnix::index::flag;

void writeFile(const std::string& path, const std::string& text = "") {
    std::ofstream(path, std::ios::binary) << text;
}

// ---- queues ------------------------------------------------------------------------

TEST(WalkQueue, FifoAndCloseDrainsThenYieldsNull) {
    Queue<int> q;
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_unique<int>(i);
        ASSERT_TRUE(q.push(item));
        EXPECT_EQ(item, nullptr);
    }
    q.close();
    auto refused = std::make_unique<int>(9);
    EXPECT_EQ(q.push(refused).error(), tarnix::Error::ShuttingDown);
    ASSERT_NE(refused, nullptr);  // stays with the caller
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*q.pop(), i);
    EXPECT_EQ(q.pop(), nullptr);
}

// Past its threshold the queue hands out the newest item, below it the oldest.
TEST(WalkQueue, NewestFirstOnlyWhileMoreThanTheThresholdWait) {
    Queue<int> q(SIZE_MAX, 3);
    std::vector<std::unique_ptr<int>> items;
    for (int i = 0; i < 6; ++i) items.push_back(std::make_unique<int>(i));
    ASSERT_EQ(q.pushAll(items), 6u);
    EXPECT_EQ(*q.pop(), 5);
    EXPECT_EQ(*q.pop(), 4);
    auto six = std::make_unique<int>(6);
    ASSERT_TRUE(q.push(six));
    std::vector<int> rest;
    for (int i = 0; i < 5; ++i) rest.push_back(*q.pop());
    EXPECT_EQ(rest, (std::vector<int>{6, 3, 0, 1, 2}));
}

// Given a weight, the queue compares what its items weigh, not their count,
// with its threshold: a few heavy items turn it newest first where many light
// ones do not, and it turns back once they are taken.
TEST(WalkQueue, NewestFirstByWeightWhenWeighed) {
    Queue<int> q;
    q.setNewestFrom(10, [](const int& w) noexcept { return static_cast<std::size_t>(w); });
    std::vector<std::unique_ptr<int>> items;
    for (int w : {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) items.push_back(std::make_unique<int>(w));
    ASSERT_EQ(q.pushAll(items), 10u);
    auto heavy = std::make_unique<int>(5);
    ASSERT_TRUE(q.push(heavy));
    EXPECT_EQ(*q.pop(), 5);  // 15 > 10: the newest
    EXPECT_EQ(*q.pop(), 1);  // 10: the oldest again
    q.close();
    int left = 0;
    while (q.pop()) ++left;
    EXPECT_EQ(left, 9);
}

// The folders of one level of a tree of 200,000 entries (12,000 of them)
// are listed level by level, oldest first, which keeps the walk at its pace;
// the widest level of three million entries (150,000) goes newest first.
TEST(WalkQueue, DirectoryQueueKeepsASmallTreesLevelOldestFirst) {
    const auto firstPopped = [](std::size_t folders) {
        Queue<DirTask> q;
        q.setNewestFrom(walk::kDirQueueNewestFromBytes, &DirTask::heldBytes);
        std::vector<std::unique_ptr<DirTask>> tasks;
        for (std::size_t i = 0; i < folders; ++i) {
            auto t = std::make_unique<DirTask>();
            t->path = "folder-" + std::to_string(i);  // a name held inline
            t->recordId = static_cast<std::uint32_t>(i);
            tasks.push_back(std::move(t));
        }
        EXPECT_EQ(q.pushAll(tasks), folders);
        return q.pop()->recordId;
    };
    EXPECT_EQ(firstPopped(12'000), 0u);
    EXPECT_EQ(firstPopped(150'000), 149'999u);
}

// Counts, through the queue's wait hook, the times a caller started to wait
// for the reason given: the test learns that a thread is held when it is.
class Waits {
  public:
    Waits(Queue<int>& q, Queue<int>::Wait why) {
        q.setWaitHook([this, why](Queue<int>::Wait w) {
            if (w != why) return;
            {
                std::lock_guard lk(m_);
                ++count_;
            }
            cv_.notify_all();
        });
    }
    // Whether the count reached `n` (the cap only ends a broken run).
    bool reach(int n) {
        std::unique_lock lk(m_);
        return cv_.wait_for(lk, std::chrono::seconds(60), [&] { return count_ >= n; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
};

TEST(WalkQueue, BoundedPushWaitsForPopAndCloseReleasesWaiters) {
    Queue<int> q(2);
    Waits full(q, Queue<int>::Wait::Full);
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<int>(i);
        ASSERT_TRUE(q.push(item));
    }
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        auto item = std::make_unique<int>(2);
        if (q.push(item)) ++pushed;
        auto more = std::make_unique<int>(3);
        if (!q.push(more)) pushed += 10;  // refused by close
    });
    EXPECT_TRUE(full.reach(1));  // the producer waits with its 3rd item
    EXPECT_EQ(pushed.load(), 0) << "a full queue must hold the producer";
    EXPECT_EQ(*q.pop(), 0);      // half empty: the producer goes on
    EXPECT_TRUE(full.reach(2));  // and waits again with its 4th
    EXPECT_EQ(pushed.load(), 1);
    q.close();
    producer.join();
    EXPECT_EQ(pushed.load(), 11);

    Queue<int> empty;
    Waits emptyWaits(empty, Queue<int>::Wait::Empty);
    std::thread consumer([&] { EXPECT_EQ(empty.pop(), nullptr); });
    EXPECT_TRUE(emptyWaits.reach(1));  // the consumer waits on the empty queue
    empty.close();
    consumer.join();
}

// ---- directory reader ------------------------------------------------------------------

std::map<std::string, EntryKind> readAll(const std::string& dir, DirIter& it) {
    tarnix::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    it.reset(fd.get());
    std::map<std::string, EntryKind> out;
    DirIter::Entry e;
    for (;;) {
        const DirIter::Step s = it.next(e, true);
        if (s != DirIter::Step::Entry) {
            EXPECT_EQ(s, DirIter::Step::End);
            break;
        }
        EXPECT_TRUE(out.emplace(std::string(e.name), e.kind).second) << e.name;
    }
    return out;
}

// Empty files with names of over 100 bytes, so that a few thousand make a
// listing several times the 64 KiB read buffer; returns their names.
std::set<std::string> writeLongNamedFiles(const TempDir& tmp, const std::string& prefix,
                                          int count) {
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string n = prefix + std::to_string(i) + "-" + std::string(100, 'x');
        writeFile(tmp / n);
        names.insert(n);
    }
    return names;
}

TEST(DirIter, ReadsLargeDirectoriesInSeveralCallsWithKinds) {
    TempDir tmp;
    const std::set<std::string> names = writeLongNamedFiles(tmp, "file-", 2000);
    fs::create_directory(tmp / "sub");
    fs::create_symlink("sub", tmp / "link");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);

    auto it = DirIter::make();
    ASSERT_TRUE(it);
    auto got = readAll(tmp.path(), *it);
    EXPECT_EQ(got.size(), names.size() + 3);
    EXPECT_EQ(got.count("."), 0u);
    EXPECT_EQ(got.count(".."), 0u);
    EXPECT_EQ(got["sub"], EntryKind::Directory);
    EXPECT_EQ(got["link"], EntryKind::Symlink);
    EXPECT_EQ(got["fifo"], EntryKind::Other);
    for (const auto& n : names) ASSERT_EQ(got[n], EntryKind::File) << n;

    // Rewound, a directory of several reads is read again from its start.
    tarnix::Fd fd(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    it->reset(fd.get());
    DirIter::Entry e;
    while (it->next(e, false) == DirIter::Step::Entry) {
    }
    it->rewind();
    std::size_t n = 0;
    while (it->next(e, true) == DirIter::Step::Entry) ++n;
    EXPECT_EQ(n, names.size() + 3);

    // The same iterator serves the next directory.
    auto again = readAll(tmp / "sub", *it);
    EXPECT_TRUE(again.empty());
}

long g_reads = 0;
long countedRead(int fd, char* buf, std::size_t len) noexcept {
    ++g_reads;
    return ::getdents64(fd, buf, len);
}

// A large directory's first read, looked at alone, is served again and the
// listing goes on after it: every entry once, each read done once.
TEST(DirIter, ContinuesAfterTheFirstReadInsteadOfReadingAgain) {
    TempDir tmp;
    const std::set<std::string> names = writeLongNamedFiles(tmp, "entry-", 1500);
    auto it = DirIter::make(&countedRead);
    ASSERT_TRUE(it);
    tarnix::Fd fd(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    it->reset(fd.get());
    DirIter::Entry e;
    std::size_t first = 0;
    while (!it->firstReadUsedUp()) {
        ASSERT_EQ(it->next(e, false), DirIter::Step::Entry);
        ++first;
    }
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, names.size());
    EXPECT_EQ(g_reads, 1);
    it->continueFirstRead();
    std::set<std::string> got;
    while (it->next(e, true) == DirIter::Step::Entry)
        EXPECT_TRUE(got.emplace(e.name).second) << e.name;
    EXPECT_EQ(got, names);
    const long reads = g_reads;

    // Read twice from the start (rewind) it takes every read again.
    g_reads = 0;
    it->reset(fd.get());
    ::lseek(fd.get(), 0, SEEK_SET);
    while (it->next(e, false) == DirIter::Step::Entry) {
    }
    it->rewind();
    while (it->next(e, true) == DirIter::Step::Entry) {
    }
    EXPECT_EQ(g_reads, 2 * reads);

    // A directory whose first read has room left is not taken for a large one.
    fs::create_directory(tmp / "few");
    writeFile(tmp / "few/a");
    tarnix::Fd few(::open((tmp / "few").c_str(), O_RDONLY | O_DIRECTORY));
    it->reset(few.get());
    ASSERT_EQ(it->next(e, false), DirIter::Step::Entry);
    EXPECT_FALSE(it->firstReadUsedUp());
}

// What a record takes from an inode is what lstat says, for every kind, the
// link itself and not its target; a missing entry gives nothing.
TEST(StatEntry, GivesWhatLstatGivesWithoutFollowingLinks) {
    TempDir tmp;
    writeFile(tmp / "f", "12345");
    fs::create_directory(tmp / "d");
    fs::create_symlink("f", tmp / "l");
    fs::create_symlink("missing-target", tmp / "dangling");
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "f").c_str(), times, 0), 0);
    tarnix::Fd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    for (const char* name : {"f", "d", "l", "dangling"}) {
        struct stat want {};
        ASSERT_EQ(::lstat((tmp / name).c_str(), &want), 0) << name;
        walk::EntryStat got;
        ASSERT_TRUE(walk::statEntry(dir.get(), name, got)) << name;
        EXPECT_EQ(got.size, static_cast<std::uint64_t>(want.st_size)) << name;
        EXPECT_EQ(got.mtimeNs, want.st_mtim.tv_sec * 1'000'000'000 + want.st_mtim.tv_nsec) << name;
        EXPECT_EQ(got.ino, want.st_ino) << name;
        EXPECT_EQ(got.dev, want.st_dev) << name;
        EXPECT_EQ(got.mode, want.st_mode & S_IFMT) << name;
    }
    walk::EntryStat f;
    ASSERT_TRUE(walk::statEntry(dir.get(), "f", f));
    EXPECT_EQ(f.mtimeNs, 1'700'000'000'123'456'789);
    walk::EntryStat none;
    EXPECT_FALSE(walk::statEntry(dir.get(), "none", none));
}

// Hand-made getdents64 records: what file systems without d_type produce.
struct FakeRecord {
    std::uint64_t ino;
    unsigned char type;
    std::string name;
};
std::vector<char> g_fakeListing;
bool g_fakeServed = false;
int g_fakeReads = 0;

long fakeRead(int, char* buf, std::size_t len) noexcept {
    ++g_fakeReads;
    if (g_fakeServed || g_fakeListing.size() > len) return 0;
    std::memcpy(buf, g_fakeListing.data(), g_fakeListing.size());
    g_fakeServed = true;
    return static_cast<long>(g_fakeListing.size());
}

void setFakeListing(const std::vector<FakeRecord>& recs) {
    g_fakeListing.clear();
    g_fakeServed = false;
    for (const auto& r : recs) {
        const std::size_t len = (offsetof(dirent64, d_name) + r.name.size() + 1 + 7) / 8 * 8;
        std::vector<char> rec(len, 0);
        dirent64 head{};
        head.d_ino = r.ino;
        head.d_reclen = static_cast<unsigned short>(len);
        head.d_type = r.type;
        std::memcpy(rec.data(), &head, offsetof(dirent64, d_name));
        std::memcpy(rec.data() + offsetof(dirent64, d_name), r.name.data(), r.name.size());
        g_fakeListing.insert(g_fakeListing.end(), rec.begin(), rec.end());
    }
}

TEST(DirIter, UnknownTypesAreStattedAndNeverSkipped) {
    TempDir tmp;
    fs::create_directory(tmp / "d");
    writeFile(tmp / "f", "12345");
    fs::create_symlink("f", tmp / "l");
    setFakeListing({{1, DT_DIR, "."},
                    {1, DT_DIR, ".."},
                    {5, DT_UNKNOWN, "d"},
                    {0, DT_REG, "deleted"},  // inode 0: a removed entry
                    {6, DT_UNKNOWN, "f"},
                    {7, DT_UNKNOWN, "l"},
                    {8, DT_UNKNOWN, "vanished"}});

    auto it = DirIter::make(&fakeRead);
    ASSERT_TRUE(it);
    tarnix::Fd fd(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    it->reset(fd.get());
    std::vector<std::pair<std::string, EntryKind>> seen;
    DirIter::Entry e;
    while (it->next(e, true) == DirIter::Step::Entry) {
        seen.emplace_back(std::string(e.name), e.kind);
        if (e.name == "f") {
            EXPECT_TRUE(e.statted);
            EXPECT_EQ(e.st.size, 5u);
        }
        if (e.name == "vanished") {
            EXPECT_FALSE(e.statted);
        }
    }
    const std::vector<std::pair<std::string, EntryKind>> want = {{"d", EntryKind::Directory},
                                                                 {"f", EntryKind::File},
                                                                 {"l", EntryKind::Symlink},
                                                                 {"vanished", EntryKind::File}};
    EXPECT_EQ(seen, want);

    // Without resolving (the first pass only needs names) nothing is statted;
    // a directory that came in one read is replayed without reading again.
    g_fakeServed = false;
    g_fakeReads = 0;
    it->reset(fd.get());
    std::vector<std::string> names;
    while (it->next(e, false) == DirIter::Step::Entry) {
        EXPECT_FALSE(e.statted);
        if (e.name == "d") {
            EXPECT_EQ(e.kind, EntryKind::Other);
        }
        names.emplace_back(e.name);
    }
    EXPECT_EQ(g_fakeReads, 2);
    it->rewind();
    std::vector<std::string> replayed;
    while (it->next(e, true) == DirIter::Step::Entry) replayed.emplace_back(e.name);
    EXPECT_EQ(replayed, names);
    EXPECT_EQ(g_fakeReads, 2);
}

TEST(DirIter, ReadErrorIsReported) {
    auto it = DirIter::make();
    ASSERT_TRUE(it);
    TempDir tmp;
    writeFile(tmp / "f");
    tarnix::Fd fd(::open((tmp / "f").c_str(), O_RDONLY));  // not a directory
    it->reset(fd.get());
    DirIter::Entry e;
    EXPECT_EQ(it->next(e, true), DirIter::Step::Error);
    EXPECT_EQ(it->error(), tarnix::Error::NotDir);
    EXPECT_EQ(it->next(e, true), DirIter::Step::End);
}

// ---- listing one directory ----------------------------------------------------------------

// Runs one worker over the given tasks and returns their batches.
struct Listed {
    std::vector<std::unique_ptr<Batch>> batches;
    std::vector<std::string> dirsSeen;
};

Listed listTasks(Context& ctx, std::vector<std::unique_ptr<DirTask>> tasks) {
    Listed out;
    std::mutex m;
    ctx.onDirectory = [&](std::string_view d) {
        std::lock_guard lk(m);
        out.dirsSeen.emplace_back(d);
    };
    for (auto& t : tasks) {
        ctx.pending.fetch_add(1);
        EXPECT_TRUE(ctx.dirs.push(t));
    }
    std::thread w([&] { walk::workerLoop(ctx); });
    // Taken as the job thread does: the last task done closes the queue.
    while (auto b = ctx.batches.pop()) {
        out.batches.push_back(std::move(b));
        ctx.dropTask();
    }
    ctx.dirs.close();
    ctx.batches.close();
    w.join();
    return out;
}

std::unique_ptr<DirTask> taskFor(const std::string& path, std::size_t rootLen) {
    auto t = std::make_unique<DirTask>();
    t->path = path;
    t->rootLen = static_cast<std::uint32_t>(rootLen);
    t->recordId = 1;
    return t;
}

const walk::BatchEntry* findEntry(const Batch& b, std::string_view name) {
    for (const auto& e : b.entries)
        if (b.name(e) == name) return &e;
    return nullptr;
}

TEST(WalkWorker, BatchCarriesStatKeysHashAndFlags) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string();
    writeFile(root + "/Report Draft.txt", "hello");
    writeFile(root + "/.hidden", "x");
    fs::create_directory(root + "/sub");
    fs::create_symlink("nowhere", root + "/dangling");
    ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::setxattr((root + "/Report Draft.txt").c_str(), "user.xdg.tags", "Red,work", 8, 0),
              0);

    Context ctx;
    ctx.policy.indexHidden = true;
    ctx.readTags = true;
    ctx.fullWalk = true;
    std::atomic<std::uint64_t> listed{0};
    ctx.listed = &listed;
    // The folder's ancestor keys, which every entry gets from the job thread.
    tarnix::index::KeyScratch folder;
    ASSERT_TRUE(tarnix::index::appendTokenKeys(folder, "reports archive"));
    folder.sortUnique();
    auto folderKeys = std::make_shared<walk::AncestorKeys>();
    folderKeys->trigrams = folder.trigrams;
    folderKeys->bigrams = folder.bigrams;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(root, root.size()));
    tasks.back()->keys = folderKeys;
    Listed got = listTasks(ctx, std::move(tasks));
    ASSERT_EQ(got.batches.size(), 1u);
    const Batch& b = *got.batches[0];
    EXPECT_FALSE(b.failed);
    EXPECT_FALSE(b.hasGit);
    EXPECT_EQ(got.dirsSeen, std::vector<std::string>{root});
    EXPECT_EQ(listed.load(), 5u) << "skipped entries are counted too";
    EXPECT_EQ(b.entries.size(), 4u) << "the FIFO is never indexed";
    EXPECT_TRUE(b.ownKeys);

    const auto* rep = findEntry(b, "Report Draft.txt");
    ASSERT_NE(rep, nullptr);
    struct stat st;
    ASSERT_EQ(::lstat((root + "/Report Draft.txt").c_str(), &st), 0);
    EXPECT_EQ(rep->kind, walk::kKindFile);
    EXPECT_EQ(rep->size, 5u);
    EXPECT_EQ(rep->ino, st.st_ino);
    EXPECT_EQ(rep->mtime, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
    EXPECT_EQ(rep->flags, 0);
    EXPECT_EQ(rep->pathHash, tarnix::index::pathHash(root + "/Report Draft.txt"));
    ASSERT_NE(rep->tagsAt, walk::BatchEntry::kNoTags);
    EXPECT_EQ(b.tags[rep->tagsAt].count, 2);
    EXPECT_EQ(b.tags[rep->tagsAt].tag(0), "red");

    // Own keys: what the index would emit for the name, but for the folder's.
    tarnix::index::KeyScratch own;
    ASSERT_TRUE(tarnix::index::appendOwnKeys(own, "Report Draft.txt"));
    own.sortUnique();
    std::vector<std::uint32_t> wantTri;
    std::set_difference(own.trigrams.begin(), own.trigrams.end(), folder.trigrams.begin(),
                        folder.trigrams.end(), std::back_inserter(wantTri));
    std::vector<std::uint16_t> wantBi;
    std::set_difference(own.bigrams.begin(), own.bigrams.end(), folder.bigrams.begin(),
                        folder.bigrams.end(), std::back_inserter(wantBi));
    ASSERT_LT(wantTri.size(), own.trigrams.size()) << "the name shares keys with the folder";
    std::vector<std::uint32_t> tri(b.trigrams.begin() + rep->triStart,
                                   b.trigrams.begin() + rep->triStart + rep->triCount);
    std::vector<std::uint16_t> bi(b.bigrams.begin() + rep->biStart,
                                  b.bigrams.begin() + rep->biStart + rep->biCount);
    // In no particular order, each once.
    std::sort(tri.begin(), tri.end());
    std::sort(bi.begin(), bi.end());
    EXPECT_EQ(tri, wantTri);
    EXPECT_EQ(bi, wantBi);

    const auto* hidden = findEntry(b, ".hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->flags, flag::hidden);
    EXPECT_EQ(hidden->tagsAt, walk::BatchEntry::kNoTags);
    EXPECT_EQ(findEntry(b, "sub")->kind, walk::kKindDirectory);
    EXPECT_EQ(findEntry(b, "dangling")->kind, walk::kKindSymlink);
}

// The filter hands out what sorting a name's keys and merging them with the
// folder's would, each key once: over many names in a row (keys of earlier
// names must not count), folders of every size (the table grows, and a later
// smaller folder leaves the larger one's keys behind), names too long for the
// table.
TEST(WalkWorker, NewKeyFilterMatchesASortedMerge) {
    namespace ix = tarnix::index;
    const auto folderKeys = [](const std::string& text) {
        ix::KeyScratch k;
        EXPECT_TRUE(ix::appendTokenKeys(k, text).ok());
        k.sortUnique();
        return k;
    };
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "level" + std::to_string(i) + "Folder ";
    const std::vector<std::string> folders = {"",    "reports archive", deep, "ab",
                                              "a b", "\x01\x02\x03 zz"};
    const std::vector<std::string> names = {"Report Draft.txt",
                                            "report draft.txt",
                                            "aaaa",
                                            "ab",
                                            "a",
                                            "",
                                            "archive2024.tar.gz",
                                            "Жёлтый_Файл2",
                                            "Level3folder",
                                            std::string(400, 'r') + "eports",
                                            "zz\x02\x03",
                                            "reports",
                                            "mixedCaseHTMLFile10"};
    walk::NewKeyFilter filter;
    for (const std::string& folderText : folders) {
        const ix::KeyScratch folder = folderKeys(folderText);
        filter.reset(folder.trigrams, folder.bigrams);
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::string& name : names) {
                ix::KeyScratch own;
                ASSERT_TRUE(ix::appendOwnKeys(own, name).ok());
                ix::KeyScratch want = own;
                want.sortUnique();
                std::vector<std::uint32_t> wantTri;
                std::vector<std::uint16_t> wantBi;
                walk::forEachMissing<std::uint32_t>(want.trigrams, folder.trigrams,
                                                    [&](std::uint32_t k) { wantTri.push_back(k); });
                walk::forEachMissing<std::uint16_t>(want.bigrams, folder.bigrams,
                                                    [&](std::uint16_t k) { wantBi.push_back(k); });
                // After keys already there, as in a batch.
                std::vector<std::uint32_t> tri{0xFFFFFF};
                std::vector<std::uint16_t> bi{0xFFFF};
                filter.appendNew(own, tri, bi);
                ASSERT_EQ(tri.front(), 0xFFFFFFu);
                ASSERT_EQ(bi.front(), 0xFFFF);
                tri.erase(tri.begin());
                bi.erase(bi.begin());
                std::sort(tri.begin(), tri.end());
                std::sort(bi.begin(), bi.end());
                EXPECT_EQ(tri, wantTri) << folderText.substr(0, 20) << " / " << name;
                EXPECT_EQ(bi, wantBi) << folderText.substr(0, 20) << " / " << name;
            }
        }
    }
}

// A child folder's ancestor keys: its parent's and its name's token keys,
// sorted, each once, whether they overlap, one side is empty or the parent's
// are many.
TEST(WalkWorker, ChildKeysJoinTheParentsAndTheName) {
    namespace ix = tarnix::index;
    std::string deep;
    for (int i = 0; i < 50; ++i) deep += "part" + std::to_string(i) + " ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Reports"},         {"reports archive", "Reports"},
        {"reports archive", ""}, {"ab cd", "AB"},
        {deep, "part7 New"},     {"", ""},
        {"Жёлтый", "жёлтый2"},   {"x", "zzz yy x"}};
    ix::KeyScratch scratch;
    for (const auto& [parentText, name] : cases) {
        ix::KeyScratch parent;
        ASSERT_TRUE(ix::appendTokenKeys(parent, parentText).ok());
        parent.sortUnique();
        ix::KeyScratch want = parent;
        ASSERT_TRUE(ix::appendTokenKeys(want, name).ok());
        want.sortUnique();
        std::vector<std::uint32_t> tri;
        std::vector<std::uint16_t> bi;
        ASSERT_TRUE(walk::childKeys(scratch, parent.trigrams, parent.bigrams, name, tri, bi).ok());
        EXPECT_EQ(tri, want.trigrams) << parentText.substr(0, 20) << " / " << name;
        EXPECT_EQ(bi, want.bigrams) << parentText.substr(0, 20) << " / " << name;
        EXPECT_EQ(tri.capacity(), tri.size()) << "held for the whole walk: no spare room";
    }
}

TEST(WalkWorker, MissingDirectoryGivesFailedBatch) {
    TempDir tmp;
    Context ctx;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(tmp / "gone", tmp.path().size()));
    tasks.push_back(taskFor(tmp.path() + "/" + std::string(5000, 'n'), tmp.path().size()));
    Listed got = listTasks(ctx, std::move(tasks));
    ASSERT_EQ(got.batches.size(), 2u);
    for (const auto& b : got.batches) {
        EXPECT_TRUE(b->failed);
        EXPECT_TRUE(b->entries.empty());
    }
    EXPECT_TRUE(got.dirsSeen.empty());
}

// A folder of more entries than a batch holds comes in parts, in listing
// order, each with what the job thread needs to apply it on its own.
TEST(WalkWorker, ALargeFolderComesInPartsThatShareItsTask) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string();
    fs::create_directories(root + "/.git");
    for (int i = 0; i < 5; ++i) writeFile(root + "/file" + std::to_string(i) + ".txt");
    fs::create_directory(root + "/sub1");
    fs::create_directory(root + "/sub2");
    Context ctx;
    ctx.fullWalk = true;
    ctx.batchEntries = 3;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(root, root.size()));
    Listed got = listTasks(ctx, std::move(tasks));

    ASSERT_EQ(got.batches.size(), 3u);  // 7 entries: 3 + 3 + 1
    std::set<std::string> names;
    std::set<std::string> children;
    for (std::size_t i = 0; i < got.batches.size(); ++i) {
        const Batch& b = *got.batches[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.task, got.batches[0]->task);
        EXPECT_EQ(b.continued, i != 0);
        EXPECT_TRUE(b.hasGit);
        EXPECT_TRUE(b.ownKeys);
        EXPECT_FALSE(b.failed);
        EXPECT_EQ(b.entries.size(), i == 2 ? 1u : 3u);
        for (const auto& e : b.entries) {
            EXPECT_TRUE(names.insert(std::string(b.name(e))).second);
            ASSERT_LE(e.triStart + e.triCount, b.trigrams.size());
            ASSERT_LE(e.biStart + e.biCount, b.bigrams.size());
            EXPECT_GT(e.triCount, 0u);
            if (e.childTask == walk::BatchEntry::kNoTask) continue;
            ASSERT_LT(e.childTask, b.children.size());
            const DirTask& c = *b.children[e.childTask];
            EXPECT_EQ(c.fullPath(), root + "/" + std::string(b.name(e)));
            ASSERT_NE(c.gitRoot, nullptr);
            EXPECT_EQ(*c.gitRoot, root);
            children.insert(std::string(b.name(e)));
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"file0.txt", "file1.txt", "file2.txt", "file3.txt",
                                            "file4.txt", "sub1", "sub2"}));
    EXPECT_EQ(children, (std::set<std::string>{"sub1", "sub2"}));
}

// Each entry gets its own inode's fields, and each subfolder its own task,
// in entry order, in every part of a folder.
TEST(WalkWorker, EveryEntryKeepsItsOwnStatAndTaskInEachPart) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string();
    const std::string pad(60, 'x');
    for (int i = 0; i < 150; ++i) {
        const std::string name = root + "/" + std::to_string(i) + pad;
        if (i % 10 == 3) {
            fs::create_directory(name);
        } else {
            writeFile(name, std::string(static_cast<std::size_t>(i), 'a'));
        }
    }
    Context ctx;
    ctx.batchEntries = 7;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(root, root.size()));
    struct stat rootSt;
    ASSERT_EQ(::lstat(root.c_str(), &rootSt), 0);
    tasks.back()->dev = rootSt.st_dev;
    Listed got = listTasks(ctx, std::move(tasks));

    std::size_t entries = 0;
    std::size_t folders = 0;
    for (const auto& b : got.batches) {
        std::uint32_t nextChild = 0;
        for (const auto& e : b->entries) {
            const std::string name(b->name(e));
            SCOPED_TRACE(name);
            struct stat st;
            ASSERT_EQ(::lstat((root + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(e.flags & flag::no_stat, 0);
            EXPECT_EQ(e.ino, st.st_ino);
            EXPECT_EQ(e.mtime, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
            ++entries;
            if (!S_ISDIR(st.st_mode)) {
                EXPECT_EQ(e.size, static_cast<std::uint64_t>(st.st_size));
                EXPECT_EQ(e.childTask, walk::BatchEntry::kNoTask);
                continue;
            }
            ++folders;
            ASSERT_EQ(e.childTask, nextChild++) << "tasks in entry order";
            const DirTask& c = *b->children[e.childTask];
            EXPECT_EQ(c.fullPath(), root + "/" + name);
            EXPECT_EQ(c.dev, st.st_dev);
        }
        EXPECT_EQ(b->children.size(), nextChild);
    }
    EXPECT_EQ(entries, 150u);
    EXPECT_EQ(folders, 15u);
}

TEST(WalkWorker, StopFlagHandsInTheEntriesSoFar) {
    TempDir tmp;
    for (int i = 0; i < 50; ++i) writeFile(tmp / ("f" + std::to_string(i)));
    Context ctx;
    std::atomic<bool> stop{true};
    ctx.stop = &stop;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(tmp.path(), tmp.path().size()));
    Listed got = listTasks(ctx, std::move(tasks));
    ASSERT_EQ(got.batches.size(), 1u);
    EXPECT_FALSE(got.batches[0]->failed);
    EXPECT_TRUE(got.batches[0]->entries.empty());
}

TEST(WalkWorker, GitRootAndNestedIgnoreFilesAreAdopted) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string();
    const std::string repo = root + "/repo";
    fs::create_directories(repo + "/.git");
    fs::create_directories(repo + "/build");
    writeFile(repo + "/.gitignore", "build/\n");
    writeFile(repo + "/keep.c");
    const std::string docs = root + "/docs";
    fs::create_directories(docs);
    writeFile(docs + "/.tarnixignore", "*.log\n");
    writeFile(docs + "/a.log");
    writeFile(docs + "/a.txt");
    const std::string empty = root + "/empty";
    fs::create_directories(empty);
    writeFile(empty + "/.tarnixignore", "# only a comment\n");

    Context ctx;
    ctx.policy.indexHidden = true;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(repo, root.size()));
    tasks.push_back(taskFor(docs, root.size()));
    tasks.push_back(taskFor(empty, root.size()));
    Listed got = listTasks(ctx, std::move(tasks));
    ASSERT_EQ(got.batches.size(), 3u);
    std::map<std::string, const Batch*> byDir;
    for (const auto& b : got.batches) byDir[b->task->path] = b.get();

    const Batch& r = *byDir.at(repo);
    EXPECT_TRUE(r.hasGit);
    EXPECT_NE(findEntry(r, "keep.c"), nullptr);
    EXPECT_EQ(findEntry(r, "build"), nullptr) << "the repository's .gitignore applies";

    const Batch& d = *byDir.at(docs);
    ASSERT_NE(d.ignore, nullptr);
    EXPECT_EQ(d.ignore->dir, docs);
    EXPECT_EQ(findEntry(d, "a.log"), nullptr);
    EXPECT_NE(findEntry(d, "a.txt"), nullptr);
    EXPECT_EQ(byDir.at(empty)->ignore, nullptr) << "a file without rules adds no node";
    ignorefile::forgetGit(repo);
}

// The tasks of a folder's subfolders hold their names and share the
// folder's path, which is also their git root inside a repository; each
// gives its full path to the watch before it is listed, and the worker
// that lists it makes the path whole.
// A folder listed in several reads is not read twice: its ".git" and rule
// files count wherever the listing has them.
TEST(WalkWorker, ALargeFoldersGitAndRuleFilesCountBeyondItsFirstRead) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string();
    const std::string big = root + "/big";
    fs::create_directories(big + "/.git");
    writeFile(big + "/.gitignore", "*.o\n");
    writeFile(big + "/.tarnixignore", "*.log\n");
    for (const char* n : {"x.o", "y.log", "z.c"}) writeFile(big + "/" + n);
    std::set<std::string> want{"z.c", ".gitignore", ".tarnixignore"};
    for (int i = 0; i < 1500; ++i) {
        std::string n = "member-" + std::to_string(i) + "-" + std::string(100, 'z');
        writeFile(big + "/" + n);
        want.insert(n);
    }
    Context ctx;
    ctx.policy.indexHidden = true;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(big, root.size()));
    Listed got = listTasks(ctx, std::move(tasks));
    ASSERT_EQ(got.batches.size(), 1u);
    const Batch& b = *got.batches[0];
    EXPECT_TRUE(b.hasGit);
    ASSERT_NE(b.ignore, nullptr);
    std::set<std::string> names;
    for (const auto& e : b.entries) EXPECT_TRUE(names.emplace(b.name(e)).second) << b.name(e);
    EXPECT_EQ(names, want) << "no .git, x.o (.gitignore) nor y.log (.tarnixignore)";
    ignorefile::forgetGit(big);
}

TEST(WalkWorker, SubfolderTasksShareTheirFoldersPath) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string();
    const std::string repo = root + "/repo";
    fs::create_directories(repo + "/.git");
    fs::create_directories(repo + "/a");
    fs::create_directories(repo + "/b");
    fs::create_directories(repo + "/a/inner");
    const std::string plain = root + "/plain";
    fs::create_directories(plain + "/c");

    Context ctx;
    std::vector<std::unique_ptr<DirTask>> tasks;
    tasks.push_back(taskFor(repo, root.size()));
    tasks.push_back(taskFor(plain, root.size()));
    Listed got = listTasks(ctx, std::move(tasks));
    ASSERT_EQ(got.batches.size(), 2u);
    std::map<std::string, Batch*> byDir;
    for (const auto& b : got.batches) byDir[b->task->path] = b.get();

    Batch& r = *byDir.at(repo);
    ASSERT_EQ(r.children.size(), 2u);  // .git is never listed
    for (const auto& c : r.children) {
        EXPECT_TRUE(c->path == "a" || c->path == "b") << c->path;
        EXPECT_EQ(c->fullPath(), repo + "/" + c->path);
        EXPECT_EQ(c->parentPath, r.children[0]->parentPath);
        ASSERT_NE(c->gitRoot, nullptr);
        EXPECT_EQ(*c->gitRoot, repo);
    }
    Batch& p = *byDir.at(plain);
    ASSERT_EQ(p.children.size(), 1u);
    EXPECT_EQ(p.children[0]->gitRoot, nullptr);

    // Listed in turn, a child's own subfolders inherit the git root.
    std::unique_ptr<DirTask> a =
        std::move(r.children[0]->path == "a" ? r.children[0] : r.children[1]);
    a->recordId = 2;
    std::vector<std::unique_ptr<DirTask>> next;
    next.push_back(std::move(a));
    Context again;  // the first listing closed its queues
    Listed inner = listTasks(again, std::move(next));
    ASSERT_EQ(inner.batches.size(), 1u);
    const Batch& ab = *inner.batches[0];
    EXPECT_EQ(ab.task->path, repo + "/a");
    EXPECT_EQ(ab.task->parentPath, nullptr);
    ASSERT_EQ(ab.children.size(), 1u);
    EXPECT_EQ(ab.children[0]->fullPath(), repo + "/a/inner");
    EXPECT_EQ(*ab.children[0]->gitRoot, repo);
    EXPECT_EQ(inner.dirsSeen, (std::vector<std::string>{repo + "/a"}));
}

TEST(WalkWorker, AncestorIgnoresChainEveryDirectoryBetweenRootAndPath) {
    TempDir tmp;
    const std::string root = tmp.path();
    fs::create_directories(root + "/a/b/c");
    writeFile(root + "/.tarnixignore", "root-rule\n");  // the root's own: not in the chain
    writeFile(root + "/a/.tarnixignore", "*.tmp\n");
    writeFile(root + "/a/b/.tarnixignore", "*.bak\n");
    writeFile(root + "/a/b/c/.tarnixignore", "*.own\n");  // the path's own: listed by the worker

    Context ctx;
    const walk::IgnoreNode* chain = walk::loadAncestorIgnores(ctx, root + "/a/b/c/", root + "/");
    std::vector<std::string> dirs;
    for (const walk::IgnoreNode* n = chain; n; n = n->parent) dirs.push_back(n->dir);
    EXPECT_EQ(dirs, (std::vector<std::string>{root + "/a", root + "/a/b"}));
    EXPECT_EQ(walk::loadAncestorIgnores(ctx, root + "/a", root), nullptr);
}

}  // namespace
