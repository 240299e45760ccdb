/*
 * Turns UUID text into bytes, names the volume kinds, and gives VolumeProbe a default probeMany.
 * That default calls the virtual probe for one path after another and stops at the first error.
 * Nothing here keeps state between calls.
 */
#include "platform/volumes/volume_probe.h"

#include <new>
#include <utility>

namespace tarnix::platform {
namespace {

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

VolumeUuid parseUuidText(std::string_view text) noexcept {
    VolumeUuid out{};
    std::size_t nibbles = 0;
    for (char c : text) {
        // Tested before the character is looked at, so whatever follows the 32nd digit is ignored,
        // even one that would otherwise give all zero.
        if (nibbles == 2 * out.size()) break;
        if (c == '-') continue;
        int v = hexValue(c);
        if (v < 0) return VolumeUuid{};
        // For "12" the first digit stores 0x10 and the second makes it 0x10 | 2 = 0x12.
        if (nibbles % 2 == 0)
            out[nibbles / 2] = static_cast<std::uint8_t>(v << 4);
        else
            out[nibbles / 2] = static_cast<std::uint8_t>(out[nibbles / 2] | v);
        ++nibbles;
    }
    // A final unpaired digit is ignored.
    if (nibbles % 2 == 1) out[nibbles / 2] = 0;
    return out;
}

std::string_view volumeKindName(VolumeKind k) noexcept {
    switch (k) {
        case VolumeKind::None:
            return "none";
        case VolumeKind::MediaPath:
            return "media-path";
        case VolumeKind::Removable:
            return "removable";
        case VolumeKind::Usb:
            return "usb";
        case VolumeKind::Mmc:
            return "mmc";
        case VolumeKind::Network:
            return "network";
        case VolumeKind::Fuse:
            return "fuse";
    }
    // Reached when k holds a number outside the enum.
    return "none";
}

tarnix::Result<std::vector<VolumeInfo>> VolumeProbe::probeMany(
    std::span<const std::string> paths) const {
    try {
        std::vector<VolumeInfo> out;
        out.reserve(paths.size());
        for (const auto& p : paths) {
            auto r = probe(p);
            // Answers gathered so far are dropped, so the caller gets a full list or an error.
            if (!r) return r.error();
            out.push_back(std::move(*r));
        }
        return out;
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
}

}  // namespace tarnix::platform
