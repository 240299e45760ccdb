/*
 * Holds the rules for which roots have their contents indexed, and keeps them in a JSON file.
 * Edits are pure functions: they take the roots and the policy so far and return a new policy,
 * which the caller then writes. An absent policy means all roots are indexed, while an empty one
 * means none are, so the two must not be mixed up. The reader turns a missing file into the first
 * and an unusable file into the second.
 */
#include "settings/content_root_policy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>

#include "core/fsutil.h"
#include "settings/user_paths.h"

namespace tarnix::settings {

namespace {

using json = nlohmann::json;

// 16 * 1,048,576 = 16,777,216 bytes. The message in read() names this limit in words, so change
// both together.
constexpr std::size_t kPolicyMax = 16u << 20;

bool containsPath(std::span<const std::string> list, std::string_view path, std::string_view home) {
    std::string want = standardizePath(path, home);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& p) { return standardizePath(p, home) == want; });
}

// Without a policy all roots are indexed, so an edit has to begin with all of them listed;
// beginning empty would switch off the roots the user did not touch. With a policy, the roots are
// ignored.
ContentRootPolicy startingPolicy(std::span<const std::string> roots,
                                 const std::optional<ContentRootPolicy>& existing) {
    if (existing) return *existing;
    return ContentRootPolicy{{roots.begin(), roots.end()}, {}};
}

// An empty list and nullopt differ: the first is a valid answer, the second makes decode fail. One
// element that is not a string fails the whole list.
std::optional<std::vector<std::string>> readList(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::vector<std::string>{};
    if (!it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json& e : *it) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace

std::string ContentRootPolicy::fileURL() {
    return UserPaths::current().appSupportDir + "/content-roots.json";
}

bool ContentRootPolicy::includesContents(std::string_view root,
                                         const std::optional<ContentRootPolicy>& policy,
                                         std::string_view home) {
    return !policy || containsPath(policy->paths, root, home);
}

// Sets make order and repeats irrelevant: {"/a", "/a"} equals {"/a/"}.
bool ContentRootPolicy::sameSet(std::span<const std::string> a, std::span<const std::string> b,
                                std::string_view home) {
    auto normalized = [&](std::span<const std::string> list) {
        std::set<std::string> out;
        for (const std::string& p : list) out.insert(standardizePath(p, home));
        return out;
    };
    return normalized(a) == normalized(b);
}

std::optional<ContentRootPolicy> ContentRootPolicy::togglingContents(
    std::string_view root, bool included, std::span<const std::string> roots,
    const std::optional<ContentRootPolicy>& existing, std::string_view home) {
    // With no policy the root is indexed already; returning one would only freeze today's roots
    // into a list.
    if (!existing && included) return std::nullopt;
    ContentRootPolicy p = startingPolicy(roots, existing);
    if (included) {
        if (!containsPath(p.paths, root, home)) p.paths.emplace_back(root);
        return p;
    }
    // Erases every spelling of the root, since a hand-edited list may hold "/r/A" and "/r/./A"
    // together.
    std::string gone = standardizePath(root, home);
    std::erase_if(p.paths, [&](const std::string& e) { return standardizePath(e, home) == gone; });
    return p;
}

ContentRootPolicy ContentRootPolicy::addingExclude(std::string_view path,
                                                   std::span<const std::string> roots,
                                                   const std::optional<ContentRootPolicy>& existing,
                                                   std::string_view home) {
    ContentRootPolicy p = startingPolicy(roots, existing);
    if (!containsPath(p.exclude, path, home)) p.exclude.emplace_back(path);
    return p;
}

Status ContentRootPolicy::write(const std::string& file, std::span<const std::string> roots,
                                std::string_view home) const {
    if (exclude.empty() && sameSet(paths, roots, home)) {
        // ENOENT means the file is already gone, which is the state wanted here.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return errorFromErrno(errno);
        return {};
    }
    return save(file);
}

Status ContentRootPolicy::save(const std::string& file) const {
    auto [dir, name] = splitPath(file);
    if (Status s = makeDirs(dir); !s) return s;
    Result<Fd> d = openDir(dir);
    if (!d) return d.error();
    return writeFileAtomic(d->get(), name, encode(), /*syncDir=*/true);
}

std::string ContentRootPolicy::encode() const {
    json o = {{"paths", paths}, {"exclude", exclude}};
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw.
    return o.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<ContentRootPolicy> ContentRootPolicy::decode(std::string_view text) {
    json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto paths = readList(doc, "paths");
    auto exclude = readList(doc, "exclude");
    if (!paths || !exclude) return std::nullopt;
    return ContentRootPolicy{std::move(*paths), std::move(*exclude)};
}

ContentRootPolicyReader::ContentRootPolicyReader(std::string file, LogSink log)
    : file_(std::move(file)), log_(std::move(log)) {}

std::optional<ContentRootPolicy> ContentRootPolicyReader::read() {
    auto [dir, name] = splitPath(file_);
    std::string problem;
    Result<Fd> d = openDir(dir);
    if (!d) {
        if (d.error() == Error::FileNotFound) return std::nullopt;
        problem = std::string(errorName(d.error()));
    } else {
        Result<std::string> bytes = readFileAt(d->get(), name.c_str(), kPolicyMax);
        if (!bytes && bytes.error() == Error::FileNotFound) {
            reported_ = false;
            return std::nullopt;
        }
        if (!bytes) {
            problem = std::string(errorName(bytes.error()));
        } else if (bytes->size() > kPolicyMax) {
            problem = "larger than 16 MiB";
        } else if (auto policy = ContentRootPolicy::decode(*bytes)) {
            reported_ = false;
            return policy;
        } else {
            problem = "not a valid policy";
        }
    }
    // Only the first failure in a run is logged, even if the problem changes from one call to the
    // next.
    if (!reported_)
        log_("Tarnix: " + file_ + " cannot be used (" + problem +
             "); no file contents are indexed");
    reported_ = true;
    // Returning nullopt here would mean indexing everything, including roots the user had switched
    // off.
    return ContentRootPolicy{};
}

}  // namespace tarnix::settings
