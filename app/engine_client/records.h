// The main program's records of what the engine answers: search results
// (`Hit`, `Span`, `SearchStats`), the published status (`TarnixStatus`) and
// the records the engine returns as JSON (`RepoInfo`, `VolumeInfo`,
// `HistoryEntry`, `ContentSnippet`). Plain values, compared field by field.
//
// Texts are UTF-8 (invalid engine bytes already replaced by U+FFFD). Span
// offsets are UTF-16 code units into the text they name, the unit the views
// index strings with; the engine's byte offsets never leave the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::engine_client {

// Bits of Hit::hitFlags.
inline constexpr std::uint16_t kHitRecent =
    0x04;  // a recent file: opened, or among the newest changed
inline constexpr std::uint16_t kHitAcronym = 0x08;
inline constexpr std::uint16_t kHitDeleted = 0x10;  // set only by the client
inline constexpr std::uint16_t kHitHasHistory = 0x20;
inline constexpr std::uint16_t kHitContent = 0x40;
inline constexpr std::uint16_t kHitActiveProject = 0x80;
// Bit of Hit::flags: under an offline volume.
inline constexpr std::uint32_t kFlagOffline = 0x10;
// Hit::kind of a folder.
inline constexpr std::uint32_t kKindDirectory = 2;

struct RepoInfo {
    std::string root;
    std::string name;
    std::uint64_t lastActivityMs = 0;
    bool active = false;
    bool operator==(const RepoInfo&) const = default;
};

struct VolumeInfo {
    std::uint32_t volumeId = 0;
    std::string name;
    bool mounted = false;
    std::string root;
    std::uint32_t fileCount = 0;
    std::uint64_t lastSeenMs = 0;
    bool operator==(const VolumeInfo&) const = default;
};

// One create, rename or delete event of a file.
struct HistoryEntry {
    std::uint64_t tsMs = 0;  // milliseconds since 1970
    std::string kind;        // "create", "rename" or "delete"
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool operator==(const HistoryEntry&) const = default;
};

// One matching line of a file's stored text.
struct ContentSnippet {
    std::int64_t line = 0;
    std::int64_t col = 0;
    std::string text;
    bool operator==(const ContentSnippet&) const = default;
};

// A highlighted part of a hit: `field` names the text (0 the name, 1 the
// parent folder's name, 2 the full path), `start` and `length` count UTF-16
// code units of that text.
struct Span {
    std::uint16_t field = 0;
    std::uint16_t atom = 0;
    std::uint16_t start = 0;
    std::uint16_t length = 0;
    bool operator==(const Span&) const = default;
};

struct Hit {
    std::uint32_t fileId = 0;
    std::uint16_t score = 0;  // 0 … 1000
    std::string path;
    std::string basename;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint32_t kind = 0;  // 1 file, 2 folder, 3 symbolic link, 4 package
    std::uint32_t flags = 0;
    std::uint16_t hitFlags = 0;
    std::uint32_t matchMask = 0;
    std::vector<Span> spans;
    std::uint32_t repoId = 0;
    std::optional<RepoInfo> repo;
    std::vector<ContentSnippet> snippets;
    std::optional<std::string> lineageLine;
    std::optional<std::string> volumeName;

    // What lists and selections key a hit by: the file id, ":" and the path.
    std::string id() const { return std::to_string(fileId) + ":" + path; }
    bool operator==(const Hit&) const = default;
};

struct SearchStats {
    std::uint32_t candidates = 0;
    std::uint32_t scored = 0;
    std::uint32_t atomCount = 0;
    std::uint64_t elapsedNs = 0;
    std::uint32_t filterError = 0;
    bool operator==(const SearchStats&) const = default;
};

enum class TarnixIndexState { cold, loading, ready, walking, refreshing, error };

// The state's stored text ("cold" … "error").
const char* rawValue(TarnixIndexState state) noexcept;
std::optional<TarnixIndexState> indexStateFromRaw(std::string_view raw) noexcept;
// The engine's state number; 6 and above read as cold.
TarnixIndexState indexStateFromEngine(std::uint32_t state) noexcept;

struct TarnixStatus {
    TarnixIndexState state = TarnixIndexState::cold;
    std::uint32_t fileCount = 0;
    std::string message;  // always the client's own text
    std::uint32_t deltaOps = 0;
    std::uint64_t lastFSEventMs = 0;
    std::uint64_t snapshotBytes = 0;
    std::uint64_t launchMmapNs = 0;
    std::uint64_t snapshotGeneration = 0;
    std::uint64_t compactCount = 0;
    std::uint32_t contentFiles = 0;
    std::uint32_t contentPending = 0;
    std::uint32_t volumesOffline = 0;
    std::uint32_t repoCount = 0;
    // For the user: what of the program's files could not be read or saved
    // and what is kept (the index on a full disk, the settings file).
    std::vector<std::string> notices;

    // The status before the first poll: cold, "Starting…", every number 0.
    static TarnixStatus starting();
    bool operator==(const TarnixStatus&) const = default;
};

}  // namespace tarnix::engine_client
