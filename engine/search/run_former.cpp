// Files found through a name they had before a rename.

#include "search/runner.h"

namespace tarnix::search::detail {

// Adds to the scored output the files whose name before a rename equals the query, or brings the
// flag to those already there. It works in two passes. Under the history's lock it refreshes the
// cached list of former names when the history has changed, matches the query against it and
// copies out where each file is now. With that lock released, it turns each path into a live index
// id, applies the filters and negative words, and appends an item. A query without words or a host
// without a history leaves the output as it was.
Status Runner::formerNames(ScoreOutput& out) {
    const query::Query& q = *q_;
    if (q.word_count == 0) return {};
    history::History* h = e_.renameHistory();
    if (h == nullptr) return {};

    // What a former name must equal, and the score it earns.
    const bool longWord = q.word_count == 1 && q.words[0].text.size() > query::kJoinedWordMax;
    // Containing the words is not enough: the former name must equal the query whole or by its
    // stem. For "forecast", the former name "forecast.xlsx" earns 1.35 through its stem, while for
    // "fore" it earns 0 and is dropped.
    const auto scoreOf = [&](std::string_view name) -> float {
        if (longWord) {
            if (name == q.words[0].text) return kFormerLongName;
            return stemOf(name) == q.words[0].text ? kFormerLongStem : 0.0f;
        }
        if (q.joined.size() < 2) return 0.0f;
        return name == q.joined || stemOf(name) == q.joined ? kFormerScore : 0.0f;
    };

    // Both strings are owned copies, because the second pass reads them after the lock on the
    // history and its cache is released.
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
                    // Room for the fold to grow: a 13-byte name gets 13 * 4 + 16 = 68 bytes, then
                    // the string is cut to the length the fold returned.
                    folded.resize(name.size() * 4 + 16);
                    folded.resize(unicode::fold(name, folded));
                    cache.entries.push_back(history::NameEntry{folded, i - 1});
                }
                // Set only after the whole loop, so a list that ran out of memory part-way is not
                // taken for a current one.
                cache.version = h->versionLocked();
            } catch (const std::bad_alloc&) {
                // Running out of memory here costs the search only its former names; in the steps
                // below it fails the search.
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
                // Entries run newest first, so a file renamed several times keeps its latest
                // matching name and that name's score, even if an older one would earn more.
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
            // Resolves symbolic links, as the index may hold the file under its real path; the
            // result is kept for the trigram fallback too.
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
                    // Sharing trigrams proves nothing about the folder, so a candidate counts only
                    // if its full path matches either spelling.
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
        // A file found by its current name as well keeps its score and gains only the flag. This
        // also stops two former paths that lead to one id from adding it twice.
        if (same != out.items.end()) {
            same->hit_flags |= TARNIX_HIT_FORMER_NAME;
            continue;
        }
        const Record* rec = nullptr;
        if (!live(id, rec) || (ctx_->filters_present && !ctx_->passInner(id, *rec, false)))
            continue;
        // Negative words are tested against the file as it is named now, not its former name.
        if (!hay_->build(index_, id) || excludedByNegWords(q, *hay_)) continue;
        Scored s;
        s.id = id;
        s.score = f.score;
        s.path_len = static_cast<std::uint32_t>(hay_->path().size());
        s.name_len = static_cast<std::uint32_t>(hay_->name().size());
        for (std::size_t w = 0; w < q.word_count; ++w) {
            // Bit w stands for word w, looked for in the former name: words 0 and 2 give 1 + 4 =
            // 5.
            if (contains(f.name, q.words[w].text)) s.match_mask |= 1u << w;
        }
        // No spans are appended for this item, since its words matched a name the hit no longer
        // shows.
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

}  // namespace tarnix::search::detail
