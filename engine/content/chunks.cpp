/*
 * Turns the head of a text into chunk ranges and display snippets. embeddingText folds the head,
 * and cutChunks returns byte offsets into that folded string, which don't fit the original text
 * because folding can change its length. snippetOf then condenses one chunk. The cut and the
 * snippet both step by charLen, so they agree on what one character is.
 */
#include "content/chunks.h"

#include <algorithm>
#include <new>

#include "index/unicode.h"

namespace tarnix::content {
namespace {

// `at` must be below s.size(). The bytes after the first are counted but not checked.
std::size_t charLen(std::string_view s, std::size_t at) noexcept {
    const auto b = static_cast<unsigned char>(s[at]);
    std::size_t n = 1;
    if ((b & 0xE0) == 0xC0)
        n = 2;
    else if ((b & 0xF0) == 0xE0)
        n = 3;
    else if ((b & 0xF8) == 0xF0)
        n = 4;
    return at + n <= s.size() ? n : 1;
}

}  // namespace

bool isBlank(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), isChunkSpace);
}

Result<std::string> embeddingText(std::string_view text) {
    const std::string_view t = text.substr(0, std::min(text.size(), kEmbedBytes));
    try {
        // Room for the longest fold, 32768 bytes for 8192, then shrunk to the length fold returns.
        std::string out(4 * t.size(), '\0');
        out.resize(unicode::fold(t, std::span<char>(out.data(), out.size())));
        return out;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

std::vector<Chunk> cutChunks(std::string_view f) {
    std::vector<Chunk> chunks;
    std::size_t p = 0;
    while (chunks.size() < kMaxFileChunks) {
        std::size_t s = p;
        while (s < f.size() && isChunkSpace(f[s])) ++s;
        if (s >= f.size()) break;
        std::size_t at = s, chars = 0, brk = 0;
        bool haveBreak = false;
        while (at < f.size() && chars < kChunkChars) {
            if (chars >= kBreakFromChar && isChunkSpace(f[at])) {
                brk = at;
                haveBreak = true;
            }
            at += charLen(f, at);
            ++chars;
        }
        // The break counts only while text remains: a tail of 400 characters or fewer stays whole,
        // even with white space at index 300.
        std::size_t end = at < f.size() && haveBreak ? brk : at;
        while (end > s && isChunkSpace(f[end - 1])) --end;
        if (end == s || end <= p) break;
        chunks.push_back({s, end});
        p = end;
    }
    return chunks;
}

std::string snippetOf(std::string_view c) {
    std::string out;
    out.reserve(std::min(c.size(), kSnippetBytes));
    std::size_t units = 0;
    bool space = false;
    for (std::size_t at = 0; at < c.size();) {
        if (isChunkSpace(c[at])) {
            if (!out.empty()) space = true;
            ++at;
            continue;
        }
        const std::size_t n = charLen(c, at);
        // A pending space needs a character after it: at 199 units the pair would make 201, so the
        // snippet ends without either.
        if (space && units >= kSnippetUnits - 1) break;
        if (units >= kSnippetUnits) break;
        if (out.size() + (space ? 1 : 0) + n > kSnippetBytes) break;
        if (space) {
            out += ' ';
            ++units;
            space = false;
        }
        out.append(c.data() + at, n);
        ++units;
        at += n;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace tarnix::content
