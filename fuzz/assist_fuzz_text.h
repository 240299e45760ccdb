// What the assistant's fuzz targets share: the input bytes read as UTF-16
// (little-endian pairs, lone surrogates and all), two page spans cut where
// an odd first unit says, and the check that stops the run on a fault.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "assist/sources/assist_source.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace tarnix::assist::fuzz {

using tarnix::fuzz::require;
using tarnix::fuzz::utf16Text;

inline std::optional<std::vector<AssistPageSpan>> twoPages(const QString& text) {
    if (text.isEmpty() || !(text[0].unicode() & 1)) return std::nullopt;
    const qsizetype cut = text[0].unicode() % (text.size() + 1);
    std::vector<AssistPageSpan> pages(2);
    pages[0].number = 1;
    pages[0].range = {0, cut};
    pages[1].number = 2;
    pages[1].range = {cut, text.size() - cut};
    return pages;
}

}  // namespace tarnix::assist::fuzz
