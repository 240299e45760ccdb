// How the beginning of a stored body becomes the vector store's chunks: the
// first kEmbedBytes of the text, folded, cut into at most kMaxFileChunks
// chunks of at most kChunkChars characters (at white space where one falls
// late enough), each with a short snippet for display.
//
// White space here means exactly the four bytes space, tab, line feed and
// carriage return. A character's length is read from its first byte (2 for
// 110xxxxx, 3 for 1110xxxx, 4 for 11110xxx, else 1; 1 when fewer bytes remain),
// so invalid UTF-8 never stalls the cut. Plain functions without state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::content {

inline constexpr std::size_t kEmbedBytes = 8192;    // of a body's text
inline constexpr std::size_t kMaxFileChunks = 8;    // per file
inline constexpr std::size_t kChunkChars = 400;     // per chunk
inline constexpr std::size_t kBreakFromChar = 280;  // a break at or after this index is taken
inline constexpr std::size_t kSnippetBytes = 800;
inline constexpr std::size_t kSnippetUnits = 200;  // characters plus inserted spaces

inline bool isChunkSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// Only the four white-space bytes (an empty text included).
bool isBlank(std::string_view text) noexcept;

struct Chunk {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
};

// The first kEmbedBytes of `text` folded for embedding: ASCII letters
// lowered, and from the first byte of 0x80 or above the engine's Unicode
// fold, into at most 4 bytes per input byte. OutOfMemory.
Result<std::string> embeddingText(std::string_view text);

// Cuts `folded` into at most kMaxFileChunks chunks. Each starts at a
// character that is not white space and runs at most kChunkChars
// characters; one cut short of the end of the text ends at the last white
// space met at character index kBreakFromChar or later, when there is one.
// Trailing white space is not part of a chunk.
std::vector<Chunk> cutChunks(std::string_view folded);

// The chunk with every run of white space shown as one space: at most
// kSnippetBytes bytes and kSnippetUnits units, no leading or trailing space.
std::string snippetOf(std::string_view chunk);

}  // namespace tarnix::content
