// The helper's policy line on arbitrary bytes: the strict reader must never
// crash, a policy it accepts written out again as JSON reads back as the same
// policy, and the containment rules it feeds hold for every path it names.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "helper/policy.h"

using namespace tarnix::helper;
using tarnix::fuzz::require;

namespace {

nlohmann::json written(const Policy& p) {
    nlohmann::json j = {{"roots", p.roots},
                        {"bookmarks", p.bookmarks},
                        {"exclude_names", p.exclude_names},
                        {"exclude_paths", p.exclude_paths},
                        {"include_exts", p.include_exts},
                        {"exclude_exts", p.exclude_exts},
                        {"index_hidden_files", p.index_hidden_files},
                        {"content_exclude", p.content_exclude}};
    j["ignore_file"] = p.ignore_file ? nlohmann::json(*p.ignore_file) : nlohmann::json(nullptr);
    j["content_roots"] =
        p.content_roots ? nlohmann::json(*p.content_roots) : nlohmann::json(nullptr);
    return j;
}

bool same(const Policy& a, const Policy& b) {
    return a.roots == b.roots && a.bookmarks == b.bookmarks && a.exclude_names == b.exclude_names &&
           a.exclude_paths == b.exclude_paths && a.include_exts == b.include_exts &&
           a.exclude_exts == b.exclude_exts && a.index_hidden_files == b.index_hidden_files &&
           a.ignore_file == b.ignore_file && a.content_roots == b.content_roots &&
           a.content_exclude == b.content_exclude;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tarnix::Result<Policy> policy = parsePolicy(text);
    if (!policy) return 0;

    const tarnix::Result<Policy> again = parsePolicy(written(*policy).dump());
    require(again.ok() && same(*again, *policy));

    for (const std::string& root : policy->roots) {
        if (!root.empty()) require(pathIsUnder(root, root));
        if (root.starts_with('/')) require(pathIsUnder(root, "/"));
        require(!pathIsUnder(root, ""));
        // A body under an exclusion is never admitted, whatever the roots say.
        for (const std::string& excluded : policy->content_exclude)
            if (pathIsUnder(root, excluded)) require(!contentAdmits(*policy, root));
        if (policy->content_roots && policy->content_roots->empty())
            require(!contentAdmits(*policy, root));
    }
    return 0;
}
