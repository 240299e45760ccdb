// Texts the client derives from engine records and from the query:
// the rename line of a hit, relative ages, and the content term of a query.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/records.h"

namespace tarnix::engine_client {

// One term of a query as the panel presents it: the token as typed (a
// filter's key and colon included; a negated filter may begin with "!") and
// the filter key for key:value terms.
struct QueryTerm {
    std::string text;
    std::optional<std::string> filterKey;
};

// Splits a query into its terms. The search panel's query presentation
// provides it; without one a query has no terms.
using QueryTermReader = std::function<std::vector<QueryTerm>(std::string_view query)>;

struct LineageFormatter {
    // "was <old name> · renamed <age> ago" for the newest rename ("… renamed
    // just now" within a minute), or nothing.
    static std::optional<std::string> line(std::span<const HistoryEntry> entries,
                                           std::chrono::system_clock::time_point now);
    static std::string relativeAge(double seconds);
};

struct ContentQuery {
    // The value of the first content filter of the terms, unquoted; nothing
    // when there is none or it is empty.
    static std::optional<std::string> term(std::span<const QueryTerm> terms);
};

}  // namespace tarnix::engine_client
