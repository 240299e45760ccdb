/*
 * Turns a caller's configuration into what the engine works with, and resets the index folder when
 * the set of roots changes. abi::toOptions makes borrowed views of the C record, validateOptions
 * refuses unusable values, and buildConfig makes owned copies with resolved roots and added
 * exclusions. The caller's strings must therefore stay alive until buildConfig has copied them.
 * checkRootSet compares the joined roots with the text stored in the index folder and, when they
 * differ, removes the files that describe the old set.
 */
#include "core/options.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/env.h"
#include "core/fsutil.h"
#include "core/log.h"

namespace tarnix {
namespace {

Status invalid() {
    return Error::InvalidArg;
}

// realpath(3) of `path`, or nothing with the error in `err`.
std::optional<std::string> resolve(const std::string& path, Error& err) {
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        err = errorFromErrno(errno);
        return std::nullopt;
    }
    return std::string(real.get());
}

// Compares whole strings byte by byte, so "/a" and "/a/" differ: trim both sides before calling.
bool contains(const std::vector<std::string>& list, std::string_view s) {
    for (const std::string& e : list)
        if (e == s) return true;
    return false;
}

}  // namespace

Status validateOptions(const Options& o) {
    // Only an engine in attach mode may come without roots.
    if (o.roots.empty() && !o.attach) {
        tlog::err("invalid config: no root");
        return invalid();
    }
    for (std::string_view r : o.roots) {
        if (r.empty()) {
            tlog::err("invalid config: empty root");
            return invalid();
        }
        if (r.front() != '/') {
            tlog::err("invalid config: root is not an absolute path: ", tlog::Path{r});
            return invalid();
        }
    }
    // The limits are inclusive: 1,000,000 passes and 1,000,001 is refused. 0 passes as well, as it
    // stands for the default.
    if (o.max_results > kMaxMaxResults) {
        tlog::err("invalid config: max_results ", o.max_results, " is above ", kMaxMaxResults);
        return invalid();
    }
    if (o.candidate_cap > kMaxCandidateCap) {
        tlog::err("invalid config: candidate_cap ", o.candidate_cap, " is above ",
                  kMaxCandidateCap);
        return invalid();
    }
    if (o.content_max_bytes > kMaxContentBytes) {
        tlog::err("invalid config: content_max_bytes ", o.content_max_bytes, " is above ",
                  kMaxContentBytes);
        return invalid();
    }
    // Named scopes are copied pairwise; lists of different lengths would pair
    // the wrong names and folders.
    if (o.scope_names.size() != o.scope_paths.size()) {
        tlog::err("invalid config: ", o.scope_names.size(), " scope names but ",
                  o.scope_paths.size(), " scope paths");
        return invalid();
    }
    return {};
}

// Only one dot goes: ".TXT" gives "txt", "..gz" gives ".gz" and "." gives an empty string, which
// buildConfig drops. Bytes outside A..Z stay as they are, whatever the locale.
std::string normalizeExtension(std::string_view ext) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    std::string out(ext);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Result<Config> buildConfig(const Options& o, std::string_view appSupport) {
    try {
        Config c;
        c.index_hidden_files = o.index_hidden_files;
        c.index_tags = o.index_tags;
        c.roots.reserve(o.roots.size());
        for (std::string_view r : o.roots) {
            std::string trimmed(trimSlashes(r));
            Error err{};
            if (std::optional<std::string> real = resolve(trimmed, err)) {
                c.roots.emplace_back(trimSlashes(*real));
            } else {
                // Kept as given: an unplugged volume's root is still a root.
                tlog::warn("root ", tlog::Path{trimmed}, " cannot be resolved: ", err);
                // The move comes after the warning, which still reads `trimmed`.
                c.roots.push_back(std::move(trimmed));
            }
        }
        c.exclude_names.assign(o.exclude_names.begin(), o.exclude_names.end());
        for (std::string_view p : o.exclude_paths) c.exclude_paths.emplace_back(trimSlashes(p));

        if (std::optional<std::string> home = env::get("HOME"); home && !home->empty()) {
            std::string_view h = trimSlashes(*home);
            if (contains(c.roots, h)) {
                // For a home of "/" the base is empty, so ".cache" becomes "/.cache" and not
                // "//.cache"; for "/home/u" it becomes "/home/u/.cache".
                std::string base(h == "/" ? std::string_view() : h);
                for (std::string_view entry : kHomeExclusions)
                    c.exclude_paths.push_back(base + "/" + std::string(entry));
            }
        }
        if (!appSupport.empty()) {
            std::string own(trimSlashes(appSupport));
            Error ignored{};
            // Both spellings are excluded, because a path reached through a resolved root may
            // differ from the folder as given. If the folder cannot be resolved, for example
            // because it does not exist yet, the given spelling alone is used.
            std::optional<std::string> real = resolve(own, ignored);
            if (!contains(c.exclude_paths, own)) c.exclude_paths.push_back(own);
            if (real && !contains(c.exclude_paths, trimSlashes(*real)))
                c.exclude_paths.emplace_back(trimSlashes(*real));
        }

        for (std::string_view e : o.include_exts)
            if (std::string n = normalizeExtension(e); !n.empty())
                c.include_exts.push_back(std::move(n));
        for (std::string_view e : o.exclude_exts)
            if (std::string n = normalizeExtension(e); !n.empty())
                c.exclude_exts.push_back(std::move(n));
        return c;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

// A path cannot contain NUL, so the separator keeps the list unambiguous: "/a" and "/b" give the 5
// bytes "/a\0/b". Order counts: the same roots in another order give another text and so cause a
// reset.
std::string scopeText(std::span<const std::string> roots) {
    std::string text;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (i != 0) text.push_back('\0');
        text += roots[i];
    }
    return text;
}

Result<bool> checkRootSet(int indexDirFd, std::span<const std::string> roots) {
    std::string text = scopeText(roots);
    Result<std::string> old = readFileAt(indexDirFd, "roots.scope", text.size());
    // A missing file counts as a changed set. Any other read error returns here, before anything
    // has been removed.
    if (!old && old.error() != Error::FileNotFound) return old.error();
    if (old && *old == text) return false;
    // Another root set: the snapshot and the event cursors describe other
    // folders, so the next start walks everything.
    for (const char* name :
         {"snapshot.trnx", "snapshot.trnx.bak", "snapshot.trnx.tmp", "fsevents.cursor"}) {
        // A folder in one of these places holds nothing of ours: it stays
        // (compaction reports it), and the start goes on.
        if (Status s = removeAt(indexDirFd, name); !s && s.error() != Error::IsDir)
            return s.error();
    }
    // Written last on purpose: if a removal fails or the process stops halfway, the old text is
    // still there, so the next call sees the difference again and repeats the removals.
    if (Status s = writeFileAtomic(indexDirFd, "roots.scope", text, /*syncDir=*/true); !s)
        return s.error();
    return true;
}

namespace abi {
namespace {

// One slice per non-null entry, borrowing the caller's bytes.
std::vector<std::string_view> cstrArray(const char* const* arr, std::size_t count) {
    std::vector<std::string_view> out;
    if (arr == nullptr || count == 0) return out;
    out.reserve(count);
    // Null entries are skipped, so the result can be shorter than `count`.
    for (std::size_t i = 0; i < count; ++i)
        if (arr[i] != nullptr) out.emplace_back(arr[i]);
    return out;
}

// Lists other than the roots are left empty when memory runs out.
std::vector<std::string_view> optionalList(const char* const* arr, std::size_t count) {
    try {
        return cstrArray(arr, count);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

Result<Options> toOptions(const tarnix_config& c, tarnix_status_cb cb, void* ctx) {
    // Checked before the other fields, whose meaning a newer record may have changed.
    if (c.reserved != 0) {
        tlog::err("invalid config: record from a newer caller (reserved byte ", c.reserved, ")");
        return Error::InvalidArg;
    }
    const std::pair<const char*, std::size_t> counts[] = {
        {"roots", c.roots_count},
        {"exclude_names", c.exclude_names_count},
        {"exclude_paths", c.exclude_paths_count},
        {"scope_names", c.scope_count},
        {"include_exts", c.include_exts_count},
        {"exclude_exts", c.exclude_exts_count},
    };
    // Refuses absurd counts before any array is read or memory is reserved for it.
    for (const auto& [name, n] : counts) {
        if (n > kMaxListEntries) {
            tlog::err("invalid config: ", name, " has ", n, " entries");
            return Error::InvalidArg;
        }
    }

    Options o;
    // The roots do not go through optionalList: an empty list after a failed allocation would be
    // reported as "no root" instead of OutOfMemory.
    try {
        o.roots = cstrArray(c.roots, c.roots_count);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // A non-zero count can still end up here, when each entry was null.
    if (o.roots.empty()) {
        tlog::err("invalid config: no root");
        return Error::InvalidArg;
    }
    // A string_view must not be built from a null pointer, so null becomes an empty view.
    o.app_support = c.app_support ? std::string_view(c.app_support) : std::string_view();
    o.exclude_names = optionalList(c.exclude_names, c.exclude_names_count);
    o.exclude_paths = optionalList(c.exclude_paths, c.exclude_paths_count);
    o.index_hidden_files = c.index_hidden_files != 0;
    o.max_results = c.max_results;
    o.candidate_cap = c.candidate_cap;
    o.index_entire_disk = c.index_entire_disk != 0;
    o.ignore_file = c.ignore_file ? std::string_view(c.ignore_file) : std::string_view();
    o.persistent = c.persistent != 0;
    // Both lists share one count, but a skipped null or a failed allocation can shorten one of
    // them. With 2 names and 1 path left, validateOptions refuses the configuration.
    o.scope_names = optionalList(c.scope_names, c.scope_count);
    o.scope_paths = optionalList(c.scope_paths, c.scope_count);
    o.index_content = c.index_content != 0;
    o.content_max_bytes = c.content_max_bytes;
    o.keep_offline_volumes = c.keep_offline_volumes != 0;
    o.include_exts = optionalList(c.include_exts, c.include_exts_count);
    o.exclude_exts = optionalList(c.exclude_exts, c.exclude_exts_count);
    o.index_tags = c.index_tags != 0;
    o.index_semantic = c.index_semantic != 0;
    o.helper_present = c.helper_present != 0;
    o.status_callback = cb;
    o.status_context = ctx;
    o.attach = false;
    o.content_writer = false;
    return o;
}

}  // namespace abi
}  // namespace tarnix
