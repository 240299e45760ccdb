#include "walk/workers.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "ignore/rootignore.h"
#include "index/keys.h"
#include "index/path_hash.h"
#include "index/record.h"
#include "walk/dirread.h"

namespace tarnix::walk {
namespace {

constexpr std::string_view kGit = ".git";
constexpr std::string_view kGitignore = ".gitignore";
constexpr std::string_view kTarnixignore = ".tarnixignore";
// How often a worker hands the heaps' free pages back during a walk.
constexpr std::uint64_t kTrimPeriodNs = 1'000'000'000;
// Listed entries are added to the engine's counter in steps of this many.
constexpr std::uint64_t kListedFlush = 1024;

// `dir` + "/" + `name`, without doubling the "/" after a directory of "/".
std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (dir != "/") out.push_back('/');
    out.append(name);
    return out;
}

std::string_view parentOf(std::string_view path) noexcept {
    path = tarnix::trimSlashes(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Whether the folder `dirfd` has an entry `name`, of any kind.
bool entryExists(int dirfd, const char* name) noexcept {
    struct stat st;
    return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0;
}

// The rule file's text; empty when it is missing, unreadable or too large.
std::string ruleTextAt(int dirfd, std::string_view dir, std::string_view name) {
    tarnix::Result<std::string> text = ignorefile::readRuleFileAt(dirfd, name, joinPath(dir, name));
    return text ? std::move(*text) : std::string();
}

// The union of sorted `a` and `b`, each without repeats, into `out`, sized
// exactly; throws std::bad_alloc.
template <class K>
void assignUnion(std::span<const K> a, std::span<const K> b, std::vector<K>& out) {
    std::size_t common = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++common;
            ++i;
            ++j;
        }
    }
    out.clear();
    out.reserve(a.size() + b.size() - common);
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
}

struct Worker {
    Context& ctx;
    DirIter& iter;
    tarnix::index::KeyScratch scratch;
    NewKeyFilter newKeys;
    std::uint64_t listedUnflushed = 0;

    void countListed() noexcept {
        if (++listedUnflushed == kListedFlush) flushListed();
    }
    void flushListed() noexcept {
        if (ctx.listed && listedUnflushed)
            ctx.listed->fetch_add(listedUnflushed, std::memory_order_relaxed);
        listedUnflushed = 0;
    }

    // Fills `b` from its task's directory, handing full parts of a large
    // folder to the job thread as it goes (`b` is then the last part);
    // throws std::bad_alloc.
    void list(std::unique_ptr<Batch>& b);
    // Queues `b` as a part of its folder and makes it a new, empty part;
    // false when the queue is closed.
    bool handOff(std::unique_ptr<Batch>& b);
    void addEntry(Batch& b, int fd, std::string_view dir,
                  const tarnix::index::ChildPathHasher& hashChild, const DirIter::Entry& ent,
                  std::uint8_t kind);
};

void Worker::list(std::unique_ptr<Batch>& part) {
    Batch& b = *part;  // the first part: what the folder's own files decide goes here
    if (!b.task->makeKeys(scratch)) throw std::bad_alloc();
    const DirTask& t = *b.task;
    const std::string_view dir = t.path;

    tarnix::Fd fd;
    tarnix::Error openErr = tarnix::Error::NameTooLong;
    if (dir.size() <= tarnix::kPathMax) {
        fd.reset(::open(t.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            openErr = tarnix::errorFromErrno(errno);
            b.vanished = errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
        }
    }
    if (!fd) {
        if (openErr == tarnix::Error::NameTooLong)
            ctx.pathTooLong.fetch_add(1, std::memory_order_relaxed);
        tlog::debug("cannot open ", tlog::Path{dir}, ": ", openErr);
        b.failed = true;
        return;
    }
    if (ctx.onDirectory) ctx.onDirectory(dir);

    // First pass: the names that change how the entries are judged, so that
    // git rules and ignore files are in place before the second pass.
    bool hasGitignore = false;
    bool hasTarnixignore = false;
    std::size_t count = 0;
    std::size_t nameBytes = 0;
    bool large = false;  // more than one read: only the first was looked at
    DirIter::Entry ent;
    iter.reset(fd.get());
    for (;;) {
        if (ctx.stopped()) break;
        if (iter.firstReadUsedUp()) {
            large = true;
            break;
        }
        const DirIter::Step step = iter.next(ent, false);
        if (step == DirIter::Step::End) break;
        if (step == DirIter::Step::Error) {
            tlog::warn("iterate failed under ", tlog::Path{dir}, ": ", iter.error());
            break;
        }
        ++count;
        nameBytes += ent.name.size();
        if (ent.name == kGit) b.hasGit = true;
        if (ent.name == kGitignore) hasGitignore = true;
        if (ent.name == kTarnixignore) hasTarnixignore = true;
    }
    if (large) {
        // The names are looked up rather than the whole folder read twice
        // (the constants are literals: their ends are NULs).
        b.hasGit = b.hasGit || entryExists(fd.get(), kGit.data());
        hasGitignore = hasGitignore || entryExists(fd.get(), kGitignore.data());
        hasTarnixignore = hasTarnixignore || entryExists(fd.get(), kTarnixignore.data());
    }

    if (b.hasGit) {
        const std::string text =
            hasGitignore ? ruleTextAt(fd.get(), dir, kGitignore) : std::string();
        (void)ignorefile::storeGit(dir, text);  // on failure the rules are read on demand
    }
    const std::string_view gitRoot =
        b.hasGit ? dir : (t.gitRoot ? std::string_view(*t.gitRoot) : std::string_view());

    if (dir.size() == t.rootLen) {
        const std::string_view root = tarnix::trimSlashes(dir);
        if (!hasTarnixignore) {
            const std::string hint = joinPath(root, kTarnixignore);
            if (hint.size() <= tarnix::kPathMax) ignorefile::setAbsentHint(hint);
        }
        if (ctx.policy.rootCache) ctx.policy.rootCache->reload(root);
    } else if (hasTarnixignore) {
        tarnix::Result<std::string> text =
            ignorefile::readRuleFileAt(fd.get(), kTarnixignore, joinPath(dir, kTarnixignore));
        if (text) b.ignore = adoptIgnore(ctx, dir, *text, t.chain);
    }

    const Listing listing{t.root(), dir, gitRoot, b.ignore ? b.ignore : t.chain};
    b.tagsRead = ctx.readTags;
    b.ownKeys = ctx.fullWalk || t.fresh;
    if (b.ownKeys) newKeys.reset(t.trigrams(), t.bigrams());
    const tarnix::index::ChildPathHasher hashChild(dir);
    // The first part's room, from the first pass: growing it entry by entry
    // copied it several times over into fresh pages.
    if (!large) {
        b.entries.reserve(std::min(count, ctx.batchEntries));
        if (count <= ctx.batchEntries) b.names.reserve(nameBytes);
    }
    if (large) {
        iter.continueFirstRead();
    } else {
        iter.rewind();
    }
    for (;;) {
        if (ctx.stopped()) break;
        const DirIter::Step step = iter.next(ent, true);
        if (step == DirIter::Step::End) break;
        if (step == DirIter::Step::Error) {
            tlog::warn("iterate failed under ", tlog::Path{dir}, ": ", iter.error());
            break;
        }
        countListed();
        const std::uint8_t kind = judgeEntry(ctx.policy, listing, ent.name, ent.kind);
        if (kind == kSkip) continue;
        if (part->entries.size() >= ctx.batchEntries && !handOff(part)) break;
        addEntry(*part, fd.get(), dir, hashChild, ent, kind);
    }
    flushListed();
    if (iter.truncated())
        tlog::warn("getdirentries EINVAL under ", tlog::Path{dir}, "; directory truncated");
}

bool Worker::handOff(std::unique_ptr<Batch>& b) {
    auto next = std::make_unique<Batch>();
    next->task = b->task;
    next->sharedPath = b->sharedPath;
    next->ignore = b->ignore;
    next->hasGit = b->hasGit;
    next->tagsRead = b->tagsRead;
    next->ownKeys = b->ownKeys;
    next->continued = true;
    // The part counts as a task of its own until the job thread has applied
    // it; the folder's own count stays with the part still being filled.
    ctx.pending.fetch_add(1, std::memory_order_acq_rel);
    if (!ctx.batches.push(b)) {
        ctx.pending.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    b = std::move(next);
    return true;
}

void Worker::addEntry(Batch& b, int fd, std::string_view dir,
                      const tarnix::index::ChildPathHasher& hashChild, const DirIter::Entry& ent,
                      std::uint8_t kind) {
    namespace flag = tarnix::index::flag;
    const DirTask& t = *b.task;
    BatchEntry e;
    e.kind = kind;
    e.flags = ent.name.front() == '.' ? flag::hidden : 0;
    EntryStat st;
    const EntryStat* sp = ent.statted ? &ent.st : nullptr;
    if (!sp && statEntry(fd, ent.name.data(), st)) sp = &st;
    if (sp) {
        e.size = sp->size;
        e.mtime = sp->mtimeNs;
        e.ino = sp->ino;
    } else {
        e.flags |= flag::no_stat;
    }

    if (b.tagsRead) {
        // A path too long to name goes through the open directory instead,
        // so that such a file keeps its tags.
        std::string path = joinPath(dir, ent.name);
        if (path.size() >= tags::kPathMax)
            path = "/proc/self/fd/" + std::to_string(fd) + "/" + std::string(ent.name);
        tarnix::Result<tags::RawTags> raw = tags::read(path);
        if (!raw) {
            e.tagsUnknown = true;
        } else if (raw->count > 0) {
            e.tagsAt = static_cast<std::uint32_t>(b.tags.size());
            b.tags.push_back(*raw);
        }
    }

    if (b.ownKeys) {
        // Those among the folder's keys go to every entry in one append per
        // key on the job thread: left out here, they cost it nothing per entry.
        scratch.clear();
        if (!tarnix::index::appendOwnKeys(scratch, ent.name)) throw std::bad_alloc();
        e.triStart = static_cast<std::uint32_t>(b.trigrams.size());
        e.biStart = static_cast<std::uint32_t>(b.bigrams.size());
        newKeys.appendNew(scratch, b.trigrams, b.bigrams);
        e.triCount = static_cast<std::uint32_t>(b.trigrams.size() - e.triStart);
        e.biCount = static_cast<std::uint32_t>(b.bigrams.size() - e.biStart);
    }

    const std::string_view name = ent.name.substr(0, tarnix::index::kMaxNameLen);
    e.nameOff = static_cast<std::uint32_t>(b.names.size());
    e.nameLen = static_cast<std::uint16_t>(name.size());
    b.names.append(name);
    e.pathHash = hashChild(ent.name);

    // Only where the device changes (a mount point) can the file system be a
    // kernel one: the folder is kept, what lies below it is never listed.
    if (kind == kKindDirectory && ctx.kernelFs && (!sp || t.dev == 0 || sp->dev != t.dev) &&
        !ctx.kernelFs->ofFolderAt(fd, ent.name.data()).empty()) {
        b.entries.push_back(e);
        return;
    }
    if (kind == kKindDirectory && t.depth < kMaxDepth) {
        if (!b.sharedPath) b.sharedPath = std::make_shared<const std::string>(dir);
        auto c = std::make_unique<DirTask>();
        c->path = ent.name;
        c->parentPath = b.sharedPath;
        c->gitRoot = b.hasGit ? b.sharedPath : t.gitRoot;
        c->parentKeys = t.keys;
        c->chain = b.ignore ? b.ignore : t.chain;
        c->depth = t.depth + 1;
        c->rootLen = t.rootLen;
        c->dev = sp ? sp->dev : 0;
        e.childTask = static_cast<std::uint32_t>(b.children.size());
        b.children.push_back(std::move(c));
    } else if (kind == kKindDirectory) {
        ctx.tooDeep.fetch_add(1, std::memory_order_relaxed);
    }
    b.entries.push_back(e);
}

}  // namespace

std::string DirTask::fullPath() const {
    return parentPath ? joinPath(*parentPath, path) : path;
}

std::size_t DirTask::heldBytes(const DirTask& t) noexcept {
    // The task's allocation and the queue's pointer to it, and the name when
    // it is longer than the string holds inline; malloc adds about 16 bytes
    // to each allocation.
    constexpr std::size_t kMallocOverhead = 16;
    // Not constexpr: libstdc++'s string constructor is not a constant
    // expression for every compiler we build with.
    static const std::size_t kInline = std::string().capacity();
    std::size_t n = sizeof(DirTask) + kMallocOverhead + sizeof(std::unique_ptr<DirTask>);
    if (t.path.capacity() > kInline) n += t.path.capacity() + 1 + kMallocOverhead;
    return n;
}

tarnix::Status DirTask::makePath() noexcept {
    if (!parentPath) return {};
    try {
        path = joinPath(*parentPath, path);
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    parentPath.reset();
    return {};
}

tarnix::Status DirTask::makeKeys(tarnix::index::KeyScratch& scratch) noexcept {
    if (keys || !parentKeys) return {};
    try {
        auto own = std::make_shared<AncestorKeys>();
        if (tarnix::Status s =
                childKeys(scratch, parentKeys->trigrams, parentKeys->bigrams,
                          tarnix::index::lastComponent(path), own->trigrams, own->bigrams);
            !s) {
            return s;
        }
        keys = std::move(own);
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    parentKeys.reset();
    return {};
}

tarnix::Status childKeys(tarnix::index::KeyScratch& scratch,
                         std::span<const std::uint32_t> parentTri,
                         std::span<const std::uint16_t> parentBi, std::string_view name,
                         std::vector<std::uint32_t>& tri, std::vector<std::uint16_t>& bi) noexcept {
    scratch.clear();
    if (tarnix::Status s = tarnix::index::appendTokenKeys(scratch, name); !s) return s;
    try {
        // Only the name's few keys are sorted; the parent's, sorted already
        // and often many more, are merged in.
        scratch.sortUnique();
        assignUnion<std::uint32_t>(parentTri, scratch.trigrams, tri);
        assignUnion<std::uint16_t>(parentBi, scratch.bigrams, bi);
    } catch (const std::bad_alloc&) {
        scratch.clear();
        return tarnix::Error::OutOfMemory;
    }
    scratch.clear();
    return {};
}

void NewKeyFilter::reset(std::span<const std::uint32_t> trigrams,
                         std::span<const std::uint16_t> bigrams) {
    skipTri_ = trigrams;
    skipBi_ = bigrams;
    const std::size_t set = trigrams.size() + bigrams.size();
    // At most half full, so that a lookup meets a free slot soon.
    std::size_t slots = kMinSlots;
    while (slots < 4 * set) slots *= 2;
    if (slots > slots_.size()) {
        slots_.assign(slots, Slot{});
        mask_ = static_cast<std::uint32_t>(slots - 1);
        shift_ = static_cast<std::uint32_t>(32 - std::countr_zero(slots));
        round_ = 0;
    }
    room_ = slots_.size() / 2 - set;
    fill();
}

void NewKeyFilter::fill() noexcept {
    if (round_ == std::numeric_limits<std::uint32_t>::max()) {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        round_ = 0;
    }
    setRound_ = ++round_;
    for (const std::uint32_t k : skipTri_) (void)insert(k);
    for (const std::uint16_t k : skipBi_) (void)insert(kBigramTag | k);
}

template <class K>
void NewKeyFilter::appendInserted(std::span<const K> keys, std::uint32_t tag, std::vector<K>& out) {
    // Room for them all first (resize grows the capacity by doubling), then
    // each key written and kept only when new: no check or branch a key.
    const std::size_t at = out.size();
    out.resize(at + keys.size());
    K* to = out.data() + at;
    std::size_t n = 0;
    for (const K k : keys) {
        to[n] = k;
        n += insert(tag | k);
    }
    out.resize(at + n);
}

void NewKeyFilter::appendNew(tarnix::index::KeyScratch& keys, std::vector<std::uint32_t>& tri,
                             std::vector<std::uint16_t>& bi) {
    if (keys.trigrams.size() + keys.bigrams.size() > room_) {
        keys.sortUnique();
        forEachMissing<std::uint32_t>(keys.trigrams, skipTri_,
                                      [&](std::uint32_t k) { tri.push_back(k); });
        forEachMissing<std::uint16_t>(keys.bigrams, skipBi_,
                                      [&](std::uint16_t k) { bi.push_back(k); });
        return;
    }
    nextRound();
    appendInserted<std::uint32_t>(keys.trigrams, 0, tri);
    appendInserted<std::uint16_t>(keys.bigrams, kBigramTag, bi);
}

void NewKeyFilter::nextRound() noexcept {
    if (round_ == std::numeric_limits<std::uint32_t>::max()) fill();
    ++round_;
}

const IgnoreNode* adoptIgnore(Context& ctx, std::string_view dir, std::string_view contents,
                              const IgnoreNode* parent) noexcept {
    try {
        ignorefile::RuleSet rules;
        if (!rules.parse(contents) || rules.empty()) return nullptr;
        std::lock_guard lk(ctx.nodesLock);
        return &ctx.nodes.emplace_back(IgnoreNode{std::string(dir), std::move(rules), parent});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const IgnoreNode* loadAncestorIgnores(Context& ctx, std::string_view path,
                                      std::string_view root) noexcept {
    root = tarnix::trimSlashes(root);
    const IgnoreNode* chain = nullptr;
    try {
        for (std::string_view d = parentOf(path); tarnix::pathCovers(root, d); d = parentOf(d)) {
            const std::string file = joinPath(d, kTarnixignore);
            if (file.size() > tarnix::kPathMax) continue;
            struct stat st;
            if (::lstat(file.c_str(), &st) != 0) continue;
            tarnix::Result<std::string> text = ignorefile::readRuleFile(file);
            if (!text) continue;
            if (const IgnoreNode* node = adoptIgnore(ctx, d, *text, chain)) chain = node;
        }
    } catch (const std::bad_alloc&) {
    }
    return chain;
}

void Context::trimHeapsWhenDue() noexcept {
    const std::uint64_t now = tarnix::monotonicNs();
    std::uint64_t last = lastTrimNs.load(std::memory_order_relaxed);
    if (last != 0 && now - last < kTrimPeriodNs) return;
    if (!lastTrimNs.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    if (last != 0) (void)::malloc_trim(0);
}

void workerLoop(Context& ctx) noexcept {
    tarnix::Result<DirIter> iter = DirIter::make();
    std::unique_ptr<Worker> w;
    if (iter) w.reset(new (std::nothrow) Worker{ctx, *iter, {}, {}, 0});
    for (;;) {
        std::unique_ptr<DirTask> task = ctx.dirs.pop();
        if (!task) break;
        // Also before a task is dropped: the watch thread may read it until then.
        ctx.watchAhead.wait(task->watchTicket);
        if (!task->makePath()) {
            tlog::err("worker failed on a folder named ", tlog::Path{task->path}, ": ",
                      tarnix::Error::OutOfMemory);
            ctx.dropTask();
            continue;
        }
        if (!w) {
            tlog::err("worker failed on ", tlog::Path{task->path}, ": ",
                      tarnix::Error::OutOfMemory);
            ctx.dropTask();
            continue;
        }
        std::unique_ptr<Batch> batch(new (std::nothrow) Batch);
        if (!batch) {
            tlog::err("worker failed on ", tlog::Path{task->path}, ": ",
                      tarnix::Error::OutOfMemory);
            ctx.dropTask();
            continue;
        }
        batch->task = std::move(task);
        try {
            w->list(batch);
        } catch (const std::bad_alloc&) {
            w->flushListed();
            tlog::err("worker failed on ", tlog::Path{batch->task->path}, ": ",
                      tarnix::Error::OutOfMemory);
            batch.reset();
            ctx.dropTask();
            continue;
        }
        if (!ctx.batches.push(batch)) {
            batch.reset();
            ctx.dropTask();
            continue;
        }
        ctx.trimHeapsWhenDue();
    }
    if (w) w->scratch.release();
}

}  // namespace tarnix::walk
