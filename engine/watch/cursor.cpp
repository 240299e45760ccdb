/*
 * Turns per-root stream positions into text and back, one line per root holding device, event id
 * and path, separated by single spaces. CursorBook::set records a position and rebuilds the whole
 * text through appendCursorLine; cursorForRoot looks a root up in such a text and returns its
 * event id only if the device still matches. Both directions pass the device through cursorDevice,
 * so the written and the expected number have the same signed form.
 */
#include "watch/cursor.h"

#include <limits>
#include <new>

namespace tarnix::watcher {
namespace {

// Decimal digits, "_" allowed between two of them (not first, not last).
// The magnitude, or nothing on an empty field, another byte or overflow.
std::optional<std::uint64_t> parseMagnitude(std::string_view s) noexcept {
    if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return std::nullopt;
        // The builtins return true when the result does not fit: 18446744073709551615 is accepted,
        // while a last digit of 6 fails in the addition.
        if (__builtin_mul_overflow(v, 10u, &v) ||
            __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) {
            return std::nullopt;
        }
    }
    return v;
}

std::optional<std::int32_t> parseI32(std::string_view s) noexcept {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::optional<std::uint64_t> m = parseMagnitude(s);
    if (!m) return std::nullopt;
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
    if (negative) {
        // The negative range reaches one further, so 2147483648 passes only with a minus sign; it
        // is negated in 64 bits because its magnitude does not fit an int32_t.
        if (*m > kMaxPositive + 1) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(*m));
    }
    if (*m > kMaxPositive) return std::nullopt;
    return static_cast<std::int32_t>(*m);
}

std::optional<std::uint64_t> parseU64(std::string_view s) noexcept {
    // A minus sign is left in place and then fails as a non-digit.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return parseMagnitude(s);
}

}  // namespace

// Keeps the low 32 bits as a signed number, so 4294967294 becomes -2. Wider values are refused,
// since cutting them could make two devices look equal.
std::optional<std::int32_t> cursorDevice(std::uint64_t dev) noexcept {
    if (dev > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(dev));
}

bool appendCursorLine(std::string& out, std::uint64_t device, std::uint64_t eventId,
                      std::string_view rootPath) {
    std::optional<std::int32_t> dev = cursorDevice(device);
    if (!dev) return false;
    const std::string head = std::to_string(*dev) + ' ' + std::to_string(eventId) + ' ';
    out.reserve(out.size() + head.size() + rootPath.size() + 1);  // no half line on failure
    out.append(head);
    out.append(rootPath);
    out.push_back('\n');
    return true;
}

std::optional<std::uint64_t> cursorForRoot(std::string_view text, std::string_view rootPath,
                                           std::uint64_t device) noexcept {
    if (device == 0) return std::nullopt;
    std::optional<std::int32_t> want = cursorDevice(device);
    if (!want) return std::nullopt;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        std::size_t sp1 = line.find(' ');
        if (line.empty() || sp1 == std::string_view::npos) continue;
        std::string_view devField = line.substr(0, sp1);
        std::string_view rest = line.substr(sp1 + 1);
        std::size_t sp2 = rest.find(' ');
        std::string_view idField = rest.substr(0, sp2);
        std::string_view path =
            sp2 == std::string_view::npos ? std::string_view{} : rest.substr(sp2 + 1);
        // The path is everything after the second space, so a root with spaces in its name still
        // compares whole.
        if (path != rootPath) continue;
        // The first line naming the root decides.
        std::optional<std::int32_t> dev = parseI32(devField);
        std::optional<std::uint64_t> id = parseU64(idField);
        // A rejected line ends the search with no cursor, even if a later line names the same
        // root.
        if (!dev || !id || *dev != *want || *id == 0 || *id == ~std::uint64_t{0}) {
            return std::nullopt;
        }
        return *id;
    }
    return std::nullopt;
}

void CursorBook::set(std::uint32_t rootIndex, std::uint64_t device, std::uint64_t eventId,
                     std::span<const std::string> roots, std::string& text) {
    bool found = false;
    for (CursorEntry& e : entries_) {
        if (e.root_index != rootIndex) continue;
        e.device = device;
        e.event_id = eventId;
        found = true;
    }
    try {
        // If this throws, the new position is lost but the earlier entries stay intact.
        if (!found) entries_.push_back({eventId, rootIndex, device});
    } catch (const std::bad_alloc&) {
        // The text below is rebuilt from what could be recorded.
    }
    text.clear();
    try {
        for (const CursorEntry& e : entries_) {
            // Skipped entries stay in the book and can reappear in a later call. An entry whose
            // device exceeds 32 bits gets no line either, as appendCursorLine then adds nothing.
            if (e.root_index >= roots.size() || e.event_id == 0) continue;
            appendCursorLine(text, e.device, e.event_id, roots[e.root_index]);
        }
    } catch (const std::bad_alloc&) {
        // A shortened text; the next set() rebuilds it.
    }
}

}  // namespace tarnix::watcher
