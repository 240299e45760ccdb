// The vectors of a query's sem: atoms, made before the search lock is taken.
//
//   tarnix::Result<search::QueryVectors> v = search::embedQuery(text);  // no lock
//   ... take the search lock, then search::run(host, text, &*v);
//
// The embedding callback is the host's code and may take long; searches and
// status reads never wait on it while one query is being embedded.
//
// Threads: any thread; embedQuery takes only the embedder slot's own lock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embedder.h"
#include "core/error.h"

namespace tarnix::search {

struct QueryVectors {
    struct Atom {
        std::string text;        // the sem: atom's text as parsed
        std::vector<float> vec;  // unit length; empty when the callback failed
    };
    // The registration the vectors were made with; nothing when none was
    // registered (or it changed while it was read).
    std::optional<semantic::Embedder> embedder;
    std::vector<Atom> atoms;

    // The atom of this text; null when it was not embedded.
    const Atom* find(std::string_view text) const noexcept;
};

// The registered embedder, read twice: a registration replaced between the
// two reads is not trusted (nothing).
std::optional<semantic::Embedder> stableEmbedder() noexcept;

// The unit vector of `text` in `out`: false when the callback fails.
// OutOfMemory only.
Result<bool> embedAtom(const semantic::Embedder& em, std::string_view text,
                       std::vector<float>& out);

// Parses `text` and embeds each distinct sem: atom once. Empty when the text
// has no sem: atom or no embedder is registered. OutOfMemory only.
Result<QueryVectors> embedQuery(std::string_view text);

}  // namespace tarnix::search
