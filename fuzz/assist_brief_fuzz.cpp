// The requirements check's brief reader on arbitrary UTF-16 (lone
// surrogates, every line terminator, list markers, quotes, digits and runs of
// underscores in any shape): it must never crash, and never take longer than
// a second of processor time for one input, however its patterns backtrack.
// Every requirement it reports is numbered in order, lies inside the text and
// carries a passage of its own lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "assist/check/brief_reader.h"
#include "assist_fuzz_text.h"

using namespace tarnix::assist;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AssistCheckInput input;
    input.text = fuzz::utf16Text(data, size);
    // The first unit, when present, cuts the text into two pages.
    input.pages = fuzz::twoPages(input.text);
    const std::clock_t started = std::clock();
    const auto brief = AssistBriefReader::read(input, [] { return false; });
    require(double(std::clock() - started) / CLOCKS_PER_SEC < 1.0);
    require(brief.has_value());
    require(brief->requirements.size() <= std::size_t(AssistBriefReader::maxRequirements));
    int id = 0;
    for (const AssistRequirement& r : brief->requirements) {
        require(r.id == ++id);
        require(r.passage.id == r.label());
        require(r.passage.range.location >= 0 && r.passage.range.end() <= input.text.size());
        require(r.passage.text == input.text.mid(r.passage.range.location, r.passage.range.length));
        require(r.text.size() <= AssistBriefReader::maxUnitLength);
    }
    return 0;
}
