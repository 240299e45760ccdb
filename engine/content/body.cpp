/*
 * Decides by name and by content whether a file may be taken as text, and reads accepted files
 * into a caller's buffer. readBody drives the rest: it refuses secret and PDF names before opening
 * anything, sniffs the first kSniffBytes, reads on up to the cap, redacts secrets and then folds
 * the appended text through foldBody. The name tests compare ASCII letters without regard to case
 * and can be called alone. No state is kept between calls; the caller owns the buffer, and
 * readBody only adds to its end.
 */
#include "content/body.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "core/fsutil.h"
#include "core/redact.h"
#include "index/path_hash.h"
#include "index/unicode.h"

namespace tarnix::content {
namespace {

constexpr std::array<std::string_view, 45> kTextExts = {
    "txt",  "md",    "rst", "log",   "csv",  "json", "yaml",   "yml",    "toml",
    "xml",  "html",  "htm", "swift", "zig",  "c",    "h",      "m",      "mm",
    "cpp",  "hpp",   "rs",  "go",    "py",   "js",   "ts",     "tsx",    "jsx",
    "rb",   "java",  "kt",  "cs",    "sh",   "zsh",  "bash",   "sql",    "css",
    "scss", "plist", "ini", "cfg",   "conf", "env",  "svelte", "gradle", "markdown"};

// SSH private keys under their usual names and cloud credential files.
constexpr std::array<std::string_view, 7> kSecretNames = {
    "id_rsa",      "id_dsa",        "id_ecdsa",        "id_ed25519",
    "id_ecdsa_sk", "id_ed25519_sk", "credentials.json"};
// Compared as plain suffixes, so a file named just ".env" matches as well as "prod.env". "env" is
// also a text extension, but readBody asks isSecretName first, so such a file is refused.
constexpr std::array<std::string_view, 4> kSecretEndings = {".pem", ".key", ".p12", ".env"};

char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool endsWithNoCase(std::string_view s, std::string_view tail) noexcept {
    return s.size() >= tail.size() && equalsNoCase(s.substr(s.size() - tail.size()), tail);
}

// The extension of a base name: after its last '.', when that '.' is
// neither its first nor its last byte; empty otherwise.
std::string_view extensionOf(std::string_view base) noexcept {
    const auto dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == base.size()) return {};
    return base.substr(dot + 1);
}

// Bytes a sequence announces by its first byte; 0 for a byte that cannot start one.
std::size_t seqLen(unsigned char b) noexcept {
    if (b < 0x80) return 1;
    if (b >= 0xC0 && b < 0xE0) return 2;
    if (b >= 0xE0 && b < 0xF0) return 3;
    if (b >= 0xF0 && b < 0xF8) return 4;
    return 0;
}

// Strict check that decodes each sequence; a stray continuation byte or a sequence cut off by the
// end of the input fails it. Empty input is valid.
bool validUtf8(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = seqLen(b);
        if (len < 2 || i + len > n) return false;
        // Keeps the payload bits of the first byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        char32_t cp = b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogates and values past the Unicode range. C0 80 decodes to
        // 0, below the 0x80 minimum for two bytes; ED A0 80 decodes to 0xD800, a surrogate.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace

std::string_view baseName(std::string_view path) noexcept {
    return index::lastComponent(path);
}

bool isSecretName(std::string_view path) noexcept {
    const std::string_view base = baseName(path);
    for (const std::string_view s : kSecretNames) {
        if (equalsNoCase(base, s)) return true;
    }
    if (base.size() >= 4) {
        for (const std::string_view e : kSecretEndings) {
            if (endsWithNoCase(base, e)) return true;
        }
    }
    // .env.local, .env.production and the like.
    return base.size() > 5 && equalsNoCase(base.substr(0, 5), ".env.");
}

bool isPdfName(std::string_view path) noexcept {
    return equalsNoCase(extensionOf(baseName(path)), "pdf");
}

// Expects a base name: the last dot is sought in the whole string, so a dotted folder in a path
// would be mistaken for the start of an extension.
bool isTextExt(std::string_view name) noexcept {
    const std::string_view ext = extensionOf(name);
    if (ext.empty() || ext.size() > 16) return false;
    return std::any_of(kTextExts.begin(), kTextExts.end(),
                       [&](std::string_view t) { return equalsNoCase(ext, t); });
}

// A name with no dot at all, such as Makefile, is also a candidate; ".bashrc" and "notes." are
// not, as they hold a dot but have no extension.
bool isTextCandidate(std::string_view name) noexcept {
    return isTextExt(name) || (!name.empty() && name.find('.') == std::string_view::npos);
}

bool looksBinary(std::string_view bytes) noexcept {
    const std::size_t k = std::min(bytes.size(), kSniffBytes);
    return std::memchr(bytes.data(), 0, k) != nullptr;
}

bool looksUtf8(std::string_view bytes) noexcept {
    std::size_t k = std::min(bytes.size(), kSniffBytes);
    // A full window may end inside a character. Stepping back over at most three continuation
    // bytes finds its first byte, and if the sequence runs past the window, the check stops before
    // it. Shorter input is checked to its last byte.
    if (bytes.size() >= kSniffBytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t j = kSniffBytes - 1;
        for (int back = 0; back < 3 && j > 0 && (p[j] & 0xC0) == 0x80; ++back) --j;
        const std::size_t len = seqLen(p[j]);
        if ((p[j] & 0xC0) == 0x80 || len == 0) return false;
        if (j + len > kSniffBytes) k = j;
    }
    return validUtf8(bytes.substr(0, k));
}

// Returns a length that leaves out a final character whose bytes are not all there. For 61 E2 82,
// E2 at offset 1 announces three bytes but only two remain, so the result is 1. Nothing else is
// validated.
std::size_t completeUtf8Prefix(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t j = n;
    for (int back = 0; back < 4 && j > 0; ++back) {
        --j;
        if ((p[j] & 0xC0) != 0x80) {
            const std::size_t len = seqLen(p[j]);
            return len > 1 && j + len > n ? j : n;
        }
    }
    return n;
}

// On any result other than read, body is back at its old length with its earlier content
// untouched.
Result<ReadOutcome> readBody(std::string_view path, std::uint64_t cap, std::string& body,
                             bool sniff) {
    if (isSecretName(path) || isPdfName(path)) return ReadOutcome::refused;
    // An embedded NUL would make open see a shorter path than the one checked here, and the length
    // limit keeps the copy inside cpath.
    if (path.empty() || path.size() > kPathMax || path.find('\0') != std::string_view::npos)
        return ReadOutcome::refused;
    if (cap == 0) cap = kDefaultBodyCap;

    char cpath[kPathMax + 1];
    std::memcpy(cpath, path.data(), path.size());
    cpath[path.size()] = '\0';
    // Non-blocking so that a FIFO or device that slipped past the record
    // kinds cannot stall the reader before the regular-file check.
    const Fd fd(::open(cpath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd) return ReadOutcome::refused;
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer holds for the very file that is read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadOutcome::refused;

    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    const std::size_t n = static_cast<std::size_t>(std::min(size, cap));
    std::array<char, kSniffBytes> head{};
    const auto got = preadAll(fd.get(), std::span<char>(head.data(), std::min(n, kSniffBytes)), 0);
    if (!got) return ReadOutcome::refused;
    const std::string_view sniffed(head.data(), *got);
    if (looksBinary(sniffed) || (sniff && !looksUtf8(sniffed))) return ReadOutcome::notText;

    const std::size_t old = body.size();
    try {
        body.resize(old + n);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    std::memcpy(body.data() + old, head.data(), *got);
    std::size_t have = *got;
    // A head shorter than asked for means the file ended early, so there is nothing more to fetch.
    if (have == std::min(n, kSniffBytes) && have < n) {
        const auto more =
            preadAll(fd.get(), std::span<char>(body.data() + old + have, n - have), have);
        if (!more) {
            body.resize(old);
            return ReadOutcome::refused;
        }
        have += *more;
    }
    // A file longer than the cap must not leave half a character behind.
    if (have == n && size > n) have = completeUtf8Prefix(std::string_view(body.data() + old, have));
    body.resize(old + have);

    // Runs on the bytes as read, before folding rewrites them, and covers only the part added by
    // this call.
    redactSecrets(std::span<char>(body.data() + old, have));
    if (Status s = foldBody(body, old); !s) {
        body.resize(old);
        return s.error();
    }
    return ReadOutcome::read;
}

// Replaces everything from start to the end with its folded form, which may change the length.
// Pure ASCII text is left as it is, without an allocation.
Status foldBody(std::string& body, std::size_t start) {
    if (start >= body.size()) return {};
    const std::string_view text(body.data() + start, body.size() - start);
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return {};
    // Four bytes per input byte hold every ordinary text; a code point with a
    // long decomposition (U+FDFA gives 33 bytes for 3) can need more, so a
    // result that came near the end of the buffer is folded again with room
    // for the worst case rather than cut.
    constexpr std::size_t kLongestCodePoint = 128;
    std::size_t room = 4 * text.size() + kLongestCodePoint;
    std::unique_ptr<char[]> out;
    std::size_t n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        out.reset(new (std::nothrow) char[room]);
        if (!out) return Error::OutOfMemory;
        n = unicode::fold(text, std::span<char>(out.get(), room));
        // Accepts the result only if a longest code point would still have fitted. Ten input bytes
        // give a room of 168, so up to 40 output bytes pass; beyond that the second pass gets 308.
        if (n + kLongestCodePoint <= room) break;
        room = 18 * text.size() + kLongestCodePoint;
    }
    try {
        body.replace(start, std::string::npos, out.get(), n);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

}  // namespace tarnix::content
