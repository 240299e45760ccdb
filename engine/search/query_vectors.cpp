/*
 * Turns a query's sem: atoms into vectors keyed by their text. A substring scan turns away texts
 * without the key before any parse; otherwise the parsed filters are walked in order. The embedder
 * is fetched at the first sem: filter and reused for the rest, so one result never mixes
 * registrations.
 */
#include "search/query_vectors.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "search/query.h"
#include "semantic/embed.h"

namespace tarnix::search {

namespace {

// Whether "sem:" occurs in any case: no parse for the queries without it.
bool mentionsSem(std::string_view text) noexcept {
    constexpr std::string_view kKey = "sem:";
    // Only the text side is lowercased, so kKey must stay lowercase. A hit inside a longer word,
    // as in "xsem:", counts too; the parse decides.
    const auto it = std::search(
        text.begin(), text.end(), kKey.begin(), kKey.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it != text.end();
}

}  // namespace

// Exact, case-sensitive scan; the pointer goes into `atoms`, so adding an atom may invalidate it.
const QueryVectors::Atom* QueryVectors::find(std::string_view text) const noexcept {
    for (const Atom& a : atoms) {
        if (a.text == text) return &a;
    }
    return nullptr;
}

std::optional<semantic::Embedder> stableEmbedder() noexcept {
    const std::optional<semantic::Embedder> em = semantic::embedder();
    if (!em || em->embed == nullptr) return std::nullopt;
    const std::optional<semantic::Embedder> again = semantic::embedder();
    if (!again || again->dim != em->dim) return std::nullopt;
    return em;
}

Result<bool> embedAtom(const semantic::Embedder& em, std::string_view text,
                       std::vector<float>& out) {
    try {
        // Sized first, because the callback writes straight into this buffer.
        out.assign(em.dim, 0.0f);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    if (em.embed(em.ctx, text.data(), text.size(), out.data(), out.size()) != 0) return false;
    semantic::normalize(out);
    return true;
}

Result<QueryVectors> embedQuery(std::string_view text) {
    QueryVectors out;
    if (!mentionsSem(text)) return out;
    // Dates play no part in a sem: atom's text: the parse needs no clock.
    std::unique_ptr<query::Query> q(new (std::nothrow) query::Query());
    if (!q) return Error::OutOfMemory;
    q->parse(text, 0);
    try {
        for (const query::Filter& f : q->filterList()) {
            // A failed atom is found here too, so a duplicate does not call the callback again.
            if (f.kind != query::FilterKind::sem || out.find(f.text) != nullptr) continue;
            if (!out.embedder) {
                out.embedder = stableEmbedder();
                if (!out.embedder) return out;
            }
            QueryVectors::Atom a;
            a.text = std::string(f.text);
            Result<bool> ok = embedAtom(*out.embedder, f.text, a.vec);
            if (!ok) return ok.error();
            // Kept with an empty vector, so a non-null find() does not prove there is one.
            if (!*ok) a.vec.clear();
            out.atoms.push_back(std::move(a));
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return out;
}

}  // namespace tarnix::search
