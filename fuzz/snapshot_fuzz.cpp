// Snapshot files are outside bytes (a damaged disk, another volume's file): a
// file either fails parse with CorruptSnapshot or yields a view that the
// index reads without leaving the image, and a file that parses serialises
// to a file that parses, with the same live records.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "index/index.h"
#include "index/snapshot.h"

namespace snapshot = tarnix::snapshot;

namespace {

namespace ix = tarnix::index;

// Reads that searches and lookups make, bounded so a large slot count stays fast.
std::uint32_t readEverything(ix::Index& idx, const snapshot::View& view) {
    std::array<char, ix::kPathMax> buf;
    std::uint32_t live = 0;
    const std::uint32_t last = idx.lastId();
    for (std::uint32_t id = 0; id <= last && id <= 4096; ++id) {
        const ix::Record* r = idx.getRaw(id);
        if (!r) continue;
        (void)idx.name(*r);
        if (!idx.isLive(id)) continue;
        ++live;
        if (const auto path = idx.writePath(id, buf)) (void)idx.lookupPath(*path);
    }
    for (const std::uint32_t key :
         view.trigramKeys.first(std::min<std::size_t>(view.trigramKeys.size(), 512)))
        (void)idx.mergeLists(idx.triListNoScratch(key));
    for (const std::uint16_t key :
         view.bigramKeys.first(std::min<std::size_t>(view.bigramKeys.size(), 512)))
        (void)idx.mergeLists(idx.biListNoScratch(key));
    (void)idx.triListNoScratch(0x616263);
    for (const std::uint32_t id :
         view.topLevel.first(std::min<std::size_t>(view.topLevel.size(), 64)))
        (void)idx.getRaw(id);
    idx.resetArena(0);
    return live;
}

void check(std::span<const std::uint8_t> image) {
    const auto view = snapshot::parse(image);
    if (!view) {
        if (view.error() != tarnix::Error::CorruptSnapshot) std::abort();
        return;
    }
    ix::Index idx(*view);
    const std::uint32_t live = readEverything(idx, *view);
    if (idx.lastId() > 4096) return;  // round trip only for small files

    const snapshot::Blobs blobs{view->cursor, view->repos, view->tags};
    auto img = snapshot::build(idx, view->generation, blobs);
    if (!img) {
        if (img.error() != tarnix::Error::OutOfMemory) std::abort();
        return;
    }
    const auto again = snapshot::parse(img->span());
    // Every id keeps its slot (a file without records gets the zero record).
    if (!again || again->records.size() != std::max<std::size_t>(view->records.size(), 1))
        std::abort();
    ix::Index rebuilt(*again);
    if (readEverything(rebuilt, *again) != live) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Images are read in place as arrays of u16, u32 and u64: give them the
    // alignment a mapping has.
    std::vector<std::uint64_t> words(size / 8 + 1);
    std::memcpy(words.data(), data, size);
    auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
    check({bytes, size});
    // Again with the header's payload length fitting the input, so that
    // mutations of the length reach the section checks.
    if (size >= snapshot::kHeaderBytes) {
        const std::uint64_t payload = size - snapshot::kHeaderBytes;
        std::memcpy(bytes + offsetof(snapshot::Header, payload_length), &payload, sizeof payload);
        check({bytes, size});
    }
    return 0;
}
