// The settings decoder on arbitrary bytes: it must never crash, and whatever
// it keeps (all of a file, or the values that read) must come back equal,
// without a problem, after encoding and decoding again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnix::settings;
    DecodeResult first =
        decodeSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!first.settings) return 0;
    DecodeResult again = decodeSettings(encodeSettings(*first.settings));
    if (!again.settings || !(*again.settings == *first.settings) || !again.problems.empty())
        std::abort();
    return 0;
}
