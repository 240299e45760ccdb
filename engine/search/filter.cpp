/*
 * Decides whether an index record meets the filters of a query. Filters are first resolved into
 * slots, slot i for filter i: globs compiled, anchors found, id sets filled, extension answers
 * worked out. After that passInner tests a record against each slot in turn, and one failing
 * filter rejects it. A filter that cannot be resolved is marked failed, noted in the query's error
 * and left out of the tests. Positive content filters are resolved last, because their search
 * calls back into passInner to test rows against the other filters.
 */
#include "search/filter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/fsutil.h"
#include "core/log.h"
#include "index/path_hash.h"
#include "index/unicode.h"
#include "search/candidates.h"
#include "search/ext_tables.h"
#include "usage/tags.h"

namespace tarnix::search {

using query::FilterKind;
using tarnix::Error;
using tarnix::Status;
using tarnix::index::Kind;

// ---- IdSet -------------------------------------------------------------------------

namespace {

// The mask is the table size less one, and the size a power of two, so the result is a valid slot.
// With 64 slots, id 1 lands in slot 57 and id 2 in slot 50.
std::size_t slotOf(std::uint32_t id, std::size_t mask) noexcept {
    // Fibonacci hashing spreads the dense ids of one folder over the table.
    return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

// Doubling from 64 keeps the size a power of two, as the masks need. The old table stays in place
// until the swap, so a failed allocation loses no id.
Status IdSet::grow() noexcept {
    const std::size_t cap = slots_.empty() ? 64 : slots_.size() * 2;
    std::vector<std::uint32_t> next;
    try {
        next.assign(cap, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    const std::size_t mask = cap - 1;
    for (const std::uint32_t id : slots_) {
        if (id == 0) continue;
        // A slot depends on the mask, so each id is placed anew. The ids are already distinct, and
        // looking for a free slot is enough.
        std::size_t i = slotOf(id, mask);
        while (next[i] != 0) i = (i + 1) & mask;
        next[i] = id;
    }
    slots_.swap(next);
    return {};
}

// Zero marks a free slot in the table, so id 0 is kept as a flag instead and does not count in
// size_.
Status IdSet::insert(std::uint32_t id) noexcept {
    if (id == 0) {
        hasZero_ = true;
        return {};
    }
    // Keeps the table at most three quarters full: 64 slots take 48 ids and the 49th doubles them.
    // An empty table grows here too, before its mask is computed.
    if ((size_ + 1) * 4 > slots_.size() * 3) {
        if (Status st = grow(); !st) return st;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slotOf(id, mask);
    while (slots_[i] != 0) {
        if (slots_[i] == id) return {};
        i = (i + 1) & mask;
    }
    slots_[i] = id;
    ++size_;
    return {};
}

bool IdSet::contains(std::uint32_t id) const noexcept {
    if (id == 0) return hasZero_;
    // Without slots the mask would wrap to all ones and the probe would read past the table.
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    // Ends at the id or at a free slot, and insert's limit on the load guarantees that a free one
    // exists.
    for (std::size_t i = slotOf(id, mask);; i = (i + 1) & mask) {
        if (slots_[i] == id) return true;
        if (slots_[i] == 0) return false;
    }
}

void IdSet::clear() noexcept {
    slots_ = {};
    size_ = 0;
    hasZero_ = false;
}

// ---- FilterCtx: resolution ---------------------------------------------------------

namespace {

// Replaces the contents of the set. On failure it holds the ids inserted so far, so the error must
// reach the caller.
Status fillSet(IdSet& set, std::span<const std::uint32_t> ids) noexcept {
    set.clear();
    for (const std::uint32_t id : ids) {
        if (Status st = set.insert(id); !st) return st;
    }
    return {};
}

// Folds ASCII letters only; bytes of 0x80 and above pass through unchanged.
char toLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool hasHighByte(std::string_view s) noexcept {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

FilterCtx::FilterCtx(const Index& index, query::Query& q, FilterEnv env) noexcept
    : index_(index), q_(q), env_(env) {
    const auto filters = q_.filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].kind == FilterKind::glob) atoms[i].glob.compile(filters[i].text);
    }
}

// A failed atom neither passes nor rejects a record: passInner skips it, and the search runs as if
// it had not been written.
void FilterCtx::markFailed(std::size_t atom) noexcept {
    if (atom >= q_.filter_count) return;
    atoms[atom].failed = true;
    q_.setFilterError(q_.filters[atom].pos);
}

bool FilterCtx::resolveIn(std::size_t atom, const AnchorEnv& env,
                          std::optional<std::string_view> context) {
    if (atom >= q_.filter_count) return false;
    filters_present = true;
    const query::Filter& f = q_.filters[atom];
    Anchor& a = atoms[atom].anchor;
    a = {};
    // The test for an empty anchor belongs to the second branch alone; for "." the answer of
    // resolveContext decides.
    const bool ok = f.text == "." ? resolveContext(env.index, context, a)
                                  : resolveAnchors(env, f.text, a) && !a.empty();
    if (!ok) markFailed(atom);
    return ok;
}

bool FilterCtx::resolveOn(std::size_t atom, std::span<const Volume> volumes) {
    if (atom >= q_.filter_count) return false;
    filters_present = true;
    const query::Filter& f = q_.filters[atom];
    // Asking for a volume lifts the ban on records below offline roots. It happens before
    // resolving, so it holds even if the volume is not found; a negated filter does not lift it.
    if (!f.negated) offline_allowed = true;
    Anchor& a = atoms[atom].anchor;
    a = {};
    const bool ok = resolveVolumes(index_, volumes, f.text, a);
    if (!ok) markFailed(atom);
    return ok;
}

void FilterCtx::setOfflineRoots(std::span<const std::uint32_t> ids) noexcept {
    // No more ids are kept than the fixed array holds. A count of zero switches off the walk up
    // the parents in passInner.
    offlineCount_ = std::min(ids.size(), offline_.size());
    std::copy_n(ids.begin(), offlineCount_, offline_.begin());
    if (offlineCount_ > 0) filters_present = true;
}

// Until some call restricts, each call replaces the ids; after that, each one narrows them. A
// restricting list of 5, 9, 2 followed by 2, 5 leaves 5, 2, in the order of the first list.
Status FilterCtx::addSemantic(std::span<const std::uint32_t> ids, bool restrict) noexcept {
    filters_present = true;
    try {
        if (!semantic_restricted) {
            semantic_ids.assign(ids.begin(), ids.end());
        } else {
            IdSet other;
            if (Status st = fillSet(other, ids); !st) return st;
            std::erase_if(semantic_ids, [&](std::uint32_t id) { return !other.contains(id); });
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // Set after the merge, so the flag of this call governs only the calls after it.
    if (restrict) semantic_restricted = true;
    return fillSet(semantic_set, semantic_ids);
}

// Sorts the content atoms into negated and positive, searches the store once for each group and
// keeps the ids for test(). The other filters must be resolved before this, since the positive
// search already tests rows against them.
Status FilterCtx::applyContent(ContentMatcher* store, bool hasNameWords) {
    std::array<std::string_view, query::kMaxFilters> posTerms, negTerms;
    std::array<std::size_t, query::kMaxFilters> posAtoms, negAtoms;
    std::size_t nPos = 0, nNeg = 0;
    const auto filters = q_.filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].kind != FilterKind::content) continue;
        if (filters[i].negated) {
            negAtoms[nNeg] = i;
            negTerms[nNeg++] = filters[i].text;
        } else {
            posAtoms[nPos] = i;
            posTerms[nPos++] = filters[i].text;
        }
    }
    if (nPos + nNeg == 0) return {};
    filters_present = true;
    const auto failAll = [&](std::span<const std::size_t> list) {
        for (const std::size_t i : list) markFailed(i);
    };
    if (store == nullptr) {
        // Marked in query order, so the filter error names the first of them.
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (filters[i].kind == FilterKind::content) markFailed(i);
        }
        return {};
    }
    std::vector<std::uint32_t> found;
    // The negated terms go first: the row predicate of the positive search reads content_excluded,
    // which must be filled by then.
    if (nNeg > 0) {
        const Status st =
            store->matchIds({negTerms.data(), nNeg}, false, kExcludedRows, nullptr, found);
        // Terms the store rejects cost only the negated atoms; the positive ones are still
        // searched.
        if (!st && st.error() == Error::BadQuery) {
            failAll({negAtoms.data(), nNeg});
        } else if (!st) {
            tlog::warn("content filter failed: ", st.error());
            return {};
        } else if (Status s = fillSet(content_excluded, found); !s) {
            return s;
        }
    }
    if (nPos > 0) {
        found.clear();
        // Lets the store drop rows that fail the other filters while it searches, so they do not
        // use up its row limit.
        const RowPredicate pred = rowPredicate();
        const Status st =
            store->matchIds({posTerms.data(), nPos}, true,
                            hasNameWords ? kContentRowsWithWords : kContentRowsOnly, &pred, found);
        if (!st && st.error() == Error::BadQuery) {
            failAll({posAtoms.data(), nPos});
            content_restricted = false;
            return {};
        }
        content_restricted = true;
        if (!st) {
            // The restriction stays with no matches: the query finds nothing.
            tlog::warn("content filter failed: ", st.error());
            return {};
        }
        content_ids = std::move(found);
        // The list keeps the order in which the store gave the ids; the set answers test().
        return fillSet(content_set, content_ids);
    }
    return {};
}

// ---- FilterCtx: tests --------------------------------------------------------------

bool FilterCtx::underOfflineRoot(std::uint32_t id) const noexcept {
    const auto roots = offlineRootIds();
    // Looks at the record itself and then at no more than kOfflineLevels ancestors, which also
    // ends the walk should parents ever form a ring.
    for (std::size_t step = 0; id != 0; ++step) {
        if (std::find(roots.begin(), roots.end(), id) != roots.end()) return true;
        if (step == kOfflineLevels) break;
        const Record* r = index_.getRaw(id);
        if (!r) break;
        id = r->parent;  // a root record's parent 0 ends the walk
    }
    return false;
}

// Tells whether each active filter can be answered from the record's fields or a lookup by id,
// without its name, path or parents.
bool FilterCtx::readsRecordOnly() const noexcept {
    if (offlineCount_ > 0) return false;  // a record's roots are looked for
    const auto filters = q_.filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (atoms[i].failed) continue;
        switch (filters[i].kind) {
            case FilterKind::size:
            case FilterKind::dm:
            case FilterKind::kind:
            case FilterKind::is:
            case FilterKind::content:
            case FilterKind::repo:
            case FilterKind::tag:
            case FilterKind::sem:
            case FilterKind::sort:
                continue;
            // A kind not listed above counts as reading more than the record, so a new kind must
            // be added there to gain from this.
            default:
                return false;
        }
    }
    return true;
}

// With the regex budget at zero, a positive regex atom can hold for no further record, so the
// whole query fails. A negated one is not counted, since a false answer lets the record pass.
bool FilterCtx::spentFailsAll() const noexcept {
    if (budget.steps != 0) return false;
    const auto filters = q_.filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const query::Filter& f = filters[i];
        if (f.kind == FilterKind::re && !f.negated && !atoms[i].failed) return true;
    }
    return false;
}

// Regex atoms spend from `budget`, which is shared without an atomic. Glob atoms share steps as
// well, but take them through an atomic counter.
bool FilterCtx::sharesNoState() const noexcept {
    const auto filters = q_.filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].kind == FilterKind::re && !atoms[i].failed) return false;
    }
    return true;
}

// Requires every active atom to agree, stopping at the first that does not. Records below an
// offline root are rejected before any atom unless an on: filter allowed them.
bool FilterCtx::passInner(std::uint32_t id, const Record& rec, bool skipPositiveContent,
                          FilterScratch& s) noexcept {
    bool underOffline = false;
    if (offlineCount_ > 0 && id != 0 && underOfflineRoot(id)) {
        if (!offline_allowed) return false;
        underOffline = true;
    }
    const auto filters = q_.filterList();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const query::Filter& f = filters[i];
        AtomSlot& slot = atoms[i];
        if (slot.failed || f.kind == FilterKind::sort) continue;
        // During the positive content search content_set is not filled yet, and testing against it
        // would reject every row.
        if (skipPositiveContent && f.kind == FilterKind::content && !f.negated) continue;
        // Equality means rejection: for "!ext:pdf" on a.pdf the test is true and negated is true,
        // so the record is out.
        if (test(f, slot, id, rec, underOffline, s) == f.negated) return false;
    }
    return true;
}

// Rejects ids without a record, free or dead records and the roots themselves before any filter
// runs.
bool FilterCtx::contentPred(std::uint32_t id) noexcept {
    const Record* r = index_.getRaw(id);
    if (!r || r->kind == Kind::free || index_.isDead(id) || r->parent == 0) return false;
    return passInner(id, *r, true);
}

// The lambda captures nothing, so it converts to a plain function pointer, and `this` travels as
// its context. The predicate must therefore not outlive this object.
RowPredicate FilterCtx::rowPredicate() noexcept {
    return {this, [](void* ctx, std::uint32_t id) {
                return static_cast<FilterCtx*>(ctx)->contentPred(id);
            }};
}

// Gives the plain answer of one filter; negation is left to passInner. Both ends of a size or time
// range are included, and an unset end is open.
bool FilterCtx::test(const query::Filter& f, AtomSlot& slot, std::uint32_t id, const Record& rec,
                     bool underOffline, FilterScratch& s) noexcept {
    const std::string_view name = index_.name(rec);
    switch (f.kind) {
        case FilterKind::ext:
            // A negative answer means the codes cannot tell, and the name is read instead.
            if (const int known = byCode(slot, id); known >= 0) return known != 0;
            return testExt(f, name, s);
        case FilterKind::size: {
            constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
            // Clamped before the cast, so a size of 2^63 or more becomes the largest signed value
            // instead of a negative one.
            const auto size = static_cast<std::int64_t>(std::min(rec.size, kMax));
            return (!f.min || size >= *f.min) && (!f.max || size <= *f.max);
        }
        case FilterKind::dm:
            return (!f.min || rec.mtime_ns >= *f.min) && (!f.max || rec.mtime_ns <= *f.max);
        case FilterKind::path:
            return testPath(f, rec, s);
        case FilterKind::in:
        case FilterKind::on:
            return isUnder(index_, id, slot.anchor);
        case FilterKind::kind: {
            constexpr Kind kKinds[] = {Kind::file, Kind::directory, Kind::package, Kind::symlink};
            // The mask keeps the index within the four kinds of the table.
            return rec.kind == kKinds[f.node & 3];
        }
        case FilterKind::is:
            switch (f.state & 7) {
                case query::kStateHidden:
                    return (rec.flags & tarnix::index::flag::hidden) != 0;
                case query::kStateCloud:
                    return false;  // no file lives only in a cloud on Linux
                case query::kStateLocal:
                    return (rec.flags & tarnix::index::flag::dataless) == 0;
                case query::kStateOffline:
                    return underOffline || (rec.flags & tarnix::index::flag::offline) != 0;
                default:
                    // Without a `recent` set no record counts as recent.
                    return recent != nullptr && recent->contains(id);
            }
        case FilterKind::content:
            // The two groups come from separate searches, so each has its set. A negated atom
            // answers true for an excluded id, and passInner then rejects it.
            return f.negated ? content_excluded.contains(id) : content_set.contains(id);
        case FilterKind::repo:
            return rec.repo_id == slot.repo;
        case FilterKind::glob:
            return testGlob(f, slot, id, name, s);
        case FilterKind::re:
            return testRe(f, slot, id, name, s);
        case FilterKind::tag:
            return testTag(slot, id);
        case FilterKind::sem:
            return semantic_set.contains(id);
        case FilterKind::type:
            if (const int known = byCode(slot, id); known >= 0) return known != 0;
            return testType(f, name, s);
        case FilterKind::name:
            return testName(f, name, s);
        case FilterKind::sort:
            return true;
    }
    return true;
}

// Returns 1 or 0 when the code settles the atom, and -1 when the name must be read: no answers
// prepared, an id past the table, a changed record or a code without an answer.
int FilterCtx::byCode(const AtomSlot& slot, std::uint32_t id) const noexcept {
    if (slot.by_code.empty() || id >= extCodes_.size()) return -1;
    if (bitSet(extChanged_, id)) return -1;  // changed since the codes were made
    const std::uint16_t code = extCodes_[id];
    // kUnknown is 65535, while at most 65534 extensions and the entry for none give answers 0 to
    // 65534, so it always falls outside.
    return code < slot.by_code.size() ? slot.by_code[code] : -1;
}

// Judges each distinct extension once per ext: or type: atom. The codes and changed bits are kept
// as spans, not copied, so their owner must keep them alive until dropExtCodes or the next call.
tarnix::Status FilterCtx::useExtCodes(std::span<const std::uint16_t> codes,
                                      std::span<const std::string> exts,
                                      std::span<const std::uint64_t> changed) noexcept {
    dropExtCodes();
    const auto filters = q_.filterList();
    try {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            const query::Filter& f = filters[i];
            if (f.kind != FilterKind::ext && f.kind != FilterKind::type) continue;
            std::vector<std::uint8_t>& answers = atoms[i].by_code;
            // One more than the extensions, since code 0 stands for none: code 1 is exts[0], code
            // 2 is exts[1].
            answers.resize(exts.size() + 1);
            answers[0] = 0;  // no extension: neither an ext: nor a type: atom holds it
            for (std::size_t c = 0; c < exts.size(); ++c) {
                answers[c + 1] = f.kind == FilterKind::ext ? extMatches(f, exts[c], own_)
                                                           : typeMatches(f, exts[c], own_);
            }
        }
    } catch (const std::bad_alloc&) {
        dropExtCodes();
        return tarnix::Error::OutOfMemory;
    }
    // Installed only once all answers are ready, so after a failure byCode finds no codes and
    // names are read.
    extCodes_ = codes;
    extChanged_ = changed;
    return {};
}

// Combines the atoms into one verdict per code: 1 passes, 0 fails, -1 needs the record. For
// "ext:pdf !type:image" and the codes none, pdf, png the verdicts are 0, 1, 0. Returns false when
// some active filter needs more than the extension.
bool FilterCtx::judgedByCodes() noexcept {
    verdicts_.clear();
    if (extCodes_.empty() || offlineCount_ > 0) return false;
    const auto filters = q_.filterList();
    std::size_t codes = 0;
    bool anyAtom = false;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const query::Filter& f = filters[i];
        if (atoms[i].failed || f.kind == FilterKind::sort) continue;
        if ((f.kind != FilterKind::ext && f.kind != FilterKind::type) || atoms[i].by_code.empty())
            return false;
        // The smallest answer table sets the limit, as beyond it some atom has no answer.
        codes = anyAtom ? std::min(codes, atoms[i].by_code.size()) : atoms[i].by_code.size();
        anyAtom = true;
    }
    // A code passes when every atom holds it as the atom asks (a negated
    // atom: does not hold it); a code past the atoms' answers needs the record.
    try {
        // Holds 65536 entries, one for each value of a 16-bit code, kUnknown included. With no
        // active atom nothing can reject, so all of them pass.
        verdicts_.assign(std::size_t{ExtCodes::kUnknown} + 1, anyAtom ? -1 : 1);
        std::fill_n(verdicts_.begin(), codes, 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t c = 0; c < codes; ++c) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            const query::Filter& f = filters[i];
            if (atoms[i].failed || f.kind == FilterKind::sort) continue;
            if ((atoms[i].by_code[c] != 0) == f.negated) {
                verdicts_[c] = 0;
                break;
            }
        }
    }
    return true;
}

void FilterCtx::dropExtCodes() noexcept {
    extCodes_ = {};
    extChanged_ = {};
    verdicts_ = {};
    // The answers are indexed by the numbering of the dropped codes and would be wrong for any
    // other.
    for (AtomSlot& slot : atoms) slot.by_code = {};
}

bool FilterCtx::testExt(const query::Filter& f, std::string_view name,
                        FilterScratch& s) const noexcept {
    std::string_view ext;
    return nameExtension(name, ext) && extMatches(f, ext, s);
}

bool FilterCtx::extMatches(const query::Filter& f, std::string_view ext,
                           FilterScratch& s) const noexcept {
    // Only an extension with bytes beyond ASCII takes the full fold, which is compared with the
    // values as they stand. Plain ones are compared in place, with both sides lowered.
    if (hasHighByte(ext)) {
        const std::size_t n = unicode::fold(ext, s.fold);
        const std::string_view folded(s.fold.data(), n);
        for (const std::string_view v : f.valueList()) {
            if (v == folded) return true;
        }
        return false;
    }
    for (const std::string_view v : f.valueList()) {
        // The sizes must be compared first: std::equal reads as many bytes of the value as the
        // extension has.
        if (v.size() == ext.size() &&
            std::equal(ext.begin(), ext.end(), v.begin(),
                       [](char a, char b) { return toLower(a) == toLower(b); })) {
            return true;
        }
    }
    return false;
}

bool FilterCtx::testType(const query::Filter& f, std::string_view name,
                         FilterScratch& s) const noexcept {
    std::string_view ext;
    return nameExtension(name, ext) && typeMatches(f, ext, s);
}

bool FilterCtx::typeMatches(const query::Filter& f, std::string_view ext,
                            FilterScratch& s) const noexcept {
    // No category, an empty extension or one longer than kMaxTypeExt can match nothing, so the
    // fold is spared.
    if (f.categories == 0 || ext.empty() || ext.size() > kMaxTypeExt) return false;
    const std::size_t n = unicode::fold(ext, s.fold);
    const std::string_view folded(s.fold.data(), n);
    for (const TypeCategory& c : kTypeCategories) {
        if ((f.categories & c.bit) == 0) continue;
        if (std::find(c.exts.begin(), c.exts.end(), folded) != c.exts.end()) return true;
    }
    return false;
}

// Looks for the text in the folded path of the directory that holds the record, not in the
// record's own name.
bool FilterCtx::testPath(const query::Filter& f, const Record& rec,
                         FilterScratch& s) const noexcept {
    const auto holds = [&](std::string_view dir) {
        const std::size_t n = unicode::fold(dir.substr(0, kFoldBuf), s.fold);
        return std::string_view(s.fold.data(), n).find(f.text) != std::string_view::npos;
    };
    if (rec.parent == 0) {
        const std::string_view stored = tarnix::index::trimTrailingSlashes(index_.name(rec));
        const std::size_t slash = stored.rfind('/');
        // A root's name is a path itself, so its directory is cut from it: "/srv/data" gives
        // "/srv", "/srv" gives "/", and a name without a slash gives nothing.
        return holds(slash == std::string_view::npos ? std::string_view()
                                                     : stored.substr(0, slash == 0 ? 1 : slash));
    }
    // Siblings share a directory, so the last answer is kept for them. The atom is part of the
    // check because two path: filters in one query look for different texts.
    if (s.path_atom != &f || s.path_parent != rec.parent) {
        const auto written = s.paths.pathOf(index_, rec.parent);
        s.path_atom = &f;
        s.path_parent = rec.parent;
        s.path_holds = holds(written ? *written : std::string_view());
    }
    return s.path_holds;
}

// Pays for a match out of the job's own share and refills that from the common counter in larger
// portions, so threads seldom meet there. With 20 steps in hand and a cost of 50 it asks for 30 or
// kGlobStepsTaken, whichever is more, cut to what is left.
bool FilterCtx::spendGlobSteps(const query::Filter& f, std::uint64_t cost,
                               FilterScratch& s) const noexcept {
    if (s.glob_steps < cost) {
        // One thread alone ends up with what a record-by-record count would
        // leave: a record fails exactly when fewer steps than it needs are left.
        const std::uint64_t want = std::max(cost - s.glob_steps, kGlobStepsTaken);
        std::uint64_t left = glob_steps.load(std::memory_order_relaxed);
        std::uint64_t take = 0;
        do {
            take = std::min(left, want);
        } while (take != 0 &&
                 !glob_steps.compare_exchange_weak(left, left - take, std::memory_order_relaxed));
        // Kept even when it falls short of the cost, so a later, cheaper name can still be tested
        // with it.
        s.glob_steps += take;
    }
    if (s.glob_steps < cost) {
        // The exchange lets a single thread through, so the warning appears once however many
        // threads hit the cap.
        if (!globCapLogged_.exchange(true, std::memory_order_relaxed)) {
            tlog::warn("glob: pattern '", tlog::Path{f.text},
                       "' hit the step cap; remaining records are not tested");
            // The position is stored plus one because 0 means no error; the exchange succeeds only
            // from 0 and so keeps an earlier one.
            std::uint32_t none = 0;
            std::atomic_ref<std::uint32_t>(q_.filter_error)
                .compare_exchange_strong(none, f.pos + 1);
        }
        return false;
    }
    s.glob_steps -= cost;
    return true;
}

bool FilterCtx::testGlob(const query::Filter& f, const AtomSlot& slot, std::uint32_t id,
                         std::string_view name, FilterScratch& s) const noexcept {
    if (!slot.glob.ok()) return false;
    std::string_view subject = name;
    if (f.on_path) {
        const auto written = s.paths.pathOf(index_, id);
        if (!written) return false;
        const std::string_view path = *written;
        // Takes the longest root that contains the path and matches what follows it. With roots
        // "/srv" and "/srv/data", the path "/srv/data/a/b.txt" gives best 9 and the subject
        // "a/b.txt".
        std::size_t best = 0;
        bool fits = false;
        for (const std::string& root : env_.roots) {
            const std::string_view r = tarnix::index::trimTrailingSlashes(root);
            // Bytes, not folders: below a root of "/" the else branch cuts the
            // one leading "/".
            if (path.size() <= r.size() || !tarnix::atOrUnder(path, r)) continue;
            if (!fits || r.size() > best) best = r.size();
            fits = true;
        }
        if (fits) {
            subject = path.substr(best + 1);
        } else {
            subject = path.empty() || path.front() != '/' ? path : path.substr(1);
        }
    }
    // Longer subjects do not fit the buffer and count as no match, before any step is spent.
    if (subject.size() >= s.fold.size()) return false;
    std::transform(subject.begin(), subject.end(), s.fold.begin(), toLower);
    const std::uint64_t cost = slot.glob.cost(subject.size());
    if (!spendGlobSteps(f, cost, s)) return false;
    // A name the pattern's fixed bytes rule out costs a step, not its length:
    // what the match did not use goes back to this job's share.
    std::uint64_t used = 0;
    const bool match = slot.glob.matches({s.fold.data(), subject.size()}, used);
    // The full cost was charged up front: of 40 steps with 3 used, 37 come back. The min keeps the
    // subtraction from wrapping if more were used than charged.
    s.glob_steps += cost - std::min(cost, used);
    return match;
}

// Works in two ways. With a trial in the scratch it leaves the budget alone and notes there what
// the match cost; without one it spends from the budget directly.
bool FilterCtx::testRe(const query::Filter& f, AtomSlot& slot, std::uint32_t id,
                       std::string_view name, FilterScratch& s) noexcept {
    if (!slot.prog.ok()) return false;
    if (s.trial != nullptr && s.trial->spent) {
        // Noted even though nothing is matched, so the caller can tell that a regex atom was
        // reached.
        s.trial->tested = true;
        return false;
    }
    if (s.trial == nullptr && budget.steps == 0) {
        // Every record after the budget is spent counts as capped: no path to
        // build for an answer that is already known.
        return regex::testRecord(slot.prog, {}, budget, f.text, f.pos, q_.filter_error);
    }
    std::string_view subject = name;
    if (f.on_path) {
        const auto written = s.paths.pathOf(index_, id);
        if (!written) return false;
        subject = *written;
    }
    if (s.trial != nullptr) {
        const regex::Trial t = slot.prog.trial(subject);
        s.trial->tested = true;
        // Added up rather than replaced, since one record may be tested by several regex atoms.
        s.trial->capped = s.trial->capped || t.capped;
        s.trial->cost += t.cost;
        return t.match;
    }
    return regex::testRecord(slot.prog, subject, budget, f.text, f.pos, q_.filter_error);
}

// One tag in common is enough. An atom without tags, a missing tag store or an untagged record
// gives false.
bool FilterCtx::testTag(const AtomSlot& slot, std::uint32_t id) const noexcept {
    if (slot.tag_count == 0 || env_.tags == nullptr) return false;
    const tags::TagSet* set = env_.tags->find(id);
    if (set == nullptr) return false;
    // The stored count is cut to kMaxTagIds before it serves as a length.
    const auto have = std::span(set->ids).first(std::min<std::size_t>(set->count, kMaxTagIds));
    for (std::size_t i = 0; i < slot.tag_count && i < kMaxTagIds; ++i) {
        if (std::find(have.begin(), have.end(), slot.tags[i]) != have.end()) return true;
    }
    return false;
}

bool FilterCtx::testName(const query::Filter& f, std::string_view name,
                         FilterScratch& s) const noexcept {
    // An empty text would be found in every name, so it is made to match none.
    if (f.text.empty()) return false;
    // Names above this length are searched as written, so there a capital letter does not match
    // the text's small one.
    if (name.size() > kMaxFoldedName) return name.find(f.text) != std::string_view::npos;
    const std::size_t n = unicode::fold(name, s.fold);
    return std::string_view(s.fold.data(), n).find(f.text) != std::string_view::npos;
}

// Empties the id lists and sets only. Flags such as content_restricted keep their values, so the
// context is not ready for another query.
void FilterCtx::deinit() noexcept {
    content_ids = {};
    content_set.clear();
    content_excluded.clear();
    semantic_ids = {};
    semantic_set.clear();
}

}  // namespace tarnix::search
