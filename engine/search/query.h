// The query language: the text typed into the file search, parsed into name
// words, negated words and key:value filter atoms.
//
//   auto q = std::make_unique<query::Query>();
//   q->parse("report !draft ext:pdf,docx dm:7d", nowNs);
//   for (const query::Atom& w : q->nameWords()) ...
//
// Parsing never fails as a whole: a filter atom that cannot be used is skipped
// and only located by `filter_error` (1 + the byte offset of the first such
// atom). Parsing reads at most the first 1,024 bytes and allocates nothing:
// every copy lives in the record's own 4,096-byte buffer, so a Query must not
// be copied or moved once parsed. The values of in:, on: and repo: point into
// the caller's text, which must stay unchanged while the record is in use.
//
// A Query is filled once, on one thread, and read-only afterwards except for
// `filter_error`, which the search may still set (the first one wins).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnix::query {

inline constexpr std::size_t kMaxQueryText = 1024;  // bytes of the text that are read
inline constexpr std::size_t kBufSize = 4096;
inline constexpr std::size_t kMaxWords = 8;
inline constexpr std::size_t kMaxFilters = 16;
inline constexpr std::size_t kMaxValues = 8;       // per ext: and tag: atom
inline constexpr std::size_t kJoinedWordMax = 64;  // bytes of each word in `joined`
inline constexpr std::size_t kJoinedSize = kMaxWords * kJoinedWordMax + kMaxWords - 1;  // 519
inline constexpr std::size_t kMaxKeyLen = 16;
inline constexpr std::size_t kMaxPatternLen = 256;
inline constexpr std::size_t kMaxTagLen = 64;

// One name word or negated word.
struct Atom {
    std::string_view text;  // folded, in Query::buf
    std::uint32_t pos = 0;  // offset of the token in the query text (of its "!" when negated)
    bool exact = false;     // came from a quoted phrase
    bool acronym = false;   // not exact, 2 to 6 folded bytes, all a-z
};

// Named after the keys; "re" and "pathre" share `re`.
enum class FilterKind : std::uint8_t {
    ext = 0,
    size = 1,
    dm = 2,
    path = 3,
    in = 4,
    kind = 5,
    is = 6,
    content = 7,
    repo = 8,
    on = 9,
    glob = 10,
    re = 11,
    tag = 12,
    sem = 13,
    type = 14,
    name = 15,
    sort = 16,
};

// Inclusive bounds of size: (bytes) and dm: (nanoseconds since 1970 UTC),
// compared as signed numbers; an absent bound does not restrict.
struct Range {
    std::optional<std::int64_t> min;
    std::optional<std::int64_t> max;
};

// kind: values.
inline constexpr std::uint8_t kNodeFile = 0, kNodeDir = 1, kNodePackage = 2, kNodeSymlink = 3;
// is: values.
inline constexpr std::uint8_t kStateHidden = 0, kStateCloud = 1, kStateLocal = 2, kStateOffline = 3,
                              kStateRecent = 4;
// type: category bits.
inline constexpr std::uint8_t kTypeImage = 0x01, kTypeVideo = 0x02, kTypeAudio = 0x04,
                              kTypeDoc = 0x08, kTypeArchive = 0x10, kTypeApp = 0x20,
                              kTypeWeb = 0x40;

// One filter atom. Which value fields a kind uses:
//   ext, tag                                   values[0, value_count)
//   size, dm                                   min, max
//   path, in, repo, on, sem, name, sort        text
//   content                                    text, phrase
//   glob, re                                   text, on_path (re: the pattern as written)
//   kind node, is state, type categories
// The fields are kept side by side rather than overlaid: a record is small
// and lives for one search, and every field stays safe to read.
struct Filter {
    std::array<std::string_view, kMaxValues> values{};
    std::optional<std::int64_t> min;
    std::optional<std::int64_t> max;
    std::string_view text;
    bool phrase = false;   // content: the value was written in double quotes
    bool on_path = false;  // glob: matched against the path; re: written as "pathre"
    std::uint8_t node = 0;
    std::uint8_t state = 0;
    std::uint8_t categories = 0;
    std::uint64_t value_count = 0;
    FilterKind kind = FilterKind::ext;
    std::uint32_t pos = 0;  // offset of the token in the query text (of its "!" when negated)
    bool negated = false;

    std::span<const std::string_view> valueList() const noexcept {
        return {values.data(), static_cast<std::size_t>(value_count)};
    }
};

struct Query {
    std::uint64_t buf_len = 0;
    std::array<Atom, kMaxWords> words{};
    std::uint64_t word_count = 0;
    std::array<Atom, kMaxWords> neg_words{};
    std::uint64_t neg_word_count = 0;
    std::array<Filter, kMaxFilters> filters{};
    std::uint64_t filter_count = 0;
    std::string_view joined;
    std::uint32_t filter_error = 0;
    std::array<char, kBufSize> buf{};
    std::array<char, kJoinedSize> joined_buf{};
    bool has_long_word = false;

    Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Fills this empty record from the UTF-8 query text. `now` is the
    // wall-clock time in nanoseconds since 1970 UTC; it anchors dm: values.
    void parse(std::string_view text, std::int64_t now) noexcept;

    // Appends a name word (or a negated one) folded with the full fold; a word
    // whose fold is empty, or that finds its list full, is dropped.
    void addAtom(std::string_view word, std::uint32_t pos, bool negated, bool exact) noexcept;

    // Copy `text` into the free part of `buf` with the full fold (A-Z lowered,
    // the engine's Unicode fold from the first byte >= 0x80) or the ASCII fold,
    // cut where `buf` is full; return the slice written.
    std::string_view foldInto(std::string_view text) noexcept;
    std::string_view foldAsciiInto(std::string_view text) noexcept;

    // Records a filter atom at `pos` that could not be used, unless an earlier
    // one was recorded already.
    void setFilterError(std::uint32_t pos) noexcept {
        if (filter_error == 0) filter_error = pos + 1;
    }

    std::span<const Atom> nameWords() const noexcept {
        return {words.data(), static_cast<std::size_t>(word_count)};
    }
    std::span<const Atom> negWords() const noexcept {
        return {neg_words.data(), static_cast<std::size_t>(neg_word_count)};
    }
    std::span<const Filter> filterList() const noexcept {
        return {filters.data(), static_cast<std::size_t>(filter_count)};
    }

  private:
    std::string_view copyInto(std::string_view text) noexcept;
    std::span<char> freeBuf() noexcept;
    void parseFilter(FilterKind kind, bool isPathre, std::string_view value, std::uint32_t pos,
                     bool negated, std::int64_t now) noexcept;
    void addFilter(const Filter& f) noexcept;
    void buildJoined() noexcept;
};

// One size as written in a size: value: number, unit multiplier, and whether
// a unit was written ("1.5k" gives 1.5, 1024, true). None when unreadable.
struct SizeNum {
    double number = 0;
    double multiplier = 1;
    bool unit = false;
};
std::optional<SizeNum> parseSizeNum(std::string_view text) noexcept;

// A signed decimal integer with an optional sign and underscores between
// digits ("1_000"); none for anything else or on overflow.
std::optional<std::int64_t> parseIntSlice(std::string_view text) noexcept;

// Reads a size: value into inclusive byte bounds; none when rejected.
std::optional<Range> parseSizeRange(std::string_view value) noexcept;

// Reads a dm: value into inclusive nanosecond bounds relative to `now`
// (nanoseconds since 1970 UTC), in the local time zone; none when rejected.
std::optional<Range> parseDateRange(std::string_view value, std::int64_t now) noexcept;

struct Local {
    // The start of a calendar day at a fixed UTC offset, in seconds since 1970
    // UTC (proleptic Gregorian calendar).
    static std::int64_t dayStart(std::int64_t utcOffset, std::int64_t year, std::int64_t month,
                                 std::int64_t day) noexcept;
};

// The engine's filter keys in table order ("sem" is not among them: it takes
// the rest of the query up to the next of these).
inline constexpr std::array<std::string_view, 17> kFilterKeys = {
    "ext",     "path", "dm", "size",   "kind", "in",   "repo", "on",  "tag",
    "content", "glob", "re", "pathre", "is",   "type", "name", "sort"};

}  // namespace tarnix::query
