/*
 * Turns the text of an "in:" or "on:" term into record ids of the index and tests records against
 * those ids. resolveAnchors rewrites its value in steps, from scope name to path and from "~" to
 * home folder, then looks it up either as an absolute path or once under each root. Paths are put
 * together in fixed buffers, so one that is too long finds nothing instead of being cut short. Ids
 * gather in the caller's Anchor, which isUnder then compares with a record and its ancestors by
 * following parent links.
 */
#include "search/anchors.h"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/fsutil.h"
#include "index/path_hash.h"
#include "search/extra.h"

namespace tarnix::search {

namespace {

using tarnix::index::Kind;
using tarnix::index::kPathMax;
using tarnix::index::trimTrailingSlashes;

// A path assembled from pieces in a fixed buffer; `ok` turns false when the
// pieces do not fit.
class PathBuf {
  public:
    void append(std::string_view s) noexcept {
        // A piece that does not fit leaves the buffer as it was and makes every later append fail
        // too, so a shorter piece cannot be joined to an incomplete path. `len_` never exceeds the
        // buffer size, so the subtraction cannot wrap.
        if (!ok_ || s.size() > buf_.size() - len_) {
            ok_ = false;
            return;
        }
        if (!s.empty()) std::memcpy(buf_.data() + len_, s.data(), s.size());
        len_ += s.size();
    }
    bool ok() const noexcept { return ok_; }
    std::string_view view() const noexcept { return {buf_.data(), len_}; }
    // NUL-terminated copy for the system's real-path call.
    const char* cstr() noexcept {
        // A completely full buffer is still a valid view() but has no byte left for the NUL.
        if (len_ == buf_.size()) return nullptr;
        buf_[len_] = '\0';
        return buf_.data();
    }

  private:
    std::array<char, kPathMax + 1> buf_;
    std::size_t len_ = 0;
    bool ok_ = true;
};

// Only A to Z are folded, whatever the locale; other bytes, such as those of accented letters in
// UTF-8, must be identical.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The absolute form: the value's real path (symbolic links resolved) when it
// exists, the value as written otherwise.
void anchorAbsolute(const AnchorEnv& env, std::string_view path, Anchor& out) {
    // Declared outside the block because `path` may point into it during the lookups below.
    PathBuf real;
    {
        PathBuf copy;
        copy.append(path);
        const char* c = copy.ok() ? copy.cstr() : nullptr;
        char resolved[PATH_MAX];
        if (c != nullptr && ::realpath(c, resolved) != nullptr) {
            real.append(trimTrailingSlashes(resolved));
            if (real.ok()) path = real.view();
        }
    }
    if (const std::uint32_t id = env.index.lookupPath(path); id != 0) out.add(id);
    for (const std::string& root : env.roots) {
        const std::string_view r = trimTrailingSlashes(root);
        // Catches the roots that lie below `path`: with the roots /a/x and /a/y, the value "/a"
        // anchors both even when "/a" has no record itself.
        if (!tarnix::pathCovers(path, r)) continue;
        if (const std::uint32_t id = env.index.lookupPath(r); id != 0) out.add(id);
    }
}

void anchorRelative(const AnchorEnv& env, std::string_view rel, Anchor& out) {
    for (const std::string& root : env.roots) {
        const std::string_view r = trimTrailingSlashes(root);
        PathBuf joined;
        joined.append(r);
        // A root of "/" (the whole disk) must not give "//rel".
        if (r != "/") joined.append("/");
        joined.append(rel);
        // Only this root is passed over; a shorter root may still leave room for `rel`.
        if (!joined.ok()) continue;
        if (const std::uint32_t id = env.index.lookupPath(trimTrailingSlashes(joined.view()));
            id != 0) {
            out.add(id);
        }
    }
}

}  // namespace

// A scope's path goes through the same steps as a typed value, so it may itself begin with "~" or
// be relative to the roots.
bool resolveAnchors(const AnchorEnv& env, std::string_view value, Anchor& out) {
    if (!value.empty() && value.front() == '@') {
        const auto path = env.extra ? env.extra->scopePath(value.substr(1)) : std::nullopt;
        if (!path) return false;
        value = *path;
    }
    PathBuf home;
    if (!value.empty() && value.front() == '~') {
        const char* h = std::getenv("HOME");
        // An unset HOME counts as empty: "~/x" becomes "/x", and a bare "~" ends as an empty value
        // with no anchor.
        std::string_view hv = trimTrailingSlashes(h ? std::string_view(h) : std::string_view());
        const std::string_view rest = value.substr(1);
        // With HOME "/", "~/etc" would become "//etc"; dropping the home part gives "/etc". A bare
        // "~" keeps "/".
        if (hv == "/" && !rest.empty() && rest.front() == '/') hv = {};
        home.append(hv);
        home.append(rest);
        if (!home.ok()) return true;
        value = home.view();
    }
    value = trimTrailingSlashes(value);
    if (value.empty()) return true;
    if (value.front() == '/') {
        anchorAbsolute(env, value, out);
    } else {
        anchorRelative(env, value, out);
    }
    return true;
}

bool resolveContext(const Index& index, std::optional<std::string_view> context, Anchor& out) {
    if (!context) return false;
    std::string_view path = trimTrailingSlashes(*context);
    for (std::size_t n = 0; n < kContextLevels && !path.empty(); ++n) {
        if (const std::uint32_t id = index.lookupPath(path); id != 0) {
            // A record of another kind, such as a file, does not end the walk; its parent is
            // looked up next.
            const tarnix::index::Record* r = index.getRaw(id);
            if (r && (r->kind == Kind::directory || r->kind == Kind::package)) {
                out.add(id);
                return true;
            }
        }
        const std::size_t slash = path.rfind('/');
        // "/" must end the walk here, since cutting it at its slash would give "/" again.
        if (slash == std::string_view::npos || path == "/") break;
        // The parent of "/a" is "/", not the empty text before the slash.
        path = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    }
    return false;
}

bool isUnder(const Index& index, std::uint32_t id, const Anchor& anchor) noexcept {
    if (id == 0 || anchor.empty()) return false;
    const auto ids = anchor.list();
    for (std::size_t step = 0; step < kUnderSteps; ++step) {
        // The record itself is tested first, so an anchor lies under itself. The liveness test
        // below must precede getRaw, whose result is used without a null check.
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
        if (!index.isLive(id)) return false;
        id = index.getRaw(id)->parent;
        if (id == 0) return false;
    }
    return false;
}

bool resolveVolumes(const Index& index, std::span<const Volume> volumes, std::string_view value,
                    Anchor& out) {
    std::uint64_t dev = 0;
    const char* end = value.data() + value.size();
    const auto parsed = std::from_chars(value.data(), end, dev);
    // The digits must fill the whole value, so "12x" is no number, nor is one that overflows 64
    // bits. `dev` stays 0 after a failed parse and would otherwise match a volume whose device
    // number is 0.
    const bool isNumber = !value.empty() && parsed.ec == std::errc() && parsed.ptr == end;
    const std::string_view trimmed = trimTrailingSlashes(value);
    std::size_t found = 0;
    for (const Volume& v : volumes) {
        const std::string_view root = trimTrailingSlashes(v.root);
        const bool match =
            equalsIgnoringAsciiCase(v.name, value) || root == trimmed || (isNumber && v.dev == dev);
        if (!match || found == kMaxVolumeRoots) continue;
        if (const std::uint32_t id = index.lookupPath(root); id != 0) {
            ++found;
            out.add(id);
        }
    }
    // The result is read from `out`, which must therefore come in empty.
    return !out.empty();
}

std::size_t offlineRoots(const Index& index, std::span<const std::string> rootPaths,
                         std::span<std::uint32_t> out) noexcept {
    std::size_t n = 0;
    for (const std::string& root : rootPaths) {
        // Checked before writing, so an `out` of size 0 gives 0. Roots without a record take no
        // place in it.
        if (n == out.size()) break;
        if (const std::uint32_t id = index.lookupPath(trimTrailingSlashes(root)); id != 0) {
            out[n++] = id;
        }
    }
    return n;
}

}  // namespace tarnix::search
