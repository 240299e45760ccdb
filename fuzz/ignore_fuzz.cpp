// Ignore files come from any directory on disk: whatever their bytes, parsing
// and matching return, rules are never empty, and matching stays bounded.
//
// Input: rule text, a NUL byte, then paths separated by NUL bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ignore/ignorefile.h"

namespace ignorefile = tarnix::ignorefile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::size_t nul = in.find('\0');
    std::string_view text = in.substr(0, nul);
    std::string_view rest = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

    ignorefile::RuleSet set;
    if (!set.parse(text).ok()) return 0;
    for (const auto& r : set.rules()) {
        if (r.pattern.empty()) std::abort();
    }
    while (true) {
        std::size_t end = rest.find('\0');
        std::string_view path = rest.substr(0, end);
        for (bool dir : {false, true}) {
            bool a = set.isIgnored(path, dir);
            if (a != set.isIgnored(path, dir)) std::abort();  // deterministic
        }
        // Each rule on its own (the first few): deterministic, and a match
        // never spends more steps than its cost for the path.
        for (const auto& r : set.rules().first(std::min<std::size_t>(set.size(), 64))) {
            std::uint64_t steps = 0;
            const bool m = r.glob.matches(path, steps);
            if (m != r.glob.matches(path)) std::abort();
            if (steps > std::max<std::uint64_t>(1, r.glob.cost(path.size()))) std::abort();
        }
        // The whole input as one pattern against the path, too.
        ignorefile::Glob whole;
        if (whole.compile(text)) (void)whole.matches(path);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
