/*
 * Copies the engine's result buffer into Hit records that own their text. For each record
 * decodeHits checks the path slice against the string pool, cuts the name from the raw bytes, and
 * converts the spans through toUtf16. Cutting comes before decoding throughout, because replacing
 * invalid bytes changes lengths and would shift the engine's byte offsets.
 */
#include "engine_client/hit_decoder.h"

#include <algorithm>
#include <limits>

#include <QString>

#include "settings/user_paths.h"

namespace tarnix::engine_client {

namespace {

bool isAscii(std::string_view bytes) {
    // The cast matters where char is signed: byte 0xC3 would be negative there and pass as ASCII.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString decode(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Saturates at 65535; a bare cast would turn 65536 into 0.
std::uint16_t clampU16(std::size_t n) {
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(n, std::numeric_limits<std::uint16_t>::max()));
}

// The texts a span can point into, as raw bytes.
struct SpanTexts {
    std::string_view name;
    std::string_view parent;
    std::string_view path;

    std::string_view field(std::uint16_t f) const {
        switch (f) {
            case TARNIX_SPAN_NAME:
                return name;
            case TARNIX_SPAN_PARENT:
                return parent;
            // The path also serves field values that the switch does not name.
            default:
                return path;
        }
    }
};

std::string_view rawParentName(std::string_view rawPath) {
    const std::size_t slash = rawPath.rfind('/');
    // A path without a slash, or with its last slash at the front such as "/x", has no parent
    // name. "/data/docs/menu.txt" gives "docs".
    if (slash == std::string_view::npos || slash == 0) return {};
    return settings::lastComponent(rawPath.substr(0, slash));
}

// The engine counts a span in bytes of its text; the views count UTF-16 units.
Span toUtf16(const tarnix_span& s, const SpanTexts& texts) {
    const std::string_view text = texts.field(s.field);
    // The start is clamped first so that the subtraction below cannot wrap. Start 1 and length 60
    // in "six" become 1 and 2.
    const std::size_t start = std::min<std::size_t>(s.start, text.size());
    const std::size_t length = std::min<std::size_t>(s.length, text.size() - start);
    // The UTF-16 start is the decoded length of what precedes the span. In "Ärger 😀 notes.txt",
    // "notes" begins at byte 12, and those 12 bytes make 9 units.
    const std::string_view before = text.substr(0, start);
    const std::string_view inside = text.substr(start, length);
    return {s.field, s.atom, clampU16(utf16Length(before)), clampU16(utf16Length(inside))};
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    return decode(bytes).toStdString();
}

std::size_t utf16Length(std::string_view bytes) {
    // ASCII has one UTF-16 unit per byte, so the count needs no decoding.
    if (isAscii(bytes)) return bytes.size();
    return static_cast<std::size_t>(decode(bytes).size());
}

std::string basenameOf(std::string_view rawPath) {
    return validUtf8(settings::lastComponent(rawPath));
}

std::vector<Hit> decodeHits(const tarnix_hits& b) {
    std::vector<Hit> out;
    if (b.hits == nullptr || b.strings == nullptr) return out;
    out.reserve(b.count);
    const std::string_view pool(b.strings, b.strings_len);
    for (std::size_t i = 0; i < b.count; ++i) {
        const tarnix_hit& h = b.hits[i];
        // Comparing by subtraction, once the offset is known to be in range, avoids a sum that
        // could wrap. With a pool of 20 bytes, offset 15 and length 6 fail because 5 remain.
        if (h.path_offset > pool.size() || pool.size() - h.path_offset < h.path_len) continue;
        const std::string_view rawPath = pool.substr(h.path_offset, h.path_len);
        // The name slice is cut from the engine's own bytes, so a path with
        // invalid UTF-8 keeps its true name.
        const std::size_t nameStart = std::min<std::size_t>(h.name_offset, rawPath.size());
        const std::size_t nameLen = std::min<std::size_t>(h.name_len, rawPath.size() - nameStart);
        std::string_view rawName = rawPath.substr(nameStart, nameLen);

        Hit hit;
        hit.fileId = h.file_id;
        hit.score = h.score;
        hit.path = validUtf8(rawPath);
        hit.basename = validUtf8(rawName);
        if (hit.basename.empty()) {
            // rawName must change together with the basename, because name spans are measured
            // against it below. An empty slice of "/a/three/" yields "three".
            rawName = settings::lastComponent(rawPath);
            hit.basename = validUtf8(rawName);
        }
        hit.size = h.size;
        hit.mtimeNs = h.mtime_ns;
        hit.kind = h.kind;
        hit.flags = h.flags;
        hit.hitFlags = h.hit_flags;
        hit.matchMask = h.match_mask;
        hit.repoId = h.repo_id;
        // Spans are taken all or not at all: if the range runs past the array, the hit is kept
        // without highlights. The start is checked first so that the subtraction cannot wrap.
        if (b.spans != nullptr && h.span_count > 0 && b.span_count >= h.span_start &&
            b.span_count - h.span_start >= h.span_count) {
            const SpanTexts texts{rawName, rawParentName(rawPath), rawPath};
            hit.spans.reserve(h.span_count);
            for (std::uint32_t s = 0; s < h.span_count; ++s) {
                hit.spans.push_back(toUtf16(b.spans[h.span_start + s], texts));
            }
        }
        out.push_back(std::move(hit));
    }
    return out;
}

SearchStats statsOf(const tarnix_hits& b) {
    return {b.candidates, b.scored, b.atom_count, b.elapsed_ns, b.filter_error};
}

}  // namespace tarnix::engine_client
