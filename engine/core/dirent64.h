// Reading the records getdents64 fills a buffer with, for the folder
// listings that skip the C library's iterator (the walk workers, the
// exact-name check).
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace tarnix {

// One record: struct dirent64 is u64 d_ino, s64 d_off, u16 d_reclen,
// u8 d_type, then the NUL-terminated name padded to the record length.
struct Dirent64 {
    std::uint64_t ino = 0;  // 0: a deleted entry some file systems still list
    unsigned char type = DT_UNKNOWN;
    // Up to its NUL, which the kernel writes; name.data() may be passed to
    // the *at calls.
    std::string_view name;
};

// Decodes the record at the start of `records` (a getdents64 answer from
// some record on) into `out`. Returns the record's length, the step to the
// next one; 0 when the record is empty or runs past the buffer, after which
// nothing more of the buffer is to be trusted.
inline std::size_t decodeDirent64(std::span<const char> records, Dirent64& out) noexcept {
    constexpr std::size_t kNameAt = offsetof(dirent64, d_name);
    if (records.size() < kNameAt) return 0;
    std::uint16_t reclen;
    std::memcpy(&reclen, records.data() + offsetof(dirent64, d_reclen), sizeof reclen);
    if (reclen < kNameAt || reclen > records.size()) return 0;
    std::memcpy(&out.ino, records.data() + offsetof(dirent64, d_ino), sizeof out.ino);
    out.type = static_cast<unsigned char>(records[offsetof(dirent64, d_type)]);
    const char* name = records.data() + kNameAt;
    out.name = std::string_view(name, ::strnlen(name, reclen - kNameAt));
    return reclen;
}

}  // namespace tarnix
