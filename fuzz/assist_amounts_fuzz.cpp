// The assistant's amount reader on arbitrary UTF-16 (lone surrogates, every
// line terminator, digits of every script, delimiters and quotes in any
// shape): it must never crash or hang, and every amount it reports lies
// inside the text, on its own line, in reading order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "assist/calculation/amount_extractor.h"
#include "assist_fuzz_text.h"

using namespace tarnix::assist;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::utf16Text(data, size);
    // The first unit, when present, cuts the text into two pages.
    const std::vector<AssistPageSpan> pages =
        fuzz::twoPages(text).value_or(std::vector<AssistPageSpan>());
    const auto extraction =
        AmountExtractor::extract(text, pages, QLocale::c(), [] { return false; });
    require(extraction.has_value());
    qsizetype previous = -1;
    for (const auto& f : extraction->amounts) {
        require(f.range.location >= 0 && f.range.length > 0 && f.range.end() <= text.size());
        require(f.range.location >= f.lineRange.location && f.range.end() <= f.lineRange.end());
        require(f.range.location > previous);
        require(!f.value.isNaN());
        previous = f.range.location;
    }
    require(extraction->amounts.size() <= 2000);
    AmountExtractor::parseTyped(text, QLocale::c());
    return 0;
}
