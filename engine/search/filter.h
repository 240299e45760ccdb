// Filters: the per-query filter context and the test of one record against
// every filter atom of the query.
//
//   auto ctx = std::make_unique<search::FilterCtx>(index, q, search::FilterEnv{roots, &tags});
//   ctx->resolveIn(i, anchorEnv, context);        // the search run resolves each atom
//   ctx->applyContent(store, q.word_count > 0);   // all content: atoms at once
//   if (ctx->filters_present && !ctx->passInner(id, *rec, false)) ... // dropped
//
// The search run fills the context once per query (anchors, repository and
// tag ids, compiled patterns, the content and semantic id sets, the offline
// roots) and then calls passInner for each record it considers. An atom whose
// failed flag is set is ignored: it neither admits nor rejects anything.
//
// A context belongs to one search (under the engine's search lock); passInner
// writes its scratch buffers and the pattern step budget. Once resolved, a
// context without pattern atoms (sharesNoState) may be tested from several
// threads at once, each with its own FilterScratch. The context is large (16
// compiled patterns and path buffers): allocate it on the heap.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ignore/glob.h"
#include "index/index.h"
#include "index/path_cache.h"
#include "search/anchors.h"
#include "search/hits.h"
#include "search/query.h"
#include "search/regex.h"

namespace tarnix::tags {
class Table;
}

// The extensions of each category of "type:", in table order.
namespace tarnix::query {
inline constexpr std::array<std::string_view, 14> image_exts = {
    "jpg",  "jpeg", "png", "gif", "heic", "heif", "webp",
    "tiff", "tif",  "bmp", "raw", "dng",  "svg",  "ico"};
inline constexpr std::array<std::string_view, 9> video_exts = {"mov", "mp4",  "m4v",  "avi", "mkv",
                                                               "mpg", "mpeg", "webm", "3gp"};
inline constexpr std::array<std::string_view, 9> audio_exts = {"mp3", "m4a",  "aac", "wav", "aiff",
                                                               "aif", "flac", "caf", "ogg"};
inline constexpr std::array<std::string_view, 19> doc_exts = {
    "pdf", "txt",  "rtf",   "md",      "csv", "tsv", "doc", "docx", "xls", "xlsx",
    "ppt", "pptx", "pages", "numbers", "key", "odt", "ods", "odp",  "epub"};
inline constexpr std::array<std::string_view, 7> archive_exts = {"zip", "dmg", "iso", "7z",
                                                                 "rar", "tar", "gz"};
inline constexpr std::array<std::string_view, 2> app_exts = {"app", "pkg"};
inline constexpr std::array<std::string_view, 7> web_exts = {"html", "htm", "css",  "js",
                                                             "json", "xml", "plist"};
}  // namespace tarnix::query

namespace tarnix::search {

using Index = tarnix::index::Index;
using Record = tarnix::index::Record;

inline constexpr std::uint32_t kNoRepo = 0xFFFFFFFFu;  // a repo: id that matches nothing
inline constexpr std::uint64_t kGlobSearchSteps = std::uint64_t{1} << 31;  // all glob atoms
inline constexpr std::uint64_t kGlobStepsTaken = std::uint64_t{1} << 20;   // by a job at a time
inline constexpr std::size_t kMaxTypeExt = 256;     // longer extensions have no type
inline constexpr std::size_t kMaxFoldedName = 256;  // longer names are searched unfolded
inline constexpr std::size_t kFoldBuf = 4096;
inline constexpr std::size_t kMaxTagIds = 8;
// Rows the content store is asked for: negated terms, then positive terms
// with and without name words to narrow them further.
inline constexpr unsigned kExcludedRows = 100'000;
inline constexpr unsigned kContentRowsOnly = 200;
inline constexpr unsigned kContentRowsWithWords = 20'000;

struct TypeCategory {
    std::uint8_t bit;
    std::span<const std::string_view> exts;
};
inline constexpr std::array<TypeCategory, 7> kTypeCategories = {{
    {query::kTypeImage, query::image_exts},
    {query::kTypeVideo, query::video_exts},
    {query::kTypeAudio, query::audio_exts},
    {query::kTypeDoc, query::doc_exts},
    {query::kTypeArchive, query::archive_exts},
    {query::kTypeApp, query::app_exts},
    {query::kTypeWeb, query::web_exts},
}};

// A set of record ids (open addressing). Not thread-safe.
class IdSet {
  public:
    // OutOfMemory when the table cannot grow (the set is unchanged then).
    tarnix::Status insert(std::uint32_t id) noexcept;
    bool contains(std::uint32_t id) const noexcept;
    std::size_t size() const noexcept { return size_ + (hasZero_ ? 1 : 0); }
    bool empty() const noexcept { return size() == 0; }
    // Empties the set and frees its table.
    void clear() noexcept;

  private:
    tarnix::Status grow() noexcept;
    std::vector<std::uint32_t> slots_;  // 0 marks a free slot
    std::size_t size_ = 0;              // ids in slots_
    bool hasZero_ = false;
};

// Decides per record whether a content match counts (FilterCtx::contentPred).
struct RowPredicate {
    void* ctx = nullptr;
    bool (*fn)(void* ctx, std::uint32_t id) = nullptr;
    bool operator()(std::uint32_t id) const { return fn(ctx, id); }
};

// The full-text store as the content filter uses it. `matchIds` appends, in
// rank order, the ids of records whose body matches the terms (all of them,
// or any with `all` false), at most `limit`, counting only records the
// predicate accepts (when given). BadQuery when the store refuses the terms.
class ContentMatcher {
  public:
    virtual ~ContentMatcher() = default;
    virtual tarnix::Status matchIds(std::span<const std::string_view> terms, bool all,
                                    unsigned limit, const RowPredicate* pred,
                                    std::vector<std::uint32_t>& out) = 0;
};

// A store that holds no bodies: every term matches nothing.
class EmptyContent final : public ContentMatcher {
  public:
    tarnix::Status matchIds(std::span<const std::string_view>, bool, unsigned, const RowPredicate*,
                            std::vector<std::uint32_t>&) override {
        return {};
    }
};

// One filter atom as resolved for the query (index = its place in q.filters).
struct AtomSlot {
    bool failed = false;
    Anchor anchor;                                // in, on
    std::uint32_t repo = 0;                       // repo; kNoRepo matches nothing
    std::array<std::uint8_t, kMaxTagIds> tags{};  // tag: ids of the names found
    std::uint8_t tag_count = 0;
    regex::Program prog;    // re (and pathre); matches nothing unless compiled
    ignorefile::Glob glob;  // glob; compiled with the context
    // ext and type: the answer for each extension code (ext_codes.h) while
    // the run lends the codes; empty: the name is read.
    std::vector<std::uint8_t> by_code;
};

// What the tests read beside the index and the query.
struct FilterEnv {
    std::span<const std::string> roots;  // indexed roots in configuration order
    const tags::Table* tags = nullptr;   // null: no file carries a tag
};

// A record tried ahead of its turn against the "re:" and "pathre:" atoms:
// the patterns run without the search's step budget, and what they would
// have charged it is counted here, so that the run can take the answer in
// candidate order while the budget holds (regex::Program::trial).
struct PatternTrial {
    bool spent = false;   // set by the run: the budget is spent, every pattern fails
    bool tested = false;  // some pattern ran (or, spent, would have)
    bool capped = false;  // some pattern ran out of its record allowance
    std::uint64_t cost = 0;

    void clear() noexcept {
        tested = false;
        capped = false;
        cost = 0;
    }
};

// The buffers one thread needs to test records: the context has its own,
// and jobs that test records of one search side by side each bring theirs.
struct FilterScratch {
    // Paths of the records tested, one after another; candidates in id order
    // are mostly siblings and cousins.
    tarnix::index::PathCache paths;
    std::array<char, kFoldBuf> fold{};
    // Steps taken from the search's glob budget and not yet spent: a job
    // takes them a large share at a time, not record by record, so that
    // jobs side by side do not contend for the budget.
    std::uint64_t glob_steps = 0;
    // Set: the patterns are tried, not charged (see PatternTrial).
    PatternTrial* trial = nullptr;
    // The last path: atom's answer and the folder it was for: records come
    // in id order, siblings one after another, and their folder's path is
    // written and folded once for them all.
    const query::Filter* path_atom = nullptr;
    std::uint32_t path_parent = 0;
    bool path_holds = false;
};

class FilterCtx {
  public:
    FilterCtx(const Index& index, query::Query& q, FilterEnv env = {}) noexcept;
    ~FilterCtx() { deinit(); }
    FilterCtx(const FilterCtx&) = delete;
    FilterCtx& operator=(const FilterCtx&) = delete;

    // ---- resolution (the search run, atom by atom in query order) ----------

    // Sets the atom's failed flag and records it as the query's filter error
    // unless an earlier one was recorded.
    void markFailed(std::size_t atom) noexcept;
    // "in:": "." takes the context folder, anything else resolveAnchors; an
    // unknown scope or an empty anchor fails the atom. Returns whether usable.
    bool resolveIn(std::size_t atom, const AnchorEnv& env, std::optional<std::string_view> context);
    // "on:": resolveVolumes; a non-negated one admits offline records. No
    // volume with an indexed root fails the atom. Returns whether usable.
    bool resolveOn(std::size_t atom, std::span<const Volume> volumes);
    // The root records of unplugged volumes (at most 64 kept); any at all
    // turns the filters on, so that their records stay hidden.
    void setOfflineRoots(std::span<const std::uint32_t> ids) noexcept;
    // The matches of one "sem:" atom in similarity order: the first call sets
    // the semantic list, each later one keeps only ids also among its matches.
    tarnix::Status addSemantic(std::span<const std::uint32_t> ids, bool restrict = true) noexcept;
    // Every "content:" atom at once. Without a store they all fail. Negated
    // terms are matched first (any of them excludes a record), then positive
    // terms (all must match), with contentPred counting only records that pass
    // the other filters. OutOfMemory when the sets cannot be built.
    tarnix::Status applyContent(ContentMatcher* store, bool hasNameWords);

    // ---- tests --------------------------------------------------------------

    // Whether record `id` (its live record `rec`) passes every filter atom.
    // With `skipPositiveContent`, non-negated content atoms are not tested.
    bool passInner(std::uint32_t id, const Record& rec, bool skipPositiveContent) noexcept {
        return passInner(id, rec, skipPositiveContent, own_);
    }
    // The same with the caller's buffers.
    bool passInner(std::uint32_t id, const Record& rec, bool skipPositiveContent,
                   FilterScratch& s) noexcept;
    // Lends the extension codes of every record (by id) and the extensions
    // they stand for (ext_codes.h): each "ext:" and "type:" atom judges every
    // extension once, and a record with a code is judged by its code. The
    // codes must outlive the tests until dropExtCodes. The records whose
    // bit is set in `changed` (by id), like those beyond the codes, are
    // judged by their names: the codes were made before they changed.
    // OutOfMemory leaves the names to be read.
    tarnix::Status useExtCodes(std::span<const std::uint16_t> codes,
                               std::span<const std::string> exts,
                               std::span<const std::uint64_t> changed = {}) noexcept;
    void dropExtCodes() noexcept;
    // Whether the lent codes can answer passInner alone: every atom tested
    // is an "ext:" or "type:" atom and no volume is offline. Then byCodes
    // gives 1 (passes) or 0 (fails) for a record with a code, read from the
    // codes without the record, or -1: the record must be tested. A record
    // with a code whose `changed` bit is clear is live (ext_codes.h). When
    // they can, the whole query's answer for each code is made here, once;
    // false as well when there is no memory for it. byCodes reads only the
    // lent codes and that answer, so threads may call it side by side.
    bool judgedByCodes() noexcept;
    // What byCodes reads, as plain values that a loop over millions of ids
    // keeps in registers (judgedByCodes made the answer of every code).
    struct CodeVerdicts {
        std::span<const std::uint16_t> codes;
        std::span<const std::uint64_t> changed;
        const std::int8_t* verdicts = nullptr;  // by code, each of the 65,536
        int of(std::uint32_t id) const noexcept {
            if (id >= codes.size() ||
                (id / 64 < changed.size() && (changed[id / 64] >> (id % 64) & 1) != 0))
                return -1;  // no code, or changed since the codes were made
            return verdicts[codes[id]];
        }
    };
    CodeVerdicts codeVerdicts() const noexcept {
        return CodeVerdicts{extCodes_, extChanged_, verdicts_.data()};
    }
    int byCodes(std::uint32_t id) const noexcept { return codeVerdicts().of(id); }
    // No usable "re:"/"pathre:" atom: the tests then write nothing but the
    // scratch they are given (a pattern spends the search's step budget).
    // With such atoms the tests also write nothing else when the scratch
    // carries a PatternTrial.
    bool sharesNoState() const noexcept;
    // The tests read no more than a record's own fields (no name, no
    // folder, no path): size, dm, kind, is, repo, sort and the atoms
    // answered by id.
    bool readsRecordOnly() const noexcept;
    // The step budget is spent and a usable "re:"/"pathre:" atom must match:
    // every pattern now fails, so no record passes the filters.
    bool spentFailsAll() const noexcept;
    // The content store's row predicate: false for missing, free, dead and
    // root records, else passInner without the positive content atoms.
    bool contentPred(std::uint32_t id) noexcept;
    RowPredicate rowPredicate() noexcept;

    // Frees the content and semantic lists and sets.
    void deinit() noexcept;

    // ---- state ----------------------------------------------------------------

    std::array<AtomSlot, query::kMaxFilters> atoms{};
    bool filters_present = false;            // the run tests records here only when set
    bool offline_allowed = false;            // set by a non-negated on: or is:offline
    const IdSet* recent = nullptr;           // recently opened files; null: none
    std::vector<std::uint32_t> content_ids;  // rank order
    IdSet content_set;
    IdSet content_excluded;
    bool content_restricted = false;
    std::vector<std::uint32_t> semantic_ids;  // similarity order
    IdSet semantic_set;
    bool semantic_restricted = false;
    regex::Budget budget;
    // What the glob atoms of this search may still spend; jobs testing side by
    // side share it.
    mutable std::atomic<std::uint64_t> glob_steps{kGlobSearchSteps};

    std::span<const std::uint32_t> offlineRootIds() const noexcept {
        return {offline_.data(), offlineCount_};
    }

  private:
    bool test(const query::Filter& f, AtomSlot& slot, std::uint32_t id, const Record& rec,
              bool underOffline, FilterScratch& s) noexcept;
    bool testExt(const query::Filter& f, std::string_view name, FilterScratch& s) const noexcept;
    bool testType(const query::Filter& f, std::string_view name, FilterScratch& s) const noexcept;
    // The same for a name whose extension is `ext`.
    bool extMatches(const query::Filter& f, std::string_view ext, FilterScratch& s) const noexcept;
    bool typeMatches(const query::Filter& f, std::string_view ext, FilterScratch& s) const noexcept;
    // The answer the lent codes give record `id` for atom `slot`: 0 or 1,
    // or -1 when the name must be read.
    int byCode(const AtomSlot& slot, std::uint32_t id) const noexcept;
    bool testPath(const query::Filter& f, const Record& rec, FilterScratch& s) const noexcept;
    bool testGlob(const query::Filter& f, const AtomSlot& slot, std::uint32_t id,
                  std::string_view name, FilterScratch& s) const noexcept;
    bool spendGlobSteps(const query::Filter& f, std::uint64_t cost,
                        FilterScratch& s) const noexcept;
    bool testRe(const query::Filter& f, AtomSlot& slot, std::uint32_t id, std::string_view name,
                FilterScratch& s) noexcept;
    bool testTag(const AtomSlot& slot, std::uint32_t id) const noexcept;
    bool testName(const query::Filter& f, std::string_view name, FilterScratch& s) const noexcept;
    bool underOfflineRoot(std::uint32_t id) const noexcept;

    const Index& index_;
    query::Query& q_;
    FilterEnv env_;
    std::array<std::uint32_t, kMaxOfflineRoots> offline_{};
    std::size_t offlineCount_ = 0;
    FilterScratch own_;
    std::span<const std::uint16_t> extCodes_;    // lent by the run; empty: none
    std::span<const std::uint64_t> extChanged_;  // ids whose codes no longer tell
    // The query's answer by code (judgedByCodes), for every code: those
    // past the atoms' answers (kUnknown among them) need the record.
    std::vector<std::int8_t> verdicts_;
    mutable std::atomic<bool> globCapLogged_{false};
};

}  // namespace tarnix::search
