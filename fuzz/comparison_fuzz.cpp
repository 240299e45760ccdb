// The exact comparison on two texts cut from one input (UTF-16, lone
// surrogates and every line terminator; pages on either side when the input
// asks): it must never crash or hang, numbers its changes 1, 2, 3 … in text
// order, cites only passages that are the compared texts' own, and a text
// compared with itself has no change and no difference to name.
#include <cstddef>
#include <cstdint>

#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/comparison_builder.h"
#include "assist_fuzz_text.h"

using namespace tarnix::assist;
using fuzz::require;

namespace {

void checkPassage(const std::optional<AssistPassage>& p, const AssistComparisonInput& side) {
    if (!p) return;
    require(p->range.location >= 0 && p->range.length >= 0 && p->range.end() <= side.text.size());
    require(p->text == side.text.mid(p->range.location, p->range.length));
    require(p->lineStart >= 1 && p->lineEnd >= p->lineStart);
}

AssistComparison compare(const AssistComparisonInput& a, const AssistComparisonInput& b,
                         AssistComparison::Options options) {
    AssistComparison::Builder builder(a, b, options, AssistComparison::Builder::kModelWorkLimit,
                                      nullptr);
    std::optional<AssistComparison> result = builder.build();
    require(result.has_value());
    return std::move(*result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte: granularity, spacing, pages on each side; the second
    // says where the second text starts.
    const std::uint8_t flags = data[0];
    const QString whole = fuzz::utf16Text(data + 2, size - 2);
    const qsizetype cut = whole.isEmpty() ? 0 : data[1] * whole.size() / 256;
    AssistComparisonInput a{Uuid::random(), u"original"_qs, 1, whole.left(cut), std::nullopt};
    AssistComparisonInput b{Uuid::random(), u"changed"_qs, 2, whole.mid(cut), std::nullopt};
    if (flags & 4) a.pages = fuzz::twoPages(a.text);
    if (flags & 8) b.pages = fuzz::twoPages(b.text);
    AssistComparison::Options options;
    options.granularity =
        flags & 1 ? AssistComparison::Granularity::words : AssistComparison::Granularity::lines;
    options.ignoreSpacing = flags & 2;

    const AssistComparison c = compare(a, b, options);
    int id = 0;
    for (const AssistComparison::Change& change : c.changes) {
        require(change.id == ++id);
        require(change.removedCount >= 0 && change.addedCount >= 0 && change.omitted >= 0);
        checkPassage(change.originalPassage, a);
        checkPassage(change.changedPassage, b);
        if (change.allLines) require(change.allLines->size() >= change.lines.size());
    }
    if (!c.changes.empty()) require(!c.ignored.has_value());
    require(!c.render(true).isEmpty() && !c.render(false).isEmpty());
    require(!c.summary().isEmpty());

    const AssistComparison same = compare(a, a, options);
    require(same.changes.empty() && !same.ignored && same.approximatedLocations.empty());
    return 0;
}
