/*
 * Derives short display texts and a query value from the caller's data and keeps no state. The
 * rename line turns a timestamp into an age in seconds, which relativeAge puts into words; the
 * content lookup strips a typed token down to its bare value. Missing input gives nullopt, not an
 * empty text.
 */
#include "engine_client/result_text.h"

#include <algorithm>
#include <cmath>

#include "settings/user_paths.h"

namespace tarnix::engine_client {

std::optional<std::string> LineageFormatter::line(std::span<const HistoryEntry> entries,
                                                  std::chrono::system_clock::time_point now) {
    // The first rename found counts as the newest, so the entries must come newest first.
    const auto rename = std::find_if(entries.begin(), entries.end(),
                                     [](const HistoryEntry& e) { return e.kind == "rename"; });
    // A rename without an old name ends it here; older renames are not tried.
    if (rename == entries.end() || !rename->from) return std::nullopt;
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // A timestamp ahead of the clock counts as age 0.
    const double age = std::max(0.0, nowSeconds - static_cast<double>(rename->tsMs) / 1000.0);
    // "just now" is already a time of its own: "just now ago" reads wrong.
    const std::string when = relativeAge(age);
    // The 60 must match the limit in relativeAge.
    return "was " + std::string(settings::lastComponent(*rename->from)) + " · renamed " + when +
           (age < 60 ? "" : " ago");
}

std::string LineageFormatter::relativeAge(double seconds) {
    struct Unit {
        double below;
        double size;
        const char* name;
    };
    static constexpr Unit kUnits[] = {
        {3600, 60, " min"}, {86400, 3600, " h"}, {604800, 86400, " d"}};
    // Negated so that NaN ends here too.
    if (!(seconds >= 60)) return "just now";
    auto count = [&](double size) {
        return std::to_string(
            std::max<long long>(1, static_cast<long long>(std::floor(seconds / size))));
    };
    // The limits ascend, so the first that fits wins: 7200 s is past 3600 but below 86400, giving
    // "2 h".
    for (const Unit& u : kUnits) {
        if (seconds < u.below) return count(u.size) + u.name;
    }
    return count(604800) + " wk";
}

std::optional<std::string> ContentQuery::term(std::span<const QueryTerm> terms) {
    const auto it = std::find_if(terms.begin(), terms.end(), [](const QueryTerm& t) {
        return t.filterKey && *t.filterKey == "content";
    });
    if (it == terms.end()) return std::nullopt;
    std::string_view token = it->text;
    if (token.starts_with('!')) token.remove_prefix(1);
    // Only the first colon splits: !content:"a:b" gives a:b.
    const std::size_t colon = token.find(':');
    std::string_view value =
        colon == std::string_view::npos ? std::string_view{} : token.substr(colon + 1);
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

}  // namespace tarnix::engine_client
