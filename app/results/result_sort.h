// The four orders of the file results, chosen in the result header.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarnix::panel {

enum class ResultSort { relevance, name, modified, size };

inline constexpr std::array<ResultSort, 4> kAllResultSorts{ResultSort::relevance, ResultSort::name,
                                                           ResultSort::modified, ResultSort::size};

// The raw value, which is also the title in the sort pop-up.
constexpr std::string_view resultSortTitle(ResultSort sort) {
    switch (sort) {
        case ResultSort::relevance:
            return "Relevance";
        case ResultSort::name:
            return "Name";
        case ResultSort::modified:
            return "Modified";
        case ResultSort::size:
            return "Size";
    }
    return "Relevance";
}

// Only the exact title of a case names it ("relevance" names none).
constexpr std::optional<ResultSort> resultSortFromTitle(std::string_view title) {
    for (ResultSort sort : kAllResultSorts)
        if (resultSortTitle(sort) == title) return sort;
    return std::nullopt;
}

}  // namespace tarnix::panel
