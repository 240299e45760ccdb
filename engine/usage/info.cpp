/*
 * Turns an indexed file into a JSON list of its matching lines, and serves repository information
 * from the engine's tables. A snippet request takes the body cap under the search lock, looks up
 * the record and reads the start of the file into memory. It then goes line by line: LineMatcher
 * gives the byte offset of the earliest match, window cuts the text around it, and repairUtf8
 * makes that text valid for JSON. Offsets count bytes of the unrepaired line, so the repair has to
 * come after the cut. Failures travel back as Error values in a Result.
 */
#include "usage/info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/json_escape.h"
#include "index/unicode.h"
#include "usage/host.h"
#include "usage/opened.h"
#include "usage/repo.h"

namespace tarnix::info {
namespace {

using tarnix::Error;

constexpr std::size_t kHalfWindow = kSnippetBytes / 2;
// Folded text of one line: the fold may grow a line several times over.
constexpr std::size_t kFoldedBytes = 65'535;

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes of multi-byte characters pass unchanged, and unlike std::tolower the result does not
// depend on the locale.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool hasHighByte(std::string_view s) {
    // Without the cast, a signed char would be negative for such bytes and never reach 0x80.
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string_view trimRightBlanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// First position of `needle` in `hay` with A-Z equal to a-z on both sides.
std::optional<std::size_t> findAsciiFolded(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return std::nullopt;
    // An empty needle would match at 0 in any non-empty hay; firstMatch drops empty terms before
    // it gets here.
    const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                                [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    if (it == hay.end()) return std::nullopt;
    return static_cast<std::size_t>(it - hay.begin());
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when none starts there.
std::size_t validSequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they fall
    // to the last branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Has to come before the reads past byte i: E2 82 at the end of the text leaves two bytes
    // where three are needed, and gives 0.
    if (s.size() - i < n) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (!isContinuation(s[i + k])) return 0;
    return n;
}

// The text of a snippet whose first match is at byte `m` of `line`.
std::string_view window(std::string_view line, std::size_t m) {
    if (line.size() <= kSnippetBytes) return trimRightBlanks(line);
    // Half the window goes before the match, shifted back where the line ends too soon. In a
    // 300-byte line with a match at 290, min(170, 60) starts the window at 60 and it still shows
    // 240 bytes.
    const std::size_t first =
        std::min(m < kHalfWindow ? 0 : m - kHalfWindow, line.size() - kSnippetBytes);
    // Moves past the tail of a character cut by the window's start, but never past the match
    // itself.
    std::size_t start = first;
    while (start < m && isContinuation(line[start])) ++start;
    // Counted from first, not start, so skipped bytes shorten the text instead of pushing it over
    // the limit. The end then backs off a split character, keeping at least the match's first
    // byte.
    std::size_t end = first + kSnippetBytes;
    while (end > m + 1 && end < line.size() && isContinuation(line[end])) --end;
    const std::string_view text = line.substr(start, end - start);
    // Blanks at a cut inside the line are kept; only the line's own trailing blanks go.
    return end == line.size() ? trimRightBlanks(text) : text;
}

// Finds the earliest match of any term in one line.
class LineMatcher {
  public:
    // Keeps a view of the terms, not a copy: they must outlive the matcher.
    explicit LineMatcher(std::span<const std::string_view> terms) : terms_(terms) {}

    std::optional<std::size_t> firstMatch(std::string_view line) {
        // Past this limit a non-ASCII character matches only byte for byte, since just A-Z is
        // folded below.
        if (line.size() <= kFoldedLineMax && hasHighByte(line)) return foldedMatch(line);
        std::optional<std::size_t> best;
        for (std::string_view t : terms_) {
            if (t.empty()) continue;
            if (auto p = findAsciiFolded(line, t); p && (!best || *p < *best)) best = p;
        }
        return best;
    }

  private:
    std::optional<std::size_t> foldedMatch(std::string_view line) {
        // Allocated at the first line that needs folding and reused for later ones, so pure ASCII
        // bodies never pay for it.
        if (folded_.empty()) {
            folded_.resize(kFoldedBytes);
            map_.resize(kFoldedBytes + 1);
        }
        const std::size_t n = unicode::fold(line, folded_, map_);
        const std::string_view folded(folded_.data(), n);
        std::optional<std::size_t> best;
        for (std::string_view t : terms_) {
            if (t.empty()) continue;
            const std::size_t p = folded.find(t);
            if (p == std::string_view::npos) continue;
            // Folding can change lengths, so the hit is mapped back to a byte of the original
            // line, which the window and the column are based on.
            const std::size_t source = map_[p];
            if (!best || source < *best) best = source;
        }
        return best;
    }

    std::span<const std::string_view> terms_;
    std::vector<char> folded_;
    std::vector<std::uint16_t> map_;
};

bool namedPdf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // The dot plus three letters: "a.PDF" has size 5 and its dot at 1, which gives 4.
    if (dot == std::string_view::npos || path.size() - dot != 4) return false;
    const std::string_view ext = path.substr(dot + 1);
    return lowerAscii(ext[0]) == 'p' && lowerAscii(ext[1]) == 'd' && lowerAscii(ext[2]) == 'f';
}

struct Body {
    std::string bytes;       // at most the cap
    std::uint64_t size = 0;  // of the whole file
};

// Reads up to `cap` bytes of the regular file at `path`. The open neither
// follows a final link nor waits: a path that became a FIFO or a device
// while indexed as a file is refused, not read (the caller is the UI thread).
tarnix::Result<Body> readBody(const std::string& path, std::uint64_t cap) {
    tarnix::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return Error::NotFound;
    struct stat st {};
    // Examines the open descriptor rather than the path, so the file checked is the file read even
    // if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Error::NotFound;
    Body body;
    body.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Fixes the amount to read: bytes appended to the file after fstat are ignored.
    body.bytes.resize(static_cast<std::size_t>(std::min(body.size, cap)));
    std::size_t got = 0;
    while (got < body.bytes.size()) {
        const ssize_t n = ::read(fd.get(), body.bytes.data() + got, body.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file or a read error: keep what was read
        got += static_cast<std::size_t>(n);
    }
    // Drops the zero-filled rest if the file shrank or a read failed.
    body.bytes.resize(got);
    return body;
}

}  // namespace

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = validSequence(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Advances one byte only, so a good character after a broken one survives: E2 82 41
            // becomes two replacements and "A".
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::vector<Snippet> findSnippets(std::string_view body, std::span<const std::string_view> terms,
                                  std::size_t limit) {
    std::vector<Snippet> out;
    LineMatcher matcher(terms);
    std::uint32_t lineNo = 0;
    std::size_t pos = 0;
    // A body ending in a line feed yields one more, empty line, which no term can match. A limit
    // of 0 returns at once.
    while (out.size() < limit && pos <= body.size()) {
        const std::size_t lf = body.find('\n', pos);
        std::string_view line =
            body.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? body.size() + 1 : lf + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Counted before the match test, so numbers refer to lines of the file, not to snippets.
        ++lineNo;
        const std::optional<std::size_t> m = matcher.firstMatch(line);
        if (!m) continue;
        // The column is relative to the whole line, not the window: a match at byte 500 reports
        // 501 although the text starts near byte 380.
        out.push_back(
            Snippet{repairUtf8(window(line, *m)), lineNo, static_cast<std::uint32_t>(*m + 1)});
    }
    return out;
}

std::string snippetsJson(std::span<const Snippet> snippets) {
    std::string out = "[";
    for (const Snippet& s : snippets) {
        // Only the opening bracket is there before the first element, so a longer string means a
        // comma is due.
        if (out.size() > 1) out.push_back(',');
        out += "{\"line\":";
        out += std::to_string(s.line);
        out += ",\"col\":";
        out += std::to_string(s.col);
        out += ",\"text\":";
        json::appendString(out, s.text);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

tarnix::Result<std::string> contentSnippets(tarnix::UsageHost& e, std::uint32_t fileId,
                                            std::string_view path,
                                            std::span<const std::string_view> terms) {
    try {
        if (terms.empty()) return std::string("[]");

        std::uint64_t cap = 0;
        {
            // Scoped to this one read, so a slow disk later on does not block other users of the
            // lock.
            std::lock_guard lk(e.searchLock());
            cap = e.storeBodyCap();
        }
        if (cap == 0) cap = kDefaultBodyCap;

        tarnix::Result<tarnix::FileInfo> file = tarnix::fileInfoKnownAs(e, fileId, path);
        if (!file) return file.error();
        if (file->kind != static_cast<std::uint32_t>(tarnix::index::Kind::file))
            return Error::NotFound;
        // Tested after the lookup, so a PDF whose record is gone still reports an error rather
        // than an empty list.
        if (namedPdf(file->path)) return std::string("[]");

        tarnix::Result<Body> body = readBody(file->path, cap);
        if (!body) return body.error();
        // Compares the size from fstat, not the bytes read; a file of exactly cap bytes is not
        // truncated.
        const bool truncated = body->size > cap;
        std::vector<Snippet> found =
            findSnippets(body->bytes, terms, truncated ? kMaxSnippets - 1 : kMaxSnippets);
        // With 30 matching lines in a truncated file, 19 snippets and the notice make 20. Without
        // a match the answer stays "[]", notice included.
        if (truncated && !found.empty()) found.push_back(Snippet{"body truncated", 0, 1});
        return snippetsJson(found);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

tarnix::Result<std::string> repoInfo(tarnix::UsageHost& e, std::uint32_t repoId) {
    // Covers the whole call because contextFolder() returns a reference to engine state that
    // infoJson still uses.
    std::lock_guard lk(e.searchLock());
    return e.repos().infoJson(e.index(), e.contextFolder(), repoId, repo::nowMs());
}

// Takes no lock itself: the caller already holds searchLock(), and a std::mutex must not be locked
// twice by one thread.
void contextChanged(tarnix::UsageHost& e) {
    e.repos().clearCache();
}

}  // namespace tarnix::info
