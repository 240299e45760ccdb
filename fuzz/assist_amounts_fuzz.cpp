// The assistant's amount reader on arbitrary UTF-16 (lone surrogates, every
// line terminator, digits of every script, delimiters and quotes in any
// shape): it must never crash or hang, and every amount it reports lies
// inside the text, on its own line, in reading order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "assist/calculation/amount_extractor.h"

using namespace tarnix::assist;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    // The first unit, when present, cuts the text into two pages.
    std::vector<AssistPageSpan> pages;
    if (!text.isEmpty() && (text[0].unicode() & 1)) {
        const qsizetype cut = text[0].unicode() % (text.size() + 1);
        pages.resize(2);
        pages[0].number = 1;
        pages[0].range = {0, cut};
        pages[1].number = 2;
        pages[1].range = {cut, text.size() - cut};
    }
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
