// Where a search's candidates come from: the words' posting lists and the
// cap with its pre-rank, a direct list of ids, the recent files, and a scan
// of the whole index when no word narrows it.

#include "search/runner.h"

#include <bit>
#include <cstring>
#include <numeric>

namespace tarnix::search::detail {

namespace {

// Marks a candidate id whose extension code cannot judge it (ids stay below).
constexpr std::uint32_t kUndecided = std::uint32_t{1} << 31;

}  // namespace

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
    return trigramIds(index_, folded, lists_);
}

Result<std::optional<IdList>> Runner::literalList() {
    std::string_view best;
    // Every run of every glob narrows the candidates, not only the longest,
    // unless a pattern is tested: its step budget is spent candidate by
    // candidate, so which ones it is tried on decides its answer.
    bool patterns = false;
    std::vector<std::string_view> runs;
    try {
        for (const query::Filter& f : q_->filterList()) {
            patterns = patterns || f.kind == FilterKind::re;
            if (f.negated) continue;
            std::string_view run;
            if (f.kind == FilterKind::glob) {
                run = globLiteral(f.text);
                const std::vector<std::string_view> all = globLiterals(f.text);
                runs.insert(runs.end(), all.begin(), all.end());
            } else if (f.kind == FilterKind::re) {
                run = regexLiteral(f.text);
            }
            if (run.size() > best.size()) best = run;
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    if (best.size() < kMinLiteral) return std::optional<IdList>();
    Result<IdList> ids = IdList();
    if (patterns || runs.size() < 2) {
        std::array<char, kLiteralFold> buf{};
        ids = trigramList(foldInto(best, buf));
    } else {
        std::vector<std::string> folded;
        std::vector<std::string_view> texts;
        try {
            for (const std::string_view run : runs) {
                std::array<char, kLiteralFold> buf{};
                folded.emplace_back(foldInto(run, buf));
            }
            texts.assign(folded.begin(), folded.end());
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        ids = trigramIds(index_, texts, lists_);
    }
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
        // Every one-byte word somewhere in the record's hay.
        const auto holdsOneByteWords = [&](std::uint32_t id, Hay& hay) {
            if (!hay.build(index_, id)) return false;
            for (const query::Atom& w : words) {
                if (w.text.size() == 1 && !contains(hay.folded(), w.text)) return false;
            }
            return true;
        };
        // Tests that read only the records need no names or folders ahead.
        const bool recordOnly = !oneByte && ctx_->readsRecordOnly();
        const auto prefetchAhead = [&](std::size_t i, std::size_t end) {
            if (!recordOnly) {
                prefetchCandidate(index_, ids, i, end);
            } else if (i + 16 < end) {
                __builtin_prefetch(index_.getRaw(ids[i + 16]));
            }
        };
        const auto dropped = [&](std::uint32_t id) {
            if (oneByte && !holdsOneByteWords(id, *hay_)) return true;
            if (!ctx_->filters_present) return false;
            const Record* rec = nullptr;
            return !live(id, rec) || !ctx_->passInner(id, *rec, false);
        };
        LentCodes lentCodes;
        if (ctx_->filters_present && ids.size() >= opt_.ext_codes_from) lentCodes = lendExtCodes();
        const bool byCodes =
            !oneByte && lentCodes.tables && index_.lastId() < kUndecided && ctx_->judgedByCodes();
        if (ids.data() != owned.data() && !byCodes) {
            try {
                owned.assign(ids.begin(), ids.end());
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
        }
        const std::span<std::uint32_t> keptIds(owned);
        const std::size_t n = byCodes ? ids.size() : keptIds.size();
        const unsigned jobs = !ctx_->sharesNoState() ? 1u : splitJobsFor(n, opt_.jobs);
        // Patterns to test, and no glob (whose budget each job takes a share
        // of at a time: candidates tried twice would pay twice).
        const auto filters = q.filterList();
        const bool inOrder =
            jobs <= 1 && ctx_->filters_present && splitJobsFor(n, opt_.jobs) > 1 &&
            std::none_of(filters.begin(), filters.end(),
                         [](const query::Filter& f) { return f.kind == FilterKind::glob; });
        std::size_t kept = 0;
        if (byCodes) {
            // Only extensions to test, and the codes tell them: the records
            // are read only for the rare names without a code.
            const Result<IdList> passed = keptByCodes(ids, dropped);
            if (!passed) return passed.error();
            ids = *passed;
        } else if (inOrder) {
            const unsigned split = splitJobsFor(n, opt_.jobs);
            std::vector<std::unique_ptr<Hay>> hays;
            try {
                if (oneByte)
                    for (unsigned k = 0; k < split; ++k) hays.push_back(std::make_unique<Hay>());
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
            // Kept in place: a candidate's place is written only after its
            // window was tried.
            const Status st = testInOrder(
                n, split,
                [&](std::size_t i, FilterScratch& own, unsigned k, std::int64_t&) {
                    prefetchCandidate(index_, ids, i, n);
                    if (oneByte && !holdsOneByteWords(ids[i], *hays[k])) return false;
                    const Record* rec = nullptr;
                    return live(ids[i], rec) && ctx_->passInner(ids[i], *rec, false, own);
                },
                [&](std::size_t i) {
                    if (!dropped(ids[i])) keptIds[kept++] = ids[i];
                },
                [&](std::size_t i, std::int64_t) { keptIds[kept++] = ids[i]; });
            if (!st) return st;
        } else if (jobs <= 1) {
            for (std::size_t i = 0; i < n; ++i) {
                prefetchAhead(i, n);
                if (!dropped(ids[i])) keptIds[kept++] = ids[i];
            }
        } else {
            // Side by side, marking what stays; a one-byte word is looked for
            // in each thread's own hay (a path written and folded per
            // candidate is most of the cost of "invoice 2").
            std::vector<std::uint8_t> keep;
            std::vector<std::unique_ptr<Hay>> hays;
            try {
                keep.resize(n);
                if (oneByte)
                    for (unsigned k = 0; k < jobs; ++k) hays.push_back(std::make_unique<Hay>());
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
            const Status st = testSideBySide(
                n, jobs, [&](FilterScratch& own, std::size_t from, std::size_t to, unsigned k) {
                    for (std::size_t i = from; i < to; ++i) {
                        prefetchAhead(i, to);
                        bool stays = !oneByte || holdsOneByteWords(ids[i], *hays[k]);
                        if (stays && ctx_->filters_present) {
                            const Record* rec = nullptr;
                            stays = live(ids[i], rec) && ctx_->passInner(ids[i], *rec, false, own);
                        }
                        keep[i] = stays;
                    }
                });
            if (!st) return st;
            for (std::size_t i = 0; i < n; ++i) {
                if (keep[i]) keptIds[kept++] = ids[i];
            }
        }
        if (!byCodes) {
            owned.resize(kept);
            ids = owned;
        }
        ctx_->dropExtCodes();
    }
    out.candidates = ids.size();

    // 11. The cap.
    std::vector<NameHolds> holds;
    std::string_view holdsWord;
    if (ids.size() > e_.candidateCap()) {
        std::vector<std::uint32_t> capped;
        if (Status st = capCandidates(ids, capped, holds, holdsWord); !st) return st;
        owned = std::move(capped);
        ids = owned;
    }

    // 14, read ahead: the usage bonuses' clock and active repository,
    // taken before the scores so that the bound knows each candidate's
    // repository bonus.
    const std::int64_t nowMs = msOf(wallNs());
    RankInputs in;
    in.now_ms = nowMs;
    in.active_repo =
        e_.repos().activeRepo(index_, e_.contextFolder(), static_cast<std::uint64_t>(nowMs));
    in.frecency = e_.usageStores().frecency();
    in.repos = &e_.repos();
    in.is_recent = [this](std::uint32_t id) { return recent_.contains(id); };
    in.content_restricted = ctx_->content_restricted;

    // 12. Scores, of the candidates that can still be hits.
    std::vector<std::uint32_t> skipped;
    Result<ScoreOutput> scored =
        scoreBounded(index_, q, ids, nowNs_,
                     BoundLimits{e_.maxResults(), in.frecency, opt_.jobs, opt_.starter, pool(), &in,
                                 holds, holdsWord},
                     skipped);
    if (!scored) return scored.error();

    // 13. Files found through a former name.
    const std::size_t beforeFormer = scored->items.size();
    if (Status st = formerNames(*scored); !st) return st;
    if (Status st = settleSkipped(index_, q, nowNs_, *scored, beforeFormer, skipped); !st)
        return st;

    // 14. Usage bonuses.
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

ExtCacheKey Runner::indexKey() {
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
    return key;
}

std::shared_ptr<const ExtTables> Runner::baseTables() const {
    std::shared_ptr<const ExtTables> tables = e_.extTables();
    if (!tables || tables->serial() != index_.baseSerial() || !tables->complete()) return nullptr;
    return tables;
}

std::shared_ptr<const ExtTables> Runner::baseNames() const {
    std::shared_ptr<const ExtTables> tables = e_.extTables();
    if (!tables || tables->serial() != index_.baseSerial() || !tables->names().built())
        return nullptr;
    return tables;
}

Runner::LentCodes Runner::lendExtCodes() {
    const auto filters = q_->filterList();
    const bool any = std::any_of(filters.begin(), filters.end(), [](const query::Filter& f) {
        return f.kind == FilterKind::ext || f.kind == FilterKind::type;
    });
    LentCodes lent;
    if (any) lent.tables = baseTables();
    // None made for this base yet: the names are read.
    if (!lent.tables || !changedBaseIds(index_, lent.changed)) return {};
    const ExtCodes& codes = lent.tables->codes();
    if (!ctx_->useExtCodes(codes.codes(), codes.exts(), lent.changed)) return {};
    return lent;
}

Result<IdList> Runner::keptByCodes(IdList ids, const std::function<bool(std::uint32_t)>& dropped) {
    // Each piece keeps its ids side by side in a scratch list of the
    // query's, the undecided marked; those are then tested in order, and
    // the pieces copied side by side to where the ones before them end.
    // Closing millions of ids up on one thread took milliseconds.
    const std::size_t n = ids.size();
    const unsigned split = splitJobsFor(n, opt_.jobs);
    const std::size_t chunks = std::max<std::size_t>(chunksFor(n, split), 1);
    std::vector<std::size_t> keptIn, undecidedIn, at;  // by piece
    try {
        keptIn.assign(chunks, 0);
        undecidedIn.assign(chunks, 0);
        at.assign(chunks + 1, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    const Result<std::span<std::uint32_t>> marked = lists_.alloc(n);
    if (!marked) return marked.error();
    const std::span<std::uint32_t> kept = *marked;
    // Without a branch on the answer (a coin toss for many extensions), and
    // with the codes and answers in registers instead of read through the
    // filter again for each id: the pass is bound by the loads of the ids
    // and their codes. (Every id's place is written, kept or not, at or
    // before its own.)
    const FilterCtx::CodeVerdicts verdicts = ctx_->codeVerdicts();
    runChunks(n, chunks, split, opt_.starter, pool(),
              [&, in = ids.data(), marks = kept.data()](std::size_t from, std::size_t to,
                                                        std::size_t k, unsigned) {
                  const FilterCtx::CodeVerdicts own = verdicts;
                  std::size_t end = from, undecided = 0;
                  for (std::size_t i = from; i < to; ++i) {
                      const std::uint32_t id = in[i];
                      const int byCodes = own.of(id);
                      marks[end] = byCodes < 0 ? id | kUndecided : id;
                      end += byCodes != 0;
                      undecided += byCodes < 0;
                  }
                  keptIn[k] = end - from;
                  undecidedIn[k] = undecided;
              });
    for (std::size_t k = 0; k < chunks; ++k) {
        if (undecidedIn[k] != 0) {
            const std::size_t from = k * n / chunks;
            std::size_t end = from;
            for (std::size_t i = from; i < from + keptIn[k]; ++i) {
                const std::uint32_t id = kept[i] & ~kUndecided;
                if ((kept[i] & kUndecided) == 0 || !dropped(id)) kept[end++] = id;
            }
            keptIn[k] = end - from;
        }
        at[k + 1] = at[k] + keptIn[k];
    }
    const Result<std::span<std::uint32_t>> out = lists_.alloc(at[chunks]);
    if (!out) return out.error();
    runChunks(chunks, chunks, split, opt_.starter, pool(),
              [&](std::size_t from, std::size_t to, std::size_t, unsigned) {
                  for (std::size_t k = from; k < to; ++k) {
                      std::memcpy(out->data() + at[k], kept.data() + k * n / chunks,
                                  keptIn[k] * sizeof(std::uint32_t));
                  }
              });
    return IdList(*out);
}

IndexSplit Runner::splitFor(std::size_t n) {
    const unsigned jobs = splitJobsFor(n, opt_.jobs);
    return IndexSplit{jobs, [this, jobs](std::size_t count, const auto& body) {
                          runChunks(count, chunksFor(count, jobs), jobs, opt_.starter, pool(),
                                    [&](std::size_t a, std::size_t b, std::size_t, unsigned k) {
                                        body(a, b, k);
                                    });
                      }};
}

Status Runner::fillNameLengths(NameLengths& kept, const ExtCacheKey& key) {
    return kept.fill(index_, key, splitFor(index_.lastId()));
}

Status Runner::capCandidates(IdList ids, std::vector<std::uint32_t>& kept,
                             std::vector<NameHolds>& holds, std::string_view& word) {
    const std::size_t cap = e_.candidateCap();
    std::string_view anchor;
    for (const query::Atom& w : q_->nameWords()) {
        if (w.text.size() >= 2) {
            anchor = w.text;
            break;
        }
    }
    if (anchor.empty() && q_->word_count > 0) anchor = q_->words[0].text;
    word = anchor;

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
    std::vector<std::uint16_t> namedBucket, otherBucket;
    std::vector<std::uint32_t> others;
    std::array<std::uint32_t, kCapBuckets> total{};
    // The lengths kept between searches, lent once for both kinds of
    // candidates when either is many: those of the base's tables when they
    // are made, else the host's own, made now if the index changed since.
    std::unique_lock<std::mutex> lengthsLock;
    std::shared_ptr<const ExtTables> tables;  // keeps the base's lengths alive
    std::vector<std::uint64_t> changed;
    std::optional<KeptNames> names;
    const auto lendBase = [&]() -> Status {
        if (names) return {};
        tables = baseNames();
        if (!tables) return {};
        if (Status st = changedBaseIds(index_, changed); !st) return st;
        names = KeptNames::of(tables->names(), changed,
                              tables->complete() ? &tables->starts() : nullptr);
        releaseOwnNameLengths();
        return {};
    };
    const auto lend = [&]() -> Status {
        if (Status st = lendBase(); !st || names) return st;
        const Result<NameLengths*> lent = lendNameLengths(lengthsLock);
        if (!lent) return lent.error();
        if (*lent != nullptr) names = KeptNames::of(**lent, {});
        return {};
    };

    // A word that begins many names fills the cap with them: the names that
    // can begin with it (by the kept starts) are read shortest first until
    // `cap` of them stand in the first tiers, and no other name is read.
    // Among very many candidates (a word a big folder's name holds) only
    // those whose own names can hold the word are looked at: their posting
    // lists cost less than a look at each of the others.
    IdList named = ids;
    const auto ownNames = [&]() -> Status {
        if (named.data() != ids.data() || ids.size() < 2 * cap) return {};
        const Result<IdList> own = ownNameIds(index_, anchor, ids, lists_);
        if (!own) return own.error();
        named = *own;
        return {};
    };
    bool whole = false;
    if (anchor.size() >= 2 && ids.size() >= 2 * cap) {
        if (Status st = lendBase(); !st) return st;
        if (names) {
            const bool merged =
                names->starts != nullptr && anchor.size() >= NameLengths::kStartBytes;
            if (ids.size() > (merged ? kStartsMergedUpTo : kStartsOfAllUpTo) * cap) {
                if (Status st = ownNames(); !st) return st;
            }
            const Status st =
                capNamedByLength(named, anchor, cap, *names, namedBucket, total, true, &whole);
            if (!st) return st;
            if (!whole) total.fill(0);
        }
    }
    if (!whole) {
        if (Status st = ownNames(); !st) return st;
    }
    if (!whole && named.size() >= opt_.name_lengths_from && anchor.size() >= 2) {
        if (Status st = lend(); !st) return st;
    }
    if (!whole) {
        // (Fewer named candidates are read whole: ranking them by length
        // costs more than it saves.)
        const bool byLength = names && named.size() >= opt_.name_lengths_from;
        if (Status st = byLength ? capNamedByLength(named, anchor, cap, *names, namedBucket, total)
                                 : capBuckets(named, anchor, namedBucket, total);
            !st)
            return st;
    }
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
        // Many such candidates: rank them by the lengths kept between
        // searches, made now if the index changed since. Their parents' names
        // decide between tiers 3 and 4, and only the parents in the list of
        // one of the anchor's pairs, or at the top, can hold it: the others
        // are not read.
        std::vector<std::uint64_t> parents;
        const bool many = others.size() >= opt_.name_lengths_from;
        if (many) {
            if (Status st = lend(); !st) return st;
        }
        const bool byKept = many && names.has_value();
        if (byKept) {
            const std::uint32_t last = index_.lastId();
            try {
                parents.assign(std::size_t{last} / 64 + 1, 0);
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
            if (Status st = markOwnNameHolders(index_, anchor, parents); !st) return st;
            const auto mark = [&](std::uint32_t id) {
                if (id / 64 < parents.size()) parents[id / 64] |= std::uint64_t{1} << (id % 64);
            };
            for (const std::uint32_t id : names->top) mark(id);
            // The records the kept entries do not tell of (changed since the
            // base, or added after it) may be top-level now: at worst their
            // names are read as a parent's.
            for (std::size_t w = 0; w < names->changed.size() && w < parents.size(); ++w)
                parents[w] |= names->changed[w];
            for (std::size_t id = names->names.size(); id <= last; ++id)
                mark(static_cast<std::uint32_t>(id));
        }
        if (Status st = capBuckets(others, anchor, otherBucket, total, false,
                                   byKept ? &*names : nullptr, parents);
            !st)
            return st;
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
        holds.resize(cap);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // The first tiers tell what a name read whole (shorter than the fold's
    // limit) holds of the anchor; the others are ranked by folders, or by
    // keys that only say a name cannot hold it.
    const auto holdsOf = [](std::size_t b) {
        constexpr std::array<NameHolds, kCapNameTiers> byTier{NameHolds::exact, NameHolds::prefix,
                                                              NameHolds::inside};
        const std::size_t tier = b / kCapLens;
        return tier >= kCapNameTiers || b % kCapLens >= kCapFold ? NameHolds::unknown
                                                                 : byTier[tier];
    };
    // Both lists ascend: merged, every bucket is filled in id order. Once
    // `cap` are placed, no other can be.
    std::size_t placed = 0;
    const auto place = [&](std::uint32_t id, std::uint16_t b) {
        if (b > cut) return;
        if (b == cut) {
            if (rest == 0) return;
            --rest;
        }
        holds[start[b]] = holdsOf(b);
        kept[start[b]++] = id;
        ++placed;
    };
    if (others.empty()) {
        // Mostly so: the names alone fill the cap.
        for (std::size_t a = 0; a < named.size() && placed < cap; ++a)
            place(named[a], namedBucket[a]);
    } else {
        for (std::size_t a = 0, o = 0; (a < named.size() || o < others.size()) && placed < cap;) {
            const bool fromNamed = o == others.size() || (a < named.size() && named[a] < others[o]);
            if (fromNamed) {
                place(named[a], namedBucket[a]);
                ++a;
            } else {
                place(others[o], otherBucket[o]);
                ++o;
            }
        }
    }
    return {};
}

Result<NameLengths*> Runner::lendNameLengths(std::unique_lock<std::mutex>& lock) {
    NameLengths* kept = e_.nameLengths();
    if (kept == nullptr) return kept;
    lock = std::unique_lock<std::mutex>(kept->mu);
    const ExtCacheKey key = indexKey();
    if (!kept->fresh(key)) {
        if (Status st = fillNameLengths(*kept, key); !st) return st.error();
    }
    return kept;
}

void Runner::releaseOwnNameLengths() {
    NameLengths* own = e_.nameLengths();
    if (own == nullptr) return;
    std::lock_guard lk(own->mu);
    if (own->built()) own->release();
}

namespace {

// A length beyond every kept one: not known, to be read.
constexpr std::uint32_t kLengthUnknown = 0x10000;

// The names that can be a word's whole name or stem are read shortest
// first when there are more than this many times the cap of them.
constexpr std::size_t kShortestFirstFrom = 2;

// Appends the positions in `named` of the ids of `list` it holds (both
// ascending): the shorter list is walked, the longer searched onwards.
void positionsIn(IdList named, IdList list, std::vector<std::uint32_t>& out) {
    if (list.size() <= named.size()) {
        auto at = named.begin();
        for (const std::uint32_t id : list) {
            at = std::lower_bound(at, named.end(), id);
            if (at == named.end()) return;
            if (*at == id) out.push_back(static_cast<std::uint32_t>(at - named.begin()));
        }
        return;
    }
    auto at = list.begin();
    for (std::size_t i = 0; i < named.size(); ++i) {
        at = std::lower_bound(at, list.end(), named[i]);
        if (at == list.end()) return;
        if (*at == named[i]) out.push_back(static_cast<std::uint32_t>(i));
    }
}

// Writes the positions in `named` from `i` to `iEnd` of the ids that
// `begins` holds from `r` to `rEnd` to `look`, their lengths to
// `lookLength`, at most `room` of them, by merging both (ascending) in one
// sequential pass; returns how many.
std::size_t mergeBegins(IdList named, std::size_t i, std::size_t iEnd,
                        const NameStarts::Run& begins, std::size_t r, std::size_t rEnd,
                        std::uint32_t* look, std::uint32_t* lookLength, std::size_t room) noexcept {
    std::size_t found = 0;
    // Without branches on the outcome, which is a coin toss.
    while (i < iEnd && r < rEnd && found < room) {
        const std::uint32_t x = named[i], y = begins.ids[r];
        look[found] = static_cast<std::uint32_t>(i);
        lookLength[found] = begins.lengths[r];
        found += x == y ? 1 : 0;
        i += x <= y ? 1 : 0;
        r += y <= x ? 1 : 0;
    }
    return found;
}

// The positions in `named` (ascending ids) that a cap looking only for names
// beginning with a start groups, ascending, into `look`, each one's length
// beside it in `lookLength`: those of the ids of `begins` (the records of
// that start, with their lengths), found by merging both lists in pieces of
// `named` side by side on up to `jobs` threads, and with kLengthUnknown
// those the kept entries do not tell of: ids without an entry (`absent`),
// changed since (`changed`), or at or past `entryCount`.
Status positionsToGroup(IdList named, const NameStarts::Run& begins, IdList absent,
                        std::span<const std::uint64_t> changed, std::size_t entryCount,
                        std::vector<std::uint32_t>& look, std::vector<std::uint32_t>& lookLength,
                        unsigned jobs, JobStarter starter, tarnix::JobPool* pool) {
    const std::size_t n = named.size(), b = begins.ids.size();
    try {
        // Piece p merges named[p * n / pieces, ...) with the ids of `begins`
        // from the first not below its first id, and writes from into[p]: no
        // piece matches more than the shorter of its two runs.
        const std::size_t pieces =
            n == 0 || b == 0 ? 1 : std::max<std::size_t>(chunksFor(n, jobs), 1);
        std::vector<std::size_t> iFrom(pieces + 1), rFrom(pieces + 1), into(pieces + 1),
            found(pieces);
        for (std::size_t p = 0; p < pieces; ++p) {
            iFrom[p] = p * n / pieces;
            rFrom[p] =
                iFrom[p] < n
                    ? static_cast<std::size_t>(
                          std::lower_bound(begins.ids.begin(), begins.ids.end(), named[iFrom[p]]) -
                          begins.ids.begin())
                    : b;
        }
        iFrom[pieces] = n;
        rFrom[pieces] = b;
        for (std::size_t p = 0; p < pieces; ++p)
            into[p + 1] = into[p] + std::min(iFrom[p + 1] - iFrom[p], rFrom[p + 1] - rFrom[p]);
        look.resize(into[pieces]);
        lookLength.resize(into[pieces]);
        runChunks(pieces, pieces, jobs, starter, pool,
                  [&](std::size_t first, std::size_t last, std::size_t, unsigned) {
                      for (std::size_t p = first; p < last; ++p) {
                          found[p] =
                              mergeBegins(named, iFrom[p], iFrom[p + 1], begins, rFrom[p],
                                          rFrom[p + 1], look.data() + into[p],
                                          lookLength.data() + into[p], into[p + 1] - into[p]);
                      }
                  });
        // The pieces closed up, in order.
        std::size_t end = 0;
        for (std::size_t p = 0; p < pieces; ++p) {
            std::memmove(look.data() + end, look.data() + into[p],
                         found[p] * sizeof(std::uint32_t));
            std::memmove(lookLength.data() + end, lookLength.data() + into[p],
                         found[p] * sizeof(std::uint32_t));
            end += found[p];
        }
        look.resize(end);
        lookLength.resize(end);
        const std::size_t found0 = end;
        // The others, mostly none: merged in by a sort.
        std::vector<std::uint32_t> extra;
        positionsIn(named, absent, extra);
        auto at = named.begin();
        for (std::size_t w = 0; w < changed.size(); ++w) {
            for (std::uint64_t bits = changed[w]; bits != 0; bits &= bits - 1) {
                const auto id = static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits));
                at = std::lower_bound(at, named.end(), id);
                if (at != named.end() && *at == id)
                    extra.push_back(static_cast<std::uint32_t>(at - named.begin()));
            }
        }
        for (auto past = std::lower_bound(named.begin(), named.end(),
                                          static_cast<std::uint32_t>(entryCount));
             past != named.end(); ++past)
            extra.push_back(static_cast<std::uint32_t>(past - named.begin()));
        if (extra.empty()) return {};
        std::vector<std::pair<std::uint32_t, std::uint32_t>> all;
        all.reserve(found0 + extra.size());
        for (std::size_t k = 0; k < found0; ++k) all.emplace_back(look[k], lookLength[k]);
        for (const std::uint32_t p : extra) all.emplace_back(p, kLengthUnknown);
        // A changed one may be among those found: the group tells it by id.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end(),
                              [](const auto& x, const auto& y) { return x.first == y.first; }),
                  all.end());
        look.resize(all.size());
        lookLength.resize(all.size());
        for (std::size_t k = 0; k < all.size(); ++k) {
            look[k] = all[k].first;
            lookLength[k] = all[k].second;
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

}  // namespace

Status Runner::capNamedByLength(IdList named, std::string_view anchor, std::size_t cap,
                                const KeptNames& kept, std::vector<std::uint16_t>& bucket,
                                std::array<std::uint32_t, kCapBuckets>& total, bool startsOnly,
                                bool* whole) {
    if (whole != nullptr) *whole = false;
    const std::size_t n = named.size();
    const std::span<const NameLengths::Entry> entries = kept.names;
    const std::uint32_t mask = NameLengths::startMask(anchor.size());
    const std::uint32_t want = NameLengths::startOf(anchor);
    // A kept start that holds the whole anchor tells a name beginning with
    // it without reading the name.
    const bool startTells = anchor.size() <= NameLengths::kStartBytes;
    // With only the names that can begin with the anchor wanted, and the
    // entries ordered by start, only the candidates of the anchor's start
    // and those the entries do not tell of are grouped: the others would
    // all be kOther.
    std::vector<std::uint32_t> look;        // positions in `named`, ascending
    std::vector<std::uint32_t> lookLength;  // beside them: known or kLengthUnknown
    const bool looking =
        startsOnly && anchor.size() >= NameLengths::kStartBytes && kept.starts != nullptr;
    if (looking) {
        if (Status st = positionsToGroup(
                named, kept.starts->withStart(want, entries), kept.starts->absent(), kept.changed,
                entries.size(), look, lookLength, splitJobsFor(n, opt_.jobs), opt_.starter, pool());
            !st)
            return st;
        // Every name that can begin with the anchor is among them: too few
        // to fill the cap, the caller ranks the candidates another way.
        if (look.size() < cap) return {};
    } else if (startsOnly) {
        // Every 16th candidate's start foretells whether enough names can
        // begin with the anchor to fill the cap: when far too few, the
        // look at all of them is not worth it.
        constexpr std::size_t kStep = 16;
        std::size_t can = 0;
        for (std::size_t i = 0; i < n; i += kStep) {
            if (i + 8 * kStep < n && named[i + 8 * kStep] < entries.size())
                __builtin_prefetch(&entries[named[i + 8 * kStep]]);
            const std::uint32_t id = named[i];
            can += id >= entries.size() || (entries[id].start & mask) == want ? 1 : 0;
        }
        if (2 * kStep * can < cap) return {};
    }
    // A word shorter than the kept starts, wanted only at a name's
    // beginning: the names that can begin with it are among those whose
    // starts share its first two bytes, and most candidates whose names
    // hold two letters do not begin with them. Those names (and the ids
    // without an entry, which are read) marked, every other candidate is
    // passed over without a look at its entry, a miss in a table far larger
    // than the caches. Not when they are more than a third of the
    // candidates: most of those then begin with the word, and their entries
    // share the others' cache lines.
    std::span<const std::uint32_t> mayBeginIds;
    if (startsOnly && !looking && kept.starts != nullptr) {
        mayBeginIds = kept.starts->withFirstTwo(want);
        if (3 * (mayBeginIds.size() + kept.starts->absent().size()) > n) mayBeginIds = {};
    }
    const bool marksBegins = !mayBeginIds.empty();
    // Tier 0 is the anchor as the whole name or as all of it before its
    // last ".": such a name is the anchor's length or lists the anchor's
    // last two bytes and a "." among its keys. (One bitmap holds the dots
    // and, past them, the names that may begin with the anchor.)
    const std::size_t dotBits = std::size_t{index_.lastId()} + 1;
    const std::size_t dotWords = dotBits / 64 + (dotBits % 64 != 0);
    const std::size_t beginWords = marksBegins ? entries.size() / 64 + 1 : 0;
    auto maps = lists_.bitmap(64 * (dotWords + beginWords));
    if (!maps) return maps.error();
    const std::span<std::uint64_t> dotted = maps->first(dotWords);
    const std::span<std::uint64_t> mayBegin = maps->subspan(dotWords, beginWords);
    markTri(index_,
            tarnix::index::trigramKey(static_cast<unsigned char>(anchor[anchor.size() - 2]),
                                      static_cast<unsigned char>(anchor.back()), '.'),
            dotted, lists_, true);
    const auto markBegin = [&](std::uint32_t id) {
        mayBegin[id / 64] |= std::uint64_t{1} << (id % 64);
    };
    for (const std::uint32_t id : mayBeginIds) markBegin(id);
    if (marksBegins)
        for (const std::uint32_t id : kept.starts->absent()) markBegin(id);
    // Whether the kept entry of `id` may say it begins with the anchor
    // (beyond the entries: it has none).
    const auto mayBeginWith = [&](std::uint32_t id) {
        return id >= entries.size() || (mayBegin[id / 64] >> (id % 64) & 1) != 0;
    };
    // Whether `id` cannot begin with the anchor, told without its entry (an
    // entry changed since the base no longer tells).
    const auto beginsNot = [&](std::uint32_t id) {
        return marksBegins && !mayBeginWith(id) && !bitSet(kept.changed, id);
    };
    // Positions in `named`: those read at once (the first tier's and the
    // unknown), then those that can begin with the anchor by length, then
    // the others by length.
    enum Group : std::uint8_t { kAtOnce, kPrefix, kOther };
    std::vector<std::uint32_t> first, byLength[2], ids;
    std::vector<std::uint16_t> read, sorted;  // sorted: group and length by position
    std::vector<std::uint16_t> firstLength;   // beside `first`: 0 when not known
    std::array<std::uint32_t, kCapLens + 1> from[2]{};
    // `known`: the candidate's entry's length when it is known to begin
    // with the anchor's start (kLengthUnknown: its entry is read).
    const auto groupOf = [&](std::size_t i, std::size_t& len, std::uint32_t known) {
        const std::uint32_t id = named[i];
        if (id >= entries.size() || bitSet(kept.changed, id)) return kAtOnce;
        const NameLengths::Entry e =
            known == kLengthUnknown ? entries[id]
                                    : NameLengths::Entry{want, static_cast<std::uint16_t>(known)};
        len = e.length;
        if (len == NameLengths::kNone || len > kCapFold) return kAtOnce;
        if ((e.start & mask) != want) return kOther;
        const bool dot = bitSet(dotted, id);
        if (len == anchor.size() || dot) return kAtOnce;
        // A top-level record's keys are not its name's: no dot there tells.
        if (startTells && std::binary_search(kept.top.begin(), kept.top.end(), id)) return kAtOnce;
        return kPrefix;
    };
    const std::size_t m = looking ? look.size() : n;  // the positions grouped
    const auto positionOf = [&](std::size_t k) { return looking ? std::size_t{look[k]} : k; };
    // Grouped and counted by length in pieces side by side, each piece's
    // positions then dealt out after those of the pieces before it: the
    // positions of every length stay ascending. Those read at once are
    // counted by their known length (0: not known) after the other two
    // groups, and marked in `sorted` past them.
    const unsigned jobs = splitJobsFor(m, opt_.jobs);
    const std::size_t chunks = std::max<std::size_t>(chunksFor(m, jobs), 1);
    constexpr std::size_t kCounts = 3 * kCapLens;                      // by group and length
    constexpr std::size_t kAtOnceAt = 2 * kCapLens;                    // the first group's counts
    constexpr auto kAtOnceMark = static_cast<std::uint16_t>(kCounts);  // `sorted`: read at once,
                                                                       // its length added
    static_assert(kAtOnceMark + kCapFold <= UINT16_MAX);
    std::vector<std::uint32_t> counts;  // by piece, then group and length
    try {
        bucket.assign(n, static_cast<std::uint16_t>(kCapBuckets - 1));
        sorted.resize(n);
        counts.assign(chunks * kCounts, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    runChunks(m, chunks, jobs, opt_.starter, pool(),
              [&](std::size_t a, std::size_t b, std::size_t c, unsigned) {
                  std::uint32_t* const count = counts.data() + c * kCounts;
                  for (std::size_t k = a; k < b; ++k) {
                      const std::size_t i = positionOf(k);
                      // The table is far larger than the caches: a miss
                      // for each id, asked for well ahead.
                      if (!looking && k + 16 < b && named[k + 16] < entries.size() &&
                          (!marksBegins || mayBeginWith(named[k + 16])))
                          __builtin_prefetch(&entries[named[k + 16]]);
                      if (beginsNot(named[i])) {
                          sorted[i] = 0;
                          continue;
                      }
                      std::size_t len = 0;
                      const Group g = groupOf(i, len, looking ? lookLength[k] : kLengthUnknown);
                      if (startsOnly && g == kOther) {
                          sorted[i] = 0;
                          continue;
                      }
                      if (g == kAtOnce) {
                          // 0: not known (read among the first).
                          const std::size_t known = len <= kCapFold ? len : 0;
                          sorted[i] = static_cast<std::uint16_t>(kAtOnceMark + known);
                          ++count[kAtOnceAt + known];
                      } else {
                          sorted[i] = static_cast<std::uint16_t>(g * kCapLens + len);
                          ++count[(g - 1) * kCapLens + len];
                      }
                  }
              });
    // Those read at once go shortest first (positions ascending within a
    // length) when there are far more of them than the cap keeps, else in
    // position order, each piece's after the pieces' before it and all of
    // a piece's dealt out from its slot of length 0.
    std::size_t atOnce = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t len = 0; len < kCapLens; ++len)
            atOnce += counts[c * kCounts + kAtOnceAt + len];
    }
    const bool atOnceByLength = atOnce > kShortestFirstFrom * cap;
    {
        std::uint32_t at = 0;
        for (std::size_t len = 0; atOnceByLength && len < kCapLens; ++len) {
            for (std::size_t c = 0; c < chunks; ++c) {
                std::uint32_t& slot = counts[c * kCounts + kAtOnceAt + len];
                const std::uint32_t here = slot;
                slot = at;
                at += here;
            }
        }
        for (std::size_t c = 0; !atOnceByLength && c < chunks; ++c) {
            std::uint32_t* const slots = counts.data() + c * kCounts + kAtOnceAt;
            const std::uint32_t here = std::accumulate(slots, slots + kCapLens, std::uint32_t{0});
            slots[0] = at;
            at += here;
        }
    }
    try {
        first.resize(atOnce);
        firstLength.resize(atOnce);
        // Each piece's count becomes where its positions of that length begin.
        for (std::size_t g = 0; g < 2; ++g) {
            std::uint32_t at = 0;
            for (std::size_t len = 0; len < kCapLens; ++len) {
                from[g][len] = at;
                for (std::size_t c = 0; c < chunks; ++c) {
                    std::uint32_t& slot = counts[c * kCounts + g * kCapLens + len];
                    const std::uint32_t here = slot;
                    slot = at;
                    at += here;
                }
            }
            from[g][kCapLens] = at;
            byLength[g].resize(at);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    runChunks(m, chunks, jobs, opt_.starter, pool(),
              [&](std::size_t a, std::size_t b, std::size_t c, unsigned) {
                  std::uint32_t* const at = counts.data() + c * kCounts;
                  for (std::size_t k = a; k < b; ++k) {
                      const std::size_t i = positionOf(k);
                      if (sorted[i] == 0) continue;
                      if (sorted[i] >= kAtOnceMark) {
                          const std::size_t known = sorted[i] - kAtOnceMark;
                          const std::uint32_t to = at[kAtOnceAt + (atOnceByLength ? known : 0)]++;
                          first[to] = static_cast<std::uint32_t>(i);
                          firstLength[to] = static_cast<std::uint16_t>(known);
                          continue;
                      }
                      const std::size_t g = sorted[i] / kCapLens - 1, len = sorted[i] % kCapLens;
                      byLength[g][at[g * kCapLens + len]++] = static_cast<std::uint32_t>(i);
                  }
              });
    // The buckets of the candidates at `positions`, read and counted.
    const auto readAt = [&](std::span<const std::uint32_t> positions) -> Status {
        if (positions.empty()) return {};
        try {
            ids.resize(positions.size());
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        for (std::size_t k = 0; k < positions.size(); ++k) ids[k] = named[positions[k]];
        if (Status st = capBuckets(ids, anchor, read, total); !st) return st;
        for (std::size_t k = 0; k < positions.size(); ++k) bucket[positions[k]] = read[k];
        return {};
    };
    // Too few names can begin with the anchor to fill the cap: the caller
    // ranks the candidates another way.
    if (startsOnly && first.size() + byLength[0].size() < cap) return {};
    // Tier 0 holds only names read at once (the anchor's length, or a dot
    // after it), but for a top-level record among the others when the
    // starts cannot tell (its keys are not its name's, so no dot marks it).
    // Far more of them than the cap keeps (a word of five letters or more
    // is the stem of thousands of names, more of them the bigger the index)
    // are read shortest first, whole lengths a quarter of the cap at a time:
    // once the tier's names up to the length read hold `cap`, the cut lies
    // among them and no other name is read. Fewer are read at once.
    const std::size_t batch = std::max<std::size_t>(cap / 4, 1);
    const bool shortestFirst = first.size() > kShortestFirstFrom * cap;
    std::optional<bool> topAmongNamed;
    for (std::size_t done = 0; done < first.size();) {
        std::size_t end = shortestFirst ? std::min(done + batch, first.size()) : first.size();
        while (end < first.size() && firstLength[end] == firstLength[end - 1]) ++end;
        if (Status st = readAt(std::span<const std::uint32_t>(first).subspan(done, end - done));
            !st)
            return st;
        done = end;
        const std::size_t upTo = done == first.size() ? kCapFold : firstLength[done - 1];
        std::size_t firstTier = 0;
        for (std::size_t b = 0; b <= upTo; ++b) firstTier += total[b];
        if (firstTier < cap) continue;
        if (!startTells && !topAmongNamed) {
            topAmongNamed = std::any_of(kept.top.begin(), kept.top.end(), [&](std::uint32_t id) {
                return std::binary_search(named.begin(), named.end(), id);
            });
        }
        if (startTells || !*topAmongNamed) {
            if (whole != nullptr) *whole = true;
            return {};
        }
    }
    // Tier 1 needs a name that begins with the anchor:
    // after length `len` of those, tier 1 is whole up to that length; then
    // tier 2 likewise with the others. Once the buckets up to there hold
    // `cap`, the cut lies among them and the rest need not be read.
    // Lengths are read together until a batch is big enough to be read
    // side by side.
    for (std::size_t g = 0; g < (startsOnly ? 1u : 2u); ++g) {
        for (std::size_t len = 0, upTo = 0; len < kCapLens; len = upTo + 1) {
            upTo = len;
            while (upTo + 1 < kCapLens && from[g][upTo + 1] - from[g][len] < batch) ++upTo;
            const std::span<const std::uint32_t> group =
                std::span<const std::uint32_t>(byLength[g])
                    .subspan(from[g][len], from[g][upTo + 1] - from[g][len]);
            if (g == 0 && startTells) {
                // Neither the anchor itself nor its stem (those were read at
                // once): each begins with it, and its length is kept.
                for (std::size_t l = len; l <= upTo; ++l) {
                    const auto b = static_cast<std::uint16_t>(kCapLens + l);
                    for (std::uint32_t at = from[0][l]; at < from[0][l + 1]; ++at)
                        bucket[byLength[0][at]] = b;
                    total[b] += from[0][l + 1] - from[0][l];
                }
            } else if (Status st = readAt(group); !st) {
                return st;
            }
            std::size_t counted = 0;
            for (std::size_t b = 0; b <= (g + 1) * kCapLens + upTo; ++b) counted += total[b];
            if (counted >= cap) {
                if (whole != nullptr) *whole = true;
                return {};
            }
        }
    }
    return {};
}

namespace {

// Whether `id` is set in `bits`; every id is when there are none.
bool mayHold(std::span<const std::uint64_t> bits, std::uint32_t id) noexcept {
    if (bits.empty()) return true;
    return id / 64 < bits.size() && (bits[id / 64] >> (id % 64) & 1) != 0;
}

}  // namespace

Status Runner::capBuckets(IdList list, std::string_view anchor, std::vector<std::uint16_t>& bucket,
                          std::array<std::uint32_t, kCapBuckets>& total, bool ownNameMayHold,
                          const KeptNames* kept, std::span<const std::uint64_t> parentMayHold) {
    const std::span<const NameLengths::Entry> entries =
        kept ? kept->names : std::span<const NameLengths::Entry>();
    const std::span<const NameLengths::ParentRun> runs =
        kept ? kept->runs : std::span<const NameLengths::ParentRun>();
    const std::span<const std::uint64_t> changed =
        kept ? kept->changed : std::span<const std::uint64_t>();
    const std::size_t n = list.size();
    if (n == 0) return {};
    const unsigned jobs = splitJobsFor(n, opt_.jobs);
    std::vector<std::uint32_t> counts;  // by thread
    try {
        bucket.resize(n);
        counts.assign(kCapBuckets * jobs, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    runChunks(
        n, chunksFor(n, jobs), jobs, opt_.starter, pool(),
        [&](std::size_t from, std::size_t to, std::size_t, unsigned k) {
            std::array<char, kCapFold> nameBuf{}, parentBuf{};
            std::uint32_t* const count = counts.data() + k * kCapBuckets;
            // Candidates come in id order, so siblings follow each other: the
            // parent's answer is kept for the next one.
            std::uint32_t lastParent = 0;
            bool lastParentHas = false;
            const auto parentHolds = [&](std::uint32_t parent) {
                if (parent != lastParent) {
                    const Record* p = index_.getRaw(parent);
                    lastParent = parent;
                    lastParentHas =
                        p != nullptr && contains(foldInto(rawName(index_, *p), parentBuf), anchor);
                }
                return lastParentHas;
            };
            const bool namesKept = !ownNameMayHold && !entries.empty();
            // With the parents kept too, no record is read but a parent's.
            const bool parentsKept = namesKept && !runs.empty();
            std::size_t at = parentsKept ? NameLengths::runOf(runs, list[from]) : 0;
            for (std::size_t i = from; i < to; ++i) {
                // Without names to read, only the records are wanted ahead.
                if (!namesKept)
                    prefetchCandidate(index_, list, i, to);
                else if (!parentsKept && i + 16 < to)
                    __builtin_prefetch(index_.getRaw(list[i + 16]));
                // The kept entries are far larger than the caches: a miss
                // for each candidate, asked for well ahead.
                if (i + 16 < to && list[i + 16] < entries.size())
                    __builtin_prefetch(&entries[list[i + 16]]);
                std::size_t tier = 4, len = 0;
                const std::uint16_t keptLength =
                    list[i] < entries.size() && !bitSet(changed, list[i]) ? entries[list[i]].length
                                                                          : NameLengths::kNone;
                if (parentsKept && keptLength != NameLengths::kNone) {
                    len = keptLength;
                    const std::uint32_t parent = NameLengths::parentOf(runs, at, list[i]);
                    if (parent != 0 && mayHold(parentMayHold, parent) && parentHolds(parent))
                        tier = 3;
                } else if (const Record* rec = index_.getRaw(list[i])) {
                    const bool lengthKept = keptLength != NameLengths::kNone;
                    const std::string_view name = !ownNameMayHold && lengthKept
                                                      ? std::string_view()
                                                      : foldInto(rawName(index_, *rec), nameBuf);
                    len = lengthKept ? keptLength : name.size();
                    std::string_view stem = name;
                    if (ownNameMayHold) {
                        const std::size_t dot = name.rfind('.');
                        if (dot != std::string_view::npos) stem = name.substr(0, dot);
                    }
                    if (ownNameMayHold && (name == anchor || stem == anchor)) {
                        tier = 0;
                    } else if (ownNameMayHold && name.starts_with(anchor)) {
                        tier = 1;
                    } else if (ownNameMayHold && contains(name, anchor)) {
                        tier = 2;
                    } else if (rec->parent != 0 && mayHold(parentMayHold, rec->parent) &&
                               parentHolds(rec->parent)) {
                        tier = 3;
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

    // Only the newest can be hits: the others are counted, not kept.
    const std::size_t limit = e_.maxResults();
    NewestKept collected(limit);
    const auto visit = [&](std::uint32_t id) {
        const Record* rec = nullptr;
        if (!live(id, rec) || rec->parent == 0 || !admits(id, *rec)) return false;
        collected.offer(ByMtime{rec->mtime_ns, id});
        return true;
    };
    // A scan reads each record whole (its kind first, its time last) and
    // the name and pattern filters read its name: both are asked for ahead,
    // the record first and its name once the record has come, so that the
    // scan does not wait on each of them in turn.
    const bool readsNames = has([](const query::Filter& f) {
        return f.kind == FilterKind::re || f.kind == FilterKind::glob ||
               f.kind == FilterKind::name || f.kind == FilterKind::ext ||
               f.kind == FilterKind::type;
    });
    const auto prefetchAhead = [&](std::size_t i, std::size_t end, auto&& idAt) {
        if (i + 16 < end) {
            const auto* ahead = reinterpret_cast<const char*>(index_.getRaw(idAt(i + 16)));
            __builtin_prefetch(ahead);
            if (ahead != nullptr) __builtin_prefetch(ahead + sizeof(Record) - 1);
        }
        if (readsNames && i + 8 < end) {
            if (const Record* r = index_.getRaw(idAt(i + 8))) {
                __builtin_prefetch(index_.name(*r).data());
            }
        }
    };
    // The ids of `count` (idAt(0) .. idAt(count - 1)) but the recent files,
    // those the patterns test taken in order (testInOrder).
    const auto visitInOrder = [&](std::size_t count, unsigned jobs, auto&& idAt) -> Status {
        return testInOrder(
            count, jobs,
            [&](std::size_t i, FilterScratch& own, unsigned, std::int64_t& mtime) {
                prefetchAhead(i, count, idAt);
                const std::uint32_t id = idAt(i);
                const Record* rec = nullptr;
                if (recent_.contains(id) || !live(id, rec) || rec->parent == 0 ||
                    !ctx_->passInner(id, *rec, false, own))
                    return false;
                mtime = rec->mtime_ns;
                return true;
            },
            [&](std::size_t i) { visit(idAt(i)); },
            [&](std::size_t i, std::int64_t mtime) {
                collected.offer(ByMtime{mtime, idAt(i)});
            });
    };
    // Every id of a source (idAt(0) .. idAt(count - 1)) but the recent files;
    // side by side, each job with its own buffers, when the tests share no
    // state and no negated word needs the hay.
    const auto visitEach = [&](std::size_t count, auto&& idAt) -> Status {
        unsigned jobs = q_->neg_word_count > 0 ? 1u : splitJobsFor(count, opt_.jobs);
        if (jobs > 1 && !ctx_->sharesNoState()) {
            // (A glob's budget is taken a share at a time by each job: records
            // tried twice would pay twice.)
            if (!has([](const query::Filter& f) { return f.kind == FilterKind::glob; }))
                return visitInOrder(count, jobs, idAt);
            jobs = 1;
        }
        if (jobs <= 1) {
            for (std::size_t i = 0; i < count; ++i) {
                prefetchAhead(i, count, idAt);
                const std::uint32_t id = idAt(i);
                if (!recent_.contains(id)) visit(id);
            }
            return {};
        }
        std::vector<NewestKept> found(jobs, NewestKept(limit));
        std::atomic<bool> outOfMemory{false};
        const Status st = testSideBySide(
            count, jobs, [&](FilterScratch& own, std::size_t from, std::size_t to, unsigned k) {
                try {
                    for (std::size_t i = from; i < to; ++i) {
                        prefetchAhead(i, to, idAt);
                        const std::uint32_t id = idAt(i);
                        const Record* rec = nullptr;
                        if (recent_.contains(id) || !live(id, rec) || rec->parent == 0 ||
                            !ctx_->passInner(id, *rec, false, own)) {
                            continue;
                        }
                        found[k].offer(ByMtime{rec->mtime_ns, id});
                    }
                } catch (const std::bad_alloc&) {
                    outOfMemory.store(true, std::memory_order_relaxed);
                }
            });
        if (!st) return st;
        if (outOfMemory.load(std::memory_order_relaxed)) return Error::OutOfMemory;
        for (const auto& f : found) collected.merge(f);
        return {};
    };
    // The base records the delta layers override (ext_tables.h), when the
    // tables of the base serve: visited apart, the tables' lists skip them.
    std::vector<std::uint64_t> changed;
    const auto fresh = [&](std::uint32_t id) {
        return !recent_.contains(id) && !bitSet(changed, id);
    };
    // A source listed newest first needs no more visits once it gave as many
    // records as there can be hits: every later one is older than all of them.
    const auto visitNewestFirst = [&](auto&& idOf, const auto& list) {
        std::size_t taken = 0;
        for (std::size_t i = 0; i < list.size() && taken < limit; ++i) {
            // Newest first is far from id order: ask for records ahead.
            if (i + 16 < list.size()) __builtin_prefetch(index_.getRaw(idOf(list[i + 16])));
            const std::uint32_t id = idOf(list[i]);
            if (fresh(id) && visit(id)) ++taken;
        }
    };
    const auto plainId = [](std::uint32_t id) { return id; };

    try {
        // The recent files come first; the source below does not visit them again.
        for (const std::uint32_t id : recentList_) visit(id);

        // The tables made for the index's base, when they are ready; the
        // records the delta layers append or override are visited here,
        // each once, and the tables' lists below skip the overridden ones.
        std::shared_ptr<const ExtTables> tables;
        const ExtCache* cache = nullptr;
        // (A literal list serves a query without a positive ext: or type:
        // atom; the tables are not read then.)
        if (needsCache && (extPositive || !literal)) tables = baseTables();
        if (tables) {
            if (Status st = changedBaseIds(index_, changed); !st) return st;
            cache = &tables->lists();
            std::vector<std::uint32_t> overridden;
            for (std::size_t w = 0; w < changed.size(); ++w) {
                for (std::uint64_t bits = changed[w]; bits != 0; bits &= bits - 1) {
                    overridden.push_back(static_cast<std::uint32_t>(
                        w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
                }
            }
            Status st = visitEach(overridden.size(), [&](std::size_t i) { return overridden[i]; });
            if (!st) return st;
            const std::uint32_t first = static_cast<std::uint32_t>(index_.base().records.size());
            const std::uint32_t last = index_.lastId();
            if (last >= first) {
                st = visitEach(std::size_t{last - first} + 1, [first](std::size_t i) {
                    return static_cast<std::uint32_t>(first + i);
                });
                if (!st) return st;
            }
        }
        const auto positiveExt = [](const query::Filter& f) {
            return !f.negated && (f.kind == FilterKind::ext || f.kind == FilterKind::type);
        };
        const auto extsOf = [](const query::Filter& f) {
            std::vector<std::string_view> exts;
            if (f.kind == FilterKind::ext) {
                exts.assign(f.valueList().begin(), f.valueList().end());
            } else {
                for (const TypeCategory& c : kTypeCategories) {
                    if (f.categories & c.bit) exts.insert(exts.end(), c.exts.begin(), c.exts.end());
                }
            }
            return exts;
        };
        if (cache && extPositive &&
            std::count_if(filters.begin(), filters.end(), positiveExt) == 1) {
            // One list or a few, newest first: merged only as far as the
            // visits go, which end once the newest hits are in.
            const query::Filter& f = *std::find_if(filters.begin(), filters.end(), positiveExt);
            std::size_t taken = 0;
            if (limit > 0) {
                const Status st = eachExtNewest(*cache, extsOf(f), [&](std::uint32_t id) {
                    if (fresh(id) && visit(id)) ++taken;
                    return taken < limit;
                });
                if (!st) return st;
            }
        } else if (cache && extPositive) {
            std::vector<std::uint32_t> source, own;
            bool first = true;
            for (const query::Filter& f : filters) {
                if (!positiveExt(f)) continue;
                const std::vector<std::string_view> exts = extsOf(f);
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
        } else if (cache) {
            visitNewestFirst([](const ByMtime& m) { return m.id; }, cache->all());
        } else if (needsCache) {
            // No tables for this base yet: every record, side by side.
            const std::uint32_t last = index_.lastId();
            const Status st =
                visitEach(last, [](std::size_t i) { return static_cast<std::uint32_t>(i + 1); });
            if (!st) return st;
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

    out.candidates = collected.offered();
    const std::vector<ByMtime> newest = collected.takeSorted();
    const std::size_t n = newest.size();
    try {
        out.items.reserve(n);
        for (std::size_t r = 0; r < n; ++r) {
            const std::uint32_t id = newest[r].id;
            out.items.push_back(directEntry(index_, DirectMode::mtime, id,
                                            static_cast<std::uint32_t>(r), recent_.contains(id)));
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    out.scored = out.items.size();
    return {};
}

}  // namespace tarnix::search::detail
