#include "search/run.h"

#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "content/content.h"
#include "core/clock.h"
#include "core/log.h"
#include "index/keys.h"
#include "index/path_hash.h"
#include "index/unicode.h"
#include "search/query_vectors.h"
#include "semantic/embed.h"
#include "semantic/store.h"
#include "search/anchors.h"
#include "search/bound.h"
#include "search/candidates.h"
#include "search/hits.h"
#include "usage/frecency.h"
#include "usage/history.h"
#include "usage/opened.h"
#include "usage/repo.h"
#include "usage/tags.h"
#include "volumes/table.h"

namespace tarnix::search {

using query::FilterKind;
using tarnix::Error;
using tarnix::Result;
using tarnix::SearchRun;
using tarnix::Status;
using tarnix::index::Kind;

// ---- literal runs ------------------------------------------------------------------

namespace {

// Keeps the longer of `best` and s[from, to); the first of equal length stays.
void keepLonger(std::string_view s, std::size_t from, std::size_t to,
                std::string_view& best) noexcept {
    if (to > from && to - from > best.size()) best = s.substr(from, to - from);
}

bool isOneOf(char c, std::string_view set) noexcept {
    return set.find(c) != std::string_view::npos;
}

}  // namespace

std::string_view globLiteral(std::string_view s) noexcept {
    std::string_view best;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isOneOf(c, "*/?]")) {
            ++i;
        } else if (c == '\\') {
            i += 2;
        } else if (c == '[') {
            const std::size_t close = s.find(']', i + 1);
            i = close == std::string_view::npos ? s.size() : close;
        } else {
            const std::size_t from = i;
            while (i < s.size() && !isOneOf(s[i], "*/?[\\]")) ++i;
            keepLonger(s, from, i, best);
        }
    }
    return best;
}

std::string_view regexLiteral(std::string_view s) noexcept {
    if (s.find('|') != std::string_view::npos) return {};
    std::string_view best;
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t from = kNone;
    const auto endRun = [&](std::size_t at) {
        if (from != kNone) keepLonger(s, from, at, best);
        from = kNone;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isOneOf(c, "$()*+.?]^}/")) {
            // "/" too: no name holds it, so no key of the index does.
            endRun(i);
            ++i;
        } else if (c == '\\') {
            endRun(i);
            i += 2;
        } else if (c == '[' || c == '{') {
            endRun(i);
            const char close = c == '[' ? ']' : '}';
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != close) j += s[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else if (i + 1 < s.size() && isOneOf(s[i + 1], "*?{")) {
            // Optional or repeated: not a byte every match holds.
            endRun(i);
            ++i;
        } else {
            if (from == kNone) from = i;
            ++i;
        }
    }
    endRun(std::min(i, s.size()));
    return best;
}

// ---- the run -------------------------------------------------------------------------

namespace {

// The cap's buckets: tier (0 to 4) times the folded name lengths 0 to kCapFold.
constexpr std::size_t kCapLens = kCapFold + 1;
constexpr std::size_t kCapBuckets = 5 * kCapLens;
constexpr std::size_t kCapNameTiers = 3;  // tiers 0 to 2: the anchor in the own name

bool liveRecord(const Index& index, std::uint32_t id, const Record*& rec) noexcept {
    rec = index.getRaw(id);
    return rec != nullptr && rec->kind != Kind::free && !index.isDead(id);
}

std::string_view rawName(const Index& index, const Record& rec) noexcept {
    const std::string_view stored = index.name(rec);
    return rec.parent == 0 ? tarnix::index::lastComponent(stored) : stored;
}

// The name without its last "." and what follows, when that "." is not the
// first byte; the whole name otherwise.
std::string_view stemOf(std::string_view name) noexcept {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

bool contains(std::string_view hay, std::string_view needle) noexcept {
    return hay.find(needle) != std::string_view::npos;
}

Result<std::uint64_t> monotonicStart() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return Error::TimerUnsupported;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// Wall clock in ns since 1970 (0 when unreadable), clamped to the i64 range.
std::int64_t wallNs() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(ts.tv_sec), 1'000'000'000, &ns) ||
        __builtin_add_overflow(ns, static_cast<std::int64_t>(ts.tv_nsec), &ns)) {
        return ts.tv_sec < 0 ? std::numeric_limits<std::int64_t>::min() : kMax;
    }
    return ns;
}

// Milliseconds rounded towards minus infinity, at least 0.
std::int64_t msOf(std::int64_t ns) noexcept {
    std::int64_t ms = ns / 1'000'000;
    if (ns % 1'000'000 < 0) --ms;
    return std::max<std::int64_t>(ms, 0);
}

// `text` folded with the full fold into `buf` (cut where `buf` is full).
std::string_view foldInto(std::string_view text, std::span<char> buf) noexcept {
    return {buf.data(), unicode::fold(text, buf)};
}

// The record whose path hashes to `hash`, found through the index's path maps
// and confirmed by writing its path and looking it up again; 0 when none.
std::uint32_t idForHash(const Index& index, std::uint64_t hash, std::span<char> buf) noexcept {
    const auto confirm = [&](std::uint32_t id) -> std::uint32_t {
        const Record* rec = nullptr;
        if (id == 0 || !liveRecord(index, id, rec) || rec->parent == 0) return 0;
        const auto path = index.writePath(id, buf);
        if (!path) return 0;
        const std::string_view trimmed = tarnix::index::trimTrailingSlashes(*path);
        if (index.pathHasher()(trimmed) != hash) return 0;
        return index.lookupHashed(hash, trimmed);
    };
    if (const std::uint32_t id = confirm(index.delta().paths.find(hash))) return id;
    if (const Index* frozen = index.frozen()) {
        if (const std::uint32_t id = confirm(frozen->delta().paths.find(hash))) return id;
    }
    const auto& base = index.base();
    const std::size_t n = std::min(base.pathHashes.size(), base.pathIds.size());
    const auto hashes = base.pathHashes.first(n);
    for (auto it = std::lower_bound(hashes.begin(), hashes.end(), hash);
         it != hashes.end() && *it == hash; ++it) {
        if (const std::uint32_t id =
                confirm(base.pathIds[static_cast<std::size_t>(it - hashes.begin())]))
            return id;
    }
    return 0;
}

// A 64-bit FNV-1a step over the bytes of `v`.
template <class T>
void mix(std::uint64_t& h, const T& v) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    for (std::size_t i = 0; i < sizeof(T); ++i) h = (h ^ p[i]) * 0x100000001b3ull;
}
void mixBytes(std::uint64_t& h, std::string_view s) noexcept {
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
}

// Forwards the content filter's two store calls and remembers how each went,
// so that the run can tell a store failure or a cut walk from a short answer.
class ContentProbe final : public ContentMatcher {
  public:
    struct Call {
        bool made = false;
        std::optional<Error> error;
        std::size_t appended = 0;
        unsigned limit = 0;
        bool cut = false;
    };

    explicit ContentProbe(ContentStore& store) noexcept : store_(store) {}

    Status matchIds(std::span<const std::string_view> terms, bool all, unsigned limit,
                    const RowPredicate* pred, std::vector<std::uint32_t>& out) override {
        const std::size_t before = out.size();
        const Status st = store_.matchIds(terms, all, limit, pred, out);
        Call& c = all ? positive : negated;
        c.made = true;
        c.limit = limit;
        c.appended = out.size() > before ? out.size() - before : 0;
        if (!st) {
            c.error = st.error();
        } else {
            c.cut = store_.walkCut();
        }
        return st;
    }

    Call positive;  // all = true: the terms a body must hold
    Call negated;   // all = false: the terms that exclude a body

  private:
    ContentStore& store_;
};

// The engine's own full-text store as the content filter reads it, against
// the index generation this search has pinned.
class EngineContent final : public ContentStore {
  public:
    EngineContent(tarnix::content::Content& store, const Index& index) noexcept
        : store_(store), index_(index) {}

    Status matchIds(std::span<const std::string_view> terms, bool all, unsigned limit,
                    const RowPredicate* pred, std::vector<std::uint32_t>& out) override {
        const tarnix::content::MatchPredicate p{pred ? pred->ctx : nullptr,
                                                pred ? pred->fn : nullptr};
        return store_.matchIds(index_, terms, all, limit, pred ? &p : nullptr, out);
    }
    bool walkCut() const noexcept override { return store_.walkCut(); }

  private:
    tarnix::content::Content& store_;
    const Index& index_;
};

// The engine's vector store as a search reads it.
class EngineVectors final : public VectorSearch {
  public:
    explicit EngineVectors(tarnix::semantic::Store* s) noexcept : s_(s) {}
    bool present() const noexcept { return s_ != nullptr; }
    std::uint64_t dim() const noexcept override { return s_->dim(); }
    std::uint16_t modelId() const noexcept override { return s_->modelId(); }
    Status search(std::span<const float> query, std::vector<SemanticHit>& out) override {
        std::vector<tarnix::semantic::Hit> hits;
        if (Status st = s_->search(query, hits); !st) return st;
        try {
            for (const tarnix::semantic::Hit& h : hits) out.push_back({h.path_hash, h.score});
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        return {};
    }

  private:
    tarnix::semantic::Store* s_;
};

class Runner {
  public:
    Runner(Host& e, const RunOptions& o)
        : e_(e),
          index_(e.index()),
          opt_(o),
          cfg_(e.config()),
          ownVectors_(e.vectorStore()),
          stores_(o.stores != nullptr
                      ? o.stores(e)
                      : Stores{nullptr, ownVectors_.present() ? &ownVectors_ : nullptr}) {}

    Result<SearchRun> go(std::string_view text);

  private:
    struct Ranked {
        std::vector<Scored> items;  // ordered; cut to the result limit
        std::vector<Span> spans;
        std::uint64_t candidates = 0;
        std::uint64_t scored = 0;
    };

    std::span<const std::string> roots() const noexcept {
        return cfg_ ? std::span<const std::string>(cfg_->roots) : std::span<const std::string>();
    }
    tarnix::JobPool* pool() noexcept {
        return opt_.starter == &startJobThread ? &e_.searchJobs() : nullptr;
    }
    // Runs body(scratch, from, to, k) for `jobs` slices [from, to) of
    // [0, count), side by side, each job with filter buffers of its own.
    template <class Body>
    Status testSideBySide(std::size_t count, unsigned jobs, Body&& body) {
        std::vector<std::unique_ptr<FilterScratch>> scratch;
        try {
            for (unsigned k = 0; k < jobs; ++k)
                scratch.push_back(std::make_unique<FilterScratch>());
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        runSplit(jobs, opt_.starter, pool(), [&](unsigned k) {
            body(*scratch[k], k * count / jobs, (k + 1) * count / jobs, k);
        });
        return {};
    }
    bool live(std::uint32_t id, const Record*& rec) const noexcept {
        return liveRecord(index_, id, rec);
    }
    // Live, passes the filters (when any) and no negated word excludes it.
    bool admits(std::uint32_t id, const Record& rec);
    bool negExcluded(std::uint32_t id);

    Status buildRecents();
    Status offlineRoots();
    Status resolveAtoms();
    void resolveRepo(std::size_t i, const query::Filter& f);
    void resolveTag(std::size_t i, const query::Filter& f);
    Status semanticPass();
    Status embedAndSearch(const query::Filter& f, bool& failed);
    Status contentPass();

    // The ids holding the longest literal run; none without a run of 3 bytes.
    Result<std::optional<IdList>> literalList();
    Result<IdList> trigramList(std::string_view folded);

    Status scoredSource(Ranked& out);
    // The `cap` best pre-ranked of `ids` (more than the cap), into `kept`.
    Status capCandidates(IdList ids, std::vector<std::uint32_t>& kept);
    // The cap's bucket of every id of `list` (ascending), counted into `total`.
    Status capBuckets(IdList list, std::string_view anchor, std::vector<std::uint16_t>& bucket,
                      std::array<std::uint32_t, kCapBuckets>& total);
    Status formerNames(ScoreOutput& out);
    Status directSource(std::span<const std::uint32_t> ids, DirectMode mode, Ranked& out);
    Status recentsSource(Ranked& out);
    Status scanSource(std::optional<IdList> literal, Ranked& out);

    Host& e_;  // the engine, as the run sees it
    Index& index_;
    const RunOptions& opt_;
    std::shared_ptr<const tarnix::Config> cfg_;
    EngineVectors ownVectors_;  // the engine's store, when options name none
    Stores stores_;
    std::uint64_t start_ = 0;
    std::int64_t nowNs_ = 0;
    std::int64_t nowMs_ = 0;
    std::array<char, tarnix::index::kPathMax> pathBuf_{};

    // Per-run state, released in the reverse order of declaration: the
    // candidate lists, the hay, the filter context, the recent ids, the query.
    std::unique_ptr<query::Query> q_;
    IdSet recent_;
    std::vector<std::uint32_t> recentList_;  // opened files first, then the index's recents
    std::unique_ptr<FilterCtx> ctx_;
    std::unique_ptr<Hay> hay_;
    Lists lists_;
};

// ---- stages 1 to 8 -------------------------------------------------------------------

Result<SearchRun> Runner::go(std::string_view text) {
    // 1. Clocks.
    const Result<std::uint64_t> mono = monotonicStart();
    if (!mono) return mono.error();
    start_ = *mono;
    nowNs_ = opt_.wallClock != nullptr ? opt_.wallClock() : wallNs();
    nowMs_ = msOf(nowNs_);

    // 2. Parse.
    q_.reset(new (std::nothrow) query::Query());
    if (!q_) return Error::OutOfMemory;
    q_->parse(text, nowNs_);

    // 3. Recents.
    if (Status st = buildRecents(); !st) return st.error();

    // 4. Filter context.
    ctx_.reset(new (std::nothrow) FilterCtx(index_, *q_, FilterEnv{roots(), &e_.tags()}));
    if (!ctx_) return Error::OutOfMemory;
    ctx_->recent = &recent_;
    ctx_->budget = regex::Budget{};

    // 5 to 8. Offline roots, the atoms, sem:, content:.
    if (Status st = offlineRoots(); !st) return st.error();
    if (Status st = resolveAtoms(); !st) return st.error();
    if (Status st = semanticPass(); !st) return st.error();
    if (Status st = contentPass(); !st) return st.error();

    // 9 to 15. Candidates, scores, order and cut.
    hay_.reset(new (std::nothrow) Hay());
    if (!hay_) return Error::OutOfMemory;
    Ranked ranked;
    Status st;
    if (q_->word_count > 0) {
        st = scoredSource(ranked);
    } else {
        const Result<std::optional<IdList>> literal = literalList();
        if (!literal) return literal.error();
        if (ctx_->content_restricted) {
            st = directSource(ctx_->content_ids, DirectMode::content, ranked);
        } else if (ctx_->semantic_restricted) {
            st = directSource(ctx_->semantic_ids, DirectMode::semantic, ranked);
        } else if (q_->filter_count == 0 && q_->neg_word_count == 0) {
            st = recentsSource(ranked);
        } else {
            st = scanSource(*literal, ranked);
        }
    }
    if (!st) return st.error();

    const std::uint32_t active = e_.repos().activeRepo(index_, e_.contextFolder(),
                                                       static_cast<std::uint64_t>(msOf(wallNs())));
    Result<HitBuffer> buf =
        buildHits(index_, ranked.items, ranked.spans, HitContext{active, ctx_->offlineRootIds()});
    if (!buf) return buf.error();

    // 16. Statistics.
    // The arrays change hands: the result frees them (free()) after the callback.
    SearchRun out;
    const auto hits = buf->hits();
    const auto spans = buf->spans();
    const auto strings = buf->strings();
    out.count = hits.size();
    out.hits.reset(const_cast<tarnix_hit*>(hits.data()));
    out.strings_len = strings.size();
    out.strings.reset(const_cast<char*>(strings.data()));
    out.span_count = spans.size();
    out.spans.reset(const_cast<tarnix_span*>(spans.data()));
    buf->release();
    const Result<std::uint64_t> end = monotonicStart();
    out.elapsed_ns = end ? tarnix::elapsedSince(*end, start_) : 0;
    out.candidates = ranked.candidates;
    out.scored = ranked.scored;
    out.atom_count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(q_->word_count, query::kMaxWords));
    out.filter_error = q_->filter_error;
    // 17. The per-run state goes with the runner, in the order declared.
    return out;
}

Status Runner::buildRecents() {
    index_.refreshRecents();
    tarnix::resolveOpened(e_.usage());
    std::vector<std::uint32_t> opened;
    try {
        for (const tarnix::Opened& o : e_.usageStores().opened()) {
            if (o.file_id != 0) opened.push_back(o.file_id);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    if (Status st = recentIds(index_, opened, recentList_); !st) return st;
    for (const std::uint32_t id : recentList_) {
        if (Status st = recent_.insert(id); !st) return st;
    }
    return {};
}

Status Runner::offlineRoots() {
    if (e_.counters().volumes_offline.load(std::memory_order_acquire) == 0) return {};
    Result<std::vector<std::uint32_t>> ids = tarnix::offlineRootIds(e_.usage());
    if (!ids) return ids.error() == Error::OutOfMemory ? Status(Error::OutOfMemory) : Status();
    ctx_->setOfflineRoots(*ids);
    return {};
}

Status Runner::resolveAtoms() {
    const auto filters = q_->filterList();
    std::optional<std::vector<Volume>> table;  // the volume table, read at the first on:
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const query::Filter& f = filters[i];
        ctx_->filters_present = true;
        switch (f.kind) {
            case FilterKind::in: {
                const auto& context = e_.contextFolder();
                const std::optional<std::string_view> ctxPath =
                    context ? std::optional<std::string_view>(*context) : std::nullopt;
                ctx_->resolveIn(i, AnchorEnv{index_, roots(), e_.extras()}, ctxPath);
                break;
            }
            case FilterKind::on: {
                if (!table) {
                    try {
                        table.emplace();
                        for (const volumes::Volume& v : e_.volumeTable().list)
                            table->push_back(Volume{v.name, v.root, v.dev});
                    } catch (const std::bad_alloc&) {
                        return Error::OutOfMemory;
                    }
                }
                ctx_->resolveOn(i, *table);
                break;
            }
            case FilterKind::repo:
                resolveRepo(i, f);
                break;
            case FilterKind::tag:
                resolveTag(i, f);
                break;
            case FilterKind::is:
                if (!f.negated && f.state == query::kStateOffline) ctx_->offline_allowed = true;
                break;
            case FilterKind::re: {
                // The parser compiled it once already; a value it kept compiles again.
                regex::Program& prog = ctx_->atoms[i].prog;
                if (f.text.empty() || f.text.size() > regex::kMaxPatternLen ||
                    !prog.compile(f.text))
                    ctx_->markFailed(i);
                break;
            }
            default:
                break;
        }
    }
    return {};
}

void Runner::resolveRepo(std::size_t i, const query::Filter& f) {
    std::uint32_t& slot = ctx_->atoms[i].repo;
    if (f.text == ".") {
        const std::uint32_t id =
            e_.repos().activeRepo(index_, e_.contextFolder(), static_cast<std::uint64_t>(nowMs_));
        slot = id == 0 ? kNoRepo : id;
        return;
    }
    std::array<char, kRepoNameFold> want{}, have{};
    const std::string_view wanted = foldInto(f.text, want);
    const repo::Table& repos = e_.repos();
    for (std::uint32_t id = 1; id <= repos.count(); ++id) {
        const std::string_view name = repos.nameOf(index_, id);
        if (!name.empty() && foldInto(name, have) == wanted) {
            slot = id;
            return;
        }
    }
    ctx_->markFailed(i);
}

void Runner::resolveTag(std::size_t i, const query::Filter& f) {
    // Names no file carries are no error: the atom then matches no file.
    const tags::Table& table = e_.tags();
    AtomSlot& slot = ctx_->atoms[i];
    slot.tag_count = 0;
    for (const std::string_view name : f.valueList()) {
        const std::uint8_t id = table.idOf(name);
        if (id != 0 && slot.tag_count < kMaxTagIds) slot.tags[slot.tag_count++] = id;
    }
}

Status Runner::semanticPass() {
    const auto filters = q_->filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].kind != FilterKind::sem) continue;
        ctx_->filters_present = true;
        bool failed = false;
        if (Status st = embedAndSearch(filters[i], failed); !st) return st;
        if (failed) ctx_->markFailed(i);
    }
    return {};
}

Status Runner::embedAndSearch(const query::Filter& f, bool& failed) {
    failed = true;
    VectorSearch* store = stores_.vectors;
    const QueryVectors* pre = opt_.vectors;
    const std::optional<tarnix::semantic::Embedder> em = pre ? pre->embedder : stableEmbedder();
    if (store == nullptr || !em) return {};
    if (store->dim() != 0 && store->dim() != em->dim) return {};
    if (store->modelId() != 0 && em->model_id != 0 && store->modelId() != em->model_id) return {};

    std::vector<float> own;
    std::vector<SemanticHit> found;
    std::vector<std::uint32_t> ids;
    const QueryVectors::Atom* atom = pre ? pre->find(f.text) : nullptr;
    if (pre && (atom == nullptr || atom->vec.empty())) return {};
    if (!pre) {
        const Result<bool> made = embedAtom(*em, f.text, own);
        if (!made) return made.error();
        if (!*made) return {};
    }
    const std::vector<float>& vec = atom ? atom->vec : own;
    const Status st = store->search(vec, found);
    if (!st) {
        if (st.error() == Error::OutOfMemory) return st;
        tlog::warn("semantic filter failed: ", st.error());
        return {};
    }
    try {
        ids.reserve(found.size());
        for (const SemanticHit& h : found) {
            const std::uint32_t id = idForHash(index_, h.path_hash, pathBuf_);
            if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    failed = false;
    // A negated atom leaves its matches out of whatever else the query
    // finds; taking the results from its own matches would leave nothing.
    return ctx_->addSemantic(ids, !f.negated);
}

Status Runner::contentPass() {
    const auto filters = q_->filterList();
    const bool any = std::any_of(filters.begin(), filters.end(), [](const query::Filter& f) {
        return f.kind == FilterKind::content;
    });
    if (!any) return {};
    // The options' store (a test's) or else the engine's own, when it has one.
    std::optional<EngineContent> own;
    ContentStore* store = stores_.content;
    if (store == nullptr && e_.contentStore() != nullptr)
        store = &own.emplace(*e_.contentStore(), index_);
    if (store == nullptr) return ctx_->applyContent(nullptr, q_->word_count > 0);

    ContentProbe probe(*store);
    if (Status st = ctx_->applyContent(&probe, q_->word_count > 0); !st) return st;

    const auto failWhere = [&](auto pred) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (filters[i].kind == FilterKind::content && pred(filters[i])) ctx_->markFailed(i);
        }
    };
    const auto firstError = [&](bool negated) {
        for (const query::Filter& f : filters) {
            if (f.kind == FilterKind::content && f.negated == negated) {
                q_->setFilterError(f.pos);
                return;
            }
        }
    };
    const ContentProbe::Call& neg = probe.negated;
    const ContentProbe::Call& pos = probe.positive;
    if (neg.made && neg.error && *neg.error != Error::BadQuery) {
        // The pass ended there: neither the exclusion nor the positive terms
        // were matched, so none of the content atoms can be used.
        failWhere([](const query::Filter&) { return true; });
        ctx_->content_restricted = false;
        return {};
    }
    if (neg.made && !neg.error && (neg.cut || neg.appended >= neg.limit)) {
        // The exclusion may be incomplete: what it holds still applies.
        firstError(true);
    }
    if (pos.made && pos.error && *pos.error != Error::BadQuery) {
        failWhere([](const query::Filter& f) { return !f.negated; });
        ctx_->content_restricted = false;
        ctx_->content_ids.clear();
        ctx_->content_set.clear();
    } else if (pos.made && !pos.error && pos.cut) {
        firstError(false);
    }
    return {};
}

// ---- candidate sources ---------------------------------------------------------------

bool Runner::negExcluded(std::uint32_t id) {
    if (q_->neg_word_count == 0) return false;
    if (!hay_->build(index_, id)) return true;
    return excludedByNegWords(*q_, *hay_);
}

bool Runner::admits(std::uint32_t id, const Record& rec) {
    if (ctx_->filters_present && !ctx_->passInner(id, rec, false)) return false;
    return !negExcluded(id);
}

Result<IdList> Runner::trigramList(std::string_view folded) {
    std::vector<IdList> lists;
    try {
        for (std::size_t i = 0; i + 3 <= folded.size(); ++i) {
            const auto key = tarnix::index::trigramKey(static_cast<unsigned char>(folded[i]),
                                                       static_cast<unsigned char>(folded[i + 1]),
                                                       static_cast<unsigned char>(folded[i + 2]));
            const IdList merged = index_.mergeLists(index_.triListNoScratch(key));
            if (merged.empty()) return IdList();
            lists.push_back(merged);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    if (lists.empty()) return IdList();
    return intersectAll(lists, lists_);
}

Result<std::optional<IdList>> Runner::literalList() {
    std::string_view best;
    for (const query::Filter& f : q_->filterList()) {
        if (f.negated) continue;
        std::string_view run;
        if (f.kind == FilterKind::glob)
            run = globLiteral(f.text);
        else if (f.kind == FilterKind::re)
            run = regexLiteral(f.text);
        if (run.size() > best.size()) best = run;
    }
    if (best.size() < kMinLiteral) return std::optional<IdList>();
    std::array<char, kLiteralFold> buf{};
    const Result<IdList> ids = trigramList(foldInto(best, buf));
    if (!ids) return ids.error();
    return std::optional<IdList>(*ids);
}

Status Runner::scoredSource(Ranked& out) {
    const query::Query& q = *q_;
    const auto words = q.nameWords();
    // The candidates: the posting lists' answer as it is, copied into `owned`
    // only when the filters or the cap change it.
    IdList ids;
    std::vector<std::uint32_t> owned;
    try {
        if (q.has_long_word) {
            // a. The posting lists; nothing falls back to a scan.
            const Result<IdList> found = candidates(index_, q, lists_);
            if (!found) return found.error();
            ids = *found;
        } else {
            // b. Only one-byte words: the recent files that fit them.
            for (const std::uint32_t id : recentList_) {
                if (!hay_->build(index_, id)) continue;
                bool fits = true;
                if (words.size() == 1) {
                    fits = hay_->foldedName().starts_with(words[0].text);
                } else {
                    for (const query::Atom& w : words)
                        fits = fits && contains(hay_->folded(), w.text);
                }
                if (fits) owned.push_back(id);
            }
            ids = owned;
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }

    // 10. One-byte words beside longer ones, then the filters.
    const bool oneByte =
        q.has_long_word && std::any_of(words.begin(), words.end(),
                                       [](const query::Atom& w) { return w.text.size() == 1; });
    if (oneByte || ctx_->filters_present) {
        const auto dropped = [&](std::uint32_t id) {
            if (oneByte) {
                if (!hay_->build(index_, id)) return true;
                for (const query::Atom& w : words) {
                    if (w.text.size() == 1 && !contains(hay_->folded(), w.text)) return true;
                }
            }
            if (!ctx_->filters_present) return false;
            const Record* rec = nullptr;
            return !live(id, rec) || !ctx_->passInner(id, *rec, false);
        };
        if (ids.data() != owned.data()) {
            try {
                owned.assign(ids.begin(), ids.end());
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
        }
        const std::span<std::uint32_t> keptIds(owned);
        const std::size_t n = keptIds.size();
        const unsigned jobs = oneByte || !ctx_->sharesNoState() ? 1u : splitJobsFor(n, opt_.jobs);
        std::size_t kept = 0;
        if (jobs <= 1) {
            for (std::size_t i = 0; i < n; ++i) {
                prefetchCandidate(index_, ids, i, n);
                if (!dropped(ids[i])) keptIds[kept++] = ids[i];
            }
        } else {
            // Side by side, marking what stays.
            std::vector<std::uint8_t> keep;
            try {
                keep.resize(n);
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
            const Status st = testSideBySide(
                n, jobs, [&](FilterScratch& own, std::size_t from, std::size_t to, unsigned) {
                    for (std::size_t i = from; i < to; ++i) {
                        prefetchCandidate(index_, ids, i, to);
                        const Record* rec = nullptr;
                        keep[i] = live(ids[i], rec) && ctx_->passInner(ids[i], *rec, false, own);
                    }
                });
            if (!st) return st;
            for (std::size_t i = 0; i < n; ++i) {
                if (keep[i]) keptIds[kept++] = ids[i];
            }
        }
        owned.resize(kept);
        ids = owned;
    }
    out.candidates = ids.size();

    // 11. The cap.
    if (ids.size() > e_.candidateCap()) {
        std::vector<std::uint32_t> capped;
        if (Status st = capCandidates(ids, capped); !st) return st;
        owned = std::move(capped);
        ids = owned;
    }

    // 12. Scores, of the candidates that can still be hits.
    std::vector<std::uint32_t> skipped;
    Result<ScoreOutput> scored = scoreBounded(
        index_, q, ids, nowNs_,
        BoundLimits{e_.maxResults(), e_.usageStores().frecency(), opt_.jobs, opt_.starter, pool()},
        skipped);
    if (!scored) return scored.error();

    // 13. Files found through a former name.
    const std::size_t beforeFormer = scored->items.size();
    if (Status st = formerNames(*scored); !st) return st;
    if (Status st = settleSkipped(index_, q, nowNs_, *scored, beforeFormer, skipped); !st)
        return st;

    // 14. Usage bonuses, read at the time of the ranking.
    const std::int64_t nowMs = msOf(wallNs());
    RankInputs in;
    in.now_ms = nowMs;
    in.active_repo =
        e_.repos().activeRepo(index_, e_.contextFolder(), static_cast<std::uint64_t>(nowMs));
    in.frecency = e_.usageStores().frecency();
    in.repos = &e_.repos();
    in.is_recent = [this](std::uint32_t id) { return recent_.contains(id); };
    in.content_restricted = ctx_->content_restricted;
    rank(index_, scored->items, in);

    // 15. Order and cut.
    out.scored = scored->items.size() + skipped.size();
    const std::size_t n = std::min<std::size_t>(scored->items.size(), e_.maxResults());
    sortRankedFirst(scored->items, n);
    scored->items.resize(n);
    out.items = std::move(scored->items);
    out.spans = std::move(scored->spans);
    return {};
}

Status Runner::capCandidates(IdList ids, std::vector<std::uint32_t>& kept) {
    const std::size_t cap = e_.candidateCap();
    std::string_view anchor;
    for (const query::Atom& w : q_->nameWords()) {
        if (w.text.size() >= 2) {
            anchor = w.text;
            break;
        }
    }
    if (anchor.empty() && q_->word_count > 0) anchor = q_->words[0].text;

    // The order is by (tier, folded length, id), and both tier and length are
    // small: each candidate gets its bucket tier * (kCapFold + 1) + length,
    // and the cut is a counting pass over the buckets instead of a sort of
    // every candidate. Ids stay ascending within a bucket.
    //
    // Tiers 0 to 2 need the anchor in the candidate's own name. The records
    // whose own names can hold it (ownNameIds, from posting lists alone) are
    // ranked first; the others rank 3 or 4 whatever their names, so they are
    // read only when fewer than `cap` of the first reach tier 2. A word that
    // selects every record through a root's name then reads the few names
    // that hold it, not a million.
    IdList named = ids;
    if (ids.size() >= 2 * cap) {
        const Result<IdList> own = ownNameIds(index_, anchor, ids, lists_);
        if (!own) return own.error();
        named = *own;
    }
    std::vector<std::uint16_t> namedBucket, otherBucket;
    std::vector<std::uint32_t> others;
    std::array<std::uint32_t, kCapBuckets> total{};
    if (Status st = capBuckets(named, anchor, namedBucket, total); !st) return st;
    std::size_t inNames = 0;
    for (std::size_t b = 0; b < kCapNameTiers * kCapLens; ++b) inNames += total[b];
    if (inNames < cap && named.size() < ids.size()) {
        try {
            others.reserve(ids.size() - named.size());
            std::set_difference(ids.begin(), ids.end(), named.begin(), named.end(),
                                std::back_inserter(others));
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        if (Status st = capBuckets(others, anchor, otherBucket, total); !st) return st;
    }

    // Every bucket below `cut` is kept whole, the first `rest` ids of `cut`.
    std::array<std::uint32_t, kCapBuckets> start{};
    std::size_t taken = 0, cut = 0, rest = 0;
    for (; cut < kCapBuckets; ++cut) {
        const std::size_t c = total[cut];
        start[cut] = static_cast<std::uint32_t>(taken);
        if (taken + c >= cap) {
            rest = cap - taken;
            break;
        }
        taken += c;
    }
    try {
        kept.resize(cap);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // Both lists ascend: merged, every bucket is filled in id order.
    for (std::size_t a = 0, o = 0; a < named.size() || o < others.size();) {
        const bool fromNamed = o == others.size() || (a < named.size() && named[a] < others[o]);
        const std::uint32_t id = fromNamed ? named[a] : others[o];
        const std::uint16_t b = fromNamed ? namedBucket[a++] : otherBucket[o++];
        if (b > cut) continue;
        if (b == cut) {
            if (rest == 0) continue;
            --rest;
        }
        kept[start[b]++] = id;
    }
    return {};
}

Status Runner::capBuckets(IdList list, std::string_view anchor, std::vector<std::uint16_t>& bucket,
                          std::array<std::uint32_t, kCapBuckets>& total) {
    const std::size_t n = list.size();
    if (n == 0) return {};
    const unsigned jobs = splitJobsFor(n, opt_.jobs);
    std::vector<std::uint32_t> counts;
    try {
        bucket.resize(n);
        counts.assign(kCapBuckets * jobs, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    runSplit(jobs, opt_.starter, pool(), [&](unsigned k) {
        std::array<char, kCapFold> nameBuf{}, parentBuf{};
        std::uint32_t* const count = counts.data() + k * kCapBuckets;
        // Candidates come in id order, so siblings follow each other: the
        // parent's answer is kept for the next one.
        std::uint32_t lastParent = 0;
        bool lastParentHas = false;
        const std::size_t from = k * n / jobs, to = (k + 1) * n / jobs;
        for (std::size_t i = from; i < to; ++i) {
            prefetchCandidate(index_, list, i, to);
            std::size_t tier = 4, len = 0;
            if (const Record* rec = index_.getRaw(list[i])) {
                const std::string_view name = foldInto(rawName(index_, *rec), nameBuf);
                len = name.size();
                const std::size_t dot = name.rfind('.');
                const std::string_view stem =
                    dot == std::string_view::npos ? name : name.substr(0, dot);
                if (name == anchor || stem == anchor) {
                    tier = 0;
                } else if (name.starts_with(anchor)) {
                    tier = 1;
                } else if (contains(name, anchor)) {
                    tier = 2;
                } else if (rec->parent != 0) {
                    if (rec->parent != lastParent) {
                        const Record* parent = index_.getRaw(rec->parent);
                        lastParent = rec->parent;
                        lastParentHas =
                            parent != nullptr &&
                            contains(foldInto(rawName(index_, *parent), parentBuf), anchor);
                    }
                    if (lastParentHas) tier = 3;
                }
            }
            const auto b = static_cast<std::uint16_t>(tier * kCapLens + len);
            bucket[i] = b;
            ++count[b];
        }
    });
    for (unsigned k = 0; k < jobs; ++k) {
        for (std::size_t b = 0; b < kCapBuckets; ++b) total[b] += counts[k * kCapBuckets + b];
    }
    return {};
}

Status Runner::formerNames(ScoreOutput& out) {
    const query::Query& q = *q_;
    if (q.word_count == 0) return {};
    history::History* h = e_.renameHistory();
    if (h == nullptr) return {};

    // What a former name must equal, and the score it earns.
    const bool longWord = q.word_count == 1 && q.words[0].text.size() > query::kJoinedWordMax;
    const auto scoreOf = [&](std::string_view name) -> float {
        if (longWord) {
            if (name == q.words[0].text) return kFormerLongName;
            return stemOf(name) == q.words[0].text ? kFormerLongStem : 0.0f;
        }
        if (q.joined.size() < 2) return 0.0f;
        return name == q.joined || stemOf(name) == q.joined ? kFormerScore : 0.0f;
    };

    struct Former {
        std::string path;  // where the file is now
        std::string name;  // its former name, folded
        float score = 0;
    };
    std::vector<Former> found;
    {
        std::lock_guard lk(h->mutex());
        history::NamesCache& cache = h->namesLocked();
        if (cache.version != h->versionLocked()) {
            // The former names of renamed files, newest first: the last
            // component of each rename's old path, folded.
            try {
                cache.entries.clear();
                std::string folded;
                for (std::uint64_t i = h->countLocked(); i > 0; --i) {
                    const history::Event& ev = h->eventLocked(i - 1);
                    if (ev.kind != history::Kind::Rename) continue;
                    const std::string_view name = tarnix::index::lastComponent(ev.from());
                    if (name.empty() || name == "/") continue;
                    folded.resize(name.size() * 4 + 16);
                    folded.resize(unicode::fold(name, folded));
                    cache.entries.push_back(history::NameEntry{folded, i - 1});
                }
                cache.version = h->versionLocked();
            } catch (const std::bad_alloc&) {
                h->clearNames();
                tlog::warn("history name index: ", Error::OutOfMemory);
                return {};
            }
        }
        try {
            for (const history::NameEntry& entry : cache.entries) {
                if (found.size() == kFormerMax) break;
                const std::string_view name = entry.bytes;
                bool all = true;
                for (const query::Atom& w : q.nameWords()) all = all && contains(name, w.text);
                if (!all) continue;
                const float score = scoreOf(name);
                if (score == 0.0f) continue;
                const Result<std::optional<history::Resolution>> r =
                    h->resolveLocked(h->eventLocked(entry.value).from());
                if (!r) return r.error();
                if (!*r || (*r)->deleted) continue;
                const std::string_view now = tarnix::index::trimTrailingSlashes((*r)->path);
                if (std::any_of(found.begin(), found.end(),
                                [&](const Former& f) { return f.path == now; }))
                    continue;
                found.push_back(Former{std::string(now), std::string(name), score});
            }
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
    }

    for (const Former& f : found) {
        std::uint32_t id = index_.lookupPath(f.path);
        std::string real;
        if (id == 0 && !f.path.empty() && f.path.front() == '/') {
            char buf[PATH_MAX];
            if (::realpath(f.path.c_str(), buf) != nullptr) {
                try {
                    real = tarnix::index::trimTrailingSlashes(buf);
                } catch (const std::bad_alloc&) {
                    return Error::OutOfMemory;
                }
                id = index_.lookupPath(real);
            }
        }
        if (id == 0) {
            // The path maps may not know a moved subtree yet: the names do.
            const std::string_view last = tarnix::index::lastComponent(f.path);
            std::array<char, kFormerTrigramMax * 4> buf{};
            const std::string_view folded = foldInto(last, buf);
            if (folded.size() >= kFormerTrigramMin && folded.size() <= kFormerTrigramMax) {
                const Result<IdList> ids = trigramList(folded);
                if (!ids) return ids.error();
                for (const std::uint32_t cand : *ids) {
                    if (index_.isLive(cand) &&
                        (index_.pathMatches(cand, f.path) ||
                         (!real.empty() && index_.pathMatches(cand, real)))) {
                        id = cand;
                        break;
                    }
                }
            }
        }
        if (id == 0) continue;
        const auto same = std::find_if(out.items.begin(), out.items.end(),
                                       [&](const Scored& s) { return s.id == id; });
        if (same != out.items.end()) {
            same->hit_flags |= TARNIX_HIT_FORMER_NAME;
            continue;
        }
        const Record* rec = nullptr;
        if (!live(id, rec) || (ctx_->filters_present && !ctx_->passInner(id, *rec, false)))
            continue;
        if (!hay_->build(index_, id) || excludedByNegWords(q, *hay_)) continue;
        Scored s;
        s.id = id;
        s.score = f.score;
        s.path_len = static_cast<std::uint32_t>(hay_->path().size());
        s.name_len = static_cast<std::uint32_t>(hay_->name().size());
        for (std::size_t w = 0; w < q.word_count; ++w) {
            if (contains(f.name, q.words[w].text)) s.match_mask |= 1u << w;
        }
        s.span_start = static_cast<std::uint32_t>(out.spans.size());
        s.hit_flags = TARNIX_HIT_ALL_IN_NAME | TARNIX_HIT_FORMER_NAME;
        s.match_kind = kExact;
        try {
            out.items.push_back(s);
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
    }
    return {};
}

Status Runner::directSource(std::span<const std::uint32_t> ids, DirectMode mode, Ranked& out) {
    out.candidates = ids.size();
    const std::size_t limit = e_.maxResults();
    try {
        for (const std::uint32_t id : ids) {
            if (out.items.size() >= limit) break;
            const Record* rec = nullptr;
            if (!live(id, rec) || rec->parent == 0) continue;
            if (!ctx_->passInner(id, *rec, false) || negExcluded(id)) continue;
            const auto r = static_cast<std::uint32_t>(out.items.size());
            out.items.push_back(directEntry(index_, mode, id, r, recent_.contains(id)));
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    out.scored = out.items.size();
    return {};
}

Status Runner::recentsSource(Ranked& out) {
    out.candidates = recentList_.size();
    try {
        for (const std::uint32_t id : recentList_) {
            if (out.items.size() >= kRecentHits) break;
            const Record* rec = nullptr;
            if (!live(id, rec)) continue;
            if (ctx_->filters_present && !ctx_->passInner(id, *rec, false)) continue;
            const auto r = static_cast<std::uint32_t>(out.items.size());
            out.items.push_back(directEntry(index_, DirectMode::recents, id, r, true));
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    out.scored = out.items.size();
    return {};
}

Status Runner::scanSource(std::optional<IdList> literal, Ranked& out) {
    const auto filters = q_->filterList();
    const auto has = [&](auto pred) { return std::any_of(filters.begin(), filters.end(), pred); };
    const bool extPositive = has([](const query::Filter& f) {
        return !f.negated && (f.kind == FilterKind::ext || f.kind == FilterKind::type);
    });
    const bool needsCache = has([](const query::Filter& f) {
        return f.kind == FilterKind::ext || f.kind == FilterKind::type ||
               f.kind == FilterKind::size || f.kind == FilterKind::dm;
    });

    std::vector<ByMtime> collected;
    const auto visit = [&](std::uint32_t id) {
        const Record* rec = nullptr;
        if (!live(id, rec) || rec->parent == 0 || !admits(id, *rec)) return false;
        collected.push_back(ByMtime{rec->mtime_ns, id});
        return true;
    };
    // Every id of a source (idAt(0) .. idAt(count - 1)) but the recent files;
    // side by side, each job with its own buffers, when the tests share no
    // state and no negated word needs the hay.
    const auto visitEach = [&](std::size_t count, auto&& idAt) -> Status {
        const unsigned jobs =
            q_->neg_word_count > 0 || !ctx_->sharesNoState() ? 1u : splitJobsFor(count, opt_.jobs);
        if (jobs <= 1) {
            for (std::size_t i = 0; i < count; ++i) {
                if (i + 16 < count) __builtin_prefetch(index_.getRaw(idAt(i + 16)));
                const std::uint32_t id = idAt(i);
                if (!recent_.contains(id)) visit(id);
            }
            return {};
        }
        std::vector<std::vector<ByMtime>> found(jobs);
        std::atomic<bool> outOfMemory{false};
        const Status st = testSideBySide(
            count, jobs, [&](FilterScratch& own, std::size_t from, std::size_t to, unsigned k) {
                try {
                    for (std::size_t i = from; i < to; ++i) {
                        if (i + 16 < to) __builtin_prefetch(index_.getRaw(idAt(i + 16)));
                        const std::uint32_t id = idAt(i);
                        const Record* rec = nullptr;
                        if (recent_.contains(id) || !live(id, rec) || rec->parent == 0 ||
                            !ctx_->passInner(id, *rec, false, own)) {
                            continue;
                        }
                        found[k].push_back(ByMtime{rec->mtime_ns, id});
                    }
                } catch (const std::bad_alloc&) {
                    outOfMemory.store(true, std::memory_order_relaxed);
                }
            });
        if (!st) return st;
        if (outOfMemory.load(std::memory_order_relaxed)) return Error::OutOfMemory;
        for (const auto& f : found) collected.insert(collected.end(), f.begin(), f.end());
        return {};
    };
    // A source listed newest first needs no more visits once it gave as many
    // records as there can be hits: every later one is older than all of them.
    const std::size_t limit = e_.maxResults();
    const auto visitNewestFirst = [&](auto&& idOf, const auto& list) {
        std::size_t taken = 0;
        for (std::size_t i = 0; i < list.size() && taken < limit; ++i) {
            // Newest first is far from id order: ask for records ahead.
            if (i + 16 < list.size()) __builtin_prefetch(index_.getRaw(idOf(list[i + 16])));
            const std::uint32_t id = idOf(list[i]);
            if (!recent_.contains(id) && visit(id)) ++taken;
        }
    };
    const auto plainId = [](std::uint32_t id) { return id; };

    try {
        // The recent files come first; the source below does not visit them again.
        for (const std::uint32_t id : recentList_) visit(id);

        std::unique_lock<std::mutex> cacheLock;
        ExtCache* cache = nullptr;
        if (needsCache) {
            cache = &extCache();
            cacheLock = std::unique_lock<std::mutex>(cache->mu);
            ExtCacheKey key;
            key.engine = e_.owner();
            key.generation = e_.counters().snapshot_generation.load(std::memory_order_acquire);
            key.records = index_.lastId();
            std::uint64_t changes = 0xcbf29ce484222325ull;
            mix(changes, e_.pending().ops);
            mix(changes, e_.pending().last_change_ms);
            const auto counts = index_.counts();
            mix(changes, counts.files);
            mix(changes, counts.directories);
            mix(changes, counts.packages);
            mix(changes, counts.symlinks);
            key.changes = changes;
            if (key.records <= kLiveHashUpTo) {
                std::uint64_t h = 0xcbf29ce484222325ull;
                for (std::uint32_t id = 1; id <= key.records; ++id) {
                    const Record* rec = nullptr;
                    if (!live(id, rec)) continue;
                    mix(h, id);
                    mix(h, rec->parent);
                    mix(h, rec->kind);
                    mix(h, rec->mtime_ns);
                    mixBytes(h, index_.name(*rec));
                }
                key.live_hash = h;
            }
            if (!cache->fresh(key)) {
                if (Status st = cache->rebuild(index_, key); !st) return st;
            }
        }

        if (extPositive) {
            std::vector<std::uint32_t> source, own;
            bool first = true;
            for (const query::Filter& f : filters) {
                if (f.negated || (f.kind != FilterKind::ext && f.kind != FilterKind::type))
                    continue;
                std::vector<std::string_view> exts;
                if (f.kind == FilterKind::ext) {
                    exts.assign(f.valueList().begin(), f.valueList().end());
                } else {
                    for (const TypeCategory& c : kTypeCategories) {
                        if (f.categories & c.bit)
                            exts.insert(exts.end(), c.exts.begin(), c.exts.end());
                    }
                }
                own.clear();
                if (Status st = unionExtNames(*cache, exts, own); !st) return st;
                if (own.empty()) continue;
                if (first) {
                    source.swap(own);
                    first = false;
                } else {
                    IdSet keep;
                    for (const std::uint32_t id : own) {
                        if (Status st = keep.insert(id); !st) return st;
                    }
                    std::erase_if(source, [&](std::uint32_t id) { return !keep.contains(id); });
                }
            }
            visitNewestFirst(plainId, source);
        } else if (literal) {
            const IdList ids = *literal;
            const Status st = visitEach(ids.size(), [ids](std::size_t i) { return ids[i]; });
            if (!st) return st;
        } else if (needsCache) {
            visitNewestFirst([](const ByMtime& m) { return m.id; }, cache->all());
        } else {
            const std::uint32_t last = index_.lastId();
            const std::uint32_t upTo = std::min(last, kScanLimit);
            if (last > kScanLimit && q_->filter_count > 0) q_->setFilterError(filters[0].pos);
            const Status st =
                visitEach(upTo, [](std::size_t i) { return static_cast<std::uint32_t>(i + 1); });
            if (!st) return st;
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }

    const std::size_t n = std::min(collected.size(), limit);
    sortByMtimeFirst(collected, n);
    out.candidates = collected.size();
    try {
        out.items.reserve(n);
        for (std::size_t r = 0; r < n; ++r) {
            const std::uint32_t id = collected[r].id;
            out.items.push_back(directEntry(index_, DirectMode::mtime, id,
                                            static_cast<std::uint32_t>(r), recent_.contains(id)));
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    out.scored = out.items.size();
    return {};
}

}  // namespace

Result<SearchRun> run(Host& e, std::string_view text, const RunOptions& options) {
    Runner runner(e, options);
    return runner.go(text);
}

Result<SearchRun> run(Host& e, std::string_view text, const QueryVectors* vectors) {
    RunOptions o;
    o.vectors = vectors;
    return run(e, text, o);
}

Result<SearchRun> run(Host& e, std::string_view text) {
    static const RunOptions kDefaults{};
    return run(e, text, kDefaults);
}

}  // namespace tarnix::search
