// A snapshot's posting lists are outside bytes (a damaged disk, a file put in
// our folder): the skip table built over a list either refuses it or reads
// it whole, and the pieces a search reads side by side between its marks
// hold exactly the ids the whole list holds, decoded or marked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "index/snap_list.h"

namespace ix = tarnix::index;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto table = ix::SkipTable::build(bytes);
    if (!table || table->count() == 0) return 0;
    const std::size_t count = table->count();
    if (count > (1u << 16)) return 0;  // bounded so one input stays fast

    std::vector<std::uint32_t> whole;
    const bool ok = ix::readSnapList(
        bytes, [&](std::size_t n) { return n == count; },
        [&](std::uint64_t, std::uint32_t id, std::size_t) { whole.push_back(id); },
        [&](std::uint64_t, std::uint64_t first, std::size_t run, std::size_t) {
            for (std::size_t k = 0; k < run; ++k)
                whole.push_back(static_cast<std::uint32_t>(first + k));
        });
    // The table was built by reading the same list: it must read again.
    if (!ok || whole.size() != count) std::abort();

    const std::size_t marks = table->marks().size();
    const std::size_t step = std::max<std::size_t>(1, marks / 3);
    std::vector<std::uint32_t> pieces(count);
    const std::uint64_t words = std::uint64_t{whole.back()} / 64 + 1;
    std::vector<std::uint64_t> bits(words), expected(words);
    for (const std::uint32_t id : whole) expected[id / 64] |= std::uint64_t{1} << (id % 64);
    std::vector<ix::SharedWord> shared;
    for (std::size_t from = 0; from < marks; from += step) {
        const std::size_t to = std::min(marks, from + step);
        if (!ix::decodeSnapMarks(bytes, *table, from, to, pieces)) std::abort();
        shared.emplace_back();
        if (!ix::markSnapMarks(bytes, *table, from, to, bits, shared.back())) std::abort();
    }
    for (const ix::SharedWord& w : shared) w.orInto(bits);
    if (pieces != whole || bits != expected) std::abort();

    // A cursor asked in ascending order finds what the list holds.
    ix::SkipCursor cursor(bytes, table.get());
    for (std::size_t i = 0; i < whole.size(); i += 1 + i % 7) {
        if (!cursor.holds(whole[i])) std::abort();
    }
    return 0;
}
