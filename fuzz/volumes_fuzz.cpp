// volumes.json is outside input: whatever it holds, the reader either names
// an error or returns entries that write back to text it reads to the same
// entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes/volume_probe.h"
#include "volumes/volumes_json.h"

namespace volumes = tarnix::volumes;

// Runs one parse, write, parse round trip per input and aborts, which libFuzzer records as a
// finding, when the second result differs from the first. Text that the reader refuses ends the
// run at once; otherwise its entries are copied into the table type that the writer takes, written
// out and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnix::Result<std::vector<volumes::VolumeJson>> parsed = volumes::parseJson(text);
    if (!parsed) return 0;

    std::vector<volumes::Volume> table;
    for (const volumes::VolumeJson& j : *parsed) {
        volumes::Volume v;
        v.volume_id = j.volume_id;
        v.name = j.name;
        v.mounted = j.mounted;
        v.root = j.root;
        v.file_count = j.file_count;
        v.last_seen_ms = j.last_seen_ms;
        v.dev = j.dev;
        // The UUID leaves its text form here, so the comparison below parses the reread text too
        // and compares values, not spellings.
        v.uuid = tarnix::platform::parseUuidText(j.uuid);
        table.push_back(std::move(v));
    }
    std::string again;
    volumes::appendJson(again, table);
    tarnix::Result<std::vector<volumes::VolumeJson>> reread = volumes::parseJson(again);
    // Checked before the loop, which indexes both lists by the same position and so also requires
    // the order to survive.
    if (!reread || reread->size() != table.size()) std::abort();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const volumes::VolumeJson& j = (*reread)[i];
        const volumes::Volume& v = table[i];
        if (j.volume_id != v.volume_id || j.name != v.name || j.mounted != v.mounted ||
            j.root != v.root || j.file_count != v.file_count || j.last_seen_ms != v.last_seen_ms ||
            j.dev != v.dev || tarnix::platform::parseUuidText(j.uuid) != v.uuid) {
            std::abort();
        }
    }
    return 0;
}
