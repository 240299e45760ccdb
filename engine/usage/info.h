// Engine information queries that are not searches: the lines of an indexed
// file that hold a query's content terms (tarnix_engine_content_snippets), one
// repository's information (tarnix_engine_repo_info), and what a change of the
// context folder means for the active repository.
//
// Snippets: the terms are the query's content atoms that are not negated, or
// else its plain words (at most 16 either way). The file is read up to the
// body cap; each line (split at line feeds, trailing carriage returns
// dropped) that contains a term gives one snippet: the line, or for a line
// over 240 bytes a 240-byte window around the first match, with invalid UTF-8
// bytes replaced by U+FFFD. At most 20 snippets; a file larger than the cap
// keeps the last place for the notice "body truncated" (line 0). The answer is
// the JSON array [{"line":..,"col":..,"text":".."},...]. A file named *.pdf
// answers "[]" unread.
//
// All of it runs on the caller's thread. Engine state is read under the search
// lock; the file is read without any engine lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix {
class UsageHost;
}

namespace tarnix::info {

inline constexpr std::size_t kMaxTerms = 16;                // terms looked for
inline constexpr std::size_t kMaxSnippets = 20;             // snippets answered
inline constexpr std::size_t kSnippetBytes = 240;           // longest snippet text
inline constexpr std::size_t kFoldedLineMax = 16'384;       // longer lines compare ASCII-only
inline constexpr std::uint64_t kDefaultBodyCap = 2u << 20;  // bytes read without a store's cap

struct Snippet {
    std::string text;        // valid UTF-8
    std::uint32_t line = 0;  // 1-based; 0 for the truncation notice
    std::uint32_t col = 0;   // 1-based byte column of the first match
};

// The snippets of `body` for `terms` (folded, as the query parser leaves
// them), at most `limit`, in line order. Empty terms never match. May throw
// std::bad_alloc.
std::vector<Snippet> findSnippets(std::string_view body, std::span<const std::string_view> terms,
                                  std::size_t limit);

// `text` with every byte that does not begin a valid UTF-8 sequence replaced
// by U+FFFD. May throw std::bad_alloc.
std::string repairUtf8(std::string_view text);

// The JSON array of `snippets`. May throw std::bad_alloc.
std::string snippetsJson(std::span<const Snippet> snippets);

// tarnix_engine_content_snippets after its argument checks. NotFound for a
// record that is not a live file or a file that cannot be opened or examined
// (or is no longer a regular file), OutOfMemory, or another engine error.
// `terms`: the query's, as the engine takes them from its parse (its content
// atoms that are not negated, else its plain words; at most kMaxTerms); none
// gives "[]".
// `path`: where the caller knows the record (tarnix::recordKnownAs).
tarnix::Result<std::string> contentSnippets(tarnix::UsageHost& e, std::uint32_t fileId,
                                            std::string_view path,
                                            std::span<const std::string_view> terms);

// tarnix_engine_repo_info after its argument checks; takes the search lock
// until the JSON text is complete.
tarnix::Result<std::string> repoInfo(tarnix::UsageHost& e, std::uint32_t repoId);

// The context folder changed: the cached active repository goes. Search lock held.
void contextChanged(tarnix::UsageHost& e);

}  // namespace tarnix::info
