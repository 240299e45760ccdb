/*
 * Carries out one search, from the query text to a SearchRun that owns its result arrays.
 * Runner::go works in fixed stages that share the runner's members: it parses, gathers recents,
 * resolves the filters into a FilterCtx, runs the semantic and content passes, and then picks one
 * source of candidates and builds hits from what it ranked. Each stage reads what earlier ones
 * stored, so their order matters. A filter that cannot be used is mostly marked failed while the
 * search goes on; running out of memory ends it. The functions at the top pull plain runs of text
 * out of glob and regex patterns.
 */
#include "search/run.h"
#include "search/runner.h"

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
#include "search/anchors.h"
#include "search/bound.h"
#include "search/candidates.h"
#include "search/hits.h"
#include "search/query_vectors.h"
#include "semantic/embed.h"
#include "semantic/store.h"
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
    // The first test keeps the unsigned subtraction from wrapping and rejects empty runs.
    if (to > from && to - from > best.size()) best = s.substr(from, to - from);
}

bool isOneOf(char c, std::string_view set) noexcept {
    return set.find(c) != std::string_view::npos;
}

// Calls run(from, to) for every literal run s[from, to) of glob `s`.
template <class Run>
void eachGlobRun(std::string_view s, Run&& run) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isOneOf(c, "*/?]")) {
            ++i;
        } else if (c == '\\') {
            // The escaped byte is dropped with its backslash, so "a\*b" yields "a" and "b". After
            // a final backslash i passes the end, which stops the loop.
            i += 2;
        } else if (c == '[') {
            const std::size_t close = s.find(']', i + 1);
            // i lands on the closing bracket, which the next round skips. Without one, the rest of
            // the glob yields no run.
            i = close == std::string_view::npos ? s.size() : close;
        } else {
            // The inner loop must stop at exactly the bytes handled by the branches above. A stop
            // byte without a branch of its own would leave i standing still forever.
            const std::size_t from = i;
            while (i < s.size() && !isOneOf(s[i], "*/?[\\]")) ++i;
            run(from, i);
        }
    }
}

}  // namespace

std::string_view globLiteral(std::string_view s) noexcept {
    // The result is a view into s and stays empty when the glob has no literal run.
    std::string_view best;
    eachGlobRun(s, [&](std::size_t from, std::size_t to) { keepLonger(s, from, to, best); });
    return best;
}

std::vector<std::string_view> globLiterals(std::string_view s) {
    std::vector<std::string_view> runs;
    eachGlobRun(s, [&](std::size_t from, std::size_t to) {
        // Runs shorter than kMinLiteral are left out. The views point into s, which must outlive
        // the vector.
        if (to - from >= kMinLiteral) runs.push_back(s.substr(from, to - from));
    });
    return runs;
}

std::string_view regexLiteral(std::string_view s) noexcept {
    // With alternatives a match may take either side, so no run is certain. The test is coarse: an
    // escaped bar gives up the literal as well.
    if (s.find('|') != std::string_view::npos) return {};
    std::string_view best;
    constexpr std::size_t kNone = std::string_view::npos;
    // Start of the open run, or kNone between runs. For "report-\d+\.pdf" the runs are "report-"
    // and "pdf", and the first is returned.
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
            // Both bytes go, even where the escape stands for a plain byte: "a\.b" gives "a" and
            // "b", not "a.b".
            i += 2;
        } else if (c == '[' || c == '{') {
            endRun(i);
            const char close = c == '[' ? ']' : '}';
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != close) j += s[j] == '\\' ? 2 : 1;
            // When the closing byte is missing, j has run to the end or past it, and the outer
            // loop stops.
            i = j + 1;
        } else if (i + 1 < s.size() && isOneOf(s[i + 1], "*?{")) {
            // Optional or repeated: not a byte every match holds.
            endRun(i);
            // In "colou?r" the run closes before the "u", leaving "colo" and "r". A byte before
            // "+" is kept, since it occurs at least once.
            ++i;
        } else {
            if (from == kNone) from = i;
            ++i;
        }
    }
    // Closes a run that reaches the end of the pattern. i may stand beyond the text after a final
    // backslash or an unclosed bracket, hence the min.
    endRun(std::min(i, s.size()));
    return best;
}

// ---- the run -------------------------------------------------------------------------

namespace detail {

// ---- stages 1 to 8 -------------------------------------------------------------------

Result<SearchRun> Runner::go(std::string_view text) {
    // 1. Clocks.
    const Result<std::uint64_t> mono = monotonicStart();
    if (!mono) return mono.error();
    start_ = *mono;
    // The time is read once and kept, so the parser and the later stages that use nowMs_ agree on
    // what now is, even with a replaced clock.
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
    // The context keeps a pointer to the runner's own set, which buildRecents has filled by now.
    ctx_->recent = &recent_;
    // Gives this search its full step allowance, to be used up across its records.
    ctx_->budget = regex::Budget{};

    // 5 to 8. Offline roots, the atoms, sem:, content:.
    if (Status st = offlineRoots(); !st) return st.error();
    if (Status st = resolveAtoms(); !st) return st.error();
    if (Status st = semanticPass(); !st) return st.error();
    if (Status st = contentPass(); !st) return st.error();

    // 9 to 15. Candidates, scores, order and cut; lists marked over every
    // record are shared out as a pass over every record is.
    lists_.setSplit(splitFor(index_.lastId()));
    {
        const unsigned jobs = splitJobsFor(index_.lastId(), opt_.jobs);
        lists_.setEachItem(
            [this, jobs](std::size_t count,
                         const std::function<void(std::size_t, unsigned)>& body) {
                // At most one job per item is asked for: 3 items with 8 jobs ask for 3.
                runChunks(count, count, static_cast<unsigned>(std::min<std::size_t>(count, jobs)),
                          opt_.starter, pool(),
                          [&](std::size_t, std::size_t, std::size_t i, unsigned k) { body(i, k); });
            },
            jobs, opt_.dense_side_by_side_from);
    }
    hay_.reset(new (std::nothrow) Hay());
    if (!hay_) return Error::OutOfMemory;
    Ranked ranked;
    Status st;
    // Words need scoring, so they decide first. Otherwise a list that a pass already produced is
    // used directly, content before semantic. A query without filters or excluded words shows the
    // recents, and what remains is answered by a scan, narrowed by the literal list if there is
    // one.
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
    // From the first reset until release() both out and buf refer to the same arrays. A return or
    // an exception in between would free them twice, so only plain reads and assignments belong
    // here.
    out.hits.reset(const_cast<tarnix_hit*>(hits.data()));
    out.strings_len = strings.size();
    out.strings.reset(const_cast<char*>(strings.data()));
    out.span_count = spans.size();
    out.spans.reset(const_cast<tarnix_span*>(spans.data()));
    buf->release();
    const Result<std::uint64_t> end = monotonicStart();
    // A clock failure at this point reports 0 elapsed time rather than throwing away a finished
    // search.
    out.elapsed_ns = end ? tarnix::elapsedSince(*end, start_) : 0;
    out.candidates = ranked.candidates;
    out.scored = ranked.scored;
    // word_count is limited to kMaxWords, which also keeps the narrowing cast in range.
    out.atom_count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(q_->word_count, query::kMaxWords));
    out.filter_error = q_->filter_error;
    // 17. The per-run state goes with the runner, in the order declared.
    return out;
}

Status Runner::buildRecents() {
    index_.refreshRecents();
    // Must run before the loop below, which reads the file ids of the opened entries.
    tarnix::resolveOpened(e_.usage());
    std::vector<std::uint32_t> opened;
    try {
        for (const tarnix::Opened& o : e_.usageStores().opened()) {
            // Id 0 marks an entry without a record in the index.
            if (o.file_id != 0) opened.push_back(o.file_id);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    if (Status st = recentIds(index_, opened, recentList_); !st) return st;
    for (const std::uint32_t id : recentList_) {
        // The same ids again as a set: the list keeps their order, the set answers whether a
        // record is among them.
        if (Status st = recent_.insert(id); !st) return st;
    }
    return {};
}

Status Runner::offlineRoots() {
    if (e_.counters().volumes_offline.load(std::memory_order_acquire) == 0) return {};
    Result<std::vector<std::uint32_t>> ids = tarnix::offlineRootIds(e_.usage());
    // Only running out of memory ends the search. After another error it goes on with no offline
    // roots set.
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
                // The view borrows the host's string, so nothing is copied; without a context
                // folder the anchor code receives nullopt.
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
                // Only the positive form asks for offline records; a negated one leaves the flag
                // alone.
                if (!f.negated && f.state == query::kStateOffline) ctx_->offline_allowed = true;
                break;
            case FilterKind::re: {
                // The parser compiled it once already; a value it kept compiles again.
                regex::Program& prog = ctx_->atoms[i].prog;
                // The length tests come first, so compile sees only 1 to 256 bytes. A failure
                // marks this atom and the loop goes on to the next.
                if (f.text.empty() || f.text.size() > regex::kMaxPatternLen ||
                    !prog.compile(f.text))
                    ctx_->markFailed(i);
                break;
            }
            default:
                // sem: and content: atoms also end up here; their own passes handle them after
                // this loop.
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
        // Having no active repo is not an error: the slot gets kNoRepo and the atom is not marked
        // failed.
        slot = id == 0 ? kNoRepo : id;
        return;
    }
    std::array<char, kRepoNameFold> want{}, have{};
    // The folded name lives in the want buffer, so the names in the loop need a buffer of their
    // own or they would overwrite it.
    const std::string_view wanted = foldInto(f.text, want);
    const repo::Table& repos = e_.repos();
    // Ids start at 1 and include count(), as 0 means no repo. The first repo whose folded name is
    // equal wins.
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
        // Unknown names have id 0 and are passed over, so two names with one unknown leave
        // tag_count at 1. Ids beyond kMaxTagIds are dropped.
        if (id != 0 && slot.tag_count < kMaxTagIds) slot.tags[slot.tag_count++] = id;
    }
}

Status Runner::semanticPass() {
    const auto filters = q_->filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].kind != FilterKind::sem) continue;
        ctx_->filters_present = true;
        bool failed = false;
        // Two outcomes are kept apart: an error status ends the whole search, while `failed`
        // spoils only this atom.
        if (Status st = embedAndSearch(filters[i], failed); !st) return st;
        if (failed) ctx_->markFailed(i);
    }
    return {};
}

Status Runner::embedAndSearch(const query::Filter& f, bool& failed) {
    // Set up front so that each early return of success below reports an unusable atom. It is
    // cleared only once the ids are complete.
    failed = true;
    VectorSearch* store = stores_.vectors;
    const QueryVectors* pre = opt_.vectors;
    const std::optional<tarnix::semantic::Embedder> em = pre ? pre->embedder : stableEmbedder();
    if (store == nullptr || !em) return {};
    if (store->dim() != 0 && store->dim() != em->dim) return {};
    // Vectors of different models cannot be compared. A model id of 0 on either side, like a store
    // dimension of 0 above, means unknown and skips the check.
    if (store->modelId() != 0 && em->model_id != 0 && store->modelId() != em->model_id) return {};

    std::vector<float> own;
    std::vector<SemanticHit> found;
    std::vector<std::uint32_t> ids;
    const QueryVectors::Atom* atom = pre ? pre->find(f.text) : nullptr;
    // When vectors were supplied, a missing or empty one fails the atom; it is not computed here.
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
            // Hits are stored by path hash, and a hash may have no record in the index (id 0) or
            // lead to one already listed. The first occurrence stays, which keeps the store's
            // order.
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
    // `own` is declared outside the branch because store may point into it until the function
    // ends.
    ContentStore* store = stores_.content;
    if (store == nullptr && e_.contentStore() != nullptr)
        store = &own.emplace(*e_.contentStore(), index_);
    if (store == nullptr) return ctx_->applyContent(nullptr, q_->word_count > 0);

    // The probe notes how each call to the store ended, which the code below turns into failed
    // atoms or a filter error.
    ContentProbe probe(*store);
    if (Status st = ctx_->applyContent(&probe, q_->word_count > 0); !st) return st;

    const auto failWhere = [&](auto pred) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (filters[i].kind == FilterKind::content && pred(filters[i])) ctx_->markFailed(i);
        }
    };
    // Reports the position of the first content atom of the given sign without failing it, for
    // results that are usable but perhaps incomplete.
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
    // A list filled exactly to its limit counts as well, since it cannot show whether more would
    // have followed.
    if (neg.made && !neg.error && (neg.cut || neg.appended >= neg.limit)) {
        // The exclusion may be incomplete: what it holds still applies.
        firstError(true);
    }
    if (pos.made && pos.error && *pos.error != Error::BadQuery) {
        failWhere([](const query::Filter& f) { return !f.negated; });
        // Left set, this flag would make go() take its candidates from the list emptied below. The
        // exclusion from the negated terms stays in force.
        ctx_->content_restricted = false;
        ctx_->content_ids.clear();
        ctx_->content_set.clear();
    } else if (pos.made && !pos.error && pos.cut) {
        firstError(false);
    }
    return {};
}

}  // namespace detail

using detail::Runner;

Result<SearchRun> run(Host& e, std::string_view text, const RunOptions& options) {
    // The runner holds all state of the search and ends with this call, so nothing carries over to
    // the next one.
    Runner runner(e, options);
    return runner.go(text);
}

Result<SearchRun> run(Host& e, std::string_view text, const QueryVectors* vectors) {
    RunOptions o;
    o.vectors = vectors;
    return run(e, text, o);
}

Result<SearchRun> run(Host& e, std::string_view text) {
    // Built on the first call and only read afterwards, so concurrent searches can share it.
    static const RunOptions kDefaults{};
    return run(e, text, kDefaults);
}

}  // namespace tarnix::search
