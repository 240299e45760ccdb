// Engine options: what an engine is created and reconfigured with.
//
// The main program hands a tarnix_config to the C interface, which converts it
// with abi::toOptions; the indexing helper fills tarnix::Options directly and
// sets the two attach-mode switches the C interface never sets. The engine
// keeps its own copies (tarnix::Config), built by buildConfig and installed as
// a whole by Engine::applyConfig.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "tarnix.h"

namespace tarnix {

class HelperContentRules;  // api/seams.h

inline constexpr std::uint32_t kDefaultMaxResults = 50;
inline constexpr std::uint32_t kDefaultCandidateCap = 8000;

// Limits beyond which a configuration is refused as nonsense (InvalidArg).
inline constexpr std::uint32_t kMaxMaxResults = 1'000'000;
inline constexpr std::uint32_t kMaxCandidateCap = 100'000'000;
inline constexpr std::uint64_t kMaxContentBytes = 1ull << 30;
inline constexpr std::size_t kMaxListEntries = 1'000'000;

// Borrowed view of one configuration: every slice points into the caller's
// strings and lives only as long as they do.
struct Options {
    std::string_view app_support{};  // empty: no folder
    std::vector<std::string_view> roots{};
    std::vector<std::string_view> exclude_names{};
    std::vector<std::string_view> exclude_paths{};
    bool index_hidden_files = false;
    std::uint32_t max_results = 0;    // 0 means 50
    std::uint32_t candidate_cap = 0;  // 0 means 8,000
    bool index_entire_disk = false;
    std::string_view ignore_file{};  // empty: none
    bool persistent = false;
    std::vector<std::string_view> scope_names{};
    std::vector<std::string_view> scope_paths{};
    bool index_content = false;
    std::uint64_t content_max_bytes = 0;  // 0: the content store's 2 MiB
    bool keep_offline_volumes = false;
    std::vector<std::string_view> include_exts{};
    std::vector<std::string_view> exclude_exts{};
    bool index_tags = false;
    bool index_semantic = false;  // effective only with index_content
    bool helper_present = false;
    tarnix_status_cb status_callback = nullptr;
    void* status_context = nullptr;
    bool attach = false;          // never set through the C interface
    bool content_writer = false;  // never set through the C interface
    // The indexing helper's content roots and PDF requests for the stores
    // this engine writes; never set through the C interface.
    HelperContentRules* helper_rules = nullptr;

    // The index and the usage stores live on disk.
    bool onDisk() const noexcept { return (persistent || attach) && !app_support.empty(); }
};

// The engine's own copies of the parts of a configuration the walk and the
// search read. Immutable once installed; a reload installs a new one, and a
// reader keeps the one it took (shared_ptr) for as long as it needs it.
struct Config {
    std::vector<std::string> roots;          // resolved, no trailing "/"
    std::vector<std::string> exclude_names;  // as given
    std::vector<std::string> exclude_paths;  // trailing "/" removed, default exclusions appended
    std::vector<std::string> include_exts;   // lower-case, without leading "."
    std::vector<std::string> exclude_exts;
    bool index_hidden_files = false;
    bool index_tags = false;
};

// Folders under the home folder that are never indexed when a root is exactly
// the home folder (caches, trash, sandboxed app data, our own data).
inline constexpr std::string_view kHomeExclusions[] = {
    ".cache", ".local/share/Trash", ".var/app", "snap", ".local/share/Tarnix",
};

// Checks what no engine can work with: a config record from a newer caller is
// caught in abi::toOptions; here empty or relative roots and absurd limits.
// Logs the reason and returns InvalidArg.
Status validateOptions(const Options& o);

// Builds the copies of `o`: roots trimmed and resolved, exclusions with the
// default ones, extensions normalised. `appSupport` (may be empty) is always
// excluded, so the engine never indexes its own writes. OutOfMemory only.
Result<Config> buildConfig(const Options& o, std::string_view appSupport);

// One extension as stored: without one leading ".", ASCII letters lower-cased;
// empty when nothing is left.
std::string normalizeExtension(std::string_view ext);

// Root-set file: the roots joined by single NUL bytes, no NUL at the end.
std::string scopeText(std::span<const std::string> roots);

// Root-set check at creation: when `roots.scope` in the index folder differs
// from the roots (missing, longer, other bytes), removes the snapshot, its
// backup and temporary file and the event cursor, then writes the new
// `roots.scope`. Returns whether the folder was reset.
Result<bool> checkRootSet(int indexDirFd, std::span<const std::string> roots);

// The C side of the options (nested: a global `abi` is the C++ runtime's).
namespace abi {

// Converts a C configuration. Null arrays or a count of 0 give empty lists,
// null entries are skipped; a record whose reserved byte is set comes from a
// newer caller and is refused. InvalidArg when no root is left.
Result<Options> toOptions(const tarnix_config& config, tarnix_status_cb cb, void* ctx);

}  // namespace abi
}  // namespace tarnix
